# Links one .COM program: the compiler (with link-time optimisation where the objects have it) and ld with com.ld
# to an ELF file, then objcopy to the flat binary DOS loads at 0100h.
# Arguments: COMPILER FLAGS OBJCOPY SCRIPT ELF COM OBJECTS REQUIREMENT (REQUIRED, or OPTIONAL to report and skip).
get_filename_component(name ${COM} NAME)
get_filename_component(directory ${COM} DIRECTORY)
file(MAKE_DIRECTORY ${directory})
execute_process(
  COMMAND ${COMPILER} ${FLAGS} -Wl,-T,${SCRIPT} -o ${ELF} ${OBJECTS}
  RESULT_VARIABLE linked ERROR_VARIABLE link_errors)
if(NOT linked EQUAL 0)
  file(REMOVE ${COM})
  if(REQUIREMENT STREQUAL "OPTIONAL")
    string(REGEX MATCHALL "undefined reference to `[^']*'" missing "${link_errors}")
    list(REMOVE_DUPLICATES missing)
    list(LENGTH missing missing_count)
    message(STATUS "${name} not built yet: its sources do not link (${missing_count} undefined symbols) ${missing}")
    return()
  endif()
  message(FATAL_ERROR "${name}: link failed\n${link_errors}")
endif()
execute_process(COMMAND ${OBJCOPY} -O binary ${ELF} ${COM} RESULT_VARIABLE copied ERROR_VARIABLE copy_errors)
if(NOT copied EQUAL 0)
  message(FATAL_ERROR "${name}: objcopy failed\n${copy_errors}")
endif()
