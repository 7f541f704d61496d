// A host directory opened once for a run: every file of the run is opened through its descriptor, and the lock
// that keeps a second setup away is taken on it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "pc/emulated/durable_write.h"

class HostDirectory {
public:
    // Opens the directory at the path (a link to a directory is followed, once, here): nothing, with errno set,
    // when it cannot be opened.
    static std::shared_ptr<HostDirectory> open(const std::string& path);
    ~HostDirectory();
    HostDirectory(const HostDirectory&) = delete;
    HostDirectory& operator=(const HostDirectory&) = delete;

    int descriptor() const { return descriptor_; }
    // The path it was opened by, as given.
    const std::string& path() const { return path_; }
    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }

    // Takes the lock that one setup at a time holds on a directory, without waiting: false when another process
    // holds it. Held until unlock or until the directory is closed (at the latest when the process ends).
    bool lock();
    void unlock();
    bool locked() const { return locked_; }

    // What the directory keeps of its journal between the run's writes: the journal of the last whole write stays
    // for the next one, and goes when the directory is closed.
    KeptJournal* keptJournal() { return &keptJournal_; }

    // Empty while the path still names this directory; otherwise what became of it, in words: a run writes only
    // into the directory that the user named and that it locked.
    std::string movedAway() const;

private:
    HostDirectory(std::string path, int descriptor, dev_t device, ino_t inode);
    std::string path_;
    int descriptor_;
    dev_t device_;
    ino_t inode_;
    bool locked_ = false;
    KeptJournal keptJournal_;
};
