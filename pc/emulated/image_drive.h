// FAT12 and FAT16 disk images as the emulated DOS's drive: the files of a directory inside the image in the drive,
// found by DOS's rules and read and written in place through their clusters, each write whole or not at all
// through the journal beside the image. Several images can be given for one drive; the disk prompt's key puts the
// next one in.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/emulated/disk_image.h"
#include "pc/emulated/drive.h"
#include "pc/emulated/fat_volume.h"

// One image as a disk of the drive.
struct ImageDisk {
    std::shared_ptr<DiskImage> image;
    // The volume to read: 0 for the image's own, or the first FAT12 or FAT16 partition of its partition table;
    // 1 to 4 for that partition.
    int partition = 0;
    // The drive's current directory inside the image: "" for the root, "VEL", "GAMES/VEL".
    std::string directory;
    // Where its files are, as messages name it: "disk.img:" for the root, "disk.img:/VEL".
    std::string location;
};

class ImageDrive : public Drive {
public:
    // The disks in the order in which the disk prompt puts them in; the first is in the drive.
    explicit ImageDrive(std::vector<ImageDisk> disks);

    std::optional<std::string> find(const DosName& name) override;
    ErrorOr<std::unique_ptr<DriveFile>> open(const std::string& entry) override;
    Failure whyNotFound(const std::string& name) override;
    std::vector<std::string> recoverStoppedWrites(const std::vector<std::string>& names,
                                                  const WriteFaults& faults) override;
    const std::string& location() const override { return disks_[inDrive_].location; }
    std::string changeDisk() override;
    std::string inDrive() const override;
    ErrorOr<void> check(const std::vector<std::string>& names) override;
    ErrorOr<void> lock() override;
    ErrorOr<void> acceptsWrites() const override;
    std::pair<uint64_t, uint64_t> identity() const override;
    std::string movedAway() const override;
    std::optional<JournalHome> journalHome() const override;

    const ImageDisk& disk() const { return disks_[inDrive_]; }
    const std::vector<ImageDisk>& disks() const { return disks_; }
    // check(): every disk of the drive as a run would use it: a sound FAT12 or FAT16 volume, the directory there,
    // and each of the named files that the directory holds a file whose chain is sound; the line says what was
    // found on the first disk found wanting.
    // Puts a disk after the one in the drive, so that the next key at a disk prompt puts it in.
    void putInNext(ImageDisk disk);

private:
    // Each image of the drive once, in the order of the disks.
    std::vector<DiskImage*> images() const;
    // The bytes of the image that a run's writes of the named files can change.
    std::vector<ByteRange> writableRanges(const DiskImage& image, const std::vector<std::string>& names);
    // The file of the name in the current directory that an FCB open finds.
    ErrorOr<std::optional<FatEntry>> lookUp(const std::string& name);
    ErrorOr<void> checkDisk(const std::vector<std::string>& names);
    // The volume of the disk in the drive, opened once for the run: each of its sectors is read once, and what
    // the run writes into its directories is noted in it.
    ErrorOr<std::shared_ptr<FatVolume>> volume();
    ErrorOr<std::shared_ptr<FatVolume>> volumeOf(const ImageDisk& disk);

    std::vector<ImageDisk> disks_;
    size_t inDrive_ = 0;
    struct OpenVolume {
        const DiskImage* image;
        int partition;
        std::shared_ptr<FatVolume> volume;
    };
    std::vector<OpenVolume> volumes_;
    // Whether the disk in the drive was read by a lookup since it was put in, as an FCB open needs.
    bool lookedUp_ = false;
};

// The path inside the image of a name in a directory of it.
std::string pathInImage(const std::string& directory, const std::string& name);
