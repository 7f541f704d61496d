// The terminal view's translations and drawing: attributes to colours, typed bytes to keys, the composed frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/colour_table.h"
#include "host/key_table.h"
#include "native/terminal/console.h"
#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/image_drive.h"
#include "pc/emulated/scripted_console.h"
#include "tests/support/fixtures.h"

namespace {

using Colours = TerminalColours;

// What the numbers mean depends on the TerminalColours of the case: palette indexes for eight,
// sixteen and palette256, 0xRRGGBB for direct. The remaining members keep their CellStyle
// defaults.
CellStyle colour(int foreground, int background) {
    CellStyle style;
    style.foreground = foreground;
    style.background = background;
    return style;
}
// Works on its own copy of the style, so the caller's is unchanged. Flags are switched on and not
// cleared; a letter outside b, u, r, k and h is silently ignored, so a typing mistake in a case
// shows up as a missing flag.
CellStyle with(CellStyle style, const std::string& flags) {
    for (char flag : flags) {
        if (flag == 'b') style.bold = true;
        if (flag == 'u') style.underline = true;
        if (flag == 'r') style.reverse = true;
        if (flag == 'k') style.blink = true;
        if (flag == 'h') style.hidden = true;
    }
    return style;
}
// Leaves both colours at the CellStyle defaults. The expectations for a monochrome terminal and
// for the MDA are built this way, since there the flags alone carry the look.
CellStyle plain(const std::string& flags = "") { return with(CellStyle{}, flags); }

// Styles are compared through this text, so a failure shows both in words. A member that is not
// written out here is not compared: a new member of CellStyle has to be added for the tests to
// notice it.
std::string describe(const CellStyle& style) {
    return "fg " + std::to_string(style.foreground) + " bg " + std::to_string(style.background) +
           (style.bold ? " bold" : "") + (style.underline ? " underline" : "") + (style.reverse ? " reverse" : "") +
           (style.blink ? " blink" : "") + (style.hidden ? " hidden" : "");
}

// Runs a table of attribute bytes through styleOfAttribute, each with an adapter and a colour
// capability. The adapter matters as much as the terminal: 0x1F is white on blue for the CGA but
// plain bold for the MDA.
TEST(ColourTableTest, TextAttributesAsTerminalStyles) {
    struct Case {
        uint8_t attribute;
        Adapter adapter;
        Colours colours;
        CellStyle expected;
    };
    const Adapter cga = Adapter::colour, mda = Adapter::monochrome;
    // An attribute holds the foreground in bits 0 to 2, brightness in bit 3, the background in
    // bits 4 to 6 and blink in bit 7. The PC has blue in bit 0 and red in bit 2, the terminal the
    // reverse. So 0x4E has background 4, which becomes 1, and foreground 6, which becomes 3, plus
    // 8 for bright: colour(11, 1).
    const std::vector<Case> cases = {
        // Sixteen colours: the PC's order (blue 1, red 4, brown 6) turned into the terminal's, bright as 8-15.
        {0x07, cga, Colours::sixteen, colour(7, 0)},
        {0x0F, cga, Colours::sixteen, colour(15, 0)},
        {0x1F, cga, Colours::sixteen, colour(15, 4)},
        {0x4E, cga, Colours::sixteen, colour(11, 1)},
        {0x70, cga, Colours::sixteen, colour(0, 7)},
        {0x06, cga, Colours::sixteen, colour(3, 0)},
        {0x08, cga, Colours::sixteen, colour(8, 0)},
        {0x3D, cga, Colours::sixteen, colour(13, 6)},
        {0x8C, cga, Colours::sixteen, with(colour(9, 0), "k")},
        {0x8C, cga, Colours::palette256, with(colour(9, 0), "k")},
        // Eight colours: bright foregrounds as bold.
        {0x0F, cga, Colours::eight, with(colour(7, 0), "b")},
        {0x1E, cga, Colours::eight, with(colour(3, 4), "b")},
        {0x08, cga, Colours::eight, with(colour(0, 0), "b")},
        {0x17, cga, Colours::eight, colour(7, 4)},
        // Direct colour: the CGA's own colours.
        {0x1E, cga, Colours::direct, colour(0xFFFF55, 0x0000AA)},
        {0x06, cga, Colours::direct, colour(0xAA5500, 0x000000)},
        // A monochrome terminal: the lighter background as reverse, bright as bold, one colour on itself blank.
        {0x07, cga, Colours::none, plain()},
        {0x0F, cga, Colours::none, plain("b")},
        {0x1F, cga, Colours::none, plain("b")},
        {0x70, cga, Colours::none, plain("r")},
        {0x30, cga, Colours::none, plain("r")},
        {0xF0, cga, Colours::none, plain("rk")},
        {0x08, cga, Colours::none, plain()},
        {0x00, cga, Colours::none, plain("h")},
        {0x77, cga, Colours::none, plain("h")},
        // The MDA, whatever the terminal: normal, bright, reverse, underline, blank, and blink with bit 7.
        {0x07, mda, Colours::sixteen, plain()},
        {0x0F, mda, Colours::sixteen, plain("b")},
        {0x70, mda, Colours::sixteen, plain("r")},
        {0x78, mda, Colours::sixteen, plain("r")},
        {0xF0, mda, Colours::sixteen, plain("rk")},
        {0x01, mda, Colours::sixteen, plain("u")},
        {0x09, mda, Colours::none, plain("ub")},
        {0x00, mda, Colours::sixteen, plain("h")},
        {0x08, mda, Colours::sixteen, plain("h")},
        {0x80, mda, Colours::none, plain("h")},
        {0x88, mda, Colours::sixteen, plain("h")},
        {0x87, mda, Colours::sixteen, plain("k")},
        {0x8F, mda, Colours::direct, plain("bk")},
        {0x17, mda, Colours::sixteen, plain()},
        {0x1F, mda, Colours::eight, plain("b")},
    };
    for (const Case& c : cases) {
        CellStyle style = styleOfAttribute(c.attribute, c.adapter, c.colours);
        EXPECT_EQ(describe(style), describe(c.expected))
            << std::hex << int(c.attribute) << (c.adapter == mda ? " mda" : " cga") << " colours "
            << int(c.colours);
    }
}

// The four colours of graphics palette zero must come out in the numbering of each kind of
// terminal. The expected values stand in the order of paletteZero, as the inner loop uses one
// index for both.
TEST(ColourTableTest, PaletteZeroAsTerminalColours) {
    struct Case {
        Colours colours;
        int expected[4];  // black, green, red, brown
    };
    // Without colours the answer is -1. The 256-colour values lie in the colour cube, 16 + 36 x
    // red + 6 x green + blue with levels 0 to 5: green 34 is 16 + 6 x 3, red 124 is 16 + 36 x 3,
    // and brown 130 adds one step of green to that red.
    const std::vector<Case> cases = {
        {Colours::none, {-1, -1, -1, -1}},
        {Colours::eight, {0, 2, 1, 3}},
        {Colours::sixteen, {0, 2, 1, 3}},
        {Colours::palette256, {16, 34, 124, 130}},
        {Colours::direct, {0x000000, 0x00AA00, 0xAA0000, 0xAA5500}},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(terminalColourOf(paletteZero[i], c.colours), c.expected[i])
                << "colours " << int(c.colours) << " palette entry " << i;
}

// decodeTerminalKey looks at the front of the input and reports one key and how many bytes it
// took. The complete flag says that nothing more is coming, which settles beginnings that could
// still grow into a longer sequence.
TEST(TerminalKeyTest, TypedBytesAsBiosKeys) {
    struct Case {
        std::string input;
        bool complete;
        TerminalKey expected;
    };
    // A BIOS key has the scan code in its high byte and the character in its low byte: Enter is
    // 0x1C0D, scan code 0x1C with character 0x0D. Plain characters such as 'a' are expected with
    // scan code 0.
    const auto key = [](uint16_t biosKey, size_t used) { return TerminalKey{TerminalKey::key, biosKey, used}; };
    // An ignored sequence still has a length, so that the caller can skip all of it and go on with
    // the byte after it.
    const auto ignored = [](size_t used) { return TerminalKey{TerminalKey::ignored, 0, used}; };
    // Nothing is used up while a sequence is incomplete: the same bytes have to be offered again
    // with more behind them, or with complete set.
    const TerminalKey incomplete{TerminalKey::incomplete, 0, 0};
    // Several inputs carry a byte too many to check where a key ends: "\x1b[3~x" uses 4 and leaves
    // the x, and "\x1bx" is Esc with 1 used, leaving the x as the next key. The NUL case is built
    // with a length, as a string made from the literal "\0" would be empty.
    const std::vector<Case> cases = {
        {"a", false, key('a', 1)},
        {"\r", false, key(0x1C0D, 1)},
        {"\x7f", false, key(0x0E08, 1)},
        {"\x03", false, key(0x2E03, 1)},          // Ctrl-C reaches the program
        {"\x1c", false, key(0x0000, 1)},          // Ctrl-\ is Ctrl-Break
        {std::string(1, '\0'), false, key(0x0300, 1)},
        {"\x1b[A", false, key(0x4800, 3)},
        {"\x1bOB", false, key(0x5000, 3)},
        {"\x1b[1~", false, key(0x4700, 4)},       // Home and End as tmux and screen send them
        {"\x1b[4~", false, key(0x4F00, 4)},
        {"\x1b[2~", false, key(0x5200, 4)},
        {"\x1b[3~x", false, key(0x5300, 4)},
        {"\x1bOP", false, key(0x3B00, 3)},
        {"\x1b[21~", false, key(0x4400, 5)},
        {"\x1b[1;5D", false, key(0x7300, 6)},
        {"\x1b[Z", false, key(0x0F00, 3)},
        // Keys the PC has no code for are dropped whole, not taken as Esc and a string of characters.
        {"\x1b[24~", false, ignored(5)},
        {"\x1b[1;2Qa", false, ignored(6)},
        {"\x1bOj", false, ignored(3)},
        // Esc alone: only once nothing more is coming.
        {"\x1b", false, incomplete},
        {"\x1b", true, key(0x011B, 1)},
        {"\x1b[", false, incomplete},
        {"\x1b[", true, key(0x011B, 1)},
        {"\x1b[12", false, incomplete},
        {"\x1b[9", false, incomplete},
        {"\x1bx", false, key(0x011B, 1)},
        {"\x1b\x1b", false, key(0x011B, 1)},
        // UTF-8 characters as their code page 437 bytes; others dropped.
        {"\xc3\xa9", false, key(0x82, 2)},
        {"\xc3\x87", false, key(0x80, 2)},
        {"\xc2\xa3", false, key(0x9C, 2)},
        {"\xe2\x96\x91", false, key(0xB0, 3)},
        {"\xe2\x82\xac", false, ignored(3)},
        {"\xc3", false, incomplete},
        {"\xc3", true, ignored(1)},
        {"\xc3(", false, ignored(1)},
        {"\xff", false, ignored(1)},
    };
    for (const Case& c : cases) {
        TerminalKey decoded = decodeTerminalKey(c.input, c.complete);
        EXPECT_EQ(decoded.kind, c.expected.kind) << testing::PrintToString(c.input);
        EXPECT_EQ(decoded.biosKey, c.expected.biosKey) << testing::PrintToString(c.input);
        // A wrong count would do harm even with the right key: too small and the rest of a
        // sequence is read as typed characters, too large and the next key is lost.
        EXPECT_EQ(decoded.used, c.expected.used) << testing::PrintToString(c.input);
    }
}

// The same rule serves rows and columns; the last case is 80 columns seen through 70. The origin
// is the first screen row or column in view.
TEST(TerminalViewTest, ASmallerTerminalFollowsTheCursor) {
    struct Case {
        int origin, cursor, screenSize, viewSize, expected;
    };
    // A cursor past the end pulls the view just far enough: cursor 24 in a view of 10 gives 24 -
    // 10 + 1 = 15. A cursor before the origin becomes the origin, as 3 does. A cursor beyond the
    // screen, 30 of 25, stops at 25 - 24 = 1, and a view as large as the screen or larger stays at
    // 0.
    const std::vector<Case> cases = {
        {0, 24, 25, 24, 1}, {1, 10, 25, 24, 1}, {1, 0, 25, 24, 0},  {0, 24, 25, 25, 0}, {0, 24, 25, 30, 0},
        {0, 30, 25, 24, 1}, {0, 24, 25, 10, 15}, {15, 20, 25, 10, 15}, {15, 3, 25, 10, 3}, {0, 79, 80, 70, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(followCursor(c.origin, c.cursor, c.screenSize, c.viewSize), c.expected)
            << c.origin << " " << c.cursor << " " << c.screenSize << " " << c.viewSize;
}

TEST(TerminalViewTest, ThePictureKeepsTheScreensShapeAtTheLargestScaleThatFits) {
    struct Case {
        int rows, columns;
        PictureLayout expected;
    };
    // Values are left, top, width and height. Height counts half-rows, two to a text row, while
    // top counts whole rows, and the shape is 4:3. On 25 rows there are 50 half-rows, so the width
    // is 50 x 4 / 3 = 66 and the left margin (80 - 66) / 2 = 7. On 50 rows the width of 80 is the
    // limit: height 60, leaving 40 half-rows, so 10 rows above.
    const std::vector<Case> cases = {
        {25, 80, {7, 0, 66, 50}},
        {24, 80, {8, 0, 64, 48}},
        {50, 80, {0, 10, 80, 60}},
        {60, 200, {20, 0, 160, 120}},
        {3, 10, {1, 0, 8, 6}},
    };
    for (const Case& c : cases) {
        PictureLayout layout = pictureLayout(c.rows, c.columns);
        EXPECT_EQ(std::vector<int>({layout.left, layout.top, layout.width, layout.height}),
                  std::vector<int>({c.expected.left, c.expected.top, c.expected.width, c.expected.height}))
            << c.rows << "x" << c.columns;
    }
}

// Writes straight into text memory and leaves the cursor alone, so tests place it themselves. The
// characters are code page 437 bytes. Text too long for its row runs on into the next one.
void putText(EmulatedPc& pc, int row, int column, const std::string& text, uint8_t attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Each cell is two bytes, character then attribute: row 24, column 79 is (24 x 80 + 79) x
        // 2 = 3998, with its attribute at 3999, the last bytes of the screen.
        uint16_t offset = static_cast<uint16_t>((row * 80 + column + static_cast<int>(i)) * 2);
        pc.setMemory(pc.textSegment(), offset, static_cast<uint8_t>(text[i]));
        pc.setMemory(pc.textSegment(), static_cast<uint16_t>(offset + 1), attribute);
    }
}

TEST(TerminalFrameTest, TextCellsCarryGlyphsColoursAndTheCursor) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    putText(pc, 0, 0, "Type \x11\xC4\xD9", 0x1F);
    putText(pc, 24, 79, "\xB3", 0x70);
    pc.setCursorPosition(24, 5);

    // The view carries the scroll position from one composeFrame call to the next, so calls that
    // share it depend on their order.
    TextView view;
    TerminalFrame frame = composeFrame(pc, Colours::sixteen, 25, 80, view);
    EXPECT_EQ(frame.at(0, 0).glyph, U'T');
    // "Type " fills columns 0 to 4, so the three code page 437 bytes 0x11, 0xC4 and 0xD9 stand in
    // columns 5 to 7 and column 8 is the first cell left untouched.
    EXPECT_EQ(frame.at(0, 5).glyph, U'\u25C4');
    EXPECT_EQ(frame.at(0, 6).glyph, U'\u2500');
    EXPECT_EQ(frame.at(0, 7).glyph, U'\u2518');
    EXPECT_EQ(describe(frame.at(0, 0).style), describe(colour(15, 4)));
    EXPECT_EQ(describe(frame.at(0, 8).style), describe(colour(7, 0))) << "the BIOS's blank screen";
    EXPECT_EQ(frame.at(24, 79).glyph, U'\u2502');
    EXPECT_EQ(describe(frame.at(24, 79).style), describe(colour(0, 7)));
    EXPECT_EQ(frame.cursorRow, 24);
    EXPECT_EQ(frame.cursorColumn, 5);

    // A larger terminal shows the screen at its top left and nothing beyond it.
    TerminalFrame large = composeFrame(pc, Colours::sixteen, 30, 100, view);
    EXPECT_EQ(large.at(24, 79).glyph, U'\u2502');
    EXPECT_EQ(describe(large.at(27, 90).style), describe(plain()));

    // The cursor moved off the screen is hidden.
    pc.setCursorPosition(25, 0);
    EXPECT_EQ(composeFrame(pc, Colours::sixteen, 25, 80, view).cursorRow, -1);
}

// With one row fewer than the PC's screen, the view starts at row 0 or row 1. The three steps
// share one view, and the middle one proves something only because the first has moved it.
TEST(TerminalFrameTest, On24RowsTheViewMovesOnlyAsFarAsTheCursorNeeds) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    putText(pc, 0, 0, "top", 0x07);
    putText(pc, 24, 0, "bottom", 0x07);
    TextView view;

    pc.setCursorPosition(24, 6);
    // Cursor row 24 needs origin 24 - 24 + 1 = 1, so screen row 24 appears as frame row 23.
    TerminalFrame frame = composeFrame(pc, Colours::eight, 24, 80, view);
    EXPECT_EQ(frame.at(23, 0).glyph, U'b');
    EXPECT_EQ(frame.cursorRow, 23);
    EXPECT_EQ(frame.cursorColumn, 6);

    pc.setCursorPosition(12, 0);
    frame = composeFrame(pc, Colours::eight, 24, 80, view);
    EXPECT_EQ(frame.at(23, 0).glyph, U'b') << "still in view: the view stays";
    // The origin is still 1, so screen row 12 is frame row 11; a view that sprang back to the top
    // would give 12.
    EXPECT_EQ(frame.cursorRow, 11);

    pc.setCursorPosition(0, 1);
    frame = composeFrame(pc, Colours::eight, 24, 80, view);
    EXPECT_EQ(frame.at(0, 0).glyph, U't');
    EXPECT_EQ(frame.cursorRow, 0);
}

TEST(TerminalFrameTest, ATerminalWithRoomBelowThePcsScreenSaysWhichOfSeveralImagesIsInTheDrive) {
    // Declared first and so destroyed last: the image files stay in place until the drive and the
    // PC that use them are gone.
    ScratchDirectory scratch;
    std::vector<ImageDisk> disks;
    for (const char* name : {"disk1.img", "disk2.img"}) {
        scratch.write(name, {0});
        disks.push_back({DiskImage::open(scratch.file(name)).value(), 0, "", name});
    }
    // The test keeps a share of the drive it hands to the PC, so that changeDisk below acts on the
    // very drive that the frame reports.
    auto drive = std::make_shared<ImageDrive>(disks);
    ScriptedConsole console;
    PcOptions options;
    options.drive = drive;
    options.driveLetter = 'B';
    EmulatedPc pc(console, options);
    putText(pc, 24, 0, "last row", 0x07);
    auto rowText = [](const TerminalFrame& frame, int row) {
        std::string text;
        for (int column = 0; column < frame.columns; ++column) text += static_cast<char>(frame.at(row, column).glyph);
        // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, which makes the
        // result empty. The cast to char limits this helper to ASCII text.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    TextView view;
    EXPECT_EQ(rowText(composeFrame(pc, Colours::sixteen, 26, 80, view), 25),
              "Drive B: " + scratch.file("disk1.img") + " (image 1 of 2)");
    drive->changeDisk();
    TerminalFrame frame = composeFrame(pc, Colours::sixteen, 27, 80, view);
    // With 27 rows the line still comes directly under the PC's screen, on row 25, and not on the
    // terminal's last row.
    EXPECT_EQ(rowText(frame, 25), "Drive B: " + scratch.file("disk2.img") + " (image 2 of 2)");
    EXPECT_EQ(rowText(frame, 24), "last row");
    // Without room, the PC's screen keeps every row.
    EXPECT_EQ(rowText(composeFrame(pc, Colours::sixteen, 25, 80, view), 24), "last row");
}

TEST(TerminalFrameTest, MonochromeAdapterBlankAttributesHideTheirCharacters) {
    ScriptedConsole console;
    EmulatedPc pc(console, PcOptions{Adapter::monochrome});
    putText(pc, 3, 0, "AB", 0x00);
    putText(pc, 3, 2, "C", 0x01);
    TextView view;
    TerminalFrame frame = composeFrame(pc, Colours::sixteen, 25, 80, view);
    // The blanked characters are replaced by spaces in the frame itself, so hiding them does not
    // depend on the terminal's support for the hidden attribute. Attribute 0x01 next to them
    // differs by one bit and must stay visible, underlined.
    EXPECT_EQ(frame.at(3, 0).glyph, U' ');
    EXPECT_EQ(frame.at(3, 1).glyph, U' ');
    EXPECT_EQ(frame.at(3, 2).glyph, U'C');
    EXPECT_TRUE(frame.at(3, 2).style.underline);
}

// Mode-4 graphics memory with lines 0 to 99 in one colour and 100 to 199 in another.
void fillGraphics(EmulatedPc& pc, uint8_t upperByte, uint8_t lowerByte) {
    // Goes by screen line because mode 4 keeps even lines from offset 0 and odd lines from 0x2000;
    // a straight fill of half the memory would colour alternate lines instead of the upper half.
    for (int line = 0; line < 200; ++line)
        for (int column = 0; column < 80; ++column)
            pc.setMemory(0xB800, static_cast<uint16_t>(graphicsLineOffset(line) + column),
                         line < 100 ? upperByte : lowerByte);
}

TEST(TerminalFrameTest, GraphicsAsHalfBlocksInThePaletteZeroColours) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    pc.setMode(4);
    // A byte holds four pixels of two bits: 0xAA is 10 four times, colour 2, and 0x55 is 01 four
    // times, colour 1.
    fillGraphics(pc, 0xAA, 0x55);  // red over green
    TextView view;
    TerminalFrame frame = composeFrame(pc, Colours::palette256, 25, 80, view);

    const TerminalCell& upper = frame.at(5, 40);
    EXPECT_EQ(upper.glyph, U' ');
    EXPECT_EQ(upper.style.background, 124);
    // Row 12 holds half-rows 24 and 25: lines 96 to 99 red above, lines 100 to 103 green below.
    const TerminalCell& boundary = frame.at(12, 40);
    // The upper half block paints its top half in the foreground colour and leaves the bottom half
    // to the background, which gives one cell two colours.
    EXPECT_EQ(boundary.glyph, U'\u2580');
    EXPECT_EQ(boundary.style.foreground, 124);
    EXPECT_EQ(boundary.style.background, 34);
    EXPECT_EQ(frame.at(20, 40).style.background, 34);
    // Outside the 66 columns of the picture, black.
    EXPECT_EQ(frame.at(5, 6).style.background, 16);
    // The picture begins at column 7 and ends at column 7 + 66 - 1 = 72, so columns 6 and 73 are
    // the nearest ones outside it.
    EXPECT_EQ(frame.at(5, 7).style.background, 124);
    EXPECT_EQ(frame.at(5, 73).style.background, 16);
    EXPECT_EQ(frame.cursorRow, -1) << "no cursor in graphics";

    // A single pixel line of a colour still shows where a cell covers mostly another.
    for (int column = 0; column < 80; ++column) pc.setMemory(0xB800, static_cast<uint16_t>(graphicsLineOffset(180) + column), 0xFF);
    frame = composeFrame(pc, Colours::eight, 25, 80, view);
    EXPECT_EQ(frame.at(22, 40).style.foreground, 2) << "lines 176 to 179 green";
    EXPECT_EQ(frame.at(22, 40).style.background, 2) << "lines 180 to 183: three green, one brown";

    // A monochrome terminal shows each colour as a shade.
    frame = composeFrame(pc, Colours::none, 25, 80, view);
    // With no colours to set, the glyph has to tell them apart: a dense shade for red, a light one
    // for green and a space for the black beside the picture.
    EXPECT_EQ(frame.at(5, 40).glyph, U'\u2593');
    EXPECT_EQ(frame.at(20, 40).glyph, U'\u2591');
    EXPECT_EQ(frame.at(5, 0).glyph, U' ');
}

TEST(TerminalFrameTest, TheFinalScreenEndsAboveTheCursorOrAtTheLastTextWithoutBlanksThatShowNothing) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    putText(pc, 0, 0, "Setup", 0x07);
    putText(pc, 2, 0, "blue      ", 0x17);
    pc.setCursorPosition(4, 0);
    std::vector<std::vector<TerminalCell>> rows = finalScreenRows(pc, Colours::sixteen);
    // An assertion that ends the test, since the lines after it index up to rows[3].
    ASSERT_EQ(rows.size(), 4u) << "rows 0 to 3: the prompt comes on the cursor's row";
    // The blanks after "Setup" have the normal attribute on black and are cut off, while the six
    // after "blue" have a blue background and are kept, making 4 + 6 = 10 cells.
    EXPECT_EQ(rows[0].size(), 5u);
    EXPECT_TRUE(rows[1].empty());
    EXPECT_EQ(rows[2].size(), 10u) << "blanks on blue are seen";
    EXPECT_TRUE(rows[3].empty());

    pc.setCursorPosition(0, 2);
    // The cursor on row 0 would give no rows by itself; the text on row 2 extends the result to
    // rows 0 to 2.
    EXPECT_EQ(finalScreenRows(pc, Colours::sixteen).size(), 3u) << "down to the last text";

    ScriptedConsole blankConsole;
    EmulatedPc blank(blankConsole);
    EXPECT_TRUE(finalScreenRows(blank, Colours::sixteen).empty()) << "a blank screen with the cursor at the top";
    blank.setMode(4);
    // In text mode a cursor on row 10 would bring the rows above it into the result, so the empty
    // answer here comes from the graphics mode and not from the cursor's place.
    blank.setCursorPosition(10, 0);
    EXPECT_TRUE(finalScreenRows(blank, Colours::sixteen).empty()) << "graphics are not printed";
}

}  // namespace
