// FAT12 and FAT16 volumes in disk images: directories and cluster chains followed by DOS's rules, each FAT and
// directory sector read once as they are needed, and every chain checked against every other before a file opens.
// The layout is read in fat_layout.cpp, a file's bytes in fat_file.cpp.
#include "pc/emulated/fat_volume.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t directoryEntryBytes = 32;

// The FAT entry values that end a chain and that mark a bad cluster.
uint16_t endOfChainFrom(FatType type) { return type == FatType::fat12 ? 0xFF8 : 0xFFF8; }
// Lies one below the first end-of-chain value, so the two marks can be told apart by chainOf.
uint16_t badCluster(FatType type) { return type == FatType::fat12 ? 0xFF7 : 0xFFF7; }

// The 11 bytes by which DOS compares a stored name: in capitals, blank-padded stem and extension.
std::array<uint8_t, 11> comparedName(const std::string& stem, const std::string& extension) {
    std::array<uint8_t, 11> bytes;
    bytes.fill(' ');
    // Characters beyond the eighth are ignored here, and beyond the third in the extension;
    // shortNameBytes refuses such names before it calls this.
    for (size_t i = 0; i < stem.size() && i < 8; ++i) bytes[i] = static_cast<uint8_t>(stem[i]);
    for (size_t i = 0; i < extension.size() && i < 3; ++i) bytes[8 + i] = static_cast<uint8_t>(extension[i]);
    for (uint8_t& byte : bytes) {
        // Only a to z are changed. Bytes above 7Fh, such as accented letters, are compared as they
        // are stored.
        if (byte >= 'a' && byte <= 'z') byte = static_cast<uint8_t>(byte - 'a' + 'A');
    }
    return bytes;
}

// Takes apart again the name that entriesOf put together, so that a stored name and a requested
// one meet in the same 11-byte form.
std::array<uint8_t, 11> comparedName(const FatEntry& entry) {
    size_t dot = entry.name.find('.');
    if (dot == std::string::npos) return comparedName(entry.name, "");
    return comparedName(entry.name.substr(0, dot), entry.name.substr(dot + 1));
}

// Splits at both kinds of slash and drops empty parts, so "\GAMES//SAVE.DAT" gives GAMES and
// SAVE.DAT, while "" and "/" give no parts, which stands for the root directory.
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

// The root directory's path is the empty string, so names in it get no leading slash.
std::string joined(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "/" + name;
}

}  // namespace

// Gives nothing for a name that can't be stored in 8.3 form. README and A.TXT pass; "README."
// fails for its empty extension, and ".." for its empty stem, so paths can't climb with it.
std::optional<std::array<uint8_t, 11>> shortNameBytes(const std::string& name) {
    size_t dot = name.find('.');
    std::string stem = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || extension.size() > 3) return std::nullopt;
    if (dot != std::string::npos && extension.empty()) return std::nullopt;
    // The stem ends at the first dot, so a second dot lands in the extension and is refused here:
    // A.B.C has the extension B.C. Control characters and blanks are caught by the comparison,
    // including a zero byte, which strchr would take for its terminator.
    for (char c : stem + extension) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || std::strchr("\"*+,./:;<=>?[\\]|", c) != nullptr) return std::nullopt;
    }
    return comparedName(stem, extension);
}

// A directory to read: the root directory's fixed region, or a subdirectory's clusters.
struct FatVolume::Directory {
    // A default Directory is the root, whose region is fixed by the layout; the clusters count
    // only when this is false.
    bool root = true;
    std::vector<uint16_t> clusters;
};

// The entry that a path led to, with the path rebuilt from the stored names, which the messages
// use.
struct FatVolume::Found {
    FatEntry entry;
    std::string path;  // in the entries' spelling
};

FatVolume::FatVolume(std::shared_ptr<SectorDevice> device, FatLayout layout)
    : device_(std::move(device)), layout_(layout),
      fat_(size_t{layout.sectorsPerFat} * layout.bytesPerSector, 0), fatSectorRead_(layout.sectorsPerFat, false) {}
ErrorOr<FatVolume> FatVolume::open(std::shared_ptr<SectorDevice> device, int partitionNumber) {
    FatLayout layout = TRY(volumeLayout(*device, partitionNumber));
    return FatVolume(std::move(device), layout);
}

ErrorOr<FatVolume> FatVolume::open(int imageDescriptor, int partitionNumber) {
    return open(TRY(RawDevice::ofFile(imageDescriptor)), partitionNumber);
}

ErrorOr<uint16_t> FatVolume::fatEntry(uint32_t cluster) const {
    // A FAT12 entry takes a byte and a half, so it may straddle two sectors.
    uint64_t at = layout_.type == FatType::fat12 ? uint64_t{cluster} * 3 / 2 : uint64_t{cluster} * 2;
    for (uint64_t byte = at; byte <= at + 1; ++byte) {
        uint32_t sectorNumber = static_cast<uint32_t>(byte / layout_.bytesPerSector);
        if (fatSectorRead_[sectorNumber]) continue;
        uint64_t within = uint64_t{sectorNumber} * layout_.bytesPerSector;
        TRY(device_->read(layout_.fatOffset(0) + within, &fat_[within], layout_.bytesPerSector));
        fatSectorRead_[sectorNumber] = true;
    }
    uint16_t pair = littleEndian16(&fat_[at]);
    if (layout_.type == FatType::fat16) return pair;
    return static_cast<uint16_t>(cluster % 2 == 0 ? pair & 0xFFF : pair >> 4);
}

