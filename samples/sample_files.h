// The bundled sample files: our own synthetic vel.exe and kelp.exe and our own title picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SampleFile {
    const char* name;
    std::vector<uint8_t> (*bytes)();
};

constexpr size_t sampleFileCount = 3;
// vel.exe, kelp.exe and veltitle.pic, in that order.
extern const SampleFile sampleFiles[sampleFileCount];
