// Keyboard, sound and program exit: key codes, Ctrl-C and Ctrl-Break, the speaker tone.
#include <gtest/gtest.h>

#include <vector>

#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "setup/console/keys.h"
#include "setup/console/screen.h"

namespace {

// The low byte of a BIOS key is the character and the high byte the scan code. When the character
// is 0 the scan code plus 128 is returned: F1 has scan code 59 and gives 187. For 0x00E9 the
// character is present, so it is returned although the scan code is 0.
struct KeyCase {
    uint16_t biosKey;
    int16_t code;
};

TEST(ReadKeyTest, CharacterCodesOrScanCodePlus128) {
    const std::vector<KeyCase> cases = {
        {'y', 'y'},          {bios_key::enter, 13}, {bios_key::escape, 27}, {bios_key::backspace, 8},
        {bios_key::f1, 187}, {bios_key::f10, 196},  {bios_key::home, 199},  {bios_key::up, 200},
        {bios_key::left, 203}, {bios_key::right, 205}, {bios_key::down, 208}, {bios_key::insert, 210},
        {bios_key::del, 211}, {0x2D00, 128 + 0x2D},  // Alt-X
        {0x00E9, 0xE9},                              // a code typed with Alt and the numeric pad
    };
    for (const KeyCase& c : cases) {
        ScriptedConsole console(std::vector<uint16_t>{c.biosKey});
        EmulatedPc pc(console);
        // The start value -1 is no key code in the table, so a readKey that never ran could not
        // pass for one that did.
        int16_t code = -1;
        pc.run([&] { code = readKey(); });
        EXPECT_EQ(code, c.code) << std::hex << c.biosKey;
    }
}

// Ctrl-C and Ctrl-Break end the program at the key read, with the BIOS cursor where the writer stands.
TEST(ReadKeyTest, CtrlCAndCtrlBreakEndTheProgramWithTheCursorAtTheWriter) {
    // The second key 'n' must still be in the script afterwards: it shows that the program ended
    // at the first key and did not go on to read another.
    for (uint16_t key : {bios_key::ctrlC, bios_key::ctrlBreak}) {
        ScriptedConsole console(std::vector<uint16_t>{key, 'n'});
        EmulatedPc pc(console);
        bool returned = false;
        int returnCode = pc.run([&] {
            startScreen();
            // Two line breaks and three characters put the writer at row 2, column 3, which is
            // where the cursor is expected after the end.
            print("\n\nabc");
            pc::setCursorPosition(0, 0);  // somewhere else, so that the end has to move it
            readKey();
            returned = true;
        });
        EXPECT_EQ(returnCode, 0);
        EXPECT_FALSE(returned) << std::hex << key;
        EXPECT_EQ(pc.cursorRow(), 2);
        EXPECT_EQ(pc.cursorColumn(), 3);
        EXPECT_EQ(console.keysLeft(), 1u);
    }
}

// Discarding still looks at the keys one by one in the order typed. The 'a' is dropped, Ctrl-C
// ends the program, and the 'b' behind it stays in the keyboard buffer.
TEST(ReadKeyTest, ACtrlCTypedAheadEndsTheProgramWhileWaitingKeysAreDiscarded) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    pc.typeAhead('a');
    pc.typeAhead(bios_key::ctrlC);
    pc.typeAhead('b');
    bool returned = false;
    pc.run([&] {
        startScreen();
        discardWaitingKeys();
        returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(pc.keyboardBuffer(), std::deque<uint16_t>{'b'});
}

// The three keys typed ahead sit in the buffer while 'z' comes from the script. A single script
// key read in the whole run means that discarding stopped at the empty buffer and left 'z' for
// readKey.
TEST(ReadKeyTest, DiscardingEmptiesTheBufferAndWaitsForNothing) {
    ScriptedConsole console(std::vector<uint16_t>{'z'});
    EmulatedPc pc(console);
    for (uint16_t key : {uint16_t{'1'}, bios_key::f1, bios_key::enter}) pc.typeAhead(key);
    int16_t next = -1;
    pc.run([&] {
        discardWaitingKeys();
        next = readKey();
    });
    EXPECT_EQ(next, 'z');
    EXPECT_EQ(console.keysRead(), 1u);
}

// The cases include the neighbours of the ranges: '/' and ':' around the digits, '`' and '{'
// around the small letters. The high byte takes no part in the test and is kept in the result:
// 0x161 holds 'a' in its low byte and becomes 0x141, and 0x135 counts as the digit '5'.
TEST(KeyClassTest, ToUpperAndIsDigitLookAtTheLowByteOnly) {
    struct Case {
        int16_t code;
        int16_t upper;
        int16_t digit;
    };
    const std::vector<Case> cases = {
        {'y', 'Y', 0}, {'a', 'A', 0}, {'z', 'Z', 0}, {'Y', 'Y', 0},   {'1', '1', 1},  {13, 13, 0},
        {'0', '0', 1}, {'9', '9', 1}, {'/', '/', 0}, {':', ':', 0},   {'`', '`', 0},  {'{', '{', 0},
        {187, 187, 0}, {200, 200, 0}, {0x161, 0x141, 0}, {0x135, 0x135, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUpper(c.code), c.upper) << c.code;
        EXPECT_EQ(isDigit(c.code), c.digit) << c.code;
    }
}

// The first argument is the timer's reload value, not a frequency. 2200 is 0x0898, sent as 0x98
// and then 0x08, and the timer clock of about 1,193,182 Hz divided by 2200 gives 542 Hz. The
// second argument, 60, is the length of the wait.
TEST(ToneTest, SoundsTimerTwoAndLeavesTheSpeakerPortsOtherBitsAsRead) {
    // The start values have the two low bits both clear or both set. With 0xB7 the speaker is
    // already on before the tone, and the port still ends at 0xB4, with those two bits off.
    for (uint8_t before : {uint8_t{0x30}, uint8_t{0xB7}, uint8_t{0x4C}}) {
        ScriptedConsole console;
        EmulatedPc pc(console);
        pc.setSpeakerPort(before);
        pc.run([&] {
            pc.setEventLogging(true);
            tone(2200, 60);
        });
        EXPECT_EQ(pc.speakerPort(), before & 0xFC) << std::hex << int(before);
        EXPECT_EQ(pc.tones(), (std::vector<Tone>{{2200, 542, 60}}));
        EXPECT_EQ(console.waitUnits(), std::vector<uint32_t>{60});
        std::vector<MachineEvent> ports;
        for (const MachineEvent& e : pc.events())
            if (e.kind == MachineEvent::portIn || e.kind == MachineEvent::portOut) ports.push_back(e);
        // The reload value low byte first, no command to port 43h, the gate and speaker bits on and off.
        const std::vector<MachineEvent> expected = {
            {MachineEvent::portOut, 0x42, 0x98},
            {MachineEvent::portOut, 0x42, 0x08},
            {MachineEvent::portIn, 0x61, before},
            {MachineEvent::portOut, 0x61, static_cast<uint8_t>(before | 0x03)},
            {MachineEvent::portOut, 0x61, static_cast<uint8_t>(before & 0xFC)},
        };
        EXPECT_EQ(ports, expected);
    }
}

TEST(ExitTest, EndsWithReturnCodeZeroAndTheCursorAtTheWriter) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    bool returned = false;
    int returnCode = pc.run([&] {
        startScreen();
        print("Setup complete.");
        // The column is changed in the writer's state alone, with no print to move the hardware
        // cursor along. Finding the cursor at column 40 therefore shows that exitProgram itself
        // places it from that state.
        screen.cursorColumn = 40;  // as a prompt moves the writer within its answer field
        exitProgram();
        returned = true;
    });
    EXPECT_EQ(returnCode, 0);
    EXPECT_FALSE(returned);
    EXPECT_EQ(pc.cursorRow(), 0);
    EXPECT_EQ(pc.cursorColumn(), 40);
}

}  // namespace
