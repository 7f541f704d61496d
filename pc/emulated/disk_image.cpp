// A disk image opened once for a run, with the directory that holds its journal and its lock.
#include "pc/emulated/disk_image.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "pc/emulated/held_place.h"

namespace {

// The directory part of a path and its last part, as written: "a/b/disk.img" -> "a/b", "disk.img".
std::pair<std::string, std::string> splitPath(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

std::shared_ptr<DiskImage> DiskImage::open(const std::string& path, std::string& why) {
    // The journal must lie beside the image itself, so a link is resolved once, here, and the image is then
    // opened in the directory that really holds it.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        why = hostErrorCause(errno);
        return nullptr;
    }
    auto [directoryPath, fileName] = splitPath(resolved);
    free(resolved);
    std::shared_ptr<DiskImage> image(new DiskImage());
    image->path_ = path;
    image->fileName_ = fileName;
    image->journalName_ = "." + fileName + ".velmora-journal";
    struct stat status;
    bool link = lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    image->directoryPath_ = link ? directoryPath : splitPath(path).first;
    image->directory_ = ::open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (image->directory_ < 0) {
        why = "the directory that holds it cannot be opened: " + hostErrorCause(errno);
        return nullptr;
    }
    // Not blocking, since the name may stand for a FIFO.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    image->descriptor_ = openat(image->directory_, fileName.c_str(), O_RDWR | flags);
    if (image->descriptor_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        image->notWritable_ = "the image may not be written: " + hostErrorCause(errno);
        image->descriptor_ = openat(image->directory_, fileName.c_str(), O_RDONLY | flags);
    }
    if (image->descriptor_ < 0) {
        why = errno == EISDIR ? "it is a directory" : hostErrorCause(errno);
        return nullptr;
    }
    if (fstat(image->descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) {
        why = "it is not a regular file";
        return nullptr;
    }
    // Without any write permission bit it is read-only, even for a user who could write it anyway.
    if (image->notWritable_.empty() && (status.st_mode & 0222) == 0)
        image->notWritable_ = "the image is read-only (no write permission)";
    image->device_ = status.st_dev;
    image->inode_ = status.st_ino;
    image->sectorDevice_ = std::make_shared<RawDevice>(image->descriptor_, static_cast<uint64_t>(status.st_size));
    return image;
}

DiskImage::~DiskImage() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (directory_ >= 0) ::close(directory_);
}

std::string DiskImage::journalPath() const {
    return directoryPath_ == "." ? journalName_ : directoryPath_ + (directoryPath_ == "/" ? "" : "/") + journalName_;
}

bool DiskImage::lock() {
    return lockHeldPlace(descriptor_, locked_);
}

void DiskImage::unlock() {
    unlockHeldPlace(descriptor_, locked_);
}

std::string DiskImage::movedAway() const {
    return heldPlaceMovedAway(path_, device_, inode_, "the image", "another file");
}
