// The setup sequence: read vel.exe's block, ask the questions, patch vel.exe and kelp.exe.
#include "setup/sequence/setup.h"

#include "setup/console/format.h"
#include "setup/console/keys.h"
#include "setup/console/screen.h"
#include "setup/core/exe_file.h"
#include "setup/questions/questions.h"
#include "setup/sequence/run_outcome.h"

SetupAnswers answers;
uint8_t recordBuffer[recordBufferBytes];
uint8_t rereadBuffer[recordBufferBytes];

namespace {

constexpr uint16_t messageBytes = 50;

const char* currentName;
int16_t fileCounter;
// First 16-byte record of the search area, kept from the read for the write.
uint16_t recordNumber;
// Bytes of the search area that the last read placed in the record buffer.
uint16_t searchBytes;
int16_t blockPosition;

// The start values of every piece of the run's state, so that each run begins as the first.
void resetRunState() {
    startAnswers(answers);
    setupRunOutcome.files[0] = fileNotReached;
    setupRunOutcome.files[1] = fileNotReached;
    setupRunOutcome.end = runInterrupted;
    for (uint16_t i = 0; i < recordBufferBytes; ++i) recordBuffer[i] = 0;
    currentName = configuredExecutables[0].name;
    fileCounter = 0;
    recordNumber = 0;
    searchBytes = 0;
    blockPosition = -1;
}

// Shows the file's message and keeps what became of the file (the current one, by the file counter).
void reportFile(SetupFileResult result, const char* name) {
    setupRunOutcome.files[fileCounter] = result;
    printMessage(result == fileConfigured   ? "Configured %s\n"
                 : result == fileNotWritten ? "Error writing %s\n"
                                            : "Error reading %s\n",
                 name);
}

// Reads the executable and finds its block; 0, or -1 after the file's message when it has no usable block.
int16_t readBlockOf(const char* name, uint16_t recordCount) {
    if (readExecutable(name, recordCount) != 0) {
        reportFile(fileNotRead, name);
        return -1;
    }
    blockPosition = findBlock();
    if (blockPosition < 0) {
        reportFile(fileNoBlock, name);
        return -1;
    }
    return 0;
}

// Opens the executable and reads its header and its search area into the record buffer: 0, or -1.
int16_t readHeaderAndArea(const char* name, uint16_t recordCount) {
    if (openFile(name, fileModeRead) != 0) return -1;
    if (readBytes(recordBuffer, headerBytes) != 0) return -1;
    uint16_t initialSs = static_cast<uint16_t>(recordBuffer[initialSsOffset] | (recordBuffer[initialSsOffset + 1] << 8));
    // A search area past record 65,535 cannot be reached with 16-bit record numbers; wrapping round would read
    // and later patch the start of the file instead.
    if (initialSs > 0xFFFF - headerParagraphs) return -1;
    recordNumber = static_cast<uint16_t>(initialSs + headerParagraphs);
    return readRecords(recordBuffer, recordNumber, recordCount);
}

bool sameArea(const uint8_t* first, const uint8_t* second, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i)
        if (first[i] != second[i]) return false;
    return true;
}

}  // namespace

ConfigBlock& currentBlock() {
    return *reinterpret_cast<ConfigBlock*>(recordBuffer + blockPosition);
}

int16_t readExecutable(const char* name, uint16_t recordCount) {
    searchBytes = 0;
    int16_t result = readHeaderAndArea(name, recordCount);
    // Closed once read: a DOS that finds an open file by its name would otherwise give the write phase's open
    // the file read here, even when another disk or another copy is in its place by then.
    closeFile();
    if (result != 0) return -1;
    searchBytes = static_cast<uint16_t>(recordCount * recordBytes);
    return 0;
}

int16_t findBlock() {
    for (uint16_t i = 0; i + 1 < searchBytes; ++i) {
        if (recordBuffer[i] == signatureFirst && recordBuffer[i + 1] == signatureSecond) {
            // The first signature marks the block, and a block cut off by the end of the search area is unusable.
            uint16_t position = static_cast<uint16_t>(i + 2);
            return position + blockBytes <= searchBytes ? static_cast<int16_t>(position) : -1;
        }
    }
    return -1;
}

void writeBack(const char* name, uint16_t recordCount) {
    openFile(name, fileModeWrite);
    // The file now open must be the one that was read: the disk in the drive may hold another copy, or the file
    // may have been replaced while the questions ran. Its search area is read again and must still be what the
    // read found, or the old file's bytes would go over another file. A file that is too short for the area
    // fails the read, and is not extended either.
    uint16_t areaBytes = static_cast<uint16_t>(recordCount * recordBytes);
    if (readRecords(rereadBuffer, recordNumber, recordCount) != 0 || !sameArea(rereadBuffer, recordBuffer, areaBytes)) {
        closeFile();
        reportFile(fileNotWritten, name);
        return;
    }
    putAnswersInto(answers, currentBlock());
    if (writeRecords(recordBuffer, recordNumber, recordCount) != 0) {
        // Part of the area may have gone to the file before DOS gave up. The area as the file held it a moment
        // ago, still in the reread buffer, goes back over it, so that the file keeps its old settings whole
        // rather than a mix of old and new; the run reports the failure either way.
        writeRecords(rereadBuffer, recordNumber, recordCount);
        closeFile();
        reportFile(fileNotWritten, name);
        return;
    }
    // Only the close makes DOS write out its buffers and update the directory: a failed close is a failed write.
    if (closeFile() != 0) {
        reportFile(fileNotWritten, name);
        return;
    }
    reportFile(fileConfigured, name);
}

void printMessage(const char* format, const char* name) {
    char message[messageBytes];
    formatText(message, format, name);
    print(message);
}

int16_t startSetupRun() {
    resetRunState();
    startScreen();
    if (readBlockOf(currentName, configuredExecutables[0].searchRecords) != 0) {
        setupRunOutcome.end = runVelUnreadable;
        return -1;
    }
    return 0;
}

void writeAnswers() {
    bool haveBlock = true;
    for (;;) {
        if (haveBlock) writeBack(currentName, configuredExecutables[fileCounter].searchRecords);
        ++fileCounter;
        if (fileCounter == 1) {
            currentName = configuredExecutables[1].name;
            haveBlock = readBlockOf(currentName, configuredExecutables[1].searchRecords) == 0;
        } else {
            print("Setup complete.\n");
            setupRunOutcome.end = runComplete;
            exitProgram();
        }
    }
}

void runSetup() {
    if (startSetupRun() != 0) exitProgram();

    print("\nVelmora -- Disk and Printer Setup\n\n");
    print("For the questions that follow, select a choice and press the Enter key.\n");
    print("The suggested answers show you the initial or previous setup.\n\n");

    askDiskAndClock(currentBlock(), answers);
    askPrinter(currentBlock(), answers);
    writeAnswers();
}
