// Fixture builders for runs of setup: MZ executables with a settings block at a chosen place, and what a run
// should leave in them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The values of a settings block, field by field; the bytes no one but the product uses get recognisable values.
struct BlockFields {
    std::array<uint8_t, 4> dbSet{0, 1, 0xFF, 0xFF};
    std::array<uint8_t, 4> chpSet{0, 0xFF, 0xFF, 0xFF};
    uint16_t serialParams = 0;
    uint16_t serialPort = 0;
    uint8_t pauseEachPage = 0;
    uint8_t linesPerPage = 60;
    uint16_t topMargin = 3;
    uint16_t bottomMargin = 3;
    std::array<uint8_t, 16> setupString{};
    uint8_t clockOn = 1;
    uint8_t productSeed = 0x90;  // bytes 14, 15, 20 to 26 and 43
};

// The 45 bytes of a block.
std::vector<uint8_t> blockBytesOf(const BlockFields& fields);

// What setup writes into a block: the drive sets' first three codes and the clock always, the printer fields only
// when printer is true. The start values are the answers 1 (one disk drive), Y (clock) and 1 (compact printer).
struct WrittenFields {
    std::array<uint8_t, 3> dbSet{0, 0xFF, 0xFF};
    std::array<uint8_t, 3> chpSet{0, 0xFF, 0xFF};
    uint8_t clockOn = 1;
    bool printer = true;
    uint16_t serialParams = 0x87;
    uint16_t serialPort = 0;
    uint8_t pauseEachPage = 0;
    uint8_t linesPerPage = 60;
    uint16_t topMargin = 3;
    uint16_t bottomMargin = 3;
    std::array<uint8_t, 16> setupString{};
};

// The file offset of the search area for an initial SS: 16 x (SS + 32).
inline size_t searchAreaOffset(uint16_t initialSs) { return 16 * (static_cast<size_t>(initialSs) + 32); }

constexpr size_t velSearchBytes = 2560;
constexpr size_t kelpSearchBytes = 768;

// An MZ executable of recognisable bytes that never hold the signature pair, with the initial SS in its header
// and, unless signatureOffset is negative, the signature and the block at that offset in the search area.
struct Executable {
    uint16_t initialSs = 0x0100;
    size_t fileBytes = 0;  // 0: the search area and 100 bytes after it
    size_t searchBytes = velSearchBytes;
    long signatureOffset = 0x120;
    BlockFields block;
    uint8_t fillerSeed = 0x21;

    std::vector<uint8_t> bytes() const;
    // File offset of the block's first byte, the one after the signature.
    size_t blockFileOffset() const { return searchAreaOffset(initialSs) + static_cast<size_t>(signatureOffset) + 2; }
};

// A block of two drives with fourth codes in the sets (7 and 8), the clock off and a customized serial printer:
// 9600 baud, even parity, two stop bits, eight data bits on the second port, a pause, a 66-line page with margins of
// 5 and 7, the setup string 27, 15, 0, 9.
BlockFields serialPrinterBlock();

// A sample vel.exe and kelp.exe with different blocks and layouts.
Executable sampleVel();
Executable sampleKelp();

// The file after setup wrote the fields into the block at the offset; every other byte as it was.
std::vector<uint8_t> withWrittenBlock(std::vector<uint8_t> file, size_t blockFileOffset, const WrittenFields& fields);

// Keys for a whole run that accepts every suggested answer of a sample vel.exe: drive count, clock, printer type.
inline const std::string acceptSuggestionsKeys = "\r\r\r";
