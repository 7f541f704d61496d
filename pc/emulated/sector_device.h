// The disk under a FAT volume: its bytes read at disk offsets, and where each of them lies in the host file (or
// device) that holds it, so that a write goes to that file's bytes in place, through the journal, or is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/emulated/error_or.h"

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

// A raw image or a device: the disk's bytes are the file's bytes.
class RawDevice : public SectorDevice {
public:
    // The descriptor stays the caller's; size is the disk's length.
    RawDevice(int descriptor, uint64_t size, std::string kind = "raw image")
        : descriptor_(descriptor), size_(size), kind_(std::move(kind)) {}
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
};
