// The disk under a FAT volume: its bytes read at disk offsets, and where each of them lies in the host file (or
// device) that holds it, so that a write goes to that file's bytes in place, through the journal, or is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error_or.h"

// A run of bytes: of the disk, or of the file that holds it.
struct ImagePiece {
    uint64_t imageOffset = 0;
    uint64_t length = 0;
    bool operator==(const ImagePiece&) const = default;
};

// Bytes and the offset where they go: what a write of a file's bytes, or of a directory entry's date and time,
// puts into the disk (or, placed, into the file that holds it), so that a layer that makes writes durable can take
// it whole.
struct ImageBytes {
    uint64_t imageOffset = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const ImageBytes&) const = default;
};

class SectorDevice {
public:
    virtual ~SectorDevice() = default;
    // The disk's length in bytes.
    virtual uint64_t size() const = 0;
    // Reads count bytes at a disk offset, all of them.
    virtual ErrorOr<void> read(uint64_t offset, uint8_t* destination, size_t count) = 0;
    // Where a run of the disk's bytes lies in the file that holds them, in disk order. Refused, in one line saying
    // why and what to do, when any of them is not held there in place (a block not yet allocated, a compressed
    // cluster, a snapshot's, a backing file's).
    virtual ErrorOr<std::vector<ImagePiece>> filePieces(uint64_t offset, uint64_t length) = 0;
    // The host file (or device) that holds the disk: what is locked, journalled, written and flushed.
    virtual int descriptor() const = 0;
    // What kind of disk it is, for messages: "raw image", "dynamic VHD", ...
    virtual std::string kind() const = 0;

    // The disk writes placed where they go in the file that holds the disk, or why they cannot be.
    ErrorOr<std::vector<ImageBytes>> placedInFile(const std::vector<ImageBytes>& diskWrites);
};

// Reads count bytes at an offset of a host file, all of them; "the image ends" when it is shorter.
ErrorOr<void> readFileWhole(int descriptor, uint64_t offset, uint8_t* destination, size_t count);

// The largest disk a container may present: what an MBR's sector numbers reach (2 TB), far past any FAT16 volume.
constexpr uint64_t largestContainerDisk = uint64_t{0xFFFFFFFF} * 512;
// The entries of a table that a disk of diskBytes needs, blocks of blockBytes each mapped by one.
inline uint64_t entriesNeeded(uint64_t diskBytes, uint64_t blockBytes) { return (diskBytes + blockBytes - 1) / blockBytes; }

// A container's table of count entries of entryBytes (4 or 8) at a file offset, in either byte order.
ErrorOr<std::vector<uint64_t>> readTable(int descriptor, uint64_t offset, uint64_t count, int entryBytes, bool bigEndian);

// Numbers as the containers store them.
inline uint16_t littleEndian16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
inline uint32_t littleEndian32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24; }
inline uint64_t littleEndian64(const uint8_t* at) { return littleEndian32(at) | uint64_t{littleEndian32(at + 4)} << 32; }
inline uint32_t bigEndian32(const uint8_t* at) { return uint32_t{at[0]} << 24 | at[1] << 16 | at[2] << 8 | at[3]; }
inline uint64_t bigEndian64(const uint8_t* at) { return uint64_t{bigEndian32(at)} << 32 | bigEndian32(at + 4); }

// The disk in a host file of the given size (a raw image or a container, told apart by its bytes), or why it is
// none that a FAT volume can be read from: a compressed file, another file system, a container setup does not
// read. fileName names the file in the advice of a refusal ("qemu-img convert -O raw disk.vhd disk.img").
ErrorOr<std::shared_ptr<SectorDevice>> openSectorDevice(int descriptor, uint64_t fileSize, const std::string& fileName);

// A block device's disk: its size and sector size asked of the kernel.
ErrorOr<std::shared_ptr<SectorDevice>> openBlockDevice(int descriptor);

// The advice for a container that cannot be read or written as it is: make a raw image of it.
std::string convertAdvice(const std::string& fileName);

