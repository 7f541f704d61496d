// Access to the executables on disk through one FCB: buffered sequential reads, 16-byte record transfers, the disk prompt.
#pragma once

#include <stdint.h>

constexpr int16_t fileModeRead = 0;
constexpr int16_t fileModeWrite = 1;

// Opens the bare 8.3 name on the default drive, asking for the disk until it is there.
// Read mode: the result of the first refillBuffer (-1 for an empty file). Write mode: 0.
int16_t openFile(const char* name, int16_t mode);

// Reads the next 256-byte record into the sequential buffer: 0, or -1 at the end of the file.
int16_t refillBuffer();

// Copies count (0 to 32,767) bytes from the file's start on: 0, or -1 when the file ended first.
int16_t readBytes(uint8_t* destination, int16_t count);

// Reads or writes count 16-byte records from record number record on: 0 when all went whole, else -1.
int16_t readRecords(uint8_t* buffer, uint16_t record, uint16_t count);
int16_t writeRecords(uint8_t* buffer, uint16_t record, uint16_t count);

// 0, or -1 when DOS reports a failure.
int16_t closeFile();

// Asks for the disk that holds the named file and waits for a key.
void promptForDisk(const char* name);

// The letter of the DOS default drive.
int16_t currentDriveLetter();
