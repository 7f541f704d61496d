// What a run holds of a place it opened (a host directory, a disk image): the lock on its open descriptor, and
// whether the name it was opened by still stands for it.
#pragma once

#include <sys/types.h>

#include <string>

// Takes the lock that one setup at a time holds, on the open descriptor, without waiting; locked says whether it is
// held. A lock on the open place, not on its name: it goes with the place whatever it is called, and the kernel
// lets it go when the process ends, however it ends.
bool lockHeldPlace(int descriptor, bool& locked);
void unlockHeldPlace(int descriptor, bool& locked);

// Empty while path still names the place opened (device, inode); otherwise what became of it, in words: what is
// "the directory" or "the image", another "another directory" or "another file".
std::string heldPlaceMovedAway(const std::string& path, dev_t device, ino_t inode, const std::string& what,
                               const std::string& another);
