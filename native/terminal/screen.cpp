// The terminal's window through ncurses: drawing only the cells that changed, the bell, the final screen.
#include "native/terminal/screen.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>
// term.h names every terminfo capability as a macro; these would take the place of ordinary words.
#undef columns
#undef lines
#undef tone

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/cp437.h"
#include "native/terminal/console.h"
#include "native/write_all.h"
#include "pc/emulated/emulated_pc.h"

namespace {

// The final screen is printed after ncurses has ended, through terminfo's output into a string.
std::string* outputSink = nullptr;

int appendToSink(int character) {
    outputSink->push_back(static_cast<char>(character));
    return character;
}

attr_t attributesOf(const CellStyle& style) {
    attr_t attributes = A_NORMAL;
    if (style.bold) attributes |= A_BOLD;
    if (style.underline) attributes |= A_UNDERLINE;
    if (style.reverse) attributes |= A_REVERSE;
    if (style.blink) attributes |= A_BLINK;
    return attributes;
}

bool isCapability(const char* value) { return value != nullptr && value != reinterpret_cast<const char*>(-1); }

}  // namespace

TerminalScreen::TerminalScreen(bool keysFromTerminal, int outputDescriptor) {
    // The PC's glyphs go out as UTF-8: terminals speak it also where the locale was left at plain ASCII.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    if (outputDescriptor == fileno(stdout)) {
        output_ = stdout;
    } else {
        int descriptor = dup(outputDescriptor);
        output_ = descriptor < 0 ? nullptr : fdopen(descriptor, "w");
        if (output_ == nullptr) {
            if (descriptor >= 0) close(descriptor);
            throw std::runtime_error("the terminal cannot be written to");
        }
        ownsOutput_ = true;
    }
    screen_ = newterm(nullptr, output_, stdin);
    if (screen_ == nullptr) {
        if (ownsOutput_) fclose(output_);
        throw std::runtime_error("the terminal cannot be driven");
    }
    if (keysFromTerminal) {
        // Raw: Ctrl-C, Ctrl-\ and Ctrl-S reach the program as characters, as on the PC.
        raw();
    } else {
        // Keys come from a pipe: the terminal keeps its signals, so Ctrl-C still stops the run.
        cbreak();
    }
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    meta(stdscr, TRUE);
    // Keys are read by the console, not by ncurses: a pending key must not hold up the drawing.
    typeahead(-1);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    if (has_colors()) {
        start_color();
        use_default_colors();
        if (tigetflag("RGB") > 0 || COLORS >= 0x1000000) colours_ = TerminalColours::direct;
        else if (COLORS >= 256) colours_ = TerminalColours::palette256;
        else if (COLORS >= 16) colours_ = TerminalColours::sixteen;
        else if (COLORS >= 8) colours_ = TerminalColours::eight;
    }
    // For measuring what drawing only the changes saves (bench/terminal.sh).
    const char* redraw = std::getenv("VELMORA_TERMINAL_REDRAW");
    redrawEverything_ = redraw != nullptr && std::strcmp(redraw, "full") == 0;
}

TerminalScreen::~TerminalScreen() { end(nullptr); }

// The width that the start of a run asks for too (checkTerminal).
bool TerminalScreen::tooNarrow(const EmulatedPc& pc) const { return !pc.graphicsMode() && COLS < 80; }

void TerminalScreen::leave() {
    if (!ended_) endwin();
}

void TerminalScreen::draw(const EmulatedPc& pc) {
    if (ended_) return;
    if (tooNarrow(pc)) {
        // A cut screen would hide the question and the answer: one line instead, until the terminal is wide again.
        erase();
        std::string text = "The terminal is " + std::to_string(COLS) +
                           " columns wide; the PC's screen needs 80. Widen it to go on.";
        // Broken between words to the terminal's width.
        int row = 0;
        std::string line;
        for (size_t start = 0; start <= text.size();) {
            size_t end = std::min(text.find(' ', start), text.size());
            std::string word = text.substr(start, end - start);
            if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > COLS) {
                mvaddstr(row++, 0, line.c_str());
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
            start = end + 1;
        }
        mvaddstr(row, 0, line.c_str());
        curs_set(0);
        cursorShown_ = false;
        wnoutrefresh(stdscr);
        doupdate();
        repaintAll_ = true;
        return;
    }
    TerminalFrame frame = composeFrame(pc, colours_, LINES, COLS, view_);
    bool everything = repaintAll_ || redrawEverything_ || frame.rows != painted_.rows ||
                      frame.columns != painted_.columns;
    bool changed = everything || frame.cursorRow != painted_.cursorRow ||
                   frame.cursorColumn != painted_.cursorColumn;
    for (int row = 0; row < frame.rows; ++row) {
        for (int column = 0; column < frame.columns; ++column) {
            const TerminalCell& cell = frame.at(row, column);
            if (!everything && cell == painted_.at(row, column)) continue;
            put(row, column, cell);
            changed = true;
        }
    }
    if (!changed) return;
    bool cursorShown = frame.cursorRow >= 0;
    if (cursorShown != cursorShown_ || everything) curs_set(cursorShown ? 1 : 0);
    cursorShown_ = cursorShown;
    if (cursorShown) move(frame.cursorRow, frame.cursorColumn);
    if (redrawEverything_) clearok(curscr, TRUE);
    wnoutrefresh(stdscr);
    doupdate();
    painted_ = std::move(frame);
    repaintAll_ = false;
}

