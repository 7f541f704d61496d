// The whole-or-nothing write of a host file: the bytes that are there go into a journal beside the file, flushed
// to the disk, before any byte of the file changes, and the journal goes once the new bytes are on the disk. A
// later run that finds a journal left by a killed run (or a power cut) puts the old bytes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error_or.h"
#include "pc/emulated/file_faults.h"

// Bytes to go to a host file at a host offset. A file's byte range on a disk image can be several such pieces,
// one for each cluster, at different places of the image.
struct WritePiece {
    uint64_t offset;
    const uint8_t* bytes;
    size_t count;
};

// What a place keeps of its journal between the writes of one run: once a write has gone whole, its journal (its
// file holding the new bytes, on the disk, so that a later run would only remove it) can stay for the next write
// to take over, which then makes no new name in the directory and so needs no flush of it.
struct KeptJournal {
    bool kept = false;    // the last write's journal is there, of no more use
    int descriptor = -1;  // the journal's, open from its creation until it goes
    uint64_t device = 0;
    uint64_t inode = 0;
};

// Where a file's journal goes: beside the file, in the directory that holds it.
struct JournalPlace {
    int directory;            // descriptor of that directory
    std::string journalName;  // the journal's name in it
    // When given, a whole write's journal stays, kept here, for the next write; the place's owner removes it with
    // removeKeptJournal when its run is done. Without, each journal goes once its write has.
    KeptJournal* kept = nullptr;
};

// Removes the journal that the place keeps after a whole write, if it keeps one.
void removeKeptJournal(const JournalPlace& place);

// Writes every piece into the file (open for writing, named fileName in the journal's directory) and flushes them
// to the disk, or leaves the file with its old bytes and fails with the cause (and the errno of the failed call).
ErrorOr<void> writeDurably(int file, const std::string& fileName, const JournalPlace& journal,
                         const std::vector<WritePiece>& pieces, const WriteFaults& faults);

// The most bytes one durable write takes: a DOS transfer area is one 64 KB segment. A journal holds them twice
// (old and new) with a few numbers per piece, so that no journal this layer writes is larger than
// largestJournalBytes, and a larger file of a journal's name is refused before it is read.
constexpr size_t largestDurableWriteBytes = 64u << 10;
constexpr size_t largestJournalBytes = 2 * largestDurableWriteBytes + (16u << 10);

// A journal as it lies beside its file: a header, the file's name, each piece's offset, length, old bytes and new
// bytes, and a checksum of all before it, so that a journal cut short by a kill or a power cut is known as such.
struct JournalPiece {
    uint64_t offset = 0;
    std::vector<uint8_t> oldBytes;
    std::vector<uint8_t> newBytes;  // as long as oldBytes
};

struct Journal {
    // The file's inode: it and the journal lie in one directory, so on one file system, and unlike the device
    // number the inode stays the same across a reboot.
    uint64_t inode = 0;
    uint64_t sizeBefore = 0;
    uint64_t sizeAfter = 0;
    std::string fileName;  // for whoever reads the journal; never used as a path
    std::vector<JournalPiece> pieces;
};

// The journal's bytes, numbers little-endian, with its checksum after them unless asked otherwise (a test's
// planted journal, or a fuzz input that the checksum is put after).
std::vector<uint8_t> journalBytes(const Journal& journal, bool withChecksum = true);
// The checksum of a journal's bytes before it (FNV-1a, 64 bits).
uint64_t journalChecksum(const uint8_t* bytes, size_t count);

// A run of bytes of a file.
struct ByteRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// A file that a journal may be put back into: one the run itself opened, in the directory or the image that it
// opened and locked, and what of it the run's own writes can change. A journal is used only when it is for this
// open file (its inode, on the journal's own device) and lies wholly inside what the run could write.
struct JournalTarget {
    int file = -1;     // the run's descriptor of it, open for reading and writing; stays the caller's
    std::string path;  // as messages name it
    // A host file: a write can change any of its bytes, and make it longer. Otherwise (a disk image) the length
    // never changes and only the ranges may be written: its files' clusters and their entries' date and time.
    bool wholeFile = false;
    std::vector<ByteRange> ranges;
};

// What came of a journal found in a directory.
struct JournalRecovery {
    enum Outcome {
        noJournal,   // there was none
        discarded,   // ours, not whole (a run stopped while writing it): the file was not yet touched
        wasWhole,    // the file held the write's old or new bytes whole: the journal only had to go
        putBack,     // the file held a mix of old and new bytes: the old ones were put back
        kept,        // ours, for a file of the run, but it cannot be used now and stays (cause says why)
        refused,     // not one of ours, or not for what the run could write: left as it is (cause says why)
    };
    Outcome outcome = noJournal;
    std::string filePath;  // the target that it was for, when one was
    std::string cause;
};

// Finds the journal and does what it asks, within the targets only: a target that holds a mix of its old and new
// bytes gets its old bytes back, flushed to the disk, and the journal goes. The stored name and offsets never
// choose what is written. The caller holds the lock of the place, so that no live write can own the journal.
JournalRecovery recoverJournal(const JournalPlace& journal, const std::vector<JournalTarget>& targets,
                               const WriteFaults& faults);

// What came of a journal, in the words of the messages: one line when old bytes were put back or the journal was
// kept or refused, none otherwise. journalPath names the journal as the messages name it.
std::vector<std::string> recoveryLines(const JournalRecovery& recovery, const std::string& journalPath);

// The words for a host error (strerror, and what it means here).
std::string hostErrorCause(int error);