ErrorOr<const std::vector<uint8_t>*> FatVolume::sector(uint64_t offset, bool keep, std::vector<uint8_t>& scratch) const {
    auto known = directorySectors_.find(offset);
    if (known != directorySectors_.end()) return &known->second;
    scratch.resize(layout_.bytesPerSector);
    TRY(device_->read(offset, scratch.data(), scratch.size()));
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
    std::string dataArea = " (the data area's clusters are 2 to " + std::to_string(lastCluster) + ")";
    if (firstCluster < 2 || firstCluster > lastCluster) {
        return Failure{what + ": its first cluster " + std::to_string(firstCluster) + " lies outside the data area" + dataArea};
    }
    std::vector<bool> seen(lastCluster + 1, false);
    std::vector<uint16_t> chain;
    uint16_t cluster = firstCluster;
    while (true) {
        if (seen[cluster]) return Failure{what + ": its cluster chain loops back to cluster " + std::to_string(cluster)};
        seen[cluster] = true;
        chain.push_back(cluster);
        uint16_t next = TRY(fatEntry(cluster));
        if (next >= endOfChainFrom(layout_.type)) return chain;
        if (next == 0) return Failure{what + ": its cluster chain runs into a free cluster after cluster " + std::to_string(cluster)};
        if (next == badCluster(layout_.type)) {
            return Failure{what + ": its cluster chain runs into a bad cluster after cluster " + std::to_string(cluster)};
        }
        if (next < 2 || next > lastCluster) {
            return Failure{what + ": cluster " + std::to_string(cluster) + " leads to cluster " + std::to_string(next) +
                           ", outside the data area" + dataArea};
        }
        cluster = next;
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
        const std::vector<uint8_t>& bytes = *TRY(sector(offset, keep, scratch));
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
            entry.size = littleEndian32(raw + 28);
            entry.firstCluster = littleEndian16(raw + 26);
            entry.lastWrite = {littleEndian16(raw + FatEntry::lastWriteOffset + 2), littleEndian16(raw + FatEntry::lastWriteOffset)};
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
        std::vector<FatEntry> entries = TRY(entriesOf(directory));
        auto match = std::find_if(entries.begin(), entries.end(),
                                  [&](const FatEntry& entry) { return comparedName(entry) == *wanted; });
        if (match == entries.end()) return std::optional<Found>();
        spelled = joined(spelled, match->name);
        if (i + 1 == components.size()) return std::optional<Found>(Found{*match, spelled});
        if (!match->isDirectory()) return std::optional<Found>();
        directory = Directory{false, TRY(chainOf(match->firstCluster, spelled))};
    }
    return std::optional<Found>();
}

ErrorOr<std::vector<FatEntry>> FatVolume::list(const std::string& directoryPath) const {
    if (pathComponents(directoryPath).empty()) return entriesOf(Directory{});
    std::optional<Found> found = TRY(walk(directoryPath));
    if (!found) return Failure{"no directory " + directoryPath + " in the image"};
    if (!found->entry.isDirectory()) return Failure{found->path + " is a file, not a directory"};
    return entriesOf(Directory{false, TRY(chainOf(found->entry.firstCluster, found->path))});
}

ErrorOr<std::optional<FatEntry>> FatVolume::find(const std::string& path) const {
    std::optional<Found> found = TRY(walk(path));
    if (!found) return std::optional<FatEntry>();
    return std::optional<FatEntry>(found->entry);
}

ErrorOr<std::optional<FatFile>> FatVolume::openFile(const std::string& path) const {
    std::optional<Found> found = TRY(walk(path));
    if (!found || found->entry.isDirectory()) return std::optional<FatFile>();
    const FatEntry& entry = found->entry;
    const std::string& spelled = found->path;
    uint32_t clusterBytes = layout_.bytesPerCluster();
    uint64_t neededClusters = (uint64_t{entry.size} + clusterBytes - 1) / clusterBytes;
    std::vector<uint16_t> clusters;
    if (entry.firstCluster != 0 || entry.size != 0) clusters = TRY(chainOf(entry.firstCluster, spelled));
    std::string chainText = std::to_string(clusters.size()) + " clusters of " + std::to_string(clusterBytes) + " bytes for its " +
                            std::to_string(entry.size) + " bytes";
    if (clusters.size() < neededClusters) return Failure{spelled + ": its cluster chain is too short: " + chainText};
    if (clusters.size() > neededClusters) return Failure{spelled + ": its cluster chain is too long: " + chainText};
    TRY(checkNotShared(entry, spelled, clusters));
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
        std::vector<FatEntry> entries = TRY(entriesOf(pending[next].directory, false));
        uint32_t parent = pending[next].number;
        pending[next].directory.clusters = {};
        for (const FatEntry& entry : entries) {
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
                cluster = TRY(fatEntry(cluster));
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
    TRY(survey());
    const Survey& found = *survey_;
    for (uint16_t cluster : clusters) {
        if (found.sharer[cluster] == 0) continue;
        uint32_t other = found.owner[cluster];
        if (found.owners[other - 1].entryOffset == entry.entryOffset) other = found.sharer[cluster];
        std::string otherPath = found.pathOf(other);
        if (found.owners[other - 1].firstCluster == cluster) {
            return Failure{path + ": its cluster " + std::to_string(cluster) + " is also the first cluster of " + otherPath +
                           " (cross-linked)"};
        }
        return Failure{path + ": its cluster " + std::to_string(cluster) + " is also in the chain of " + otherPath +
                       " (cross-linked)"};
    }
    return {};
}
