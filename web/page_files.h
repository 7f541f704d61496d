// The page's files: every file the page gives the module (the user's files, disk images, the samples) held in the
// module's memory by its path, with no JavaScript file system under them. The page puts them in and takes them
// out through the module's exports (web/page_file_calls.cpp, with the C library's file calls over them); the
// drives read and write them in place.
#pragma once

#include <ctime>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct PageFile {
    std::vector<uint8_t> bytes;
    time_t modified = 0;
    // A number of its own, which a file that replaces it under its name does not share (as a host's inode).
    uint64_t serial = 0;
};

// The files by path ("/disk/VEL.EXE", "/images/disk.img"). A file replaced under its name is a new PageFile:
// whoever opened the old one goes on with it.
std::map<std::string, std::shared_ptr<PageFile>>& pageFiles();
// Puts a file of the bytes under the path, in place of any file there.
std::shared_ptr<PageFile> putPageFile(const std::string& path, std::vector<uint8_t> bytes);
// The directories that hold files: those of the files put in, and those made ("/" always).
std::set<std::string>& pageDirectories();
// A path as the page's files are keyed: from the root, without a trailing "/".
std::string absolutePagePath(const std::string& path);
// The path's directory ("/disk" for "/disk/VEL.EXE") and its last component.
std::string directoryOf(const std::string& path);
std::string nameOf(const std::string& path);
