// Message formatting and the small text library of setup.
#pragma once

#include <stdint.h>

// Conversion styles.
constexpr int16_t stylePlain = 0;
constexpr int16_t styleMoney = 1;
constexpr int16_t styleMoneyAligned = -1;

// Formats the arguments into destination: %c %s %d %i %n %h take 16-bit values or texts, %f %j %m %a doubles;
// "%.N" sets the precision. The destination must be large enough; nothing checks it.
void formatText(char* destination, const char* format, ...);

// The text of a 16-bit integer; returns its length.
int16_t formatInteger(int16_t value, char* destination, int16_t precision, int16_t grouping, int16_t style);

// The text of a double, precision 0 to 7, computed on its IEEE bits.
void formatReal(const double& value, char* destination, int16_t precision, int16_t grouping, int16_t style);

// Decimal text to a 16-bit value: leading blanks and tabs, an optional sign, digits (wrapping in 16 bits).
int16_t parseInteger(const char* text);

// 1-based position of the first byte equal to the character's low byte, 0 if absent.
int16_t indexOfChar(int16_t character, const char* text);

void copyString(char* destination, const char* source);
int16_t stringLength(const char* text);
