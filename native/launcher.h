// The native launcher shared by build/setup and build/title: runs a program on an emulated PC with a console (the
// terminal view, or the pipe console) and writes the text shown at the end.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "native/command_line.h"
#include "native/pipe_console.h"
#include "native/terminal/console.h"
#include "pc/emulated/emulated_pc.h"

// How to run a program: its entry, the options of the command line, and the emulated PC's options for the place
// the command opened (setup's directory or image, locked for the run; title's image).
struct RunRequest {
    std::string programName;
    void (*entry)();
    const LaunchOptions& options;
    PcOptions pcOptions;
    // setup reads keys, Ctrl-C and Ctrl-\ among them, as typed; title reads none, and Ctrl-C or a signal stops it
    // at once.
    bool readsKeys;
};

// A descriptor opened for the run, closed at its end.
struct OpenedDescriptor {
    int descriptor = -1;
    OpenedDescriptor() = default;
    ~OpenedDescriptor();
    OpenedDescriptor(const OpenedDescriptor&) = delete;
    OpenedDescriptor& operator=(const OpenedDescriptor&) = delete;
};

// A run that came to its end: the emulated PC as the program left it, for the command to read what the run came
// to, and the program's return code.
struct FinishedRun {
    OpenedDescriptor controllingTerminal;  // the terminal drawn on when it is not standard output; closed last
    std::optional<TerminalConsole> terminal;
    std::optional<PipeConsole> pipe;
    std::unique_ptr<EmulatedPc> pc;
    int returnCode = 0;
};

// What launch came to: the finished run, or no run and the exit code to end with (a terminal too narrow, a
// signal that stopped the program, the text shown that could not be written).
struct LaunchEnd {
    std::unique_ptr<FinishedRun> run;
    int exitCode = 0;  // only where there is no run
};

LaunchEnd launch(const RunRequest& request);
