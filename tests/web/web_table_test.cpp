// The page's translations: keys typed in the browser to BIOS key words, and the PC's screen to the page's cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "tests/support/fixtures.h"
#include "web/browser_keys.h"
#include "web/page_frame.h"

namespace {

TEST(BrowserKeyTest, KeysTypedInThePageAsBiosKeys) {
    struct Case {
        std::string key;
        std::string modifiers;  // c Ctrl, a Alt, s Shift
        int expected;           // -1: no PC key, left to the browser
    };
    const std::vector<Case> cases = {
        // Characters as typed, ASCII and the rest of code page 437 by glyph; Shift is in the character already.
        {"a", "", 'a'}, {"A", "s", 'A'}, {"7", "", '7'}, {" ", "", ' '}, {"~", "s", '~'},
        {"é", "", 0x82}, {"½", "", 0xAB}, {"€", "", -1}, {"😀", "", -1},
        // The keys without a character that the programs see as scan codes.
        {"Enter", "", 0x1C0D}, {"Backspace", "", 0x0E08}, {"Escape", "", 0x011B}, {"Tab", "", 0x0F09},
        {"Tab", "s", 0x0F00}, {"ArrowUp", "", 0x4800}, {"ArrowLeft", "c", 0x7300}, {"Home", "", 0x4700},
        {"Delete", "", 0x5300}, {"PageDown", "c", 0x7600}, {"F1", "", 0x3B00}, {"F10", "", 0x4400},
        {"F1", "s", 0x5400}, {"F10", "c", 0x6700}, {"F11", "", -1},
        // Ctrl: the control characters, Ctrl-C as the BIOS gives it; Ctrl with Pause is Ctrl-Break.
        {"c", "c", 0x2E03}, {"C", "cs", 0x2E03}, {"a", "c", 0x01}, {"[", "c", 0x011B}, {"@", "c", 0x0300},
        {"1", "c", -1}, {"Cancel", "c", 0x0000}, {"Pause", "c", 0x0000}, {"Pause", "", -1},
        // Alt and the keys that only the browser knows stay the browser's.
        {"x", "a", -1}, {"Shift", "s", -1}, {"Control", "c", -1}, {"Dead", "", -1}, {"Unidentified", "", -1},
        {"", "", -1},
    };
    for (const Case& c : cases) {
        BrowserKey key{c.key, c.modifiers.find('c') != std::string::npos, c.modifiers.find('a') != std::string::npos,
                       c.modifiers.find('s') != std::string::npos};
        std::optional<uint16_t> word = biosKeyOfBrowserKey(key);
        EXPECT_EQ(word ? static_cast<int>(*word) : -1, c.expected) << c.key << " with '" << c.modifiers << "'";
    }
}

void putCell(EmulatedPc& pc, int row, int column, uint8_t character, uint8_t attribute) {
    uint16_t offset = static_cast<uint16_t>((row * pc.columns() + column) * 2);
    pc.setMemory(pc.textSegment(), offset, character);
    pc.setMemory(pc.textSegment(), static_cast<uint16_t>(offset + 1), attribute);
}

TEST(PageFrameTest, TextAttributesAsTheColoursOfEachAdapter) {
    struct Case {
        Adapter adapter;
        uint8_t character;
        uint8_t attribute;
        PageCell expected;
    };
    const Adapter cga = Adapter::colour, mda = Adapter::monochrome;
    const uint32_t underline = PageCell::underline, blink = PageCell::blink;
    const std::vector<Case> cases = {
        // The CGA's sixteen colours; bit 7 blinks the foreground.
        {cga, 'T', 0x1F, {U'T', 0xFFFFFF, 0x0000AA, 0}},
        {cga, 0xC9, 0x4E, {U'\u2554', 0xFFFF55, 0xAA0000, 0}},
        {cga, 0x11, 0x06, {U'\u25C4', 0xAA5500, 0x000000, 0}},
        {cga, 'B', 0x8C, {U'B', 0xFF5555, 0x000000, blink}},
        {cga, ' ', 0x70, {U' ', 0x000000, 0xAAAAAA, 0}},
        // The MDA: normal, bright, reverse, underline, blank (its character not shown), blinking.
        {mda, 'n', 0x07, {U'n', 0xAAAAAA, 0x000000, 0}},
        {mda, 'b', 0x0F, {U'b', 0xFFFFFF, 0x000000, 0}},
        {mda, 'r', 0x70, {U'r', 0x000000, 0xAAAAAA, 0}},
        {mda, 'u', 0x01, {U'u', 0xAAAAAA, 0x000000, underline}},
        {mda, 'u', 0x09, {U'u', 0xFFFFFF, 0x000000, underline}},
        {mda, 'h', 0x00, {U' ', 0x000000, 0x000000, 0}},
        {mda, 'h', 0x88, {U' ', 0x000000, 0x000000, 0}},
        {mda, 'k', 0x87, {U'k', 0xAAAAAA, 0x000000, blink}},
        {mda, 'g', 0x1E, {U'g', 0xFFFFFF, 0x000000, 0}},
    };
    for (const Case& c : cases) {
        ScriptedConsole console;
        EmulatedPc pc(console, PcOptions{c.adapter});
        putCell(pc, 3, 7, c.character, c.attribute);
        PageFrame frame = composePageFrame(pc);
        ASSERT_EQ(frame.cells.size(), 25u * 80u);
        const PageCell& cell = frame.cells[3 * 80 + 7];
        EXPECT_EQ(cell, c.expected) << "attribute " << std::hex << int(c.attribute) << " on "
                                    << (c.adapter == cga ? "CGA" : "MDA") << ": glyph " << cell.glyph << " fg "
                                    << cell.foreground << " bg " << cell.background << " style " << cell.style;
    }
}

TEST(PageFrameTest, TheCursorWhereTheBiosHasItAndFortyColumnModes) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    pc.setCursorPosition(24, 79);
    PageFrame frame = composePageFrame(pc);
    EXPECT_FALSE(frame.graphics);
    EXPECT_EQ(frame.cursorRow, 24);
    EXPECT_EQ(frame.cursorColumn, 79);
    EXPECT_EQ(frame.cells[0], (PageCell{U' ', 0xAAAAAA, 0x000000, 0})) << "the BIOS's blank screen";

