// Fuzzes the FAT volume reader with whole disk images. Input: the image's bytes. Invariants, for every file that
// the volume opens: the pieces it maps to lie inside the data area and add up to its size; a write changes only
// those bytes of the image, and no two files share a byte (so a write to one never changes another); a read after
// the write, and a volume opened afresh after it, give the bytes back.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/emulated/fat_volume.h"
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
    std::vector<uint32_t> owners(original.size(), 0);
    for (size_t i = 0; i < files.size(); ++i) checkFile(descriptor, original, files[i], static_cast<uint32_t>(i + 1), owners);
    return 0;
}
