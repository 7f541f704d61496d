// The native programs' command line: the options of a run, read from the arguments, with the usage line and --help.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct LaunchOptions {
    std::string directory = ".";
    uint32_t delayUnitMicroseconds = 400;
    bool monochrome = false;
    char driveLetter = 'A';
    std::string pngPath;  // title only
    bool quiet = false;
    bool show = false;  // setup only: show the files' settings instead of asking
    bool json = false;  // with show: as JSON
    // setup only: the answers given instead of asked, from --apply FILE ("-": standard input) and --set KEY=VALUE.
    std::string applyFile;
    std::vector<std::pair<std::string, std::string>> assignments;
    bool dryRun = false;  // with them: show what would change, write nothing
    // Every directory to work on, in order: each -C DIR, and with --apply or --set the directories after the
    // options; "." when none is given. Only --apply and --set take more than one.
    std::vector<std::string> directories;

    bool givesAnswers() const { return !applyFile.empty() || !assignments.empty(); }
};

// What the command line of a program takes and says about it.
struct CommandLineProgram {
    const char* name;         // "setup" or "title"; messages use the name the program was called by
    const char* description;  // one line for --help
    bool savesPng;            // title: takes --png FILE
    bool patchesFiles;        // setup: --show, --apply and --set, and keys that go to the program as typed
};

// The outcome of reading the command line: options to run with, or an exit code with text to print.
struct ParsedCommandLine {
    std::optional<LaunchOptions> options;
    int exitCode = 0;
    std::string standardOutput;
    std::string standardError;
};

ParsedCommandLine parseCommandLine(const CommandLineProgram& program, const std::vector<std::string>& arguments);

// A usage error: the message and the usage line, exit code 2.
ParsedCommandLine usageError(const CommandLineProgram& program, const std::string& message);

// The name messages give the program: the name it was called by (build/setup as setup, an installed copy as
// velmora-setup), or its own when that is empty.
std::string calledName(const char* ownName, int argc, char** argv);

// Prints what the command line came to on standard error and standard output; the exit code to end with when it
// was no run (--help, --version, a usage error), nothing when the options are to be run.
std::optional<int> endWithoutRun(const std::string& programName, const ParsedCommandLine& parsed);

// Called in a catch-all handler around a program's command: one line for whatever no part of the program handled
// (out of memory, say), and the exit code to end with, instead of the C++ runtime's abort.
int unexpectedEnd(const std::string& programName);
