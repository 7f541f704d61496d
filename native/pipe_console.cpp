// The console when standard input is not a terminal.
#include "native/pipe_console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

#include "host/key_sequences.h"
#include "host/transcript.h"
#include "native/terminal/signals.h"
#include "native/write_all.h"
#include "pc/emulated/emulated_pc.h"

PipeConsole::PipeConsole(int inputDescriptor, uint32_t microsecondsPerUnit, int textDescriptor,
                         bool breakKeysAsSignals)
    : textDescriptor_(textDescriptor), input_(inputDescriptor), pacer_(microsecondsPerUnit),
      breakKeysAsSignals_(breakKeysAsSignals) {
    if (!breakKeysAsSignals_) return;
    try {
        startTakingBreakKeySignals();
    } catch (const std::runtime_error&) {
        breakKeysAsSignals_ = false;  // no pipe to wake on: the signals end the run as they do without a handler
    }
}

PipeConsole::~PipeConsole() {
    if (breakKeysAsSignals_) stopTakingBreakKeySignals();
}

void PipeConsole::writeNewLines(const EmulatedPc& pc) {
    if (textDescriptor_ < 0) return;
    // Line n of the text stays line n as the screen scrolls: the rows that scrolled off come first.
    std::vector<std::string> lines = transcriptLines(pc);
    size_t cursorLine = pc.scrolledOffRows().size() + pc.cursorRow() + 1;
    size_t end = std::min(lines.size(), cursorLine);
    std::string text;
    for (; linesWritten_ < end; ++linesWritten_) text += lines[linesWritten_] + "\n";
    writeAll(textDescriptor_, text);
}

std::string PipeConsole::textNotWritten(const EmulatedPc& pc) const {
    std::vector<std::string> lines = transcriptLines(pc);
    std::string text;
    for (size_t line = linesWritten_; line < lines.size(); ++line) text += lines[line] + "\n";
    return text;
}

bool PipeConsole::fill() {
    if (ended_) return false;
    char buffer[256];
    for (;;) {
        if (breakKeysAsSignals_) {
            // A break key signalled before the wait began has woken it already.
            pollfd descriptors[2] = {{input_, POLLIN, 0}, {wakeDescriptor(), POLLIN, 0}};
            poll(descriptors, 2, -1);
            if (descriptors[1].revents != 0) {
                drainWakePipe();
                return true;
            }
            if (descriptors[0].revents == 0) continue;
        }
        ssize_t n = read(input_, buffer, sizeof buffer);
        if (n > 0) {
            pending_.append(buffer, static_cast<size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        ended_ = true;
        return false;
    }
}

std::optional<uint16_t> PipeConsole::nextKey(EmulatedPc& pc) {
    writeNewLines(pc);
    for (;;) {
        if (std::optional<uint16_t> key = breakKeysAsSignals_ ? takeBreakKeySignalled() : std::nullopt) {
            // The terminal echoed the key where an answer is typed; the line ends there, as an answer's does.
            if (textDescriptor_ >= 0) writeAll(textDescriptor_, "\n");
            pacer_.restart();
            return key;
        }
        if (pending_.empty()) {
            if (!fill()) return std::nullopt;
            continue;
        }
        size_t used = 0;
        std::optional<uint16_t> key = decodeKey(pending_, ended_, used);
        if (!key) {
            fill();  // at the end of input, what is pending decodes on its own
            continue;
        }
        bool carriageReturn = pending_[0] == '\r';
        bool lineFeed = pending_[0] == '\n';
        pending_.erase(0, used);
        // CR directly followed by LF is one Enter.
        bool skip = lineFeed && lastWasCarriageReturn_;
        lastWasCarriageReturn_ = carriageReturn;
        if (skip) continue;
        pacer_.restart();
        return key;
    }
}

void PipeConsole::wait(EmulatedPc&, uint32_t delayUnits) { pacer_.wait(delayUnits); }
