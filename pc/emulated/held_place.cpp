// The lock on an opened place and the check that its name still stands for it.
#include "pc/emulated/held_place.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

bool lockHeldPlace(int descriptor, bool& locked) {
    // Once locked is true, no second flock is made. With LOCK_NB, a lock held through a separate
    // open fails at once and leaves locked false.
    if (!locked) locked = flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    return locked;
}

void unlockHeldPlace(int descriptor, bool& locked) {
    if (locked) flock(descriptor, LOCK_UN);
    locked = false;
}

std::string heldPlaceMovedAway(const std::string& path, dev_t device, ino_t inode, const std::string& what,
                               const std::string& another) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return what + " was renamed or removed during the run (" + std::strerror(errno) + ")";
    // Inode numbers are unique only within one device, so both must match. stat follows links, so
    // a link to the opened place still counts.
    if (status.st_dev != device || status.st_ino != inode)
        return what + " was replaced during the run: its name now stands for " + another;
    return "";
}