void TerminalScreen::resize() {
    winsize size;
    if (ioctl(fileno(output_), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
    // The terminal may have moved or dropped what it showed: draw everything again.
    clearok(curscr, TRUE);
    repaintAll_ = true;
}

void TerminalScreen::ringBell() {
    if (!ended_) beep();
}

void TerminalScreen::end(const EmulatedPc* pc) {
    if (ended_) return;
    ended_ = true;
    endwin();
    if (pc != nullptr) printFinalScreen(*pc);
    delscreen(screen_);
    fflush(output_);
    if (ownsOutput_) fclose(output_);
}

int TerminalScreen::pairOf(const CellStyle& style) {
    if (colours_ == TerminalColours::none || (style.foreground < 0 && style.background < 0)) return 0;
    auto key = std::make_pair(style.foreground, style.background);
    auto found = pairs_.find(key);
    if (found != pairs_.end()) return found->second;
    int pair = alloc_pair(style.foreground, style.background);
    if (pair < 0) pair = 0;
    pairs_[key] = pair;
    return pair;
}

void TerminalScreen::put(int row, int column, const TerminalCell& cell) {
    wchar_t text[2] = {static_cast<wchar_t>(cell.glyph), 0};
    cchar_t character;
    int pair = pairOf(cell.style);
    setcchar(&character, text, attributesOf(cell.style), static_cast<short>(pair), &pair);
    // The bottom right cell cannot move the cursor on; ncurses reports that, having drawn the cell.
    mvadd_wch(row, column, &character);
}

void TerminalScreen::printFinalScreen(const EmulatedPc& pc) {
    std::string text;
    outputSink = &text;
    // A terminal without an alternate screen still shows what ncurses drew: print over it, not below it.
    const char* leaveAlternateScreen = tigetstr("rmcup");
    const char* clearScreen = tigetstr("clear");
    if (!isCapability(leaveAlternateScreen) && isCapability(clearScreen)) tputs(clearScreen, 1, appendToSink);
    int width = COLS;
    // In the terminal's own colours, the highlight as bold: the PC's black behind the text would show as dark
    // strips on a light terminal, around the shell's output that follows.
    for (const std::vector<TerminalCell>& row : finalScreenRows(pc, TerminalColours::none)) {
        bool styled = false;
        CellStyle current;
        for (size_t column = 0; column < row.size() && static_cast<int>(column) < width; ++column) {
            const TerminalCell& cell = row[column];
            if (!styled || !(cell.style == current)) {
                vid_puts(attributesOf(cell.style), static_cast<short>(pairOf(cell.style)), nullptr,
                         appendToSink);
                current = cell.style;
                styled = true;
            }
            text += utf8(cell.glyph);
        }
        vid_puts(A_NORMAL, 0, nullptr, appendToSink);
        text += "\n";
    }
    outputSink = nullptr;
    fflush(output_);
    writeAll(fileno(output_), text);
}

// Whether the terminal can show the PC's screen is a question of its terminfo entry and its size.
TerminalConsole::Check TerminalConsole::checkTerminal(int outputDescriptor) {
    Check check;
    int error = 0;
    if (setupterm(nullptr, outputDescriptor, &error) != OK) {
        check.unusable = true;
        check.message = "is not in the terminal database";
        return check;
    }
    bool addressable = isCapability(tigetstr("cup")) && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
    del_curterm(cur_term);
    if (!addressable) {
        check.unusable = true;
        check.message = "cannot place its cursor";
        return check;
    }
    winsize size;
    if (ioctl(outputDescriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_col < 80) {
        check.tooNarrow = true;
        check.message = "the terminal is " + std::to_string(size.ws_col) +
                        " columns wide; the PC's screen needs 80. Widen it and start again.";
    }
    return check;
}
