// The kind of disk a host file holds, told apart by its bytes, and what every mapped container shares: reads and
// placed pieces block by block.
#include "pc/emulated/sector_device.h"

#include <algorithm>
#include <cstring>

// Chooses the device for a host file and does the block-by-block work that mapped containers
// share. openSectorDevice asks each format's test in turn and falls back to a raw image; the
// formats' openers load their maps with readTable. MappedDevice then walks a range by asking
// extentAt for one extent after another.
std::string convertAdvice(const std::string& fileName) {
    // Without a dot, rfind gives npos and substr keeps the whole name.
    std::string stem = fileName.substr(0, fileName.rfind('.'));
    return "make a raw image of it first, e.g. qemu-img convert -O raw " + fileName + " " + stem + ".img";
}

ErrorOr<std::shared_ptr<SectorDevice>> openSectorDevice(int descriptor, uint64_t fileSize, const std::string& fileName) {
    uint8_t head[512] = {};
    // A file shorter than 512 bytes leaves head all zeros, so the signature tests run on defined
    // bytes.
    if (fileSize >= sizeof head) TRY(readFileWhole(descriptor, 0, head, sizeof head));
    if (isQcow2(head)) return openQcow2(descriptor, head, fileName);
    if (isVdi(head)) return openVdi(descriptor, head, fileName);
    if (isVmdkSparse(head)) return openVmdk(descriptor, head, fileName);
    if (isVhd(descriptor, fileSize)) return openVhd(descriptor, fileSize, fileName);
    // Must come before the raw fallback, which would take any bytes as a disk.
    TRY(refuseForeignFile(descriptor, fileSize, fileName));
    return std::shared_ptr<SectorDevice>(std::make_shared<RawDevice>(descriptor, fileSize));
}

ErrorOr<std::vector<uint64_t>> readTable(int descriptor, uint64_t offset, uint64_t count, int entryBytes, bool bigEndian) {
    // A table of a disk of 2 TB in the smallest blocks any of the formats allows is far smaller; a larger one is
    // a damaged header, not read into memory.
    constexpr uint64_t largestTableBytes = 64 << 20;
    // Dividing the limit keeps count * entryBytes from overflowing; for 8-byte entries the most is
    // 8388608.
    if (count > largestTableBytes / entryBytes)
        return Failure{"a container table of " + std::to_string(count) + " entries, more than setup reads"};
    std::vector<uint8_t> raw(count * entryBytes);
    TRY(readFileWhole(descriptor, offset, raw.data(), raw.size()));
    std::vector<uint64_t> table(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* at = &raw[i * entryBytes];
        if (entryBytes == 8) table[i] = bigEndian ? bigEndian64(at) : littleEndian64(at);
        else table[i] = bigEndian ? bigEndian32(at) : littleEndian32(at);
    }
    return table;
}

// Reads do not look at notWritable, so a cluster shared with a snapshot can be read. On a failure,
// destination may already hold the extents before it.
ErrorOr<void> MappedDevice::read(uint64_t offset, uint8_t* destination, size_t count) {
    if (offset > size_ || count > size_ - offset)
        return Failure{"the image ends at byte " + std::to_string(size_) + ", inside its file system"};
    while (count > 0) {
        DiskExtent extent = TRY(extentAt(offset));
        // Each extent must have a length above 0, or this loop would not advance.
        size_t take = static_cast<size_t>(std::min<uint64_t>(count, extent.length));
        if (extent.kind == DiskExtent::unreadable) return Failure{extent.unreadableWhy};
        if (extent.kind == DiskExtent::zeros) std::memset(destination, 0, take);
        else TRY(readFileWhole(descriptor_, extent.fileOffset, destination, take));
        offset += take;
        destination += take;
        count -= take;
    }
    return {};
}

ErrorOr<std::vector<ImagePiece>> MappedDevice::filePieces(uint64_t offset, uint64_t length) {
    if (offset > size_ || length > size_ - offset)
        return Failure{"bytes " + std::to_string(offset) + " to " + std::to_string(offset + length) +
                       " lie past the end of the disk at " + std::to_string(size_)};
    std::vector<ImagePiece> pieces;
    while (length > 0) {
        DiskExtent extent = TRY(extentAt(offset));
        if (extent.kind == DiskExtent::unreadable) return Failure{extent.unreadableWhy};
        // Also what stops zeros extents, which have no place in the file: an extentAt that returns
        // one must set notWritable, or the piece would point at file offset 0.
        if (!extent.notWritable.empty()) return Failure{extent.notWritable};
        uint64_t take = std::min(length, extent.length);
        // Joins extents that follow each other in the file as well as on the disk: 64 KB clusters
        // at 0x50000 and 0x60000 become one piece of 0x20000 bytes.
        if (!pieces.empty() && pieces.back().imageOffset + pieces.back().length == extent.fileOffset)
            pieces.back().length += take;
        else
            pieces.push_back({extent.fileOffset, take});
        offset += take;
        length -= take;
    }
    return pieces;
}
