// Runs of build/setup as a script makes them, and the files of their directories, for the command tests.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/executables.h"

// The exit code in a status from wait or system, or -1 when a signal ended the process.
int exitCodeOf(int status);

// What a run wrote and how it ended.
struct Ran {
    int exitCode = -1;
    std::string output;
    std::string errors;
};

// Runs build/setup with the arguments, the keys on its standard input, and at most this many open descriptors
// when a number is given.
Ran runSetup(const std::vector<std::string>& arguments, const std::string& keys = "", rlim_t descriptors = 0);
// Starts build/setup with the arguments, no keys, its standard output thrown away and its standard error into
// the file; the process to wait for.
pid_t startSetup(const std::vector<std::string>& arguments, const std::string& errorsFile);

std::vector<uint8_t> readFile(const std::string& path);
std::string readText(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Makes the directory (if need be) with vel.exe and kelp.exe of the two fixtures.
void putFiles(const std::string& directory, const Executable& vel, const Executable& kelp);
