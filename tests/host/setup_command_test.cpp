// build/setup as scripts run it: the exit code of each way a run can end, and one run at a time on a directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/json_reader.h"
#include "host/printable.h"
#include "host/outcome.h"
#include "tests/host/command_run.h"
#include "tests/host/directory_lock.h"
#include "tests/support/executables.h"
#include "tests/support/fixtures.h"

namespace {

// A directory with the sample vel.exe and kelp.exe fixtures, and the command that runs setup on it.
struct SetupCommand {
    ScratchDirectory directory;
    // The bytes each file starts with, which untouched() compares against. A test that puts a
    // different file in place and still wants to call untouched() has to store the new bytes here
    // too, as the tests with another linesPerPage do.
    std::vector<uint8_t> vel = sampleVel().bytes();
    std::vector<uint8_t> kelp = sampleKelp().bytes();

    // Members are built in the order they are declared, so the directory exists and both byte
    // vectors are filled before this body writes the files.
    SetupCommand() {
        directory.write("vel.exe", vel);
        directory.write("kelp.exe", kelp);
    }
    // The text goes through /bin/sh, so redirections may be any shell syntax. The directory's path
    // is put in without quotes and must not hold a space or a character the shell treats
    // specially.
    std::string command(const std::string& redirections) const {
        return std::string(SETUP_BINARY) + " -C " + directory.path() + " --delay-unit 0 " + redirections;
    }
    // Runs setup with the keys piped in and standard output to the given place; errors, when asked for, gets
    // what it wrote on standard error.
    int run(const std::string& keys, const std::string& output = "/dev/null", std::string* errors = nullptr) const {
        // Both helper files lie in the directory that setup works on, next to vel.exe and
        // kelp.exe, and are removed again before run() returns.
        std::string keysFile = directory.file("keys.txt"), errorsFile = directory.file("errors.txt");
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file. The shell started on the next line therefore finds all the keys in
        // it.
        std::ofstream(keysFile, std::ios::binary) << keys;
        int code = exitCodeOf(std::system(command("<" + keysFile + " >" + output + " 2>" + errorsFile).c_str()));
        // The text has to be read here, before the file is removed below. A caller that passes no
        // string leaves what setup said on standard error unread.
        if (errors != nullptr) {
            std::ifstream in(errorsFile, std::ios::binary);
            *errors = std::string(std::istreambuf_iterator<char>(in), {});
        }
        std::remove(keysFile.c_str());
        std::remove(errorsFile.c_str());
        return code;
    }
    // Compares contents only: a file rewritten with the same bytes counts as untouched. Tests that
    // remove or replace kelp.exe compare vel.exe by itself instead.
    bool untouched() const { return directory.read("vel.exe") == vel && directory.read("kelp.exe") == kelp; }
};

TEST(SetupCommandTest, TheExitCodeTellsHowTheRunEnded) {
    struct Case {
        const char* what;
        const char* keys;
        void (*arrange)(SetupCommand&);
        int exitCode;
        bool filesChanged;
        // The lines on standard error at the end: why a file was not written, and the closing line of a run that
        // left a file as it was.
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
         [](SetupCommand& s) { chmod(s.directory.file("kelp.exe").c_str(), 0444); }, 1, true,
         "setup: DIR/kelp.exe: not written: it is read-only (no write permission)\n"},
        {"Ctrl-C at a question", "1\r\x03", [](SetupCommand&) {}, 3, false,
         "setup: ended by Ctrl-C: nothing was changed\n"},
        {"the keys end at a question", "1\r", [](SetupCommand&) {}, 3, false,
         "setup: ended by the end of the keys: nothing was changed\n"},
        {"the keys end at vel.exe's disk prompt", "",
         [](SetupCommand& s) { std::remove(s.directory.file("vel.exe").c_str()); }, 3, false,
         "setup: drive A: is the directory DIR, which holds no vel.exe (-C names another directory or a disk image)\n"
         "setup: ended by the end of the keys: nothing was changed\n"},
        {"Ctrl-C at kelp.exe's disk prompt, vel.exe written", "1\rn\r1\r\x03",
         [](SetupCommand& s) { std::remove(s.directory.file("kelp.exe").c_str()); }, 4, true,
         "setup: drive A: is the directory DIR, which holds no kelp.exe (-C names another directory or a disk image)\n"
         "setup: ended by Ctrl-C before kelp.exe was configured: kelp.exe was not changed\n"},
        // "Error writing vel.exe" leaves vel.exe as it was: no file was changed.
        {"Ctrl-C at kelp.exe's disk prompt, vel.exe's write failed", "1\rn\r1\r\x03",
         [](SetupCommand& s) {
             chmod(s.directory.file("vel.exe").c_str(), 0444);
             std::remove(s.directory.file("kelp.exe").c_str());
         },
         3, false,
         "setup: drive A: is the directory DIR, which holds no kelp.exe (-C names another directory or a disk image)\n"
         "setup: DIR/vel.exe: not written: it is read-only (no write permission)\n"
         "setup: ended by Ctrl-C: nothing was changed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupCommand setup;
        c.arrange(setup);
        std::vector<uint8_t> velBefore = setup.directory.exists("vel.exe") ? setup.directory.read("vel.exe")
                                                                            : std::vector<uint8_t>{};
        std::string errors;
        EXPECT_EQ(setup.run(c.keys, "/dev/null", &errors), c.exitCode);
        // The cause of a failed write comes before the closing line, naming the file in its directory.
        std::string closing = c.closing;
        for (size_t at; (at = closing.find("DIR")) != std::string::npos;) closing.replace(at, 3, setup.directory.path());
        EXPECT_EQ(errors, closing);
        if (setup.directory.exists("vel.exe")) {
            EXPECT_EQ(setup.directory.read("vel.exe") != velBefore, c.filesChanged);
        }
    }
}

// The exit code of a shell command line whose standard output is a pipe that nobody reads any more.
int exitCodeIntoClosedPipe(const std::string& command) {
    int channel[2];
    // A return of -1 differs from the code 6 that the caller expects, so a pipe that could not be
    // made shows up as a failed expectation.
    if (pipe(channel) != 0) return -1;
    // The reading end is closed before the fork, so neither process holds it. If one of them did,
    // the command's writes would land in the pipe's buffer and succeed instead of failing.
    close(channel[0]);
    pid_t child = fork();
    if (child == 0) {
        dup2(channel[1], STDOUT_FILENO);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied from
        // the test program, which exit would run and flush a second time; 127 is the shell's own
        // code for a command that cannot be run.
        _exit(127);
    }
    close(channel[1]);
    int status = 0;
    waitpid(child, &status, 0);
    // A command killed by a signal is given as 128 plus the signal's number, as shells do. A death
    // by SIGPIPE, signal 13, would be 141 and so cannot pass for the code 6 expected of a program
    // that reports the failed write itself.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : exitCodeOf(status);
}

TEST(SetupCommandTest, AFailureToWriteTheTextShownIsReportedWithItsOwnCode) {
    SetupCommand setup;
    // /dev/full can be opened for writing, but each write to it fails with "No space left on
    // device".
    EXPECT_EQ(setup.run("\r\r\r", "/dev/full"), 6);
    // Here standard output is closed altogether, so a write fails because there is no open
    // descriptor, not because the device is full.
    std::string closed = setup.command("</dev/null >&- 2>/dev/null");
    EXPECT_EQ(exitCodeOf(std::system(closed.c_str())), 6);

    // --set writes the files and --dry-run nothing, but neither can say so: a full disk, a closed standard output,
    // a pipe that nobody reads.
    for (const char* arguments : {"--set clock=N", "--set clock=N --dry-run"}) {
        // Three outputs for each of the two argument lists make six runs. The first two outputs
        // are shell redirections added to the command; "pipe" is only a mark that sends the run
        // through exitCodeIntoClosedPipe.
        for (const char* output : {">/dev/full", ">&-", "pipe"}) {
            SCOPED_TRACE(std::string(arguments) + " " + output);
            // A new directory for each run, because the runs without --dry-run do write the files.
            SetupCommand given;
            std::string errors = given.directory.file("errors.txt");
            std::string command = std::string(SETUP_BINARY) + " " + arguments + " -C " + given.directory.path() +
                                  " 2>" + errors;
            // Turning output into a std::string makes this compare the text; two const char
            // pointers would be compared by address.
            int code = std::string(output) == "pipe" ? exitCodeIntoClosedPipe(command)
                                                     : exitCodeOf(std::system((command + " " + output).c_str()));
            EXPECT_EQ(code, 6);
            std::vector<uint8_t> said = given.directory.read("errors.txt");
            EXPECT_EQ(std::string(said.begin(), said.end()), "setup: the text could not be written to standard output\n");
            // Removed only after it was read into said; untouched() looks at vel.exe and kelp.exe
            // alone, so the order of these last two lines does not matter.
            std::remove(errors.c_str());
            // strstr gives null when --dry-run is not in the arguments, so the files must be
            // unchanged with it and changed without it. The second half shows that code 6 does not
            // mean that nothing was written.
            EXPECT_EQ(given.untouched(), std::strstr(arguments, "--dry-run") != nullptr);
        }
    }
}

TEST(SetupCommandTest, ShowReadsBothFilesWritesNothingAndSaysWhichCouldNotBeRead) {
    SetupCommand setup;
    std::string out = setup.directory.file("show.out"), err = setup.directory.file("show.err");
    // Takes the full path that the shell command uses and cuts it after the last slash, because
    // directory.read wants a name within the directory.
    auto text = [&setup](const std::string& path) {
        std::vector<uint8_t> bytes = setup.directory.read(path.substr(path.rfind('/') + 1));
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(exitCodeOf(std::system(setup.command("--show </dev/null >" + out + " 2>" + err).c_str())), 0);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The tests below use the same form wherever the rest of the output is not checked.
    EXPECT_EQ(text(out).rfind("vel.exe\n  drives           H   hard disk\n", 0), 0u) << text(out);
    EXPECT_NE(text(out).find("\nkelp.exe\n"), std::string::npos);
    EXPECT_EQ(text(err), "");

    // With kelp.exe gone the run still shows vel.exe, but ends with code 1 and names the missing
    // file on standard error, apart from the JSON.
    std::remove(setup.directory.file("kelp.exe").c_str());
    EXPECT_EQ(exitCodeOf(std::system(setup.command("--json </dev/null >" + out + " 2>" + err).c_str())), 1);
    std::string json = text(out);
    // One document: an array with one object, for vel.exe, on a line of its own.
    EXPECT_EQ(json.rfind("[\n{\"file\":\"vel.exe\",", 0), 0u) << json;
    EXPECT_EQ(json.substr(json.size() - 4), "}\n]\n") << json;
    // The three newlines are the ones after the opening bracket, after the object and after the
    // closing bracket, so the object itself has none inside.
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 3) << json;
    EXPECT_NE(text(err).find("kelp.exe: not found"), std::string::npos) << text(err);
    // untouched() cannot be used at this point, as the test itself has removed kelp.exe.
    EXPECT_EQ(setup.directory.read("vel.exe"), setup.vel);
}

// The output of a shell command line, and its exit code.
struct Shell {
    // Stays -1 if the shell could not be started, which no expected code in these tests equals.
    int exitCode;
    // Standard output only. A caller that also wants the error lines, in the order they were
    // written, puts 2>&1 into the command.
    std::string output;
};

Shell shell(const std::string& command) {
    Shell result{-1, ""};
    // The command inherits the test's standard input, so callers whose command might wait for keys
    // add </dev/null. For a pipeline the output and the code are those of its last command.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    // pclose waits for the shell and gives its wait status, which exitCodeOf turns into a code.
    // All output has been read by then, so the command cannot be stuck on a full pipe while pclose
    // waits.
    result.exitCode = exitCodeOf(pclose(pipe));
    return result;
}

// The arguments come before -C, so that the settings of a --set stand directly behind it and the
// directory is not taken for one of them. Redirections are left to the caller.
std::string setupIn(const SetupCommand& setup, const std::string& arguments) {
    return std::string(SETUP_BINARY) + " " + arguments + " -C " + setup.directory.path();
}

// vel.exe's object in setup --show --json's document.
std::string velObject(const SetupCommand& setup) {
    // Found by searching the text, without a JSON parser. The object is taken to end at the first
    // closing brace after its start, which holds only while it has no object nested in it.
    std::string json = shell(setupIn(setup, "--show --json") + " </dev/null").output;
    size_t start = json.find("{\"file\":\"vel.exe\"");
    // Two empty strings would compare equal, so a test that compares the objects of two
    // directories must first check that one of them is not empty.
    return start == std::string::npos ? "" : json.substr(start, json.find('}', start) - start + 1);
}

TEST(SetupCommandTest, ShowJsonIsOneDocumentThatJsonToolsTake) {
    SetupCommand setup;
    std::string show = setupIn(setup, "--show --json") + " </dev/null";
    // The code of a pipeline is that of its last command, so each of these checks the tool's
    // verdict on the document, not setup's own code. python3, jq and node must be installed where
    // the tests run.
    EXPECT_EQ(shell(show + " | python3 -m json.tool >/dev/null").exitCode, 0);
    // With -e, jq ends with a code other than 0 when the result is false or null; without it, a
    // false condition would still give 0.
    EXPECT_EQ(shell(show + " | jq -e 'length == 2 and .[1].file == \"kelp.exe\"' >/dev/null").exitCode, 0);
    EXPECT_EQ(shell(show + " | node -e 'JSON.parse(require(\"fs\").readFileSync(0, \"utf8\"))'").exitCode, 0);
}

TEST(SetupCommandTest, ShowTakesSeveralDirectoriesEachUnderItsNameAndEndsWithTheWorstCode) {
    // The first directory lacks kelp.exe, so that the worst code is not the last directory's.
    SetupCommand broken, whole;
    std::remove(broken.directory.file("kelp.exe").c_str());
    const std::string first = broken.directory.path(), second = whole.directory.path();
    // The same two directories given in both accepted ways: as words after --show, and each after
    // a -C of its own. Both must give the same output.
    for (const std::string& directories : {first + " " + second, "-C " + first + " -C " + second}) {
        SCOPED_TRACE(directories);
        // Standard error joins standard output, so the line about the missing kelp.exe takes its
        // place among the headings and its position can be checked.
        Shell run = shell(std::string(SETUP_BINARY) + " --show " + directories + " </dev/null 2>&1");
        EXPECT_EQ(run.exitCode, 1);
        std::vector<std::string> headings;
        std::istringstream lines(run.output);
        // The indented lines are a file's settings; all others count as headings, an empty line
        // included. The comparison below therefore also proves that no blank or stray line is
        // printed.
        for (std::string line; std::getline(lines, line);)
            if (line.find("  ") != 0) headings.push_back(line);
        EXPECT_EQ(headings, (std::vector<std::string>{first + "/vel.exe", "setup: " + first + "/kelp.exe: not found",
                                                       second + "/vel.exe", second + "/kelp.exe"}))
            << run.output;
    }
    // As JSON: one document, each directory's array under its name.
    std::string check = "import json, sys; d = json.load(sys.stdin); sys.exit(0 if list(d) == ['" + first + "', '" +
                        second + "'] and [len(d[k]) for k in d] == [1, 2] else 1)";
    // The Python check looks at the keys in the order of the document, so the directories must
    // come in the order given. The lengths 1 and 2 say that the first has only vel.exe and the
    // second has both files.
    EXPECT_EQ(shell(std::string(SETUP_BINARY) + " --show --json " + first + " " + second +
                    " </dev/null 2>/dev/null | python3 -c \"" + check + "\"")
                  .exitCode,
              0);
    EXPECT_TRUE(whole.untouched());
}

TEST(SetupCommandTest, ADirectoryThatIsNotThereOrIsAFileIsOneLineAndNothingIsDone) {
    SetupCommand setup, other;
    // A regular file is taken as a disk image; what is neither a directory nor a file is one line.
    const std::string file = "/dev/null", missing = setup.directory.file("none");
    struct Case {
        std::string arguments;
        std::string error;
    };
    // Most cases put a good directory next to the bad name, once before it and once after it for
    // --set. All the names must therefore be checked before the first file is written, or other
    // would be changed.
    const Case cases[] = {
        {"-C " + file, "setup: " + file + " is neither a directory nor a disk image file\n"},
        {"--show -C " + other.directory.path() + " -C " + file, "setup: " + file + " is neither a directory nor a disk image file\n"},
        {"--show " + other.directory.path() + " " + missing, "setup: no such directory or disk image: " + missing + "\n"},
        {"--set clock=N " + other.directory.path() + " " + missing, "setup: no such directory or disk image: " + missing + "\n"},
        {"--set clock=N -C " + file + " " + other.directory.path(), "setup: " + file + " is neither a directory nor a disk image file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Shell run = shell(std::string(SETUP_BINARY) + " " + c.arguments + " </dev/null 2>&1");
        EXPECT_EQ(run.exitCode, 2);
        // With both streams in run.output, equality means that the error line is all that was
        // printed: no settings of the good directory come before it.
        EXPECT_EQ(run.output, c.error);
    }
    // The title program refuses the same name with the same code and words, under its own name.
    Shell title = shell(std::string(TITLE_BINARY) + " -C " + file + " </dev/null 2>&1");
    EXPECT_EQ(title.exitCode, 2);
    EXPECT_EQ(title.output, "title: " + file + " is neither a directory nor a disk image file\n");
    EXPECT_TRUE(setup.untouched());
    EXPECT_TRUE(other.untouched());
}

// A file that cannot be written (no write permission), or a directory where the journal cannot be made: the dry
// run says so and fails as the run would, and the run leaves the pair alone up front, so that vel.exe and kelp.exe
// never end disagreeing.
TEST(SetupCommandTest, WhatCannotBeWrittenIsFoundByTheDryRunAndLeavesThePairAlone) {
    struct Case {
        const char* what;
        void (*spoil)(const std::string& directory);
        void (*mend)(const std::string& directory);
        std::string line;  // after "setup: DIR"
    };
    const Case cases[] = {
        {"vel.exe read-only", [](const std::string& d) { chmod((d + "/vel.exe").c_str(), 0444); },
         [](const std::string& d) { chmod((d + "/vel.exe").c_str(), 0644); },
         "/vel.exe: cannot be written: it is read-only (no write permission)"},
        {"kelp.exe read-only", [](const std::string& d) { chmod((d + "/kelp.exe").c_str(), 0444); },
         [](const std::string& d) { chmod((d + "/kelp.exe").c_str(), 0644); },
         "/kelp.exe: cannot be written: it is read-only (no write permission)"},
        // The directory cannot take the journal: without write permission, or (for a user whom permissions do not
        // hold, such as root) immutable.
        {"the directory not writable",
         [](const std::string& d) {
             chmod(d.c_str(), 0555);
             // chattr fails where the file system has no immutable files: the case then finds the directory
             // still writable and is skipped.
             if (access(d.c_str(), W_OK) == 0) shell("chattr +i '" + d + "' 2>/dev/null");
         },
         [](const std::string& d) {
             shell("chattr -i '" + d + "' 2>/dev/null");
             chmod(d.c_str(), 0755);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupCommand setup;
        const std::string& directory = setup.directory.path();
        c.spoil(directory);
        std::string line = c.line;
        if (line.empty()) {
            if (access(directory.c_str(), W_OK) == 0) {
                c.mend(directory);
                GTEST_SKIP() << "the directory cannot be made unwritable here (no chattr +i)";
            }
            line = ": the journal " + directory + "/.velmora-journal cannot be made: its directory " + directory +
                   " cannot be written (" + std::string(std::strerror(geteuid() == 0 ? EPERM : EACCES)) + ")";
        }
        Shell dry = shell(setupIn(setup, "--set clock=N --dry-run") + " 2>" + directory + "/../dry.err");
        EXPECT_EQ(dry.exitCode, 1);
        EXPECT_NE(dry.output.find("/vel.exe\n  clock: true"), std::string::npos) << dry.output;
        EXPECT_EQ(readText(directory + "/../dry.err"), (line.rfind("/kelp", 0) == 0 || line.rfind("/vel", 0) == 0
                                                            ? "setup: " + directory + line + "\n"
                                                            : "setup: " + line.substr(2) + "\n"));
        Shell json = shell(setupIn(setup, "--set clock=N --dry-run --json") + " 2>/dev/null");
        EXPECT_EQ(json.exitCode, 1);
        EXPECT_NE(json.output.find("\"error\":"), std::string::npos) << json.output;
        Shell run = shell(setupIn(setup, "--set clock=N") + " 2>&1");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find(line + "; nothing was written\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Configured"), std::string::npos) << run.output;
        c.mend(directory);
        EXPECT_TRUE(setup.untouched());
    }
}

// A directory where the journal cannot be made and a kelp.exe without write permission: the directory's refusal
// is said once, as vel.exe's turn comes, and kelp.exe's own cause after it.
TEST(SetupCommandTest, TheDirectorysRefusalIsSaidOnceAndAFilesOwnCauseBesideIt) {
    SetupCommand setup;
    const std::string& directory = setup.directory.path();
    chmod(directory.c_str(), 0555);
    if (access(directory.c_str(), W_OK) == 0) shell("chattr +i '" + directory + "' 2>/dev/null");
    auto mend = [&] {
        shell("chattr -i '" + directory + "' 2>/dev/null");
        chmod(directory.c_str(), 0755);
        chmod((directory + "/kelp.exe").c_str(), 0644);
    };
    if (access(directory.c_str(), W_OK) == 0) {
        mend();
        GTEST_SKIP() << "the directory cannot be made unwritable here (no chattr +i)";
    }
    chmod((directory + "/kelp.exe").c_str(), 0444);
    Shell run = shell(setupIn(setup, "--set clock=N") + " 2>&1");
    mend();
    EXPECT_EQ(run.exitCode, 1);
    std::string journal = "setup: the journal " + directory + "/.velmora-journal cannot be made: its directory " +
                          directory + " cannot be written (" +
                          std::string(std::strerror(geteuid() == 0 ? EPERM : EACCES)) + "); nothing was written\n";
    std::string kelp = "setup: " + directory +
                       "/kelp.exe: cannot be written: it is read-only (no write permission); nothing was written\n";
    size_t journalAt = run.output.find(journal), kelpAt = run.output.find(kelp);
    ASSERT_NE(journalAt, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(journal, journalAt + 1), std::string::npos) << run.output;
    ASSERT_NE(kelpAt, std::string::npos) << run.output;
    EXPECT_LT(journalAt, kelpAt) << run.output;
    EXPECT_TRUE(setup.untouched());
}

// The change lines' arrow as the locale can show it: "->" outside UTF-8.
TEST(SetupCommandTest, TheArrowOfAChangeIsAsciiWhereTheLocaleIsNotUtf8) {
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        SetupCommand setup;
        std::string arrow = std::string(locale) == "C" ? "->" : "\u2192";
        Shell dry = shell("LC_ALL=" + std::string(locale) + " " + setupIn(setup, "--set clock=N --dry-run"));
        EXPECT_NE(dry.output.find("\n  clock: true " + arrow + " false\n"), std::string::npos) << dry.output;
        Shell run = shell("LC_ALL=" + std::string(locale) + " " + setupIn(setup, "--set clock=N"));
        EXPECT_NE(run.output.find("Configured vel.exe\n  clock: true " + arrow + " false\n"), std::string::npos)
            << run.output;
    }
}

// The document of --show --json A B: each directory's own settings to that directory, by its name or as the same
// place; a directory it has none for is refused, saying how to name them or pick one.
TEST(SetupCommandTest, TheDocumentOfSeveralDirectoriesGivesEachItsOwn) {
    SetupCommand a, b;
    ASSERT_EQ(shell(setupIn(a, "--set clock=N") + " >/dev/null").exitCode, 0);
    ASSERT_EQ(shell(setupIn(b, "--set printerChoice=1") + " >/dev/null").exitCode, 0);
    std::vector<uint8_t> aVel = a.directory.read("vel.exe"), bVel = b.directory.read("vel.exe");
    std::string document = a.directory.file("both.json");
    ASSERT_EQ(shell(std::string(SETUP_BINARY) + " --show --json " + a.directory.path() + " " + b.directory.path() +
                    " >" + document)
                  .exitCode,
              0);
    // Each changed since, then the document put back: with no directory named, each of its own.
    ASSERT_EQ(shell(std::string(SETUP_BINARY) + " --set clock=Y printerChoice=2 " + a.directory.path() + " " +
                    b.directory.path() + " >/dev/null")
                  .exitCode,
              0);
    Shell all = shell(std::string(SETUP_BINARY) + " --apply " + document + " 2>&1");
    EXPECT_EQ(all.exitCode, 0) << all.output;
    EXPECT_EQ(a.directory.read("vel.exe"), aVel);
    EXPECT_EQ(b.directory.read("vel.exe"), bVel);
    // Named in another order and spelling: still each its own.
    ASSERT_EQ(shell(std::string(SETUP_BINARY) + " --set clock=Y printerChoice=2 " + a.directory.path() + " " +
                    b.directory.path() + " >/dev/null")
                  .exitCode,
              0);
    Shell named = shell(std::string(SETUP_BINARY) + " --apply " + document + " " + b.directory.path() + "/ -C " +
                        a.directory.path() + "/. 2>&1");
    EXPECT_EQ(named.exitCode, 0) << named.output;
    EXPECT_EQ(a.directory.read("vel.exe"), aVel);
    EXPECT_EQ(b.directory.read("vel.exe"), bVel);
    SetupCommand other;
    Shell refused = shell(std::string(SETUP_BINARY) + " --apply " + document + " " + other.directory.path() + " 2>&1");
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.output, "setup: --apply: " + document + ": the settings of several directories (" +
                                  clipped(a.directory.path()) + ", " + clipped(b.directory.path()) +
                                  "), none of them " + clipped(other.directory.path()) +
                                  ": name those directories, or give one's array alone (jq '.[\"" +
                                  clipped(a.directory.path()) + "\"]')\n");
    EXPECT_TRUE(other.untouched());
}

// --dry-run --json: per file, what would change, as --show --json's values; of several directories, an object.
TEST(SetupCommandTest, TheDryRunInJsonGivesEachFilesChanges) {
    SetupCommand a, b;
    Shell one = shell(setupIn(a, "--set clock=N --dry-run --json"));
    EXPECT_EQ(one.exitCode, 0);
    EXPECT_EQ(one.output.substr(0, one.output.find("\n{\"file\":\"kelp.exe\",")),
              "[\n{\"file\":\"vel.exe\",\"changes\":{\"clock\":{\"old\":true,\"new\":false}}},");
    Shell several = shell(std::string(SETUP_BINARY) + " --set driveChoice=1 --dry-run --json " + a.directory.path() +
                          " " + b.directory.path());
    EXPECT_EQ(several.exitCode, 0);
    ErrorOr<JsonValue> document = parseJson(several.output);
    ASSERT_TRUE(document) << document.error() << several.output;
    ASSERT_EQ(document->kind, JsonValue::object);
    ASSERT_EQ(document->members.size(), 2u);
    EXPECT_EQ(document->members[1].name, b.directory.path());
    const JsonValue& vel = document->members[1].value.items.at(0);
    EXPECT_EQ(vel.member("file")->text, "vel.exe");
    EXPECT_EQ(vel.member("changes")->written(), "{\"driveChoice\":{\"old\":\"H\",\"new\":\"1\"},"
                                                "\"dbSet\":{\"old\":\"0A\",\"new\":\"0\"},"
                                                "\"dbSetCodes\":{\"old\":[0,1,255,255],\"new\":[0,255,255,255]}}");
    EXPECT_EQ(document->members[1].value.items.at(1).member("file")->text, "kelp.exe");
    EXPECT_TRUE(a.untouched());
    EXPECT_TRUE(b.untouched());
}

TEST(SetupCommandTest, ApplyCopiesOneCopysSettingsToOthersAndTheShownDocumentChangesNothing) {
    SetupCommand a, b, c;
    Shell configured = shell(setupIn(a,
                                     "--set driveChoice=2 clock=N printerChoice=3 interface=serial baudRate=1200 "
                                     "dataBits=8 stopBits=2 parity=none pageLength=72 topMargin=4 bottomMargin=5"));
    // ASSERT, because the rest of the test compares other copies with what this run wrote and
    // printed; without it those comparisons would say nothing.
    ASSERT_EQ(configured.exitCode, 0);
    // What changed, per file, under its line.
    EXPECT_EQ(configured.output.rfind("Configured vel.exe\n  driveChoice: \"H\" \u2192 \"2\"\n", 0), 0u)
        << configured.output;
    EXPECT_NE(configured.output.find("\n  pageLength: 66 \u2192 72\n  topMargin: 3 \u2192 4\n"), std::string::npos);
    EXPECT_NE(configured.output.find("\nConfigured kelp.exe\n"), std::string::npos);
    // "Setup complete." and its newline are 16 characters, so this checks that the output ends
    // with that line.
    EXPECT_EQ(configured.output.substr(configured.output.size() - 16), "Setup complete.\n");
    std::vector<uint8_t> aVel = a.directory.read("vel.exe"), aKelp = a.directory.read("kelp.exe");

    // Standard input, two directories: one with -C, one after the options. Each started as a did, and changes
    // as a changed, each line after its directory.
    Shell copied = shell(setupIn(a, "--show --json") + " </dev/null | " + SETUP_BINARY + " --apply - -C " +
                         b.directory.path() + " " + c.directory.path());
    EXPECT_EQ(copied.exitCode, 0);
    // Puts the directory before every line, as setup does when it is given more than one. The text
    // must end with a newline, since each line is cut at the newline found and the next one starts
    // right after it.
    auto prefixed = [](const std::string& directory, const std::string& lines) {
        std::string out;
        for (size_t start = 0; start < lines.size();) {
            size_t end = lines.find('\n', start);
            out += directory + ": " + lines.substr(start, end + 1 - start);
            start = end + 1;
        }
        return out;
    };
    // Equality of the whole text also fixes the order: all lines of b, then all lines of c, in the
    // order the directories were given and not mixed.
    EXPECT_EQ(copied.output,
              prefixed(b.directory.path(), configured.output) + prefixed(c.directory.path(), configured.output));
    // velObject gives an empty string when it finds nothing, and the two comparisons that follow
    // would then pass without comparing anything.
    EXPECT_NE(velObject(a), "");
    EXPECT_EQ(velObject(b), velObject(a));
    EXPECT_EQ(velObject(c), velObject(a));
    // Stronger than comparing the settings shown: the files of b must match those of a byte for
    // byte, so nothing that --show leaves out may differ either.
    EXPECT_EQ(b.directory.read("vel.exe"), aVel);
    EXPECT_EQ(b.directory.read("kelp.exe"), aKelp);

    // The round trip, through a file.
    std::string document = a.directory.file("settings.json");
    // The shell creates the document in the directory that setup is reading, where it lies beside
    // the two files without being one of them.
    ASSERT_EQ(shell(setupIn(a, "--show --json") + " </dev/null >" + document).exitCode, 0);
    EXPECT_EQ(shell(setupIn(a, "--apply " + document) + " >/dev/null").exitCode, 0);
    EXPECT_EQ(a.directory.read("vel.exe"), aVel);
    EXPECT_EQ(a.directory.read("kelp.exe"), aKelp);
}

TEST(SetupCommandTest, SetAfterApplyWinsForTheSameKeyInAnyCase) {
    SetupCommand setup;
    setup.directory.write("answers.json", {});
    std::ofstream(setup.directory.file("answers.json")) << R"({"clock": false, "pageLength": 60, "topMargin": 2})";
    // The document and --set disagree on two keys: clock is false against true, pageLength 60
    // against 72. --set must win both although its keys are spelled Clock and PAGELENGTH, while
    // topMargin, which only the document has, keeps its 2.
    Shell run = shell(setupIn(setup, "--apply " + setup.directory.file("answers.json") +
                                         " --set Clock=true PAGELENGTH=72") +
                      " 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string vel = velObject(setup);
    EXPECT_NE(vel.find("\"clock\":true,"), std::string::npos) << vel;
    // The two settings are searched for as one piece of text, which also checks that topMargin
    // directly follows pageLength in the object.
    EXPECT_NE(vel.find("\"pageLength\":72,\"topMargin\":2,"), std::string::npos) << vel;
}

TEST(SetupCommandTest, DryRunShowsEachChangeAndWritesNothing) {
    SetupCommand setup;
    Shell dry = shell(setupIn(setup, "--set clock=N printerChoice=1 --dry-run") + " 2>&1");
    EXPECT_EQ(dry.exitCode, 0);
    std::string velChanges =
        "  clock: true \u2192 false\n  printerChoice: \"2\" \u2192 \"1\"\n"
        "  interface: \"parallel\" \u2192 \"serial\"\n  serialSetting: 0 \u2192 135\n";
    EXPECT_EQ(dry.output.rfind(setup.directory.path() + "/vel.exe\n" + velChanges, 0), 0u) << dry.output;
    EXPECT_NE(dry.output.find(setup.directory.path() + "/kelp.exe\n"), std::string::npos) << dry.output;
    EXPECT_TRUE(setup.untouched());
    // vel.exe already has these settings; kelp.exe takes vel.exe's drive sets, and keeps a printer of its own,
    // which no setting named changes.
    Shell same = shell(setupIn(setup, "--set clock=Y printerChoice=2 driveChoice=H --dry-run"));
    EXPECT_EQ(same.output.rfind(setup.directory.path() + "/vel.exe: nothing would change\n" + setup.directory.path() +
                                    "/kelp.exe\n  driveChoice: \"C\" \u2192 \"H\"\n",
                                0),
              0u)
        << same.output;
    EXPECT_EQ(same.output.find("printerChoice"), std::string::npos) << same.output;
    EXPECT_TRUE(setup.untouched());

    // A directory's name with control bytes, escaped.
    ScratchDirectory scratch;
    std::string odd = scratch.file("files\x1b[31m");
    std::filesystem::create_directory(odd);
    std::filesystem::copy(setup.directory.file("vel.exe"), odd + "/vel.exe");
    std::filesystem::copy(setup.directory.file("kelp.exe"), odd + "/kelp.exe");
    Shell escaped = shell(std::string(SETUP_BINARY) + " --set clock=N --dry-run '" + odd + "' 2>&1");
    EXPECT_EQ(escaped.exitCode, 0);
    EXPECT_NE(escaped.output.find("files\\x1B[31m/vel.exe\n  clock: true \u2192 false\n"), std::string::npos)
        << escaped.output;
    EXPECT_EQ(escaped.output.find('\x1b'), std::string::npos) << escaped.output;

    setup.directory.write("kelp.exe", {'M', 'Z', 3});
    Shell unreadable = shell(setupIn(setup, "--set clock=N --dry-run") + " 2>&1");
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_NE(unreadable.output.find("kelp.exe: too short for its header"), std::string::npos) << unreadable.output;
    EXPECT_NE(unreadable.output.find("/vel.exe\n  clock: true \u2192 false\n"), std::string::npos) << unreadable.output;
    EXPECT_EQ(setup.directory.read("vel.exe"), setup.vel);
}

TEST(SetupCommandTest, SeveralDirectoriesAreEachReportedAndTheExitCodeIsTheWorst) {
    SetupCommand first, unreadableKelp, last;
    // The directory with the unreadable file is the middle one of three. Its code 1 must outlast
    // the success of the last, and the last must be configured in spite of it.
    unreadableKelp.directory.write("kelp.exe", {1, 2, 3});
    std::string directories =
        " -C " + first.directory.path() + " -C " + unreadableKelp.directory.path() + " " + last.directory.path();
    Shell run = shell(std::string(SETUP_BINARY) + " --set clock=N" + directories + " 2>&1");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(
        run.output.find(unreadableKelp.directory.path() + ": Configured vel.exe\n" + unreadableKelp.directory.path() +
                        ":   clock: true \u2192 false\n" + unreadableKelp.directory.path() +
                        ": Error reading kelp.exe\n" + unreadableKelp.directory.path() + ": Setup complete.\n"),
        std::string::npos)
        << run.output;
    // The list holds pointers so that the loop works on the two objects themselves and not on
    // copies of them.
    for (SetupCommand* configured : {&first, &last}) {
        EXPECT_NE(configured->directory.read("vel.exe"), configured->vel);
        EXPECT_NE(configured->directory.read("kelp.exe"), configured->kelp);
    }
    EXPECT_NE(unreadableKelp.directory.read("vel.exe"), unreadableKelp.vel);

    // A directory without kelp.exe is left alone (it would ask for the disk); the others are done.
    SetupCommand fresh, noKelp;
    // Unlike an unreadable kelp.exe, which leaves vel.exe configured, a missing one keeps the
    // whole directory from being written: vel.exe there must have its first bytes.
    std::remove(noKelp.directory.file("kelp.exe").c_str());
    Shell missing = shell(std::string(SETUP_BINARY) + " --set clock=N -C " + fresh.directory.path() + " -C " +
                          noKelp.directory.path() + " 2>&1");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find(noKelp.directory.path() + "/kelp.exe: not found; nothing was written"),
              std::string::npos)
        << missing.output;
    EXPECT_EQ(noKelp.directory.read("vel.exe"), noKelp.vel);
    EXPECT_NE(fresh.directory.read("vel.exe"), fresh.vel);

    // A value that one directory's vel.exe cannot take writes nothing in any, whether it is named first or last.
    for (bool refusingFirst : {true, false}) {
        // Both orders are needed: with the refusing directory last, a program that checked and
        // wrote one directory after another would already have changed fits.
        SCOPED_TRACE(refusingFirst ? "the refusing directory first" : "the refusing directory last");
        SetupCommand fits, longPage;
        Executable vel = sampleVel();
        // A linesPerPage of 190 comes out as the page length of 196 in the message below, which is
        // over the 99 that the customized printer takes. The command names only topMargin, so the
        // value refused is one that the file already has.
        vel.block.linesPerPage = 190;
        // Keeps the expected bytes in step with the file written on the next line; untouched()
        // would otherwise compare with the plain sample and fail.
        longPage.vel = vel.bytes();
        longPage.directory.write("vel.exe", longPage.vel);
        std::string both = refusingFirst ? " -C " + longPage.directory.path() + " -C " + fits.directory.path()
                                         : " -C " + fits.directory.path() + " -C " + longPage.directory.path();
        Shell refused = shell(std::string(SETUP_BINARY) + " --set topMargin=2" + both + " 2>&1");
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.output, "setup: " + longPage.directory.path() +
                                      ": pageLength: the file's 196 cannot be kept: the customized printer takes a "
                                      "whole number 9 to 99; give pageLength\n"
                                      "setup: nothing was written\n");
        EXPECT_TRUE(fits.untouched());
        EXPECT_TRUE(longPage.untouched());
    }
}

