// Keys typed in the page as BIOS key words.
#include "web/browser_keys.h"

#include "host/key_sequences.h"
#include "host/key_table.h"

namespace {

constexpr uint32_t none = 0x10000;  // no PC key (0000h is Ctrl-Break)

// The keys without a character, by the browser's name: the key word alone, with Shift and with Ctrl.
struct NamedKey {
    std::string_view name;
    uint32_t plain, shifted, withCtrl;
};
const NamedKey namedKeys[] = {
    {"Enter", 0x1C0D, 0x1C0D, 0x1C0A},
    {"Backspace", 0x0E08, 0x0E08, 0x0E7F},
    {"Tab", 0x0F09, 0x0F00, none},
    {"Escape", 0x011B, 0x011B, 0x011B},
    {"ArrowUp", 0x4800, 0x4800, none},
    {"ArrowDown", 0x5000, 0x5000, none},
    {"ArrowLeft", 0x4B00, 0x4B00, 0x7300},
    {"ArrowRight", 0x4D00, 0x4D00, 0x7400},
    {"Home", 0x4700, 0x4700, 0x7700},
    {"End", 0x4F00, 0x4F00, 0x7500},
    {"PageUp", 0x4900, 0x4900, 0x8400},
    {"PageDown", 0x5100, 0x5100, 0x7600},
    {"Insert", 0x5200, 0x5200, none},
    {"Delete", 0x5300, 0x5300, none},
    {"F1", 0x3B00, 0x5400, 0x5E00},
    {"F2", 0x3C00, 0x5500, 0x5F00},
    {"F3", 0x3D00, 0x5600, 0x6000},
    {"F4", 0x3E00, 0x5700, 0x6100},
    {"F5", 0x3F00, 0x5800, 0x6200},
    {"F6", 0x4000, 0x5900, 0x6300},
    {"F7", 0x4100, 0x5A00, 0x6400},
    {"F8", 0x4200, 0x5B00, 0x6500},
    {"F9", 0x4300, 0x5C00, 0x6600},
    {"F10", 0x4400, 0x5D00, 0x6700},
    // Ctrl with Pause is reported as "Cancel"; some keyboards report Pause itself with Ctrl held.
    {"Cancel", 0x0000, 0x0000, 0x0000},
    {"Pause", none, none, 0x0000},
};

// The number of bytes of the first UTF-8 character of the text.
size_t firstCharacterLength(std::string_view text) {
    uint8_t first = static_cast<uint8_t>(text[0]);
    if (first < 0x80) return 1;
    if (first >= 0xF0) return 4;
    if (first >= 0xE0) return 3;
    return 2;
}

}  // namespace

std::optional<uint16_t> biosKeyOfBrowserKey(const BrowserKey& key) {
    if (key.alt || key.key.empty()) return std::nullopt;
    for (const NamedKey& named : namedKeys) {
        if (named.name != key.key) continue;
        uint32_t word = key.ctrl ? named.withCtrl : key.shift ? named.shifted : named.plain;
        if (word == none) return std::nullopt;
        return static_cast<uint16_t>(word);
    }
    // Any other name ("Shift", "Dead", "F11", ...) is longer than the one character that a typing key gives.
    if (firstCharacterLength(key.key) != key.key.size()) return std::nullopt;

    uint8_t first = static_cast<uint8_t>(key.key[0]);
    if (key.ctrl) {
        // Ctrl with @, a letter, [, \, ], ^ or _ types the control character 00h to 1Fh.
        uint8_t upper = first >= 'a' && first <= 'z' ? static_cast<uint8_t>(first - 0x20) : first;
        if (upper < '@' || upper > '_') return std::nullopt;
        // Ctrl-@ is the PC's Ctrl-2: scan code 3 with character 0, not the Ctrl-Break word 0000h.
        if (upper == '@') return 0x0300;
        return biosKeyOfByte(static_cast<uint8_t>(upper & 0x1F));
    }
    if (first < 0x20 || first == 0x7F) return std::nullopt;
    if (first < 0x80) return biosKeyOfByte(first);
    TerminalKey typed = decodeTerminalKey(key.key, true);
    if (typed.kind != TerminalKey::key) return std::nullopt;
    return typed.biosKey;
}
