// Message formatting: the conversions of formatText, integers and reals in every style, and the text helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "setup/console/format.h"

namespace {

// A destination with recognisable filler after the text, so that a write past the terminator shows.
struct Destination {
    // The longest integer text takes 33 characters and a terminator, so 96 bytes leave a wide band
    // of filler behind it in which a stray write can be seen.
    char bytes[96];
    Destination() { std::memset(bytes, '#', sizeof bytes); }
    std::string text() const { return std::string(bytes); }
    // The filler after the terminator is untouched.
    bool untouchedAfterText() const {
        // The scan starts one byte past the terminator: for the text "7" it covers bytes 2 to 95.
        // A zero byte has to be there first, since strlen finds the end of the text by it.
        for (size_t i = std::strlen(bytes) + 1; i < sizeof bytes; ++i)
            if (bytes[i] != '#') return false;
        return true;
    }
};

struct IntegerCase {
    const char* format;
    int16_t value;
    const char* text;
};

// The letter picks the style: %d groups thousands with commas and %i does not, while %n and %h put
// a dollar sign first and set negative values in parentheses. %h also ends a positive amount with
// a blank, where a negative one has its closing parenthesis, so that columns of amounts line up.
// An integer has no fraction, so a precision only appends zeros: 5 with "%.2d" gives "5.00".
TEST(FormatTextTest, IntegerConversions) {
    const std::vector<IntegerCase> cases = {
        {"%d", 7, "7"},
        {"%d", 0, "0"},
        {"%d", 999, "999"},
        {"%d", 1000, "1,000"},
        {"%d", 1200, "1,200"},
        {"%d", -12345, "-12,345"},
        {"%d", 32767, "32,767"},
        {"%d", -32768, "-32,768"},
        {"%i", 1200, "1200"},
        {"%i", 1000, "1000"},
        {"%i", -32768, "-32768"},
        {"%.2d", 5, "5.00"},
        {"%.3d", 12, "12.000"},
        {"%.2i", -1234, "-1234.00"},
        {"%n", 1200, "$1,200"},
        {"%n", -5, "($5)"},
        {"%n", 0, "$0"},
        {"%h", 1200, "$1,200 "},
        {"%h", -5, "($5)"},
        {"%.1h", 7, "$7.0 "},
        {"%n", -32768, "($32,768)"},
        // The longest integer text, 33 characters; a larger precision is held to 23 decimals.
        {"%.23n", -32768, "($32,768.00000000000000000000000)"},
        {"%.30n", -32768, "($32,768.00000000000000000000000)"},
        {"Character code %d:", 16, "Character code 16:"},
        {"Character code %d:", 3, "Character code 3:"},
    };
    for (const IntegerCase& c : cases) {
        Destination out;
        formatText(out.bytes, c.format, c.value);
        EXPECT_EQ(out.text(), c.text) << c.format << " of " << c.value;
        EXPECT_TRUE(out.untouchedAfterText()) << c.format;
    }
}

TEST(FormatTextTest, FormatIntegerReturnsTheLengthOfItsText) {
    const std::vector<std::pair<int16_t, int16_t>> stylesAndPrecisions = {{0, 0}, {1, 2}, {-1, 0}, {1, 23}};
    for (int16_t value : {int16_t{0}, int16_t{42}, int16_t{-1200}, int16_t{-32768}}) {
        for (auto [style, precision] : stylesAndPrecisions) {
            Destination out;
            int16_t length = formatInteger(value, out.bytes, precision, 1, style);
            EXPECT_EQ(length, static_cast<int16_t>(std::strlen(out.bytes))) << value << " " << style;
            // The bound is the widest case counted out: parenthesis, dollar sign, "32,768",
            // decimal point, 23 decimals and closing parenthesis make 1 + 1 + 6 + 1 + 23 + 1 = 33.
            EXPECT_LE(length, 33);
        }
    }
}

struct RealCase {
    const char* format;
    double value;
    const char* text;
};

// Without decimals a half rounds away from zero, so 2.5 gives "3" and -2.5 gives "-3". With one
// decimal the constant added is a little under 0.05, so 0.25 stays just below 0.3 and is cut to
// "0.2". Negative zero keeps its minus sign, which a comparison with zero would not find.
TEST(FormatTextTest, RealConversions) {
    const double infinity = std::numeric_limits<double>::infinity();
    // Doubles just below 2^69 lie 2^16 apart, so 2^69 - 2^16 is the last value before the limit.
    // From the limit on, "x" replaces the digits, but the sign, the dollar sign and the aligning
    // blank of the style are still written around it.
    const std::vector<RealCase> cases = {
        {"%.0f", 2.5, "3"},
        {"%.0f", -2.5, "-3"},
        {"%f", 0.5, "1"},
        {"%f", 9.5, "10"},
        // The rounding constants of precisions 1 to 7 are just under one half of the last place.
        {"%.1f", 0.25, "0.2"},
        {"%.1f", 0.75, "0.7"},
        {"%.1f", 0.05, "0.0"},
        {"%.2f", 1.005, "1.00"},
        {"%.2f", 0.999999999, "1.00"},
        {"%.2f", 1234.5, "1,234.50"},
        {"%.0j", 1234.5, "1235"},
        {"%.3f", 123456789.125, "123,456,789.125"},
        {"%.7f", 0.1, "0.1000000"},
        {"%.7f", 0.0000001, "0.0000001"},
        {"%.9f", 0.1, "0.1000000"},  // held to precision 7
        {"%.1f", 4294967296.75, "4,294,967,296.7"},
        {"%j", 1e15, "1000000000000000"},
        {"%m", -3.0, "($3)"},
        {"%.2m", -1234567.891, "($1,234,567.89)"},
        {"%.2a", 3.0, "$3.00 "},
        {"%a", -3.0, "($3)"},
        // Zero, negative zero and the denormals, whose exponent field is 0.
        {"%.2f", 0.0, "0.00"},
        {"%f", -0.0, "-0"},
        {"%.3f", 5e-324, "0.000"},
        // The largest double below 2^69 still has digits; 2^69 and above, infinity and NaN are "x".
        {"%f", std::ldexp(1.0, 69) - std::ldexp(1.0, 16), "590,295,810,358,705,586,176"},
        {"%.3j", std::ldexp(1.0, 69) - std::ldexp(1.0, 16), "590295810358705586176.000"},
        {"%.2f", std::ldexp(1.0, 69), "x"},
        {"%m", -std::ldexp(1.0, 70), "($x)"},
        {"%a", infinity, "$x "},
        {"%f", std::nan(""), "x"},
    };
    for (const RealCase& c : cases) {
        Destination out;
        formatText(out.bytes, c.format, c.value);
        EXPECT_EQ(out.text(), c.text) << c.format << " of " << c.value;
        EXPECT_TRUE(out.untouchedAfterText()) << c.format;
    }
}

// The fourth argument of formatReal is 0 here and the thousands comma is absent, while the %a
// conversion writes it. The rest of the two texts agrees, including the rounding and the
// parentheses.
TEST(FormatTextTest, FormatRealWritesTheSameAsTheConversion) {
    Destination direct, converted;
    double value = -1234.5;
    formatReal(value, direct.bytes, 2, 0, styleMoneyAligned);
    formatText(converted.bytes, "%.2a", value);
    EXPECT_EQ(direct.text(), "($1234.50)");
    EXPECT_EQ(converted.text(), "($1,234.50)");
}

TEST(FormatTextTest, TextsCharactersPercentSignsAndUnknownLetters) {
    struct Case {
        std::string expected;
        std::string actual;
    };
    // Each call gets its own Destination, so no text is left over from the call before, and the
    // filler is checked even when the text itself turns out right.
    auto formatted = [](auto... arguments) {
        Destination out;
        formatText(out.bytes, arguments...);
        EXPECT_TRUE(out.untouchedAfterText());
        return out.text();
    };
    // An unknown letter is written as it stands and takes no argument, so in "%5 then %d" the 9
    // still reaches %d. In the mixed case the character after two doubles shows that each real
    // steps over its whole argument. %c uses the low byte: 0x141 gives 0x41, "A". A format that
    // ends inside a conversion adds nothing to the text.
    const std::vector<Case> cases = {
        {"Error reading vel.exe\n", formatted("Error reading %s\n", "vel.exe")},
        {"Configured kelp.exe\n", formatted("Configured %s\n", "kelp.exe")},
        {"[]", formatted("[%s]", "")},
        {"A", formatted("%c", 65)},
        {"A", formatted("%c", 0x141)},
        {"50% off", formatted("50%% off")},
        {"%7", formatted("%%%d", 7)},
        {"q z", formatted("%q %z")},
        {"5 then 9", formatted("%5 then %d", 9)},  // a digit is no conversion letter
        {"1,000 1000 $1,000", formatted("%d %i %n", 1000, 1000, 1000)},
        {"x=3 $2 y", formatted("x=%.0f %.0m %c", 2.5, 2.0, 'y')},
        {"ends", formatted("ends%")},
        {"ends", formatted("ends%.2")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// Digits must follow the sign directly, so "- 5" stops at the blank and gives 0. Values wrap at 16
// bits instead of being held to a limit: 65537 - 65536 leaves 1.
TEST(ParseIntegerTest, BlanksSignDigitsAndTheFirstOtherByte) {
    const std::vector<std::pair<const char*, int16_t>> cases = {
        {"  -12x", -12}, {"+7", 7},     {"", 0},         {"q", 0},          {"\t 42 7", 42},
        {"099", 99},     {"- 5", 0},    {"32767", 32767}, {"-32768", -32768}, {"65537", 1},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parseInteger(text), value) << '"' << text << '"';
}

// Positions count from 1, which frees 0 to mean "not found". The length excludes the terminator,
// and copyString writes one after the text, or the filler would run into it.
TEST(StringTest, IndexOfCharCopyAndLength) {
    EXPECT_EQ(indexOfChar('Y', "YN"), 1);
    EXPECT_EQ(indexOfChar('N', "YN"), 2);
    EXPECT_EQ(indexOfChar('Q', "YN"), 0);
    EXPECT_EQ(indexOfChar(0x100 + 'C', "12HC"), 4) << "the low byte is compared";
    EXPECT_EQ(indexOfChar(0, "YN"), 0) << "the terminator is never found";
    EXPECT_EQ(stringLength(""), 0);
    EXPECT_EQ(stringLength("vel.exe"), 7);
    Destination out;
    copyString(out.bytes, "kelp.exe");
    EXPECT_EQ(out.text(), "kelp.exe");
    EXPECT_TRUE(out.untouchedAfterText());
}

}  // namespace
