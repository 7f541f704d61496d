// Text from the user's own command line (paths, options) made safe to print on a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The text with every control character (C0, DEL, and C1 as UTF-8 code points) and every byte that is not part of
// valid UTF-8 written as \xNN, so that a path cannot move the cursor, recolour or reprogram the terminal it is
// shown on; printable text, UTF-8 letters included, stays as it is.
std::string printable(const std::string& text);

// A 16-bit value as four hexadecimal digits after 0x: 0x0087.
std::string hexWord(uint16_t value);

// The low count hexadecimal digits of the value, in capitals unless the digits given are others ("0123...def").
std::string hexDigits(uint32_t value, int count, const char* digits = "0123456789ABCDEF");

// A user's text cut to a readable length for a message: its first 40 characters, then "…" and how long it is;
// printable as above.
std::string clipped(const std::string& text);
// The text printable, with every place in it where one of the names stands clipped as above: a message that a
// lower layer made with a name the user gave, whole.
std::string withNamesClipped(const std::string& text, const std::vector<std::string>& names);
