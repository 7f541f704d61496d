// The title picture: loading veltitle.pic and the timed reveal of its band and window.
#include "title/title.h"

#include "machine/machine.h"

LineTable lineTable;

namespace {

constexpr uint16_t graphicsSegment = 0xB800;

// Where the picture lies in the file and on the screen.
constexpr uint16_t bandFirstLine = 4;
constexpr uint16_t bandLastLine = 70;
constexpr uint16_t bandPauseAfterLine = 47;
constexpr uint16_t lineBytes = 80;
// The file's 68th band line (offsets 5,360 to 5,439) is never shown: the window data begins after it.
constexpr uint16_t windowFileOffset = 5440;
constexpr uint16_t windowFirstLine = 76;
constexpr uint16_t windowLastLine = 194;
constexpr uint16_t windowFirstColumn = 21;
constexpr uint16_t windowBytes = 38;

pc::Fcb pictureFcb;

// One prepared line of pattern bytes for each value of y mod 4, the source of fillRect's middle bytes.
uint8_t patternLines[4][lineBytes];

}  // namespace

int16_t loadPicture(const char* name, uint8_t* buffer, uint16_t recordSize, uint16_t recordCount) {
    parseFileName(name, &pictureFcb);
    pictureFcb.drive = 0;
    if (pc::openFcb(&pictureFcb) != 0) return 1;
    pictureFcb.currentRecord = 0;
    pictureFcb.randomRecord = 0;
    pictureFcb.recordSize = recordSize;
    pc::setTransferAddress(buffer);
    uint16_t count = recordCount;
    return pc::readRandomBlock(&pictureFcb, count) == 0 ? 0 : 1;
}

void setColours(uint8_t background, uint8_t palette) {
    pc::setPalette(1, palette);
    pc::setPalette(0, background);
}

void buildLineTable() {
    for (uint16_t k = 0; k < 100; ++k) {
        lineTable.offset[2 * k] = static_cast<uint16_t>(lineBytes * k);
        lineTable.offset[2 * k + 1] = static_cast<uint16_t>(0x2000 + lineBytes * k);
    }
}

void fillRect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t patternA, uint16_t patternB) {
    if (x2 < x1) { uint16_t t = x1; x1 = x2; x2 = t; }
    if (y2 < y1) { uint16_t t = y1; y1 = y2; y2 = t; }

    uint16_t firstColumn = x1 / 4;
    uint16_t span = static_cast<uint16_t>(x2 / 4 - firstColumn);
    uint8_t leftMask = static_cast<uint8_t>(0xFF >> (2 * (x1 % 4)));
    uint8_t rightMask = static_cast<uint8_t>(~(0x3F >> (2 * (x2 % 4))));
    if (span == 0) {
        leftMask &= rightMask;
        rightMask = leftMask;
    }

    const uint8_t patterns[4] = {
        static_cast<uint8_t>(patternA >> 8), static_cast<uint8_t>(patternA),
        static_cast<uint8_t>(patternB >> 8), static_cast<uint8_t>(patternB)};
    for (uint16_t phase = 0; phase < 4; ++phase)
        for (uint16_t i = 0; i < lineBytes; ++i) patternLines[phase][i] = patterns[phase];

    for (uint16_t y = y1; y <= y2; ++y) {
        uint8_t pattern = patterns[y % 4];
        uint16_t address = static_cast<uint16_t>(lineTable.offset[y] + firstColumn);
        uint8_t first = pc::readByte(graphicsSegment, address);
        pc::writeByte(graphicsSegment, address,
                      static_cast<uint8_t>((first & ~leftMask) | (pattern & leftMask)));
        uint16_t lastAddress = static_cast<uint16_t>(address + span);
        uint8_t last = pc::readByte(graphicsSegment, lastAddress);
        pc::writeByte(graphicsSegment, lastAddress,
                      static_cast<uint8_t>((last & ~rightMask) | (pattern & rightMask)));
        if (span >= 2)
            pc::copyBytes(graphicsSegment, static_cast<uint16_t>(address + 1), patternLines[y % 4],
                          static_cast<uint16_t>(span - 1));
    }
}

void showTitle() {
    initScreen(40, 1);
    setColours(0, 0);
    buildLineTable();
    fillRect(0, 0, 319, 199, 0x5555, 0x5555);
    delay(1000);

    // The band: whole lines, each one block move of its 80 bytes, with one pause part way down.
    const uint8_t* source = pictureBuffer;
    for (uint16_t line = bandFirstLine; line <= bandLastLine; ++line) {
        pc::copyBytes(graphicsSegment, lineTable.offset[line], source, lineBytes);
        source += lineBytes;
        if (line == bandPauseAfterLine) delay(1800);
    }
    delay(2000);

    // The window dissolves in over four passes; each places every fourth byte, alternate lines shifted by two.
    static const uint16_t passWaits[4] = {500, 500, 500, 1300};
    for (uint16_t pass = 0; pass < 4; ++pass) {
        for (uint16_t line = windowFirstLine; line <= windowLastLine; ++line) {
            uint16_t first = (line % 2 == 0) ? pass : static_cast<uint16_t>((pass + 2) % 4);
            const uint8_t* windowLine = pictureBuffer + windowFileOffset + windowBytes * (line - windowFirstLine);
            uint16_t address = static_cast<uint16_t>(lineTable.offset[line] + windowFirstColumn);
            for (uint16_t b = first; b < windowBytes; b += 4)
                pc::writeByte(graphicsSegment, static_cast<uint16_t>(address + b), windowLine[b]);
        }
        delay(passWaits[pass]);
    }
}
