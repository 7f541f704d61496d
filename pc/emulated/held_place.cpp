// The descriptor, identity and lock of an opened place, and the check that its name still stands for it.
#include "pc/emulated/held_place.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

HeldPlace::~HeldPlace() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

int HeldPlace::take(int descriptor, std::string path) {
    // Taking the descriptor already held must not close it, or the place would keep a dead one.
    if (descriptor_ >= 0 && descriptor_ != descriptor) ::close(descriptor_);
    descriptor_ = descriptor;
    path_ = std::move(path);
    struct stat status;
    // The descriptor is stored before this can fail, so even then the place owns it and closes it;
    // the caller must not.
    if (fstat(descriptor_, &status) != 0) return errno;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    return 0;
}

ErrorOr<void> HeldPlace::lock() {
    // A place that already holds the lock succeeds here without a second flock.
    if (!locked_ && flock(descriptor_, LOCK_EX | LOCK_NB) != 0) return Failure{"it is locked by another process", errno};
    locked_ = true;
    return {};
}

std::string HeldPlace::anotherSetupOn(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    std::string named = resolved != nullptr ? resolved : path;
    // On failure resolved is null, which free accepts, so both outcomes share this line.
    free(resolved);
    return "another setup is running on " + named;
}

void HeldPlace::unlock() {
    if (locked_) flock(descriptor_, LOCK_UN);
    locked_ = false;
}

std::string HeldPlace::movedAway(const std::string& what, const std::string& another) const {
    struct stat status;
    // stat follows links, as fstat saw the opened target, so a path that is a link still matches
    // while it leads there.
    if (stat(path_.c_str(), &status) != 0)
        return what + " was renamed or removed during the run (" + std::strerror(errno) + ")";
    // Inode numbers are unique only within one file system, so the device must match too.
    if (status.st_dev != device_ || status.st_ino != inode_)
        return what + " was replaced during the run: its name now stands for " + another;
    return "";
}
