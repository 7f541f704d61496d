// The screen writer: attributes from the screen, line breaks and scrolling, highlighting, retrace stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/machine.h"
#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "setup/console/screen.h"
#include "tests/console/screen_probe.h"

namespace {

// A fresh PC whose screen has the given attribute under the DOS cursor at (row, column).
struct WriterRun {
    // The console has to be declared before the PC: members are built in this order and destroyed
    // in reverse, and the PC is constructed with a reference to the console.
    ScriptedConsole console;
    EmulatedPc pc;

    // The cursor and the cell under it are set before any run, because startScreen takes its
    // position and its colours from them. Setting them later would leave the writer with the
    // values it had already read.
    explicit WriterRun(PcOptions options = {}, int row = 0, int column = 0, uint8_t attributeUnderCursor = 0x07)
        : pc(console, options) {
        pc.setCursorPosition(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
        paint(pc, row, column, " ", attributeUnderCursor);
    }
    // Runs startScreen and then the body on the PC.
    int run(const std::function<void()>& body) {
        // The body runs after startScreen in the same run, so it can change the writer's state or
        // switch on event logging without startScreen undoing the one or filling the other.
        return pc.run([&] {
            startScreen();
            body();
        });
    }
};

// The attribute found under the cursor is also the fill for scrolled-in lines, even where the text
// gets a different one. In each row of the table the highlight is the normal attribute with all
// four foreground bits set, as 0x57 gives 0x5F.
struct AttributeCase {
    uint8_t underCursor;
    uint8_t normal;
    uint8_t highlight;
};

class StartScreenAttributes : public ::testing::TestWithParam<AttributeCase> {};

// Normal and highlighted text at the bottom row, then a scroll that brings in a line in the fill attribute.
TEST_P(StartScreenAttributes, TextInNormalAndHighlightAndScrollsInTheScreensOwnAttribute) {
    const AttributeCase& c = GetParam();
    WriterRun writer({}, 24, 3, c.underCursor);
    // The second "%" turns the highlight off again before the line break. The break on row 24
    // scrolls the screen, so the text written there is looked for on row 23.
    writer.run([] { print("N%H%\n"); });
    EXPECT_EQ(textAt(writer.pc, 23, 3, 2), "NH");
    EXPECT_EQ(attributesAt(writer.pc, 23, 3, 2), std::string({char(c.normal), char(c.highlight)}));
    EXPECT_EQ(attributesAt(writer.pc, 24, 0, 80), repeated(c.underCursor, 80)) << "the fill attribute";
    EXPECT_EQ(textAt(writer.pc, 24, 0, 80), std::string(80, ' '));
}

// Backgrounds 0, 1, 4 and 5 are kept in these rows, while 6, 7 and the blinking 0x87 are replaced
// by background 1. A foreground of 0 then becomes 7, so 0x70 gives 0x17, but 0x61 keeps its
// foreground and gives 0x11.
INSTANTIATE_TEST_SUITE_P(Table, StartScreenAttributes,
                         ::testing::Values(AttributeCase{0x07, 0x07, 0x0F}, AttributeCase{0x0F, 0x07, 0x0F},
                                           AttributeCase{0x1E, 0x1E, 0x1F}, AttributeCase{0x4E, 0x4E, 0x4F},
                                           AttributeCase{0x57, 0x57, 0x5F}, AttributeCase{0x70, 0x17, 0x1F},
                                           AttributeCase{0x87, 0x17, 0x1F}, AttributeCase{0x60, 0x17, 0x1F},
                                           AttributeCase{0x61, 0x11, 0x1F}),
                         [](const ::testing::TestParamInfo<AttributeCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // attribute is spelled as two bare hex digits: 0x1E gives
                             // "Attribute1E".
                             const char* digits = "0123456789ABCDEF";
                             return std::string("Attribute") + digits[info.param.underCursor >> 4] +
                                    digits[info.param.underCursor & 15];
                         });

TEST(StartScreenTest, ContinuesAtTheDosCursorOnAKeptScreenAndClearsOtherModes) {
    // Mode 3 is the mode the writer works in and is left alone, so old text and cursor survive.
    // Mode 1 has to be changed, and setting a mode clears the screen and homes the cursor: "ab"
    // lands at row 0, column 0.
    for (uint8_t mode : {3, 1}) {
        WriterRun writer(PcOptions{Adapter::colour, mode}, 5, 10);
        paint(writer.pc, 0, 0, "C:\\>", 0x07);
        writer.run([] { print("ab"); });
        EXPECT_EQ(writer.pc.mode(), 3);
        if (mode == 3) {
            EXPECT_EQ(textAt(writer.pc, 0, 0, 4), "C:\\>") << "mode 3 keeps the screen";
            EXPECT_EQ(textAt(writer.pc, 5, 10, 2), "ab");
            EXPECT_EQ(writer.pc.cursorColumn(), 12);
        } else {
            EXPECT_EQ(textAt(writer.pc, 0, 0, 4), "ab  ") << "the mode set cleared the screen and the cursor";
            EXPECT_EQ(writer.pc.cursorRow(), 0);
        }
    }
}

TEST(StartScreenTest, EveryRunStartsFromTheWritersStartValues) {
    // The first run leaves the writer highlighted, on row 24; the second must not inherit either.
    WriterRun first({}, 24, 0);
    // The lone "%" is never matched by a second one, so this run ends with the highlight on. The
    // state belongs to the program and not to the emulated PC, which is why a new PC alone would
    // not reset it.
    first.run([] { print("%x"); });
    ASSERT_EQ(first.pc.textAttribute(24, 0), 0x0F);

    WriterRun second({}, 2, 0);
    second.run([] { print("y\n"); });
    EXPECT_EQ(second.pc.textAttribute(2, 0), 0x07);
    EXPECT_EQ(second.pc.cursorRow(), 3);
    EXPECT_EQ(second.pc.cursorColumn(), 0);
    EXPECT_TRUE(second.pc.scrolledOffRows().empty());
}

// A full line leaves the writer at column 80 of the same row, and the wrap waits for the next
// character. A line break that comes first uses up that pending wrap, so "y" goes to row 1 and row
// 2 stays blank.
TEST(PrintTest, EightyCharactersThenNewLineBreakOnce) {
    WriterRun writer;
    uint8_t columnAfterLine = 0;
    writer.run([&] {
        print(std::string(80, 'x').c_str());
        // The cursor is read between two prints because the next one moves it on; after the run
        // only its last position would be left.
        columnAfterLine = writer.pc.cursorColumn();
        print("\n");
        print("y");
    });
    EXPECT_EQ(columnAfterLine, 80) << "the BIOS is given column 80 after a full line";
    EXPECT_EQ(textAt(writer.pc, 0, 0, 80), std::string(80, 'x'));
    EXPECT_EQ(textAt(writer.pc, 1, 0, 2), "y ");
    EXPECT_EQ(textAt(writer.pc, 2, 0, 1), " ");
    EXPECT_EQ(writer.console.waitUnits(), std::vector<uint32_t>{75});
}

// The wrap is made when the 81st character is about to be stored, not through a line break in the
// text. That is why no 75-unit wait is recorded, unlike after "\n".
TEST(PrintTest, TheEightyFirstCharacterWrapsWithoutPauseOrCursorMove) {
    WriterRun writer;
    writer.run([&] { print((std::string(80, 'x') + "yz").c_str()); });
    EXPECT_EQ(textAt(writer.pc, 1, 0, 3), "yz ");
    EXPECT_TRUE(writer.console.waits().empty());
    EXPECT_EQ(writer.pc.cursorRow(), 1);
    EXPECT_EQ(writer.pc.cursorColumn(), 2);
}

TEST(PrintTest, EachNewLinePausesAndMovesTheHardwareCursorToTheLinesEnd) {
    WriterRun writer;
    writer.run([&] { print("ab\n\ncd"); });
    EXPECT_EQ(writer.console.waitUnits(), (std::vector<uint32_t>{75, 75}));
    // The screen at the first pause shows the line written; the hardware cursor went to its end before.
    ASSERT_EQ(writer.console.waits().size(), 2u);
    EXPECT_EQ(writer.console.waits()[0].videoMemory[0], 'a');
    EXPECT_EQ(textAt(writer.pc, 2, 0, 3), "cd ");
    EXPECT_EQ(writer.pc.cursorRow(), 2);
    EXPECT_EQ(writer.pc.cursorColumn(), 2);
}

// Carriage return, tab and backspace each take one cell and move nothing else. The closing '|' is
// also there to be no hex digit, since a hex escape takes in every hex digit that follows it.
TEST(PrintTest, ControlBytesAndHighBytesAreGlyphs) {
    WriterRun writer;
    writer.run([] { print("\x11\xC4\xD9\r\t\x08|"); });
    EXPECT_EQ(textAt(writer.pc, 0, 0, 7), "\x11\xC4\xD9\r\t\x08|");
}

// The flag outlives the call: it is turned on in "a%b", still holds for 'c', and goes off before
// 'd'. "%%" toggles twice with no character between, so it is no way to print a percent sign here.
TEST(PrintTest, PercentTogglesTheHighlightAcrossCallsAndTwoShowNothing) {
    WriterRun writer;
    writer.run([] {
        print("a%b");
        print("c%d");
        print("e%%f");
    });
    EXPECT_EQ(textAt(writer.pc, 0, 0, 7), "abcdef ");
    EXPECT_EQ(attributesAt(writer.pc, 0, 0, 6), "\x07\x0F\x0F\x07\x07\x07");
}

// The writer after a scroll at the bottom row: the rows it moved, the blank row and where the writer stands.
TEST(ScrollTest, NewLineOnTheBottomRowMovesRowsUpAndBlanksTheLastInTheFillAttribute) {
    struct Case {
        bool fillNegative;
        uint8_t expectedFill;
    };
    for (Case c : {Case{false, 0x1E}, Case{true, 0x07}}) {
        WriterRun writer({}, 24, 0, 0x1E);
        // Rows 0 to 23 get their own number and an attribute unlike the fill, so that after the
        // scroll each checked row tells where it came from and whether its colours moved with it.
        for (int row = 0; row < 24; ++row) paint(writer.pc, row, 0, "row " + std::to_string(row), 0x30);
        writer.run([&] {
            // This has to follow startScreen, which sets the fill from the screen. A negative fill
            // stands for no attribute of its own, and the blanked row then gets 0x07.
            if (c.fillNegative) screen.fillAttribute = -1;
            print("last\nz");
        });
        EXPECT_EQ(writer.pc.scrolledOffRows().size(), 1u);
        EXPECT_EQ(textAt(writer.pc, 0, 0, 6), "row 1 ");
        EXPECT_EQ(textAt(writer.pc, 22, 0, 6), "row 23");
        EXPECT_EQ(attributesAt(writer.pc, 22, 0, 6), repeated(0x30, 6)) << "the cells move with their attributes";
        EXPECT_EQ(textAt(writer.pc, 23, 0, 5), "last ");
        EXPECT_EQ(textAt(writer.pc, 24, 0, 80), "z" + std::string(79, ' '));
        EXPECT_EQ(attributesAt(writer.pc, 24, 1, 79), repeated(c.expectedFill, 79));
        EXPECT_EQ(writer.pc.cursorRow(), 24);
        EXPECT_EQ(writer.pc.cursorColumn(), 1);
    }
}

TEST(ScrollTest, TwoNewLinesAtTheBottomScrollTwice) {
    WriterRun writer({}, 24, 0);
    paint(writer.pc, 0, 0, "top", 0x07);
    paint(writer.pc, 1, 0, "next", 0x07);
    writer.run([] { print("\n\n"); });
    ASSERT_EQ(writer.pc.scrolledOffRows().size(), 2u);
    EXPECT_EQ(writer.pc.scrolledOffRows()[0].substr(0, 3), "top");
    EXPECT_EQ(writer.pc.scrolledOffRows()[1].substr(0, 4), "next");
    // Each scroll switches the display off and on again through the mode control port: bit 0x08
    // enables the picture, clear in 0x25 and set in 0x29. Two line breaks give two such pairs, so
    // the scrolls are not merged into one.
    EXPECT_EQ(writer.pc.modeControlWrites(), (std::vector<uint8_t>{0x25, 0x29, 0x25, 0x29}));
}

// Steps of the event log with the given kind and address.
std::vector<MachineEvent> eventsOf(const std::vector<MachineEvent>& events, MachineEvent::Kind kind,
                                   uint32_t address) {
    std::vector<MachineEvent> found;
    for (const MachineEvent& e : events)
        if (e.kind == kind && e.address == address) found.push_back(e);
    return found;
}

TEST(ScrollTest, TheColourDisplayIsBlankedFromAVerticalRetraceAndTheMovesWaitForNoRetrace) {
    WriterRun writer({}, 24, 0);
    writer.run([&] {
        // Logging starts only here, so that the port and video accesses of startScreen do not mix
        // with those of the one scroll under test.
        writer.pc.setEventLogging(true);
        newLine();
    });
    const std::vector<MachineEvent>& events = writer.pc.events();
    std::vector<size_t> modeWrites;
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == MachineEvent::portOut && events[i].address == 0x3D8) modeWrites.push_back(i);
    ASSERT_EQ(modeWrites.size(), 2u);
    EXPECT_EQ(events[modeWrites[0]].value, 0x25);
    EXPECT_EQ(events[modeWrites[1]].value, 0x29);
    // This guards the index below: with a mode write as the very first event, subtracting 1 from
    // the unsigned 0 would wrap to a huge index.
    ASSERT_GT(modeWrites[0], 0u);
    const MachineEvent& lastStatus = events[modeWrites[0] - 1];
    EXPECT_EQ(lastStatus.kind, MachineEvent::portIn);
    EXPECT_EQ(lastStatus.address, 0x3DAu);
    EXPECT_TRUE(lastStatus.value & 0x08) << "the display goes off inside a vertical retrace";
    // Between the two: 24 rows moved and one blanked, 25 x 160 bytes stored, and nothing else.
    std::vector<MachineEvent> between(events.begin() + static_cast<long>(modeWrites[0]) + 1,
                                      events.begin() + static_cast<long>(modeWrites[1]));
    EXPECT_EQ(between.size(), 25u * 160u);
    for (const MachineEvent& e : between) ASSERT_EQ(e.kind, MachineEvent::videoWrite);
}

// Port 3D8h belongs to the colour adapter, so a monochrome scroll must not write to it. With 40
// columns the adapter is a colour one, yet the scroll is made with the display left on.
TEST(ScrollTest, NoBlankingOnMonochromeNorInFortyColumns) {
    WriterRun monochrome(PcOptions{Adapter::monochrome}, 24, 0);
    monochrome.run([&] {
        monochrome.pc.setEventLogging(true);
        print("a\nb");
    });
    EXPECT_TRUE(eventsOf(monochrome.pc.events(), MachineEvent::portOut, 0x3D8).empty());
    EXPECT_EQ(monochrome.pc.scrolledOffRows().size(), 1u);
    EXPECT_EQ(textAt(monochrome.pc, 23, 0, 1), "a");
    EXPECT_EQ(textAt(monochrome.pc, 24, 0, 2), "b ");

    // The display fields of a 40-column screen: the writer scrolls its 40-column rows without blanking.
    WriterRun narrow({}, 0, 0);
    narrow.run([&] {
        initScreen(40, 0);
        print("top\n");
        // The break after "top" moves the writer to row 1, and 23 of these bring it to row 24. The
        // 24th scrolls once, which pushes "top" off the screen.
        for (int i = 0; i < 24; ++i) print("\n");
        print("end");
    });
    EXPECT_EQ(narrow.pc.mode(), 1);
    EXPECT_TRUE(narrow.pc.modeControlWrites().empty());
    ASSERT_EQ(narrow.pc.scrolledOffRows().size(), 1u);
    EXPECT_EQ(narrow.pc.scrolledOffRows()[0].substr(0, 4), "top ");
    EXPECT_EQ(textAt(narrow.pc, 24, 0, 4), "end ");
}

// Checks that the log is exactly the given stores, each made as: wait while the retrace bit is set, interrupts
// off, wait while it is clear, the store, interrupts on.
void expectRetraceStores(const std::vector<MachineEvent>& events, uint16_t statusPort,
                         const std::vector<std::pair<uint32_t, uint8_t>>& stores) {
    size_t i = 0;
    // This only looks at the event at the current position and does not step past it. At the end
    // of the log it is false, so the wait loops below stop there instead of reading beyond it.
    auto statusRead = [&](bool retrace) {
        return i < events.size() && events[i].kind == MachineEvent::portIn && events[i].address == statusPort &&
               ((events[i].value & 1) != 0) == retrace;
    };
    for (const auto& [address, value] : stores) {
        SCOPED_TRACE(testing::Message() << "store at " << std::hex << address);
        while (statusRead(true)) ++i;
        ASSERT_TRUE(statusRead(false)) << "the wait ends on a status read outside a retrace";
        // Seeing the retrace bit clear first means that the next set bit marks the start of a
        // retrace. A store made on a bit already set could come at the retrace's very end and run
        // into the visible line.
        ++i;
        ASSERT_LT(i, events.size());
        // Interrupts go off before the second wait, not after it: an interrupt between the start
        // of the retrace and the store could use up the short time in which the store has to
        // happen.
        ASSERT_EQ(events[i++].kind, MachineEvent::interruptsOff);
        while (statusRead(false)) ++i;
        ASSERT_TRUE(statusRead(true)) << "the wait ends on a status read inside a retrace";
        ++i;
        ASSERT_LT(i, events.size());
        EXPECT_EQ(events[i], (MachineEvent{MachineEvent::videoWrite, address, value}));
        ++i;
        ASSERT_LT(i, events.size());
        ASSERT_EQ(events[i++].kind, MachineEvent::interruptsOn);
    }
    // The loop checks only as many events as the expected stores need, so an additional store or
    // port access at the end of the log would show up here.
    EXPECT_EQ(i, events.size()) << "nothing else happened";
}

TEST(PutCellTest, AttributeThenCharacterEachInARetraceWithInterruptsOffOnBothAdapters) {
    struct Case {
        Adapter adapter;
        uint32_t memory;
        uint16_t statusPort;
    };
    for (Case c : {Case{Adapter::colour, 0xB8000, 0x3DA}, Case{Adapter::monochrome, 0xB0000, 0x3BA}}) {
        WriterRun writer(PcOptions{c.adapter}, 3, 7);
        writer.run([&] {
            writer.pc.setEventLogging(true);
            putCell(0x1F, 'A');
        });
        // A cell is two bytes, the character at the even address and the attribute after it. Row
        // 3, column 7 is cell 247, so on the colour adapter the character is at 0xB81EE and the
        // attribute at 0xB81EF.
        uint32_t cell = c.memory + (3 * 80 + 7) * 2;
        expectRetraceStores(writer.pc.events(), c.statusPort, {{cell + 1, 0x1F}, {cell, 'A'}});
        EXPECT_TRUE(writer.pc.interruptsEnabled());
    }
}

TEST(PutCellTest, PrintStoresEveryByteInARetraceOnMonochrome) {
    WriterRun writer(PcOptions{Adapter::monochrome}, 0, 0);
    writer.run([&] {
        writer.pc.setEventLogging(true);
        // The "%" changes the flag but stores nothing and takes no cell, so two characters make
        // exactly four stores, beginning at column 0.
        print("%ok");
    });
    expectRetraceStores(writer.pc.events(), 0x3BA,
                        {{0xB0001, 0x0F}, {0xB0000, 'o'}, {0xB0003, 0x0F}, {0xB0002, 'k'}});
}

// The highlighting calls set the flag themselves instead of toggling it, so "ab" is bright even
// with the flag already on. They clear it at the end instead of putting the old value back, which
// makes 'c' normal although the flag was on before the call.
TEST(HighlightedPrintTest, LeaveTheFlagAtZeroWhateverItWasAndWhateverTheTextHolds) {
    WriterRun writer;
    writer.run([] {
        print("%");                    // the flag on before the call
        printHighlighted("ab");
        print("c");
        printHighlighted("d%e");       // "%" inside turns the rest normal
        print("f");
        printHighlightedChar('Q');
        print("g");
    });
    EXPECT_EQ(textAt(writer.pc, 0, 0, 8), "abcdefQg");
    EXPECT_EQ(attributesAt(writer.pc, 0, 0, 8), "\x0F\x0F\x07\x0F\x07\x07\x0F\x07");
    EXPECT_EQ(writer.pc.cursorColumn(), 8);
}

// "Length:  " is nine characters, so the default answer "66" starts at column 9 and the writer
// returns there. Typing "7" replaces just the first digit in the normal attribute, and the second
// '6' stays highlighted.
TEST(HighlightedPrintTest, InPlaceLeavesTheCursorOnTheFirstCharacterAndIsOverwrittenFromThere) {
    WriterRun writer({}, 4, 0);
    uint8_t cursorColumn = 0, cursorRow = 0;
    writer.run([&] {
        print("Length:  ");
        print("%");
        printHighlightedInPlace("66");
        // The cursor is read before "7" is printed, since that print moves it to column 10 and
        // would hide where the call left it.
        cursorRow = writer.pc.cursorRow();
        cursorColumn = writer.pc.cursorColumn();
        print("7");
    });
    EXPECT_EQ(cursorRow, 4);
    EXPECT_EQ(cursorColumn, 9);
    EXPECT_EQ(textAt(writer.pc, 4, 9, 3), "76 ");
    EXPECT_EQ(attributesAt(writer.pc, 4, 9, 2), "\x07\x0F") << "the flag was left at 0";
}

// The text starts at column 78, wraps after "ab" and ends on row 3. The saved column is put back
// but not the row, so text that is to be overwritten in place has to fit on its line.
TEST(HighlightedPrintTest, InPlaceRestoresTheColumnOnlyAfterAWrap) {
    WriterRun writer({}, 2, 78);
    writer.run([] {
        printHighlightedInPlace("abcd");
        print("X");
    });
    EXPECT_EQ(textAt(writer.pc, 2, 78, 2), "ab");
    EXPECT_EQ(textAt(writer.pc, 3, 0, 2), "cd");
    // Back at column 78 of the row the text ended on.
    EXPECT_EQ(textAt(writer.pc, 3, 78, 1), "X");
}

// The offset is (row * columns + column) * 2: (24 * 80 + 79) * 2 = 3998, and with 40 columns (24 *
// 40 + 39) * 2 = 1998. The column count comes from the writer's display state, so the same row
// moves when initScreen changes the mode.
TEST(CellTest, OffsetsAndAttributesFollowTheColumnCount) {
    WriterRun writer({}, 0, 0);
    uint16_t at80 = 0, at40 = 0;
    int16_t attribute = -1;
    writer.run([&] {
        at80 = cellOffset(24, 79);
        // The attribute is the odd byte of the cell, hence offset + 1. 0xC4 has its top bit set
        // and would come back negative if the byte were widened with its sign.
        writer.pc.setMemory(0xB800, static_cast<uint16_t>(at80 + 1), 0xC4);
        attribute = readAttribute(24, 79);
        initScreen(40, 0);
        at40 = cellOffset(24, 39);
    });
    EXPECT_EQ(at80, 3998);
    EXPECT_EQ(attribute, 0xC4) << "an attribute reads as 0 to 255";
    EXPECT_EQ(at40, 1998);
}

TEST(CellTest, BlankAreaAndScrollUpTouchOnlyTheirRectangle) {
    WriterRun writer;
    // Each row is filled with its own letter, 'A' for row 0 to 'Y' for row 24, so a letter found
    // after the scroll names the row it was moved from.
    for (int row = 0; row < 25; ++row) paint(writer.pc, row, 0, std::string(80, static_cast<char>('A' + row)), 0x07);
    writer.run([] {
        // The rectangle is rows 1 to 5, columns 10 to 19, moved up by two: row 1 receives 'D' from
        // row 3, and row 3 receives 'F' from row 5. Rows 4 and 5 have no source inside the
        // rectangle, and the next call blanks them.
        scrollUp(2, 1, 10, 5, 19);
        blankArea(0x4F, 4, 10, 5, 19);
    });
    // Twelve cells from column 9 take in one column on either side of the rectangle, so a move or
    // a blank that reached too far left or right would change the outer letters.
    EXPECT_EQ(textAt(writer.pc, 0, 9, 12), std::string(12, 'A'));
    EXPECT_EQ(textAt(writer.pc, 1, 9, 12), "B" + std::string(10, 'D') + "B");
    EXPECT_EQ(textAt(writer.pc, 3, 9, 12), "D" + std::string(10, 'F') + "D");
    EXPECT_EQ(textAt(writer.pc, 4, 9, 12), "E" + std::string(10, ' ') + "E");
    EXPECT_EQ(attributesAt(writer.pc, 5, 9, 12), "\x07" + repeated(0x4F, 10) + "\x07");
    EXPECT_EQ(textAt(writer.pc, 6, 0, 80), std::string(80, 'G'));
}

}  // namespace
