// A FAT12 or FAT16 volume inside a disk image: its layout from the boot sector, DOS's directory lookup, and files
// read and written in place through their cluster chains, never allocating, freeing or moving a cluster.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pc/emulated/dos_timestamp.h"
#include "base/error_or.h"
#include "pc/emulated/sector_device.h"

enum class FatType { fat12, fat16 };

// Where the volume lies in the image and how its sectors are divided, from its boot sector's parameters (or, on
// a DOS 1.x disk without them, from its media byte and size).
struct FatLayout {
    uint64_t volumeOffset = 0;  // image offset of the volume's boot sector
    int partitionNumber = 0;    // 1 to 4 for a partition of the image's partition table, 0 for none
    bool fromMediaByte = false; // a DOS 1.x disk, whose boot sector has no parameters
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t reservedSectors = 0;
    uint32_t fatCount = 0;
    uint32_t rootEntryCount = 0;
    uint32_t totalSectors = 0;
    uint32_t sectorsPerFat = 0;
    uint8_t media = 0;
    FatType type = FatType::fat12;
    uint32_t clusterCount = 0;  // data clusters, numbered 2 to clusterCount + 1

    uint32_t bytesPerCluster() const { return bytesPerSector * sectorsPerCluster; }
    uint32_t rootSectors() const { return (rootEntryCount * 32 + bytesPerSector - 1) / bytesPerSector; }
    uint64_t fatOffset(uint32_t copy) const {
        return volumeOffset + uint64_t{bytesPerSector} * (reservedSectors + copy * sectorsPerFat);
    }
    uint64_t rootOffset() const { return fatOffset(fatCount); }
    uint64_t dataOffset() const { return rootOffset() + uint64_t{bytesPerSector} * rootSectors(); }
    uint64_t clusterOffset(uint32_t cluster) const {
        return dataOffset() + uint64_t{bytesPerCluster()} * (cluster - 2);
    }
    uint64_t volumeBytes() const { return uint64_t{bytesPerSector} * totalSectors; }
};

// Which volume of the disk to read (partitionNumber as FatVolume::open takes it), and its layout: anything that
// is not a sound FAT12 or FAT16 volume lying inside the disk (and inside its partition) is refused.
ErrorOr<FatLayout> volumeLayout(SectorDevice& device, int partitionNumber);

// One short (8.3) directory entry, as stored in the image.
struct FatEntry {
    static constexpr uint8_t readOnlyAttribute = 0x01;
    static constexpr uint8_t hiddenAttribute = 0x02;
    static constexpr uint8_t systemAttribute = 0x04;
    static constexpr uint8_t volumeLabelAttribute = 0x08;
    static constexpr uint8_t directoryAttribute = 0x10;
    static constexpr uint8_t archiveAttribute = 0x20;
    // Offset of the last-write time word in the 32-byte entry; the date word follows it.
    static constexpr uint32_t lastWriteOffset = 22;

    std::string name;  // "VEL.EXE": the entry's bytes in the case they are stored in, blanks dropped
    uint8_t attributes = 0;
    uint32_t size = 0;
    uint16_t firstCluster = 0;
    DosTimestamp lastWrite;
    uint64_t entryOffset = 0;  // image offset of the 32-byte entry

    bool isDirectory() const { return (attributes & directoryAttribute) != 0; }
    bool isReadOnly() const { return (attributes & readOnlyAttribute) != 0; }
};

// Writes each run of bytes at its offset of the host file (plain pwrite, no flush): 0 runs left unwritten, or the
// failure.
ErrorOr<void> writeInPlace(int imageDescriptor, const std::vector<ImageBytes>& writes);

// A file of the volume, found and checked when it was opened: its bytes are reached through the cluster chain
// read then, which was checked against the file's size and against every other chain.
class FatFile {
public:
    const FatEntry& entry() const { return entry_; }
    // The path it was opened by, in the entries' own spelling: "GAMES/VEL.EXE".
    const std::string& path() const { return path_; }
    uint32_t size() const { return entry_.size; }
    const std::vector<uint16_t>& clusters() const { return clusters_; }

    // Reads up to count bytes from a file offset; the number read, fewer at the end of the file.
    ErrorOr<size_t> read(uint64_t offset, uint8_t* destination, size_t count) const;
    // The image's bytes of the file's bytes from offset, length long, in file order, each piece as long as the
    // clusters under it lie side by side. A range past the end of the file is refused: a file never grows.
    ErrorOr<std::vector<ImagePiece>> pieces(uint64_t offset, uint64_t length) const;
    // The bytes of a write at a file offset, placed where they go in the image.
    ErrorOr<std::vector<ImageBytes>> placed(uint64_t offset, const uint8_t* bytes, size_t count) const;
    // Writes bytes at a file offset in place, in the file that holds the disk. A read-only file, a range past its
    // end, or bytes that the disk's container does not hold in place, are refused with nothing written.
    ErrorOr<void> write(uint64_t offset, const uint8_t* bytes, size_t count) const;

