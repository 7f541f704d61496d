// build/setup --set over many directories, killed with SIGKILL at random moments: once the next run has put back
// what a kill left half written, every file is byte for byte its old copy or its new one, and no journal stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pc/emulated/host_drive.h"
#include "tests/host/command_run.h"
#include "tests/support/executables.h"
#include "tests/support/fixtures.h"

namespace {

// A file whose block starts at the given byte, for a search area at the initial SS.
Executable withBlockAt(Executable file, uint16_t initialSs, size_t blockFileOffset) {
    file.initialSs = initialSs;
    file.signatureOffset = static_cast<long>(blockFileOffset - 2 - searchAreaOffset(initialSs));
    return file;
}

struct Layout {
    const char* what;
    Executable vel;
    size_t boundary;  // the page or sector boundary that the block crosses
};

const std::vector<std::string> answers = {"--set", "driveChoice=2", "clock=false"};

TEST(KillTableTest, EveryFileIsItsOldOrItsNewCopyAfterAKillAtAnyMoment) {
    // The drive sets (the block's first bytes) lie before each boundary and the clock (its last) after it, so a
    // write torn at the boundary shows as a file that is neither copy.
    const Layout layouts[] = {
        {"vel.exe's block across the page at 16,384", withBlockAt(sampleVel(), 0x03C0, 16364), 16384},
        {"vel.exe's block across the sector at 17,408", withBlockAt(sampleVel(), 0x03E0, 17390), 17408},
        {"vel.exe's block across the page and sector at 8,192", withBlockAt(sampleVel(), 0x01C0, 8170), 8192},
    };
    Executable kelp = withBlockAt(sampleKelp(), 0x00D0, 4080);  // across the page at 4,096
    ScratchDirectory scratch;

    // The new copies, from runs that no kill stops.
    std::vector<std::vector<uint8_t>> newVel;
    std::vector<uint8_t> newKelp;
    for (size_t i = 0; i < std::size(layouts); ++i) {
        std::string reference = scratch.file("reference" + std::to_string(i));
        putFiles(reference, layouts[i].vel, kelp);
        std::vector<std::string> arguments = answers;
        arguments.push_back(reference);
        ASSERT_EQ(runSetup(arguments).exitCode, 0);
        newVel.push_back(readFile(reference + "/vel.exe"));
        newKelp = readFile(reference + "/kelp.exe");
        std::vector<uint8_t> old = layouts[i].vel.bytes();
        size_t block = layouts[i].vel.blockFileOffset();
        ASSERT_NE(std::vector<uint8_t>(old.begin() + block, old.begin() + layouts[i].boundary),
                  std::vector<uint8_t>(newVel[i].begin() + block, newVel[i].begin() + layouts[i].boundary))
            << layouts[i].what << ": nothing changes before the boundary";
        ASSERT_NE(old[block + 44], newVel[i][block + 44]) << layouts[i].what << ": the clock does not change";
    }

    constexpr size_t directories = 36;
    std::vector<std::string> run = answers;
    for (size_t d = 0; d < directories; ++d) run.push_back(scratch.file("d" + std::to_string(d)));
    auto restore = [&] {
        for (size_t d = 0; d < directories; ++d) {
            putFiles(run[answers.size() + d], layouts[d % std::size(layouts)].vel, kelp);
            std::filesystem::remove(run[answers.size() + d] + "/" + hostJournalName);
        }
    };
    // How long a whole run takes here, so that the kills fall all over it.
    restore();
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(runSetup(run).exitCode, 0);
    auto wholeRun = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    std::mt19937 random(20250101);
    std::uniform_int_distribution<long> moment(0, wholeRun.count());
    std::vector<std::string> recover = run;
    recover.push_back("--dry-run");
    int rounds = 60, stoppedMidway = 0, journalsLeft = 0, putBack = 0;
    for (int round = 0; round < rounds; ++round) {
        restore();
        pid_t setup = startSetup(run, "/dev/null");
        usleep(static_cast<useconds_t>(moment(random)));
        kill(setup, SIGKILL);
        waitpid(setup, nullptr, 0);
        for (size_t d = 0; d < directories; ++d)
            journalsLeft += std::filesystem::exists(run[answers.size() + d] + "/" + hostJournalName);
        // The next run, which writes nothing (--dry-run), first puts back what the kill left half written.
        Ran next = runSetup(recover);
        for (size_t at = 0; (at = next.errors.find("put back", at)) != std::string::npos; ++at) ++putBack;
        size_t newFiles = 0, oldFiles = 0;
        for (size_t d = 0; d < directories; ++d) {
            SCOPED_TRACE("round " + std::to_string(round) + ", " + run[answers.size() + d]);
            const Layout& layout = layouts[d % std::size(layouts)];
            std::vector<uint8_t> vel = readFile(run[answers.size() + d] + "/vel.exe");
            std::vector<uint8_t> kelpNow = readFile(run[answers.size() + d] + "/kelp.exe");
            EXPECT_TRUE(vel == layout.vel.bytes() || vel == newVel[d % std::size(layouts)]) << layout.what;
            EXPECT_TRUE(kelpNow == kelp.bytes() || kelpNow == newKelp);
            EXPECT_FALSE(std::filesystem::exists(run[answers.size() + d] + "/" + hostJournalName));
            newFiles += (vel != layout.vel.bytes()) + (kelpNow != kelp.bytes());
            oldFiles += (vel == layout.vel.bytes()) + (kelpNow == kelp.bytes());
        }
        stoppedMidway += newFiles > 0 && oldFiles > 0;
    }
    std::cout << rounds << " kills: " << stoppedMidway << " in the middle of the directories, " << journalsLeft
              << " journals left by them, " << putBack << " files put back\n";
    // Most kills fall between the first directory's write and the last's.
    EXPECT_GE(stoppedMidway, rounds / 4);
}

}  // namespace
