// The layout of a FAT12 or FAT16 volume on a disk: its boot sector's parameters (or a DOS 1.x disk's media byte
// and size), the MBR partition table that may hold it, each checked for what no such volume can be.
#include "pc/emulated/fat_volume.h"

#include <algorithm>
#include <cstring>

namespace {

// The partition table and the DOS 1.x disks count in sectors of 512 bytes, and every boot sector's parameters
// lie in its first 512 bytes.
constexpr uint32_t sectorBytes = 512;
constexpr uint32_t largestFat12ClusterCount = 4084;
constexpr uint32_t largestFat16ClusterCount = 65524;

std::string hexByte(uint8_t value) {
    const char* digits = "0123456789ABCDEF";
    return {digits[value >> 4], digits[value & 0xF], 'h'};
}

bool isPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// A boot sector starts with a jump over its parameters: EB xx (short) or E9 xx xx (near).
bool startsWithJump(const uint8_t* sector) { return sector[0] == 0xEB || sector[0] == 0xE9; }

// The file systems whose boot sectors name themselves where a FAT boot sector has its maker's name.
std::optional<Failure> otherFileSystem(const uint8_t* sector) {
    if (std::memcmp(sector + 3, "EXFAT   ", 8) == 0) return Failure{"exFAT file system (only FAT12 and FAT16 are read)"};
    if (std::memcmp(sector + 3, "NTFS    ", 8) == 0) return Failure{"NTFS file system (only FAT12 and FAT16 are read)"};
    return std::nullopt;
}

Failure impossible(const std::string& what) { return Failure{"impossible boot sector: " + what}; }

// The layout that follows from the sizes of a volume's parts, by Microsoft's rule: the count of data clusters
// alone decides between FAT12 and FAT16. Checks that the parts fit and that the FAT can number every cluster.
ErrorOr<FatLayout> completeLayout(FatLayout layout) {
    uint64_t systemSectors = uint64_t{layout.reservedSectors} + uint64_t{layout.fatCount} * layout.sectorsPerFat +
                             layout.rootSectors();
    if (systemSectors >= layout.totalSectors) {
        return impossible("its reserved sectors, FATs and root directory take " + std::to_string(systemSectors) + " of its " +
                          std::to_string(layout.totalSectors) + " sectors, leaving none for data");
    }
    uint64_t clusterCount = (layout.totalSectors - systemSectors) / layout.sectorsPerCluster;
    if (clusterCount == 0) return impossible("no room for a single data cluster");
    if (clusterCount > largestFat16ClusterCount) {
        return impossible(std::to_string(clusterCount) + " data clusters, more than FAT16 numbers (" +
                          std::to_string(largestFat16ClusterCount) + "); that many is FAT32's");
    }
    layout.clusterCount = static_cast<uint32_t>(clusterCount);
    layout.type = clusterCount <= largestFat12ClusterCount ? FatType::fat12 : FatType::fat16;
    uint64_t entries = clusterCount + 2;
    uint64_t neededBytes = layout.type == FatType::fat12 ? (entries * 3 + 1) / 2 : entries * 2;
    uint64_t fatBytes = uint64_t{layout.sectorsPerFat} * layout.bytesPerSector;
    if (fatBytes < neededBytes) {
        return impossible("a FAT of " + std::to_string(layout.sectorsPerFat) + " sectors (" + std::to_string(fatBytes) +
                          " bytes) cannot hold the " + std::to_string(entries) + " entries of " + std::to_string(clusterCount) +
                          " clusters (" + std::to_string(neededBytes) + " bytes)");
    }
    return layout;
}

// The layout that a boot sector's BIOS parameter block gives, checked for what no FAT12 or FAT16 volume can be.
ErrorOr<FatLayout> layoutFromBootSector(const uint8_t* sector, uint64_t volumeOffset) {
    if (auto other = otherFileSystem(sector)) return *other;
    FatLayout layout;
    layout.volumeOffset = volumeOffset;
    layout.bytesPerSector = littleEndian16(sector + 11);
    layout.sectorsPerCluster = sector[13];
    layout.reservedSectors = littleEndian16(sector + 14);
    layout.fatCount = sector[16];
    layout.rootEntryCount = littleEndian16(sector + 17);
    layout.totalSectors = littleEndian16(sector + 19) != 0 ? littleEndian16(sector + 19) : littleEndian32(sector + 32);
    layout.media = sector[21];
    layout.sectorsPerFat = littleEndian16(sector + 22);

    if (layout.bytesPerSector < 512 || layout.bytesPerSector > 4096 || !isPowerOfTwo(layout.bytesPerSector)) {
        return impossible(std::to_string(layout.bytesPerSector) + " bytes per sector (512, 1024, 2048 or 4096)");
    }
    if (!isPowerOfTwo(layout.sectorsPerCluster) || layout.sectorsPerCluster > 128) {
        return impossible(std::to_string(layout.sectorsPerCluster) + " sectors per cluster (a power of two up to 128)");
    }
    if (layout.reservedSectors == 0) return impossible("no reserved sectors (the boot sector is one)");
    if (layout.fatCount == 0) return impossible("no FATs");
    // FAT32 keeps its FAT size in a field of its own and has no fixed root directory.
    if (layout.sectorsPerFat == 0 && (layout.rootEntryCount == 0 || std::memcmp(sector + 82, "FAT32   ", 8) == 0)) {
        return Failure{"FAT32 file system (only FAT12 and FAT16 are read)"};
    }
    if (layout.sectorsPerFat == 0) return impossible("FATs of 0 sectors");
    if (layout.rootEntryCount == 0) return impossible("a root directory of 0 entries");
    if (layout.totalSectors == 0) return impossible("0 sectors in all");
    if (layout.media != 0xF0 && layout.media < 0xF8) {
        return impossible("media byte " + hexByte(layout.media) + " (F0h or F8h to FFh)");
    }
    return completeLayout(layout);
}

// The DOS 1.x floppy formats, whose boot sectors carry no parameters: the FAT's first byte, the media byte,
// and the disk's size tell them apart.
struct MediaFormat {
    uint8_t media;
    uint32_t imageBytes;
    uint32_t sectorsPerCluster;
    uint32_t rootEntryCount;
    uint32_t sectorsPerFat;
};
constexpr MediaFormat dosOneFormats[] = {
    {0xFE, 163840, 1, 64, 1},   // 160 KB: one side, 8 sectors a track
    {0xFC, 184320, 1, 64, 2},   // 180 KB: one side, 9 sectors a track
    {0xFF, 327680, 2, 112, 1},  // 320 KB: two sides, 8 sectors a track
    {0xFD, 368640, 2, 112, 2},  // 360 KB: two sides, 9 sectors a track
};

std::optional<FatLayout> layoutFromMediaByte(SectorDevice& device, uint64_t imageBytes) {
    uint8_t fatStart[3];
    if (imageBytes < 2 * sectorBytes || !device.read(sectorBytes, fatStart, sizeof fatStart)) {
        return std::nullopt;
    }
    for (const MediaFormat& format : dosOneFormats) {
        if (fatStart[0] != format.media || fatStart[1] != 0xFF || fatStart[2] != 0xFF) continue;
        if (imageBytes != format.imageBytes) continue;
        FatLayout layout;
        layout.fromMediaByte = true;
        layout.bytesPerSector = sectorBytes;
        layout.sectorsPerCluster = format.sectorsPerCluster;
        layout.reservedSectors = 1;
        layout.fatCount = 2;
        layout.rootEntryCount = format.rootEntryCount;
        layout.totalSectors = format.imageBytes / sectorBytes;
        layout.media = format.media;
        layout.sectorsPerFat = format.sectorsPerFat;
        auto complete = completeLayout(layout);
        if (complete) return complete.value();
    }
    return std::nullopt;
}

struct PartitionEntry {
    uint8_t type = 0;
    uint32_t firstSector = 0;
    uint32_t sectorCount = 0;
};
using PartitionTable = std::array<PartitionEntry, 4>;

// The MBR's four primary partitions, when the first sector holds a partition table: the 55h AAh signature,
// boot flags of 00h or 80h only, and at least one partition, each of them after the MBR and not empty.
std::optional<PartitionTable> partitionTable(const uint8_t* sector) {
    if (sector[510] != 0x55 || sector[511] != 0xAA) return std::nullopt;
    PartitionTable table;
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* entry = sector + 446 + 16 * i;
        if (entry[0] != 0x00 && entry[0] != 0x80) return std::nullopt;
        table[i] = {entry[4], littleEndian32(entry + 8), littleEndian32(entry + 12)};
        if (table[i].type == 0) continue;
        if (table[i].firstSector == 0 || table[i].sectorCount == 0) return std::nullopt;
        any = true;
    }
    if (!any) return std::nullopt;
    return table;
}

