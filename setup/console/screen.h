// The screen writer of setup: direct stores into text video memory with "%" highlighting, line pacing and scrolling.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

// The writer fields of the program-wide screen state; its display fields are `display` (machine/machine.h),
// whose windowRight is also the writer window's last column.
struct ScreenState {
    int16_t windowTop;           // 0
    int16_t windowLeft;          // 0
    int16_t windowBottom;        // 24
    int16_t cursorRow;           // 24 before start-up
    int16_t cursorColumn;        // may stand one past windowRight after a line has been filled
    int16_t scrollFlag;          // nonzero: a new line on the bottom row scrolls
    int16_t fillAttribute;       // attribute of the line a scroll brings in; negative = none set, 7 is used
    int16_t normalAttribute;
    int16_t highlightAttribute;
    int16_t highlightFlag;       // nonzero: print writes in the highlight attribute
};

extern ScreenState screen;

// First step of setup: text mode chosen, writer cursor from the BIOS cursor, attributes from the cell under it.
void startScreen();

// Writes a zero-terminated text at the writer cursor: "%" toggles the highlight, "\n" ends the line with a pause.
void print(const char* text);

// The same in the highlight attribute; all three leave the highlight flag at 0.
void printHighlighted(const char* text);
void printHighlightedChar(int16_t character);
// Leaves the hardware cursor on the text's first character.
void printHighlightedInPlace(const char* text);

// Moves the writer to the start of the next line, scrolling the window on its bottom row.
void newLine();

// Stores one cell at the writer cursor: the attribute byte, then the character byte, each in a retrace.
void putCell(uint8_t attribute, uint8_t character);

// Byte offset of a cell in video memory.
uint16_t cellOffset(int16_t row, int16_t column);

// The attribute byte of a cell, 0 to 255.
int16_t readAttribute(int16_t row, int16_t column);

// Fills the area with blanks in the attribute.
void blankArea(int16_t attribute, int16_t top, int16_t left, int16_t bottom, int16_t right);

// Moves the area's rows up by the number of lines (block word moves); the rows it leaves keep their contents.
void scrollUp(int16_t lines, int16_t top, int16_t left, int16_t bottom, int16_t right);

// Blanks and restores the colour adapter's display around a scroll (port 3D8h).
void videoOff();
void videoOn();

// The BIOS cursor: row in the high byte, column in the low byte.
uint16_t getCursor();

// Moves the BIOS cursor (low bytes used).
void setCursor(int16_t row, int16_t column);
