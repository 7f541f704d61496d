// Writes that a kill stops at a chosen step, as kill -9 or a power cut would: run in a child process that the
// emulated DOS's write step hook ends with SIGKILL.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/emulated/file_faults.h"

// Runs the body in a child process; whether SIGKILL ended it.
bool killedAt(const std::function<void()>& body);

// A write step hook that kills the process at the step (and, for a page boundary, at that offset; 0: any).
std::function<void(WriteStep, uint64_t)> killAt(WriteStep step, uint64_t offset = 0);

// Writes the bytes into the directory's file (an 8.3 name) at the offset, a multiple of 16, with one random block
// write of 16-byte records through the emulated DOS, the write step hook and the flush fault as given.
void writeThroughDos(const std::string& directory, const char* name, const char* extension, uint64_t offset,
                     const std::vector<uint8_t>& bytes, std::function<void(WriteStep, uint64_t)> atStep,
                     bool flushFails = false);
