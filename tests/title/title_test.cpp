// The title program: which pictures are shown, where every file byte lands, the reveal's passes and waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/machine.h"
#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "tests/support/fixtures.h"
#include "title/title.h"

namespace {

constexpr uint8_t fillByte = 0x55;  // four pixels of colour 1

// The graphics memory that the finished show leaves for a picture file: every byte of the file that the
// format places, and the fill colour elsewhere (the 192 bytes after each bank's 100 lines stay 0).
std::vector<uint8_t> expectedScreen(const std::vector<uint8_t>& picture) {
    // Two banks of 0x2000 bytes: even lines in the first, odd lines in the second.
    std::vector<uint8_t> screen(0x4000, 0);
    for (int line = 0; line < 200; ++line)
        for (int column = 0; column < 80; ++column) screen[graphicsLineOffset(line) + column] = fillByte;
    // The band is 67 lines of 80 bytes, file bytes 0 to 5359.
    for (int line = 4; line <= 70; ++line)
        for (int column = 0; column < 80; ++column)
            screen[graphicsLineOffset(line) + column] = picture[80 * (line - 4) + column];
    // The window is 119 lines of 38 bytes from byte column 21 on, file bytes 5440 to 9961. Bytes
    // 5360 to 5439 and those from 9962 on have no place on the screen.
    for (int line = 76; line <= 194; ++line)
        for (int b = 0; b < 38; ++b)
            screen[graphicsLineOffset(line) + 21 + b] = picture[5440 + 38 * (line - 76) + b];
    return screen;
}

struct TitleRun {
    ScratchDirectory directory;
    ScriptedConsole console;
    std::unique_ptr<EmulatedPc> pc;
    int returnCode = -1;

