// Machine services: the video mode choice, the key-waiting test, the delay unit count and the FCB file name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/machine.h"
#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "tests/support/case_names.h"

namespace {

// Runs the machine services and compares what they return with what they leave behind in memory,
// in the display fields and in the scripted console. The tests of the screen, keyboard and delay
// build a ScriptedConsole, hand it to an EmulatedPc and call the service inside pc.run, then check
// the results once run returns. The file name test needs no PC and calls parseFileName directly.
// Two tables feed the parameterized tests, and the display fields are shared between cases, so
// they are reset before initScreen is called.
struct InitScreenCase {
    Adapter adapter;
    uint8_t startMode;
    int16_t columns;
    int16_t graphics;
    int16_t expectedMode;
    bool modeSet;  // the BIOS was asked to set a mode, so the screen was cleared
    int16_t expectedColumns;
};

class InitScreenTest : public ::testing::TestWithParam<InitScreenCase> {};

TEST_P(InitScreenTest, KeepsOrSetsTheModeAndChoosesTheDisplayFields) {
    const InitScreenCase& c = GetParam();
    ScriptedConsole console;
    EmulatedPc pc(console, PcOptions{c.adapter, c.startMode});
    // Text memory starts at segment B000h on a monochrome adapter and at B800h on a colour one, so
    // the mark has to go where this adapter's screen begins.
    uint16_t segment = c.adapter == Adapter::monochrome ? 0xB000 : 0xB800;
    pc.setMemory(segment, 0, 'X');  // a mark that only a mode set clears
    // No row expects -1, so a result that was not assigned cannot pass for a mode.
    int16_t result = -1;
    pc.run([&] {
        resetDisplayFields();
        result = initScreen(c.columns, c.graphics);
    });
    EXPECT_EQ(result, c.expectedMode);
    EXPECT_EQ(pc.mode(), c.expectedMode);
    EXPECT_EQ(pc.memory(segment, 0) != 'X', c.modeSet);
    EXPECT_EQ(display.videoSegment, segment);
    // The CRT status register is read at port 3BAh on a monochrome adapter and at 3DAh on a colour
    // one.
    EXPECT_EQ(display.statusPort, c.adapter == Adapter::monochrome ? 0x3BA : 0x3DA);
    EXPECT_EQ(display.columns, c.expectedColumns);
    EXPECT_EQ(display.windowRight, display.columns - 1);
}

// The rows show when a mode is kept. Mode 2 already has 80 columns but is still replaced by 3,
// while a request for 0 columns keeps mode 1 and reports 40. The monochrome adapter stays in mode
// 7 with 80 columns even when 40 columns of graphics are asked for.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, InitScreenTest,
    ::testing::Values(
        InitScreenCase{Adapter::colour, 3, 80, 0, 3, false, 80},
        InitScreenCase{Adapter::colour, 2, 80, 0, 3, true, 80},
        InitScreenCase{Adapter::colour, 4, 80, 0, 3, true, 80},
        InitScreenCase{Adapter::colour, 1, 80, 0, 3, true, 80},
        InitScreenCase{Adapter::colour, 1, 0, 0, 1, false, 40},
        InitScreenCase{Adapter::colour, 3, 40, 1, 4, true, 40},
        InitScreenCase{Adapter::colour, 4, 40, 1, 4, false, 40},
        InitScreenCase{Adapter::colour, 3, 40, 0, 1, true, 40},
        InitScreenCase{Adapter::monochrome, 7, 80, 0, 7, false, 80},
        InitScreenCase{Adapter::monochrome, 7, 40, 1, 7, false, 80}),
    [](const ::testing::TestParamInfo<InitScreenCase>& info) {
        // Test names must be unique and made of letters, digits and underscores, so each part that
        // differs between rows goes in: the first row becomes ColourMode3_Text80.
        const InitScreenCase& c = info.param;
        return std::string(c.adapter == Adapter::monochrome ? "Mono" : "Colour") + "Mode" +
               std::to_string(c.startMode) + (c.graphics ? "_Graphics" : "_Text") + std::to_string(c.columns);
    });

TEST(MachineTest, MonochromeIsTheEquipmentListsVideoBits) {
    for (Adapter adapter : {Adapter::colour, Adapter::monochrome}) {
        ScriptedConsole console;
        EmulatedPc pc(console, PcOptions{adapter});
        int16_t monochrome = -1;
        pc.run([&] { monochrome = isMonochrome(); });
        EXPECT_EQ(monochrome, adapter == Adapter::monochrome ? 1 : 0);
    }
}

TEST(MachineTest, KeyPressedLeavesTheKeyInTheBuffer) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    int16_t before = -1, first = -1, second = -1;
    uint16_t key = 0;
    pc.run([&] {
        before = keyPressed();
        // The key is typed only after the first check, so one run covers both the empty and the
        // filled buffer.
        pc.typeAhead('y');
        first = keyPressed();
        second = keyPressed();
        key = pc::readKeyboard();
    });
    EXPECT_EQ(before, 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(key, 'y');
}

TEST(MachineTest, DelayCountsUnitsAndZeroRunsRoundTheCounter) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    pc.run([] {
        delay(75);
        delay(0);
    });
    // A count of 0 wraps round 16 bits and waits 65536 units instead of none.
    EXPECT_EQ(console.waitUnits(), (std::vector<uint32_t>{75, 65536}));
}

struct FileNameCase {
    const char* name;
    const char* nameField;
    const char* extensionField;
};

class ParseFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(ParseFileNameTest, FillsDriveNameAndExtension) {
    const FileNameCase& c = GetParam();
    pc::Fcb fcb;
    // The fill makes untouched bytes recognizable: currentBlock must still read EEEEh afterwards,
    // while drive must have become 0.
    std::memset(&fcb, 0xEE, sizeof fcb);
    parseFileName(c.name, &fcb);
    EXPECT_EQ(fcb.drive, 0);
    // The fields are padded with blanks and have no terminating zero, so the string is built with
    // an explicit length.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fcb.name), 8), c.nameField);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fcb.extension), 3), c.extensionField);
    EXPECT_EQ(fcb.currentBlock, 0xEEEE) << "only the drive, name and extension are filled";
}

// Long names are cut to eight characters, case is kept, and a drive prefix is not split off:
// "a:vel.exe" gives the name "a:vel" and leaves drive at 0.
INSTANTIATE_TEST_SUITE_P(Names, ParseFileNameTest,
                         ::testing::Values(FileNameCase{"vel.exe", "vel     ", "exe"},
                                           FileNameCase{"veltitle.pic", "veltitle", "pic"},
                                           FileNameCase{"README", "README  ", "   "},
                                           FileNameCase{"averylongname.x", "averylon", "x  "},
                                           FileNameCase{"a:vel.exe", "a:vel   ", "exe"},
                                           FileNameCase{"Kelp.Exe", "Kelp    ", "Exe"},
                                           FileNameCase{"", "        ", "   "}),
                         [](const ::testing::TestParamInfo<FileNameCase>& info) { return caseName(info.param.name); });

}  // namespace
