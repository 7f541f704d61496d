// VDI files (VirtualBox's): a header, a map of the disk's blocks, the blocks. A static VDI has every block; a
// dynamic one only those written so far. Written in place only in a block that the file holds.
#include <cstring>
#include <vector>

#include "pc/emulated/sector_device.h"

namespace {

constexpr uint32_t vdiSignature = 0xBEDA107F;
// This mark and zeroBlock are compared with 64-bit map entries, so the file's 32-bit values must
// arrive there zero-extended.
constexpr uint32_t notAllocated = 0xFFFFFFFF;
constexpr uint32_t zeroBlock = 0xFFFFFFFE;

class Vdi : public MappedDevice {
public:
    Vdi(int descriptor, uint64_t size, bool fixed, uint64_t dataOffset, uint32_t blockBytes, uint32_t extraBytes,
        std::vector<uint64_t> map, std::string fileName)
        : MappedDevice(descriptor, size), fixed_(fixed), dataOffset_(dataOffset), blockBytes_(blockBytes),
          extraBytes_(extraBytes), map_(std::move(map)), fileName_(std::move(fileName)) {}
    std::string kind() const override { return fixed_ ? "static VDI" : "dynamic VDI"; }

protected:
    // An extent stops at the end of its block, because the next block may lie anywhere in the
    // file. With 1 MiB blocks, disk byte 3,000,000 is byte 902,848 of block 2, and the extent is
    // 145,728 bytes long.
    ErrorOr<DiskExtent> extentAt(uint64_t offset) override {
        uint64_t block = offset / blockBytes_;
        uint64_t within = offset % blockBytes_;
        DiskExtent extent;
        extent.length = blockBytes_ - within;
        // A block past the map's end counts as not allocated, which keeps the index in range.
        uint64_t entry = block < map_.size() ? map_[block] : notAllocated;
        if (entry == notAllocated || entry == zeroBlock) {
            extent.kind = DiskExtent::zeros;
            extent.notWritable = "the VDI holds no block for disk byte " + std::to_string(offset) +
                                 " yet (a write there would need a new block): " + convertAdvice(fileName_);
            return extent;
        }
        // Each stored block follows its own extraBytes_, so the stride is the sum of both, added
        // in 64 bits. With data at 2,097,152, blocks of 1,048,576, 512 extra bytes, entry 3 and
        // within 512, the result is 5,245,440.
        extent.fileOffset = dataOffset_ + entry * (uint64_t{blockBytes_} + extraBytes_) + extraBytes_ + within;
        return extent;
    }

private:
    bool fixed_;
    uint64_t dataOffset_;
    uint32_t blockBytes_;
    uint32_t extraBytes_;
    std::vector<uint64_t> map_;
    std::string fileName_;
};

}  // namespace

bool isVdi(const uint8_t* head) { return littleEndian32(head + 64) == vdiSignature; }

// Reads fields up to byte 387 of head and does not test the signature; that is isVdi's part.
ErrorOr<std::shared_ptr<SectorDevice>> openVdi(int descriptor, const uint8_t* head, const std::string& fileName) {
    uint32_t version = littleEndian32(head + 68);
    // The major version is the high half: 0x00010001 gives 1, and the minor version is ignored.
    if (version >> 16 != 1) return Failure{"VDI of version " + std::to_string(version >> 16) + " (version 1 is read)"};
    uint32_t type = littleEndian32(head + 76);
    if (type != 1 && type != 2)
        return Failure{"VDI of image type " + std::to_string(type) +
                       " (a differencing or undo disk, whose sectors may lie in its parent): " + convertAdvice(fileName)};
    uint64_t mapOffset = littleEndian32(head + 340);
    uint64_t dataOffset = littleEndian32(head + 344);
    uint64_t size = littleEndian64(head + 368);
    uint32_t blockBytes = littleEndian32(head + 376);
    uint32_t extraBytes = littleEndian32(head + 380);
    uint32_t blocks = littleEndian32(head + 384);
    // A zero block size must be refused before extentAt divides by it. The product is taken in 64
    // bits: 10 blocks of 1 MiB cover a disk of 10,000,000 bytes but not one of 11,000,000.
    if (blockBytes == 0 || blockBytes % 512 != 0 || uint64_t{blocks} * blockBytes < size || size > largestContainerDisk)
        return Failure{"VDI with an impossible block map (" + std::to_string(blocks) + " blocks of " +
                       std::to_string(blockBytes) + " bytes for a disk of " + std::to_string(size) + ")"};
    auto map = TRY(readTable(descriptor, mapOffset, entriesNeeded(size, blockBytes), 4, false));
    // Type 2 changes the text of kind() and nothing else: a static VDI is looked up through its
    // map too.
    return std::shared_ptr<SectorDevice>(std::make_shared<Vdi>(descriptor, size, type == 2, dataOffset, blockBytes,
                                                               extraBytes, std::move(map), fileName));
}