    // A program hides the cursor by moving it off the screen.
    pc.setCursorPosition(25, 0);
    EXPECT_EQ(composePageFrame(pc).cursorRow, -1);

    pc.setMode(1);
    putCell(pc, 1, 39, 'Z', 0x2A);
    frame = composePageFrame(pc);
    EXPECT_EQ(frame.columns, 40);
    ASSERT_EQ(frame.cells.size(), 25u * 40u);
    EXPECT_EQ(frame.cells[1 * 40 + 39], (PageCell{U'Z', 0x55FF55, 0x00AA00, 0}));
}

TEST(PageFrameTest, GraphicsInThePaletteZeroColoursOnBlack) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    pc.setMode(4);
    // Line 1 (odd lines at 2000h): pixels 4 to 7 in colours 0, 1, 2, 3; line 198, pixel 319 brown.
    pc.setMemory(0xB800, static_cast<uint16_t>(graphicsLineOffset(1) + 1), 0x1B);
    pc.setMemory(0xB800, static_cast<uint16_t>(graphicsLineOffset(198) + 79), 0x03);
    PageFrame frame = composePageFrame(pc);
    ASSERT_TRUE(frame.graphics);
    ASSERT_EQ(frame.pixels.size(), 320u * 200u * 4u);
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &frame.pixels[static_cast<size_t>((y * 320 + x) * 4)];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(4, 1), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(5, 1), (std::vector<int>{0, 170, 0, 255}));
    EXPECT_EQ(pixel(6, 1), (std::vector<int>{170, 0, 0, 255}));
    EXPECT_EQ(pixel(7, 1), (std::vector<int>{170, 85, 0, 255}));
    EXPECT_EQ(pixel(319, 198), (std::vector<int>{170, 85, 0, 255}));
    EXPECT_EQ(pixel(318, 198), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(5, 0), (std::vector<int>{0, 0, 0, 255})) << "the even line above is untouched";
}

}  // namespace
