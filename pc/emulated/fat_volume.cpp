// FAT12 and FAT16 volumes in disk images: boot sector and partition table read and checked, directories and
// cluster chains followed by DOS's rules, files' bytes read and written in place.
#include "pc/emulated/fat_volume.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// The partition table and the DOS 1.x disks count in sectors of 512 bytes, and every boot sector's parameters
// lie in its first 512 bytes.
constexpr uint32_t sectorBytes = 512;
constexpr uint32_t directoryEntryBytes = 32;
constexpr uint32_t largestFat12ClusterCount = 4084;
constexpr uint32_t largestFat16ClusterCount = 65524;

uint16_t word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
uint32_t doubleWord(const uint8_t* bytes) { return word(bytes) | static_cast<uint32_t>(word(bytes + 2)) << 16; }

std::string hexByte(uint8_t value) {
    const char* digits = "0123456789ABCDEF";
    return {digits[value >> 4], digits[value & 0xF], 'h'};
}

std::string number(uint64_t value) { return std::to_string(value); }

bool isPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

ErrorOr<void> writeWhole(int descriptor, uint64_t offset, const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t put = pwrite(descriptor, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            std::string reason = put < 0 ? std::strerror(errno) : "no bytes taken";
            return Failure{"cannot write the image at byte " + number(offset + done) + ": " + reason};
        }
        done += static_cast<size_t>(put);
    }
    return {};
}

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
        return impossible("its reserved sectors, FATs and root directory take " + number(systemSectors) + " of its " +
                          number(layout.totalSectors) + " sectors, leaving none for data");
    }
    uint64_t clusterCount = (layout.totalSectors - systemSectors) / layout.sectorsPerCluster;
    if (clusterCount == 0) return impossible("no room for a single data cluster");
    if (clusterCount > largestFat16ClusterCount) {
        return impossible(number(clusterCount) + " data clusters, more than FAT16 numbers (" +
                          number(largestFat16ClusterCount) + "); that many is FAT32's");
    }
    layout.clusterCount = static_cast<uint32_t>(clusterCount);
    layout.type = clusterCount <= largestFat12ClusterCount ? FatType::fat12 : FatType::fat16;
    uint64_t entries = clusterCount + 2;
    uint64_t neededBytes = layout.type == FatType::fat12 ? (entries * 3 + 1) / 2 : entries * 2;
    uint64_t fatBytes = uint64_t{layout.sectorsPerFat} * layout.bytesPerSector;
    if (fatBytes < neededBytes) {
        return impossible("a FAT of " + number(layout.sectorsPerFat) + " sectors (" + number(fatBytes) +
                          " bytes) cannot hold the " + number(entries) + " entries of " + number(clusterCount) +
                          " clusters (" + number(neededBytes) + " bytes)");
    }
    return layout;
}

// The layout that a boot sector's BIOS parameter block gives, checked for what no FAT12 or FAT16 volume can be.
ErrorOr<FatLayout> layoutFromBootSector(const uint8_t* sector, uint64_t volumeOffset) {
    if (auto other = otherFileSystem(sector)) return *other;
    FatLayout layout;
    layout.volumeOffset = volumeOffset;
    layout.bytesPerSector = word(sector + 11);
    layout.sectorsPerCluster = sector[13];
    layout.reservedSectors = word(sector + 14);
    layout.fatCount = sector[16];
    layout.rootEntryCount = word(sector + 17);
    layout.totalSectors = word(sector + 19) != 0 ? word(sector + 19) : doubleWord(sector + 32);
    layout.media = sector[21];
    layout.sectorsPerFat = word(sector + 22);

    if (layout.bytesPerSector < 512 || layout.bytesPerSector > 4096 || !isPowerOfTwo(layout.bytesPerSector)) {
        return impossible(number(layout.bytesPerSector) + " bytes per sector (512, 1024, 2048 or 4096)");
    }
    if (!isPowerOfTwo(layout.sectorsPerCluster) || layout.sectorsPerCluster > 128) {
        return impossible(number(layout.sectorsPerCluster) + " sectors per cluster (a power of two up to 128)");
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
        table[i] = {entry[4], doubleWord(entry + 8), doubleWord(entry + 12)};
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
        text += number(i + 1) + ": " + partitionTypeName(table[i].type);
    }
    return text;
}