bool isFatPartition(uint8_t type) { return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E; }
bool isExtendedPartition(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }
constexpr uint8_t gptProtectivePartition = 0xEE;

std::string partitionTypeName(uint8_t type) {
    switch (type) {
        case 0x01: return "FAT12";
        case 0x04: case 0x06: case 0x0E: return "FAT16";
        case 0x0B: case 0x0C: return "FAT32";
        case 0x07: return "NTFS or exFAT";
        case 0x05: case 0x0F: case 0x85: return "extended";
        case 0x82: return "Linux swap";
        case 0x83: return "Linux";
        case gptProtectivePartition: return "GPT";
        default: return "type " + hexByte(type);
    }
}

// "1: Linux, 2: FAT32": what the table holds, for the messages that refuse it.
std::string tableContents(const PartitionTable& table) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (table[i].type == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(i + 1) + ": " + partitionTypeName(table[i].type);
    }
    return text;
}


// The volume's layout, once it is known to lie inside the image (and inside its partition).
ErrorOr<FatLayout> fitted(ErrorOr<FatLayout> layout, uint64_t roomBytes, uint64_t imageBytes, int partitionNumber) {
    if (!layout) return layout;
    layout->partitionNumber = partitionNumber;
    uint64_t volumeEnd = layout->volumeOffset + layout->volumeBytes();
    if (partitionNumber != 0 && layout->volumeBytes() > roomBytes) {
        return Failure{"the file system of " + std::to_string(layout->volumeBytes()) + " bytes is larger than partition " +
                       std::to_string(partitionNumber) + " (" + std::to_string(roomBytes) + " bytes)"};
    }
    if (volumeEnd > imageBytes) {
        return Failure{"truncated image: its file system ends at byte " + std::to_string(volumeEnd) + ", the image holds " +
                       std::to_string(imageBytes) + " bytes"};
    }
    return layout;
}

