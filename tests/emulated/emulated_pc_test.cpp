// The emulated PC's BIOS, ports and video memory, as the programs rely on them.
#include <gtest/gtest.h>

#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"

namespace {

// Every location the mode set must reset is first given another value: an X in the top left cell,
// the cursor away from the origin, and a byte in graphics memory. A mode set that did nothing
// would therefore fail.
TEST(EmulatedPcTest, AModeSetClearsTheScreenAsTheBiosDoes) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    pc.setMemory(0xB800, 0, 'X');
    uint16_t modeAndColumns = 0;
    pc.run([&] {
        pc::setCursorPosition(5, 9);
        pc::setMode(4);
        // In mode 4 the odd scan lines start at offset 2000h, so a copy of the picture that kept
        // just the even lines would miss this byte.
        pc::writeByte(0xB800, 0x2000, 0x55);
        pc::setMode(1);
        modeAndColumns = pc::getMode();
    });
    // The BIOS returns the columns in the high byte and the mode in the low one: 40 columns in
    // mode 1 make 2801h.
    EXPECT_EQ(modeAndColumns, (40 << 8) | 1);
    EXPECT_EQ(pc.memory(0xB800, 0), ' ');
    EXPECT_EQ(pc.memory(0xB800, 1), 0x07);
    EXPECT_EQ(pc.cursorRow(), 0);
    ASSERT_TRUE(pc.pictureShown()) << "leaving mode 4 keeps its screen";
    EXPECT_EQ(pc.lastGraphicsScreen()[0x2000], 0x55);
}

TEST(EmulatedPcTest, KeyboardBufferHoldsFifteenKeysAndEndOfInputIsCtrlBreak) {
    ScriptedConsole console("z");
    EmulatedPc pc(console);
    // Sixteen keys, a to p, go into a buffer for fifteen; p is the one dropped, so the fifteenth
    // key read is o.
    for (int i = 0; i < 16; ++i) pc.typeAhead(static_cast<uint16_t>('a' + i));
    EXPECT_EQ(pc.keysWaiting(), 15u);
    std::vector<uint16_t> keys;
    int returnCode = pc.run([&] {
        // The loop has no exit of its own: the read that follows Ctrl-Break ends the run from
        // inside readKeyboard, before push_back stores anything.
        for (;;) keys.push_back(pc::readKeyboard());
    });
    EXPECT_EQ(returnCode, 0);
    ASSERT_EQ(keys.size(), 17u) << "15 waiting, one from the script, then Ctrl-Break; asked again, the program ends";
    EXPECT_EQ(keys[14], 'o');
    EXPECT_EQ(keys[15], 'z');
    EXPECT_EQ(keys[16], 0x0000);
}

TEST(EmulatedPcTest, ARunEndsAtTheProgramEndWithItsReturnCodeAndThePcThatRanBeforeIsCurrentAgain) {
    // A console may end a run too (a key script that has run out), with a return code of its own.
    ScriptedConsole console;
    // Both PCs share one console, and the inner one runs inside the outer one's program, so the
    // current PC has to be put back when the inner run returns.
    EmulatedPc outer(console), inner(console);
    int innerCode = -1;
    bool outerCurrentAgain = false;
    bool reachedAfterEnd = false;
    int outerCode = outer.run([&] {
        innerCode = inner.run([] { throw ProgramEnded{7}; });
        outerCurrentAgain = &EmulatedPc::current() == &outer;
        pc::endProgram();
        // This is reached just if endProgram returns to its caller, which it must not do.
        reachedAfterEnd = true;
    });
    EXPECT_EQ(innerCode, 7);
    EXPECT_TRUE(outerCurrentAgain);
    EXPECT_EQ(outerCode, 0);
    EXPECT_FALSE(reachedAfterEnd);
    EXPECT_THROW(EmulatedPc::current(), std::logic_error) << "no PC is current after the outermost run";
}

