// A disk image file opened once for a run: every byte of it is read and written through one descriptor, its
// journal goes beside it in the directory that holds it, and the lock that keeps a second setup away is taken on
// it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "base/error_or.h"
#include "pc/emulated/durable_write.h"
#include "pc/emulated/held_place.h"
#include "pc/emulated/sector_device.h"

class DiskImage {
public:
    // Opens the image at the path (a link is followed, once, here) for reading and writing, or for reading only
    // when it may not be written (notWritable then says why); or why it cannot be opened (with the errno of the
    // call that failed), is neither a regular file nor a block device, or holds no disk that setup reads.
    static ErrorOr<std::shared_ptr<DiskImage>> open(const std::string& path);
    ~DiskImage();
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;

    int descriptor() const { return held_.descriptor(); }
    // The disk that the file holds, as the FAT volume reads it.
    const std::shared_ptr<SectorDevice>& sectorDevice() const { return sectorDevice_; }
    // The path it was opened by, as given.
    const std::string& path() const { return path_; }
    // The file held (the image, or a flat VMDK's extent) by its device and inode, as it was opened.
    std::pair<uint64_t, uint64_t> identity() const { return held_.identity(); }
    // Empty when the image may be written; otherwise why not, in words.
    const std::string& notWritable() const { return notWritable_; }

    // Where the journal of its writes goes: beside the image itself (where a link leads), under a name of its
    // own, and that journal's path as messages name it.
    JournalPlace journal() const { return {directory_, journalName_, &keptJournal_}; }
    std::string journalPath() const;
    // The image's name in that directory, as the journal names the file it is for.
    const std::string& fileName() const { return fileName_; }

    // Takes the lock that one setup at a time holds on an image, without waiting. When another process holds it,
    // the failure says who: another setup, or another program (one holding record locks on it, as QEMU does on
    // the images of a running virtual machine, with EAGAIN as the code; a program's flock, with flock's errno).
    // Held until unlock or until the image is closed (at the latest when the process ends).
    ErrorOr<void> lock();
    void unlock();
    bool locked() const { return held_.locked(); }

    // Empty while the path still names this image; otherwise what became of it, in words: a run writes only into
    // the image that the user named and that it locked.
    std::string movedAway() const { return held_.movedAway("the image", "another file"); }

private:
    DiskImage() = default;
    // Opens the directory that really holds the image (where a link leads), and names the image and its journal.
    ErrorOr<void> openDirectory(const std::string& path);
    // Opens the file of the name in the image's directory, for writing where it may be, as the file held, whose
    // name heldPath must go on standing for it.
    ErrorOr<void> openFile(const std::string& name, const std::string& heldPath);
    // When the file held is a monolithic flat VMDK's descriptor (fileBytes long), the raw extent it names is
    // opened in its place as the disk.
    ErrorOr<void> followFlatExtent(uint64_t fileBytes);
    // Why the file held may not be written, from what it is (status), unless a reason was found already.
    void noteNotWritable(const struct stat& status);

    std::string path_;
    std::string directoryPath_;  // of the directory that holds the image, for messages
    std::string resolvedDirectory_;  // the same where links lead: where the journal and a flat extent lie
    std::string fileName_;
    std::string journalName_;
    int directory_ = -1;
    // The file held (the image, or a flat VMDK's extent), with its path: what is locked, journalled and written.
    HeldPlace held_;
    std::shared_ptr<SectorDevice> sectorDevice_;
    std::string notWritable_;
    // The journal of the last whole write, kept for the next one until the image is closed.
    mutable KeptJournal keptJournal_;
};
