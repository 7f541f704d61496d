// What the tests need to plant journals: the inode that a journal names its file by.
#pragma once

#include <cstdint>
#include <string>

// The inode of the file at the path (following a link).
uint64_t inodeOf(const std::string& path);
