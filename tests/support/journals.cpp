// Journals made by hand for the tests.
#include "tests/support/journals.h"

#include <sys/stat.h>

namespace {

void putNumber(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

uint64_t journalChecksum(const uint8_t* bytes, size_t count) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3u;
    return hash;
}

std::vector<uint8_t> journalBytes(const PlantedJournal& journal, bool withChecksum) {
    std::vector<uint8_t> out = {'V', 'E', 'L', 'J', 'R', 'N', 'L', '1'};
    putNumber(out, journal.inode, 8);
    putNumber(out, journal.sizeBefore, 8);
    putNumber(out, journal.sizeAfter, 8);
    putNumber(out, journal.fileName.size(), 4);
    putNumber(out, journal.pieces.size(), 4);
    out.insert(out.end(), journal.fileName.begin(), journal.fileName.end());
    for (const PlantedPiece& piece : journal.pieces) {
        putNumber(out, piece.offset, 8);
        putNumber(out, piece.oldBytes.size(), 4);
        out.insert(out.end(), piece.oldBytes.begin(), piece.oldBytes.end());
        out.insert(out.end(), piece.newBytes.begin(), piece.newBytes.end());
    }
    if (withChecksum) putNumber(out, journalChecksum(out.data(), out.size()), 8);
    return out;
}

uint64_t inodeOf(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_ino) : 0;
}
