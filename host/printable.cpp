// Text from the user's own command line made safe to print on a terminal.
#include "host/printable.h"

namespace {

void escapeByte(std::string& out, unsigned char byte) { out += "\\x" + hexDigits(byte, 2); }

// The length of the valid UTF-8 sequence at position (1 to 4), or 0 when the bytes there are not one.
size_t sequenceLength(const std::string& text, size_t position, unsigned& codePoint) {
    unsigned char first = static_cast<unsigned char>(text[position]);
    size_t length = first < 0x80 ? 1 : (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : (first & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || position + length > text.size()) return 0;
    codePoint = length == 1 ? first : first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[position + i]);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    static const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) return 0;
    return length;
}

}  // namespace

std::string printable(const std::string& text) {
    std::string out;
    for (size_t position = 0; position < text.size();) {
        unsigned codePoint = 0;
        size_t length = sequenceLength(text, position, codePoint);
        bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
        if (length == 0 || control) {
            // A control character as a code point is escaped byte by byte, as it stands in the text.
            size_t bytes = length == 0 ? 1 : length;
            for (size_t i = 0; i < bytes; ++i) escapeByte(out, static_cast<unsigned char>(text[position + i]));
            position += bytes;
        } else {
            out.append(text, position, length);
            position += length;
        }
    }
    return out;
}

std::string clipped(const std::string& text) {
    constexpr size_t shownCharacters = 40;
    size_t end = 0;
    for (size_t characters = 0; end < text.size() && characters < shownCharacters; ++characters) {
        unsigned codePoint = 0;
        size_t length = sequenceLength(text, end, codePoint);
        end += length == 0 ? 1 : length;
    }
    if (end >= text.size()) return printable(text);
    return printable(text.substr(0, end)) + "\u2026 (" + std::to_string(text.size()) + " bytes)";
}

std::string withNamesClipped(const std::string& text, const std::vector<std::string>& names) {
    // The longest name first where several stand at one place ("a/b" before "a").
    for (size_t at = 0; at < text.size(); ++at)
        for (const std::string& name : names) {
            if (name.empty() || clipped(name) == printable(name) || text.compare(at, name.size(), name) != 0) continue;
            return printable(text.substr(0, at)) + clipped(name) +
                   withNamesClipped(text.substr(at + name.size()), names);
        }
    return printable(text);
}

std::string hexWord(uint16_t value) { return "0x" + hexDigits(value, 4); }

std::string hexDigits(uint32_t value, int count, const char* digits) {
    std::string text(static_cast<size_t>(count), '0');
    for (int i = count - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = digits[value & 0xF];
    return text;
}