// The FAT entry values that end a chain and that mark a bad cluster.
uint16_t endOfChainFrom(FatType type) { return type == FatType::fat12 ? 0xFF8 : 0xFFF8; }
uint16_t badCluster(FatType type) { return type == FatType::fat12 ? 0xFF7 : 0xFFF7; }

// The 11 bytes by which DOS compares a stored name: in capitals, blank-padded stem and extension.
std::array<uint8_t, 11> comparedName(const std::string& stem, const std::string& extension) {
    std::array<uint8_t, 11> bytes;
    bytes.fill(' ');
    for (size_t i = 0; i < stem.size() && i < 8; ++i) bytes[i] = static_cast<uint8_t>(stem[i]);
    for (size_t i = 0; i < extension.size() && i < 3; ++i) bytes[8 + i] = static_cast<uint8_t>(extension[i]);
    for (uint8_t& byte : bytes) {
        if (byte >= 'a' && byte <= 'z') byte = static_cast<uint8_t>(byte - 'a' + 'A');
    }
    return bytes;
}

std::array<uint8_t, 11> comparedName(const FatEntry& entry) {
    size_t dot = entry.name.find('.');
    if (dot == std::string::npos) return comparedName(entry.name, "");
    return comparedName(entry.name.substr(0, dot), entry.name.substr(dot + 1));
}

std::vector<std::string> pathComponents(const std::string& path) {
    std::vector<std::string> components;
    std::string current;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!current.empty()) components.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) components.push_back(current);
    return components;
}

std::string joined(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "/" + name;
}

}  // namespace

std::optional<std::array<uint8_t, 11>> shortNameBytes(const std::string& name) {
    size_t dot = name.find('.');
    std::string stem = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || extension.size() > 3) return std::nullopt;
    if (dot != std::string::npos && extension.empty()) return std::nullopt;
    for (char c : stem + extension) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || std::strchr("\"*+,./:;<=>?[\\]|", c) != nullptr) return std::nullopt;
    }
    return comparedName(stem, extension);
}

ErrorOr<void> writeInPlace(int imageDescriptor, const std::vector<ImageBytes>& writes) {
    int flags = fcntl(imageDescriptor, F_GETFL);
    if (flags < 0) return Failure{std::string("cannot write the image: ") + std::strerror(errno)};
    if ((flags & O_ACCMODE) == O_RDONLY) return Failure{"the image is open for reading only"};
    for (const ImageBytes& write : writes) {
        auto written = writeWhole(imageDescriptor, write.imageOffset, write.bytes.data(), write.bytes.size());
        if (!written) return written;
    }
    return {};
}

// ---- FatFile ----

FatFile::FatFile(std::shared_ptr<SectorDevice> device, FatLayout layout, FatEntry entry, std::string path,
                 std::vector<uint16_t> clusters)
    : device_(std::move(device)), layout_(layout), entry_(std::move(entry)), path_(std::move(path)),
      clusters_(std::move(clusters)) {}

ErrorOr<std::vector<ImagePiece>> FatFile::pieces(uint64_t offset, uint64_t length) const {
    if (offset > size() || length > size() - offset) {
        return Failure{path_ + ": bytes " + number(offset) + " to " + number(offset + length) +
                       " reach past its end at " + number(size())};
    }
    std::vector<ImagePiece> result;
    uint32_t clusterBytes = layout_.bytesPerCluster();
    while (length > 0) {
        uint64_t within = offset % clusterBytes;
        uint64_t take = std::min<uint64_t>(length, clusterBytes - within);
        uint64_t imageOffset = layout_.clusterOffset(clusters_[offset / clusterBytes]) + within;
        if (!result.empty() && result.back().imageOffset + result.back().length == imageOffset) {
            result.back().length += take;
        } else {
            result.push_back({imageOffset, take});
        }
        offset += take;
        length -= take;
    }
    return result;
}