TEST(SetupCommandTest, GivenAnswersThatWriteNeitherFileEndWithTheClosingLineNotSetupComplete) {
    // Writes that fail only when made (no check beforehand can tell): a file-size limit below both files' blocks.
    // Standard error is a pipe, which the limit does not hold.
    SetupCommand limitedCopy, fits;
    std::string limited = "prlimit --fsize=100 ";
    Shell alone = shell(limited + setupIn(limitedCopy, "--set clock=N") + " 2>&1");
    EXPECT_EQ(alone.exitCode, 1);
    std::string both = limitedCopy.directory.path();
    std::string causes = "setup: " + both + "/vel.exe: not written: File too large (past the file-size limit)\nsetup: " +
                         both + "/kelp.exe: not written: File too large (past the file-size limit)\n";
    EXPECT_EQ(alone.output, "Error writing vel.exe\nError writing kelp.exe\n" + causes + "setup: nothing was changed\n");
    EXPECT_TRUE(limitedCopy.untouched());

    // Files that cannot be written are found before: their directory is left alone, the other is written.
    SetupCommand unwritable;
    for (const char* name : {"vel.exe", "kelp.exe"}) chmod(unwritable.directory.file(name).c_str(), 0444);
    std::string left = unwritable.directory.path();
    Shell beside = shell(std::string(SETUP_BINARY) + " --set clock=N " + left + " " + fits.directory.path() + " 2>&1");
    EXPECT_EQ(beside.exitCode, 1);
    std::string other = fits.directory.path();
    // The directory that was written lists its changes under each "Configured" line.
    std::string refusedPart = "setup: " + left + "/vel.exe: cannot be written: it is read-only (no write permission); "
                              "nothing was written\nsetup: " + left + "/kelp.exe: cannot be written: it is read-only "
                              "(no write permission); nothing was written\n" + other + ": Configured vel.exe\n" + other +
                              ":   clock: true \u2192 false\n" + other + ": Configured kelp.exe\n";
    EXPECT_EQ(beside.output.substr(0, refusedPart.size()), refusedPart);
    std::string ending = other + ": Setup complete.\n";
    ASSERT_GE(beside.output.size(), ending.size());
    EXPECT_EQ(beside.output.substr(beside.output.size() - ending.size()), ending);
}

