// build/setup's files when runs are killed, directories move and there are many of them: each command first puts
// back what a killed run left half written, a directory replaced during a run is not written, and any number of
// directories is done with few descriptors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/emulated/host_drive.h"
#include "tests/host/command_run.h"
#include "tests/host/directory_lock.h"
#include "tests/support/executables.h"
#include "tests/support/fixtures.h"
#include "tests/support/stopped_write.h"

namespace {

// A vel.exe whose block crosses the page boundary at byte 16,384: its search area runs from 15,872 to 18,432
// and the block from 16,364, so that the drive sets lie before the boundary and the clock after it.
Executable velAcrossAPage() {
    Executable vel = sampleVel();
    vel.initialSs = 0x03C0;
    vel.signatureOffset = 490;
    return vel;
}

// A kill between two pages of a write of other bytes over vel.exe's search area: the area's first 512 bytes new,
// the rest old, and the journal beside it.
void tearVel(const std::string& directory) {
    size_t area = searchAreaOffset(velAcrossAPage().initialSs);
    ASSERT_TRUE(killedAt([&] {
        writeThroughDos(directory, "VEL", "EXE", area, recognisableBytes(velSearchBytes, 0x33),
                        killAt(WriteStep::betweenPages, 16384));
    }));
    ASSERT_NE(readFile(directory + "/vel.exe"), velAcrossAPage().bytes());
    ASSERT_TRUE(std::filesystem::exists(directory + "/" + hostJournalName));
}

TEST(DurableCommandTest, EachCommandFirstPutsBackWhatAKilledRunLeftHalfWrittenAndSaysSo) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;  // before -C DIR
        const char* keys;
        bool configures;
    };
    const Case cases[] = {
        {"--show", {"--show"}, "", false},
        {"--set", {"--set", "clock=false"}, "", true},
        {"--set --dry-run", {"--set", "clock=false", "--dry-run"}, "", false},
        {"the dialog", {"--delay-unit", "0"}, "1\rn\r1\r", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        std::string torn = scratch.file("torn"), reference = scratch.file("reference");
        for (const std::string& directory : {torn, reference}) putFiles(directory, velAcrossAPage(), sampleKelp());
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"-C", reference});
        ASSERT_EQ(runSetup(arguments, c.keys).exitCode, 0);
        tearVel(torn);
        arguments.back() = torn;
        Ran ran = runSetup(arguments, c.keys);
        EXPECT_EQ(ran.exitCode, 0) << ran.errors;
        EXPECT_EQ(ran.errors, "setup: " + torn +
                                  "/vel.exe: a run was stopped in the middle of writing it; its old bytes were put back "
                                  "from the journal\n");
        EXPECT_EQ(readFile(torn + "/vel.exe"), c.configures ? readFile(reference + "/vel.exe") : velAcrossAPage().bytes());
        EXPECT_FALSE(std::filesystem::exists(torn + "/" + hostJournalName));
    }
}

