// Keys for the terminal console: bytes read as they arrive, escape sequences waited for, CR LF as one Enter.
#include "native/terminal/keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/key_sequences.h"
#include "host/key_table.h"
#include "native/terminal/signals.h"

namespace {

// A lone Esc is the Esc key when nothing follows it within this time; terminals send a whole sequence at once.
constexpr auto escapeTimeout = std::chrono::milliseconds(50);

}  // namespace

void TerminalKeys::receive(std::optional<std::chrono::nanoseconds> timeout) {
    if (ended_) return;
    pollfd descriptors[2] = {{input_, POLLIN, 0}, {wakeDescriptor(), POLLIN, 0}};
    timespec limit;
    if (timeout) limit = timespecOf(*timeout);
    if (ppoll(descriptors, 2, timeout ? &limit : nullptr, nullptr) <= 0) return;
    if ((descriptors[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    char buffer[256];
    ssize_t n = read(input_, buffer, sizeof buffer);
    if (n > 0) pending_.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
}

std::optional<std::chrono::nanoseconds> TerminalKeys::timeoutForSequence() const {
    if (!fromTerminal_ || !incompleteSince_) return std::nullopt;
    return escapeTimeout - (std::chrono::steady_clock::now() - *incompleteSince_);
}

std::optional<uint16_t> TerminalKeys::take() {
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

bool TerminalKeys::breakKeyTyped() const {
    // Neither byte is part of any escape sequence a terminal sends, so a byte scan finds only the keys.
    return fromTerminal_ && (pending_.find('\x03') != std::string::npos ||
                             pending_.find(static_cast<char>(ctrlBreakByte)) != std::string::npos);
}

termios rawKeyModes(termios modes) {
    modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ISIG | IEXTEN | ECHO | ECHONL));
    modes.c_iflag &= static_cast<tcflag_t>(~(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR));
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}
