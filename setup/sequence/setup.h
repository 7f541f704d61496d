// The setup sequence: read vel.exe's block, ask the questions, patch vel.exe and kelp.exe.
#pragma once

#include <stdint.h>

#include "setup/core/answers.h"
#include "setup/core/config_block.h"

extern SetupAnswers answers;

// The record buffer: the header, then the search area, read from and written back to the current file; as large
// as the larger search area, vel.exe's, which holds the header too.
constexpr uint16_t recordBufferBytes = velSearchRecords * recordBytes;
static_assert(kelpSearchRecords <= velSearchRecords && headerBytes <= recordBufferBytes);
extern uint8_t recordBuffer[recordBufferBytes];

// Reads the header and the search area of an executable into the record buffer and closes it: 0, or -1.
int16_t readExecutable(const char* name, uint16_t recordCount);

// The block's position in the record buffer (the byte after the signature), or -1 when there is no usable block
// within the bytes read.
int16_t findBlock();

// Copies the answers into the block and writes the search area back, once the file open for writing is found to
// hold the search area that was read; reports the outcome on the screen.
void writeBack(const char* name, uint16_t recordCount);

// Formats a message with one "%s" and the file name, and prints it.
void printMessage(const char* format, const char* name);

// The block found in the current file: vel.exe's, once startSetupRun has read it.
ConfigBlock& currentBlock();

// The run up to the questions: the run's state set back, the screen started, vel.exe's block read. 0, or -1 after
// "Error reading vel.exe", and the run is to end.
int16_t startSetupRun();

// The run after the questions: the answers written into vel.exe's block and then into kelp.exe's, each file
// reported, "Setup complete." and the program end.
[[noreturn]] void writeAnswers();

// The program: startSetupRun, the introduction and the two dialogs, writeAnswers.
[[noreturn]] void runSetup();
