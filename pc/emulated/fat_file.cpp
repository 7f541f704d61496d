// A FAT volume's file, found and checked when it was opened: its bytes read, placed and written in place
// through the cluster chain read then.
#include "pc/emulated/fat_volume.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// pwrite may take fewer bytes than it is given, so each pass resumes at done; a call interrupted
// by a signal is simply repeated. A result of zero counts as an I/O error, since retrying it could
// loop forever. On failure, the bytes before the reported position are already in the image.
ErrorOr<void> writeWhole(int descriptor, uint64_t offset, const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t put = pwrite(descriptor, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            int code = put < 0 ? errno : EIO;
            std::string reason = put < 0 ? std::strerror(errno) : "no bytes taken";
            return Failure{"cannot write the image at byte " + std::to_string(offset + done) + ": " + reason, code};
        }
        done += static_cast<size_t>(put);
    }
    return {};
}

}  // namespace

ErrorOr<void> writeInPlace(int imageDescriptor, const std::vector<ImageBytes>& writes) {
    int flags = fcntl(imageDescriptor, F_GETFL);
    if (flags < 0) return Failure{std::string("cannot write the image: ") + std::strerror(errno), errno};
    if ((flags & O_ACCMODE) == O_RDONLY) return Failure{"the image is open for reading only"};
    // The pieces are written in order and the first failure stops the rest; earlier pieces are not
    // rolled back.
    for (const ImageBytes& write : writes) {
        TRY(writeWhole(imageDescriptor, write.imageOffset, write.bytes.data(), write.bytes.size()));
    }
    return {};
}



FatFile::FatFile(std::shared_ptr<SectorDevice> device, FatLayout layout, FatEntry entry, std::string path,
                 std::vector<uint16_t> clusters)
    : device_(std::move(device)), layout_(layout), entry_(std::move(entry)), path_(std::move(path)),
      clusters_(std::move(clusters)) {}

ErrorOr<std::vector<ImagePiece>> FatFile::pieces(uint64_t offset, uint64_t length) const {
    // Subtracting from the size, once offset is known to be within it, keeps a huge length from
    // wrapping round. An empty range exactly at the end passes and gives no pieces.
    if (offset > size() || length > size() - offset) {
        return Failure{path_ + ": bytes " + std::to_string(offset) + " to " + std::to_string(offset + length) +
                       " reach past its end at " + std::to_string(size())};
    }
    std::vector<ImagePiece> result;
    uint32_t clusterBytes = layout_.bytesPerCluster();
    while (length > 0) {
        // With clusters of 1024 bytes, offset 1500 and length 1000, the first pass takes 548 bytes
        // from byte 476 of the second cluster, and the next takes 452 from the start of the third.
        uint64_t within = offset % clusterBytes;
        uint64_t take = std::min<uint64_t>(length, clusterBytes - within);
        uint64_t imageOffset = layout_.clusterOffset(clusters_[offset / clusterBytes]) + within;
        // Clusters that follow each other in the image are joined, so an unfragmented file gives a
        // single piece.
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
    // Reading at or past the end gives 0 bytes instead of the failure that pieces would return; a
    // read that crosses the end is shortened.
    if (offset >= size()) return size_t{0};
    size_t available = static_cast<size_t>(std::min<uint64_t>(count, size() - offset));
    for (const ImagePiece& piece : TRY(pieces(offset, available))) {
        TRY(device_->read(piece.imageOffset, destination, piece.length));
        destination += piece.length;
    }
    return available;
}

// Writes nothing itself: it copies the bytes, split by image position. A range past the end fails
// in pieces, so a file cannot grow here.
ErrorOr<std::vector<ImageBytes>> FatFile::placed(uint64_t offset, const uint8_t* bytes, size_t count) const {
    if (entry_.isReadOnly()) return Failure{path_ + " is read-only (its read-only attribute is set)"};
    std::vector<ImageBytes> writes;
    for (const ImagePiece& piece : TRY(pieces(offset, count))) {
        writes.push_back({piece.imageOffset, std::vector<uint8_t>(bytes, bytes + piece.length)});
        bytes += piece.length;
    }
    return writes;
}

ErrorOr<void> FatFile::write(uint64_t offset, const uint8_t* bytes, size_t count) const {
    // Placing is finished before the first byte goes out, so a refused range or a read-only file
    // leaves the image untouched. The last-write stamp is left to setLastWrite.
    std::vector<ImageBytes> writes = TRY(placed(offset, bytes, count));
    return writeInPlace(device_->descriptor(), TRY(device_->placedInFile(writes)));
}

ImageBytes FatFile::lastWriteBytes(DosTimestamp stamp) const {
    // Time comes before date, each low byte first: a time of 1234h is stored as 34h 12h.
    return {entry_.entryOffset + FatEntry::lastWriteOffset,
            {static_cast<uint8_t>(stamp.time), static_cast<uint8_t>(stamp.time >> 8),
             static_cast<uint8_t>(stamp.date), static_cast<uint8_t>(stamp.date >> 8)}};
}

ErrorOr<void> FatFile::setLastWrite(DosTimestamp stamp) {
    TRY(writeInPlace(device_->descriptor(), TRY(device_->placedInFile({lastWriteBytes(stamp)}))));
    // The copy in memory changes only after the image has taken the stamp.
    entry_.lastWrite = stamp;
    return {};
}
