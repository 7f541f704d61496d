// Keys typed at a terminal as BIOS key words.
#include "host/key_table.h"

#include "host/cp437.h"
#include "host/key_sequences.h"

namespace {

// Single bytes that a terminal sends for PC keys whose code differs from the byte's own.
struct ByteKey {
    uint8_t byte;
    uint16_t biosKey;
};
const ByteKey terminalBytes[] = {
    {ctrlBreakByte, 0x0000},  // Ctrl-\ as Ctrl-Break
    {0x00, 0x0300},           // Ctrl-Space and Ctrl-@ send NUL; the PC's Ctrl-2 is scan code 3 with character 0
};

// The length of a UTF-8 sequence from its first byte; 0 for a byte that cannot start one.
size_t utf8Length(uint8_t first) {
    if (first >= 0xC2 && first <= 0xDF) return 2;
    if (first >= 0xE0 && first <= 0xEF) return 3;
    if (first >= 0xF0 && first <= 0xF4) return 4;
    return 0;
}

TerminalKey decodeUtf8(std::string_view input, bool complete) {
    size_t length = utf8Length(static_cast<uint8_t>(input[0]));
    if (length == 0) return {TerminalKey::ignored, 0, 1};
    if (input.size() < length) {
        if (complete) return {TerminalKey::ignored, 0, input.size()};
        return {TerminalKey::incomplete, 0, 0};
    }
    char32_t codePoint = static_cast<uint8_t>(input[0]) & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        uint8_t next = static_cast<uint8_t>(input[i]);
        if ((next & 0xC0) != 0x80) return {TerminalKey::ignored, 0, i};
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Only the upper half of the code page: its lower half is ASCII and its control glyphs are control keys.
    for (int character = 0x80; character <= 0xFF; ++character)
        if (cp437ToUnicode(static_cast<uint8_t>(character)) == codePoint)
            return {TerminalKey::key, static_cast<uint16_t>(character), length};
    return {TerminalKey::ignored, 0, length};
}

// An escape sequence that the key table does not know, ESC [ parameters final or ESC O final, is one key that
// the PC does not have; ESC followed by anything else is the Esc key, and the bytes after it are keys of their own.
TerminalKey unknownSequence(std::string_view input, bool complete) {
    const TerminalKey escape{TerminalKey::key, 0x011B, 1};
    const TerminalKey wait{TerminalKey::incomplete, 0, 0};
    if (input.size() < 2) return complete ? escape : wait;
    if (input[1] == 'O') {
        if (input.size() < 3) return complete ? escape : wait;
        uint8_t final = static_cast<uint8_t>(input[2]);
        return final >= 0x40 && final <= 0x7E ? TerminalKey{TerminalKey::ignored, 0, 3} : escape;
    }
    if (input[1] != '[') return escape;
    for (size_t i = 2; i < input.size(); ++i) {
        uint8_t byte = static_cast<uint8_t>(input[i]);
        if (byte >= 0x40 && byte <= 0x7E) return {TerminalKey::ignored, 0, i + 1};
        if (byte < 0x20 || byte > 0x3F) return escape;  // neither a parameter nor an intermediate byte
    }
    return complete ? escape : wait;
}

}  // namespace

TerminalKey decodeTerminalKey(std::string_view input, bool complete) {
    if (input.empty()) return {TerminalKey::incomplete, 0, 0};
    uint8_t first = static_cast<uint8_t>(input[0]);
    for (const ByteKey& entry : terminalBytes)
        if (first == entry.byte) return {TerminalKey::key, entry.biosKey, 1};
    if (first >= 0x80) return decodeUtf8(input, complete);

    size_t used = 0;
    std::optional<uint16_t> key = decodeKey(input, complete, used);
    if (!key) return {TerminalKey::incomplete, 0, 0};
    if (first == 0x1B && used == 1) return unknownSequence(input, complete);
    return {TerminalKey::key, *key, used};
}
