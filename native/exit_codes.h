// The native programs' exit codes by name: setup's are setup_exit (host/outcome.h, which the page's words share),
// title's and those of either program here.
#pragma once

#include "host/outcome.h"

namespace title_exit {
constexpr int pngFailed = 1;                                    // the PNG could not be written, or nothing to save
constexpr int usage = setup_exit::usage;                        // a usage error, or a terminal too narrow
constexpr int stopped = setup_exit::interrupted;                // Ctrl-C, Ctrl-\ or a signal stopped it
constexpr int transcriptFailed = setup_exit::transcriptFailed;  // the text shown could not be written
}  // namespace title_exit

// Either program, when something that no part of it handles stops it (out of memory, say).
constexpr int unexpectedErrorExit = 1;

// A program ended by a signal that it then raises again ends with the code a shell gives for that signal.
constexpr int signalledExit(int signalNumber) { return 128 + signalNumber; }
