// Raw images: the disk's bytes are the file's own, read and placed one to one.
#include "pc/emulated/sector_device.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

// Reads host files in full and serves disks whose bytes lie there one to one, shifted by start_.
// readFileWhole repeats pread until count bytes have arrived, since one call may return fewer, and
// the mapped containers read through it too. placedInFile works for any SectorDevice, relying on
// its filePieces.
ErrorOr<void> readFileWhole(int descriptor, uint64_t offset, uint8_t* destination, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t got = pread(descriptor, destination + done, count - done, static_cast<off_t>(offset + done));
        // A signal interrupted the call before it read anything; the same range is asked again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            return Failure{"cannot read the image at byte " + std::to_string(offset + done) + ": " + std::strerror(errno),
                           errno};
        if (got == 0)
            return Failure{"the image ends at byte " + std::to_string(offset + done) + ", inside its file system"};
        done += static_cast<size_t>(got);
    }
    return {};
}

// Splits each write where its place in the file breaks: 1024 bytes over two separate pieces of 512
// become two ImageBytes, with bytes 0 to 511 and 512 to 1023. One refused piece fails the whole
// call, so the caller never gets part of the writes.
ErrorOr<std::vector<ImageBytes>> SectorDevice::placedInFile(const std::vector<ImageBytes>& diskWrites) {
    std::vector<ImageBytes> placed;
    for (const ImageBytes& write : diskWrites) {
        size_t from = 0;
        for (const ImagePiece& piece : TRY(filePieces(write.imageOffset, write.bytes.size()))) {
            auto start = write.bytes.begin() + static_cast<long>(from);
            placed.push_back({piece.imageOffset, std::vector<uint8_t>(start, start + static_cast<long>(piece.length))});
            from += piece.length;
        }
    }
    return placed;
}

ErrorOr<std::shared_ptr<SectorDevice>> RawDevice::ofFile(int descriptor) {
    off_t end = lseek(descriptor, 0, SEEK_END);
    if (end < 0) return Failure{std::string("cannot find the image's size: ") + std::strerror(errno), errno};
    return std::shared_ptr<SectorDevice>(std::make_shared<RawDevice>(descriptor, static_cast<uint64_t>(end)));
}

ErrorOr<void> RawDevice::read(uint64_t offset, uint8_t* destination, size_t count) {
    // Comparing count with what is left avoids a sum that could wrap; the first test keeps size_ -
    // offset from going below zero.
    if (offset > size_ || count > size_ - offset)
        return Failure{"the image ends at byte " + std::to_string(size_) + ", inside its file system"};
    return readFileWhole(descriptor_, start_ + offset, destination, count);
}

ErrorOr<std::vector<ImagePiece>> RawDevice::filePieces(uint64_t offset, uint64_t length) {
    if (offset > size_ || length > size_ - offset)
        return Failure{"bytes " + std::to_string(offset) + " to " + std::to_string(offset + length) +
                       " lie past the end of the disk at " + std::to_string(size_)};
    return std::vector<ImagePiece>{{start_ + offset, length}};
}
