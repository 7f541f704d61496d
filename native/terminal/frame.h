// The terminal's window composed from the PC's screen, cell by cell, apart from ncurses; the final screen's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/colour_table.h"

class EmulatedPc;

struct TerminalCell {
    char32_t glyph = U' ';
    CellStyle style;
    bool operator==(const TerminalCell&) const = default;
};

// The terminal's whole window, cell by cell, and where its cursor stands (-1: no cursor shown).
struct TerminalFrame {
    int rows = 0;
    int columns = 0;
    std::vector<TerminalCell> cells;
    int cursorRow = -1;
    int cursorColumn = -1;

    TerminalCell& at(int row, int column) { return cells[static_cast<size_t>(row * columns + column)]; }
    const TerminalCell& at(int row, int column) const { return cells[static_cast<size_t>(row * columns + column)]; }
};

// Which part of the PC's text screen a smaller terminal shows: the first row (or column) of the view moves only
// as far as it must to keep the cursor in view.
struct TextView {
    int top = 0;
    int left = 0;
};
int followCursor(int origin, int cursor, int screenSize, int viewSize);

// Where the 320x200 picture of mode 4 goes in the terminal, with two pixels a cell (half blocks): as large as
// the window allows while keeping the 4:3 shape of the PC's screen, centred.
struct PictureLayout {
    int left, top;      // first column and row of cells
    int width, height;  // columns, and half-rows (two to a cell)
};
PictureLayout pictureLayout(int rows, int columns);

// The terminal's window as the PC's screen stands: text from the glyphs and attributes in video memory, or the
// graphics screen with the colours of palette 0 on black. view carries the text view from frame to frame.
TerminalFrame composeFrame(const EmulatedPc& pc, TerminalColours colours, int rows, int columns, TextView& view);

// The final text screen for printing below the earlier output: its rows down to the last one with anything to
// see or the one above the cursor, each without the trailing blanks that show nothing. None in graphics modes.
std::vector<std::vector<TerminalCell>> finalScreenRows(const EmulatedPc& pc, TerminalColours colours);

// All that makes up what the PC's display shows: the mode and its register writes, palette, cursor and video
// memory. Until it differs from the starting screen's, nothing visible has happened on the PC.
struct DisplayState {
    uint8_t mode;
    uint8_t palette;
    uint8_t background;
    size_t modeControlWrites;
    uint8_t cursorRow;
    uint8_t cursorColumn;
    std::vector<uint8_t> videoMemory;
    bool operator==(const DisplayState&) const = default;
};
DisplayState displayStateOf(const EmulatedPc& pc);
