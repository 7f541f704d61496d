// Files that are no disk setup reads, named by their first bytes: compressed files and archives, which hold a disk
// image only once unpacked, and other file systems than FAT's.
#include <cstring>
#include <vector>

#include "pc/emulated/sector_device.h"

namespace {

struct Magic {
    uint64_t offset;
    std::vector<uint8_t> bytes;
    const char* what;
    const char* unpack;  // the command that unpacks it, before the file's name
};

// The name a file unpacks to: its name without the compressor's extension.
std::string unpackedName(const std::string& fileName) {
    size_t dot = fileName.rfind('.');
    return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

}  // namespace

ErrorOr<void> refuseForeignFile(int descriptor, uint64_t fileSize, const std::string& fileName) {
    static const std::vector<Magic> compressed = {
        {0, {0x1F, 0x8B}, "compressed with gzip", "gunzip -k"},
        {0, {0xFD, '7', 'z', 'X', 'Z', 0x00}, "compressed with xz", "unxz -k"},
        {0, {'B', 'Z', 'h'}, "compressed with bzip2", "bunzip2 -k"},
        {0, {0x28, 0xB5, 0x2F, 0xFD}, "compressed with zstd", "unzstd"},
        {0, {'P', 'K', 0x03, 0x04}, "a zip archive", "unzip"},
        {0, {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}, "a 7z archive", "7z x"},
    };
    uint8_t head[2048] = {};
    size_t length = static_cast<size_t>(std::min<uint64_t>(fileSize, sizeof head));
    if (!readFileWhole(descriptor, 0, head, length)) return {};
    for (const Magic& magic : compressed) {
        if (magic.offset + magic.bytes.size() > length) continue;
        if (std::memcmp(head + magic.offset, magic.bytes.data(), magic.bytes.size()) != 0) continue;
        std::string action = std::string(magic.what).find("archive") != std::string::npos ? "unpack the disk image from it first"
                                                                                          : "unpack it first";
        return Failure{std::string(magic.what) + ": " + action + ", e.g. " + magic.unpack + " " + fileName +
                       (std::string(magic.unpack) == "unzstd" ? " -o " + unpackedName(fileName) : "")};
    }
    uint8_t volume[8] = {};
    if (fileSize >= 32769 + 5 && readFileWhole(descriptor, 32769, volume, 5) && std::memcmp(volume, "CD001", 5) == 0)
        return Failure{"an ISO 9660 CD image, not a FAT disk"};
    // An ext2, ext3 or ext4 file system has its superblock at byte 1024 and no boot sector before it.
    bool bootSector = head[0] == 0xEB || head[0] == 0xE9 || (head[510] == 0x55 && head[511] == 0xAA);
    if (!bootSector && length >= 1024 + 100 && head[1024 + 56] == 0x53 && head[1024 + 57] == 0xEF) {
        uint32_t compatible = littleEndian32(head + 1024 + 92);
        uint32_t incompatible = littleEndian32(head + 1024 + 96);
        const char* name = (incompatible & (0x40 | 0x80 | 0x200)) != 0 ? "ext4" : (compatible & 0x4) != 0 ? "ext3" : "ext2";
        return Failure{std::string(name) + " file system (only FAT12 and FAT16 are read)"};
    }
    return {};
}
