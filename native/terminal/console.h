// The console of a terminal: the PC's screen drawn in place with ncurses, keys read raw, waits in real time.
#pragma once

#include <cstdint>
#include <termios.h>

#include <memory>
#include <optional>
#include <string>

#include "host/pacer.h"
#include "native/terminal/frame.h"
#include "pc/emulated/console.h"

class TerminalKeys;
class TerminalScreen;

// Thrown from a console call when a signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ends the run: the launcher
// restores the terminal and then ends by the same signal.
struct TerminalSignal {
    int number;
};

// Thrown from a console call when Ctrl-C or Ctrl-\ typed at the terminal ends a program that never reads a key
// (title): the launcher restores the terminal and ends the run.
struct TerminalBreak {};

// The terminal is taken over (ncurses, the alternate screen) only once the program has changed the PC's screen
// or waits for a key: a run that shows nothing leaves the terminal as it was and writes nothing to it.
class TerminalConsole : public Console {
public:
    struct Settings {
        int inputDescriptor;
        // Where the screen is drawn: standard output, or the controlling terminal when only the keys come from it.
        int outputDescriptor;
        // Keys typed at the terminal, raw, with type-ahead; otherwise piped bytes, each a key, handed over only
        // when the program waits for one (as PipeConsole does).
        bool keysFromTerminal;
        uint32_t microsecondsPerUnit;
        bool quiet;  // no bell for tones
        // Ctrl-C or Ctrl-\ typed at the terminal ends the run at once (TerminalBreak), whatever the program does:
        // for title, which reads no keys and would otherwise run to its end.
        bool breakKeysEndRun = false;
    };

    // Why the terminal on this descriptor cannot show the PC's screen, or empty when it can: unknown to the
    // terminal database or without cursor addressing (unusable; the message says what the terminal type lacks),
    // or narrower than 80 columns (tooNarrow).
    struct Check {
        bool unusable = false;
        bool tooNarrow = false;
        std::string message;
    };
    static Check checkTerminal(int outputDescriptor);

    explicit TerminalConsole(const Settings& settings);
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    void starting(EmulatedPc& pc) override;
    std::optional<uint16_t> nextKey(EmulatedPc& pc) override;
    std::optional<uint16_t> typedKey(EmulatedPc& pc) override;
    void show(EmulatedPc& pc) override;
    void wait(EmulatedPc& pc, uint32_t delayUnits) override;
    void tone(EmulatedPc& pc, const Tone& tone) override;

    // Leaves the terminal modes as they were before, and prints the final screen (when pc is given and the screen
    // was drawn) below the earlier output with the cursor on the line after it, where the shell's prompt comes, as
    // after a DOS program.
    void finish(const EmulatedPc* pc);

private:
    // Acts on signals noted since the last call: ends the run (throws TerminalSignal), or takes the terminal's
    // new size, drawing the screen again at once when asked to.
    void handleSignals(EmulatedPc& pc, bool redrawOnResize);
    // Takes what has been typed and ends the run (throws TerminalBreak) when a break key is among it, if the
    // settings ask for that.
    void handleBreakKeys();

    // Takes the terminal over and draws the PC's screen, the first time it is called.
    void startDrawing(EmulatedPc& pc);
    // Stops the process as Ctrl-Z does with the terminal given back as it was, and takes it over again and draws
    // the screen whole once continued.
    void suspend(EmulatedPc& pc);
    // Whether the key is Ctrl-Z typed at the terminal, which suspends the run (and was acted on) instead of going
    // to the program.
    bool suspendKey(EmulatedPc& pc, uint16_t key);

    Settings settings_;
    Pacer pacer_;
    std::unique_ptr<TerminalScreen> screen_;
    std::unique_ptr<TerminalKeys> keys_;
    std::optional<DisplayState> startingDisplay_;
    bool drawingFailed_ = false;
    bool finished_ = false;
    // The terminal's modes before the keys were set raw, when they come from the terminal.
    std::optional<termios> savedModes_;
};
