// build/setup as scripts run it: the exit code of each way a run can end, and one run at a time on a directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/executables.h"
#include "tests/support/fixtures.h"

namespace {

int exitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A directory with the sample vel.exe and kelp.exe fixtures, and the command that runs setup on it.
struct SetupCommand {
    ScratchDirectory directory;
    std::vector<uint8_t> vel = sampleVel().bytes();
    std::vector<uint8_t> kelp = sampleKelp().bytes();

    SetupCommand() {
        directory.write("vel.exe", vel);
        directory.write("kelp.exe", kelp);
    }
    std::string command(const std::string& redirections) const {
        return std::string(SETUP_BINARY) + " -C " + directory.path() + " --delay-unit 0 " + redirections;
    }
    // Runs setup with the keys piped in and standard output to the given place; errors, when asked for, gets
    // what it wrote on standard error.
    int run(const std::string& keys, const std::string& output = "/dev/null", std::string* errors = nullptr) const {
        std::string keysFile = directory.file("keys.txt"), errorsFile = directory.file("errors.txt");
        std::ofstream(keysFile, std::ios::binary) << keys;
        int code = exitCodeOf(std::system(command("<" + keysFile + " >" + output + " 2>" + errorsFile).c_str()));
        if (errors != nullptr) {
            std::ifstream in(errorsFile, std::ios::binary);
            *errors = std::string(std::istreambuf_iterator<char>(in), {});
        }
        std::remove(keysFile.c_str());
        std::remove(errorsFile.c_str());
        return code;
    }
    bool untouched() const { return directory.read("vel.exe") == vel && directory.read("kelp.exe") == kelp; }
};

TEST(SetupCommandTest, TheExitCodeTellsHowTheRunEnded) {
    struct Case {
        const char* what;
        const char* keys;
        void (*arrange)(SetupCommand&);
        int exitCode;
        bool filesChanged;
        // The line on standard error at the end, for a run that left a file as it was.
        const char* closing;
    };
    // One disk drive, no clock, the compact printer: each file that is configured changes.
    const Case cases[] = {
        {"every file configured", "1\rn\r1\r", [](SetupCommand&) {}, 0, true, ""},
        {"kelp.exe unreadable", "1\rn\r1\r", [](SetupCommand& s) { s.directory.write("kelp.exe", {1, 2, 3}); }, 1,
         true, ""},
        {"vel.exe without a block", "", [](SetupCommand& s) {
             Executable vel = sampleVel();
             vel.signatureOffset = -1;
             s.directory.write("vel.exe", vel.bytes());
         },
         1, false, "setup: nothing was changed\n"},
        {"kelp.exe not writable", "1\rn\r1\r",
         [](SetupCommand& s) { chmod(s.directory.file("kelp.exe").c_str(), 0444); }, 1, true, ""},
        {"Ctrl-C at a question", "1\r\x03", [](SetupCommand&) {}, 3, false,
         "setup: ended by Ctrl-C: nothing was changed\n"},
        {"the keys end at a question", "1\r", [](SetupCommand&) {}, 3, false,
         "setup: ended by the end of the keys: nothing was changed\n"},
        {"the keys end at vel.exe's disk prompt", "",
         [](SetupCommand& s) { std::remove(s.directory.file("vel.exe").c_str()); }, 3, false,
         "setup: ended by the end of the keys: nothing was changed\n"},
        {"Ctrl-C at kelp.exe's disk prompt, vel.exe written", "1\rn\r1\r\x03",
         [](SetupCommand& s) { std::remove(s.directory.file("kelp.exe").c_str()); }, 4, true,
         "setup: ended by Ctrl-C before kelp.exe was configured: kelp.exe was not changed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupCommand setup;
        c.arrange(setup);
        std::vector<uint8_t> velBefore = setup.directory.exists("vel.exe") ? setup.directory.read("vel.exe")
                                                                            : std::vector<uint8_t>{};
        std::string errors;
        EXPECT_EQ(setup.run(c.keys, "/dev/null", &errors), c.exitCode);
        EXPECT_EQ(errors, c.closing);
        if (setup.directory.exists("vel.exe")) {
            EXPECT_EQ(setup.directory.read("vel.exe") != velBefore, c.filesChanged);
        }
    }
}

TEST(SetupCommandTest, AFailureToWriteTheTextShownIsReportedWithItsOwnCode) {
    SetupCommand setup;
    EXPECT_EQ(setup.run("\r\r\r", "/dev/full"), 6);
    std::string closed = setup.command("</dev/null >&- 2>/dev/null");
    EXPECT_EQ(exitCodeOf(std::system(closed.c_str())), 6);
}

TEST(SetupCommandTest, ShowReadsBothFilesWritesNothingAndSaysWhichCouldNotBeRead) {
    SetupCommand setup;
    std::string out = setup.directory.file("show.out"), err = setup.directory.file("show.err");
    auto text = [&setup](const std::string& path) {
        std::vector<uint8_t> bytes = setup.directory.read(path.substr(path.rfind('/') + 1));
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(exitCodeOf(std::system(setup.command("--show </dev/null >" + out + " 2>" + err).c_str())), 0);
    EXPECT_EQ(text(out).rfind("vel.exe\n  drives           H   hard disk\n", 0), 0u) << text(out);
    EXPECT_NE(text(out).find("\nkelp.exe\n"), std::string::npos);
    EXPECT_EQ(text(err), "");

    std::remove(setup.directory.file("kelp.exe").c_str());
    EXPECT_EQ(exitCodeOf(std::system(setup.command("--json </dev/null >" + out + " 2>" + err).c_str())), 1);
    std::string json = text(out);
    EXPECT_EQ(json.rfind("{\"file\":\"vel.exe\",", 0), 0u) << json;
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1) << "one object, for vel.exe";
    EXPECT_NE(text(err).find("kelp.exe: not found"), std::string::npos) << text(err);
    EXPECT_EQ(setup.directory.read("vel.exe"), setup.vel);
}

// Whether some process holds a whole-file lock on the directory (the kernel's lock table names its inode).
bool directoryLocked(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return false;
    std::ifstream locks("/proc/locks");
    std::string line;
    std::ostringstream inode;
    inode << ":" << status.st_ino << " ";
    while (std::getline(locks, line))
        if (line.find("FLOCK") != std::string::npos && line.find(inode.str()) != std::string::npos) return true;
    return false;
}

TEST(SetupCommandTest, ASecondSetupOnTheSameDirectoryIsRefusedWhileTheFirstRuns) {
    SetupCommand setup;
    // The first run waits at its first question for keys that the test gives only later.
    FILE* first = popen(setup.command(">/dev/null 2>/dev/null").c_str(), "w");
    ASSERT_NE(first, nullptr);
    for (int tries = 0; tries < 500 && !directoryLocked(setup.directory.path()); ++tries) usleep(10000);
    ASSERT_TRUE(directoryLocked(setup.directory.path()));

    // The same directory under another name is the same directory.
    std::string second = std::string(SETUP_BINARY) + " -C " + setup.directory.path() +
                         "/. --delay-unit 0 </dev/null >/dev/null 2>" + setup.directory.file("second.err");
    EXPECT_EQ(exitCodeOf(std::system(second.c_str())), 5);
    std::vector<uint8_t> error = setup.directory.read("second.err");
    // The message names the directory as one path for both names, whatever the current directory.
    char* resolved = realpath(setup.directory.path().c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(std::string(error.begin(), error.end()),
              std::string("setup: another setup is running on ") + resolved + "; nothing was done\n");
    std::free(resolved);
    EXPECT_TRUE(setup.untouched());

    std::fputs("1\rn\r1\r", first);
    EXPECT_EQ(exitCodeOf(pclose(first)), 0);
    EXPECT_FALSE(setup.untouched());
}

}  // namespace
