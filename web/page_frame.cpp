// The PC's screen as the page draws it.
#include "web/page_frame.h"

#include "host/colour_table.h"
#include "host/cp437.h"
#include "host/graphics_screen.h"
#include "pc/emulated/emulated_pc.h"

namespace {

// The monochrome screen's three levels: nothing, normal and bright.
constexpr uint32_t monochromeBlack = 0x000000;
constexpr uint32_t monochromeNormal = 0xAAAAAA;
constexpr uint32_t monochromeBright = 0xFFFFFF;

// Colours are settled first, since the hidden case below copies the final background. Both
// adapters share the glyph, underline and blink handling.
PageCell textCell(const EmulatedPc& pc, int row, int column) {
    CellStyle style = styleOfAttribute(pc.textAttribute(row, column), pc.adapter(), TerminalColours::direct);
    PageCell cell{cp437ToUnicode(pc.textCharacter(row, column)), 0, 0, 0};
    if (pc.adapter() == Adapter::monochrome) {
        // The terminal style of an MDA attribute has no colours of its own: they are the screen's levels.
        cell.foreground = style.bold ? monochromeBright : monochromeNormal;
        cell.background = monochromeBlack;
        // Reverse replaces both colours, so bold text in reverse is black on normal grey, not on
        // bright white.
        if (style.reverse) {
            cell.background = monochromeNormal;
            cell.foreground = monochromeBlack;
        }
    } else {
        cell.foreground = static_cast<uint32_t>(style.foreground);
        cell.background = static_cast<uint32_t>(style.background);
    }
    // This must follow the reverse step: hidden reversed text becomes a solid grey cell, not a
    // black one.
    if (style.hidden) {
        cell.glyph = U' ';
        cell.foreground = cell.background;
    }
    if (style.underline) cell.style |= PageCell::underline;
    if (style.blink && !style.hidden) cell.style |= PageCell::blink;
    return cell;
}

}  // namespace

std::vector<uint8_t> graphicsRgba(const std::vector<uint8_t>& graphicsMemory) {
    std::vector<uint8_t> pixels;
    // 320 x 200 x 4 is 256000 bytes, the length the page's script views from the data pointer.
    pixels.reserve(PageFrame::graphicsWidth * PageFrame::graphicsHeight * 4);
    for (int y = 0; y < PageFrame::graphicsHeight; ++y) {
        for (int x = 0; x < PageFrame::graphicsWidth; ++x) {
            // The pixel's value is used directly as an index into the palette.
            const Rgb& colour = paletteZero[graphicsPixel(graphicsMemory, x, y)];
            pixels.insert(pixels.end(), {colour.red, colour.green, colour.blue, 0xFF});
        }
    }
    return pixels;
}

PageFrame composePageFrame(const EmulatedPc& pc) {
    PageFrame frame;
    frame.columns = pc.columns();
    if (pc.graphicsMode()) {
        frame.graphics = true;
        // Cells stay empty and the cursor stays at -1 here.
        frame.pixels = graphicsRgba(pc.videoMemory());
        return frame;
    }
    // Cells go in row by row, so the cell at row 2, column 5 of 80 is at index 165.
    frame.cells.reserve(static_cast<size_t>(EmulatedPc::rows * frame.columns));
    for (int row = 0; row < EmulatedPc::rows; ++row)
        for (int column = 0; column < frame.columns; ++column) frame.cells.push_back(textCell(pc, row, column));
    // Both coordinates must be on the screen; with row 25 of 25, both stay -1, even if the column
    // is valid.
    if (pc.cursorRow() < EmulatedPc::rows && pc.cursorColumn() < frame.columns) {
        frame.cursorRow = pc.cursorRow();
        frame.cursorColumn = pc.cursorColumn();
    }
    return frame;
}
