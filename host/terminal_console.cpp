// The console of a terminal: the screen composed from video memory, drawn with ncurses; keys; waits; signals.
#include "host/terminal_console.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>
// term.h names every terminfo capability as a macro; these would take the place of ordinary words.
#undef columns
#undef lines
#undef tone

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include "host/cp437.h"
#include "host/key_sequences.h"
#include "host/png_writer.h"
#include "host/terminal_key_table.h"
#include "pc/emulated/emulated_pc.h"

namespace {

constexpr int graphicsWidth = 320;
constexpr int graphicsHeight = 200;
constexpr char32_t upperHalfBlock = 0x2580;
// On a monochrome terminal each colour of palette 0 is a shade: black, green, red, brown.
constexpr char32_t monochromeShades[4] = {U' ', 0x2591, 0x2593, 0x2592};

// A lone Esc is the Esc key when nothing follows it within this time; terminals send a whole sequence at once.
constexpr auto escapeTimeout = std::chrono::milliseconds(50);

// ---- Signals: the handler only notes the signal and wakes the console, which acts on it in its own time ----

volatile sig_atomic_t endingSignal = 0;
volatile sig_atomic_t windowResized = 0;
int wakeReadEnd = -1;
int wakeWriteEnd = -1;

void noteSignal(int number) {
    int savedErrno = errno;
    if (number == SIGWINCH) windowResized = 1;
    else if (endingSignal == 0) endingSignal = number;
    if (wakeWriteEnd >= 0) {
        char byte = 0;
        ssize_t ignored = write(wakeWriteEnd, &byte, 1);
        (void)ignored;
    }
    errno = savedErrno;
}

void drainWakePipe() {
    char buffer[64];
    while (read(wakeReadEnd, buffer, sizeof buffer) > 0) {
    }
}

timespec timespecOf(std::chrono::nanoseconds duration) {
    if (duration.count() < 0) duration = std::chrono::nanoseconds(0);
    timespec result;
    result.tv_sec = static_cast<time_t>(duration.count() / 1000000000);
    result.tv_nsec = static_cast<long>(duration.count() % 1000000000);
    return result;
}

// ---- Composing the frame ----

TerminalCell textCell(const EmulatedPc& pc, TerminalColours colours, int row, int column) {
    TerminalCell cell;
    cell.style = styleOfAttribute(pc.textAttribute(row, column), pc.adapter(), colours);
    cell.glyph = cell.style.hidden ? U' ' : cp437ToUnicode(pc.textCharacter(row, column));
    return cell;
}

void composeText(const EmulatedPc& pc, TerminalColours colours, TerminalFrame& frame, TextView& view) {
    int screenRows = EmulatedPc::rows;
    int screenColumns = pc.columns();
    view.top = followCursor(view.top, pc.cursorRow(), screenRows, frame.rows);
    view.left = followCursor(view.left, pc.cursorColumn(), screenColumns, frame.columns);
    for (int row = 0; row < frame.rows && view.top + row < screenRows; ++row)
        for (int column = 0; column < frame.columns && view.left + column < screenColumns; ++column)
            frame.at(row, column) = textCell(pc, colours, view.top + row, view.left + column);

    // The BIOS cursor off the screen (row 25 and beyond) is how a program hides it.
    int cursorRow = pc.cursorRow() - view.top;
    int cursorColumn = pc.cursorColumn() - view.left;
    if (pc.cursorRow() < screenRows && pc.cursorColumn() < screenColumns && cursorRow >= 0 &&
        cursorRow < frame.rows && cursorColumn >= 0 && cursorColumn < frame.columns) {
        frame.cursorRow = cursorRow;
        frame.cursorColumn = cursorColumn;
    }
}

// The colour that covers most of a rectangle of pixels (ties go to the higher colour, so thin lines survive).
uint8_t mostCommonColour(const std::vector<uint8_t>& pixels, int left, int right, int top, int bottom) {
    int counts[4] = {0, 0, 0, 0};
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) ++counts[pixels[static_cast<size_t>(y * graphicsWidth + x)]];
    uint8_t best = 0;
    for (uint8_t colour = 1; colour < 4; ++colour)
        if (counts[colour] >= counts[best]) best = colour;
    return best;
}

// The source span of one step of a scaled axis: at least one pixel, so that a picture scaled up still shows.
void sourceSpan(int step, int steps, int size, int& first, int& end) {
    first = step * size / steps;
    end = std::max(first + 1, (step + 1) * size / steps);
}

