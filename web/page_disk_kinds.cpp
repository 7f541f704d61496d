// The kinds of disk the page reads: raw images and fixed VHDs (a raw image with a footer) here; emulators'
// containers with block maps (a dynamic VHD, a VDI, a qcow2, a VMDK) through the page's reader of them
// (web/disk_reader.cpp, the native readers in a module of their own), which the page loads the first time such a
// disk is chosen, so that the page's first load stays small on a slow link; the reader also names the files that
// are no disk (compressed, an ISO, ext). Until it has loaded, such a file is refused and marked as one that needs
// it. The page has no block devices. The functions have the native readers' names, so the link chooses between
// them.
#include "web/page_disk_kinds.h"

#include <emscripten.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "pc/emulated/sector_device.h"

namespace {

constexpr uint64_t vhdSector = 512;
// The room of each text that the reader writes into (web/disk_reader.js writes at most this many bytes).
constexpr int textBytes = 4096;

bool readerWanted = false;

// The reader as the page's script gives it once loaded (web/disk_reader.js); a failed call writes why into text.
EM_JS(int, readerLoaded, (), { return !!Module.velmoraPage.disks; });
// The disk's handle (0 when it cannot be read, why in text), its kind in text and its size.
EM_JS(int, readerOpen, (int descriptor, double fileSize, const char* fileName, char* text, double* size),
      { return Module.velmoraPage.disks.open(descriptor, fileSize, fileName, text, size); });
EM_JS(void, readerClose, (int handle), { Module.velmoraPage.disks.close(handle); });
// 1 when the bytes are read, else 0.
EM_JS(int, readerRead, (int handle, double offset, uint8_t* destination, int count, char* text),
      { return Module.velmoraPage.disks.read(handle, offset, destination, count, text); });
// 1 when the bytes are placed, each piece given to velmora_disk_piece, else 0.
EM_JS(int, readerPieces, (int handle, double offset, double length, char* text),
      { return Module.velmoraPage.disks.pieces(handle, offset, length, text); });
// A VMDK descriptor: 0 when the text is none, else 1 with the extent's name or the refusal in text, and its
// numbers (bytes, start, read-only, refused).
EM_JS(int, readerFlat, (const char* descriptorText, char* text, double* numbers),
      { return Module.velmoraPage.disks.flat(descriptorText, text, numbers); });

// 1 with the line that names the file in text when it is a compressed file or another file system, else 0.
EM_JS(int, readerForeign, (int descriptor, double fileSize, const char* fileName, char* text),
      { return Module.velmoraPage.disks.foreign(descriptor, fileSize, fileName, text); });

// The pieces of the last placing.
std::vector<ImagePiece> placedPieces;

// A disk that the reader opened: its reads and placed pieces are the reader's.
class ReaderDisk : public SectorDevice {
public:
    ReaderDisk(int descriptor, int handle, uint64_t size, std::string kind)
        : descriptor_(descriptor), handle_(handle), size_(size), kind_(std::move(kind)) {}
    ~ReaderDisk() override { readerClose(handle_); }

    uint64_t size() const override { return size_; }
    int descriptor() const override { return descriptor_; }
    std::string kind() const override { return kind_; }

    ErrorOr<void> read(uint64_t offset, uint8_t* destination, size_t count) override {
        char why[textBytes];
        if (readerRead(handle_, static_cast<double>(offset), destination, static_cast<int>(count), why) == 0)
            return Failure{why};
        return {};
    }

