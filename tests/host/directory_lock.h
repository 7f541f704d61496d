// Whether a directory is locked, as the kernel's lock table shows it: how tests wait for a run to hold its lock.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

// Whether some process holds a whole-file lock on the directory (the kernel's lock table names its inode).
inline bool directoryLocked(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return false;
    std::ifstream locks("/proc/locks");
    std::string line;
    std::ostringstream inode;
    inode << ":" << status.st_ino << " ";
    while (std::getline(locks, line))
        if (line.find("FLOCK") != std::string::npos && line.find(inode.str()) != std::string::npos) return true;
    return false;
}
