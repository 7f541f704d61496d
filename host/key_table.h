// Keys typed at a terminal as BIOS key words: what a terminal sends beyond the escape sequences of key_sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Ctrl-\ stands in for Ctrl-Break, which a terminal has no key for; the BIOS stores Ctrl-Break as 0000h.
constexpr uint8_t ctrlBreakByte = 0x1C;
// Ctrl-Z typed at a terminal suspends the run, as it does any full-screen program; the PC never sees it.
constexpr uint8_t ctrlZByte = 0x1A;

struct TerminalKey {
    enum Kind {
        key,         // biosKey is the PC key
        ignored,     // a key the PC has no code for (an unknown escape sequence, a character outside code page 437)
        incomplete,  // the input may be the beginning of a longer sequence: wait for more bytes
    };
    Kind kind;
    uint16_t biosKey;
    size_t used;  // bytes taken from the input
    bool operator==(const TerminalKey&) const = default;
};

// Decodes the key at the start of terminal input (raw mode). complete says that no more bytes are coming soon,
// so that a lone Esc is the Esc key. Characters typed as UTF-8 become their code page 437 bytes, as typed with
// Alt and the numeric pad on the PC.
TerminalKey decodeTerminalKey(std::string_view input, bool complete);
