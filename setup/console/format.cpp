// Message formatting and the small text library of setup; reals are converted on their IEEE bits, without the x87.
#include "setup/console/format.h"

#include <stdarg.h>

#include "setup/console/keys.h"

namespace {

// The longest integer text: "(", "$", six places of digits and comma, ".", 23 decimals and ")", 33 characters.
constexpr int16_t integerTextBytes = 34;
constexpr int16_t maximumIntegerPrecision = 23;
constexpr int16_t maximumRealPrecision = 7;

// 2^31 / 10^p truncated, for p = 0 to 7: read as a 32-bit binary fraction, just under half of the last decimal
// place kept (exactly one half for p = 0). Added to the fraction before its digits are taken.
const uint32_t roundingConstants[maximumRealPrecision + 1] = {
    0x80000000, 0x0CCCCCCC, 0x0147AE14, 0x0020C49B, 0x000346DC, 0x000053E2, 0x00000863, 0x000000D6,
};

// The fields of a double's upper 32 bits.
constexpr uint32_t signBit = 0x80000000;
constexpr int16_t exponentBias = 1023;
constexpr uint32_t mantissaHighBits = 0x000FFFFF;
constexpr uint32_t implicitOne = 0x00100000;
// A magnitude of 2^69 or more has no digits of its own: it is shown as "x".
constexpr int16_t firstExponentTooLarge = 69;

// Integer parts of reals below 2^70 (2^69 after rounding's carry): 22 digits and 7 commas.
constexpr int16_t realDigitsBytes = 32;

int16_t clampPrecision(int16_t precision, int16_t maximum) {
    if (precision < 0) return 0;
    return precision > maximum ? maximum : precision;
}

// Divides a number held in 16-bit pieces, most significant first, by 10 in place; returns the remainder.
// Each step divides at most 10 x 65,536 by 10, a plain 32-bit division.
uint16_t divideByTen(uint16_t* pieces, int16_t count) {
    uint32_t remainder = 0;
    for (int16_t i = 0; i < count; ++i) {
        uint32_t part = (remainder << 16) | pieces[i];
        pieces[i] = static_cast<uint16_t>(part / 10);
        remainder = part % 10;
    }
    return static_cast<uint16_t>(remainder);
}

bool isZero(const uint16_t* pieces, int16_t count) {
    for (int16_t i = 0; i < count; ++i)
        if (pieces[i] != 0) return false;
    return true;
}

// Places the decimal digits of the number in front of end, least significant first, with a comma before every
// fourth, seventh, ... digit when grouping is on; zero gives "0". Returns the first character placed.
char* placeDigits(uint16_t* pieces, int16_t count, int16_t grouping, char* end) {
    int16_t inGroup = 0;
    do {
        if (grouping && inGroup == 3) {
            *--end = ',';
            inGroup = 0;
        }
        *--end = static_cast<char>('0' + divideByTen(pieces, count));
        ++inGroup;
    } while (!isZero(pieces, count));
    return end;
}

// A fixed-point magnitude: word 0 is the 32-bit binary fraction, words 1 to 3 the integer part.
constexpr int16_t fixedWords = 4;

void shiftLeft(uint32_t* fixed, int16_t bits) {
    int16_t wordShift = bits >> 5;
    int16_t bitShift = bits & 31;
    for (int16_t i = fixedWords - 1; i >= 0; --i) {
        int16_t source = i - wordShift;
        uint32_t word = 0;
        if (source >= 0) {
            word = fixed[source] << bitShift;
            if (bitShift != 0 && source > 0) word |= fixed[source - 1] >> (32 - bitShift);
        }
        fixed[i] = word;
    }
}

// Bits shifted out below the fraction's 32 bits are dropped.
void shiftRight(uint32_t* fixed, int16_t bits) {
    if (bits >= 32 * fixedWords) {
        for (int16_t i = 0; i < fixedWords; ++i) fixed[i] = 0;
        return;
    }
    int16_t wordShift = bits >> 5;
    int16_t bitShift = bits & 31;
    for (int16_t i = 0; i < fixedWords; ++i) {
        int16_t source = i + wordShift;
        uint32_t word = 0;
        if (source < fixedWords) {
            word = fixed[source] >> bitShift;
            if (bitShift != 0 && source + 1 < fixedWords) word |= fixed[source + 1] << (32 - bitShift);
        }
        fixed[i] = word;
    }
}

void addToFraction(uint32_t* fixed, uint32_t addend) {
    fixed[0] += addend;
    bool carry = fixed[0] < addend;
    for (int16_t i = 1; carry && i < fixedWords; ++i) {
        ++fixed[i];
        carry = fixed[i] == 0;
    }
}

// The fraction times 10, worked in 16-bit halves: returns the carry out of the 32 bits, the next decimal digit.
uint8_t nextDecimal(uint32_t& fraction) {
    uint32_t low = (fraction & 0xFFFF) * 10;
    uint32_t high = (fraction >> 16) * 10 + (low >> 16);
    fraction = (high << 16) | (low & 0xFFFF);
    return static_cast<uint8_t>(high >> 16);
}

// The conversion of a double given as its IEEE bits: halves[0] the low 32 bits, halves[1] the high 32 bits.
void formatRealBits(const uint32_t* halves, char* destination, int16_t precision, int16_t grouping, int16_t style) {
    // The table of rounding constants covers precisions 0 to 7 only.
    precision = clampPrecision(precision, maximumRealPrecision);
    bool negative = (halves[1] & signBit) != 0;
    int16_t exponentField = static_cast<int16_t>((halves[1] >> 20) & 0x7FF);

    char* out = destination;
    if (negative) *out++ = style != stylePlain ? '(' : '-';
    if (style != stylePlain) *out++ = '$';

    int16_t exponent = static_cast<int16_t>(exponentField - exponentBias);
    if (exponentField != 0 && exponent >= firstExponentTooLarge) {
        *out++ = 'x';
    } else {
        // A zero exponent field (zero, and the tiny denormals) is taken as zero.
        uint32_t fixed[fixedWords] = {0, 0, 0, 0};
        if (exponentField != 0) {
            // The magnitude is 1.mantissa x 2^exponent: the 53-bit mantissa stands for units of 2^-52, and the
            // fixed point counts units of 2^-32, so the mantissa moves by exponent - 20 places.
            fixed[0] = halves[0];
            fixed[1] = (halves[1] & mantissaHighBits) | implicitOne;
            if (exponent >= 20) shiftLeft(fixed, static_cast<int16_t>(exponent - 20));
            else shiftRight(fixed, static_cast<int16_t>(20 - exponent));
        }
        addToFraction(fixed, roundingConstants[precision]);

        uint16_t pieces[6];  // the integer part, most significant piece first
        for (int16_t i = 0; i < 3; ++i) {
            pieces[2 * i] = static_cast<uint16_t>(fixed[3 - i] >> 16);
            pieces[2 * i + 1] = static_cast<uint16_t>(fixed[3 - i] & 0xFFFF);
        }
        char digits[realDigitsBytes];
        char* end = digits + realDigitsBytes - 1;
        *end = 0;
        copyString(out, placeDigits(pieces, 6, grouping, end));
        out += stringLength(out);

        if (precision > 0) {
            *out++ = '.';
            uint32_t fraction = fixed[0];
            for (int16_t i = 0; i < precision; ++i) *out++ = static_cast<char>('0' + nextDecimal(fraction));
        }
    }

    if (negative && style != stylePlain) *out++ = ')';
    else if (!negative && style == styleMoneyAligned) *out++ = ' ';
    *out = 0;
}

}  // namespace

