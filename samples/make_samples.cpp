// Writes the bundled sample files into a directory (build/samples/).
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "samples/sample_files.h"

namespace {

// Writes every entry of sampleFiles into the directory named by the single argument, generating
// each file's bytes just before writing them. The exit code is 2 for a wrong argument count and 1
// for a failed write.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_samples OUTPUT_DIRECTORY\n";
        return 2;
    }
    std::string directory = argv[1];
    for (const SampleFile& file : sampleFiles) {
        // The directory must already exist, since ofstream creates none.
        if (!writeFile(directory + "/" + file.name, file.bytes())) {
            std::cerr << "make_samples: cannot write to " << directory << "\n";
            return 1;
        }
    }
    return 0;
}
