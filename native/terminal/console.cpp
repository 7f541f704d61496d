// The console of a terminal: the screen taken over when there is something to see; keys; waits; signals.
#include "native/terminal/console.h"

#include <poll.h>
#include <unistd.h>

#include <stdexcept>

#include "native/terminal/keys.h"
#include "native/terminal/screen.h"
#include "native/terminal/signals.h"
#include "native/write_all.h"
#include "pc/emulated/emulated_pc.h"

TerminalConsole::TerminalConsole(const Settings& settings)
    : settings_(settings), pacer_(settings.microsecondsPerUnit) {
    startNotingSignals();
    keys_ = std::make_unique<TerminalKeys>(settings.inputDescriptor, settings.keysFromTerminal);
    // Keys typed ahead must reach the program before anything is drawn (title looks for one at its start), and
    // must not be echoed by the terminal meanwhile: the modes change, which shows nothing on the terminal.
    termios modes;
    if (settings.keysFromTerminal && tcgetattr(settings.inputDescriptor, &modes) == 0) {
        savedModes_ = modes;
        termios raw = rawKeyModes(modes);
        tcsetattr(settings.inputDescriptor, TCSANOW, &raw);
    }
}

TerminalConsole::~TerminalConsole() { finish(nullptr); }

void TerminalConsole::starting(EmulatedPc& pc) { startingDisplay_ = displayStateOf(pc); }

void TerminalConsole::startDrawing(EmulatedPc& pc) {
    if (screen_ || drawingFailed_) return;
    try {
        screen_ = std::make_unique<TerminalScreen>(settings_.keysFromTerminal, settings_.outputDescriptor);
    } catch (const std::runtime_error& error) {
        drawingFailed_ = true;
        std::string message = std::string(error.what()) + "; the screen is not drawn\n";
        writeAll(STDERR_FILENO, message);
        return;
    }
    // Again after ncurses has set up its own handlers, so that these take their place.
    noteSignalsAgain();
    screen_->draw(pc);
}

void TerminalConsole::finish(const EmulatedPc* pc) {
    if (finished_) return;
    finished_ = true;
    if (screen_) {
        screen_->end(pc);
        screen_.reset();
    }
    // ncurses has put back the modes it found, the raw ones for keys; then those from before the run.
    if (savedModes_) tcsetattr(settings_.inputDescriptor, TCSADRAIN, &*savedModes_);
    stopNotingSignals();
}

void TerminalConsole::handleSignals(EmulatedPc& pc, bool redrawOnResize) {
    drainWakePipe();
    if (int number = endingSignalNoted(); number != 0) throw TerminalSignal{number};
    if (takeWindowResized()) {
        // Before drawing has started, the size is taken when it starts.
        if (!screen_) return;
        screen_->resize();
        if (redrawOnResize) screen_->draw(pc);
    }
}

std::optional<uint16_t> TerminalConsole::nextKey(EmulatedPc& pc) {
    // The user must see what the program waits for, even on a screen the program has not changed.
    handleSignals(pc, true);
    startDrawing(pc);
    for (;;) {
        handleSignals(pc, true);
        if (std::optional<uint16_t> key = keys_->take()) {
            // Time stood still for the program while it waited for the user.
            pacer_.restart();
            return key;
        }
        if (keys_->ended()) return std::nullopt;
        keys_->receive(keys_->timeoutForSequence());
    }
}

void TerminalConsole::handleBreakKeys() {
    if (!settings_.breakKeysEndRun || !settings_.keysFromTerminal) return;
    keys_->receive(std::chrono::nanoseconds(0));
    if (keys_->breakKeyTyped()) throw TerminalBreak{};
}

std::optional<uint16_t> TerminalConsole::typedKey(EmulatedPc& pc) {
    if (!settings_.keysFromTerminal) return std::nullopt;
    handleSignals(pc, true);
    handleBreakKeys();
    keys_->receive(std::chrono::nanoseconds(0));
    return keys_->take();
}

void TerminalConsole::show(EmulatedPc& pc) {
    handleSignals(pc, false);
    if (screen_) {
        screen_->draw(pc);
    } else if (!startingDisplay_ || !(displayStateOf(pc) == *startingDisplay_)) {
        startDrawing(pc);
    }
}

void TerminalConsole::wait(EmulatedPc& pc, uint32_t delayUnits) {
    handleSignals(pc, true);
    handleBreakKeys();
    if (settings_.microsecondsPerUnit == 0) return;
    auto deadline = pacer_.advance(delayUnits);
    // With break keys ending the run, a key typed during the wait wakes it too.
    bool watchKeys = settings_.breakKeysEndRun && settings_.keysFromTerminal;
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        pollfd descriptors[2] = {{wakeDescriptor(), POLLIN, 0}, {settings_.inputDescriptor, POLLIN, 0}};
        timespec limit = timespecOf(deadline - now);
        ppoll(descriptors, watchKeys && !keys_->closed() ? 2 : 1, &limit, nullptr);
        handleSignals(pc, true);
        handleBreakKeys();
    }
}

void TerminalConsole::tone(EmulatedPc&, const Tone&) {
    if (settings_.quiet) return;
    // A tone is heard, not seen: it does not make the console take the terminal over.
    if (screen_) screen_->ringBell();
    else writeAll(settings_.outputDescriptor, "\a");
}
