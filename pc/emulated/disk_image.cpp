// A disk image opened once for a run, with the directory that holds its journal and its lock.
#include "pc/emulated/disk_image.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "pc/emulated/sector_device.h"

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
    image->heldPath_ = path;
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
    if (!image->openFile(fileName, flags, why)) return nullptr;
    struct stat held;
    fstat(image->descriptor_, &held);
    if (S_ISREG(held.st_mode)) {
        // A monolithic flat VMDK is a small text that names the raw extent beside it: the extent is the disk,
        // and what is locked, journalled and written.
        char text[4096] = {};
        ssize_t got = held.st_size <= 65536 ? pread(image->descriptor_, text, sizeof text - 1, 0) : 0;
        // The text ends at its first NUL: a descriptor may be padded to a whole sector.
        if (auto flat = vmdkFlatExtent(std::string(text, got > 0 ? strnlen(text, static_cast<size_t>(got)) : 0))) {
            if (!flat->refusal.empty()) {
                why = flat->refusal + ": " + convertAdvice(fileName);
                return nullptr;
            }
            ::close(image->descriptor_);
            image->descriptor_ = -1;
            image->notWritable_.clear();
            if (!image->openFile(flat->extentName, flags, why)) {
                why = "its extent " + flat->extentName + " cannot be opened: " + why;
                return nullptr;
            }
            if (flat->readOnly && image->notWritable_.empty())
                image->notWritable_ = "the VMDK's extent is declared read-only in its descriptor";
            struct stat extent;
            fstat(image->descriptor_, &extent);
            if (!S_ISREG(extent.st_mode) || flat->startBytes + flat->bytes > static_cast<uint64_t>(extent.st_size)) {
                why = "its extent " + flat->extentName + " is not a regular file of the descriptor's length";
                return nullptr;
            }
            image->sectorDevice_ =
                std::make_shared<RawDevice>(image->descriptor_, flat->bytes, "monolithic flat VMDK", flat->startBytes);
            image->heldPath_ = (directoryPath == "/" ? "" : directoryPath) + "/" + flat->extentName;
        }
    }
    if (fstat(image->descriptor_, &status) != 0 || (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode))) {
        why = "it is neither a regular file nor a block device";
        return nullptr;
    }
    // Without any write permission bit it is read-only, even for a user who could write it anyway.
    if (image->notWritable_.empty() && S_ISREG(status.st_mode) && (status.st_mode & 0222) == 0)
        image->notWritable_ = "the image is read-only (no write permission)";
    // The journal goes beside the image under its name, and the name a link leads to is found above; but an image
    // of several hard links has several names, each maybe in another directory, and a run through one of them
    // would not find the journal that a run stopped through another left. Such an image is read, not written.
    if (image->notWritable_.empty() && status.st_nlink > 1)
        image->notWritable_ = "the image has " + std::to_string(status.st_nlink) +
                              " names (hard links), and a write stopped through one of them would not be found "
                              "through another; it is written only under a name of its own (copy it, or remove "
                              "the other links)";
    image->device_ = status.st_dev;
    image->inode_ = status.st_ino;
    if (!image->sectorDevice_) {
        auto device = S_ISBLK(status.st_mode)
                          ? openBlockDevice(image->descriptor_)
                          : openSectorDevice(image->descriptor_, static_cast<uint64_t>(status.st_size), fileName);
        if (!device) {
            why = device.error();
            return nullptr;
        }
        image->sectorDevice_ = std::move(device.value());
    }
    return image;
}

bool DiskImage::openFile(const std::string& name, int flags, std::string& why) {
    fileName_ = name;
    journalName_ = "." + name + ".velmora-journal";
    // A block device is opened for writing exclusively: Linux refuses that while it is mounted or held by another
    // program that opened it so.
    struct stat status;
    bool block = fstatat(directory_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISBLK(status.st_mode);
    descriptor_ = openat(directory_, name.c_str(), O_RDWR | (block ? O_EXCL : 0) | flags);
    if (descriptor_ < 0 && block && errno == EBUSY) {
        notWritable_ = "the device is in use (mounted, or held by another program)";
        descriptor_ = openat(directory_, name.c_str(), O_RDONLY | flags);
    }
    if (descriptor_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        notWritable_ = "the image may not be written: " + hostErrorCause(errno);
        descriptor_ = openat(directory_, name.c_str(), O_RDONLY | flags);
    }
    if (descriptor_ < 0) {
        why = errno == EISDIR ? "it is a directory" : hostErrorCause(errno);
        return false;
    }
    return true;
}

DiskImage::~DiskImage() {
    // Still under the lock, which goes with the image's descriptor.
    if (directory_ >= 0) removeKeptJournal(journal());
    if (descriptor_ >= 0) ::close(descriptor_);
    if (directory_ >= 0) ::close(directory_);
}

std::string DiskImage::journalPath() const {
    return directoryPath_ == "." ? journalName_ : directoryPath_ + (directoryPath_ == "/" ? "" : "/") + journalName_;
}

namespace {

// The byte on which a setup that holds an image's lock also holds an OFD read lock, far past any image's end: the
// mark by which a setup tells another setup's lock from another program's.
constexpr off_t setupMark = 0x7FFFFFFFFFFFFF00;

// Whether another open file (another process's) holds an OFD or POSIX record lock on the bytes from start, length
// long (0: to the end), as QEMU holds them on the images it has open.
bool heldElsewhere(int descriptor, off_t start, off_t length) {
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = length;
    return fcntl(descriptor, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

void markSetup(int descriptor, short type) {
    struct flock mark = {};
    mark.l_type = type;
    mark.l_whence = SEEK_SET;
    mark.l_start = setupMark;
    mark.l_len = 1;
    fcntl(descriptor, F_OFD_SETLK, &mark);
}

}  // namespace

bool DiskImage::lock() {
    heldBy_.clear();
    if (locked_) return true;
    if (heldElsewhere(descriptor_, 0, setupMark)) {
        heldBy_ = "in use by another program (a running virtual machine?)";
        return false;
    }
    if (!lockHeldPlace(descriptor_, locked_)) {
        if (!heldElsewhere(descriptor_, setupMark, 1)) heldBy_ = "locked (flock) by another program, not by a setup";
        return false;
    }
    markSetup(descriptor_, F_RDLCK);
    return true;
}

void DiskImage::unlock() {
    removeKeptJournal(journal());
    if (locked_) markSetup(descriptor_, F_UNLCK);
    unlockHeldPlace(descriptor_, locked_);
}

std::string DiskImage::movedAway() const {
    return heldPlaceMovedAway(heldPath_, device_, inode_, "the image", "another file");
}
