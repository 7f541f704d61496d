// The title program: loads veltitle.pic and reveals it on the 320x200 four-colour screen.
#pragma once

#include <stdint.h>

// Size of the picture buffer: the first 10,000 bytes of the picture file.
constexpr uint16_t pictureBytes = 10000;
constexpr uint16_t pictureRecordSize = 100;
constexpr uint16_t pictureRecordCount = 100;

// Offsets of each screen line's first byte in mode-4 video memory (even lines at 0000h, odd at 2000h).
struct LineTable {
    uint16_t offset[200];
};

extern LineTable lineTable;
extern uint8_t pictureBuffer[pictureBytes];

// Reads recordCount records of recordSize bytes from the start of the named file: 0 when all were read whole, else 1.
int16_t loadPicture(const char* name, uint8_t* buffer, uint16_t recordSize, uint16_t recordCount);

// Shows pictureBuffer in mode 4 with the timed reveal; returns when the reveal has ended.
void showTitle();

// INT 10h function 0Bh: the palette, then the background colour.
void setColours(uint8_t background, uint8_t palette);

// Fills lineTable.
void buildLineTable();

// Fills the rectangle (corners included) with a pattern of one byte per line, repeating every four lines:
// line y mod 4 = 0, 1, 2, 3 takes the high byte of A, the low byte of A, the high byte of B, the low byte of B.
void fillRect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t patternA, uint16_t patternB);

// The program: picture unless monochrome or a key is waiting, final wait, one key removed, 80-column text.
[[noreturn]] void runTitle();
