// Fuzzes setup with key scripts over a few starting files; checks that nothing is lost or half written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "setup/sequence/setup.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/executables.h"
#include "tests/support/fixtures.h"

namespace {

// The keys a script is made of. Enter comes often, so that runs get through many questions.
const uint16_t keyTable[] = {
    bios_key::enter, bios_key::enter, bios_key::enter, bios_key::enter, bios_key::enter, bios_key::enter,
    bios_key::enter, bios_key::enter, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
    'A', 'B', 'C', 'D', 'H', 'Y', 'N', 'S', 'P', 'E', 'O', 'Z', 'y', 'n', 'c', 'h', 'a', 'b', 'e', 'o', 's', 'p',
    ' ', bios_key::backspace, bios_key::backspace, bios_key::escape, bios_key::f1, bios_key::up, bios_key::left,
    bios_key::del, '\t', '%', '-', '/', ':', 0x00E0, 0x0080, 0x00FF, 0x000A, 'q', 'x', 'Q', '?', 'X', '.'};
constexpr size_t keyTableSize = sizeof keyTable / sizeof keyTable[0];

// The three control bytes are tested before the table lookup, so they must stay outside the bytes
// that seeds use for keys. Other bytes wrap round the 63 entries: 23 and 86 both give 'Y'.
constexpr uint8_t ctrlCByte = 0xFD;
constexpr uint8_t ctrlBreakByte = 0xFC;
constexpr uint8_t typeAheadByte = 0xFE;  // the next key is typed while the program is busy, not when asked

struct Start {
    Executable vel;
    Executable kelp;
    Adapter adapter;
};

std::vector<Start> makeStarts() {
    std::vector<Start> starts;
    starts.push_back({sampleVel(), sampleKelp(), Adapter::colour});
    Start serial{sampleVel(), sampleKelp(), Adapter::monochrome};
    // The fourth code, 7, stands after an unused slot. The comparison of the two blocks at the end
    // of a run covers the first three codes of a set, so a fourth code may differ between the
    // files.
    serial.vel.block.dbSet = {1, 2, 0xFF, 7};
    serial.vel.block.chpSet = {2, 1, 0xFF, 0xFF};
    serial.vel.block.serialParams = 0xFA;
    serial.vel.block.serialPort = 1;
    serial.vel.block.pauseEachPage = 1;
    serial.vel.block.linesPerPage = 90;
    serial.vel.block.topMargin = 0x0105;
    serial.vel.block.bottomMargin = 2;
    serial.vel.block.clockOn = 0;
    starts.push_back(serial);
    // A block with values that the dialog's questions do not take, to see that setup copes with
    // finding them. The page length is the lines per page plus 6, so 2 lines make a page of 8,
    // below the least of 9; port word 7 means port 8, where 1 or 2 is asked for; the clock flag is
    // neither 0 nor 1.
    Start odd{sampleVel(), sampleKelp(), Adapter::colour};
    odd.vel.block.dbSet = {0xFF, 0xFF, 0xFF, 0xFF};
    odd.vel.block.chpSet = {26, 0, 3, 0xFF};
    odd.vel.block.serialParams = 0x87;
    odd.vel.block.serialPort = 0x0007;
    odd.vel.block.linesPerPage = 2;
    odd.vel.block.topMargin = 0;
    odd.vel.block.bottomMargin = 0;
    odd.vel.block.clockOn = 0x80;
    starts.push_back(odd);
    return starts;
}

const std::vector<Start>& starts() {
    // Built on the first call and then shared by the later inputs, which must not change it.
    static const std::vector<Start> all = makeStarts();
    return all;
}

// How many runs went to the end and how many were cut short; printed at exit when FUZZ_STATS is set.
struct RunCounts {
    long completed = 0;
    long cutShort = 0;
    // Runs when the static object below is destroyed at normal exit; a process that aborts prints
    // no counts.
    ~RunCounts() {
        if (std::getenv("FUZZ_STATS") != nullptr)
            std::fprintf(stderr, "setup runs: %ld completed, %ld cut short\n", completed, cutShort);
    }
};
RunCounts counts;

std::vector<std::string> shownLines(const EmulatedPc& pc) {
    // Rows that scrolled off come before those still on the screen, so a message is found even
    // when later output pushed it away.
    std::vector<std::string> lines = pc.scrolledOffRows();
    for (int row = 0; row < EmulatedPc::rows; ++row) lines.push_back(pc.textRow(row));
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the starting files, so an empty input has nothing to run. The bytes
    // after it are the keys.
    if (size == 0) return 0;
    static ScratchDirectory directory;
    const Start& start = starts()[data[0] % starts().size()];
    const std::vector<uint8_t> vel = start.vel.bytes();
    const std::vector<uint8_t> kelp = start.kelp.bytes();
    // The directory outlives the call, so both files are written afresh here; otherwise a run
    // would start from what the one before it left.
    directory.write("vel.exe", vel);
    directory.write("kelp.exe", kelp);

    ScriptedConsole console;
    console.keepSnapshots(false);
    std::vector<uint16_t> script;
    bool typeAheadNext = false;
    size_t typedAhead = 0;
    for (size_t i = 1; i < size; ++i) {
        uint16_t key;
        if (data[i] == typeAheadByte) {
            typeAheadNext = true;
            continue;
        } else if (data[i] == ctrlCByte) {
            key = bios_key::ctrlC;
        } else if (data[i] == ctrlBreakByte) {
            key = bios_key::ctrlBreak;
        } else {
            key = keyTable[data[i] % keyTableSize];
        }
        // Ctrl-C and Ctrl-Break go into the script even after a type-ahead byte, because the check
        // after the run looks for them there. Other keys typed ahead are given waits 0, 3, 6 and
        // so on, which spreads them over the run. The flag lasts for one key, and several
        // type-ahead bytes in a row count as one.
        if (typeAheadNext && key != bios_key::ctrlC && key != bios_key::ctrlBreak) {
            console.typeDuringWait(typedAhead++ * 3, key);
        } else {
            script.push_back(key);
        }
        typeAheadNext = false;
    }
    console.addKeys(script);

    PcOptions options;
    options.adapter = start.adapter;
    options.directory = directory.path();
    EmulatedPc pc(console, options);
    int returnCode = pc.run(runSetup);
    if (returnCode != 0) invariantBroken("return code " + std::to_string(returnCode));

    bool ctrlKeyTaken = false;
    // A Ctrl key counts if the program took it; one still waiting in the script when setup
    // finished did not cut the run short. The index needs keysRead() to count keys of the script
    // alone.
    for (size_t i = 0; i < console.keysRead(); ++i)
        ctrlKeyTaken |= script[i] == bios_key::ctrlC || script[i] == bios_key::ctrlBreak;
    bool cutShort = ctrlKeyTaken || pc.inputEnded();

    std::vector<uint8_t> velAfter = directory.read("vel.exe");
    std::vector<uint8_t> kelpAfter = directory.read("kelp.exe");
    std::vector<std::string> lines = shownLines(pc);
    // Both files are present from the start, so a run that stops early must leave the two of them
    // byte for byte as they were. The checks further down apply to completed runs.
    if (cutShort) {
        ++counts.cutShort;
        if (velAfter != vel || kelpAfter != kelp) invariantBroken("a run cut short changed a file");
        if (runShowed(lines, "Setup complete.")) invariantBroken("a run cut short said it was complete");
        return 0;
    }
    ++counts.completed;
    if (!runShowed(lines, "Configured vel.exe") || !runShowed(lines, "Configured kelp.exe") ||
        !runShowed(lines, "Setup complete."))
        invariantBroken("a completed run did not report both files and the end");
    // The offsets come from the starting executables and serve for the files after the run too,
    // since setup changes a block in place.
    size_t velBlock = start.vel.blockFileOffset();
    size_t kelpBlock = start.kelp.blockFileOffset();
    if (!changedOnlyWrittenFields(vel, velAfter, velBlock)) invariantBroken("vel.exe changed outside the block");
    if (!changedOnlyWrittenFields(kelp, kelpAfter, kelpBlock)) invariantBroken("kelp.exe changed outside the block");
    std::string problem = blockProblem(&velAfter[velBlock], &vel[velBlock]);
    if (!problem.empty()) invariantBroken("vel.exe block: " + problem);
    problem = blockProblem(&kelpAfter[kelpBlock], &kelp[kelpBlock]);
    if (!problem.empty()) invariantBroken("kelp.exe block: " + problem);
    // Both blocks hold the same drive sets and clock flag.
    if (std::memcmp(&velAfter[velBlock], &kelpAfter[kelpBlock], 3) != 0 ||
        std::memcmp(&velAfter[velBlock + 4], &kelpAfter[kelpBlock + 4], 3) != 0 ||
        velAfter[velBlock + 44] != kelpAfter[kelpBlock + 44])
        invariantBroken("the two blocks got different drive or clock answers");
    return 0;
}
