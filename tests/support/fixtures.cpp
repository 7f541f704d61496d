// Fixture builders for tests.
#include "tests/support/fixtures.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

ScratchDirectory::ScratchDirectory() : ScratchDirectory(std::filesystem::temp_directory_path().string()) {}

ScratchDirectory::ScratchDirectory(const std::string& base) {
    std::string pattern = (std::filesystem::path(base) / "velmora-test-XXXXXX").string();
    // mkdtemp replaces the X's in the pattern itself, so the folder's real name is known only
    // after this call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    path_ = pattern;
}

ScratchDirectory ScratchDirectory::inMemory() {
    std::error_code error;
    // Without a writable /dev/shm the ordinary temporary folder serves instead. The error code
    // keeps a failed lookup from throwing.
    bool memory = std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0;
    return ScratchDirectory(memory ? std::string("/dev/shm") : std::filesystem::temp_directory_path().string());
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code error;
    // A destructor must not throw, so a folder that cannot be removed is left behind silently.
    std::filesystem::remove_all(path_, error);
}

void ScratchDirectory::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty; exists tells the two apart.
std::vector<uint8_t> ScratchDirectory::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchDirectory::exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

std::vector<uint8_t> recognisableBytes(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    // The values wrap at 256 and, as 7 is odd, repeat only after 256 bytes. Seed 0x21 gives 0x21,
    // 0x28, 0x2F.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

// Both parts are padded with spaces and carry no terminator: "KELP" is stored with four spaces
// after it. The name may have at most 8 characters and the extension 3, since their lengths are
// not checked.
pc::Fcb fcbFor(const char* name, const char* extension) {
    pc::Fcb fcb;
    std::memset(&fcb, 0, sizeof fcb);
    std::memset(fcb.name, ' ', 8);
    std::memset(fcb.extension, ' ', 3);
    std::memcpy(fcb.name, name, std::strlen(name));
    std::memcpy(fcb.extension, extension, std::strlen(extension));
    return fcb;
}
