// Fixture builders for runs of setup: MZ executables with a settings block, and what a run should leave in them.
#include "tests/support/executables.h"

#include <algorithm>

#include "tests/support/fixtures.h"

namespace {

// Stores the low byte first, as the PC does, at any offset, odd ones included.
void putWord(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::vector<uint8_t> blockBytesOf(const BlockFields& fields) {
    std::vector<uint8_t> block(45);
    // Each byte gets a value from its position first, and the fields then overwrite their own.
    // What remains shows whether a run touched bytes it should leave: with the seed 0x90, byte 14
    // holds 0x9E and byte 43 holds 0xBB.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(fields.productSeed + i);
    std::copy(fields.dbSet.begin(), fields.dbSet.end(), block.begin());
    std::copy(fields.chpSet.begin(), fields.chpSet.end(), block.begin() + 4);
    putWord(block, 8, fields.serialParams);
    putWord(block, 10, fields.serialPort);
    block[12] = fields.pauseEachPage;
    block[13] = fields.linesPerPage;
    putWord(block, 16, fields.topMargin);
    putWord(block, 18, fields.bottomMargin);
    // The 16 bytes of the string fill 27 to 42, so byte 43 keeps its seeded value.
    std::copy(fields.setupString.begin(), fields.setupString.end(), block.begin() + 27);
    block[44] = fields.clockOn;
    return block;
}

std::vector<uint8_t> Executable::bytes() const {
    // With the default SS of 0x0100 the search area starts at 16 * (256 + 32) = 4608, and the file
    // has 4608 + 2560 + 100 = 7268 bytes.
    size_t size = fileBytes != 0 ? fileBytes : searchAreaOffset(initialSs) + searchBytes + 100;
    // Consecutive recognisable bytes differ by 7, so 0xCA is never followed by 0x53.
    std::vector<uint8_t> file = recognisableBytes(size, fillerSeed);
    // The SS word takes bytes 14 and 15, so a shorter file cannot hold it and stays plain filler
    // without the MZ mark.
    if (size >= 16) {
        file[0] = 'M';
        file[1] = 'Z';
        putWord(file, 14, initialSs);
    }
    if (signatureOffset >= 0) {
        std::vector<uint8_t> marked = {0xCA, 0x53};
        // The member needs this-> here, because the new local of the same name already hides it.
        std::vector<uint8_t> block = blockBytesOf(this->block);
        marked.insert(marked.end(), block.begin(), block.end());
        size_t at = searchAreaOffset(initialSs) + static_cast<size_t>(signatureOffset);
        // Whatever would pass the end of the file is dropped, so a small fileBytes gives a
        // signature with a cut-off block, or none at all.
        for (size_t i = 0; i < marked.size() && at + i < file.size(); ++i) file[at + i] = marked[i];
    }
    return file;
}

// The search area starts at 16 * (291 + 32) = 5168, so the signature is at 5921 and the block at
// 5923.
Executable sampleVel() {
    Executable vel;
    vel.initialSs = 0x0123;
    vel.signatureOffset = 0x2F1;  // an odd offset: the block's words are not aligned
    vel.fillerSeed = 0x21;
    return vel;
}

BlockFields serialPrinterBlock() {
    BlockFields serial;
    serial.dbSet = {1, 2, 0xFF, 7};
    serial.chpSet = {2, 1, 0xFF, 8};
    serial.clockOn = 0;
    serial.serialParams = 0xFF;
    serial.serialPort = 1;
    serial.pauseEachPage = 1;
    // The 54 printed lines and the margins of 5 and 7 add up to the page of 66.
    serial.linesPerPage = 54;
    serial.topMargin = 5;
    serial.bottomMargin = 7;
    // The other twelve bytes of the array become zero.
    serial.setupString = {27, 15, 0, 9};
    return serial;
}

Executable sampleKelp() {
    Executable kelp;
    kelp.initialSs = 0x0088;
    kelp.searchBytes = kelpSearchBytes;
    kelp.signatureOffset = 0x40;
    kelp.fillerSeed = 0x64;
    // A printer of its own, so that keeping each file's printer fields shows.
    BlockFields& block = kelp.block;
    block.dbSet = {2, 1, 0xFF, 4};
    block.chpSet = {3, 0xFF, 0xFF, 9};
    block.serialParams = 0x00E3;
    block.serialPort = 0x0101;
    block.pauseEachPage = 1;
    block.linesPerPage = 52;
    // This word and the next have two different, non-zero bytes, so a lost or swapped byte shows
    // in a comparison.
    block.topMargin = 0x0205;
    block.bottomMargin = 0x0307;
    block.setupString = {27, 15, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    block.clockOn = 0x40;
    block.productSeed = 0xB0;
    return kelp;
}

// Works on its own copy of the file, so the caller can still compare with the original. The offset
// is that of the block's first byte, after the signature, and the file must hold all 45 bytes from
// there.
std::vector<uint8_t> withWrittenBlock(std::vector<uint8_t> file, size_t blockFileOffset, const WrittenFields& fields) {
    // Three codes are copied into a set of four, so the fourth code of each set, at bytes 3 and 7
    // of the block, keeps its old value.
    std::copy(fields.dbSet.begin(), fields.dbSet.end(), file.begin() + blockFileOffset);
    std::copy(fields.chpSet.begin(), fields.chpSet.end(), file.begin() + blockFileOffset + 4);
    file[blockFileOffset + 44] = fields.clockOn;
    // Without the printer fields, bytes 8 to 13, 16 to 19 and 27 to 42 stay as they were.
    if (fields.printer) {
        putWord(file, blockFileOffset + 8, fields.serialParams);
        putWord(file, blockFileOffset + 10, fields.serialPort);
        file[blockFileOffset + 12] = fields.pauseEachPage;
        file[blockFileOffset + 13] = fields.linesPerPage;
        putWord(file, blockFileOffset + 16, fields.topMargin);
        putWord(file, blockFileOffset + 18, fields.bottomMargin);
        std::copy(fields.setupString.begin(), fields.setupString.end(), file.begin() + blockFileOffset + 27);
    }
    return file;
}