TEST(SetupCommandTest, BadValuesAndDocumentsAreUsageErrorsThatWriteNothing) {
    SetupCommand setup;
    // The line that ends a usage error.
    std::string usage = "Try 'setup --help' for more information.\n";
    std::string document = setup.directory.file("answers.json");
    struct Case {
        const char* what;
        std::string arguments;
        const char* document;  // written to answers.json first, unless null
        std::string error;
    };
    const Case cases[] = {
        {"a bad value", "--set printerChoice=3 interface=serial baudRate=1000", nullptr,
         "setup: baudRate: 1000 is not allowed: one of 110, 150, 300, 600, 1200, 2400, 4800, 9600\n"
         "setup: nothing was written\n"},
        {"not JSON", "--apply " + document, "{\"clock\": tru}",
         "setup: --apply: " + document + ": not JSON: not a JSON value at line 1, column 11\n"},
        {"no such file", "--apply " + document + ".missing", nullptr,
         "setup: --apply: " + document + ".missing: No such file or directory\n"},
        {"a value of the document", "--apply " + document,
         "{\"printerChoice\": \"3\", \"setupString\": [[1]], \"colour\": null}",
         "setup: colour: no such setting; the settings are driveChoice, chpSet, dbSet, clock, printerChoice, "
         "interface, port, baudRate, dataBits, stopBits, parity, pauseEachPage, pageLength, topMargin, bottomMargin, "
         "setupString\n"
         "setup: setupString: [[1]] is not allowed: [[1]] is not a code 0 to 255\n"
         "setup: nothing was written\n"},
        // A word with "=" after --set is a setting, whatever its key: the key is what is wrong with it.
        {"a malformed key", "--set clock=false page_length=1", nullptr,
         "setup: page_length: no such setting; did you mean pageLength?\nsetup: nothing was written\n"},
        // --show's labels, as it prints them, lead to their keys.
        {"a label of --show", "--set drives=H 'setup string=27'", nullptr,
         "setup: drives: no such setting; did you mean driveChoice?\n"
         "setup: setup string: no such setting; did you mean setupString?\nsetup: nothing was written\n"},
        {"no key", "--set clock=false =1", nullptr,
         "setup: --set =1 names no setting before =\n" + usage},
        {"a setting after another option", "--set clock=false --dry-run page_length=1", nullptr,
         "setup: no such directory or disk image: page_length=1 (a setting, KEY=VALUE, goes right after --set)\n"},
        {"--set without an answer", "--set", nullptr, ""},
        {"--dry-run alone", "--dry-run", nullptr, ""},
        {"--show with --set", "--show --set clock=N", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.document)
            setup.directory.write("answers.json",
                                  std::vector<uint8_t>(c.document, c.document + std::strlen(c.document)));
        Shell run = shell(setupIn(setup, c.arguments) + " </dev/null 2>&1");
        EXPECT_EQ(run.exitCode, 2);
        if (!c.error.empty()) {
            EXPECT_EQ(run.output, c.error);
        }
        EXPECT_TRUE(setup.untouched());
    }
}

