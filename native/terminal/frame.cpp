// The terminal's window composed from video memory: text with the cursor followed, graphics in half blocks.
#include "native/terminal/frame.h"

#include <algorithm>
#include <string>

#include "host/cp437.h"
#include "host/drive_place.h"
#include "pc/emulated/emulated_pc.h"

namespace {

constexpr int graphicsWidth = 320;
constexpr int graphicsHeight = 200;
constexpr char32_t upperHalfBlock = 0x2580;
// On a monochrome terminal each colour of palette 0 is a shade: black, green, red, brown.
constexpr char32_t monochromeShades[4] = {U' ', 0x2591, 0x2593, 0x2592};

TerminalCell textCell(const EmulatedPc& pc, TerminalColours colours, int row, int column) {
    TerminalCell cell;
    cell.style = styleOfAttribute(pc.textAttribute(row, column), pc.adapter(), colours);
    cell.glyph = cell.style.hidden ? U' ' : cp437ToUnicode(pc.textCharacter(row, column));
    return cell;
}

void composeText(const EmulatedPc& pc, TerminalColours colours, TerminalFrame& frame, TextView& view) {
    int screenRows = EmulatedPc::rows;
    int screenColumns = pc.columns();
    view.top = followCursor(view.top, pc.cursorRow(), screenRows, frame.rows);
    view.left = followCursor(view.left, pc.cursorColumn(), screenColumns, frame.columns);
    for (int row = 0; row < frame.rows && view.top + row < screenRows; ++row)
        for (int column = 0; column < frame.columns && view.left + column < screenColumns; ++column)
            frame.at(row, column) = textCell(pc, colours, view.top + row, view.left + column);

    // The BIOS cursor off the screen (row 25 and beyond) is how a program hides it.
    int cursorRow = pc.cursorRow() - view.top;
    int cursorColumn = pc.cursorColumn() - view.left;
    if (pc.cursorRow() < screenRows && pc.cursorColumn() < screenColumns && cursorRow >= 0 &&
        cursorRow < frame.rows && cursorColumn >= 0 && cursorColumn < frame.columns) {
        frame.cursorRow = cursorRow;
        frame.cursorColumn = cursorColumn;
    }
}

// The colour that covers most of a rectangle of pixels (ties go to the higher colour, so thin lines survive).
uint8_t mostCommonColour(const std::vector<uint8_t>& pixels, int left, int right, int top, int bottom) {
    int counts[4] = {0, 0, 0, 0};
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) ++counts[pixels[static_cast<size_t>(y * graphicsWidth + x)]];
    uint8_t best = 0;
    for (uint8_t colour = 1; colour < 4; ++colour)
        if (counts[colour] >= counts[best]) best = colour;
    return best;
}

// The source span of one step of a scaled axis: at least one pixel, so that a picture scaled up still shows.
void sourceSpan(int step, int steps, int size, int& first, int& end) {
    first = step * size / steps;
    end = std::max(first + 1, (step + 1) * size / steps);
}

void composeGraphics(const EmulatedPc& pc, TerminalColours colours, TerminalFrame& frame) {
    std::vector<uint8_t> memory = pc.videoMemory();
    std::vector<uint8_t> pixels(static_cast<size_t>(graphicsWidth * graphicsHeight));
    for (int y = 0; y < graphicsHeight; ++y)
        for (int x = 0; x < graphicsWidth; ++x)
            pixels[static_cast<size_t>(y * graphicsWidth + x)] = graphicsPixel(memory, x, y);

    int terminalColour[4];
    for (int i = 0; i < 4; ++i) terminalColour[i] = terminalColourOf(paletteZero[i], colours);
    bool monochrome = colours == TerminalColours::none;

    // Around the picture, the screen's black.
    TerminalCell black;
    black.style.foreground = black.style.background = terminalColour[0];
    std::fill(frame.cells.begin(), frame.cells.end(), black);

    PictureLayout layout = pictureLayout(frame.rows, frame.columns);
    for (int column = 0; column < layout.width; ++column) {
        int left, right;
        sourceSpan(column, layout.width, graphicsWidth, left, right);
        for (int halfRow = 0; halfRow < layout.height; halfRow += 2) {
            TerminalCell& cell = frame.at(layout.top + halfRow / 2, layout.left + column);
            int top, middle, bottom, unused;
            sourceSpan(halfRow, layout.height, graphicsHeight, top, middle);
            if (halfRow + 1 < layout.height) sourceSpan(halfRow + 1, layout.height, graphicsHeight, unused, bottom);
            else bottom = middle;
            if (monochrome) {
                cell.glyph = monochromeShades[mostCommonColour(pixels, left, right, top, bottom)];
                continue;
            }
            int upper = terminalColour[mostCommonColour(pixels, left, right, top, middle)];
            int lower = bottom > middle ? terminalColour[mostCommonColour(pixels, left, right, middle, bottom)]
                                        : terminalColour[0];
            cell.glyph = upper == lower ? U' ' : upperHalfBlock;
            cell.style.foreground = upper;
            cell.style.background = lower;
        }
    }
}

