// The console of a terminal: the screen taken over when there is something to see; keys; waits; signals.
#include "native/terminal/console.h"

#include <poll.h>
#include <unistd.h>

#include <stdexcept>

#include "host/key_table.h"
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

void TerminalConsole::suspend(EmulatedPc& pc) {
    // The terminal as the shell had it while stopped: ncurses's screen left, the modes from before the run.
    if (screen_) screen_->leave();
    if (savedModes_) tcsetattr(settings_.inputDescriptor, TCSADRAIN, &*savedModes_);
    stopAsTheDefaultDoes();
    // Continued: the keys raw again, and the screen drawn whole (the terminal may have shown anything meanwhile).
    if (savedModes_) {
        termios raw = rawKeyModes(*savedModes_);
        tcsetattr(settings_.inputDescriptor, TCSANOW, &raw);
    }
    takeContinued();
    if (screen_) {
        screen_->resize();
        screen_->draw(pc);
    }
}

bool TerminalConsole::suspendKey(EmulatedPc& pc, uint16_t key) {
    // Ctrl-Z typed at a terminal whose keys are raw, as a full-screen program's user expects of it; setup's
    // questions take no Ctrl-Z.
    if (!settings_.keysFromTerminal || (key & 0xFF) != ctrlZByte) return false;
    suspend(pc);
    return true;
}

void TerminalConsole::handleSignals(EmulatedPc& pc, bool redrawOnResize) {
    drainWakePipe();
    if (int number = endingSignalNoted(); number != 0) throw TerminalSignal{number};
    if (takeStopAsked()) suspend(pc);
    // Continued after a stop that was not asked of it (SIGSTOP): whatever the terminal shows, drawn over.
    if (takeContinued() && screen_) {
        screen_->resize();
        screen_->draw(pc);
    }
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
        // Narrower than the PC's screen: its line says to widen the terminal, and the keys typed meanwhile wait,
        // unless a break key is among them.
        if (screen_ && screen_->tooNarrow(pc) && !keys_->breakKeyTyped() && !keys_->closed()) {
            keys_->receive(std::nullopt);
            continue;
        }
        if (std::optional<uint16_t> key = keys_->take()) {
            if (suspendKey(pc, *key)) continue;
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
    if (screen_ && screen_->tooNarrow(pc)) return std::nullopt;
    keys_->receive(std::chrono::nanoseconds(0));
    std::optional<uint16_t> key = keys_->take();
    if (key && suspendKey(pc, *key)) return std::nullopt;
    return key;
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
