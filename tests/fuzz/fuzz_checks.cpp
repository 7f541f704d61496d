// What every fuzzed run of setup or title must leave behind.
#include "tests/fuzz/fuzz_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Offsets within the block that setup writes.
bool writtenOffset(size_t offset) {
    // The gaps matter: a change at offset 3, 7, 14, 15, 20 to 26 or 43 makes
    // changedOnlyWrittenFields return false.
    return (offset <= 2) || (offset >= 4 && offset <= 6) || (offset >= 8 && offset <= 13) ||
           (offset >= 16 && offset <= 19) || (offset >= 27 && offset <= 42) || offset == 44;
}

// Low byte first; the caller must make sure that offset + 1 is still inside the block.
uint16_t word(const uint8_t* bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace

void invariantBroken(const std::string& what) {
    std::fprintf(stderr, "INVARIANT BROKEN: %s\n", what.c_str());
    std::abort();
}

std::optional<size_t> expectedBlockOffset(const std::vector<uint8_t>& file, size_t searchBytes) {
    if (file.size() < 256) return std::nullopt;
    // The word at 14 counts 16-byte units, shifted by 32: a word of 2 gives record 34, so the
    // search starts at byte 544.
    size_t record = static_cast<size_t>(file[14] | (file[15] << 8)) + 32;
    if (record > 0xFFFF) return std::nullopt;
    size_t start = 16 * record;
    if (start + searchBytes > file.size()) return std::nullopt;
    for (size_t i = 0; i + 1 < searchBytes; ++i) {
        if (file[start + i] == 0xCA && file[start + i + 1] == 0x53) {
            // The first signature decides: if the 45 block bytes after it would run past the
            // search area, no later signature is tried. With 768 bytes searched, the last i that
            // fits is 721.
            if (i + 2 + 45 > searchBytes) return std::nullopt;
            return start + i + 2;
        }
    }
    return std::nullopt;
}

bool changedOnlyWrittenFields(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                              size_t blockOffset) {
    if (before.size() != after.size()) return false;
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        // The test against blockOffset comes first, so the subtraction cannot wrap below zero.
        if (i < blockOffset || i >= blockOffset + 45 || !writtenOffset(i - blockOffset)) return false;
    }
    return true;
}

std::string blockProblem(const uint8_t* block, const uint8_t* original) {
    for (size_t set : {size_t{0}, size_t{4}})
        for (size_t i = 0; i < 3; ++i) {
            uint8_t code = block[set + i];
            // A code outside 0 to 26 and 0xFF passes only if the original has it at the same
            // place.
            bool keptFromBlock = code == original[set + i];
            if (code > 26 && code != 0xFF && !keptFromBlock) return "drive code " + std::to_string(code);
        }
    if (block[44] > 1) return "clockOn " + std::to_string(block[44]);

    bool printerKept = std::memcmp(block + 8, original + 8, 6) == 0 && std::memcmp(block + 16, original + 16, 4) == 0 &&
                       std::memcmp(block + 27, original + 27, 16) == 0;
    // Printer bytes identical to the original's are accepted even when out of range, so the checks
    // below apply only to a changed printer.
    if (printerKept) return "";
    uint16_t serial = word(block, 8);
    // A nonzero word must fit in a byte and have bit 1 set: 0xA7 passes, 0xA4 does not.
    if (serial != 0 && (serial > 0xFF || (serial & 3) < 2)) return "serialParams " + std::to_string(serial);
    if (serial == 0 && word(block, 10) != 0) return "a parallel printer on a serial port";
    if (word(block, 10) > 1) return "serialPort " + std::to_string(word(block, 10));
    if (block[12] > 1) return "pauseEachPage " + std::to_string(block[12]);
    uint16_t top = word(block, 16), bottom = word(block, 18);
    unsigned page = block[13] + top + bottom;
    if (page < 9 || page > 99) return "page length " + std::to_string(page);
    unsigned marginBound = page / 2 - 1;
    if (top < 1 || top >= marginBound || bottom < 1 || bottom >= marginBound)
        return "margins " + std::to_string(top) + " and " + std::to_string(bottom) + " on a page of " +
               std::to_string(page);
    return "";
}

bool runShowed(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}
