// A run of setup over a directory holding vel.exe and kelp.exe as a test arranges them, and what it left there.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/executables.h"
#include "tests/support/program_run.h"

// The answers of the sample run that accepts every suggestion of sampleVel(): hard disk, clock on, a parallel
// printer.
WrittenFields sampleAnswers();

struct SetupRun : ProgramRun {
    Executable vel = sampleVel();
    Executable kelp = sampleKelp();
    std::vector<uint8_t> velBefore;
    std::vector<uint8_t> kelpBefore;

    explicit SetupRun(const std::string& keys = acceptSuggestionsKeys, PcOptions options = {});
    explicit SetupRun(const std::vector<uint16_t>& keys, PcOptions options = {});

    // Writes vel.exe and kelp.exe from the two fixtures and keeps their bytes as velBefore and kelpBefore.
    void writeFiles();
    std::vector<uint8_t> velAfter() const { return directory.read("vel.exe"); }
    std::vector<uint8_t> kelpAfter() const { return directory.read("kelp.exe"); }
    // The files as they should be after setup wrote the fields into their blocks.
    std::vector<uint8_t> velPatched(const WrittenFields& fields = sampleAnswers()) const;
    std::vector<uint8_t> kelpPatched(const WrittenFields& fields = sampleAnswers()) const;
};

// Whether the wanted lines show among the lines in this order (others may come between); the failure message
// shows the screen.
::testing::AssertionResult showsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted);

// Whether two files' bytes are equal; the failure message gives the lengths and the first differing offsets.
::testing::AssertionResult sameBytes(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected);
