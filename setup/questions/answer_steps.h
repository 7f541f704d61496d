// What each question's answer does to the working answers, and what each question accepts: the dialogs take
// every answer through these, and so does every other way in that gives the answers without the dialog.
#pragma once

#include <stdint.h>

#include "setup/core/answers.h"
#include "setup/core/config_block.h"

// The keys that each choice question accepts, in the order that the settings' table lists its choices, which
// takes its keys from here.
constexpr const char* driveCountKeys = "12HC";
constexpr const char* yesNoKeys = "YN";
constexpr const char* printerTypeKeys = "1234";
constexpr const char* interfaceKeys = "PS";
constexpr const char* portKeys = "12";
constexpr const char* dataBitsKeys = "78";
constexpr const char* stopBitsKeys = "12";
constexpr const char* parityKeys = "EON";

// The bounds of the number questions, both excluded: pages of 9 to 99 lines, margins from 1 line up to below
// marginBound of the page length.
constexpr int16_t pageLengthLow = 8;
constexpr int16_t pageLengthHigh = 100;
constexpr int16_t marginLow = 0;
int16_t marginBound(uint16_t pageLength);

// The setup string: up to 16 codes, 0 to 255 each.
constexpr int16_t setupCodeSlots = 16;
constexpr int16_t setupCodeLow = 0;
constexpr int16_t setupCodeHigh = 255;

// The drive-count answer: the fixed sets of 1, H and 2; for C the block's whole sets, the start of the
// customized entry, which then edits them.
void takeDriveCount(int16_t key, const ConfigBlock& block, SetupAnswers& answers);

void takeClock(int16_t key, SetupAnswers& answers);

// The printer type: the compact printer's settings, then what 2 (parallel) and 4 (no printer fields) change;
// 3 goes on with the customized questions, which set every printer member.
void takePrinterType(int16_t key, SetupAnswers& answers);

// The interface: P is a parallel printer on no serial port; S goes on with the serial line.
void takeInterface(int16_t key, SetupAnswers& answers);

void takePort(int16_t key, SetupAnswers& answers);

// The serial setting that the baud-rate answer leaves: a newly typed rate's byte, or for none (0) the block's
// setting, or the compact printer's when the block has none.
uint16_t lineSettingAfterRate(const ConfigBlock& block, uint16_t typedRate);

// The line questions' answers, each over the setting in hand: data bits, stop bits, parity.
uint16_t withDataBits(uint16_t serialParams, int16_t key);
uint16_t withStopBits(uint16_t serialParams, int16_t key);
uint16_t withParity(uint16_t serialParams, int16_t key);

void takePause(int16_t key, SetupAnswers& answers);

// The number-th code of the setup string, from 1.
void takeSetupCode(int16_t number, int16_t code, SetupAnswers& answers);