void composeGraphics(const EmulatedPc& pc, TerminalColours colours, TerminalFrame& frame) {
    std::vector<uint8_t> memory = pc.videoMemory();
    std::vector<uint8_t> pixels(static_cast<size_t>(graphicsWidth * graphicsHeight));
    for (int y = 0; y < graphicsHeight; ++y)
        for (int x = 0; x < graphicsWidth; ++x)
            pixels[static_cast<size_t>(y * graphicsWidth + x)] = graphicsPixel(memory, x, y);

    int terminalColour[4];
    for (int i = 0; i < 4; ++i) terminalColour[i] = terminalColourOf(paletteZero[i], colours);
    bool monochrome = colours == TerminalColours::none;

    // Around the picture, the screen's black.
    TerminalCell black;
    black.style.foreground = black.style.background = terminalColour[0];
    std::fill(frame.cells.begin(), frame.cells.end(), black);

    PictureLayout layout = pictureLayout(frame.rows, frame.columns);
    for (int column = 0; column < layout.width; ++column) {
        int left, right;
        sourceSpan(column, layout.width, graphicsWidth, left, right);
        for (int halfRow = 0; halfRow < layout.height; halfRow += 2) {
            TerminalCell& cell = frame.at(layout.top + halfRow / 2, layout.left + column);
            int top, middle, bottom, unused;
            sourceSpan(halfRow, layout.height, graphicsHeight, top, middle);
            if (halfRow + 1 < layout.height) sourceSpan(halfRow + 1, layout.height, graphicsHeight, unused, bottom);
            else bottom = middle;
            if (monochrome) {
                cell.glyph = monochromeShades[mostCommonColour(pixels, left, right, top, bottom)];
                continue;
            }
            int upper = terminalColour[mostCommonColour(pixels, left, right, top, middle)];
            int lower = bottom > middle ? terminalColour[mostCommonColour(pixels, left, right, middle, bottom)]
                                        : terminalColour[0];
            cell.glyph = upper == lower ? U' ' : upperHalfBlock;
            cell.style.foreground = upper;
            cell.style.background = lower;
        }
    }
}

// A cell that shows nothing on the terminal's own background: a blank without colour, underline or reverse.
bool showsNothing(const TerminalCell& cell) {
    return cell.glyph == U' ' && !cell.style.reverse && !cell.style.underline && cell.style.background <= 0;
}

// ---- Output of the final screen after ncurses has ended ----

bool isCapability(const char* value) { return value != nullptr && value != reinterpret_cast<const char*>(-1); }

std::string* outputSink = nullptr;

int appendToSink(int character) {
    outputSink->push_back(static_cast<char>(character));
    return character;
}