// The layout of a partition's volume: the first FAT12 or FAT16 partition when chosen is 0.
ErrorOr<FatLayout> partitionLayout(SectorDevice& device, const PartitionTable& table, int chosen, uint64_t imageBytes) {
    if (chosen == 0) {
        for (int i = 0; i < 4 && chosen == 0; ++i) {
            if (isFatPartition(table[i].type)) chosen = i + 1;
        }
        if (chosen == 0) {
            bool gpt = std::any_of(table.begin(), table.end(),
                                   [](const PartitionEntry& entry) { return entry.type == gptProtectivePartition; });
            if (gpt) return Failure{"GPT partition table (only MBR partition tables are read)"};
            return Failure{"no FAT12 or FAT16 partition in the partition table (" + tableContents(table) + ")"};
        }
    }
    const PartitionEntry& entry = table[chosen - 1];
    std::string named = "partition " + std::to_string(chosen);
    if (entry.type == 0) return Failure{named + " is empty (the partition table holds " + tableContents(table) + ")"};
    if (entry.type == gptProtectivePartition) return Failure{"GPT partition table (only MBR partition tables are read)"};
    if (isExtendedPartition(entry.type)) return Failure{named + " is an extended partition (its logical drives are not read)"};
    uint64_t start = uint64_t{entry.firstSector} * sectorBytes;
    uint64_t room = uint64_t{entry.sectorCount} * sectorBytes;
    if (start + room > imageBytes) {
        return Failure{"truncated image: " + named + " ends at byte " + std::to_string(start + room) + ", the image holds " +
                       std::to_string(imageBytes) + " bytes"};
    }
    uint8_t sector[sectorBytes];
    TRY(device.read(start, sector, sectorBytes));
    if (auto other = otherFileSystem(sector)) return Failure{named + ": " + other->message};
    if (!startsWithJump(sector)) {
        return Failure{named + " (" + partitionTypeName(entry.type) + ") does not start with a FAT boot sector"};
    }
    auto layout = fitted(layoutFromBootSector(sector, start), room, imageBytes, chosen);
    if (!layout) return Failure{named + ": " + layout.error()};
    return layout;
}

}  // namespace

ErrorOr<FatLayout> volumeLayout(SectorDevice& device, int partitionNumber) {
    uint64_t imageBytes = device.size();
    if (imageBytes < sectorBytes) {
        return Failure{"truncated image: " + std::to_string(imageBytes) + " bytes, less than one sector"};
    }
    uint8_t sector[sectorBytes];
    TRY(device.read(0, sector, sectorBytes));
    if (partitionNumber < 0 || partitionNumber > 4) {
        return Failure{"there is no partition " + std::to_string(partitionNumber) + " (1 to 4)"};
    }
    if (auto other = otherFileSystem(sector)) return *other;

    std::optional<ErrorOr<FatLayout>> ownVolume;
    if (startsWithJump(sector)) ownVolume = fitted(layoutFromBootSector(sector, 0), imageBytes, imageBytes, 0);
    if (partitionNumber != 0) {
        if (ownVolume && ownVolume->ok()) return Failure{"the image has no partition table: it holds one volume"};
        auto table = partitionTable(sector);
        if (!table) return Failure{"the image has no partition table"};
        return partitionLayout(device, *table, partitionNumber, imageBytes);
    }
    // A sound boot sector decides; an MBR's code may start with a jump too, so an unsound one yields to a
    // partition table; a DOS 1.x disk has neither.
    if (ownVolume && ownVolume->ok()) return *ownVolume;
    if (auto table = partitionTable(sector)) return partitionLayout(device, *table, 0, imageBytes);
    if (auto old = layoutFromMediaByte(device, imageBytes)) return *old;
    if (ownVolume) return *ownVolume;
    return Failure{"no FAT boot sector, partition table or DOS 1.x disk's media byte found"};
}
