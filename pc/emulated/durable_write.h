// The whole-or-nothing write of a host file: the bytes that are there go into a journal beside the file, flushed
// to the disk, before any byte of the file changes, and the journal goes once the new bytes are on the disk. A
// later run that finds a journal left by a killed run (or a power cut) puts the old bytes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/emulated/file_faults.h"

// Bytes to go to a host file at a host offset. A file's byte range on a disk image can be several such pieces,
// one for each cluster, at different places of the image.
struct WritePiece {
    uint64_t offset;
    const uint8_t* bytes;
    size_t count;
};

// Where a file's journal goes: beside the file, in the directory that holds it.
struct JournalPlace {
    int directory;            // descriptor of that directory
    std::string journalName;  // the journal's name in it
};

// Writes every piece into the file (open for writing, named fileName in the journal's directory) and flushes them
// to the disk, or leaves the file with its old bytes: empty, or the cause of the failure in words.
std::string writeDurably(int file, const std::string& fileName, const JournalPlace& journal,
                         const std::vector<WritePiece>& pieces, const WriteFaults& faults);

// What came of a journal found in a directory.
struct JournalRecovery {
    enum Outcome {
        noJournal,   // there was none
        discarded,   // the journal was not whole (a run stopped while writing it): the file was not yet touched
        wasWhole,    // the file held the write's old or new bytes whole: the journal only had to go
        putBack,     // the file held a mix of old and new bytes: the old ones were put back
        kept,        // the journal could not be used, and stays (cause says why)
    };
    Outcome outcome = noJournal;
    std::string fileName;  // the file the journal was for, when it could be read
    std::string cause;
};

// Finds the journal and does what it asks: a file that holds a mix of its old and new bytes gets its old bytes
// back, flushed to the disk, and the journal goes. The caller holds the directory's lock, so that no live write
// can own the journal.
JournalRecovery recoverJournal(const JournalPlace& journal, const WriteFaults& faults);

// What came of a journal, in the words of the messages: one line when old bytes were put back or the journal was
// kept, none otherwise. filePath names the file that the journal was for, and journalPath the journal, as the
// messages name them.
std::vector<std::string> recoveryLines(const JournalRecovery& recovery, const std::string& filePath,
                                       const std::string& journalPath);

// The words for a host error (strerror, and what it means here).
std::string hostErrorCause(int error);