void formatText(char* destination, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    char* out = destination;
    const char* next = format;
    while (*next != 0) {
        if (*next != '%') {
            *out++ = *next++;
            continue;
        }
        ++next;
        int16_t precision = 0;
        if (*next == '.') {
            ++next;
            precision = parseInteger(next);
            while (isDigit(*next)) ++next;
        }
        char letter = *next;
        // A "%" at the very end of the format has no conversion: the text ends there.
        if (letter == 0) break;
        ++next;
        switch (letter) {
            case 'c':
                *out++ = static_cast<char>(va_arg(arguments, int));
                break;
            case 's': {
                const char* text = va_arg(arguments, const char*);
                copyString(out, text);
                out += stringLength(text);
                break;
            }
            case 'd':
                out += formatInteger(static_cast<int16_t>(va_arg(arguments, int)), out, precision, 1, stylePlain);
                break;
            case 'i':
                out += formatInteger(static_cast<int16_t>(va_arg(arguments, int)), out, precision, 0, stylePlain);
                break;
            case 'n':
                out += formatInteger(static_cast<int16_t>(va_arg(arguments, int)), out, precision, 1, styleMoney);
                break;
            case 'h':
                out += formatInteger(static_cast<int16_t>(va_arg(arguments, int)), out, precision, 1,
                                     styleMoneyAligned);
                break;
            case 'f':
            case 'j':
            case 'm':
            case 'a': {
                uint32_t halves[2];
#if defined(__i386__)
                // On the PC a double argument is its 8 bytes on the stack: taken as two words, it never passes
                // through the x87, which a PC without a coprocessor does not have.
                struct RealArgument {
                    uint32_t low;
                    uint32_t high;
                };
                RealArgument argument = va_arg(arguments, RealArgument);
                halves[0] = argument.low;
                halves[1] = argument.high;
#else
                double real = va_arg(arguments, double);
                __builtin_memcpy(halves, &real, sizeof halves);
#endif
                int16_t grouping = letter == 'j' ? 0 : 1;
                int16_t style = letter == 'm' ? styleMoney : letter == 'a' ? styleMoneyAligned : stylePlain;
                formatRealBits(halves, out, precision, grouping, style);
                out += stringLength(out);
                break;
            }
            default:
                // An unknown letter, a second "%" included, stands for itself and takes no argument.
                *out++ = letter;
                break;
        }
    }
    *out = 0;
    va_end(arguments);
}

