// Fuzzes the FAT volume reader with whole disk images. Input: the image's bytes. Invariants, for every file that
// the volume opens: the pieces it maps to lie inside the data area and add up to its size; a write changes only
// those bytes of the image, and no two files share a byte (so a write to one never changes another); a read after
// the write, and a volume opened afresh after it, give the bytes back. The same image in a dynamic VDI (its blocks
// of zeros not held, the others in reverse order) reads as the raw image does: the same refusal or the same
// files with the same bytes, and nothing written.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/emulated/fat_volume.h"
#include "pc/emulated/sector_device.h"
#include "tests/fuzz/fuzz_checks.h"

namespace {

std::vector<uint8_t> imageBytes(int descriptor) {
    off_t size = lseek(descriptor, 0, SEEK_END);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!bytes.empty() && pread(descriptor, bytes.data(), bytes.size(), 0) != size) invariantBroken("image unreadable");
    return bytes;
}

void putImage(int descriptor, const std::vector<uint8_t>& bytes) {
    if (ftruncate(descriptor, 0) != 0 || ftruncate(descriptor, static_cast<off_t>(bytes.size())) != 0 ||
        (!bytes.empty() && pwrite(descriptor, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())))
        invariantBroken("cannot write the image");
}

// The paths of the files under a directory, a few levels and a few dozen entries deep; each file once, by the
// directory entry that an open of its path finds: two entries of one name are one path, and a directory whose
// chain leads back to one of its own ancestors reaches the same entries under a second path.
void filesUnder(const FatVolume& volume, const std::string& directory, int depth, std::vector<std::string>& files,
                std::vector<uint64_t>& entryOffsets) {
    auto entries = volume.list(directory);
    if (!entries) return;
    for (const FatEntry& entry : *entries) {
        if (files.size() >= 24) return;
        std::string path = directory.empty() ? entry.name : directory + "/" + entry.name;
        if (!shortNameBytes(entry.name)) continue;
        if (entry.isDirectory()) {
            if (depth < 3) filesUnder(volume, path, depth + 1, files, entryOffsets);
            continue;
        }
        auto found = volume.find(path);
        if (!found || !found->has_value()) continue;
        uint64_t offset = (*found)->entryOffset;
        if (std::find(entryOffsets.begin(), entryOffsets.end(), offset) != entryOffsets.end()) continue;
        entryOffsets.push_back(offset);
        files.push_back(path);
    }
}

// owners: by image byte, 1 + the index of the file whose pieces hold it, 0 for none.
void checkFile(int descriptor, const std::vector<uint8_t>& original, const std::string& path, uint32_t number,
               std::vector<uint32_t>& owners) {
    auto volume = FatVolume::open(descriptor);
    if (!volume) invariantBroken("the volume no longer opens: " + volume.error());
    auto opened = volume->openFile(path);
    if (!opened || !opened->has_value()) return;
    const FatFile& file = **opened;
    const FatLayout& layout = volume->layout();
    uint64_t dataStart = layout.dataOffset();
    uint64_t dataEnd = dataStart + uint64_t{layout.clusterCount} * layout.bytesPerCluster();
    if (dataEnd > layout.volumeOffset + layout.volumeBytes() || layout.volumeOffset + layout.volumeBytes() > original.size())
        invariantBroken("the data area reaches past the volume or the image");
    auto pieces = file.pieces(0, file.size());
    if (!pieces) invariantBroken(path + ": no pieces for its own bytes: " + pieces.error());
    uint64_t total = 0;
    std::vector<bool> mapped(original.size(), false);
    for (const ImagePiece& piece : *pieces) {
        if (piece.imageOffset < dataStart || piece.length > dataEnd - piece.imageOffset)
            invariantBroken(path + ": a piece outside the data area at " + std::to_string(piece.imageOffset));
        for (uint64_t i = 0; i < piece.length; ++i) {
            if (mapped[piece.imageOffset + i]) invariantBroken(path + ": two pieces over one byte");
            mapped[piece.imageOffset + i] = true;
            uint32_t& owner = owners[piece.imageOffset + i];
            if (owner != 0 && owner != number) invariantBroken(path + ": a byte of another file's too (cross-linked)");
            owner = number;
        }
        total += piece.length;
    }
    if (total != file.size()) invariantBroken(path + ": its pieces do not add up to its size");
    if (file.entry().isReadOnly() || file.size() == 0) return;

    uint64_t offset = file.size() / 3;
    size_t length = static_cast<size_t>(std::min<uint64_t>(file.size() - offset, 3000));
    std::vector<uint8_t> pattern(length);
    for (size_t i = 0; i < length; ++i) pattern[i] = static_cast<uint8_t>(original[i % original.size()] ^ 0xA5 ^ i);
    auto written = file.write(offset, pattern.data(), pattern.size());
    if (!written) invariantBroken(path + ": a write within the file refused: " + written.error());
    std::vector<uint8_t> after = imageBytes(descriptor);
    if (after.size() != original.size()) invariantBroken(path + ": the write changed the image's length");
    auto range = file.pieces(offset, length);
    std::vector<bool> inRange(original.size(), false);
    for (const ImagePiece& piece : *range)
        for (uint64_t i = 0; i < piece.length; ++i) inRange[piece.imageOffset + i] = true;
    for (size_t i = 0; i < original.size(); ++i)
        if (!inRange[i] && after[i] != original[i]) invariantBroken(path + ": the write changed byte " + std::to_string(i));
    std::vector<uint8_t> back(length);
    auto got = file.read(offset, back.data(), back.size());
    if (!got || *got != length || back != pattern) invariantBroken(path + ": a read after the write differs");
    auto fresh = FatVolume::open(descriptor);
    if (!fresh) invariantBroken(path + ": the volume does not open after the write: " + fresh.error());
    auto again = fresh->openFile(path);
    if (!again || !again->has_value()) invariantBroken(path + ": the file does not open after its write");
    got = (*again)->read(offset, back.data(), back.size());
    if (!got || *got != length || back != pattern) invariantBroken(path + ": a fresh volume reads other bytes");
    putImage(descriptor, original);
}

