// Fixture builders for tests: scratch directories, files of recognisable bytes, pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/pc.h"

// A fresh empty directory under the system's temporary directory, removed when the object goes.
class ScratchDirectory {
public:
    ScratchDirectory();
    // The same on a memory file system (/dev/shm) where there is one, for cases of many files.
    static ScratchDirectory inMemory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    explicit ScratchDirectory(const std::string& base);
    std::string path_;
};

// Bytes whose value tells where they stand: byte i is (i * 7 + seed) & 0xFF.
std::vector<uint8_t> recognisableBytes(size_t count, uint8_t seed = 0);

// A picture file of the given length whose bytes tell where they stand, for checking where each lands.
inline std::vector<uint8_t> recognisablePicture(size_t length = 10000) { return recognisableBytes(length, 0x11); }

// Mode-4 graphics memory offset of a screen line.
inline size_t graphicsLineOffset(int line) { return static_cast<size_t>(80 * (line / 2) + 0x2000 * (line % 2)); }

// An FCB for the 8.3 name, blank-padded as a program fills it, everything else zero.
pc::Fcb fcbFor(const char* name, const char* extension);
