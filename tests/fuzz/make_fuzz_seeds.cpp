// Writes the seed inputs of the fuzz harnesses: key scripts through the dialog's paths, pairs of executables,
// pictures, small FAT images, journals. usage: make_fuzz_seeds DIRECTORY (writes DIRECTORY/setup_keys, executables,
// title_picture, json_answers, fat_volume, journal)
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/emulated/durable_write.h"
#include "tests/support/executables.h"
#include "tests/support/fixtures.h"
#include "tests/support/journals.h"

namespace {

void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> executablePair(const std::vector<uint8_t>& vel, const std::vector<uint8_t>& kelp) {
    std::vector<uint8_t> input = {static_cast<uint8_t>(vel.size()), static_cast<uint8_t>(vel.size() >> 8)};
    input.insert(input.end(), vel.begin(), vel.end());
    input.insert(input.end(), kelp.begin(), kelp.end());
    return input;
}

// A FAT12 volume of 48 sectors of 512 bytes, one to a cluster: a boot sector, two FATs of one sector, a root
// directory of 16 entries, 44 data clusters. In it VEL.EXE across a gap (clusters 2, 3 and 7), KELP.EXE, a
// read-only file and GAMES/DATA.BIN; with crossLinked, KELP.EXE's chain goes on into DATA.BIN's.
std::vector<uint8_t> tinyFatImage(bool crossLinked) {
    std::vector<uint8_t> image(48 * 512, 0);
    const uint8_t parameters[] = {0xEB, 0x3C, 0x90, 'S', 'E', 'E', 'D', ' ', ' ', ' ', ' ', 0x00, 0x02, 1, 1, 0, 2,
                                  16, 0, 48, 0, 0xF8, 1, 0};
    std::copy(std::begin(parameters), std::end(parameters), image.begin());
    image[510] = 0x55;
    image[511] = 0xAA;
    auto setFat = [&](uint32_t cluster, uint16_t value) {
        for (uint32_t copy = 0; copy < 2; ++copy) {
            uint8_t* at = &image[512 + copy * 512 + cluster * 3 / 2];
            uint16_t pair = static_cast<uint16_t>(at[0] | at[1] << 8);
            pair = cluster % 2 == 0 ? static_cast<uint16_t>((pair & 0xF000) | value)
                                    : static_cast<uint16_t>((pair & 0x000F) | value << 4);
            at[0] = static_cast<uint8_t>(pair);
            at[1] = static_cast<uint8_t>(pair >> 8);
        }
    };
    setFat(0, 0xFF8);
    setFat(1, 0xFFF);
    auto entry = [&](uint64_t at, const char* name, uint8_t attributes, uint16_t first, uint32_t size) {
        std::copy(name, name + 11, image.begin() + static_cast<long>(at));
        image[at + 11] = attributes;
        image[at + 26] = static_cast<uint8_t>(first);
        image[at + 27] = static_cast<uint8_t>(first >> 8);
        for (int i = 0; i < 4; ++i) image[at + 28 + i] = static_cast<uint8_t>(size >> (8 * i));
    };
    const uint64_t root = 3 * 512;
    auto cluster = [](uint32_t number) { return uint64_t{4 + number - 2} * 512; };
    entry(root, "VEL     EXE", 0x20, 2, 1200);
    setFat(2, 3);
    setFat(3, 7);
    setFat(7, 0xFFF);
    entry(root + 32, "KELP    EXE", 0x20, 4, crossLinked ? 1500 : 500);
    setFat(4, crossLinked ? 6 : 0xFFF);
    entry(root + 64, "GAMES      ", 0x10, 5, 0);
    setFat(5, 0xFFF);
    entry(root + 96, "READ    ME ", 0x21, 9, 10);
    setFat(9, 0xFFF);
    entry(cluster(5), ".          ", 0x10, 5, 0);
    entry(cluster(5) + 32, "..         ", 0x10, 0, 0);
    entry(cluster(5) + 64, "DATA    BIN", 0x20, 6, 700);
    setFat(6, 8);
    setFat(8, 0xFFF);
    for (uint32_t number : {2, 3, 4, 6, 7, 8, 9})
        for (uint64_t i = 0; i < 512; ++i) image[cluster(number) + i] = static_cast<uint8_t>(number * 16 + i % 13);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::filesystem::path root = argv[1];
    for (const char* name : {"setup_keys", "executables", "title_picture", "json_answers", "fat_volume", "journal"})
        std::filesystem::create_directories(root / name);

    // Key scripts, as bytes of the key fuzzer's table: 0 is Enter, 10 '2', 11 '3', 12 '4', 20 'C', 22 'H',
    // 23 'Y', 24 'N', 25 'S', 26 'P', 18 'A', 19 'B', 8 '0', 9 '1', 41 Backspace, 0xFE types the next key ahead.
    const std::vector<std::vector<uint8_t>> scripts = {
        {0, 0, 0, 0},
        {1, 9, 0, 23, 0, 12, 0},
        {0, 20, 0, 18, 19, 0, 8, 18, 41, 0, 24, 0, 11, 0, 25, 0, 10, 0, 9, 14, 0, 13, 0, 9, 0, 28, 0, 23, 0, 0, 0,
         0, 23, 0, 14, 15, 0, 0},
        {2, 11, 0, 26, 0, 24, 0, 15, 15, 0, 9, 0, 9, 0, 24, 0},
        {0, 0xFE, 23, 0, 0xFE, 12, 0, 0xFD},
    };
    for (size_t i = 0; i < scripts.size(); ++i) write(root / "setup_keys" / ("script" + std::to_string(i)), scripts[i]);

    Executable vel = sampleVel(), kelp = sampleKelp();
    write(root / "executables" / "samples", executablePair(vel.bytes(), kelp.bytes()));
    std::vector<uint8_t> shortVel = vel.bytes();
    shortVel.resize(searchAreaOffset(vel.initialSs) + 2000);
    write(root / "executables" / "short_vel", executablePair(shortVel, kelp.bytes()));
    Executable edge = vel;
    edge.signatureOffset = static_cast<long>(velSearchBytes) - 46;
    write(root / "executables" / "block_at_the_end", executablePair(edge.bytes(), kelp.bytes()));

    // Documents of answers: an object of them on each path of the dialog, objects that name one or two settings,
    // setup --show --json's array, and a few that are not JSON or not answers.
    const std::vector<std::string> documents = {
        "{}",
        R"({"driveChoice":"2","clock":false,"printerChoice":"1"})",
        R"({"driveChoice":"c","chpSet":"d","dbSet":"C0A","clock":"yes","printerChoice":"4"})",
        R"({"driveChoice":"C","chpSet":"","printerChoice":"3","interface":"parallel","pauseEachPage":true,)"
        R"("pageLength":9,"topMargin":2,"bottomMargin":1,"setupString":""})",
        R"({"printerChoice":"3","interface":"S","port":2,"baudRate":"2400","dataBits":8,"stopBits":"1",)"
        R"("parity":"odd","pageLength":"99","topMargin":47,"bottomMargin":1,"setupString":[27,15,0,200]})",
        R"({"printerChoice":3,"interface":"serial","baudRate":110,"setupString":"1, 2,3"})",
        // One setting or two, the others each file's own: a printer value, a rate, a drive set; a preset with a
        // margin that is not its own.
        R"({"pageLength":"60","clock":"off"})",
        R"({"baudRate":9600})",
        R"({"dbSet":"ab"})",
        R"({"printerChoice":"2","topMargin":4})",
        R"([
{"file":"vel.exe","driveChoice":"H","chpSet":"0","dbSet":"0A","chpSetCodes":[0,255,255,255],)"
        R"("dbSetCodes":[0,1,255,255],"clock":true,"printerChoice":"2","interface":"parallel","serialSetting":0,)"
        R"("port":null,"baudRate":null,"dataBits":null,"stopBits":null,"parity":null,"pauseEachPage":false,)"
        R"("pageLength":66,"topMargin":3,"bottomMargin":3,"setupString":[],"unshowable":[]},
{"file":"kelp.exe","clock":false}
]
)",
        R"({"clock":"N","clock":null,"unshowable":["port"],"file":"VEL.EXE"})",
        R"({"pageLength":120,"colour":"red","setupString":[[1]]})",
        R"({"clock": tru})",
        R"(["\u00e9\ud83d\ude00", -0.5e+3, {"a":[]}])",
    };
    for (size_t i = 0; i < documents.size(); ++i) {
        const std::string& text = documents[i];
        write(root / "json_answers" / ("document" + std::to_string(i)), std::vector<uint8_t>(text.begin(), text.end()));
    }

    write(root / "fat_volume" / "tiny", tinyFatImage(false));
    write(root / "fat_volume" / "cross_linked", tinyFatImage(true));

    // Journals, without their checksum (the harness puts it after them) and with the inode the harness sets: one
    // that a kill left in vel.exe's bytes (recognisableBytes(4096, 1)), inside the image's ranges and across
    // their end, one that lengthened the file, one that would cut it short, and one of many empty pieces.
    auto journal = [&](const char* name, uint8_t choices, const Journal& planted) {
        std::vector<uint8_t> input = {choices};
        std::vector<uint8_t> bytes = journalBytes(planted, false);
        input.insert(input.end(), bytes.begin(), bytes.end());
        write(root / "journal" / name, input);
    };
    std::vector<uint8_t> velBytes = recognisableBytes(4096, 1);
    auto piece = [&](uint64_t offset, size_t count) {
        // The first half new (as the file has it), the second still old: old 0x5A and new 0x77 where they differ.
        std::vector<uint8_t> now(velBytes.begin() + static_cast<long>(offset),
                                 velBytes.begin() + static_cast<long>(offset + count));
        JournalPiece made{offset, now, now};
        std::fill(made.oldBytes.begin(), made.oldBytes.begin() + static_cast<long>(count / 2), 0x5A);
        std::fill(made.newBytes.begin() + static_cast<long>(count / 2), made.newBytes.end(), 0x77);
        return made;
    };
    journal("torn_host_write", 5, {0, 4096, 4096, "vel.exe", {piece(600, 64)}});
    journal("torn_image_write", 7, {0, 4096, 4096, "disk.img", {piece(600, 64), piece(2000, 4)}});
    journal("across_the_ranges", 7, {0, 4096, 4096, "disk.img", {piece(1520, 64)}});
    journal("lengthened", 5, {0, 4000, 4096, "vel.exe", {piece(4000, 96)}});
    journal("shortened", 5, {0, 4096, 4000, "vel.exe", {piece(3900, 100)}});
    journal("cut_short", 5, {0, 0, 4096, "vel.exe", {}});
    journal("named_elsewhere", 5, {0, 4096, 4096, "../victim.txt", {piece(0, 16)}});
    Journal empties{0, 4096, 4096, "vel.exe", {}};
    empties.pieces.assign(500, JournalPiece{100, {}, {}});
    journal("empty_pieces", 5, empties);

    write(root / "title_picture" / "whole", recognisablePicture(10000));
    write(root / "title_picture" / "one_short", recognisablePicture(9999));
    return 0;
}