// A cell that shows nothing on the terminal's own background: a blank without colour, underline or reverse.
bool showsNothing(const TerminalCell& cell) {
    return cell.glyph == U' ' && !cell.style.reverse && !cell.style.underline && cell.style.background <= 0;
}

}  // namespace

int followCursor(int origin, int cursor, int screenSize, int viewSize) {
    if (viewSize >= screenSize) return 0;
    cursor = std::clamp(cursor, 0, screenSize - 1);
    if (cursor < origin) origin = cursor;
    if (cursor >= origin + viewSize) origin = cursor - viewSize + 1;
    return std::clamp(origin, 0, screenSize - viewSize);
}

PictureLayout pictureLayout(int rows, int columns) {
    // In square units, a column wide and half a row high, the PC's screen is 4 wide to 3 high.
    int width = columns;
    int height = columns * 3 / 4;
    if (height > 2 * rows) {
        height = 2 * rows;
        width = std::min(columns, height * 4 / 3);
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    return {(columns - width) / 2, (rows - (height + 1) / 2) / 2, width, height};
}

TerminalFrame composeFrame(const EmulatedPc& pc, TerminalColours colours, int rows, int columns, TextView& view) {
    TerminalFrame frame;
    frame.rows = std::max(rows, 1);
    frame.columns = std::max(columns, 1);
    frame.cells.assign(static_cast<size_t>(frame.rows * frame.columns), TerminalCell{});
    if (pc.graphicsMode()) composeGraphics(pc, colours, frame);
    else composeText(pc, colours, frame, view);
    // Under the PC's screen, where the terminal has room for it: which of several disk images is in the drive, or
    // at a disk prompt which place the drive is, which the prompt does not say.
    std::string inDrive = pc.files().drive().inDrive();
    if (inDrive.empty() && !pc.files().missingFile().empty())
        inDrive = absolutePlace(pc.files().directory()) + " holds no " + pc.files().missingFile();
    if (!pc.graphicsMode() && !inDrive.empty() && frame.rows > EmulatedPc::rows) {
        std::string line = std::string("Drive ") + static_cast<char>('A' + pc.files().currentDrive()) + ": " + inDrive;
        for (int column = 0; column < frame.columns && column < static_cast<int>(line.size()); ++column) {
            unsigned char byte = static_cast<unsigned char>(line[static_cast<size_t>(column)]);
            frame.at(EmulatedPc::rows, column).glyph = byte >= 0x20 && byte < 0x7F ? byte : U'?';
        }
    }
    return frame;
}

DisplayState displayStateOf(const EmulatedPc& pc) {
    return {pc.mode(),      pc.paletteId(),   pc.backgroundColour(), pc.modeControlWrites().size(),
            pc.cursorRow(), pc.cursorColumn(), pc.videoMemory()};
}

std::vector<std::vector<TerminalCell>> finalScreenRows(const EmulatedPc& pc, TerminalColours colours) {
    std::vector<std::vector<TerminalCell>> rows;
    if (pc.graphicsMode()) return rows;
    int lastRow = std::min<int>(pc.cursorRow(), EmulatedPc::rows) - 1;
    for (int row = 0; row < EmulatedPc::rows; ++row) {
        std::vector<TerminalCell> cells;
        for (int column = 0; column < pc.columns(); ++column) cells.push_back(textCell(pc, colours, row, column));
        while (!cells.empty() && showsNothing(cells.back())) cells.pop_back();
        if (!cells.empty()) lastRow = std::max(lastRow, row);
        rows.push_back(std::move(cells));
    }
    rows.resize(static_cast<size_t>(lastRow + 1));
    return rows;
}