    explicit TitleRun(PcOptions options = {}) {
        options.directory = directory.path();
        pc = std::make_unique<EmulatedPc>(console, options);
    }
    void run() { returnCode = pc->run(runTitle); }
};

TEST(TitleTest, ShowsAPictureOfAtLeast10000BytesExactlyAsTheFormatPlacesIt) {
    // 10000 is the shortest length that is shown. The longer file must give a screen built from
    // the same places, its extra bytes unused.
    for (size_t length : {size_t{10000}, size_t{12345}}) {
        TitleRun title;
        std::vector<uint8_t> picture = recognisablePicture(length);
        title.directory.write("VELTITLE.PIC", picture);  // names are matched without regard to case
        title.run();
        EXPECT_EQ(title.returnCode, 0);
        ASSERT_TRUE(title.pc->pictureShown()) << length;
        EXPECT_EQ(title.pc->lastGraphicsScreen(), expectedScreen(picture)) << length;
        EXPECT_EQ(title.pc->paletteId(), 0);
        EXPECT_EQ(title.pc->backgroundColour(), 0);
        EXPECT_EQ(title.pc->mode(), 3);
        EXPECT_EQ(title.pc->textRow(0), std::string(80, ' ')) << "text mode comes back cleared";
    }
}

TEST(TitleTest, UnshownStretchesOfTheFileNeverReachTheScreen) {
    std::vector<std::vector<uint8_t>> screens;
    for (uint8_t filler : {uint8_t{0x00}, uint8_t{0xFF}}) {
        TitleRun title;
        std::vector<uint8_t> picture = recognisablePicture();
        // These two loops cover the gap between band and window, and the tail after the window's
        // last byte, 5440 + 119 * 38 - 1 = 9961.
        for (size_t i = 5360; i < 5440; ++i) picture[i] = filler;
        for (size_t i = 9962; i < 10000; ++i) picture[i] = filler;
        title.directory.write("veltitle.pic", picture);
        title.run();
        screens.push_back(title.pc->lastGraphicsScreen());
    }
    // Without this check, two runs that showed nothing could compare equal as empty screens.
    ASSERT_EQ(screens[0].size(), 0x4000u);
    EXPECT_EQ(screens[0], screens[1]);
}

TEST(TitleTest, WaitsInOrderWithTheirCounts) {
    TitleRun title;
    title.directory.write("veltitle.pic", recognisablePicture());
    title.run();
    EXPECT_EQ(title.console.waitUnits(), (std::vector<uint32_t>{1000, 1800, 2000, 500, 500, 500, 1300, 6000}));
    // The sum of the eight waits: 1000 + 1800 + 2000 + 3 * 500 + 1300 + 6000.
    EXPECT_EQ(title.console.totalDelayUnits(), 13600u);
}

TEST(TitleTest, RevealsTheBandInTwoStepsAndTheWindowInFourPasses) {
    TitleRun title;
    std::vector<uint8_t> picture = recognisablePicture();
    title.directory.write("veltitle.pic", picture);
    title.run();
    std::vector<uint8_t> finished = expectedScreen(picture);
    const auto& waits = title.console.waits();
    // Each wait keeps the video memory as it stood then. Wait 0 follows the fill, wait 1 falls
    // inside the band, waits 3 to 6 follow the four window passes and wait 7 is the last. The
    // indexing below needs all eight.
    ASSERT_EQ(waits.size(), 8u);

    // The first wait: the whole screen in colour 1.
    for (int line = 0; line < 200; ++line)
        EXPECT_EQ(waits[0].videoMemory[graphicsLineOffset(line) + 40], fillByte) << line;
    // The pause inside the band: lines 4 to 47 drawn, 48 on still filled.
    for (int line = 4; line <= 70; ++line) {
        uint8_t shown = waits[1].videoMemory[graphicsLineOffset(line) + 7];
        EXPECT_EQ(shown, line <= 47 ? finished[graphicsLineOffset(line) + 7] : fillByte) << line;
    }
    // After each pass, a window byte is in place exactly when its pass has come.
    for (int pass = 1; pass <= 4; ++pass) {
        const std::vector<uint8_t>& memory = waits[2 + pass].videoMemory;
        for (int line = 76; line <= 194; ++line)
            for (int b = 0; b < 38; ++b) {
                int placedBy = (line % 2 == 0 ? b % 4 : (b + 2) % 4) + 1;
                size_t offset = graphicsLineOffset(line) + 21 + b;
                uint8_t expected = placedBy <= pass ? finished[offset] : fillByte;
                ASSERT_EQ(memory[offset], expected) << "pass " << pass << " line " << line << " byte " << b;
            }
    }
    // Pass 1 on an even line places byte columns 21, 25, ... 57; on an odd line 23, 27, ... 55.
    EXPECT_EQ(waits[3].videoMemory[graphicsLineOffset(76) + 57], finished[graphicsLineOffset(76) + 57]);
    EXPECT_EQ(waits[3].videoMemory[graphicsLineOffset(77) + 55], finished[graphicsLineOffset(77) + 55]);
    // Column 57 is byte 36, and on an odd line (36 + 2) % 4 + 1 = 3, so it is still the fill
    // colour after pass 1.
    EXPECT_EQ(waits[3].videoMemory[graphicsLineOffset(77) + 57], fillByte);
}

TEST(TitleTest, AShortOrMissingPictureIsNotShownAndTheTextScreenStays) {
    for (bool present : {true, false}) {
        TitleRun title;
        // One byte short of the least length that is shown.
        if (present) title.directory.write("veltitle.pic", recognisablePicture(9999));
        // A marker that setting the mode would clear, so finding it afterwards shows that the mode
        // was not set again.
        title.pc->setMemory(0xB800, 0, 'X');
        title.run();
        EXPECT_EQ(title.returnCode, 0);
        EXPECT_FALSE(title.pc->pictureShown());
        EXPECT_EQ(title.pc->mode(), 3);
        EXPECT_EQ(title.pc->memory(0xB800, 0), 'X') << "the screen is left as it was found";
        EXPECT_EQ(title.console.waitUnits(), std::vector<uint32_t>{6000});
    }
}

TEST(TitleTest, MissingPictureOnAModeTwoScreenEndsInModeThree) {
    // Starts in text mode 2. Here the program does set mode 3, which clears the screen, so the
    // marker turns into a blank.
    TitleRun title(PcOptions{Adapter::colour, 2});
    title.pc->setMemory(0xB800, 0, 'X');
    title.run();
    EXPECT_EQ(title.pc->mode(), 3);
    EXPECT_EQ(title.pc->memory(0xB800, 0), ' ');
}

TEST(TitleTest, MonochromeAdapterOnlyWaits) {
    TitleRun title(PcOptions{Adapter::monochrome});
    title.directory.write("veltitle.pic", recognisablePicture());
    // Monochrome text memory is at segment B000, not B800.
    title.pc->setMemory(0xB000, 0, 'X');
    title.run();
    EXPECT_FALSE(title.pc->pictureShown());
    EXPECT_EQ(title.pc->mode(), 7);
    EXPECT_EQ(title.pc->memory(0xB000, 0), 'X');
    EXPECT_EQ(title.pc->files().openCount("veltitle.pic"), 0) << "no file is touched";
    EXPECT_EQ(title.console.waitUnits(), std::vector<uint32_t>{6000});
}

TEST(TitleTest, AKeyWaitingAtTheStartSkipsThePictureAndIsRemovedAtTheEnd) {
    TitleRun title;
    title.directory.write("veltitle.pic", recognisablePicture());
    // The first key is enough to skip the picture; the second shows that the end of the program
    // takes one key and does not empty the buffer.
    title.pc->typeAhead('a');
    title.pc->typeAhead('b');
    title.run();
    EXPECT_FALSE(title.pc->pictureShown());
    EXPECT_EQ(title.console.waitUnits(), std::vector<uint32_t>{6000});
    EXPECT_EQ(title.pc->keyboardBuffer(), std::deque<uint16_t>{'b'}) << "only one key is removed";
}

// A console on which a key is typed while the picture file is being read, between the two key tests.
class KeyDuringLoadConsole : public ScriptedConsole {
public:
    std::optional<uint16_t> typedKey(EmulatedPc&) override {
        // The first question finds no key, so loading starts; the second finds one. Later
        // questions get none, so exactly one key is typed.
        return ++asked_ == 2 ? std::optional<uint16_t>('k') : std::nullopt;
    }

private:
    int asked_ = 0;
};

TEST(TitleTest, AKeyTypedWhileThePictureLoadsSkipsTheShow) {
    ScratchDirectory directory;
    directory.write("veltitle.pic", recognisablePicture());
    KeyDuringLoadConsole console;
    EmulatedPc pc(console, PcOptions{Adapter::colour, 3, directory.path()});
    pc.run(runTitle);
    // One open shows that the first key test passed and the file was reached before the key was
    // seen.
    EXPECT_EQ(pc.files().openCount("veltitle.pic"), 1);
    EXPECT_FALSE(pc.pictureShown());
    EXPECT_EQ(console.waitUnits(), std::vector<uint32_t>{6000});
    EXPECT_EQ(pc.keysWaiting(), 0u);
}

TEST(TitleTest, KeysTypedDuringTheRevealDoNotStopItAndOnlyTheFirstIsRemoved) {
    TitleRun title;
    title.directory.write("veltitle.pic", recognisablePicture());
    title.console.typeDuringWait(3, 'x');
    title.console.typeDuringWait(5, 'y');
    title.run();
    EXPECT_TRUE(title.pc->pictureShown());
    // The full total means that no wait was cut short by the keys.
    EXPECT_EQ(title.console.totalDelayUnits(), 13600u);
    EXPECT_EQ(title.pc->keyboardBuffer(), std::deque<uint16_t>{'y'});
}

TEST(TitleTest, AWaitingCtrlCIsRemovedLikeAnyKeyAndTextModeComesBack) {
    TitleRun title;
    title.directory.write("veltitle.pic", recognisablePicture());
    title.console.typeDuringWait(7, bios_key::ctrlC);  // during the final wait
    title.run();
    EXPECT_EQ(title.returnCode, 0);
    EXPECT_EQ(title.pc->keysWaiting(), 0u);
    EXPECT_EQ(title.pc->mode(), 3);
}

// fillRect on its own, on a graphics screen of known bytes.
std::vector<uint8_t> fillOnBlankScreen(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t a, uint16_t b) {
    ScriptedConsole console;
    EmulatedPc pc(console, PcOptions{Adapter::colour, 4});
    // Starts in graphics mode 4, and builds the line table inside the run before the fill. The
    // patterns go by line mod 4: the high byte of a, its low byte, the high byte of b, its low
    // byte.
    pc.run([&] {
        buildLineTable();
        fillRect(x1, y1, x2, y2, a, b);
    });
    return pc.videoMemory();
}

TEST(FillRectTest, BothCornersInOneByteChangeOnlyThePixelsBetweenThem) {
    // Pixels 5 and 6 of line 10: in byte column 1, bits 5-4 and 3-2.
    std::vector<uint8_t> memory = fillOnBlankScreen(5, 10, 6, 10, 0xFFFF, 0xFFFF);
    // Byte 1 holds pixels 4 to 7, the leftmost in the top bits, so pixels 5 and 6 are 00 11 11 00,
    // which is 0x3C.
    EXPECT_EQ(memory[graphicsLineOffset(10) + 1], 0x3C);
    size_t changed = 0;
    // The screen starts as zeros, so a nonzero byte is one that the fill changed.
    for (uint8_t byte : memory) changed += byte != 0;
    EXPECT_EQ(changed, 1u);
}

TEST(FillRectTest, SwappedCornersFillTheSameRectangle) {
    std::vector<uint8_t> ordered = fillOnBlankScreen(3, 2, 50, 9, 0x1234, 0x5678);
    EXPECT_EQ(fillOnBlankScreen(50, 9, 3, 2, 0x1234, 0x5678), ordered);
    EXPECT_EQ(fillOnBlankScreen(3, 9, 50, 2, 0x1234, 0x5678), ordered);
    // The patterns by line mod 4, and the edges masked: pixel 3 is the last of byte 0, pixel 50 the third of byte 12.
    EXPECT_EQ(ordered[graphicsLineOffset(2) + 0], 0x56 & 0x03);
    EXPECT_EQ(ordered[graphicsLineOffset(3) + 5], 0x78);
    EXPECT_EQ(ordered[graphicsLineOffset(4) + 5], 0x12);
    EXPECT_EQ(ordered[graphicsLineOffset(5) + 12], 0x34 & 0xFC);
    EXPECT_EQ(ordered[graphicsLineOffset(5) + 13], 0);
    EXPECT_EQ(ordered[graphicsLineOffset(10) + 5], 0);
}

TEST(LineTableTest, EvenLinesFromZeroOddLinesFrom2000h) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    pc.run(buildLineTable);
    EXPECT_EQ(lineTable.offset[0], 0);
    EXPECT_EQ(lineTable.offset[1], 0x2000);
    EXPECT_EQ(lineTable.offset[2], 80);
    EXPECT_EQ(lineTable.offset[3], 0x2050);
    EXPECT_EQ(lineTable.offset[199], 0x3EF0);
}

}  // namespace
