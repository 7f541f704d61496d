// VMDK files (VMware's): a monolithic sparse VMDK maps the disk in grains through its grain directory and grain
// tables, written in place only in a grain that the file holds; a monolithic flat VMDK is a text descriptor that
// names one raw extent, which is the disk. A stream-optimized VMDK (compressed grains) and a disk with a parent are
// refused.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "pc/emulated/sector_device.h"

namespace {

constexpr uint32_t vmdkSector = 512;
constexpr uint32_t compressedGrains = 1u << 16;
constexpr uint32_t zeroedGrain = 1;

// Looks a disk byte up in two levels: the directory, held in memory, gives the place of a grain
// table, and that table's entry gives the place of the grain. Tables are not loaded whole; each
// entry is read when first needed and then kept in entries_.
class SparseVmdk : public MappedDevice {
public:
    SparseVmdk(int descriptor, uint64_t size, uint64_t grainBytes, uint32_t entriesPerTable,
               std::vector<uint64_t> directory, std::string fileName)
        : MappedDevice(descriptor, size), grainBytes_(grainBytes), entriesPerTable_(entriesPerTable),
          directory_(std::move(directory)), fileName_(std::move(fileName)) {}
    std::string kind() const override { return "monolithic sparse VMDK"; }

protected:
    // With 64 KiB grains and 512 entries to a table, disk byte 40,000,000 is byte 23,040 of grain
    // 610. That grain is entry 98 of table 1, found 392 bytes into the table, and the extent is
    // the grain's remaining 42,496 bytes.
    ErrorOr<DiskExtent> extentAt(uint64_t offset) override {
        uint64_t grain = offset / grainBytes_;
        uint64_t within = offset % grainBytes_;
        DiskExtent extent;
        extent.length = grainBytes_ - within;
        uint64_t table = grain / entriesPerTable_;
        // Stays 0 when the directory has no table for this grain, so a missing table and an empty
        // entry both end as zeros below.
        uint32_t entry = 0;
        if (table < directory_.size() && directory_[table] != 0) {
            uint64_t at = directory_[table] * vmdkSector + grain % entriesPerTable_ * 4;
            // Zero entries are kept too. An entry changed in the file later would not be seen, so
            // code that adds grains must also update entries_.
            auto known = entries_.find(at);
            if (known == entries_.end()) {
                uint8_t bytes[4];
                TRY(readFileWhole(descriptor_, at, bytes, sizeof bytes));
                known = entries_.emplace(at, littleEndian32(bytes)).first;
            }
            entry = known->second;
        }
        if (entry == 0 || entry == zeroedGrain) {
            extent.kind = DiskExtent::zeros;
            extent.notWritable = "the VMDK holds no grain for disk byte " + std::to_string(offset) +
                                 " yet (a write there would need a new grain): " + convertAdvice(fileName_);
            return extent;
        }
        // Entries count sectors. Without the widening, the product would overflow 32 bits from
        // sector 8,388,608 on, which is 4 GiB into the file.
        extent.fileOffset = uint64_t{entry} * vmdkSector + within;
        return extent;
    }

private:
    uint64_t grainBytes_;
    uint32_t entriesPerTable_;
    std::vector<uint64_t> directory_;
    std::string fileName_;
    std::unordered_map<uint64_t, uint32_t> entries_;
};

// The value of a key of a descriptor's text: createType="monolithicSparse" -> monolithicSparse.
std::string descriptorValue(const std::string& text, const std::string& key) {
    // The newline ties the key to the start of a line, so that CID is not found inside parentCID.
    // For a key on the first line to be found, the caller must put a newline before the text.
    size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "";
    size_t start = at + key.size() + 2;
    // On a last line without a newline, find gives npos and the length is still huge, so substr
    // takes the rest of the text.
    std::string value = text.substr(start, text.find('\n', start) - start);
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

bool isVmdkSparse(const uint8_t* head) { return std::memcmp(head, "KDMV", 4) == 0; }

// Reads header fields up to byte 63 of head; offsets and sizes there are in sectors. Whatever can
// be refused from the header or the embedded text is refused before the directory is read.
ErrorOr<std::shared_ptr<SectorDevice>> openVmdk(int descriptor, const uint8_t* head, const std::string& fileName) {
    uint32_t flags = littleEndian32(head + 8);
    uint64_t capacity = littleEndian64(head + 12);
    uint64_t grainSectors = littleEndian64(head + 20);
    uint64_t textOffset = littleEndian64(head + 28);
    uint64_t textSectors = littleEndian64(head + 36);
    uint32_t entriesPerTable = littleEndian32(head + 44);
    uint64_t directoryOffset = littleEndian64(head + 56);
    if ((flags & compressedGrains) != 0)
        return Failure{"stream-optimized VMDK (compressed grains), which setup neither reads nor writes: " +
                       convertAdvice(fileName)};
    // The cap of 64 sectors limits the buffer to 32 KiB, whatever length the header claims.
    std::string text(static_cast<size_t>(std::min<uint64_t>(textSectors, 64) * vmdkSector), '\0');
    // An image without embedded text skips the parent and type checks and is judged by its header
    // alone.
    if (textOffset != 0 && !text.empty()) {
        TRY(readFileWhole(descriptor, textOffset * vmdkSector, reinterpret_cast<uint8_t*>(text.data()), text.size()));
        text = "\n" + text;
        std::string parent = descriptorValue(text, "parentCID");
        // A missing parentCID counts as no parent, just as ffffffff does.
        if (!parent.empty() && parent != "ffffffff")
            return Failure{"VMDK with a parent disk: its sectors may lie there, and setup reads only standalone "
                           "disks; " + convertAdvice(fileName)};
        std::string type = descriptorValue(text, "createType");
        if (type == "streamOptimized")
            return Failure{"stream-optimized VMDK, which setup neither reads nor writes: " + convertAdvice(fileName)};
    }
    uint64_t grainBytes = grainSectors * vmdkSector;
    // A power of two has no bit in common with the number below it: 128 passes, while 96 & 95
    // leaves 64. The test must precede the divisions below, as it also excludes zero.
    if (grainSectors < 8 || grainSectors > 2048 || (grainSectors & (grainSectors - 1)) != 0 || entriesPerTable != 512)
        return Failure{"VMDK with an impossible header (grains of " + std::to_string(grainSectors) + " sectors, " +
                       std::to_string(entriesPerTable) + " entries to a grain table)"};
    // Both divisions round up, so a partly filled last grain or table counts. 100,000 sectors in
    // grains of 128 make 782 grains, which need 2 tables.
    uint64_t grains = (capacity + grainSectors - 1) / grainSectors;
    uint64_t tables = (grains + entriesPerTable - 1) / entriesPerTable;
    // Dividing the limit instead of multiplying capacity avoids overflow, and makes the capacity *
    // vmdkSector below fit.
    if (capacity > largestContainerDisk / vmdkSector)
        return Failure{"VMDK of " + std::to_string(capacity) + " sectors, more than setup reads"};
    auto directory = TRY(readTable(descriptor, directoryOffset * vmdkSector, tables, 4, false));
    return std::shared_ptr<SectorDevice>(std::make_shared<SparseVmdk>(
        descriptor, capacity * vmdkSector, grainBytes, entriesPerTable, std::move(directory), fileName));
}

// Has three outcomes: an empty optional when the text is no descriptor, a Failure for a descriptor
// that cannot be used, and otherwise the extent. It opens no file; it just reports the extent's
// name, place and size.
ErrorOr<std::optional<FlatExtent>> vmdkFlatExtent(const std::string& text) {
    if (text.rfind("# Disk DescriptorFile", 0) != 0) return std::optional<FlatExtent>();
    FlatExtent flat;
    std::string lines = "\n" + text;
    std::string type = descriptorValue(lines, "createType");
    std::string parent = descriptorValue(lines, "parentCID");
    if (!parent.empty() && parent != "ffffffff")
        return Failure{"VMDK with a parent disk: its sectors may lie there, and setup reads only standalone disks"};
    if (type != "monolithicFlat")
        return Failure{"VMDK descriptor of type " + (type.empty() ? std::string("unknown") : type) +
                       " (monolithic sparse and monolithic flat are read)"};
    // One extent line: RW 2880 FLAT "disk-flat.vmdk" 0
    int extents = 0;
    size_t at = 0;
    // Each turn starts just after a newline, so the one put before the text brings in the first
    // line as well.
    while ((at = lines.find('\n', at)) != std::string::npos) {
        ++at;
        std::string line = lines.substr(at, lines.find('\n', at) - at);
        char access[8] = {}, kind[8] = {}, name[256] = {};
        unsigned long long sectors = 0, offset = 0;
        // The widths leave room for the closing zero in each array. The last number may be absent,
        // which gives 4 fields and a start of 0. The line above gives 5 fields and 1,474,560
        // bytes.
        int fields = std::sscanf(line.c_str(), "%7s %llu %7s \"%255[^\"]\" %llu", access, &sectors, kind, name, &offset);
        if (fields < 4 || std::strcmp(kind, "FLAT") != 0) continue;
        ++extents;
        flat.extentName = name;
        flat.bytes = sectors * vmdkSector;
        flat.startBytes = fields == 5 ? offset * vmdkSector : 0;
        // Any access word other than RW makes the extent read-only.
        flat.readOnly = std::strcmp(access, "RW") != 0;
    }
    // Each FLAT line overwrites flat, so its contents count only if there was exactly one; none at
    // all is refused too.
    if (extents != 1) return Failure{"VMDK of " + std::to_string(extents) + " flat extents (one is read)"};
    if (flat.extentName.find('/') != std::string::npos)
        return Failure{"VMDK whose extent lies in another directory (" + flat.extentName + ")"};
    return std::optional<FlatExtent>(flat);
}