void putLittleEndian(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The image as a dynamic VDI: a header, its block map, and each block that holds a byte other than 0, the last
// block first, so that no block lies where the disk has it.
std::vector<uint8_t> inDynamicVdi(const std::vector<uint8_t>& disk) {
    constexpr uint32_t blockBytes = 4096, mapOffset = 512, notHeld = 0xFFFFFFFF;
    uint32_t blocks = static_cast<uint32_t>((disk.size() + blockBytes - 1) / blockBytes);
    uint64_t dataOffset = (mapOffset + uint64_t{blocks} * 4 + 511) / 512 * 512;
    std::vector<uint8_t> file(dataOffset, 0);
    putLittleEndian(file, 64, 0xBEDA107F, 4);
    putLittleEndian(file, 68, 1 << 16, 4);
    putLittleEndian(file, 76, 1, 4);
    putLittleEndian(file, 340, mapOffset, 4);
    putLittleEndian(file, 344, dataOffset, 4);
    putLittleEndian(file, 368, disk.size(), 8);
    putLittleEndian(file, 376, blockBytes, 4);
    putLittleEndian(file, 384, blocks, 4);
    uint32_t held = 0;
    for (uint32_t block = blocks; block-- > 0;) {
        size_t start = size_t{block} * blockBytes, end = std::min(disk.size(), start + blockBytes);
        bool zeros = std::all_of(disk.begin() + static_cast<long>(start), disk.begin() + static_cast<long>(end),
                                 [](uint8_t byte) { return byte == 0; });
        putLittleEndian(file, mapOffset + size_t{block} * 4, zeros ? notHeld : held, 4);
        if (zeros) continue;
        file.insert(file.end(), disk.begin() + static_cast<long>(start), disk.begin() + static_cast<long>(end));
        file.resize(dataOffset + size_t{++held} * blockBytes, 0);
    }
    return file;
}

// The files' bytes as a volume reads them, or its refusal.
std::vector<std::string> contentsOf(const ErrorOr<FatVolume>& volume, const std::vector<std::string>& files) {
    if (!volume) return {"refused: " + volume.error()};
    std::vector<std::string> contents;
    for (const std::string& path : files) {
        auto opened = volume->openFile(path);
        if (!opened) {
            contents.push_back(path + " refused: " + opened.error());
            continue;
        }
        if (!opened->has_value()) {
            contents.push_back(path + " not found");
            continue;
        }
        std::string bytes((*opened)->size(), '\0');
        auto got = (*opened)->read(0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        contents.push_back(path + (got ? ": " + bytes : " unreadable: " + got.error()));
    }
    return contents;
}

// The image in a container reads as the raw image does, and reading it writes nothing.
void checkInContainer(int rawDescriptor, const std::vector<uint8_t>& original, const std::vector<std::string>& files) {
    static int descriptor = memfd_create("fat-volume-fuzz-vdi", 0);
    if (descriptor < 0) invariantBroken("no memfd");
    const std::vector<uint8_t> container = inDynamicVdi(original);
    putImage(descriptor, container);
    auto device = openSectorDevice(descriptor, container.size(), "disk.vdi");
    if (!device) invariantBroken("the VDI does not open: " + device.error());
    if ((*device)->kind() != "dynamic VDI") invariantBroken("the VDI is read as a " + (*device)->kind());
    if (contentsOf(FatVolume::open(*device), files) != contentsOf(FatVolume::open(rawDescriptor), files))
        invariantBroken("the image in a VDI reads otherwise than the raw image");
    if (imageBytes(descriptor) != container) invariantBroken("reading the volume changed the VDI");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int descriptor = memfd_create("fat-volume-fuzz", 0);
    if (descriptor < 0) invariantBroken("no memfd");
    const std::vector<uint8_t> original(data, data + size);
    putImage(descriptor, original);
    std::vector<std::string> files;
    {
        auto volume = FatVolume::open(descriptor);
        std::vector<uint64_t> entryOffsets;
        if (volume) filesUnder(*volume, "", 0, files, entryOffsets);
    }
    if (imageBytes(descriptor) != original) invariantBroken("reading the volume changed the image");
    checkInContainer(descriptor, original, files);
    std::vector<uint32_t> owners(original.size(), 0);
    for (size_t i = 0; i < files.size(); ++i) checkFile(descriptor, original, files[i], static_cast<uint32_t>(i + 1), owners);
    return 0;
}
