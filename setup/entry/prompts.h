// The prompts with which the user answers: single keys, numbers, codes, drive sets, baud rates.
#pragma once

#include <stdint.h>

#include "setup/core/config_block.h"

// Shows the suggested answer after the prompt and takes allowed keys until Enter; returns the capital or digit.
int16_t askChoice(const char* suggested, const char* allowed, const char* prompt);

// The tone for a key that a prompt does not accept.
void errorBeep();

// A number of at most two digits, strictly between low and high.
int16_t askNumber(int16_t value, int16_t low, int16_t high, const char* prompt);

// A code of at most three digits, low to high inclusive; -1 for an empty entry.
int16_t askCode(int16_t low, int16_t high, const char* format, int16_t number);

// Edits codes 1 to 3 of the set in place; the fourth is never touched.
void askDriveSet(const char* suggested, DriveSet& set);

// A key that stands for a drive in a set: "0" (the default drive) or a capital letter.
bool isDriveKey(int16_t key);
// Puts a drive key into the set as the code after count codes typed: the first one typed replaces codes 1 to 3
// with no entry. False, and the set unchanged, when three codes are in already.
bool putDriveKey(DriveSet& set, int16_t count, int16_t key);

// The serial initialisation byte of the last rate completed, or 0 when none was.
int16_t askBaudRate(const char* suggested);

// The serial initialisation byte that typing the rate ("110" to "9600") gives, as askBaudRate completes it; 0
// for any other text.
int16_t typedRateSetting(const char* rate);

// Reads a key, echoing a space or digit; the character code as a signed 8-bit value.
int8_t readBaudKey();
