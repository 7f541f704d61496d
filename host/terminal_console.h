// The console of a terminal: the PC's screen drawn in place with ncurses, keys read raw, waits in real time.
#pragma once

#include <cstdint>
#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/colour_table.h"
#include "host/pacer.h"
#include "pc/emulated/console.h"

// ---- What the terminal shows, apart from ncurses ----

struct TerminalCell {
    char32_t glyph = U' ';
    CellStyle style;
    bool operator==(const TerminalCell&) const = default;
};

// The terminal's whole window, cell by cell, and where its cursor stands (-1: no cursor shown).
struct TerminalFrame {
    int rows = 0;
    int columns = 0;
    std::vector<TerminalCell> cells;
    int cursorRow = -1;
    int cursorColumn = -1;

    TerminalCell& at(int row, int column) { return cells[static_cast<size_t>(row * columns + column)]; }
    const TerminalCell& at(int row, int column) const { return cells[static_cast<size_t>(row * columns + column)]; }
};

// Which part of the PC's text screen a smaller terminal shows: the first row (or column) of the view moves only
// as far as it must to keep the cursor in view.
struct TextView {
    int top = 0;
    int left = 0;
};
int followCursor(int origin, int cursor, int screenSize, int viewSize);

// Where the 320x200 picture of mode 4 goes in the terminal, with two pixels a cell (half blocks): as large as
// the window allows while keeping the 4:3 shape of the PC's screen, centred.
struct PictureLayout {
    int left, top;      // first column and row of cells
    int width, height;  // columns, and half-rows (two to a cell)
};
PictureLayout pictureLayout(int rows, int columns);

// The terminal's window as the PC's screen stands: text from the glyphs and attributes in video memory, or the
// graphics screen with the colours of palette 0 on black. view carries the text view from frame to frame.
TerminalFrame composeFrame(const EmulatedPc& pc, TerminalColours colours, int rows, int columns, TextView& view);

// The final text screen for printing below the earlier output: its rows down to the last one with anything to
// see or the one above the cursor, each without the trailing blanks that show nothing. None in graphics modes.
std::vector<std::vector<TerminalCell>> finalScreenRows(const EmulatedPc& pc, TerminalColours colours);

// All that makes up what the PC's display shows: the mode and its register writes, palette, cursor and video
// memory. Until it differs from the starting screen's, nothing visible has happened on the PC.
struct DisplayState {
    uint8_t mode;
    uint8_t palette;
    uint8_t background;
    size_t modeControlWrites;
    uint8_t cursorRow;
    uint8_t cursorColumn;
    std::vector<uint8_t> videoMemory;
    bool operator==(const DisplayState&) const = default;
};
DisplayState displayStateOf(const EmulatedPc& pc);

// ---- The console ----

// Thrown from a console call when a signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ends the run: the launcher
// restores the terminal and then ends by the same signal.
struct TerminalSignal {
    int number;
};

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
    class Screen;
    class Keys;

    // Acts on signals noted since the last call: ends the run (throws TerminalSignal), or takes the terminal's
    // new size, drawing the screen again at once when asked to.
    void handleSignals(EmulatedPc& pc, bool redrawOnResize);

    // Takes the terminal over and draws the PC's screen, the first time it is called.
    void startDrawing(EmulatedPc& pc);

    Settings settings_;
    Pacer pacer_;
    std::unique_ptr<Screen> screen_;
    std::unique_ptr<Keys> keys_;
    std::optional<DisplayState> startingDisplay_;
    bool drawingFailed_ = false;
    bool finished_ = false;
    // The terminal's modes before the keys were set raw, when they come from the terminal.
    std::optional<termios> savedModes_;
};
