// What every fuzzed run of setup or title must leave behind: the invariants, and a helper to report a break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Ends the process with the message: libFuzzer and the replay driver count it as a break.
[[noreturn]] void invariantBroken(const std::string& what);

// Where the block of an executable starts (the byte after the signature), found by the location rule on its own,
// or nothing when setup must treat the file as unreadable.
std::optional<size_t> expectedBlockOffset(const std::vector<uint8_t>& file, size_t searchBytes);

// True when the two files differ only in the bytes that setup writes into the block at blockOffset.
bool changedOnlyWrittenFields(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                              size_t blockOffset);

// Checks a block that a completed run wrote, against the block the file had before: drive codes, clock flag,
// printer fields; empty when valid, else what is wrong.
std::string blockProblem(const uint8_t* block, const uint8_t* original);

// True when the text occurs on any line the run showed.
bool runShowed(const std::vector<std::string>& lines, const std::string& text);