TEST(EmulatedPcTest, StatusPortRetraceBitsToggleAsTheyArePolled) {
    for (Adapter adapter : {Adapter::colour, Adapter::monochrome}) {
        ScriptedConsole console;
        EmulatedPc pc(console, PcOptions{adapter});
        uint16_t port = adapter == Adapter::colour ? 0x3DA : 0x3BA;
        bool sawRetrace[2] = {false, false}, sawDisplay[2] = {false, false};
        pc.run([&] {
            for (int i = 0; i < 32; ++i) {
                uint8_t status = pc::inPort(port);
                // Bits 0 and 3 are followed separately, each in both states, because programs wait
                // first for one state and then for the other; a bit that stood still would hang
                // them.
                sawRetrace[0] |= (status & 1) != 0;
                sawDisplay[0] |= (status & 1) == 0;
                sawRetrace[1] |= (status & 8) != 0;
                sawDisplay[1] |= (status & 8) == 0;
            }
        });
        EXPECT_TRUE(sawRetrace[0] && sawDisplay[0] && sawRetrace[1] && sawDisplay[1]);
    }
}

TEST(EmulatedPcTest, AReadOfAPortThatNoDeviceAnswersEndsTheRunInsteadOfWaitingForEver) {
    // The screen writer's status port is 0 until the screen is started; the other adapter's status port reads FFh.
    ScriptedConsole console;
    EmulatedPc pc(console);
    // The logic_error comes out of the port read and through run to the caller; a made-up value
    // with bit 0 set would keep this loop turning.
    EXPECT_THROW(pc.run([] {
                     while (pc::inPort(0) & 1) {
                     }
                 }),
                 std::logic_error);
    uint8_t absentAdapter = 0;
    pc.run([&] { absentAdapter = pc::inPort(0x3BA); });
    EXPECT_EQ(absentAdapter, 0xFF);
}

TEST(EmulatedPcTest, TimerChannelTwoAndTheSpeakerMakeATone) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    pc.setSpeakerPort(0x4C);
    pc.run([] {
        // The divisor goes out low byte first, as the timer takes it: 2200 is 898h, so 98h and
        // then 08h.
        pc::outPort(0x42, 2200 & 0xFF);
        pc::outPort(0x42, 2200 >> 8);
        uint8_t kept = pc::inPort(0x61);
        // The two low bits open the timer's gate and connect the speaker: 4Ch becomes 4Fh, and the
        // last write brings it back to 4Ch with the other bits untouched.
        pc::outPort(0x61, kept | 3);
        pc::delayUnits(60);
        pc::outPort(0x61, kept & 0xFC);
    });
    ASSERT_EQ(console.tones().size(), 1u);
    // The timer's clock of 1,193,182 Hz divided by 2200 gives 542 Hz, and the 60 is the delay
    // between speaker on and off.
    EXPECT_EQ(console.tones()[0], (Tone{2200, 542, 60}));
    EXPECT_EQ(pc.tones(), console.tones());
    EXPECT_EQ(pc.speakerPort(), 0x4C);
}

TEST(EmulatedPcTest, ABlockMoveOntoTheTopRowFromTheRowBelowScrollsThatRowOff) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    pc.run([] {
        const char* top = "top line";
        for (int i = 0; top[i] != 0; ++i) pc::writeByte(0xB800, static_cast<uint16_t>(2 * i), top[i]);
        pc::writeByte(0xB800, 160, 'n');
        // Rows 1 to 24 each move up by one, 80 words of character and attribute at a time. Of
        // these 24 moves just the first lands on row 0, so one row is recorded as scrolled off.
        for (int row = 0; row < 24; ++row)
            pc::moveWords(0xB800, static_cast<uint16_t>(160 * row), static_cast<uint16_t>(160 * (row + 1)), 80);
    });
    ASSERT_EQ(pc.scrolledOffRows().size(), 1u);
    EXPECT_EQ(pc.scrolledOffRows()[0].substr(0, 8), "top line");
    EXPECT_EQ(pc.textCharacter(0, 0), 'n');
}

TEST(EmulatedPcTest, EventLogShowsPortsInterruptsAndVideoStoresInOrder) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    pc.setEventLogging(true);
    pc.run([] {
        pc::disableInterrupts();
        pc::writeByte(0xB800, 1, 0x1F);
        pc::enableInterrupts();
        pc::outPort(0x3D8, 0x25);
    });
    // Video stores are logged with their linear address: segment B800h times 16 plus offset 1 is
    // B8001h.
    EXPECT_EQ(pc.events(), (std::vector<MachineEvent>{{MachineEvent::interruptsOff, 0, 0},
                                                      {MachineEvent::videoWrite, 0xB8001, 0x1F},
                                                      {MachineEvent::interruptsOn, 0, 0},
                                                      {MachineEvent::portOut, 0x3D8, 0x25}}));
    EXPECT_EQ(pc.modeControlWrites(), std::vector<uint8_t>{0x25});
}

}  // namespace
