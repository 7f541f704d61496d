// A host directory opened once for a run: every file of the run is opened through its descriptor, and the lock
// that keeps a second setup away is taken on it.
#pragma once

#include <memory>
#include <string>

#include "base/error_or.h"
#include "pc/emulated/durable_write.h"
#include "pc/emulated/held_place.h"

class HostDirectory {
public:
    // Opens the directory at the path (a link to a directory is followed, once, here), or why it cannot be, with
    // the errno of the call that failed.
    static ErrorOr<std::shared_ptr<HostDirectory>> open(const std::string& path);
    ~HostDirectory();
    HostDirectory(const HostDirectory&) = delete;
    HostDirectory& operator=(const HostDirectory&) = delete;

    int descriptor() const { return held_.descriptor(); }
    // The path it was opened by, as given.
    const std::string& path() const { return held_.path(); }
    // The directory by its device and inode, as it was opened.
    std::pair<uint64_t, uint64_t> identity() const { return held_.identity(); }

    // The lock that one setup at a time holds on a directory (HeldPlace::lock); its unlock also removes the
    // journal kept for the next write.
    ErrorOr<void> lock() { return held_.lock(); }
    void unlock();
    bool locked() const { return held_.locked(); }

    // What the directory keeps of its journal between the run's writes: the journal of the last whole write stays
    // for the next one, and goes when the directory is closed.
    KeptJournal* keptJournal() { return &keptJournal_; }

    // Empty while the path still names this directory; otherwise what became of it, in words: a run writes only
    // into the directory that the user named and that it locked.
    std::string movedAway() const { return held_.movedAway("the directory", "another directory"); }

private:
    HostDirectory() = default;
    HeldPlace held_;
    KeptJournal keptJournal_;
};
