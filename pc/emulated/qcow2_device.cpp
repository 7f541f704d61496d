// qcow2 files (QEMU's), versions 2 and 3: the disk's clusters found through the L1 and L2 tables. Written in place
// only in a cluster that the file holds for this disk alone (its reference count 1, not shared with a snapshot),
// neither compressed nor marked all zeros. An encrypted file, one with a backing file or an external data file,
// and one marked corrupt are refused; one left dirty by QEMU is read but not written.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "pc/emulated/sector_device.h"

namespace {

// Opens a qcow2 disk and maps its bytes to places in the host file. openQcow2 checks the header,
// refuses what cannot be mapped and loads the L1 table into a Qcow2 device. The read and
// filePieces of MappedDevice then call extentAt for one cluster at a time, which goes from the L1
// entry to the L2 entry to the host cluster and looks up its reference count to decide whether it
// may be written in place. The numbers in the file are big-endian.
constexpr uint64_t offsetMask = 0x00FFFFFFFFFFFE00ULL;
constexpr uint64_t compressedFlag = 1ULL << 62;
constexpr uint64_t zeroFlag = 1ULL;

class Qcow2 : public MappedDevice {
public:
    Qcow2(int descriptor, uint64_t size, uint32_t clusterBits, std::vector<uint64_t> l1, uint64_t refcountTable,
          uint32_t refcountOrder, std::string notWritable, std::string fileName, int version)
        : MappedDevice(descriptor, size), clusterBits_(clusterBits), l1_(std::move(l1)),
          refcountTable_(refcountTable), refcountOrder_(refcountOrder), notWritable_(std::move(notWritable)),
          fileName_(std::move(fileName)), version_(version) {}
    std::string kind() const override { return "qcow2 version " + std::to_string(version_); }

protected:
    // With 64 KB clusters an L2 table has 8192 entries. Disk byte 0x20012345 is in cluster 8193,
    // so L1 entry 1 and L2 entry 1 map it; within is 0x2345, and the extent runs 0xDCBB bytes to
    // the cluster's end.
    ErrorOr<DiskExtent> extentAt(uint64_t offset) override {
        uint64_t clusterBytes = 1ULL << clusterBits_;
        uint64_t within = offset & (clusterBytes - 1);
        uint64_t entriesPerTable = clusterBytes / 8;
        uint64_t cluster = offset >> clusterBits_;
        DiskExtent extent;
        extent.length = clusterBytes - within;
        std::string where = " for disk byte " + std::to_string(offset);
        uint64_t l1Index = cluster / entriesPerTable;
        // A zero L1 entry means that no L2 table exists for this range; entry then stays 0 and the
        // cluster reads as zeros below.
        uint64_t l2Table = l1Index < l1_.size() ? l1_[l1Index] & offsetMask : 0;
        uint64_t entry = 0;
        if (l2Table != 0) {
            entry = TRY(tableEntry(l2Table + (cluster % entriesPerTable) * 8));
        }
        // Tested before the host offset is taken, because the bits of a compressed entry are laid
        // out differently and offsetMask would not give a cluster's place.
        if ((entry & compressedFlag) != 0) {
            extent.kind = DiskExtent::unreadable;
            extent.unreadableWhy = "the qcow2 file holds a compressed cluster" + where + ", which setup does not read: " +
                                   convertAdvice(fileName_);
            return extent;
        }
        uint64_t host = entry & offsetMask;
        // Bit 0 marks an all-zeros cluster only from version 3 on. Such an entry may still carry a
        // host offset, whose old bytes must not be read.
        if (host == 0 || (version_ >= 3 && (entry & zeroFlag) != 0)) {
            extent.kind = DiskExtent::zeros;
            extent.notWritable = "the qcow2 file holds no cluster" + where +
                                 " yet (a write there would need a new cluster): " + convertAdvice(fileName_);
            return extent;
        }
        extent.fileOffset = host + within;
        // Ends here for a dirty file, so that its possibly stale reference counts are not relied
        // on; the extent can still be read.
        if (!notWritable_.empty()) {
            extent.notWritable = notWritable_;
            return extent;
        }
        uint64_t count = TRY(referenceCount(host));
        if (count != 1)
            extent.notWritable = "the qcow2 file's cluster" + where + " is shared with a snapshot (reference count " +
                                 std::to_string(count) + "), so writing it would change the snapshot too: " +
                                 convertAdvice(fileName_);
        return extent;
    }

private:
    // Entries of the L2 tables and of the refcount table share one cache, keyed by their byte
    // offset in the file. An entry is read from the file once, so a change made to these tables
    // while the device is open would go unnoticed.
    ErrorOr<uint64_t> tableEntry(uint64_t at) {
        auto known = entries_.find(at);
        if (known != entries_.end()) return known->second;
        uint8_t bytes[8];
        TRY(readFileWhole(descriptor_, at, bytes, sizeof bytes));
        uint64_t value = bigEndian64(bytes);
        entries_.emplace(at, value);
        return value;
    }