    ErrorOr<std::vector<ImagePiece>> filePieces(uint64_t offset, uint64_t length) override {
        char why[textBytes];
        placedPieces.clear();
        if (readerPieces(handle_, static_cast<double>(offset), static_cast<double>(length), why) == 0)
            return Failure{why};
        return std::move(placedPieces);
    }

private:
    int descriptor_;
    int handle_;
    uint64_t size_;
    std::string kind_;
};

// What the page says of a disk that needs the reader before it has loaded: the page's script loads it then and
// asks again.
std::string waitingForReader(const std::string& kind) {
    readerWanted = true;
    return kind + ", which the page reads once its reader of emulators' disks (velmora-disks.js) has loaded";
}

ErrorOr<std::shared_ptr<SectorDevice>> fromReader(const std::string& kind, int descriptor, uint64_t fileSize,
                                                  const std::string& fileName) {
    if (!readerLoaded()) return Failure{waitingForReader(kind)};
    char text[textBytes];
    double size = 0;
    int handle = readerOpen(descriptor, static_cast<double>(fileSize), fileName.c_str(), text, &size);
    if (handle == 0) return Failure{text};
    return std::shared_ptr<SectorDevice>(
        std::make_shared<ReaderDisk>(descriptor, handle, static_cast<uint64_t>(size), text));
}

bool vhdFooter(int descriptor, uint64_t fileSize, uint8_t (&footer)[vhdSector]) {
    return fileSize >= vhdSector && readFileWhole(descriptor, fileSize - vhdSector, footer, sizeof footer) &&
           std::memcmp(footer, "conectix", 8) == 0;
}

uint64_t fileSizeOf(int descriptor) {
    struct stat status;
    return fstat(descriptor, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

// Where the reader's reads of the page's files land.
std::vector<uint8_t> readPlace;

}  // namespace

bool takeDiskReaderWanted() {
    bool wanted = readerWanted;
    readerWanted = false;
    return wanted;
}

bool isVhd(int descriptor, uint64_t fileSize) {
    uint8_t footer[vhdSector];
    return vhdFooter(descriptor, fileSize, footer);
}

ErrorOr<std::shared_ptr<SectorDevice>> openVhd(int descriptor, uint64_t fileSize, const std::string& fileName) {
    uint8_t footer[vhdSector];
    if (!vhdFooter(descriptor, fileSize, footer)) return Failure{"no VHD footer"};
    uint64_t size = bigEndian64(footer + 48);
    if (bigEndian32(footer + 60) != 2) return fromReader("a dynamic or differencing VHD", descriptor, fileSize, fileName);
    if (size > fileSize - vhdSector)
        return Failure{"truncated fixed VHD: its disk of " + std::to_string(size) + " bytes does not fit in the file"};
    return std::shared_ptr<SectorDevice>(std::make_shared<RawDevice>(descriptor, size, "fixed VHD"));
}

bool isVdi(const uint8_t* head) { return littleEndian32(head + 64) == 0xBEDA107F; }
ErrorOr<std::shared_ptr<SectorDevice>> openVdi(int descriptor, const uint8_t*, const std::string& fileName) {
    return fromReader("a VDI", descriptor, fileSizeOf(descriptor), fileName);
}

bool isQcow2(const uint8_t* head) { return std::memcmp(head, "QFI\xFB", 4) == 0; }
ErrorOr<std::shared_ptr<SectorDevice>> openQcow2(int descriptor, const uint8_t*, const std::string& fileName) {
    return fromReader("a qcow2", descriptor, fileSizeOf(descriptor), fileName);
}

bool isVmdkSparse(const uint8_t* head) { return std::memcmp(head, "KDMV", 4) == 0; }
ErrorOr<std::shared_ptr<SectorDevice>> openVmdk(int descriptor, const uint8_t*, const std::string& fileName) {
    return fromReader("a VMDK", descriptor, fileSizeOf(descriptor), fileName);
}

ErrorOr<std::optional<FlatExtent>> vmdkFlatExtent(const std::string& text) {
    if (text.rfind("# Disk DescriptorFile", 0) != 0) return std::optional<FlatExtent>();
    if (!readerLoaded()) return Failure{waitingForReader("a VMDK descriptor")};
    char said[textBytes];
    double numbers[4] = {};
    if (readerFlat(text.c_str(), said, numbers) == 0) return std::optional<FlatExtent>();
    if (numbers[3] != 0) return Failure{said};
    FlatExtent flat;
    flat.extentName = said;
    flat.bytes = static_cast<uint64_t>(numbers[0]);
    flat.startBytes = static_cast<uint64_t>(numbers[1]);
    flat.readOnly = numbers[2] != 0;
    return std::optional<FlatExtent>(flat);
}

// The reader names the files that are no disk (pc/emulated/foreign_file.cpp): a file that opens as no disk at all
// makes the page load it, and ask again.
ErrorOr<void> refuseForeignFile(int descriptor, uint64_t fileSize, const std::string& fileName) {
    if (!readerLoaded()) {
        readerWanted = true;
        return {};
    }
    char text[textBytes];
    if (readerForeign(descriptor, static_cast<double>(fileSize), fileName.c_str(), text) == 0) return {};
    return Failure{text};
}

ErrorOr<std::shared_ptr<SectorDevice>> openBlockDevice(int) { return Failure{"a block device, which the page has none of"}; }

extern "C" {

// The reader of emulators' disks reads the page's files through these: count bytes at the offset of the file open
// under the descriptor, into velmora_read_place(): how many, or the error number negated.
EMSCRIPTEN_KEEPALIVE int velmora_read_at(int descriptor, double offset, int count) {
    readPlace.resize(static_cast<size_t>(count));
    ssize_t got = pread(descriptor, readPlace.data(), readPlace.size(), static_cast<off_t>(offset));
    return got < 0 ? -errno : static_cast<int>(got);
}

EMSCRIPTEN_KEEPALIVE const uint8_t* velmora_read_place() { return readPlace.data(); }

// A piece of the placing that the reader is answering (readerPieces): a file offset and a length.
EMSCRIPTEN_KEEPALIVE void velmora_disk_piece(double offset, double length) {
    placedPieces.push_back({static_cast<uint64_t>(offset), static_cast<uint64_t>(length)});
}

}  // extern "C"
