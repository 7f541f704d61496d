// Drives a fuzz harness without libFuzzer: replays the files given, or mutates them (or random bytes) a fixed
// number of times from a fixed seed. usage: NAME [--runs N] [--seed S] [FILE|DIRECTORY ...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Passes inputs to the entry point that a harness defines, in two rounds: the files named on the
// command line, read into memory and unchanged, then generated inputs, mostly mutations of those
// files. One generator supplies the random numbers, so the same seed number with the same files in
// the same order repeats a run. The entry point's result is ignored, so a harness has to report a
// broken invariant itself; the closing line prints once the calls have returned.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A few byte-level mutations of a seed: flips, overwrites, insertions, deletions and truncations.
std::vector<uint8_t> mutate(std::vector<uint8_t> input, std::mt19937& random) {
    int steps = 1 + static_cast<int>(random() % 4);
    for (int step = 0; step < steps; ++step) {
        // The size is read anew in each step, as an earlier step may have emptied the input. The
        // guards then keep the remainders from dividing by zero, and insertion is the one mutation
        // that changes an empty input.
        size_t size = input.size();
        switch (random() % 6) {
            case 0: if (size) input[random() % size] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
            case 1: if (size) input[random() % size] = static_cast<uint8_t>(random()); break;
            case 2: input.insert(input.begin() + (size ? random() % size : 0), static_cast<uint8_t>(random())); break;
            case 3: if (size) input.erase(input.begin() + random() % size); break;
            case 4: if (size) input.resize(random() % size); break;
            default: if (size > 1) input[random() % size] = input[random() % size]; break;
        }
    }
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    long runs = 0;
    unsigned seed = 1;
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc) {
            runs = std::atol(argv[++i]);
        } else if (argument == "--seed" && i + 1 < argc) {
            seed = static_cast<unsigned>(std::atol(argv[++i]));
        } else if (std::filesystem::is_directory(argument)) {
            for (const auto& entry : std::filesystem::directory_iterator(argument))
                if (entry.is_regular_file()) seeds.push_back(readFile(entry.path()));
        } else {
            seeds.push_back(readFile(argument));
        }
    }
    for (const auto& input : seeds) LLVMFuzzerTestOneInput(input.data(), input.size());
    std::mt19937 random(seed);
    for (long run = 0; run < runs; ++run) {
        std::vector<uint8_t> input;
        // With seeds, about three inputs in four are mutations. The rest, and every input when
        // there are no seeds, are 0 to 159 random bytes, so a harness must accept a size of zero.
        if (!seeds.empty() && random() % 4 != 0) {
            input = mutate(seeds[random() % seeds.size()], random);
        } else {
            input.resize(random() % 160);
            for (uint8_t& byte : input) byte = static_cast<uint8_t>(random());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu inputs replayed, %ld generated, no invariant broken\n", seeds.size(), runs);
    return 0;
}
