// The PC's screen as the page draws it: text cells with their glyphs and colours, or the picture of mode 4.
#pragma once

#include <cstdint>
#include <vector>

class EmulatedPc;

// One character cell, laid out as the page's script reads it from memory: four 32-bit words.
struct PageCell {
    static constexpr uint32_t underline = 1;
    static constexpr uint32_t blink = 2;  // the foreground blinks (the BIOS leaves blink enabled)

    uint32_t glyph;       // Unicode code point of the code page 437 glyph
    uint32_t foreground;  // 0xRRGGBB
    uint32_t background;  // 0xRRGGBB
    uint32_t style;       // underline | blink
    bool operator==(const PageCell&) const = default;
};

struct PageFrame {
    static constexpr int graphicsWidth = 320;
    static constexpr int graphicsHeight = 200;

    bool graphics = false;
    int columns = 80;
    std::vector<PageCell> cells;  // text modes: 25 rows of columns cells
    int cursorRow = -1;           // -1: no cursor (a program hides it by moving it off the screen)
    int cursorColumn = -1;
    std::vector<uint8_t> pixels;  // mode 4: 320 x 200 RGBA, palette 0 on black
};

// The screen as it stands on the PC: CGA attributes in the 16 colours of the text modes, MDA attributes as normal,
// bright, underlined, reverse or blank text in the grey and white of the monochrome screen.
PageFrame composePageFrame(const EmulatedPc& pc);

// The 16 KB of mode-4 graphics memory as 320 x 200 RGBA pixels in the colours of palette 0 on black.
std::vector<uint8_t> graphicsRgba(const std::vector<uint8_t>& graphicsMemory);
