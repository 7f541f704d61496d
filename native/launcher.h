// The native launcher shared by build/setup and build/title: command line, console choice, output at the end.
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

struct ProgramInfo {
    const char* name;         // "setup" or "title"; messages use the name the program was called by
    const char* description;  // one line for --help
    void (*entry)();
    bool savesPng;            // takes --png FILE
    bool patchesFiles;        // setup: one run at a time on a directory, and an exit code for its outcome
    // setup: shows what the files are set to (--show, --json) and returns the exit code.
    int (*show)(const char* programName, const LaunchOptions& options) = nullptr;
    // setup: writes the answers given with --apply and --set (or with --dry-run shows what they would change) and
    // returns the exit code.
    int (*apply)(const char* programName, const LaunchOptions& options) = nullptr;
};

// The outcome of reading the command line: options to run with, or an exit code with text to print.
struct ParsedCommandLine {
    std::optional<LaunchOptions> options;
    int exitCode = 0;
    std::string standardOutput;
    std::string standardError;
};

// The line (with its newline) that says another setup holds the directory's lock, naming the directory as an
// absolute path.
std::string anotherSetupRunning(const std::string& programName, const std::string& directory);

ParsedCommandLine parseCommandLine(const ProgramInfo& program, const std::vector<std::string>& arguments);

// Runs the program on an emulated PC as the command line says; returns the process exit code.
int launch(const ProgramInfo& program, int argc, char** argv);
