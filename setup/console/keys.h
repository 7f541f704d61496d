// Keyboard, sound and program exit of setup.
#pragma once

#include <stdint.h>

// Key codes: the character code, or 128 + scan code for a key without one.
constexpr int16_t keyEnter = 13;
constexpr int16_t keyBackspace = 8;
constexpr int16_t keySpace = 32;
constexpr int16_t keyEscape = 27;

// Waits for a key; Ctrl-C and Ctrl-Break end the program and never reach the caller.
int16_t readKey();

// Empties the BIOS keyboard buffer through readKey, so that keys typed ahead are not taken as answers.
void discardWaitingKeys();

// A low byte of "a" to "z" turned into "A" to "Z"; any other code unchanged.
int16_t toUpper(int16_t code);

// 1 if the low byte is "0" to "9", else 0.
int16_t isDigit(int16_t code);

// Sounds timer channel 2 with the divisor on the speaker for the duration in delay units.
void tone(uint16_t divisor, uint16_t duration);

// Leaves the hardware cursor at the writer cursor and ends setup with return code 0.
[[noreturn]] void exitProgram();
