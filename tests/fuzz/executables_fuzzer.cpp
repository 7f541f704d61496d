// Fuzzes the contents of vel.exe and kelp.exe under a run that accepts every suggested answer.
// Input: a 16-bit little-endian length of vel.exe, then vel.exe's bytes, then kelp.exe's.
#include <cstdint>
#include <string>
#include <vector>

#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "setup/sequence/setup.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static ScratchDirectory directory;
    size_t velLength = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
    const std::vector<uint8_t> vel(data + 2, data + 2 + velLength);
    const std::vector<uint8_t> kelp(data + 2 + velLength, data + size);
    directory.write("vel.exe", vel);
    directory.write("kelp.exe", kelp);

    // Enough Enters for every question of the longest path; a suggestion out of range asks again until they end.
    ScriptedConsole console(std::string(40, '\r'));
    console.keepSnapshots(false);
    PcOptions options;
    options.directory = directory.path();
    EmulatedPc pc(console, options);
    int returnCode = pc.run(runSetup);
    if (returnCode != 0) invariantBroken("return code " + std::to_string(returnCode));

    std::vector<uint8_t> velAfter = directory.read("vel.exe");
    std::vector<uint8_t> kelpAfter = directory.read("kelp.exe");
    std::optional<size_t> velBlock = expectedBlockOffset(vel, 2560);
    std::optional<size_t> kelpBlock = expectedBlockOffset(kelp, 768);
    if (!velBlock) {
        if (velAfter != vel || kelpAfter != kelp) invariantBroken("an unreadable vel.exe, yet a file changed");
        return 0;
    }
    if (pc.inputEnded()) {
        if (velAfter != vel || kelpAfter != kelp) invariantBroken("a run cut short changed a file");
        return 0;
    }
    if (!changedOnlyWrittenFields(vel, velAfter, *velBlock)) invariantBroken("vel.exe changed outside its block");
    if (!kelpBlock) {
        if (kelpAfter != kelp) invariantBroken("an unreadable kelp.exe changed");
    } else if (!changedOnlyWrittenFields(kelp, kelpAfter, *kelpBlock)) {
        invariantBroken("kelp.exe changed outside its block");
    }
    return 0;
}
