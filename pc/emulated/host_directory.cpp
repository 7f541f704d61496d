// A host directory opened once for a run, with its lock.
#include "pc/emulated/host_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "pc/emulated/held_place.h"
#include "pc/emulated/host_drive.h"

std::shared_ptr<HostDirectory> HostDirectory::open(const std::string& path) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        int error = errno;
        ::close(descriptor);
        errno = error;
        return nullptr;
    }
    return std::shared_ptr<HostDirectory>(new HostDirectory(path, descriptor, status.st_dev, status.st_ino));
}

HostDirectory::HostDirectory(std::string path, int descriptor, dev_t device, ino_t inode)
    : path_(std::move(path)), descriptor_(descriptor), device_(device), inode_(inode) {}

HostDirectory::~HostDirectory() {
    // Still under the lock, which goes with the descriptor.
    removeKeptJournal(JournalPlace{descriptor_, hostJournalName, &keptJournal_});
    ::close(descriptor_);
}

bool HostDirectory::lock() {
    return lockHeldPlace(descriptor_, locked_);
}

void HostDirectory::unlock() {
    removeKeptJournal(JournalPlace{descriptor_, hostJournalName, &keptJournal_});
    unlockHeldPlace(descriptor_, locked_);
}

std::string HostDirectory::movedAway() const {
    return heldPlaceMovedAway(path_, device_, inode_, "the directory", "another directory");
}
