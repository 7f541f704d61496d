// Writes the starting files of the DOSBox setup cases that the samples do not cover: one directory per fixture,
// each with the vel.exe and kelp.exe (or the lack of one) that the case needs.
//
//   make_fixtures DIRECTORY
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/executables.h"

namespace {

struct FixtureFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct Fixture {
    std::string directory;
    std::vector<FixtureFile> files;
};

// A block that suggests the customized answers everywhere: its own drive sets with fourth codes, no clock, a
// serial printer (9600 baud, even parity, two stop bits, eight data bits) on the second port with a page pause,
// margins whose high bytes are not 0, and a setup string of its own.
BlockFields serialBlock() {
    // The sample kelp.exe's block, with another serial byte, the clock off and product bytes of its own.
    BlockFields block = sampleKelp().block;
    block.serialParams = 0x00FF;
    block.clockOn = 0;
    block.productSeed = 0x70;
    return block;
}

Executable velWith(const BlockFields& block) {
    Executable vel = sampleVel();
    vel.block = block;
    return vel;
}

Executable withFileBytes(Executable executable, size_t fileBytes) {
    executable.fileBytes = fileBytes;
    return executable;
}

std::vector<Fixture> fixtures() {
    const Executable vel = sampleVel();
    const Executable kelp = sampleKelp();
    const size_t velArea = searchAreaOffset(vel.initialSs);
    const size_t kelpArea = searchAreaOffset(kelp.initialSs);

    // Drive sets that only the customized entry can show: an empty db-set (it starts with no entry) and a
    // chp-set of four codes, one of them past Z, so every character of the suggestion counts.
    BlockFields customSets;
    customSets.dbSet = {0xFF, 2, 3, 7};
    customSets.chpSet = {0x1B, 0, 0x1A, 0x2C};

    // The suggestions of an earlier run with answers 2 (two drives) and 1 (compact printer).
    BlockFields twoDrivesCompact;
    twoDrivesCompact.dbSet = {1, 2, 0xFF, 0xFF};
    twoDrivesCompact.chpSet = {2, 1, 0xFF, 0xFF};
    twoDrivesCompact.serialParams = 0x87;

    // A page length of 100 (94 lines and margins of 3) and a top margin of 64: suggestions out of range.
    BlockFields longPage;
    longPage.linesPerPage = 94;
    longPage.topMargin = 0x0340;
    longPage.bottomMargin = 3;

    // A serial port whose low byte is neither 0 nor 1.
    BlockFields oddPort;
    oddPort.serialParams = 0x87;
    oddPort.serialPort = 0x0005;

    Executable unsignedVel = vel;
    unsignedVel.signatureOffset = -1;
    Executable unsignedKelp = kelp;
    unsignedKelp.signatureOffset = -1;
    // The signature near the end of the search area, its block cut off by the end.
    Executable cutBlockVel = vel;
    cutBlockVel.signatureOffset = static_cast<long>(velSearchBytes) - 20;
    // An initial SS so far out that the search area lies past record 65,535.
    Executable farVel = vel;
    farVel.initialSs = 0xFFF0;
    farVel.fileBytes = 4096;
    // A search area that starts after the end of the file.
    Executable pastEndVel = vel;
    pastEndVel.initialSs = 0x0400;
    pastEndVel.fileBytes = 4096;
    // Search areas at record numbers above 32,767, where a signed 16-bit record number would go wrong.
    Executable highVel = vel;
    highVel.initialSs = 0x9000;
    Executable highKelp = kelp;
    highKelp.initialSs = 0x8100;
    Executable otherVel = vel;
    otherVel.fillerSeed = 0x5C;

    return {
        {"serial", {{"vel.exe", velWith(serialBlock()).bytes()}, {"kelp.exe", kelp.bytes()}}},
        {"custom-sets", {{"vel.exe", velWith(customSets).bytes()}, {"kelp.exe", kelp.bytes()}}},
        {"two-drives-compact", {{"vel.exe", velWith(twoDrivesCompact).bytes()}, {"kelp.exe", kelp.bytes()}}},
        {"long-page", {{"vel.exe", velWith(longPage).bytes()}, {"kelp.exe", kelp.bytes()}}},
        {"odd-port", {{"vel.exe", velWith(oddPort).bytes()}, {"kelp.exe", kelp.bytes()}}},
        // Both search areas end exactly where the files end: the write-back must not grow either file.
        {"exact-ends", {{"vel.exe", withFileBytes(vel, velArea + velSearchBytes).bytes()},
                        {"kelp.exe", withFileBytes(kelp, kelpArea + kelpSearchBytes).bytes()}}},
        // The names in capitals and in mixed case: DOS matches them without regard to case.
        {"capital-names", {{"VEL.EXE", vel.bytes()}, {"Kelp.Exe", kelp.bytes()}}},
        // kelp.exe unreadable after a good vel.exe.
        {"short-kelp", {{"vel.exe", vel.bytes()}, {"kelp.exe", withFileBytes(kelp, kelpArea + 700).bytes()}}},
        {"empty-kelp", {{"vel.exe", vel.bytes()}, {"kelp.exe", {}}}},
        {"tiny-kelp", {{"vel.exe", vel.bytes()}, {"kelp.exe", withFileBytes(kelp, 100).bytes()}}},
        {"unsigned-kelp", {{"vel.exe", vel.bytes()}, {"kelp.exe", unsignedKelp.bytes()}}},
        // vel.exe unreadable: whole records missing at the end, a partial last record, no usable block.
        {"short-vel", {{"vel.exe", withFileBytes(vel, velArea + 2000).bytes()}, {"kelp.exe", kelp.bytes()}}},
        {"partial-vel", {{"vel.exe", withFileBytes(vel, velArea + velSearchBytes - 8).bytes()},
                         {"kelp.exe", kelp.bytes()}}},
        {"unsigned-vel", {{"vel.exe", unsignedVel.bytes()}, {"kelp.exe", kelp.bytes()}}},
        {"cut-block-vel", {{"vel.exe", cutBlockVel.bytes()}, {"kelp.exe", kelp.bytes()}}},
        {"far-vel", {{"vel.exe", farVel.bytes()}, {"kelp.exe", kelp.bytes()}}},
        {"past-end-vel", {{"vel.exe", pastEndVel.bytes()}, {"kelp.exe", kelp.bytes()}}},
        {"empty-vel", {{"vel.exe", {}}, {"kelp.exe", kelp.bytes()}}},
        {"high-records", {{"vel.exe", highVel.bytes()}, {"kelp.exe", highKelp.bytes()}}},
        // Another copy of vel.exe, of the same size, to be put in place between the read and the write.
        {"other-vel", {{"vel.new", otherVel.bytes()}}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_fixtures DIRECTORY\n";
        return 2;
    }
    for (const Fixture& fixture : fixtures()) {
        std::filesystem::path directory = std::filesystem::path(argv[1]) / fixture.directory;
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        for (const FixtureFile& file : fixture.files) {
            std::ofstream out(directory / file.name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
            if (!out) {
                std::cerr << "make_fixtures: cannot write " << (directory / file.name).string() << "\n";
                return 1;
            }
        }
    }
    return 0;
}
