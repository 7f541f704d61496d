// Access to the executables on disk through one FCB: buffered sequential reads, 16-byte record transfers, the disk prompt.
#include "setup/core/exe_file.h"

#include "machine/machine.h"
#include "setup/console/keys.h"
#include "setup/console/screen.h"

namespace {

constexpr uint16_t sequentialRecordBytes = 256;
constexpr uint16_t blockRecordBytes = 16;

pc::Fcb fileFcb;
int16_t fileMode;
uint16_t bufferPosition;
uint16_t bufferEnd;
uint8_t sequentialBuffer[sequentialRecordBytes];

// Points DOS at the caller's buffer and the FCB at 16-byte records from the given record on.
void prepareBlockTransfer(uint8_t* buffer, uint16_t record) {
    pc::setTransferAddress(buffer);
    fileFcb.recordSize = blockRecordBytes;
    // Only the low 16 bits carry the record number; the upper bytes stay 0.
    fileFcb.randomRecord = record;
}

}  // namespace

int16_t openFile(const char* name, int16_t mode) {
    fileMode = mode;
    parseFileName(name, &fileFcb);
    while (pc::openFcb(&fileFcb) != 0) {
        // DOS rereads the directory at the next open, so the same FCB serves once the right disk is in.
        promptForDisk(name);
    }
    fileFcb.recordSize = sequentialRecordBytes;
    fileFcb.currentRecord = 0;
    pc::setTransferAddress(sequentialBuffer);
    bufferPosition = 0;
    bufferEnd = 0;
    if (fileMode == fileModeRead) return refillBuffer();
    return 0;
}

int16_t refillBuffer() {
    bufferPosition = 0;
    uint8_t result = pc::readSequential(&fileFcb);
    if (result == 0) {
        bufferEnd = sequentialRecordBytes;
        return 0;
    }
    if (result == 3) {
        // DOS zero-fills a partial last record; the file size's low byte says how many bytes are real.
        bufferEnd = static_cast<uint16_t>(fileFcb.fileSize & 0xFF);
        return 0;
    }
    bufferEnd = 0;
    return -1;
}

int16_t readBytes(uint8_t* destination, int16_t count) {
    uint16_t wanted = static_cast<uint16_t>(count);
    for (;;) {
        uint16_t available = static_cast<uint16_t>(bufferEnd - bufferPosition);
        if (wanted <= available) {
            for (uint16_t i = 0; i < wanted; ++i) destination[i] = sequentialBuffer[bufferPosition + i];
            bufferPosition = static_cast<uint16_t>(bufferPosition + wanted);
            return 0;
        }
        for (uint16_t i = 0; i < available; ++i) destination[i] = sequentialBuffer[bufferPosition + i];
        destination += available;
        wanted = static_cast<uint16_t>(wanted - available);
        bufferPosition = bufferEnd;
        // The next record is read only now, when a byte of it is needed.
        if (refillBuffer() != 0) return -1;
    }
}

int16_t readRecords(uint8_t* buffer, uint16_t record, uint16_t count) {
    prepareBlockTransfer(buffer, record);
    uint16_t transferred = count;
    uint8_t result = pc::readRandomBlock(&fileFcb, transferred);
    // A partial last record (AL = 3) is a failure too: the records must lie wholly within the file.
    return result == 0 && transferred == count ? 0 : -1;
}

int16_t writeRecords(uint8_t* buffer, uint16_t record, uint16_t count) {
    prepareBlockTransfer(buffer, record);
    uint16_t transferred = count;
    uint8_t result = pc::writeRandomBlock(&fileFcb, transferred);
    return result == 0 && transferred == count ? 0 : -1;
}

int16_t closeFile() {
    return pc::closeFcb(&fileFcb) == 0 ? 0 : -1;
}

void promptForDisk(const char* name) {
    print("\nPlease put Disk ");
    print("1");
    print(" (or disk containing ");
    print(name);
    print(") in Drive ");
    char drive[2] = {static_cast<char>(currentDriveLetter()), 0};
    print(drive);
    print(",\nand press any key to continue...");
    // Any key will do; Ctrl-C and Ctrl-Break end the program inside readKey.
    readKey();
    print("\n");
}

int16_t currentDriveLetter() {
    return static_cast<int16_t>('A' + pc::currentDrive());
}
