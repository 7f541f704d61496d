// Terminal input bytes as BIOS key words.
#include "host/key_sequences.h"

// Turns the start of a terminal's input into one BIOS key word and reports how many bytes it took.
// decodeKey compares input that begins with ESC against this table, and what matches no entry
// falls to biosKeyOfByte, which takes a single byte. Nothing is kept between calls, so the caller
// drops the used bytes before asking for the next key. No entry is the beginning of another, so at
// most one can match and their order does not affect the result.
const KeySequence keySequences[] = {
    {"\x1b[A", 0x4800}, {"\x1bOA", 0x4800},  // cursor up
    {"\x1b[B", 0x5000}, {"\x1bOB", 0x5000},  // cursor down
    {"\x1b[C", 0x4D00}, {"\x1bOC", 0x4D00},  // cursor right
    {"\x1b[D", 0x4B00}, {"\x1bOD", 0x4B00},  // cursor left
    {"\x1b[H", 0x4700}, {"\x1bOH", 0x4700}, {"\x1b[1~", 0x4700}, {"\x1b[7~", 0x4700},  // Home
    {"\x1b[F", 0x4F00}, {"\x1bOF", 0x4F00}, {"\x1b[4~", 0x4F00}, {"\x1b[8~", 0x4F00},  // End
    {"\x1b[2~", 0x5200},                      // Insert
    {"\x1b[3~", 0x5300},                      // Delete
    {"\x1b[5~", 0x4900},                      // Page Up
    {"\x1b[6~", 0x5100},                      // Page Down
    {"\x1bOP", 0x3B00}, {"\x1b[11~", 0x3B00}, {"\x1b[[A", 0x3B00},  // F1
    {"\x1bOQ", 0x3C00}, {"\x1b[12~", 0x3C00}, {"\x1b[[B", 0x3C00},  // F2
    {"\x1bOR", 0x3D00}, {"\x1b[13~", 0x3D00}, {"\x1b[[C", 0x3D00},  // F3
    {"\x1bOS", 0x3E00}, {"\x1b[14~", 0x3E00}, {"\x1b[[D", 0x3E00},  // F4
    {"\x1b[15~", 0x3F00}, {"\x1b[[E", 0x3F00},                      // F5
    {"\x1b[17~", 0x4000},                                            // F6
    {"\x1b[18~", 0x4100},                                            // F7
    {"\x1b[19~", 0x4200},                                            // F8
    {"\x1b[20~", 0x4300},                                            // F9
    {"\x1b[21~", 0x4400},                                            // F10
    {"\x1b[Z", 0x0F00},                                              // Shift-Tab
    {"\x1b[1;5D", 0x7300}, {"\x1bOd", 0x7300},                        // Ctrl-cursor left
    {"\x1b[1;5C", 0x7400}, {"\x1bOc", 0x7400},                        // Ctrl-cursor right
    {"\x1b[1;5H", 0x7700},                                           // Ctrl-Home
    {"\x1b[1;5F", 0x7500},                                           // Ctrl-End
    {"\x1b[5;5~", 0x8400},                                           // Ctrl-Page Up
    {"\x1b[6;5~", 0x7600},                                           // Ctrl-Page Down
};
// Counted here because the header declares the array without a size, and sizeof needs the
// initializer.
const size_t keySequenceCount = sizeof keySequences / sizeof keySequences[0];

uint16_t biosKeyOfByte(uint8_t byte) {
    switch (byte) {
        case '\r': case '\n': return 0x1C0D;  // Enter
        case 0x08: case 0x7F: return 0x0E08;  // Backspace (terminals send DEL for it)
        case '\t': return 0x0F09;
        case 0x1B: return 0x011B;             // Esc
        case 0x03: return 0x2E03;             // Ctrl-C
        // The scan code half stays zero: 'a' becomes 0x0061.
        default: return byte;
    }
}

std::optional<uint16_t> decodeKey(std::string_view input, bool complete, size_t& used) {
    used = 0;
    if (input.empty()) return std::nullopt;
    if (input[0] == 0x1B) {
        bool longerMayFollow = false;
        for (size_t i = 0; i < keySequenceCount; ++i) {
            std::string_view sequence = keySequences[i].bytes;
            // substr stops at the end of the input, so input shorter than the entry compares
            // unequal.
            if (input.substr(0, sequence.size()) == sequence) {
                used = sequence.size();
                return keySequences[i].biosKey;
            }
            if (input.size() < sequence.size() && sequence.substr(0, input.size()) == input) longerMayFollow = true;
        }
        // With ESC [ 1 pending, Home or F1 may still arrive, so nothing is returned and used stays
        // 0. Once complete is true, the same bytes give Esc with used at 1, and [ and 1 stay in
        // the input.
        if (longerMayFollow && !complete) return std::nullopt;
    }
    used = 1;
    return biosKeyOfByte(static_cast<uint8_t>(input[0]));
}
