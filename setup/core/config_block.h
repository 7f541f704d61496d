// The settings block inside vel.exe and kelp.exe: its place in the file and its fields.
#pragma once

#include <stdint.h>

// Four drive codes in search order: 0 = default drive, 1 = A ... 26 = Z, 0xFF = no entry.
struct DriveSet {
    uint8_t code[4];
};

constexpr uint8_t noDrive = 0xFF;

// The location rule: the search area starts at 16-byte record (initial SS + 32).
constexpr uint16_t headerBytes = 256;       // the part of the header that is read, initial SS among it
constexpr uint16_t initialSsOffset = 14;    // header word
constexpr uint16_t headerParagraphs = 32;
constexpr uint16_t recordBytes = 16;
constexpr uint16_t velSearchRecords = 160;  // 2,560 bytes
constexpr uint16_t kelpSearchRecords = 48;  // 768 bytes

// The executables that setup configures, in the order of the run: vel.exe, whose block the questions start from,
// then kelp.exe. Every front end names them and sizes their search areas from here.
struct ConfiguredExecutable {
    const char* name;
    uint16_t searchRecords;
};
constexpr ConfiguredExecutable configuredExecutables[2] = {{"vel.exe", velSearchRecords},
                                                           {"kelp.exe", kelpSearchRecords}};
constexpr uint8_t signatureFirst = 0xCA;
constexpr uint8_t signatureSecond = 0x53;

// The block: 45 bytes from the byte after the signature.
constexpr uint16_t blockBytes = 45;
constexpr uint16_t dbSetOffset = 0;
constexpr uint16_t chpSetOffset = 4;
constexpr uint16_t serialParamsOffset = 8;
constexpr uint16_t serialPortOffset = 10;
constexpr uint16_t pauseEachPageOffset = 12;
constexpr uint16_t linesPerPageOffset = 13;
constexpr uint16_t topMarginOffset = 16;
constexpr uint16_t bottomMarginOffset = 18;
constexpr uint16_t setupStringOffset = 27;
constexpr uint16_t setupStringBytes = 16;
constexpr uint16_t clockOnOffset = 44;

// The serial initialisation byte of the IBM Compact Printer: 1200 baud, no parity, 2 stop bits, 8 data bits.
constexpr uint16_t compactPrinterSerial = 0x87;

// Bits of the serial initialisation byte below the rate: word length, stop bits, parity.
constexpr uint16_t serialEightDataBits = 0x01;
constexpr uint16_t serialTwoStopBits = 0x04;
constexpr uint16_t serialParityOn = 0x08;
constexpr uint16_t serialParityEven = 0x10;

// The block, as bytes in the record buffer (no alignment needed); multi-byte fields are little-endian.
struct ConfigBlock {
    uint8_t bytes[blockBytes];
};

inline uint16_t blockWord(const ConfigBlock& block, uint16_t offset) {
    return static_cast<uint16_t>(block.bytes[offset] | (block.bytes[offset + 1] << 8));
}

inline void setBlockWord(ConfigBlock& block, uint16_t offset, uint16_t value) {
    block.bytes[offset] = static_cast<uint8_t>(value);
    block.bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}
