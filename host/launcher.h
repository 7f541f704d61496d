// The native launcher shared by build/setup and build/title: command line, console choice, output at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
};

struct ProgramInfo {
    const char* name;         // "setup" or "title"; messages use the name the program was called by
    const char* description;  // one line for --help
    void (*entry)();
    bool savesPng;            // takes --png FILE
    bool patchesFiles;        // setup: one run at a time on a directory, and an exit code for its outcome
    // setup: shows what the files are set to (--show, --json) and returns the exit code.
    int (*show)(const char* programName, const LaunchOptions& options) = nullptr;
};

// The picture that title reads, named in any case, as DOS finds it.
constexpr const char* pictureName = "veltitle.pic";

// The outcome of reading the command line: options to run with, or an exit code with text to print.
struct ParsedCommandLine {
    std::optional<LaunchOptions> options;
    int exitCode = 0;
    std::string standardOutput;
    std::string standardError;
};

ParsedCommandLine parseCommandLine(const ProgramInfo& program, const std::vector<std::string>& arguments);

// Runs the program on an emulated PC as the command line says; returns the process exit code.
int launch(const ProgramInfo& program, int argc, char** argv);
