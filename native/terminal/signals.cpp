// Signals while the terminal console runs: noted by the handler, acted on by the console.
#include "native/terminal/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "host/key_table.h"

namespace {

volatile sig_atomic_t endingSignal = 0;
volatile sig_atomic_t windowResized = 0;
volatile sig_atomic_t stopAsked = 0;
volatile sig_atomic_t continuedAfterStop = 0;
volatile sig_atomic_t breakKeySignal = 0;
int wakeReadEnd = -1;
int wakeWriteEnd = -1;

void wakeConsole() {
    if (wakeWriteEnd >= 0) {
        char byte = 0;
        ssize_t ignored = write(wakeWriteEnd, &byte, 1);
        (void)ignored;
    }
}

void noteSignal(int number) {
    int savedErrno = errno;
    if (number == SIGWINCH) windowResized = 1;
    else if (number == SIGTSTP) stopAsked = 1;
    else if (number == SIGCONT) continuedAfterStop = 1;
    else if (endingSignal == 0) endingSignal = number;
    wakeConsole();
    errno = savedErrno;
}

// The terminal's driver sends its signals from the kernel; kill() and its kin say which process sent theirs.
void noteBreakKeySignal(int number, siginfo_t* info, void*) {
    int savedErrno = errno;
    if (info->si_code == SI_KERNEL) {
        if (breakKeySignal == 0) breakKeySignal = number;
        wakeConsole();
    } else {
        // Not typed: the signal's own end, delivered as this handler returns.
        signal(number, SIG_DFL);
        raise(number);
    }
    errno = savedErrno;
}

const int breakKeySignals[] = {SIGINT, SIGQUIT};
struct sigaction actionsBeforeBreakKeys[std::size(breakKeySignals)];

const int handledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT};
struct sigaction previousActions[std::size(handledSignals)];

// Puts the console's handler in place for the signals it acts on, noting the handlers it replaces when asked.
void installSignalHandlers(struct sigaction* replaced) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocked poll returns at once and the console looks at the signal
    for (size_t i = 0; i < std::size(handledSignals); ++i)
        sigaction(handledSignals[i], &action, replaced != nullptr ? &replaced[i] : nullptr);
}

void openWakePipe() {
    int wake[2];
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("no pipe for signals");
    wakeReadEnd = wake[0];
    wakeWriteEnd = wake[1];
}

void closeWakePipe() {
    int writeEnd = wakeWriteEnd;
    wakeWriteEnd = -1;
    close(writeEnd);
    close(wakeReadEnd);
    wakeReadEnd = -1;
}

}  // namespace

void startNotingSignals() {
    openWakePipe();
    endingSignal = 0;
    windowResized = 0;
    stopAsked = 0;
    continuedAfterStop = 0;
    installSignalHandlers(previousActions);
}

void noteSignalsAgain() { installSignalHandlers(nullptr); }

void stopNotingSignals() {
    for (size_t i = 0; i < std::size(handledSignals); ++i) sigaction(handledSignals[i], &previousActions[i], nullptr);
    closeWakePipe();
}

void startTakingBreakKeySignals() {
    openWakePipe();
    breakKeySignal = 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = noteBreakKeySignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    for (size_t i = 0; i < std::size(breakKeySignals); ++i)
        sigaction(breakKeySignals[i], &action, &actionsBeforeBreakKeys[i]);
}

void stopTakingBreakKeySignals() {
    for (size_t i = 0; i < std::size(breakKeySignals); ++i)
        sigaction(breakKeySignals[i], &actionsBeforeBreakKeys[i], nullptr);
    closeWakePipe();
}

std::optional<uint16_t> takeBreakKeySignalled() {
    int number = breakKeySignal;
    if (number == 0) return std::nullopt;
    breakKeySignal = 0;
    // The key that the same byte gives when typed at a terminal in raw mode.
    const char byte = number == SIGINT ? '\x03' : static_cast<char>(ctrlBreakByte);
    return decodeTerminalKey(std::string_view(&byte, 1), true).biosKey;
}

int wakeDescriptor() { return wakeReadEnd; }

void drainWakePipe() {
    char buffer[64];
    while (read(wakeReadEnd, buffer, sizeof buffer) > 0) {
    }
}

int endingSignalNoted() { return endingSignal; }

bool takeStopAsked() {
    if (stopAsked == 0) return false;
    stopAsked = 0;
    return true;
}

bool takeContinued() {
    if (continuedAfterStop == 0) return false;
    continuedAfterStop = 0;
    return true;
}

void stopAsTheDefaultDoes() {
    // The default action for the time of the stop, with SIGTSTP let through; the handler again once continued.
    struct sigaction stop, noted;
    std::memset(&stop, 0, sizeof stop);
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &noted);
    sigset_t only, before;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &only, &before);
    raise(SIGTSTP);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &noted, nullptr);
}

bool takeWindowResized() {
    if (windowResized == 0) return false;
    windowResized = 0;
    return true;
}

timespec timespecOf(std::chrono::nanoseconds duration) {
    if (duration.count() < 0) duration = std::chrono::nanoseconds(0);
    timespec result;
    result.tv_sec = static_cast<time_t>(duration.count() / 1000000000);
    result.tv_nsec = static_cast<long>(duration.count() % 1000000000);
    return result;
}
