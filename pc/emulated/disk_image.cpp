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

namespace {

// The directory part of a path and its last part, as written: "a/b/disk.img" -> "a/b", "disk.img".
std::pair<std::string, std::string> splitPath(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

ErrorOr<std::shared_ptr<DiskImage>> DiskImage::open(const std::string& path) {
    std::shared_ptr<DiskImage> image(new DiskImage());
    image->path_ = path;
    TRY(image->openDirectory(path));
    TRY(image->openFile(image->fileName_, path));
    struct stat status;
    if (fstat(image->descriptor(), &status) == 0 && S_ISREG(status.st_mode))
        TRY(image->followFlatExtent(static_cast<uint64_t>(status.st_size)));
    if (fstat(image->descriptor(), &status) != 0 || (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)))
        return Failure{"it is neither a regular file nor a block device"};
    image->noteNotWritable(status);
    if (!image->sectorDevice_)
        image->sectorDevice_ = TRY(S_ISBLK(status.st_mode) ? openBlockDevice(image->descriptor())
                                                            : openSectorDevice(image->descriptor(),
                                                                               static_cast<uint64_t>(status.st_size),
                                                                               image->fileName_));
    return image;
}

ErrorOr<void> DiskImage::openDirectory(const std::string& path) {
    // The journal must lie beside the image itself, so a link is resolved once, here, and the image is then
    // opened in the directory that really holds it.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return Failure{hostErrorCause(errno), errno};
    auto [directoryPath, fileName] = splitPath(resolved);
    free(resolved);
    fileName_ = fileName;
    journalName_ = "." + fileName + ".velmora-journal";
    struct stat status;
    bool link = lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    directoryPath_ = link ? directoryPath : splitPath(path).first;
    resolvedDirectory_ = directoryPath;
    directory_ = ::open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_ < 0)
        return Failure{"the directory that holds it cannot be opened: " + hostErrorCause(errno), errno};
    return {};
}

ErrorOr<void> DiskImage::followFlatExtent(uint64_t fileBytes) {
    // A monolithic flat VMDK is a small text that names the raw extent beside it: the extent is the disk, and
    // what is locked, journalled and written.
    char text[4096] = {};
    ssize_t got = fileBytes <= 65536 ? pread(descriptor(), text, sizeof text - 1, 0) : 0;
    // The text ends at its first NUL: a descriptor may be padded to a whole sector.
    auto described = vmdkFlatExtent(std::string(text, got > 0 ? strnlen(text, static_cast<size_t>(got)) : 0));
    if (!described) return Failure{described.error() + ": " + convertAdvice(fileName_)};
    const std::optional<FlatExtent>& flat = *described;
    if (!flat) return {};
    notWritable_.clear();
    std::string extentPath = (resolvedDirectory_ == "/" ? "" : resolvedDirectory_) + "/" + flat->extentName;
    auto opened = openFile(flat->extentName, extentPath);
    if (!opened) return Failure{"its extent " + flat->extentName + " cannot be opened: " + opened.error(), opened.code()};
    if (flat->readOnly && notWritable_.empty()) notWritable_ = "the VMDK's extent is declared read-only in its descriptor";
    struct stat extent;
    if (fstat(descriptor(), &extent) != 0 || !S_ISREG(extent.st_mode) ||
        flat->startBytes + flat->bytes > static_cast<uint64_t>(extent.st_size))
        return Failure{"its extent " + flat->extentName + " is not a regular file of the descriptor's length"};
    sectorDevice_ = std::make_shared<RawDevice>(descriptor(), flat->bytes, "monolithic flat VMDK", flat->startBytes);
    return {};
}

void DiskImage::noteNotWritable(const struct stat& status) {
    // Without any write permission bit it is read-only, even for a user who could write it anyway.
    if (notWritable_.empty() && S_ISREG(status.st_mode) && (status.st_mode & 0222) == 0)
        notWritable_ = "the image is read-only (no write permission)";
    // The journal goes beside the image under its name, and the name a link leads to is found above; but an image
    // of several hard links has several names, each maybe in another directory, and a run through one of them
    // would not find the journal that a run stopped through another left. Such an image is read, not written.
    if (notWritable_.empty() && status.st_nlink > 1)
        notWritable_ = "the image has " + std::to_string(status.st_nlink) +
                       " names (hard links), and a write stopped through one of them would not be found "
                       "through another; it is written only under a name of its own (copy it, or remove "
                       "the other links)";
}

ErrorOr<void> DiskImage::openFile(const std::string& name, const std::string& heldPath) {
    fileName_ = name;
    journalName_ = "." + name + ".velmora-journal";
    // Not following a link (the one the user named was resolved above); not blocking, since the name may stand
    // for a FIFO.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // A block device is opened for writing exclusively: Linux refuses that while it is mounted or held by another
    // program that opened it so.
    struct stat status;
    bool block = fstatat(directory_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISBLK(status.st_mode);
    int descriptor = openat(directory_, name.c_str(), O_RDWR | (block ? O_EXCL : 0) | flags);
    if (descriptor < 0 && block && errno == EBUSY) {
        notWritable_ = "the device is in use (mounted, or held by another program)";
        descriptor = openat(directory_, name.c_str(), O_RDONLY | flags);
    }
    if (descriptor < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        notWritable_ = "the image may not be written: " + hostErrorCause(errno);
        descriptor = openat(directory_, name.c_str(), O_RDONLY | flags);
    }
    if (descriptor < 0) return Failure{errno == EISDIR ? "it is a directory" : hostErrorCause(errno), errno};
    held_.take(descriptor, heldPath);
    return {};
}

DiskImage::~DiskImage() {
    // Still under the lock, which goes with the image's descriptor.
    if (directory_ >= 0) removeKeptJournal(journal());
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

ErrorOr<void> DiskImage::lock() {
    if (held_.locked()) return {};
    if (heldElsewhere(descriptor(), 0, setupMark))
        return Failure{path_ + ": in use by another program (a running virtual machine?)", EAGAIN};
    if (ErrorOr<void> locked = held_.lock(); !locked) {
        if (heldElsewhere(descriptor(), setupMark, 1)) return Failure{HeldPlace::anotherSetupOn(path_), locked.code()};
        return Failure{path_ + ": locked (flock) by another program, not by a setup", locked.code()};
    }
    markSetup(descriptor(), F_RDLCK);
    return {};
}

void DiskImage::unlock() {
    removeKeptJournal(journal());
    if (held_.locked()) markSetup(descriptor(), F_UNLCK);
    held_.unlock();
}
