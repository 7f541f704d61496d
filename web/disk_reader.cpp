// The page's reader of emulators' disks (a dynamic VHD, a VDI, a qcow2, a VMDK), and of the files that are no disk
// (compressed, an ISO, ext), a module of its own that the page loads only when such a file is chosen, so that the
// page's first load stays small on a slow link: the native readers themselves, over the page's files, which the
// page's module holds and reads for this one.
#include <emscripten.h>
#include <errno.h>
#include <unistd.h>

#include <map>

#include "pc/emulated/sector_device.h"

namespace {

std::map<int, std::shared_ptr<SectorDevice>> devices;
int nextHandle = 1;
// What the last call says in words: the device's kind, or why it failed; and the bytes and pieces it gave.
std::string reply;
std::vector<uint8_t> bytesRead;
std::vector<double> pieces;

// Reads the page's file open under the descriptor in the page's module (web/disk_reader.js): how many bytes, or
// the error number negated.
EM_JS(int, readPageFile, (int descriptor, double offset, uint8_t* destination, int count), {
    return Module.readPageFile(descriptor, offset, destination, count);
});

// Each call's answer: the reply says why it failed.
template <class Place> Place* failed(const Failure& failure) {
    reply = failure.message;
    return nullptr;
}

}  // namespace

// The C library's read at an offset, which the native readers call, over the page's files.
extern "C" ssize_t pread(int descriptor, void* destination, size_t count, off_t offset) {
    int got = readPageFile(descriptor, static_cast<double>(offset), static_cast<uint8_t*>(destination),
                           static_cast<int>(count));
    if (got >= 0) return got;
    errno = -got;
    return -1;
}

extern "C" {

// Where the page's script puts a text (a file's name, a VMDK descriptor) for the calls below.
EMSCRIPTEN_KEEPALIVE char* velmora_disk_text() {
    static char text[65536];
    return text;
}

EMSCRIPTEN_KEEPALIVE const char* velmora_disk_reply() { return reply.c_str(); }

// The disk in the page's file open under the descriptor, of the size, named in velmora_disk_text(): its handle
// (its kind in the reply), or 0 (why not in the reply) as natively.
EMSCRIPTEN_KEEPALIVE int velmora_disk_open(int descriptor, double fileSize) {
    auto device = openSectorDevice(descriptor, static_cast<uint64_t>(fileSize), velmora_disk_text());
    if (!device) {
        reply = device.error();
        return 0;
    }
    reply = (*device)->kind();
    devices[nextHandle] = *device;
    return nextHandle++;
}

EMSCRIPTEN_KEEPALIVE double velmora_disk_size(int handle) { return static_cast<double>(devices.at(handle)->size()); }

EMSCRIPTEN_KEEPALIVE void velmora_disk_close(int handle) { devices.erase(handle); }

// The disk's bytes at the offset: their place, or none (why in the reply).
EMSCRIPTEN_KEEPALIVE const uint8_t* velmora_disk_read(int handle, double offset, int count) {
    bytesRead.resize(static_cast<size_t>(count));
    auto done = devices.at(handle)->read(static_cast<uint64_t>(offset), bytesRead.data(), bytesRead.size());
    if (!done) return failed<const uint8_t>(done.failure());
    return bytesRead.data();
}

// Where the disk's bytes lie in the file: the place of their pieces (file offset, length, ...), whose count
// velmora_disk_piece_count() gives; or none (why in the reply).
EMSCRIPTEN_KEEPALIVE const double* velmora_disk_pieces(int handle, double offset, double length) {
    auto placed = devices.at(handle)->filePieces(static_cast<uint64_t>(offset), static_cast<uint64_t>(length));
    if (!placed) return failed<const double>(placed.failure());
    pieces.clear();
    for (const ImagePiece& piece : *placed) {
        pieces.push_back(static_cast<double>(piece.imageOffset));
        pieces.push_back(static_cast<double>(piece.length));
    }
    return pieces.data();
}

EMSCRIPTEN_KEEPALIVE int velmora_disk_piece_count() { return static_cast<int>(pieces.size() / 2); }

// A monolithic flat VMDK's descriptor in velmora_disk_text(): 0 when it is none; else 1, with the extent's name
// (or the refusal, when it has one) in the reply and its numbers in velmora_disk_numbers(): bytes, where the disk
// starts in the extent, whether declared read-only, whether refused.
EMSCRIPTEN_KEEPALIVE double* velmora_disk_numbers() {
    static double numbers[4];
    return numbers;
}

EMSCRIPTEN_KEEPALIVE int velmora_disk_flat() {
    double* numbers = velmora_disk_numbers();
    auto described = vmdkFlatExtent(velmora_disk_text());
    numbers[3] = described ? 0 : 1;
    if (!described) {
        reply = described.error();
        return 1;
    }
    const std::optional<FlatExtent>& flat = *described;
    if (!flat) return 0;
    reply = flat->extentName;
    numbers[0] = static_cast<double>(flat->bytes);
    numbers[1] = static_cast<double>(flat->startBytes);
    numbers[2] = flat->readOnly ? 1 : 0;
    return 1;
}

// What the file open under the descriptor, of the size, named in velmora_disk_text(), is when it is no disk (a
// compressed file, another file system): 1 with the line that says so in the reply, else 0.
EMSCRIPTEN_KEEPALIVE int velmora_disk_foreign(int descriptor, double fileSize) {
    auto refused = refuseForeignFile(descriptor, static_cast<uint64_t>(fileSize), velmora_disk_text());
    if (refused) return 0;
    reply = refused.error();
    return 1;
}

}  // extern "C"

int main() { return 0; }
