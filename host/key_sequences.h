// Terminal input bytes as BIOS key words: character keys and the escape sequences of cursor and function keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct KeySequence {
    const char* bytes;
    uint16_t biosKey;  // scan code x 256 + character code
};

// The escape sequences that terminals send, with the BIOS key word of the PC key.
extern const KeySequence keySequences[];
extern const size_t keySequenceCount;

// The BIOS key word of one character byte from a terminal or a pipe (CR and LF are Enter).
uint16_t biosKeyOfByte(uint8_t byte);

// Decodes the key at the start of the input.
// Sets used to the number of bytes it takes; returns nothing when the input is a proper beginning of an
// escape sequence and more bytes may complete it (and complete is false).
std::optional<uint16_t> decodeKey(std::string_view input, bool complete, size_t& used);
