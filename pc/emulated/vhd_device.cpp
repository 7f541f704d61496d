// VHD files (Virtual PC's, and many emulators'): a fixed VHD is a raw image with a 512-byte footer; a dynamic one
// maps the disk in blocks through its block allocation table, each block's sectors after a bitmap of the ones in
// use. Written in place only in a sector that its block already holds; a differencing VHD, whose sectors may lie
// in a parent disk, is refused.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "pc/emulated/sector_device.h"

namespace {

constexpr uint32_t vhdSector = 512;
constexpr uint32_t unallocated = 0xFFFFFFFF;

// Finds a disk byte in two steps: the table, held in memory, gives the block's place in the file,
// then the block's bitmap tells whether the sector has data. Bitmap bytes are read from the file
// when first needed.
class DynamicVhd : public MappedDevice {
public:
    DynamicVhd(int descriptor, uint64_t size, uint32_t blockBytes, std::vector<uint64_t> table, std::string fileName)
        : MappedDevice(descriptor, size), blockBytes_(blockBytes), table_(std::move(table)),
          fileName_(std::move(fileName)) {}
    std::string kind() const override { return "dynamic VHD"; }

protected:
    ErrorOr<DiskExtent> extentAt(uint64_t offset) override {
        uint64_t block = offset / blockBytes_;
        uint64_t within = offset % blockBytes_;
        DiskExtent extent;
        // In an allocated block an extent ends with its sector, since the next sector's bit may
        // differ. Byte 1,000 of a block is byte 488 of its sector, which leaves 24 bytes.
        extent.length = vhdSector - within % vhdSector;
        if (block >= table_.size() || table_[block] == unallocated) {
            extent.kind = DiskExtent::zeros;
            // Without a block there is no bitmap to consult, so the zeros run to the block's end.
            extent.length = blockBytes_ - within;
            extent.notWritable = "the dynamic VHD holds no block for disk byte " + std::to_string(offset) +
                                 " yet (a write there would need a new block): " + convertAdvice(fileName_);
            return extent;
        }
        // One bit per sector, rounded up to whole sectors: a 2 MiB block has 4,096 sectors, so its
        // bitmap takes 512 bytes and the data starts one sector after blockStart.
        uint64_t bitmapBytes = (uint64_t{blockBytes_} / vhdSector / 8 + vhdSector - 1) / vhdSector * vhdSector;
        // Table entries count sectors, not bytes: entry 5 means file byte 2,560, where the bitmap
        // begins.
        uint64_t blockStart = table_[block] * vhdSector;
        bool inUse = TRY(sectorInUse(blockStart, within / vhdSector));
        extent.fileOffset = blockStart + bitmapBytes + within;
        if (!inUse) {
            // A sector whose bit is clear holds no data yet: it reads as zeros, and a write would have to set it.
            extent.kind = DiskExtent::zeros;
            extent.notWritable = "the dynamic VHD holds no data for disk byte " + std::to_string(offset) +
                                 " yet (a write there would change its block's bitmap): " + convertAdvice(fileName_);
        }
        return extent;
    }

private:
    // The highest bit of a byte stands for its first sector: sector 10 is in byte 1 under mask
    // 0x20. A byte is kept once read and serves eight sectors; a failed read returns before
    // anything is stored. A later change to the bitmap in the file would go unnoticed, so code
    // that sets bits must update bitmapBytes_ as well.
    ErrorOr<bool> sectorInUse(uint64_t blockStart, uint64_t sector) {
        uint64_t at = blockStart + sector / 8;
        auto known = bitmapBytes_.find(at);
        if (known == bitmapBytes_.end()) {
            uint8_t byte = 0;
            TRY(readFileWhole(descriptor_, at, &byte, 1));
            known = bitmapBytes_.emplace(at, byte).first;
        }
        return (known->second & (0x80 >> (sector % 8))) != 0;
    }

    uint32_t blockBytes_;
    std::vector<uint64_t> table_;
    std::string fileName_;
    // Keyed by the byte's offset in the file, so blocks cannot mix up their bitmaps.
    std::unordered_map<uint64_t, uint8_t> bitmapBytes_;
};

ErrorOr<std::vector<uint8_t>> footerOf(int descriptor, uint64_t fileSize) {
    std::vector<uint8_t> footer(vhdSector);
    // Must come before the subtraction below, which would wrap around for a shorter file.
    if (fileSize < vhdSector) return Failure{"no VHD footer"};
    TRY(readFileWhole(descriptor, fileSize - vhdSector, footer.data(), footer.size()));
    return footer;
}

}  // namespace

// A file that is too short or cannot be read gives false here, not a failure, so the caller cannot
// tell these from another format.
bool isVhd(int descriptor, uint64_t fileSize) {
    auto footer = footerOf(descriptor, fileSize);
    return footer && std::memcmp(footer->data(), "conectix", 8) == 0;
}

// Reads the footer again but does not compare its "conectix" mark, which is left to isVhd. The
// footer's type then decides: a fixed disk becomes a RawDevice, a dynamic one needs its header and
// table as well.
ErrorOr<std::shared_ptr<SectorDevice>> openVhd(int descriptor, uint64_t fileSize, const std::string& fileName) {
    std::vector<uint8_t> footer = TRY(footerOf(descriptor, fileSize));
    const uint8_t* bytes = footer.data();
    uint64_t size = bigEndian64(bytes + 48);
    uint32_t type = bigEndian32(bytes + 60);
    if (type == 2) {
        // footerOf has succeeded, so fileSize is at least 512 and the subtraction cannot wrap. A
        // file of 1,049,088 bytes has room for a disk of exactly 1,048,576.
        if (size > fileSize - vhdSector)
            return Failure{"truncated fixed VHD: its disk of " + std::to_string(size) + " bytes does not fit in the file"};
        return std::shared_ptr<SectorDevice>(std::make_shared<RawDevice>(descriptor, size, "fixed VHD"));
    }
    if (type == 4)
        return Failure{"differencing VHD: its sectors may lie in its parent disk, which setup does not read; " +
                       convertAdvice(fileName)};
    if (type != 3) return Failure{"VHD of disk type " + std::to_string(type) + " (fixed and dynamic are read)"};
    uint8_t header[1024];
    TRY(readFileWhole(descriptor, bigEndian64(bytes + 16), header, sizeof header));
    if (std::memcmp(header, "cxsparse", 8) != 0) return Failure{"dynamic VHD without its dynamic disk header"};
    uint64_t tableOffset = bigEndian64(header + 16);
    uint32_t entries = bigEndian32(header + 28);
    uint32_t blockBytes = bigEndian32(header + 32);
    // The lower bound also rules out zero, by which extentAt would divide. The table must cover
    // the whole disk, though it may have entries to spare.
    if (blockBytes < vhdSector || blockBytes % vhdSector != 0 || uint64_t{entries} * blockBytes < size ||
        size > largestContainerDisk)
        return Failure{"dynamic VHD with an impossible block table (" + std::to_string(entries) + " blocks of " +
                       std::to_string(blockBytes) + " bytes for a disk of " + std::to_string(size) + ")"};
    // The number of entries read follows from the disk's size, not from the header's count, which
    // has just been checked to be large enough.
    auto table = TRY(readTable(descriptor, tableOffset, entriesNeeded(size, blockBytes), 4, true));
    return std::shared_ptr<SectorDevice>(std::make_shared<DynamicVhd>(descriptor, size, blockBytes, std::move(table), fileName));
}