int16_t formatInteger(int16_t value, char* destination, int16_t precision, int16_t grouping, int16_t style) {
    // Beyond 23 decimals the text would not fit the 33 characters it is built in.
    precision = clampPrecision(precision, maximumIntegerPrecision);
    char text[integerTextBytes];
    char* end = text + integerTextBytes - 1;
    char* start = end;
    *start = 0;

    bool negative = value < 0;
    // -32768 has the magnitude 32768, which a 16-bit unsigned value holds.
    uint16_t magnitude = negative ? static_cast<uint16_t>(0u - static_cast<uint16_t>(value)) : static_cast<uint16_t>(value);
    if (negative && style != stylePlain) *--start = ')';
    else if (!negative && style == styleMoneyAligned) *--start = ' ';
    if (precision != 0) {
        for (int16_t i = 0; i < precision; ++i) *--start = '0';
        *--start = '.';
    }
    uint16_t pieces[1] = {magnitude};
    start = placeDigits(pieces, 1, grouping, start);
    if (style != stylePlain) *--start = '$';
    if (negative) *--start = style != stylePlain ? '(' : '-';

    copyString(destination, start);
    return static_cast<int16_t>(end - start);
}

void formatReal(const double& value, char* destination, int16_t precision, int16_t grouping, int16_t style) {
    uint32_t halves[2];
    __builtin_memcpy(halves, &value, sizeof halves);
    formatRealBits(halves, destination, precision, grouping, style);
}

int16_t parseInteger(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    } else if (*text == '+') {
        ++text;
    }
    // Worked unsigned, so that digits beyond 16 bits wrap around as on the PC.
    uint16_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = static_cast<uint16_t>(value * 10 + (*text - '0'));
        ++text;
    }
    return static_cast<int16_t>(negative ? 0u - value : value);
}

int16_t indexOfChar(int16_t character, const char* text) {
    char wanted = static_cast<char>(character & 0xFF);
    for (int16_t position = 1; text[position - 1] != 0; ++position)
        if (text[position - 1] == wanted) return position;
    return 0;
}

void copyString(char* destination, const char* source) {
    while ((*destination++ = *source++) != 0) {
    }
}

int16_t stringLength(const char* text) {
    int16_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}
