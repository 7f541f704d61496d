// Fuzzes the picture file of title: any length and contents; shown exactly when it holds 10,000 bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/fixtures.h"
#include "title/title.h"

// Runs title on a picture file made of the input bytes and checks how it ends: return code, text
// mode, file unchanged, and total waits that depend on whether the picture was shown. For a whole
// picture it then works out each screen byte from the file and compares it with the last graphics
// screen.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchDirectory directory;
    const std::vector<uint8_t> picture(data, data + size);
    directory.write("veltitle.pic", picture);

    ScriptedConsole console;
    console.keepSnapshots(false);
    PcOptions options;
    options.directory = directory.path();
    EmulatedPc pc(console, options);
    int returnCode = pc.run(runTitle);
    if (returnCode != 0) invariantBroken("return code " + std::to_string(returnCode));
    if (pc.mode() != 3) invariantBroken("title ended in mode " + std::to_string(pc.mode()));
    if (directory.read("veltitle.pic") != picture) invariantBroken("the picture file changed");
    // Bytes past the first 10,000 do not matter here: the highest index compared below is 5440 +
    // 38 * 118 + 37 = 9961.
    bool whole = size >= 10000;
    if (pc.pictureShown() != whole) invariantBroken("a picture of " + std::to_string(size) + " bytes shown wrongly");
    if (console.totalDelayUnits() != (whole ? 13600u : 6000u)) invariantBroken("the waits do not add up");
    if (!whole) return 0;
    const std::vector<uint8_t>& screen = pc.lastGraphicsScreen();
    for (int line = 0; line < 200; ++line)
        for (int column = 0; column < 80; ++column) {
            // What neither part of the picture covers must hold this background byte.
            uint8_t expected = 0x55;
            if (line >= 4 && line <= 70) expected = picture[80 * (line - 4) + column];
            if (line >= 76 && line <= 194 && column >= 21 && column <= 58)
                expected = picture[5440 + 38 * (line - 76) + (column - 21)];
            if (screen[graphicsLineOffset(line) + column] != expected)
                invariantBroken("screen byte of line " + std::to_string(line) + " column " + std::to_string(column));
        }
    return 0;
}
