// Keyboard, sound and program exit of setup: BIOS key reads, key classes, the speaker tone, the end of the run.
#include "setup/console/keys.h"

#include "machine/machine.h"
#include "pc/pc.h"
#include "setup/console/screen.h"

namespace {

constexpr uint8_t ctrlC = 3;
constexpr uint16_t timerChannel2Port = 0x42;
constexpr uint16_t speakerPort = 0x61;
// Bit 0 opens timer 2's gate, bit 1 feeds its output to the speaker.
constexpr uint8_t speakerBits = 0x03;

}  // namespace

int16_t readKey() {
    uint16_t key = pc::readKeyboard();
    uint8_t character = static_cast<uint8_t>(key & 0xFF);
    uint8_t scanCode = static_cast<uint8_t>(key >> 8);
    if (character != 0) {
        if (character == ctrlC) exitProgram();
        return character;
    }
    // The BIOS stores Ctrl-Break as the key word 0000h.
    if (scanCode == 0) exitProgram();
    return static_cast<int16_t>(scanCode + 128);
}

void discardWaitingKeys() {
    // Through readKey, so that a Ctrl-C or Ctrl-Break typed ahead still ends the program.
    while (keyPressed()) readKey();
}

int16_t toUpper(int16_t code) {
    uint8_t low = static_cast<uint8_t>(code & 0xFF);
    if (low >= 'a' && low <= 'z') return static_cast<int16_t>(code - 0x20);
    return code;
}

int16_t isDigit(int16_t code) {
    uint8_t low = static_cast<uint8_t>(code & 0xFF);
    return low >= '0' && low <= '9' ? 1 : 0;
}

void tone(uint16_t divisor, uint16_t duration) {
    // Channel 2 stays in the mode the BIOS's own beep left it in: square wave, loaded low byte then high byte.
    pc::outPort(timerChannel2Port, static_cast<uint8_t>(divisor & 0xFF));
    pc::outPort(timerChannel2Port, static_cast<uint8_t>(divisor >> 8));
    uint8_t kept = pc::inPort(speakerPort);
    pc::outPort(speakerPort, static_cast<uint8_t>(kept | speakerBits));
    delay(duration);
    pc::outPort(speakerPort, static_cast<uint8_t>(kept & ~speakerBits));
}

void exitProgram() {
    setCursor(screen.cursorRow, screen.cursorColumn);
    pc::endProgram();
}