TEST(SetupCommandTest, ApplyInputThatCannotBeTakenIsOneLineNamingTheCause) {
    SetupCommand setup;
    std::string scratch = setup.directory.path();
    std::string document = setup.directory.file("answers.json");
    // Reading as another user where the tests run as root, whom no file mode stops.
    std::string unprivileged = getuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // This file lies outside the scratch directory, so it has to be removed by hand after the
    // loop. The process number in its name keeps test programs that run at the same time apart.
    std::string locked = "/tmp/velmora-locked-" + std::to_string(getpid()) + ".json";
    std::ofstream(locked) << "{}";
    // The mode is taken away only after the content is written, because a file of mode 0 could not
    // be opened for writing by an ordinary user.
    chmod(locked.c_str(), 0);
    const char* tooLarge = ": too large: more than 1 MiB, where a document of answers is about 1 KB\n";
    struct Case {
        const char* what;
        std::string command;  // run with 2>&1; the timeout ends a read that does not end by itself
        std::string error;
    };
    const Case cases[] = {
        {"an endless file", "--apply /dev/zero", "setup: --apply: /dev/zero" + std::string(tooLarge)},
        {"a byte over 1 MiB", "--apply " + document + ".large", "setup: --apply: " + document + ".large" + tooLarge},
        {"endless standard input", "--apply - </dev/zero", "setup: --apply: standard input" + std::string(tooLarge)},
        {"a directory", "--apply " + scratch, "setup: --apply: " + scratch + ": cannot be read: Is a directory\n"},
        {"the current directory", "--apply . ", "setup: --apply: .: cannot be read: Is a directory\n"},
        {"a directory on standard input", "--apply - <" + scratch,
         "setup: --apply: standard input: cannot be read: Is a directory\n"},
        {"a directory on /dev/stdin", "--apply /dev/stdin <" + scratch,
         "setup: --apply: /dev/stdin: cannot be read: Is a directory\n"},
        {"standard input closed", "--apply - <&-",
         "setup: --apply: standard input: cannot be read: Bad file descriptor (standard input is closed)\n"},
        // Reading a process's memory at address 0, where nothing is mapped, fails with EIO.
        {"an input/output error", "--apply /proc/self/mem",
         "setup: --apply: /proc/self/mem: cannot be read: Input/output error\n"},
        {"no permission to read", "--apply " + locked, "setup: --apply: " + locked + ": Permission denied\n"},
    };
    // 1 << 20 is 1,048,576 bytes. The two braces replace two spaces, so the size stays exactly 1
    // MiB, and the spaces after an empty object are still valid JSON.
    std::string large(1 << 20, ' ');
    large.replace(0, 2, "{}");
    std::ofstream(document) << large;
    // One more space makes this file a single byte too large. The pair of files pins the limit
    // from both sides: this one is refused, and the one without the extra byte is accepted at the
    // end of the test.
    std::ofstream(document + ".large") << large << ' ';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case without read permission is picked by its place in the table, by comparing
        // pointers. A case added or removed before it shifts that place, and the 9 must change
        // along with it.
        std::string program = (c.what == cases[9].what ? unprivileged : "") + "timeout 10 " + SETUP_BINARY;
        // The cd makes "--apply ." mean the scratch directory. If a read never ends, timeout stops
        // it and gives 124, which fails the check for code 2 instead of blocking the test.
        Shell run = shell("cd " + scratch + " && " + program + " " + c.command + " -C /tmp 2>&1");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output, c.error);
    }
    std::remove(locked.c_str());
    // A document of exactly 1 MiB is taken.
    Shell whole = shell(setupIn(setup, "--dry-run --apply " + document) + " 2>&1");
    // The document has no answers in it and the run is a dry one, so all this checks is that its
    // size is accepted.
    EXPECT_EQ(whole.exitCode, 0) << whole.output;
    EXPECT_TRUE(setup.untouched());
}

