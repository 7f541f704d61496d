// A host directory opened once for a run, with its lock.
#include "pc/emulated/host_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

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
    ::close(descriptor_);
}

bool HostDirectory::lock() {
    // A lock on the open directory, not on its name: it goes with the directory whatever it is called, and the
    // kernel lets it go when the process ends, however it ends.
    if (!locked_) locked_ = flock(descriptor_, LOCK_EX | LOCK_NB) == 0;
    return locked_;
}

void HostDirectory::unlock() {
    if (locked_) flock(descriptor_, LOCK_UN);
    locked_ = false;
}

std::string HostDirectory::movedAway() const {
    struct stat status;
    if (stat(path_.c_str(), &status) != 0)
        return "the directory was renamed or removed during the run (" + std::string(std::strerror(errno)) + ")";
    if (status.st_dev != device_ || status.st_ino != inode_)
        return "the directory was replaced during the run: its name now stands for another directory";
    return "";
}
