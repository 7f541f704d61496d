// Code page 437 glyphs as Unicode, and UTF-8 text of screen rows.
#pragma once

#include <cstdint>
#include <string>

// The Unicode code point of the glyph that a PC shows for a character byte (0x00 and 0xFF show as blanks).
char32_t cp437ToUnicode(uint8_t character);

// UTF-8 encoding of one code point.
std::string utf8(char32_t codePoint);

// A text of character bytes (ended by a 0 byte) as UTF-8, each byte as the PC shows it.
std::string cp437Text(const char* text);

// A row of character bytes as UTF-8, with trailing blanks trimmed.
std::string screenRowText(const std::string& characters);