    // The directory entry's last-write time and date words as a stamp puts them into the image.
    ImageBytes lastWriteBytes(DosTimestamp stamp) const;
    // Sets the entry's last-write date and time, as DOS does when a written file is closed.
    ErrorOr<void> setLastWrite(DosTimestamp stamp);

private:
    friend class FatVolume;
    FatFile(std::shared_ptr<SectorDevice> device, FatLayout layout, FatEntry entry, std::string path,
            std::vector<uint16_t> clusters);

    std::shared_ptr<SectorDevice> device_;
    FatLayout layout_;
    FatEntry entry_;
    std::string path_;
    std::vector<uint16_t> clusters_;
};

// The FAT12 or FAT16 volume of a disk: a floppy image (the boot sector's parameters, or a DOS 1.x disk's media
// byte and size), an image whose boot sector is the volume's of any size, or a hard-disk image with an MBR
// partition table, read through a sector device. Paths inside it are components from the root, separated by "/"
// or "\": "", "GAMES", "GAMES/VEL.EXE"; each an 8.3 name matched without regard to case.
//
// Only what is needed is read, each piece once: the FAT's sectors as the chains reach them (of its first copy,
// as DOS reads it), each directory sector on a path looked up once, kept for the volume's life. The first file
// opened has every
// chain of the volume's tree followed once, each cluster marked by the first entry whose chain reaches it, so
// that any chain sharing a cluster with another is found in time linear in the volume's size.
class FatVolume {
public:
    // partitionNumber 0: the disk's own volume, or its partition table's first FAT12 or FAT16 partition; 1 to 4:
    // that partition of the table. Anything that is not a sound FAT12 or FAT16 volume is refused.
    static ErrorOr<FatVolume> open(std::shared_ptr<SectorDevice> device, int partitionNumber = 0);
    // The same over a raw image open on a host file descriptor, which stays the caller's.
    static ErrorOr<FatVolume> open(int imageDescriptor, int partitionNumber = 0);

    const FatLayout& layout() const { return layout_; }
    const std::shared_ptr<SectorDevice>& device() const { return device_; }
    int descriptor() const { return device_->descriptor(); }

    // The files and subdirectories of a directory, in the directory's order; not its volume label, long-name
    // pieces, deleted entries or its "." and ".." entries.
    ErrorOr<std::vector<FatEntry>> list(const std::string& directoryPath) const;
    // The entry that a path names (a file or a directory), or none when the path leads nowhere.
    ErrorOr<std::optional<FatEntry>> find(const std::string& path) const;
    // The file that a path names, or none when there is no file by that name (a directory is no file). A file
    // whose chain is unsound (too short or too long for its size, looping, leading out of the data area or
    // into a free or bad cluster, or sharing a cluster with the chain of another entry) is refused.
    ErrorOr<std::optional<FatFile>> openFile(const std::string& path) const;
    // Bytes written to the disk by the volume's user (an entry's date and time): what the volume keeps of the
    // directories' sectors takes them too.
    void noteWritten(const std::vector<ImageBytes>& writes);

private:
    FatVolume(std::shared_ptr<SectorDevice> device, FatLayout layout);

    struct Directory;
    struct Found;
    struct Survey;
    ErrorOr<std::optional<Found>> walk(const std::string& path) const;
    // keep: the sectors read are kept for later lookups (the survey's are not, to bound its memory).
    ErrorOr<std::vector<FatEntry>> entriesOf(const Directory& directory, bool keep = true) const;
    ErrorOr<std::vector<uint16_t>> chainOf(uint16_t firstCluster, const std::string& what) const;
    ErrorOr<uint16_t> fatEntry(uint32_t cluster) const;
    ErrorOr<const std::vector<uint8_t>*> sector(uint64_t offset, bool keep, std::vector<uint8_t>& scratch) const;
    ErrorOr<void> survey() const;
    ErrorOr<void> checkNotShared(const FatEntry& entry, const std::string& path,
                                 const std::vector<uint16_t>& clusters) const;

    std::shared_ptr<SectorDevice> device_;
    FatLayout layout_;
    // The first FAT copy's bytes, filled one sector at a time as chains need them.
    mutable std::vector<uint8_t> fat_;
    mutable std::vector<bool> fatSectorRead_;
    // The directories' sectors read so far, by disk offset.
    mutable std::unordered_map<uint64_t, std::vector<uint8_t>> directorySectors_;
    mutable std::shared_ptr<Survey> survey_;
};

// The 11 bytes of a directory entry's name for an 8.3 name, "vel.exe" -> "VEL     EXE", in capitals as DOS
// compares them; none for what is not an 8.3 name.
std::optional<std::array<uint8_t, 11>> shortNameBytes(const std::string& name);
