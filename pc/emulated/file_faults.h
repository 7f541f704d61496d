// Faults that tests arrange in the emulated DOS's files: in DOS's own calls, and in the host's file system under
// the durable write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The steps of one durable write (and of putting old bytes back) at which a test can stop it, as a kill or a power
// cut would: the hook runs there, and can end the process.
enum class WriteStep {
    journalPartWritten,   // part of the journal's bytes are in it (the journal then goes in two parts)
    journalOnDisk,        // the journal is flushed to the disk; no byte of the file has changed
    betweenPages,         // the file's bytes before this page boundary are written, those after it not yet
    fileWritten,          // every byte is written, not yet flushed
    fileOnDisk,           // the bytes are flushed to the disk; the journal is still there
    putBackBetweenPages,  // old bytes going back: those before this page boundary are back, those after not yet
};

// Faults of the host's file system under one durable write.
struct WriteFaults {
    // The bytes of the file that the host takes; then a write stops part-way, as on a full disk.
    size_t roomBytes = SIZE_MAX;
    // Every flush of the written file to the disk (fsync) fails, as on a disk that reports an I/O error. The
    // journal's own flush still goes through.
    bool flushFails = false;
    // Called at each step with the host offset it concerns (a page boundary, or 0). With a hook, the file's bytes
    // go in one host write per page, so that a stop can fall between two pages as a kill can.
    std::function<void(WriteStep step, uint64_t offset)> atStep;
};

// Faults in DOS's FCB calls. File names are compared without regard to case.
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
    // Called at each step of every durable write and put-back (WriteFaults::atStep).
    std::function<void(WriteStep step, uint64_t offset)> atWriteStep;
};
