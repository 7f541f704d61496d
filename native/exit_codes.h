// The native programs' exit codes by name: setup's are setup_exit (host/outcome.h, which the page's words share),
// title's and those of either program here.
#pragma once

#include "host/outcome.h"

// setup's codes are numbered from the mildest outcome to the worst: a run over several directories ends with the
// highest of theirs (--apply and --set take the greater of two codes), so a new code goes where its severity is.
static_assert(setup_exit::configured < setup_exit::fileFailed && setup_exit::fileFailed < setup_exit::usage &&
                  setup_exit::usage < setup_exit::interrupted &&
                  setup_exit::interrupted < setup_exit::interruptedAfterVel &&
                  setup_exit::interruptedAfterVel < setup_exit::busy && setup_exit::busy < setup_exit::transcriptFailed,
              "the exit codes of setup are ordered by severity");

// Either program, when it printed what was asked (--help, --version, --list-settings) instead of a run.
constexpr int printedExit = 0;

namespace title_exit {
constexpr int pngFailed = 1;                                    // the PNG could not be written, or nothing to save
constexpr int fileFailed = setup_exit::fileFailed;              // the disk image cannot be read, or its picture
constexpr int usage = setup_exit::usage;                        // a usage error, or a terminal too narrow
constexpr int stopped = setup_exit::interrupted;                // Ctrl-C, Ctrl-\ or a signal stopped it
constexpr int transcriptFailed = setup_exit::transcriptFailed;  // the text shown could not be written
}  // namespace title_exit

// Either program, when something that no part of it handles stops it (out of memory, say).
constexpr int unexpectedErrorExit = 1;

// A program ended by a signal that it then raises again ends with the code a shell gives for that signal.
constexpr int signalledExit(int signalNumber) { return 128 + signalNumber; }
