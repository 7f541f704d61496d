// The kinds of disk the page reads: raw images (a fixed VHD among them, a raw image with a footer) and the foreign
// files it names. Emulators' containers with block maps (a dynamic VHD, VDI, qcow2, VMDK) and block devices are
// named and refused, so that their readers stay out of the page's module: the page must stay small on a slow
// link. The native programs read them all; the same names of the functions as theirs keep the choice to the link.
#include <cstring>
#include <string>

#include "pc/emulated/sector_device.h"

namespace {

constexpr uint64_t vhdSector = 512;

ErrorOr<std::shared_ptr<SectorDevice>> notInThePage(const std::string& kind, const std::string& fileName) {
    return Failure{kind + ", which the page does not read (velmora-setup does): " + convertAdvice(fileName)};
}

bool vhdFooter(int descriptor, uint64_t fileSize, uint8_t (&footer)[vhdSector]) {
    return fileSize >= vhdSector && readFileWhole(descriptor, fileSize - vhdSector, footer, sizeof footer) &&
           std::memcmp(footer, "conectix", 8) == 0;
}

}  // namespace

bool isVhd(int descriptor, uint64_t fileSize) {
    uint8_t footer[vhdSector];
    return vhdFooter(descriptor, fileSize, footer);
}

ErrorOr<std::shared_ptr<SectorDevice>> openVhd(int descriptor, uint64_t fileSize, const std::string& fileName) {
    uint8_t footer[vhdSector];
    if (!vhdFooter(descriptor, fileSize, footer)) return Failure{"no VHD footer"};
    uint64_t size = bigEndian64(footer + 48);
    if (bigEndian32(footer + 60) != 2) return notInThePage("a dynamic or differencing VHD", fileName);
    if (size > fileSize - vhdSector)
        return Failure{"truncated fixed VHD: its disk of " + std::to_string(size) + " bytes does not fit in the file"};
    return std::shared_ptr<SectorDevice>(std::make_shared<RawDevice>(descriptor, size, "fixed VHD"));
}

bool isVdi(const uint8_t* head) { return littleEndian32(head + 64) == 0xBEDA107F; }
ErrorOr<std::shared_ptr<SectorDevice>> openVdi(int, const uint8_t*, const std::string& fileName) {
    return notInThePage("a VDI", fileName);
}

bool isQcow2(const uint8_t* head) { return std::memcmp(head, "QFI\xFB", 4) == 0; }
ErrorOr<std::shared_ptr<SectorDevice>> openQcow2(int, const uint8_t*, const std::string& fileName) {
    return notInThePage("a qcow2", fileName);
}

bool isVmdkSparse(const uint8_t* head) { return std::memcmp(head, "KDMV", 4) == 0; }
ErrorOr<std::shared_ptr<SectorDevice>> openVmdk(int, const uint8_t*, const std::string& fileName) {
    return notInThePage("a VMDK", fileName);
}

ErrorOr<std::optional<FlatExtent>> vmdkFlatExtent(const std::string& text) {
    if (text.rfind("# Disk DescriptorFile", 0) != 0) return std::optional<FlatExtent>();
    return Failure{"a VMDK descriptor, which the page does not read (velmora-setup does)"};
}

ErrorOr<std::shared_ptr<SectorDevice>> openBlockDevice(int) { return Failure{"a block device, which the page has none of"}; }
