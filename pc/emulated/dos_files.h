// DOS FCB files on the default drive's current directory, with DOS's semantics, over a drive that holds the bytes.
#pragma once

#include <signal.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/emulated/drive.h"
#include "pc/emulated/file_faults.h"
#include "pc/emulated/host_directory.h"
#include "pc/pc.h"

// Whether two file names are one name to DOS, which compares names without regard to case.
bool sameDosName(const std::string& first, const std::string& second);

// While one lives, the signals that end the program wait for all of a front end's work that it spans (every write
// in a directory), so that they never end it between two files of one directory; the files' writes then hold
// nothing more themselves.
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    bool held_;  // the mask was set, and is put back
    sigset_t before_;
};

class DosFiles {
public:
    // Over a host directory: the one given opened (and perhaps locked) by the caller, or else the path opened here.
    DosFiles(std::string directory, char driveLetter, std::shared_ptr<HostDirectory> opened = nullptr);
    DosFiles(std::shared_ptr<Drive> drive, char driveLetter);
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
    Drive& drive() { return *drive_; }
    const Drive& drive() const { return *drive_; }
    // Where the drive's files are: the host directory as given.
    const std::string& directory() const { return drive_->location(); }
    // Host path of the file that the FCB's 8.3 name matches in the directory, or empty. Of several spellings of
    // the name, the one the program asked for wins, then the first in byte order.
    std::string findFile(const pc::Fcb& fcb) const;
    // How many times a file name was opened (found or not), and how many random block writes were made.
    int openCount(const std::string& name) const;
    int writeCount() const { return writeCalls_; }
    // The name (lower case) of the last file that an open did not find, until a later open succeeds: the file
    // that a disk prompt is asking for. Empty when the last open found its file.
    const std::string& missingFile() const { return missingFile_; }
    // Each file (lower case) whose write or close failed, with the first cause the drive gave, in the order of
    // the failures: what a front end says beside the program's own "Error writing".
    const std::vector<std::pair<std::string, std::string>>& writeFailures() const { return writeFailures_; }
    // The last random block read that the program asked for since it last opened a file: which file (lower case),
    // from which record, how many records of what size. Where the program's own read of a file went, for a front
    // end that explains why the read failed.
    struct BlockRead {
        std::string name;
        uint32_t firstRecord = 0;
        uint16_t recordCount = 0;
        uint16_t recordSize = 0;
    };
    const std::optional<BlockRead>& lastBlockRead() const { return lastBlockRead_; }

    // Puts back the old bytes of any write that a stopped run left half done in the files of these names (and
    // nowhere else); one line for each journal that was found, saying what was done.
    std::vector<std::string> recoverStoppedWrites(const std::vector<std::string>& names);
    // The file that an FCB open of the name would open, opened only to be looked at (the front ends' checks and
    // words), or why DOS would not open it, in words.
    ErrorOr<std::unique_ptr<DriveFile>> openToLookAt(const pc::Fcb& fcb) const;
    // A key has answered a disk prompt: the drive puts in its next disk, if it has several. What it holds now, in
    // words, or empty when the same disk stays in.
    std::string changeDisk() { return drive_->changeDisk(); }

private:
    // One FCB open: the drive's file opened once, at the FCB open, and used for every transfer until the close,
    // so that whatever takes the name's place in the directory meanwhile is never read or written.
    struct OpenFile {
        std::unique_ptr<DriveFile> file;  // empty once closed
        std::string name;                 // lower case, for the fault lists and the failures
        std::string path;                 // the drive's place for it, for the fault hooks
        std::string notWritable;          // why its writes fail, or empty
        bool written = false;
    };
    OpenFile* fileOf(const pc::Fcb* fcb);
    void holdEndingSignals();
    void releaseEndingSignals();
    uint64_t readableSize(OpenFile& file) const;
    // Reads up to recordCount records from a byte position into the transfer area, with one size check and one
    // read: the records that hold data (the last perhaps partly, its rest zero-filled) and the real bytes read.
    uint32_t readRecords(OpenFile& file, uint64_t position, uint16_t recordSize, uint32_t recordCount, uint64_t& bytes);
    WriteFaults writeFaults() const;
    void noteFailure(const OpenFile& file, const std::string& cause);

    std::shared_ptr<Drive> drive_;
    char driveLetter_;
    uint8_t* transferArea_ = nullptr;
    std::vector<OpenFile> files_;
    std::map<std::string, int> opens_;
    uint32_t recordsWritten_ = 0;
    int writeCalls_ = 0;
    FileFaults faults_;
    bool holdingSignals_ = false;
    std::string missingFile_;
    std::optional<BlockRead> lastBlockRead_;
    std::vector<std::pair<std::string, std::string>> writeFailures_;
    sigset_t maskBeforeHold_;
};