ErrorOr<size_t> FatFile::read(uint64_t offset, uint8_t* destination, size_t count) const {
    if (offset >= size()) return size_t{0};
    size_t available = static_cast<size_t>(std::min<uint64_t>(count, size() - offset));
    auto where = pieces(offset, available);
    if (!where) return where.failure();
    for (const ImagePiece& piece : *where) {
        auto done = device_->read(piece.imageOffset, destination, piece.length);
        if (!done) return done.failure();
        destination += piece.length;
    }
    return available;
}

ErrorOr<std::vector<ImageBytes>> FatFile::placed(uint64_t offset, const uint8_t* bytes, size_t count) const {
    if (entry_.isReadOnly()) return Failure{path_ + " is read-only (its read-only attribute is set)"};
    auto where = pieces(offset, count);
    if (!where) return where.failure();
    std::vector<ImageBytes> writes;
    for (const ImagePiece& piece : *where) {
        writes.push_back({piece.imageOffset, std::vector<uint8_t>(bytes, bytes + piece.length)});
        bytes += piece.length;
    }
    return writes;
}

ErrorOr<void> FatFile::write(uint64_t offset, const uint8_t* bytes, size_t count) const {
    auto writes = placed(offset, bytes, count);
    if (!writes) return writes.failure();
    auto inFile = device_->placedInFile(*writes);
    if (!inFile) return inFile.failure();
    return writeInPlace(device_->descriptor(), *inFile);
}

ImageBytes FatFile::lastWriteBytes(DosTimestamp stamp) const {
    return {entry_.entryOffset + FatEntry::lastWriteOffset,
            {static_cast<uint8_t>(stamp.time), static_cast<uint8_t>(stamp.time >> 8),
             static_cast<uint8_t>(stamp.date), static_cast<uint8_t>(stamp.date >> 8)}};
}

ErrorOr<void> FatFile::setLastWrite(DosTimestamp stamp) {
    auto inFile = device_->placedInFile({lastWriteBytes(stamp)});
    if (!inFile) return inFile.failure();
    auto written = writeInPlace(device_->descriptor(), *inFile);
    if (written) entry_.lastWrite = stamp;
    return written;
}

// ---- FatVolume ----

// A directory to read: the root directory's fixed region, or a subdirectory's clusters.
struct FatVolume::Directory {
    bool root = true;
    std::vector<uint16_t> clusters;
};

struct FatVolume::Found {
    FatEntry entry;
    std::string path;  // in the entries' spelling
};

FatVolume::FatVolume(std::shared_ptr<SectorDevice> device, FatLayout layout)
    : device_(std::move(device)), layout_(layout),
      fat_(size_t{layout.sectorsPerFat} * layout.bytesPerSector, 0), fatSectorRead_(layout.sectorsPerFat, 0) {}

