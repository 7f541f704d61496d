// Keys typed in the page as BIOS key words: the browser's names of keys and the characters they type.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// What a keydown event in the page tells of a key.
struct BrowserKey {
    std::string_view key;  // KeyboardEvent.key: "a", "A", "é", "Enter", "ArrowUp", "F1", ...
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
};

// The BIOS key word (scan code x 256 + character code) of a key typed in the page, or nothing for a key that the
// PC has no code for, which the page leaves to the browser. Characters are taken as the terminal view takes them:
// ASCII as it is, the rest of code page 437 by its glyph; Ctrl with a letter is the control character, Ctrl-C
// included; Ctrl with Pause (the browser's "Cancel") is Ctrl-Break, which the BIOS stores as 0000h.
std::optional<uint16_t> biosKeyOfBrowserKey(const BrowserKey& key);