TEST(SetupCommandTest, ADirectoryThatCannotBeOpenedIsOneLineForEveryCommand) {
    // A directory of mode 0 (as another user where the tests run as root): --show says so once, as --set does,
    // with exit code 1, and writes nothing.
    SetupCommand setup;
    std::string unprivileged = getuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    std::string scratch = setup.directory.path();
    chmod(scratch.c_str(), 0);
    Shell shown = shell(unprivileged + SETUP_BINARY " --show -C " + scratch + " 2>&1");
    Shell set = shell(unprivileged + SETUP_BINARY " --set clock=off -C " + scratch + " 2>&1");
    chmod(scratch.c_str(), 0755);
    EXPECT_EQ(shown.exitCode, setup_exit::fileFailed);
    EXPECT_EQ(shown.output, "setup: " + scratch + ": the directory cannot be opened: Permission denied\n");
    EXPECT_EQ(set.exitCode, setup_exit::fileFailed);
    EXPECT_EQ(set.output, "setup: " + scratch + ": the directory cannot be opened: Permission denied; nothing was written\n");
    EXPECT_TRUE(setup.untouched());
}

// The lines of standard error that start with the program's name.
std::vector<std::string> errorLines(const std::string& output) {
    // Keeps each line of the output, whatever it begins with. The counts below therefore also
    // notice a line that came from standard output.
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(SetupCommandTest, RefusedValuesAreMergedAcrossDirectoriesAndAtMostAScreenfulIsShown) {
    // A hundred thousand keys that no question has: thirty lines, then how many more.
    SetupCommand setup;
    std::string keys;  // "xaaaa":0,"xaaab":0,... in under 1 MiB
    for (int i = 0; i < 100000; ++i) {
        std::string key = "\"xaaaa\":0";
        // Writes i in base 26 with the letters a to z, the last digit at index 5 and the first at
        // index 2. For i = 29 that is 29 % 26 = 3, a d, then 1, a b: xaabd. Four letters give
        // 456,976 keys, so none of the 100,000 repeats.
        for (int digit = 0, rest = i; digit < 4; ++digit, rest /= 26) key[5 - digit] = static_cast<char>('a' + rest % 26);
        keys += (i ? "," : "") + key;
    }
    // Each key takes ten bytes with its comma, about 1,000,000 in all. That stays below the 1 MiB
    // limit, so the run gets as far as judging the keys.
    std::ofstream(setup.directory.file("keys.json")) << "{" << keys << "}";
    Shell many = shell(setupIn(setup, "--apply " + setup.directory.file("keys.json")) + " 2>&1");
    EXPECT_EQ(many.exitCode, 2);
    std::vector<std::string> lines = errorLines(many.output);
    // Thirty refused keys, the line with the number left out, and the closing line make 32. It is
    // an ASSERT because fixed positions in the vector are read next.
    ASSERT_EQ(lines.size(), 32u) << many.output.substr(0, 2000);
    EXPECT_EQ(lines[0].rfind("setup: xaaaa: no such setting;", 0), 0u) << lines[0];
    // The thirtieth key, i = 29, is the last one shown, which leaves 100,000 - 30 = 99,970 for the
    // line after it.
    EXPECT_EQ(lines[29].rfind("setup: xaabd: no such setting;", 0), 0u) << lines[29];
    EXPECT_EQ(lines[30], "setup: \u2026 and 99,970 more");
    EXPECT_EQ(lines[31], "setup: nothing was written");
    EXPECT_TRUE(setup.untouched());

    // The same bad word forty thousand times is one line.
    std::ofstream words(setup.directory.file("words"));
    for (int i = 0; i < 40000; ++i) words << " abc=1";
    // Closed by hand, because the stream lives until the end of the test and its last words could
    // still be in its buffer when the shell reads the file.
    words.close();
    // The $(cat ...) has no quotes, so the shell splits the file into forty thousand separate
    // arguments while the command line handed to popen stays short.
    Shell repeated = shell(setupIn(setup, "--set $(cat " + setup.directory.file("words") + ")") + " 2>&1");
    EXPECT_EQ(repeated.exitCode, 2);
    EXPECT_EQ(errorLines(repeated.output).size(), 2u) << repeated.output;

    // Over three directories: a line that every one gives is written once, without a directory; a line that some
    // give is written for each of them, in their order.
    SetupCommand first, fits, last;
    Executable vel = sampleVel();
    // A linesPerPage of 54 is shown as a page length of 60, which allows a top margin of at most
    // 28. The 30 given below is too large for first and last, while fits, with the longer page of
    // the sample, takes it.
    vel.block.linesPerPage = 54;
    for (SetupCommand* shortPage : {&first, &last}) {
        shortPage->vel = vel.bytes();
        shortPage->directory.write("vel.exe", shortPage->vel);
    }
    // Two kinds of refusal in one command: topMargin depends on each directory's file, while
    // chpSet and driveChoice contradict each other whatever the files hold and so fail for all
    // three.
    Shell merged = shell(std::string(SETUP_BINARY) + " --set topMargin=30 driveChoice=H chpSet=AB -C " +
                         first.directory.path() + " " + fits.directory.path() + " " + last.directory.path() + " 2>&1");
    EXPECT_EQ(merged.exitCode, 2);
    std::string pageLine = ": topMargin: 30 is not allowed: a whole number 1 to 28 for a page length of 60";
    lines = errorLines(merged.output);
    ASSERT_EQ(lines.size(), 4u) << merged.output;
    // The directory in the middle is missing from these two lines, which shows that a refusal
    // shared by only some of the directories is not merged.
    EXPECT_EQ(lines[0], "setup: " + first.directory.path() + pageLine);
    EXPECT_EQ(lines[1], "setup: " + last.directory.path() + pageLine);
    EXPECT_EQ(lines[2], "setup: chpSet: AB does not go with driveChoice H, as it makes driveChoice C: drop chpSet, or "
                        "change driveChoice to C");
    EXPECT_EQ(lines[3], "setup: nothing was written");
    for (SetupCommand* untouched : {&first, &fits, &last}) EXPECT_TRUE(untouched->untouched());
}

TEST(SetupCommandTest, AnErrorThatNoPartHandlesEndsTheProgramWithOneLine) {
    // An array of half a million numbers takes more memory to hold than the limit leaves; a small document does not.
    SetupCommand setup;
    // One byte less than 1 MiB, so the document is not refused for its size. The odd length puts
    // the last character at an even index, where the closing bracket replaces a place that would
    // otherwise be a comma's.
    std::string numbers((1 << 20) - 1, '0');
    // Commas go to the even indexes from 2 on, which leaves a 0 at each odd one: [0,0,...,0] with
    // 524,287 numbers. The condition i + 1 < size stops before the last character.
    for (size_t i = 2; i + 1 < numbers.size(); i += 2) numbers[i] = ',';
    numbers.front() = '[';
    numbers.back() = ']';
    std::ofstream(setup.directory.file("numbers.json")) << numbers;
    // The limit is in units of 1024 bytes and covers the address space of the shell and of what it
    // starts. The test program itself is not limited.
    std::string limited = "ulimit -v 40000 && ";
    // Shows that the program can run at all under this limit, so that the failure of the large
    // document comes from the document and not from the start of the program.
    Shell small = shell(limited + setupIn(setup, "--dry-run --set clock=N") + " 2>&1");
    EXPECT_EQ(small.exitCode, 0) << small.output;
    Shell large = shell(limited + setupIn(setup, "--dry-run --apply " + setup.directory.file("numbers.json")) + " 2>&1");
    EXPECT_EQ(large.exitCode, 1);
    EXPECT_EQ(large.output, "setup: stopped: out of memory\n");
}

TEST(SetupCommandTest, ShowNamesADirectoryWithControlBytesEscaped) {
    ScratchDirectory scratch;
    std::string directory = scratch.file("files\x1b[31m");
    std::filesystem::create_directory(directory);
    // The error file lies beside the oddly named directory, not in it, so its path needs no quotes
    // and scratch.read can find it by its name.
    std::string err = scratch.file("err.txt");
    std::string command = std::string(SETUP_BINARY) + " --show -C '" + directory + "' </dev/null >/dev/null 2>" + err;
    // The directory exists but is empty, so this is code 1 for files that are not found, not the
    // usage code 2 for a directory that is missing.
    EXPECT_EQ(exitCodeOf(std::system(command.c_str())), 1);
    std::vector<uint8_t> bytes = scratch.read("err.txt");
    std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("files\\x1B[31m/vel.exe: not found"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

TEST(SetupCommandTest, ASecondSetupOnTheSameDirectoryIsRefusedWhileTheFirstRuns) {
    SetupCommand setup;
    // The first run waits at its first question for keys that the test gives only later.
    FILE* first = popen(setup.command(">/dev/null 2>/dev/null").c_str(), "w");
    // The pipe to the first run stays open until pclose at the end of the test. Closing it earlier
    // would end the keys, and with them the run that has to hold the lock.
    ASSERT_NE(first, nullptr);
    // Waits up to 500 times 10 ms, about five seconds, for the first run to take its lock. Without
    // this the second run could get there first and would not be refused.
    for (int tries = 0; tries < 500 && !directoryLocked(setup.directory.path()); ++tries) usleep(10000);
    ASSERT_TRUE(directoryLocked(setup.directory.path()));

    // The same directory under another name is the same directory.
    std::string second = std::string(SETUP_BINARY) + " -C " + setup.directory.path() +
                         "/. --delay-unit 0 </dev/null >/dev/null 2>" + setup.directory.file("second.err");
    // The second run has no keys, so if it were let in by mistake it would end with another code
    // instead of waiting for an answer.
    EXPECT_EQ(exitCodeOf(std::system(second.c_str())), 5);
    std::vector<uint8_t> error = setup.directory.read("second.err");
    // The message names the directory as one path for both names, whatever the current directory.
    char* resolved = realpath(setup.directory.path().c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    // The resolved path has no "/." at its end, although the second run was given one.
    std::string busy = std::string("setup: another setup is running on ") + resolved + "; nothing was done\n";
    // realpath was called with a null buffer and so allocated the result, which the caller has to
    // free.
    std::free(resolved);
    EXPECT_EQ(std::string(error.begin(), error.end()), busy);
    EXPECT_TRUE(setup.untouched());
    // --set takes the same lock and says the same.
    std::string setting = std::string(SETUP_BINARY) + " --set clock=false -C " + setup.directory.path() +
                          "/. >/dev/null 2>" + setup.directory.file("set.err");
    // Settings given on the command line ask no questions, but they write the files and so must be
    // kept out in the same way.
    EXPECT_EQ(exitCodeOf(std::system(setting.c_str())), 5);
    error = setup.directory.read("set.err");
    EXPECT_EQ(std::string(error.begin(), error.end()), busy);
    EXPECT_TRUE(setup.untouched());

    // The text may still be in the stream's buffer here; pclose flushes it, closes the pipe and
    // waits for the run to end. Code 0 shows that the two refused runs did not disturb the first.
    std::fputs("1\rn\r1\r", first);
    EXPECT_EQ(exitCodeOf(pclose(first)), 0);
    // The files change only now, so the earlier checks that they were untouched were made while
    // the first run was still waiting.
    EXPECT_FALSE(setup.untouched());
}

}  // namespace