namespace {

// The volume's layout, once it is known to lie inside the image (and inside its partition).
ErrorOr<FatLayout> fitted(ErrorOr<FatLayout> layout, uint64_t roomBytes, uint64_t imageBytes, int partitionNumber) {
    if (!layout) return layout;
    layout->partitionNumber = partitionNumber;
    uint64_t volumeEnd = layout->volumeOffset + layout->volumeBytes();
    if (partitionNumber != 0 && layout->volumeBytes() > roomBytes) {
        return Failure{"the file system of " + number(layout->volumeBytes()) + " bytes is larger than partition " +
                       number(partitionNumber) + " (" + number(roomBytes) + " bytes)"};
    }
    if (volumeEnd > imageBytes) {
        return Failure{"truncated image: its file system ends at byte " + number(volumeEnd) + ", the image holds " +
                       number(imageBytes) + " bytes"};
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
    std::string named = "partition " + number(chosen);
    if (entry.type == 0) return Failure{named + " is empty (the partition table holds " + tableContents(table) + ")"};
    if (entry.type == gptProtectivePartition) return Failure{"GPT partition table (only MBR partition tables are read)"};
    if (isExtendedPartition(entry.type)) return Failure{named + " is an extended partition (its logical drives are not read)"};
    uint64_t start = uint64_t{entry.firstSector} * sectorBytes;
    uint64_t room = uint64_t{entry.sectorCount} * sectorBytes;
    if (start + room > imageBytes) {
        return Failure{"truncated image: " + named + " ends at byte " + number(start + room) + ", the image holds " +
                       number(imageBytes) + " bytes"};
    }
    uint8_t sector[sectorBytes];
    auto done = device.read(start, sector, sectorBytes);
    if (!done) return done.failure();
    if (auto other = otherFileSystem(sector)) return Failure{named + ": " + other->message};
    if (!startsWithJump(sector)) {
        return Failure{named + " (" + partitionTypeName(entry.type) + ") does not start with a FAT boot sector"};
    }
    auto layout = fitted(layoutFromBootSector(sector, start), room, imageBytes, chosen);
    if (!layout) return Failure{named + ": " + layout.error()};
    return layout;
}

// Which volume of the image to read, and its layout.
ErrorOr<FatLayout> imageLayout(SectorDevice& device, int partitionNumber) {
    uint64_t imageBytes = device.size();
    if (imageBytes < sectorBytes) {
        return Failure{"truncated image: " + number(imageBytes) + " bytes, less than one sector"};
    }
    uint8_t sector[sectorBytes];
    auto done = device.read(0, sector, sectorBytes);
    if (!done) return done.failure();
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

}  // namespace

ErrorOr<FatVolume> FatVolume::open(std::shared_ptr<SectorDevice> device, int partitionNumber) {
    auto layout = imageLayout(*device, partitionNumber);
    if (!layout) return layout.failure();
    return FatVolume(std::move(device), *layout);
}

ErrorOr<FatVolume> FatVolume::open(int imageDescriptor, int partitionNumber) {
    auto device = RawDevice::ofFile(imageDescriptor);
    if (!device) return device.failure();
    return open(std::move(device.value()), partitionNumber);
}

ErrorOr<uint16_t> FatVolume::fatEntry(uint32_t cluster) const {
    // A FAT12 entry takes a byte and a half, so it may straddle two sectors.
    uint64_t at = layout_.type == FatType::fat12 ? uint64_t{cluster} * 3 / 2 : uint64_t{cluster} * 2;
    for (uint64_t byte = at; byte <= at + 1; ++byte) {
        uint32_t sectorNumber = static_cast<uint32_t>(byte / layout_.bytesPerSector);
        if (fatSectorRead_[sectorNumber]) continue;
        uint64_t within = uint64_t{sectorNumber} * layout_.bytesPerSector;
        auto done = device_->read(layout_.fatOffset(0) + within, &fat_[within], layout_.bytesPerSector);
        if (!done) return done.failure();
        fatSectorRead_[sectorNumber] = true;
    }
    uint16_t pair = word(&fat_[at]);
    if (layout_.type == FatType::fat16) return pair;
    return static_cast<uint16_t>(cluster % 2 == 0 ? pair & 0xFFF : pair >> 4);
}

ErrorOr<const std::vector<uint8_t>*> FatVolume::sector(uint64_t offset, bool keep, std::vector<uint8_t>& scratch) const {
    auto known = directorySectors_.find(offset);
    if (known != directorySectors_.end()) return &known->second;
    scratch.resize(layout_.bytesPerSector);
    auto done = device_->read(offset, scratch.data(), scratch.size());
    if (!done) return done.failure();
    if (!keep) return &scratch;
    return &directorySectors_.emplace(offset, scratch).first->second;
}

void FatVolume::noteWritten(const std::vector<ImageBytes>& writes) {
    uint64_t sectorLength = layout_.bytesPerSector;
    for (const ImageBytes& write : writes) {
        for (size_t i = 0; i < write.bytes.size(); ++i) {
            uint64_t at = write.imageOffset + i;
            uint64_t start = at - (at - layout_.volumeOffset) % sectorLength;
            auto known = directorySectors_.find(start);
            if (known != directorySectors_.end()) known->second[at - start] = write.bytes[i];
        }
    }
}

ErrorOr<std::vector<uint16_t>> FatVolume::chainOf(uint16_t firstCluster, const std::string& what) const {
    uint32_t lastCluster = layout_.clusterCount + 1;
    std::string dataArea = " (the data area's clusters are 2 to " + number(lastCluster) + ")";
    if (firstCluster < 2 || firstCluster > lastCluster) {
        return Failure{what + ": its first cluster " + number(firstCluster) + " lies outside the data area" + dataArea};
    }
    std::vector<uint8_t> seen(lastCluster + 1, 0);
    std::vector<uint16_t> chain;
    uint16_t cluster = firstCluster;
    while (true) {
        if (seen[cluster]) return Failure{what + ": its cluster chain loops back to cluster " + number(cluster)};
        seen[cluster] = true;
        chain.push_back(cluster);
        auto next = fatEntry(cluster);
        if (!next) return next.failure();
        if (*next >= endOfChainFrom(layout_.type)) return chain;
        if (*next == 0) return Failure{what + ": its cluster chain runs into a free cluster after cluster " + number(cluster)};
        if (*next == badCluster(layout_.type)) {
            return Failure{what + ": its cluster chain runs into a bad cluster after cluster " + number(cluster)};
        }
        if (*next < 2 || *next > lastCluster) {
            return Failure{what + ": cluster " + number(cluster) + " leads to cluster " + number(*next) +
                           ", outside the data area" + dataArea};
        }
        cluster = *next;
    }
}

ErrorOr<std::vector<FatEntry>> FatVolume::entriesOf(const Directory& directory, bool keep) const {
    // The sectors that hold the directory's entries, in order, and how many entries the root holds.
    std::vector<uint64_t> sectors;
    uint64_t sectorLength = layout_.bytesPerSector;
    uint64_t entryLimit = UINT64_MAX;
    if (directory.root) {
        for (uint32_t i = 0; i < layout_.rootSectors(); ++i) sectors.push_back(layout_.rootOffset() + i * sectorLength);
        entryLimit = layout_.rootEntryCount;
    } else {
        for (uint16_t cluster : directory.clusters) {
            for (uint32_t i = 0; i < layout_.sectorsPerCluster; ++i)
                sectors.push_back(layout_.clusterOffset(cluster) + i * sectorLength);
        }
    }
    std::vector<FatEntry> entries;
    uint64_t seen = 0;
    std::vector<uint8_t> scratch;
    for (uint64_t offset : sectors) {
        auto read = sector(offset, keep, scratch);
        if (!read) return read.failure();
        const std::vector<uint8_t>& bytes = **read;
        for (size_t at = 0; at + directoryEntryBytes <= bytes.size(); at += directoryEntryBytes) {
            if (seen++ == entryLimit) return entries;
            const uint8_t* raw = &bytes[at];
            // A first byte of 0 marks the end of the directory: nothing after it is in use.
            if (raw[0] == 0x00) return entries;
            if (raw[0] == 0xE5) continue;  // deleted
            uint8_t attributes = raw[11];
            // The pieces of a long name carry the attributes 0Fh, the volume label's bit among them, so that DOS
            // passes over them as it passes over the label.
            if ((attributes & FatEntry::volumeLabelAttribute) != 0) continue;
            if (std::memcmp(raw, ".          ", 11) == 0 || std::memcmp(raw, "..         ", 11) == 0) continue;
            std::string stem(reinterpret_cast<const char*>(raw), 8);
            std::string extension(reinterpret_cast<const char*>(raw + 8), 3);
            // A stored first byte of 05h stands for E5h, which would read as deleted.
            if (raw[0] == 0x05) stem[0] = static_cast<char>(0xE5);
            stem.erase(stem.find_last_not_of(' ') + 1);
            extension.erase(extension.find_last_not_of(' ') + 1);
            FatEntry entry;
            entry.name = extension.empty() ? stem : stem + "." + extension;
            entry.attributes = attributes;
            entry.size = doubleWord(raw + 28);
            entry.firstCluster = word(raw + 26);
            entry.lastWrite = {word(raw + FatEntry::lastWriteOffset + 2), word(raw + FatEntry::lastWriteOffset)};
            entry.entryOffset = offset + at;
            entries.push_back(entry);
        }
    }
    return entries;
}

ErrorOr<std::optional<FatVolume::Found>> FatVolume::walk(const std::string& path) const {
    std::vector<std::string> components = pathComponents(path);
    if (components.empty()) return std::optional<Found>();
    Directory directory;
    std::string spelled;
    for (size_t i = 0; i < components.size(); ++i) {
        auto wanted = shortNameBytes(components[i]);
        if (!wanted) return Failure{"not a DOS file name: " + components[i]};
        auto entries = entriesOf(directory);
        if (!entries) return entries.failure();
        auto match = std::find_if(entries->begin(), entries->end(),
                                  [&](const FatEntry& entry) { return comparedName(entry) == *wanted; });
        if (match == entries->end()) return std::optional<Found>();
        spelled = joined(spelled, match->name);
        if (i + 1 == components.size()) return std::optional<Found>(Found{*match, spelled});
        if (!match->isDirectory()) return std::optional<Found>();
        auto clusters = chainOf(match->firstCluster, spelled);
        if (!clusters) return clusters.failure();
        directory = Directory{false, std::move(clusters.value())};
    }
    return std::optional<Found>();
}

ErrorOr<std::vector<FatEntry>> FatVolume::list(const std::string& directoryPath) const {
    if (pathComponents(directoryPath).empty()) return entriesOf(Directory{});
    auto found = walk(directoryPath);
    if (!found) return found.failure();
    if (!found->has_value()) return Failure{"no directory " + directoryPath + " in the image"};
    const Found& directory = **found;
    if (!directory.entry.isDirectory()) return Failure{directory.path + " is a file, not a directory"};
    auto clusters = chainOf(directory.entry.firstCluster, directory.path);
    if (!clusters) return clusters.failure();
    return entriesOf(Directory{false, std::move(clusters.value())});
}

ErrorOr<std::optional<FatEntry>> FatVolume::find(const std::string& path) const {
    auto found = walk(path);
    if (!found) return found.failure();
    if (!found->has_value()) return std::optional<FatEntry>();
    return std::optional<FatEntry>((*found)->entry);
}

ErrorOr<std::optional<FatFile>> FatVolume::openFile(const std::string& path) const {
    auto found = walk(path);
    if (!found) return found.failure();
    if (!found->has_value() || (*found)->entry.isDirectory()) return std::optional<FatFile>();
    const FatEntry& entry = (*found)->entry;
    const std::string& spelled = (*found)->path;
    uint32_t clusterBytes = layout_.bytesPerCluster();
    uint64_t neededClusters = (uint64_t{entry.size} + clusterBytes - 1) / clusterBytes;
    std::vector<uint16_t> clusters;
    if (entry.firstCluster != 0 || entry.size != 0) {
        auto chain = chainOf(entry.firstCluster, spelled);
        if (!chain) return chain.failure();
        clusters = std::move(chain.value());
    }
    std::string chainText = number(clusters.size()) + " clusters of " + number(clusterBytes) + " bytes for its " +
                            number(entry.size) + " bytes";
    if (clusters.size() < neededClusters) return Failure{spelled + ": its cluster chain is too short: " + chainText};
    if (clusters.size() > neededClusters) return Failure{spelled + ": its cluster chain is too long: " + chainText};
    auto shared = checkNotShared(entry, spelled, clusters);
    if (!shared) return shared.failure();
    return std::optional<FatFile>(FatFile(device_, layout_, entry, spelled, std::move(clusters)));
}

// Which entry's chain reached each cluster first, and which other reached it too: every chain of the volume's tree
// followed once, as far as it is its own.
struct FatVolume::Survey {
    struct Owner {
        uint64_t entryOffset;
        uint32_t parent;  // 1 + the index of the directory that holds it; 0 for the root directory
        std::string name;
        uint16_t firstCluster;
    };
    std::vector<Owner> owners;
    std::vector<uint32_t> owner;   // by cluster: 1 + the index of the first owner whose chain reached it; 0: none
    std::vector<uint32_t> sharer;  // by cluster: 1 + the index of a later one that reached it too; 0: none

    std::string pathOf(uint32_t number) const {
        std::string path;
        for (uint32_t at = number; at != 0; at = owners[at - 1].parent)
            path = path.empty() ? owners[at - 1].name : owners[at - 1].name + "/" + path;
        return path;
    }
};

ErrorOr<void> FatVolume::survey() const {
    if (survey_) return {};
    auto found = std::make_shared<Survey>();
    uint32_t lastCluster = layout_.clusterCount + 1;
    found->owner.assign(lastCluster + 1, 0);
    found->sharer.assign(lastCluster + 1, 0);
    // Directories to read, with the owner number of each (0 for the root): breadth first, each read once, and
    // only over the clusters its own chain took, since any others were taken, and read, by an earlier chain.
    struct Pending {
        Directory directory;
        uint32_t number;
    };
    std::vector<Pending> pending{{Directory{}, 0}};
    for (size_t next = 0; next < pending.size(); ++next) {
        auto entries = entriesOf(pending[next].directory, false);
        if (!entries) return entries.failure();
        uint32_t parent = pending[next].number;
        pending[next].directory.clusters = {};
        for (const FatEntry& entry : *entries) {
            if (entry.firstCluster < 2 || entry.firstCluster > lastCluster) continue;
            found->owners.push_back({entry.entryOffset, parent, entry.name, entry.firstCluster});
            auto number = static_cast<uint32_t>(found->owners.size());
            std::vector<uint16_t> taken;
            uint32_t cluster = entry.firstCluster;
            while (cluster >= 2 && cluster <= lastCluster) {
                if (found->owner[cluster] != 0) {
                    // Another chain took it first (a chain that loops back into itself is its own open's refusal).
                    if (found->owner[cluster] != number) found->sharer[cluster] = number;
                    break;
                }
                found->owner[cluster] = number;
                if (entry.isDirectory()) taken.push_back(static_cast<uint16_t>(cluster));
                // The end of a chain, a bad cluster's mark and a free one's all lie outside the data area's numbers.
                auto following = fatEntry(cluster);
                if (!following) return following.failure();
                cluster = *following;
            }
            if (entry.isDirectory() && !taken.empty() && taken.front() == entry.firstCluster)
                pending.push_back({Directory{false, std::move(taken)}, number});
        }
    }
    survey_ = std::move(found);
    return {};
}

ErrorOr<void> FatVolume::checkNotShared(const FatEntry& entry, const std::string& path,
                                        const std::vector<uint16_t>& clusters) const {
    if (clusters.empty()) return {};
    auto done = survey();
    if (!done) return done;
    const Survey& found = *survey_;
    for (uint16_t cluster : clusters) {
        if (found.sharer[cluster] == 0) continue;
        uint32_t other = found.owner[cluster];
        if (found.owners[other - 1].entryOffset == entry.entryOffset) other = found.sharer[cluster];
        std::string otherPath = found.pathOf(other);
        if (found.owners[other - 1].firstCluster == cluster) {
            return Failure{path + ": its cluster " + number(cluster) + " is also the first cluster of " + otherPath +
                           " (cross-linked)"};
        }
        return Failure{path + ": its cluster " + number(cluster) + " is also in the chain of " + otherPath +
                       " (cross-linked)"};
    }
    return {};
}
