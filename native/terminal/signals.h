// Signals while a console runs at a terminal: the handler only notes the signal and wakes the console through a
// pipe, and the console acts on it in its own time.
#pragma once

#include <signal.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <optional>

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
// Whether a stop was asked for (SIGTSTP: Ctrl-Z where the terminal keeps its signals, or kill -TSTP), and whether
// the process was continued (SIGCONT, after any stop), since the last call.
bool takeStopAsked();
bool takeContinued();
// Stops the process as SIGTSTP's default action does, and returns once it is continued (fg).
void stopAsTheDefaultDoes();

// Keys typed a line at a time at a terminal: its driver turns Ctrl-C and Ctrl-\ into SIGINT and SIGQUIT. Those
// the terminal sends are noted as the keys they were typed as and wake the console through the pipe; those sent
// by another process (kill) end the run as they do without a handler. Opens the wake pipe (throws
// std::runtime_error when it cannot).
void startTakingBreakKeySignals();
void stopTakingBreakKeySignals();
// The BIOS key of the Ctrl-C, or of Ctrl-Break for Ctrl-\, that the terminal signalled since the last call.
std::optional<uint16_t> takeBreakKeySignalled();

timespec timespecOf(std::chrono::nanoseconds duration);
