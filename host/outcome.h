// What a run of setup came to, as the program kept it: the launchers' exit codes and the words that other front
// ends report.
#pragma once

#include <string>
#include <vector>

#include "setup/core/config_block.h"
#include "setup/sequence/run_outcome.h"

// The exit codes of the native setup; the DOS program always ends with return code 0.
namespace setup_exit {
constexpr int configured = 0;           // every file configured
constexpr int fileFailed = 1;           // the run ended, but a file could not be read or written
constexpr int usage = 2;                // a usage error, or a terminal too narrow
constexpr int interrupted = 3;          // Ctrl-C, Ctrl-Break or the end of the keys, before any file was changed
                                        // (before vel.exe's write, or after a failed one, which left it as it was)
constexpr int interruptedAfterVel = 4;  // the same, after vel.exe was configured; kelp.exe was left as it was
constexpr int busy = 5;                 // another setup is running on the directory; nothing was done
constexpr int transcriptFailed = 6;     // the text shown could not be written to standard output
}  // namespace setup_exit

// What a run of setup came to, read from the value the program kept of it (setupRunOutcome).
struct SetupOutcome {
    SetupRunOutcome kept{};

    // The message shown for vel.exe (file 0) or kelp.exe (file 1): "Configured vel.exe", "Error reading
    // kelp.exe", ...; empty when the run never came to the file.
    std::string message(int file) const;
    // The file messages in the order shown.
    std::vector<std::string> messages() const;
    // The files configured, as the messages name them.
    std::vector<std::string> configured() const;
    bool completed() const { return kept.end == runComplete; }       // "Setup complete." was shown
    bool interrupted() const { return kept.end == runInterrupted; }  // ended by a key (or the end of the keys)

    int exitCode() const;
    // No file was changed: a write that fails puts the file's old bytes back, so only a configured file differs.
    bool nothingChanged() const { return configured().empty(); }
};

// The outcome of the setup run that ended last, from what the program kept of it (one program runs at a time in a
// process, and the program's state is the process's).
SetupOutcome lastSetupOutcome();