    // With 64 KB clusters and 16-bit counts a refcount block holds 32768 counts. Host offset
    // 0x50000 is cluster 5, so the block comes from table entry 0 and the count is the two bytes
    // at offset 10 in it.
    ErrorOr<uint64_t> referenceCount(uint64_t host) {
        uint64_t clusterBytes = 1ULL << clusterBits_;
        uint64_t bits = 1ULL << refcountOrder_;
        uint64_t perBlock = clusterBytes * 8 / bits;
        uint64_t index = host >> clusterBits_;
        uint64_t blockOffset = TRY(tableEntry(refcountTable_ + index / perBlock * 8)) & offsetMask;
        // No refcount block means a count of 0 for the clusters it would cover; extentAt accepts
        // only 1, so they are not written.
        if (blockOffset == 0) return uint64_t{0};
        uint64_t bit = index % perBlock * bits;
        // Eight bytes hold the widest count, 64 bits, because openQcow2 refuses a refcountOrder
        // above 6.
        uint8_t bytes[8] = {};
        uint64_t byteCount = bits >= 8 ? bits / 8 : 1;
        TRY(readFileWhole(descriptor_, blockOffset + bit / 8, bytes, byteCount));
        if (bits < 8) return uint64_t{(bytes[0] >> (8 - bits - bit % 8)) & ((1u << bits) - 1)};
        uint64_t value = 0;
        for (uint64_t i = 0; i < byteCount; ++i) value = value << 8 | bytes[i];
        return value;
    }

    uint32_t clusterBits_;
    std::vector<uint64_t> l1_;
    uint64_t refcountTable_;
    uint32_t refcountOrder_;
    std::string notWritable_;
    std::string fileName_;
    int version_;
    std::unordered_map<uint64_t, uint64_t> entries_;
};

}  // namespace

bool isQcow2(const uint8_t* head) { return std::memcmp(head, "QFI\xFB", 4) == 0; }

ErrorOr<std::shared_ptr<SectorDevice>> openQcow2(int descriptor, const uint8_t* head, const std::string& fileName) {
    uint32_t version = bigEndian32(head + 4);
    if (version != 2 && version != 3) return Failure{"qcow2 of version " + std::to_string(version) + " (2 and 3 are read)"};
    if (bigEndian64(head + 8) != 0)
        return Failure{"qcow2 with a backing file: its sectors may lie there, and setup reads only standalone disks; " +
                       convertAdvice(fileName)};
    uint32_t clusterBits = bigEndian32(head + 20);
    uint64_t size = bigEndian64(head + 24);
    if (bigEndian32(head + 32) != 0) return Failure{"encrypted qcow2, which setup does not read: " + convertAdvice(fileName)};
    uint32_t l1Size = bigEndian32(head + 36);
    uint64_t l1Offset = bigEndian64(head + 40);
    uint64_t refcountTable = bigEndian64(head + 48);
    // Counts are 2^4 = 16 bits wide in version 2, whose header has no field for the width; version
    // 3 states it at byte 96.
    uint32_t refcountOrder = 4;
    std::string notWritable;
    if (version == 3) {
        uint64_t incompatible = bigEndian64(head + 72);
        if ((incompatible & 2) != 0) return Failure{"qcow2 marked corrupt by QEMU: check it with qemu-img check -r all"};
        // Bit 1 was refused above and bit 0, the dirty mark, is handled below, so any other bit
        // set here is a feature that could change how the tables must be read.
        if ((incompatible & ~uint64_t{1}) != 0)
            return Failure{"qcow2 with features setup does not read (an external data file, extended L2 entries or "
                           "another compression): " + convertAdvice(fileName)};
        if ((incompatible & 1) != 0)
            notWritable = "the qcow2 file was left dirty by QEMU (its reference counts may be stale): repair it "
                          "first with qemu-img check -r all " + fileName;
        refcountOrder = bigEndian32(head + 96);
    }
    // The cluster range is tested first because the shift further on depends on it. One L1 entry
    // maps 2^(2 * clusterBits - 3) bytes, a cluster of 8-byte entries times the cluster size: 512
    // MB for 64 KB clusters.
    if (clusterBits < 9 || clusterBits > 21 || refcountOrder > 6 || size > largestContainerDisk ||
        uint64_t{l1Size} * (1ULL << (2 * clusterBits - 3)) < size)
        return Failure{"qcow2 with an impossible header (clusters of 2^" + std::to_string(clusterBits) + " bytes, " +
                       std::to_string(l1Size) + " L1 entries for a disk of " + std::to_string(size) + " bytes)"};
    // Reads just the entries that the disk's size needs, even if the header announces more: 2 for
    // a disk of 1 GB with 64 KB clusters.
    auto l1 = TRY(readTable(descriptor, l1Offset, entriesNeeded(size, 1ULL << (2 * clusterBits - 3)), 8, true));
    return std::shared_ptr<SectorDevice>(std::make_shared<Qcow2>(descriptor, size, clusterBits, std::move(l1),
                                                                 refcountTable, refcountOrder, notWritable, fileName,
                                                                 static_cast<int>(version)));
}
