// Signals while the terminal console runs: the handler only notes the signal and wakes the console through a
// pipe, and the console acts on it in its own time.
#pragma once

#include <signal.h>
#include <time.h>

#include <chrono>

// Opens the wake pipe (throws std::runtime_error when it cannot), forgets signals noted before and puts the
// handler in place, keeping the handlers it replaces.
void startNotingSignals();
// Puts the handler in place again, after a library (ncurses) has set up handlers of its own.
void noteSignalsAgain();
// Puts back the handlers that were replaced and closes the wake pipe.
void stopNotingSignals();

// The read end of the wake pipe: readable once a signal has been noted (-1 when no pipe is open).
int wakeDescriptor();
void drainWakePipe();

// The first signal noted that ends the run (SIGINT, SIGTERM, SIGHUP, SIGQUIT), or 0.
int endingSignalNoted();
// Whether the window was resized (SIGWINCH) since the last call.
bool takeWindowResized();

timespec timespecOf(std::chrono::nanoseconds duration);
