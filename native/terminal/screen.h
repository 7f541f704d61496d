// The terminal's window through ncurses: the PC's screen drawn in place, only what changed, and the final screen
// printed below the earlier output when the window is given back.
#pragma once

#include <cstdio>
#include <map>
#include <utility>

#include "host/colour_table.h"
#include "native/terminal/frame.h"

class EmulatedPc;
struct screen;  // ncurses's SCREEN

class TerminalScreen {
public:
    // Takes the terminal on outputDescriptor over (throws std::runtime_error when it cannot).
    TerminalScreen(bool keysFromTerminal, int outputDescriptor);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    TerminalColours colours() const { return colours_; }

    void draw(const EmulatedPc& pc);
    void resize();
    // Whether the terminal is now too narrow for the PC's text screen: draw then shows only a line that says to
    // widen it.
    bool tooNarrow(const EmulatedPc& pc) const;
    // Gives the terminal back for a while (a stop); the next draw takes it over again.
    void leave();
    void ringBell();
    // Gives the terminal back; with pc, prints the final screen below the earlier output.
    void end(const EmulatedPc* pc);

private:
    int pairOf(const CellStyle& style);
    void put(int row, int column, const TerminalCell& cell);
    // After endwin: the final screen, in the terminal's own colours, on the terminal's ordinary screen below the
    // earlier output, so that it stays there once the program has ended (the window of ncurses may vanish with it).
    void printFinalScreen(const EmulatedPc& pc);

    FILE* output_ = nullptr;
    bool ownsOutput_ = false;
    screen* screen_ = nullptr;
    TerminalColours colours_ = TerminalColours::none;
    TextView view_;
    TerminalFrame painted_;
    bool repaintAll_ = true;
    bool redrawEverything_ = false;
    bool cursorShown_ = false;
    bool ended_ = false;
    std::map<std::pair<int, int>, int> pairs_;
};
