// The drive under the emulated DOS: the files of its current directory, found by their 8.3 names and opened as
// file objects. A host directory is one drive (host_drive.h); FAT disk images are another (image_drive.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error_or.h"
#include "pc/emulated/dos_timestamp.h"
#include "pc/emulated/file_faults.h"

// An 8.3 name as a program puts it into an FCB: eight and three bytes, blank-padded, in the case it was written.
struct DosName {
    uint8_t name[8];
    uint8_t extension[3];

    // The name of "name.ext" as written (its parts cut at eight and three bytes).
    static DosName of(const std::string& written);

    // "name.ext" as written, the blanks dropped (no dot without an extension).
    std::string written() const;
    // The same in capitals: the name as DOS compares names.
    std::string canonical() const;
};

// Only names that DOS can show (8.3, one dot at most) are visible on a drive; a name that holds a host path
// separator never names a file there.
bool dosVisible(const std::string& name);

// One open file on a drive. Every transfer goes to the file that was opened, whatever takes its name meanwhile.
class DriveFile {
public:
    virtual ~DriveFile() = default;

    // The file's length and date as its directory entry gave them when it was opened (DOS fills the FCB so).
    virtual uint64_t sizeAtOpen() const = 0;
    virtual DosTimestamp timestamp() const = 0;
    // The file's length now.
    virtual uint64_t size() = 0;
    // Reads up to count bytes from the offset on: how many were read (fewer at the end of the file), or why none
    // could be.
    virtual ErrorOr<size_t> read(uint64_t offset, uint8_t* bytes, size_t count) = 0;
    // Empty when the file may be written; otherwise why not, in words (a read-only file, a read-only disk).
    virtual const std::string& notWritable() const = 0;
    // Writes the bytes at the offset and flushes them to the disk, all of them or none, even if the process is
    // killed or the power fails meanwhile; or what stopped the write (the file then holds its old bytes).
    virtual ErrorOr<void> write(uint64_t offset, const uint8_t* bytes, size_t count, const WriteFaults& faults) = 0;
    // Sets the file's length (DOS's write of no records), or why it could not be.
    virtual ErrorOr<void> setSize(uint64_t size) = 0;
    // Flushes what the file holds to the disk, or why it could not be.
    virtual ErrorOr<void> flush(const WriteFaults& faults) = 0;
    // DOS updates a written file's directory entry (its size, date and time) when the file is closed, or why it
    // could not be. A host directory keeps its entries itself.
    virtual ErrorOr<void> updateEntry(const WriteFaults& faults) = 0;
    // Gives the file back, or why the close failed.
    virtual ErrorOr<void> close() = 0;
};

class Drive {
public:
    virtual ~Drive() = default;

    // The drive's own name of the file that DOS finds under the 8.3 name in the current directory, by DOS's rules
    // (names compared without regard to case; only regular files), or nothing.
    virtual std::optional<std::string> find(const DosName& name) = 0;
    // Opens the file found under that name, for reading, and for writing where it may be written; or why not,
    // when it is no longer a file that can be opened.
    virtual ErrorOr<std::unique_ptr<DriveFile>> open(const std::string& entry) = 0;
    // Why an FCB open of the name ("vel.exe") finds no file in the current directory, in words: "not found" (its
    // code ENOENT: nothing stands under the name), or what stands under the name, or why the directory cannot be
    // looked in (the errno of that call, where one failed).
    virtual Failure whyNotFound(const std::string& name) = 0;
    // Puts back the old bytes of a write that a killed run (or a power cut) left half done, as its journal tells,
    // into the files of these names ("vel.exe") that the drive finds in its current directory, and nowhere else:
    // one line for each journal found that says what came of it ("vel.exe: ..."), none when there was nothing to
    // do. A journal that is not the drive's own, or that would write anything else, stays as it is.
    virtual std::vector<std::string> recoverStoppedWrites(const std::vector<std::string>& names,
                                                          const WriteFaults& faults) = 0;
    // Where the drive's files are, as messages name it: the host directory, or the disk image.
    virtual const std::string& location() const = 0;
    // Checks what a run uses as it will use it, before anything is done, or gives the line that says what was
    // found wanting (a disk image's volume, directory or a named file's chain). A host directory's files are found
    // by the run itself.
    virtual ErrorOr<void> check(const std::vector<std::string>& names) { (void)names; return {}; }
    // Takes the lock that one setup at a time holds on the drive's place (the directory, or every disk image),
    // without waiting. When another process holds one, the failure says which and who, in one line: "another
    // setup is running on /the/place" (the place absolute), or "disk.img: in use by another program (…)"; its
    // code is flock's errno, or EAGAIN where another program's record locks stand on an image.
    virtual ErrorOr<void> lock() = 0;
    // Whether a run that writes may start on the drive; the failure says why not (a disk image that may not be
    // written).
    virtual ErrorOr<void> acceptsWrites() const { return {}; }
    // The place by its device and inode (the directory, or the first disk image).
    virtual std::pair<uint64_t, uint64_t> identity() const = 0;
    // Empty while the paths given still name what the drive opened; otherwise what became of them.
    virtual std::string movedAway() const = 0;
    // Where a write's journal goes: the descriptor of the host directory that holds it, and its path as messages
    // name it; none for a drive that keeps no journal.
    struct JournalHome {
        int directory = -1;
        std::string path;
    };
    virtual std::optional<JournalHome> journalHome() const { return std::nullopt; }
    // A key has answered the disk prompt: a drive given several disks puts the next one in (after the last, the
    // first again). What the drive holds now, in words, or empty when the same disk stays in.
    virtual std::string changeDisk() { return {}; }
    // Which of several disks is in the drive, in words; empty for a drive of one.
    virtual std::string inDrive() const { return {}; }
};
