// A disk image file opened once for a run: every byte of it is read and written through one descriptor, its
// journal goes beside it in the directory that holds it, and the lock that keeps a second setup away is taken on
// it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "pc/emulated/durable_write.h"
#include "pc/emulated/sector_device.h"

class DiskImage {
public:
    // Opens the image at the path (a link is followed, once, here) for reading and writing, or for reading only
    // when it may not be written (notWritable then says why): nothing, and why in words, when it cannot be opened
    // or is not a regular file.
    static std::shared_ptr<DiskImage> open(const std::string& path, std::string& why);
    ~DiskImage();
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;

    int descriptor() const { return descriptor_; }
    // The disk that the file holds, as the FAT volume reads it.
    const std::shared_ptr<SectorDevice>& sectorDevice() const { return sectorDevice_; }
    // The path it was opened by, as given.
    const std::string& path() const { return path_; }
    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }
    // Empty when the image may be written; otherwise why not, in words.
    const std::string& notWritable() const { return notWritable_; }

    // Where the journal of its writes goes: beside the image itself (where a link leads), under a name of its
    // own, and that journal's path as messages name it.
    JournalPlace journal() const { return {directory_, journalName_, &keptJournal_}; }
    std::string journalPath() const;
    // The image's name in that directory, as the journal names the file it is for.
    const std::string& fileName() const { return fileName_; }

    // Takes the lock that one setup at a time holds on an image, without waiting: false when another process
    // holds it, heldBy() then empty for another setup, else who holds it (a program holding record locks on it,
    // as QEMU does on the images of a running virtual machine; a program's flock). Held until unlock or until the
    // image is closed (at the latest when the process ends).
    bool lock();
    const std::string& heldBy() const { return heldBy_; }
    void unlock();
    bool locked() const { return locked_; }

    // Empty while the path still names this image; otherwise what became of it, in words: a run writes only into
    // the image that the user named and that it locked.
    std::string movedAway() const;

private:
    DiskImage() = default;
    // Opens the file of the name in the image's directory, for writing where it may be; false and why not.
    bool openFile(const std::string& name, int flags, std::string& why);
    std::string path_;
    std::string heldPath_;  // the path that names the file held: the image, or a flat VMDK's extent
    std::string directoryPath_;  // of the directory that holds the image, for messages
    std::string fileName_;
    std::string journalName_;
    int descriptor_ = -1;
    int directory_ = -1;
    std::shared_ptr<SectorDevice> sectorDevice_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::string notWritable_;
    bool locked_ = false;
    std::string heldBy_;
    // The journal of the last whole write, kept for the next one until the image is closed.
    mutable KeptJournal keptJournal_;
};
