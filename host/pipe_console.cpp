// The console when standard input is not a terminal.
#include "host/pipe_console.h"

#include <unistd.h>

#include <cerrno>

#include "host/key_sequences.h"

PipeConsole::PipeConsole(int inputDescriptor, uint32_t microsecondsPerUnit)
    : input_(inputDescriptor), pacer_(microsecondsPerUnit) {}

bool PipeConsole::fill() {
    if (ended_) return false;
    char buffer[256];
    for (;;) {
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

std::optional<uint16_t> PipeConsole::nextKey(EmulatedPc&) {
    for (;;) {
        if (pending_.empty() && !fill()) return std::nullopt;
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
