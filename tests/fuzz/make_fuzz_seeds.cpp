// Writes the seed inputs of the fuzz harnesses: key scripts through the dialog's paths, pairs of executables,
// pictures. usage: make_fuzz_seeds DIRECTORY (writes DIRECTORY/setup_keys, executables, title_picture)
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::filesystem::path root = argv[1];
    for (const char* name : {"setup_keys", "executables", "title_picture", "json_answers", "journal"})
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
