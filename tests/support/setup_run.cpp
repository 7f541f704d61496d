// A run of setup over a directory holding vel.exe and kelp.exe as a test arranges them, and what it left there.
#include "tests/support/setup_run.h"

#include <algorithm>

WrittenFields sampleAnswers() {
    WrittenFields fields;
    fields.dbSet = {0, 1, 0xFF};
    fields.serialParams = 0;
    return fields;
}

SetupRun::SetupRun(const std::string& keys, PcOptions options) : ProgramRun(keys, options) {}

SetupRun::SetupRun(const std::vector<uint16_t>& keys, PcOptions options) : ProgramRun(keys, options) {}

// Takes the bytes from the fixtures at the time of the call, so a test changes vel and kelp before
// it, and calls it before run() and before the patched files are asked for.
void SetupRun::writeFiles() {
    velBefore = vel.bytes();
    kelpBefore = kelp.bytes();
    directory.write("vel.exe", velBefore);
    directory.write("kelp.exe", kelpBefore);
}

// Starts from velBefore, which is empty until writeFiles() has run, and takes the block's place
// from the fixture, which must therefore still be as it was written.
std::vector<uint8_t> SetupRun::velPatched(const WrittenFields& fields) const {
    return withWrittenBlock(velBefore, vel.blockFileOffset(), fields);
}

std::vector<uint8_t> SetupRun::kelpPatched(const WrittenFields& fields) const {
    return withWrittenBlock(kelpBefore, kelp.blockFileOffset(), fields);
}

::testing::AssertionResult showsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    auto from = lines.begin();
    for (const std::string& line : wanted) {
        auto found = std::find(from, lines.end(), line);
        if (found == lines.end()) {
            std::string shown;
            for (const std::string& l : lines) shown += "  |" + l + "\n";
            return ::testing::AssertionFailure() << "\"" << line << "\" not shown (in order); the screen:\n" << shown;
        }
        // The search goes on after the match, so a line wanted twice must be shown twice.
        from = found + 1;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameBytes(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << actual.size() << " bytes, expected " << expected.size() << ";";
    int shown = 0;
    // Compares up to the shorter length and names at most eight differing offsets. Where one file
    // is the beginning of the other, the two lengths alone tell the difference.
    for (size_t i = 0; i < std::min(actual.size(), expected.size()) && shown < 8; ++i) {
        if (actual[i] == expected[i]) continue;
        failure << " at " << i << ": " << int(actual[i]) << " not " << int(expected[i]) << ";";
        ++shown;
    }
    return failure;
}
