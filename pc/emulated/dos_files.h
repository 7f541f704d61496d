// DOS FCB files on one host directory, the current directory of the default drive, with DOS's semantics.
#pragma once

#include <signal.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pc/pc.h"

// Whether two file names are one name to DOS, which compares names without regard to case.
bool sameDosName(const std::string& first, const std::string& second);

// Faults that tests arrange in the file layer. File names are compared without regard to case.
struct FileFaults {
    // The host file system takes this many records of random block writes in all; then a host write stops
    // part-way, as on a full disk. The emulated DOS puts the bytes that were there back and reports disk full.
    std::optional<uint32_t> recordsUntilDiskFull;
    // The next random block write stops after this many records and leaves them in the file, as DOS does when a
    // disk fails in the middle of a write (AL 1, CX the records written); the writes after it go through.
    std::optional<uint16_t> nextWriteStopsAfterRecords;
    // Every flush of a written file to the disk (fsync) fails, as on a disk that reports an I/O error.
    bool flushFails = false;
    // Every close reports failure (AL FFh).
    bool closeFails = false;
    // Files that open but cannot be written, as a read-only file on DOS.
    std::set<std::string> readOnly;
    // Files of which nothing from this byte offset on can be read: reads there find the end of the data.
    std::vector<std::pair<std::string, uint64_t>> unreadableFrom;
    // Called with the host path and the open count of that name before every open, so a test can change,
    // shrink or remove the file between the read and the write phase.
    std::function<void(const std::string& path, int openCount)> beforeOpen;
    // Called with the host path inside every random block write, after the signals that end the program are
    // held and before the records go to the file: between the program's last read of the file and its write.
    std::function<void(const std::string& path)> duringWrite;
};

class DosFiles {
public:
    DosFiles(std::string directory, char driveLetter);
    ~DosFiles();
    DosFiles(const DosFiles&) = delete;
    DosFiles& operator=(const DosFiles&) = delete;

    uint8_t open(pc::Fcb* fcb);
    uint8_t close(pc::Fcb* fcb);
    uint8_t readSequential(pc::Fcb* fcb);
    void setTransferAddress(void* transferArea) { transferArea_ = static_cast<uint8_t*>(transferArea); }
    uint8_t readRandomBlock(pc::Fcb* fcb, uint16_t& recordCount);
    uint8_t writeRandomBlock(pc::Fcb* fcb, uint16_t& recordCount);
    uint8_t currentDrive() const { return static_cast<uint8_t>(driveLetter_ - 'A'); }

    FileFaults& faults() { return faults_; }
    const std::string& directory() const { return directory_; }
    // Host path of the file that the FCB's 8.3 name matches in the directory, or empty. Of several spellings of
    // the name, the one the program asked for wins, then the first in byte order.
    std::string findFile(const pc::Fcb& fcb) const;
    // How many times a file name was opened (found or not), and how many random block writes were made.
    int openCount(const std::string& name) const;
    int writeCount() const { return writeCalls_; }
    // The name (lower case) of the last file that an open did not find, until a later open succeeds: the file
    // that a disk prompt is asking for. Empty when the last open found its file.
    const std::string& missingFile() const { return missingFile_; }

private:
    // One FCB open: the host file opened once, at the FCB open, and used for every transfer until the close, so
    // that whatever takes the name's place in the directory meanwhile is never read or written.
    struct OpenFile {
        std::string path;
        std::string name;  // lower case, for the fault lists
        bool readOnly;
        int descriptor;  // -1 once closed
    };
    OpenFile* fileOf(const pc::Fcb* fcb);
    void holdEndingSignals();
    void releaseEndingSignals();
    uint64_t readableSize(const OpenFile& file) const;
    // Writes the bytes at a position and flushes them to the disk, whole, or leaves the file as it was: 0, or the
    // errno of the failure. room: the bytes the disk-full fault lets the host take.
    int writeWhole(const OpenFile& file, const uint8_t* bytes, size_t count, uint64_t position, size_t room);
    // One host write, stopped once the room is used up as a full disk stops it: the bytes written, or -1.
    ssize_t hostWrite(const OpenFile& file, const uint8_t* bytes, size_t count, uint64_t position, size_t room);
    // fsync, or the flush fault.
    int flush(const OpenFile& file);
    // Reads one record at a byte position; the number of real bytes (the rest zero-filled).
    uint32_t readRecord(const OpenFile& file, uint64_t position, uint16_t recordSize, uint8_t* destination) const;

    std::string directory_;
    char driveLetter_;
    uint8_t* transferArea_ = nullptr;
    std::vector<OpenFile> files_;
    std::map<std::string, int> opens_;
    uint32_t recordsWritten_ = 0;
    int writeCalls_ = 0;
    FileFaults faults_;
    bool holdingSignals_ = false;
    std::string missingFile_;
    sigset_t maskBeforeHold_;
};