// A raw image or a device: the disk's bytes are the file's bytes, from an offset on (a flat extent's).
class RawDevice : public SectorDevice {
public:
    // The descriptor stays the caller's; size is the disk's length.
    RawDevice(int descriptor, uint64_t size, std::string kind = "raw image", uint64_t start = 0)
        : descriptor_(descriptor), size_(size), kind_(std::move(kind)), start_(start) {}
    // A raw device over a regular file's whole length, or why its length cannot be found.
    static ErrorOr<std::shared_ptr<SectorDevice>> ofFile(int descriptor);

    uint64_t size() const override { return size_; }
    ErrorOr<void> read(uint64_t offset, uint8_t* destination, size_t count) override;
    ErrorOr<std::vector<ImagePiece>> filePieces(uint64_t offset, uint64_t length) override;
    int descriptor() const override { return descriptor_; }
    std::string kind() const override { return kind_; }

private:
    int descriptor_;
    uint64_t size_;
    std::string kind_;
    uint64_t start_;
};

// Where a run of a container's disk bytes is: in the file at an offset, read as zeros (a block not yet allocated,
// or marked all zeros), or not readable here; and whether it may be written in place.
struct DiskExtent {
    enum Kind { inFile, zeros, unreadable } kind = inFile;
    uint64_t fileOffset = 0;
    uint64_t length = 0;   // bytes from the disk offset asked, up to the end of the container's block or cluster
    std::string notWritable;  // empty when it may be written in place; else why not, with what to do
    std::string unreadableWhy;
};

// A container that maps the disk's bytes block by block (VHD dynamic, VDI, qcow2, VMDK sparse): reads and
// placed pieces come from the map of each block.
class MappedDevice : public SectorDevice {
public:
    ErrorOr<void> read(uint64_t offset, uint8_t* destination, size_t count) override;
    ErrorOr<std::vector<ImagePiece>> filePieces(uint64_t offset, uint64_t length) override;
    int descriptor() const override { return descriptor_; }
    uint64_t size() const override { return size_; }

protected:
    MappedDevice(int descriptor, uint64_t size) : descriptor_(descriptor), size_(size) {}
    // The extent at a disk offset below size().
    virtual ErrorOr<DiskExtent> extentAt(uint64_t offset) = 0;

    int descriptor_;
    uint64_t size_;
};

// Each kind of container, in a file of its own: the device, or why it cannot be read (head: the file's first
// 512 bytes; none of them is tried on a file whose bytes are not its kind's).
ErrorOr<std::shared_ptr<SectorDevice>> openVhd(int descriptor, uint64_t fileSize, const std::string& fileName);
ErrorOr<std::shared_ptr<SectorDevice>> openVdi(int descriptor, const uint8_t* head, const std::string& fileName);
ErrorOr<std::shared_ptr<SectorDevice>> openQcow2(int descriptor, const uint8_t* head, const std::string& fileName);
ErrorOr<std::shared_ptr<SectorDevice>> openVmdk(int descriptor, const uint8_t* head, const std::string& fileName);
bool isVhd(int descriptor, uint64_t fileSize);
bool isVdi(const uint8_t* head);
bool isQcow2(const uint8_t* head);
bool isVmdkSparse(const uint8_t* head);
// A monolithic flat VMDK's descriptor: the one raw extent beside it that holds the disk, or why it is refused.
struct FlatExtent {
    std::string extentName;
    uint64_t bytes = 0;
    uint64_t startBytes = 0;  // where the disk starts in the extent
    bool readOnly = false;
};
// None when the text is no VMDK descriptor; why it is refused when it is one that setup does not read.
ErrorOr<std::optional<FlatExtent>> vmdkFlatExtent(const std::string& text);
// Refuses a file whose first bytes name a compressed file or a file system that is not FAT12 or FAT16, with the
// one line that says what it is ("compressed with gzip: unpack it first, e.g. gunzip -k disk.img.gz").
ErrorOr<void> refuseForeignFile(int descriptor, uint64_t fileSize, const std::string& fileName);