TEST(DurableCommandTest, AFileWrittenOrPutBackKeepsItsInodeItsLinksItsModeAndItsOwner) {
    // vel.exe has a second name in another directory and a mode of its own; it is written in place, never
    // replaced by a new file, both by a write and by the next run putting a half-written one back.
    ScratchDirectory scratch;
    std::string directory = scratch.file("work"), vel = directory + "/vel.exe", link = scratch.file("vel.link");
    putFiles(directory, velAcrossAPage(), sampleKelp());
    ASSERT_EQ(::link(vel.c_str(), link.c_str()), 0);
    ASSERT_EQ(chmod(vel.c_str(), 0640), 0);
    ASSERT_EQ(chown(vel.c_str(), 12345, 23456), 0);
    struct stat before;
    ASSERT_EQ(stat(vel.c_str(), &before), 0);
    for (const char* step : {"written", "put back"}) {
        SCOPED_TRACE(step);
        if (std::string(step) == "written") {
            ASSERT_EQ(runSetup({"--set", "clock=false", "-C", directory}).exitCode, 0);
            EXPECT_NE(readFile(vel), velAcrossAPage().bytes());
        } else {
            tearVel(directory);
            ASSERT_NE(runSetup({"--show", "-C", directory}).errors.find("put back"), std::string::npos);
        }
        struct stat after;
        ASSERT_EQ(stat(vel.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(readFile(link), readFile(vel));
    }
}

TEST(DurableCommandTest, AJournalInADirectoryThatAnotherRunHoldsIsLeftToThatRun) {
    // The journal of a live write belongs to the setup that holds the directory's lock: --show leaves it, and the
    // first command after the lock is let go puts the old bytes back.
    ScratchDirectory scratch;
    std::string directory = scratch.file("work");
    putFiles(directory, velAcrossAPage(), sampleKelp());
    tearVel(directory);
    std::vector<uint8_t> torn = readFile(directory + "/vel.exe");
    int held = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Ran ran = runSetup({"--show", "-C", directory});
    EXPECT_EQ(ran.errors.find("put back"), std::string::npos) << ran.errors;
    EXPECT_EQ(readFile(directory + "/vel.exe"), torn);
    EXPECT_TRUE(std::filesystem::exists(directory + "/" + hostJournalName));
    close(held);
    ran = runSetup({"--show", "-C", directory});
    EXPECT_NE(ran.errors.find("put back"), std::string::npos) << ran.errors;
    EXPECT_EQ(readFile(directory + "/vel.exe"), velAcrossAPage().bytes());
}

TEST(DurableCommandTest, ADialogWhoseDirectoryIsReplacedWhileItAsksWritesNoDirectory) {
    // While the dialog waits at its first question, work/ is renamed to work.old/ and a link to another copy or a
    // fresh copy takes its name: the run wrote neither, and says so for each file.
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link to another copy" : "a fresh copy");
        ScratchDirectory scratch;
        std::string work = scratch.file("work"), old = scratch.file("work.old"), other = scratch.file("other");
        putFiles(work, sampleVel(), sampleKelp());
        putFiles(other, sampleVel(), sampleKelp());
        std::string errors = scratch.file("errors");
        FILE* run = popen((std::string(SETUP_BINARY) + " -C " + work + " --delay-unit 0 >/dev/null 2>" + errors).c_str(),
                          "w");
        ASSERT_NE(run, nullptr);
        for (int tries = 0; tries < 500 && !directoryLocked(work); ++tries) usleep(10000);
        ASSERT_TRUE(directoryLocked(work));
        std::filesystem::rename(work, old);
        if (link)
            std::filesystem::create_symlink(other, work);
        else
            putFiles(work, sampleVel(), sampleKelp());
        std::fputs("1\rn\r1\r", run);
        EXPECT_EQ(exitCodeOf(pclose(run)), 1);
        std::string cause = ": not written: the directory was replaced during the run: its name now stands for another "
                            "directory\n";
        EXPECT_EQ(readText(errors), "setup: " + work + "/vel.exe" + cause + "setup: " + work + "/kelp.exe" + cause +
                                        "setup: nothing was changed\n");
        for (const std::string& directory : {old, other, work}) {
            EXPECT_EQ(readFile(directory + "/vel.exe"), sampleVel().bytes()) << directory;
            EXPECT_EQ(readFile(directory + "/kelp.exe"), sampleKelp().bytes()) << directory;
        }
    }
}

TEST(DurableCommandTest, SetWritesNoDirectoryThatWasReplacedAfterItWasCheckedAndSaysWhatWent) {
    // Every directory is checked before the first is written. Once the first is written, the last is renamed and
    // a link to another copy takes its name, the one before it is removed, and the kelp.exe of the one before
    // that: the run writes the others and neither of the first two, says what became of each, and ends with 1,
    // as for a file that could not be written (not 3 or 4, the codes of a run that a key ended).
    ScratchDirectory scratch;
    std::vector<std::string> arguments = {"--set", "clock=false"};
    for (int i = 0; i < 400; ++i) {
        arguments.push_back(scratch.file("d" + std::to_string(i)));
        putFiles(arguments.back(), sampleVel(), sampleKelp());
    }
    size_t count = arguments.size();
    std::string replaced = arguments[count - 1], removed = arguments[count - 2], withoutKelp = arguments[count - 3];
    std::string other = scratch.file("other");
    putFiles(other, sampleVel(), sampleKelp());
    std::string errors = scratch.file("errors");
    pid_t run = startSetup(arguments, errors);
    std::string first = arguments[2] + "/vel.exe";
    while (readFile(first) == sampleVel().bytes() && waitpid(run, nullptr, WNOHANG) == 0) usleep(500);
    std::filesystem::rename(replaced, replaced + ".old");
    std::filesystem::create_symlink(other, replaced);
    std::filesystem::remove_all(removed);
    std::filesystem::remove(withoutKelp + "/kelp.exe");
    int status = 0;
    waitpid(run, &status, 0);
    EXPECT_EQ(exitCodeOf(status), 1);
    EXPECT_EQ(readText(errors), "setup: " + withoutKelp + "/kelp.exe: went after it was checked\n"
                                "setup: " + removed + ": the directory went after it was checked: No such file or "
                                "directory; nothing was written\n"
                                "setup: " + replaced + ": replaced by another directory since it was checked; nothing "
                                "was written\n");
    EXPECT_NE(readFile(arguments[count - 4] + "/vel.exe"), sampleVel().bytes());
    EXPECT_NE(readFile(withoutKelp + "/vel.exe"), sampleVel().bytes());
    for (const std::string& directory : {replaced + ".old", other}) {
        EXPECT_EQ(readFile(directory + "/vel.exe"), sampleVel().bytes()) << directory;
        EXPECT_EQ(readFile(directory + "/kelp.exe"), sampleKelp().bytes()) << directory;
    }
}

TEST(DurableCommandTest, TenThousandDirectoriesWithAThousandDescriptorsAreEachConfigured) {
    // Small files, on a memory file system where there is one, so that the case is quick.
    ScratchDirectory scratch = ScratchDirectory::inMemory();
    Executable vel, kelp;
    vel.initialSs = 0;
    kelp.initialSs = 0;
    kelp.searchBytes = kelpSearchBytes;
    kelp.signatureOffset = 0x40;
    std::vector<std::string> arguments = {"--set", "clock=false"};
    for (int i = 0; i < 10000; ++i) {
        arguments.push_back(scratch.path() + "/d" + std::to_string(i));
        putFiles(arguments.back(), vel, kelp);
    }
    std::string reference = scratch.path() + "/reference";
    putFiles(reference, vel, kelp);
    ASSERT_EQ(runSetup({"--set", "clock=false", reference}).exitCode, 0);
    Ran ran = runSetup(arguments, "", 1024);
    EXPECT_EQ(ran.exitCode, 0) << ran.errors.substr(0, 2000);
    EXPECT_EQ(ran.errors, "");
    size_t completed = 0;
    for (size_t at = 0; (at = ran.output.find(": Setup complete.\n", at)) != std::string::npos; ++at) ++completed;
    EXPECT_EQ(completed, 10000u);
    std::vector<uint8_t> velAfter = readFile(reference + "/vel.exe"), kelpAfter = readFile(reference + "/kelp.exe");
    size_t wrong = 0;
    for (size_t i = 2; i < arguments.size(); ++i)
        wrong += readFile(arguments[i] + "/vel.exe") != velAfter || readFile(arguments[i] + "/kelp.exe") != kelpAfter ||
                 std::filesystem::exists(arguments[i] + "/" + hostJournalName);
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
