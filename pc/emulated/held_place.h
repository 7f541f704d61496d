// What a run holds of a place it opened (a host directory, a disk image): the one open descriptor that every
// access goes through, what the place was when it was opened (device, inode), the lock that one setup at a time
// holds on it, and whether the name it was opened by still stands for it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>

#include "base/error_or.h"

class HeldPlace {
public:
    HeldPlace() = default;
    ~HeldPlace();
    HeldPlace(const HeldPlace&) = delete;
    HeldPlace& operator=(const HeldPlace&) = delete;

    // Takes the descriptor (closed with the place, or by the next take) and the path whose name must go on
    // standing for it; the identity is the descriptor's own (fstat), or the errno of the fstat that failed.
    int take(int descriptor, std::string path);
    int descriptor() const { return descriptor_; }
    const std::string& path() const { return path_; }
    // The place by its device and inode, as it was opened.
    std::pair<uint64_t, uint64_t> identity() const { return {device_, inode_}; }

    // Takes the lock, without waiting; the failure, with flock's errno (EWOULDBLOCK), when another process holds
    // it. A lock on the open place, not on its name: it goes with the place whatever it is called, and the kernel
    // lets it go when the process ends, however it ends. Held until unlock or until the place is closed.
    ErrorOr<void> lock();
    void unlock();
    bool locked() const { return locked_; }

    // Empty while the path still names the place opened; otherwise what became of it, in words: what is "the
    // directory" or "the image", another "another directory" or "another file".
    std::string movedAway(const std::string& what, const std::string& another) const;

    // The line that says another setup holds the lock of the place at the path, naming it absolute with its links
    // followed (as given when it cannot be).
    static std::string anotherSetupOn(const std::string& path);

private:
    int descriptor_ = -1;
    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool locked_ = false;
};
