// Keys for the terminal console: bytes from the terminal or a pipe, decoded to BIOS key words.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class TerminalKeys {
public:
    TerminalKeys(int input, bool fromTerminal) : input_(input), fromTerminal_(fromTerminal) {}

    bool ended() const { return ended_ && pending_.empty(); }
    // The input has ended or failed: nothing more will arrive.
    bool closed() const { return ended_; }
    // Whether Ctrl-C or Ctrl-\ has been typed at the terminal and is still among the keys not yet taken.
    bool breakKeyTyped() const;

    // Waits until input arrives, a signal wakes the console or the timeout passes, and takes what has arrived.
    // A timeout of nullopt waits without limit.
    void receive(std::optional<std::chrono::nanoseconds> timeout);

    // How long to wait for the rest of an escape sequence, when what has arrived may be the start of one.
    std::optional<std::chrono::nanoseconds> timeoutForSequence() const;

    // The next whole key that has arrived, if any.
    std::optional<uint16_t> take();

private:
    int input_;
    bool fromTerminal_;
    std::string pending_;
    bool ended_ = false;
    bool lastWasCarriageReturn_ = false;
    std::optional<std::chrono::steady_clock::time_point> incompleteSince_;
};

// The terminal's modes for keys as the PC reads them, as ncurses's raw(), noecho() and nonl() set them: each
// byte at once, no echo, Ctrl-C, Ctrl-\ and Ctrl-S as characters, CR as typed. Output is left as it is.
termios rawKeyModes(termios modes);
