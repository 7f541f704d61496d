# Prints the size of each .COM program in DIRECTORY (build/dos/).
foreach(name title.com setup.com)
  if(EXISTS ${DIRECTORY}/${name})
    file(SIZE ${DIRECTORY}/${name} bytes)
    message(STATUS "dos/${name}: ${bytes} bytes")
  else()
    message(STATUS "dos/${name}: not built")
  endif()
endforeach()