void writeAll(int descriptor, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(descriptor, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

int followCursor(int origin, int cursor, int screenSize, int viewSize) {
    if (viewSize >= screenSize) return 0;
    cursor = std::clamp(cursor, 0, screenSize - 1);
    if (cursor < origin) origin = cursor;
    if (cursor >= origin + viewSize) origin = cursor - viewSize + 1;
    return std::clamp(origin, 0, screenSize - viewSize);
}

PictureLayout pictureLayout(int rows, int columns) {
    // In square units, a column wide and half a row high, the PC's screen is 4 wide to 3 high.
    int width = columns;
    int height = columns * 3 / 4;
    if (height > 2 * rows) {
        height = 2 * rows;
        width = std::min(columns, height * 4 / 3);
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    return {(columns - width) / 2, (rows - (height + 1) / 2) / 2, width, height};
}

TerminalFrame composeFrame(const EmulatedPc& pc, TerminalColours colours, int rows, int columns, TextView& view) {
    TerminalFrame frame;
    frame.rows = std::max(rows, 1);
    frame.columns = std::max(columns, 1);
    frame.cells.assign(static_cast<size_t>(frame.rows * frame.columns), TerminalCell{});
    if (pc.graphicsMode()) composeGraphics(pc, colours, frame);
    else composeText(pc, colours, frame, view);
    return frame;
}

DisplayState displayStateOf(const EmulatedPc& pc) {
    return {pc.mode(),      pc.paletteId(),   pc.backgroundColour(), pc.modeControlWrites().size(),
            pc.cursorRow(), pc.cursorColumn(), pc.videoMemory()};
}

std::vector<std::vector<TerminalCell>> finalScreenRows(const EmulatedPc& pc, TerminalColours colours) {
    std::vector<std::vector<TerminalCell>> rows;
    if (pc.graphicsMode()) return rows;
    int lastRow = std::min<int>(pc.cursorRow(), EmulatedPc::rows) - 1;
    for (int row = 0; row < EmulatedPc::rows; ++row) {
        std::vector<TerminalCell> cells;
        for (int column = 0; column < pc.columns(); ++column) cells.push_back(textCell(pc, colours, row, column));
        while (!cells.empty() && showsNothing(cells.back())) cells.pop_back();
        if (!cells.empty()) lastRow = std::max(lastRow, row);
        rows.push_back(std::move(cells));
    }
    rows.resize(static_cast<size_t>(lastRow + 1));
    return rows;
}

// ---- The terminal's window, through ncurses ----

class TerminalConsole::Screen {
public:
    Screen(bool keysFromTerminal, int outputDescriptor) {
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

    ~Screen() { end(nullptr); }

    TerminalColours colours() const { return colours_; }

    void draw(const EmulatedPc& pc) {
        if (ended_) return;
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

    void resize() {
        winsize size;
        if (ioctl(fileno(output_), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
            resizeterm(size.ws_row, size.ws_col);
        // The terminal may have moved or dropped what it showed: draw everything again.
        clearok(curscr, TRUE);
        repaintAll_ = true;
    }

    void ringBell() {
        if (!ended_) beep();
    }

    void end(const EmulatedPc* pc) {
        if (ended_) return;
        ended_ = true;
        endwin();
        if (pc != nullptr) printFinalScreen(*pc);
        delscreen(screen_);
        fflush(output_);
        if (ownsOutput_) fclose(output_);
    }

private:
    attr_t attributesOf(const CellStyle& style) const {
        attr_t attributes = A_NORMAL;
        if (style.bold) attributes |= A_BOLD;
        if (style.underline) attributes |= A_UNDERLINE;
        if (style.reverse) attributes |= A_REVERSE;
        if (style.blink) attributes |= A_BLINK;
        return attributes;
    }

    int pairOf(const CellStyle& style) {
        if (colours_ == TerminalColours::none || (style.foreground < 0 && style.background < 0)) return 0;
        auto key = std::make_pair(style.foreground, style.background);
        auto found = pairs_.find(key);
        if (found != pairs_.end()) return found->second;
        int pair = alloc_pair(style.foreground, style.background);
        if (pair < 0) pair = 0;
        pairs_[key] = pair;
        return pair;
    }

    void put(int row, int column, const TerminalCell& cell) {
        wchar_t text[2] = {static_cast<wchar_t>(cell.glyph), 0};
        cchar_t character;
        int pair = pairOf(cell.style);
        setcchar(&character, text, attributesOf(cell.style), static_cast<short>(pair), &pair);
        // The bottom right cell cannot move the cursor on; ncurses reports that, having drawn the cell.
        mvadd_wch(row, column, &character);
    }

    // After endwin: the final screen, with its colours, on the terminal's ordinary screen below the earlier
    // output, so that it stays there once the program has ended (the window of ncurses may vanish with it).
    void printFinalScreen(const EmulatedPc& pc) {
        std::string text;
        outputSink = &text;
        // A terminal without an alternate screen still shows what ncurses drew: print over it, not below it.
        const char* leaveAlternateScreen = tigetstr("rmcup");
        const char* clearScreen = tigetstr("clear");
        if (!isCapability(leaveAlternateScreen) && isCapability(clearScreen)) tputs(clearScreen, 1, appendToSink);
        int width = COLS;
        for (const std::vector<TerminalCell>& row : finalScreenRows(pc, colours_)) {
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

    FILE* output_ = nullptr;
    bool ownsOutput_ = false;
    SCREEN* screen_ = nullptr;
    TerminalColours colours_ = TerminalColours::none;
    TextView view_;
    TerminalFrame painted_;
    bool repaintAll_ = true;
    bool redrawEverything_ = false;
    bool cursorShown_ = false;
    bool ended_ = false;
    std::map<std::pair<int, int>, int> pairs_;
};

// ---- Keys: bytes from the terminal or a pipe, decoded to BIOS key words ----

class TerminalConsole::Keys {
public:
    Keys(int input, bool fromTerminal) : input_(input), fromTerminal_(fromTerminal) {}

    bool ended() const { return ended_ && pending_.empty(); }

    // Waits until input arrives, a signal wakes the console or the timeout passes, and takes what has arrived.
    // A timeout of nullopt waits without limit.
    void receive(std::optional<std::chrono::nanoseconds> timeout) {
        if (ended_) return;
        pollfd descriptors[2] = {{input_, POLLIN, 0}, {wakeReadEnd, POLLIN, 0}};
        timespec limit;
        if (timeout) limit = timespecOf(*timeout);
        if (ppoll(descriptors, 2, timeout ? &limit : nullptr, nullptr) <= 0) return;
        if ((descriptors[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
        char buffer[256];
        ssize_t n = read(input_, buffer, sizeof buffer);
        if (n > 0) pending_.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
    }

    // How long to wait for the rest of an escape sequence, when what has arrived may be the start of one.
    std::optional<std::chrono::nanoseconds> timeoutForSequence() const {
        if (!fromTerminal_ || !incompleteSince_) return std::nullopt;
        return escapeTimeout - (std::chrono::steady_clock::now() - *incompleteSince_);
    }

    // The next whole key that has arrived, if any.
    std::optional<uint16_t> take() {
        while (!pending_.empty()) {
            bool complete = ended_ || (incompleteSince_ &&
                                       std::chrono::steady_clock::now() - *incompleteSince_ >= escapeTimeout);
            uint16_t key = 0;
            size_t used = 0;
            if (fromTerminal_) {
                TerminalKey decoded = decodeTerminalKey(pending_, complete);
                if (decoded.kind == TerminalKey::incomplete) {
                    if (!incompleteSince_) incompleteSince_ = std::chrono::steady_clock::now();
                    return std::nullopt;
                }
                used = decoded.used;
                key = decoded.biosKey;
                if (decoded.kind == TerminalKey::ignored) {
                    pending_.erase(0, used);
                    incompleteSince_.reset();
                    continue;
                }
            } else {
                // Piped input waits for the rest of a sequence until its end, as PipeConsole does.
                std::optional<uint16_t> decoded = decodeKey(pending_, complete, used);
                if (!decoded) return std::nullopt;
                key = *decoded;
            }
            bool carriageReturn = pending_[0] == '\r';
            bool lineFeed = pending_[0] == '\n';
            pending_.erase(0, used);
            incompleteSince_.reset();
            // CR directly followed by LF is one Enter.
            bool skip = lineFeed && lastWasCarriageReturn_;
            lastWasCarriageReturn_ = carriageReturn;
            if (!skip) return key;
        }
        return std::nullopt;
    }

private:
    int input_;
    bool fromTerminal_;
    std::string pending_;
    bool ended_ = false;
    bool lastWasCarriageReturn_ = false;
    std::optional<std::chrono::steady_clock::time_point> incompleteSince_;
};

// ---- The console ----

namespace {

const int handledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH};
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

// The terminal's modes for keys as the PC reads them, as ncurses's raw(), noecho() and nonl() set them: each
// byte at once, no echo, Ctrl-C, Ctrl-\ and Ctrl-S as characters, CR as typed. Output is left as it is.
termios rawKeyModes(termios modes) {
    modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ISIG | IEXTEN | ECHO | ECHONL));
    modes.c_iflag &= static_cast<tcflag_t>(~(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR));
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

}  // namespace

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

TerminalConsole::TerminalConsole(const Settings& settings)
    : settings_(settings), pacer_(settings.microsecondsPerUnit) {
    int wake[2];
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("no pipe for signals");
    wakeReadEnd = wake[0];
    wakeWriteEnd = wake[1];
    endingSignal = 0;
    windowResized = 0;

    keys_ = std::make_unique<Keys>(settings.inputDescriptor, settings.keysFromTerminal);
    installSignalHandlers(previousActions);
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
        screen_ = std::make_unique<Screen>(settings_.keysFromTerminal, settings_.outputDescriptor);
    } catch (const std::runtime_error& error) {
        drawingFailed_ = true;
        std::string message = std::string(error.what()) + "; the screen is not drawn\n";
        writeAll(STDERR_FILENO, message);
        return;
    }
    // Again after ncurses has set up its own handlers, so that these take their place.
    installSignalHandlers(nullptr);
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
    for (size_t i = 0; i < std::size(handledSignals); ++i) sigaction(handledSignals[i], &previousActions[i], nullptr);
    int writeEnd = wakeWriteEnd;
    wakeWriteEnd = -1;
    close(writeEnd);
    close(wakeReadEnd);
    wakeReadEnd = -1;
}

void TerminalConsole::handleSignals(EmulatedPc& pc, bool redrawOnResize) {
    drainWakePipe();
    if (endingSignal != 0) throw TerminalSignal{endingSignal};
    if (windowResized != 0) {
        windowResized = 0;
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

std::optional<uint16_t> TerminalConsole::typedKey(EmulatedPc& pc) {
    if (!settings_.keysFromTerminal) return std::nullopt;
    handleSignals(pc, true);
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
    if (settings_.microsecondsPerUnit == 0) return;
    auto deadline = pacer_.advance(delayUnits);
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        pollfd wake = {wakeReadEnd, POLLIN, 0};
        timespec limit = timespecOf(deadline - now);
        ppoll(&wake, 1, &limit, nullptr);
        handleSignals(pc, true);
    }
}

void TerminalConsole::tone(EmulatedPc&, const Tone&) {
    if (settings_.quiet) return;
    // A tone is heard, not seen: it does not make the console take the terminal over.
    if (screen_) screen_->ringBell();
    else writeAll(settings_.outputDescriptor, "\a");
}
