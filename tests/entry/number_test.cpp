// Number entry: askNumber's attempts and bounds, askCode's codes and the empty entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/entry/prompts.h"
#include "tests/console/screen_probe.h"
#include "tests/entry/prompt_run.h"
#include "tests/support/case_names.h"

namespace {

// The screen's rows with their trailing blanks cut, from the top down to the last row written.
std::vector<std::string> screenLines(const EmulatedPc& pc, int rowCount) {
    std::vector<std::string> lines;
    for (int row = 0; row < rowCount; ++row) {
        std::string line = pc.textRow(row);
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    return lines;
}

constexpr const char* pageLength = "Enter page length:";

struct NumberCase {
    const char* name;
    int16_t value;
    int16_t low;
    int16_t high;
    std::string keys;
    int16_t result;
    std::vector<std::string> lines;  // the screen from the top, from the first attempt's blank lines on
    size_t beeps;
};

class AskNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(AskNumber, ReturnsAValueStrictlyBetweenTheBoundsAndAsksAgainOtherwise) {
    const NumberCase& c = GetParam();
    PromptRun prompt(c.keys);
    int16_t result = -1;
    prompt.run([&] { result = askNumber(c.value, c.low, c.high, pageLength); });
    EXPECT_TRUE(prompt.returned);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(screenLines(prompt.pc, static_cast<int>(c.lines.size())), c.lines);
    EXPECT_EQ(prompt.beeps(), c.beeps);
    EXPECT_EQ(prompt.console.keysLeft(), 0u);
    // The entry ends with a blank line.
    EXPECT_EQ(prompt.cursor(), (CursorPosition{static_cast<int>(c.lines.size()) + 1, 0}));
}

const std::string field = "          Enter page length:  ";

INSTANTIATE_TEST_SUITE_P(
    Table, AskNumber,
    ::testing::Values(
        NumberCase{"EnterTakesTheSuggestion", 66, 8, 100, "\r", 66, {"", "", field + "66"}, 0},
        // A typed digit clears the suggestion's second digit.
        NumberCase{"DigitClearsTheSecondDigit", 66, 8, 100, "9\r", 9, {"", "", field + "9"}, 0},
        NumberCase{"TwoDigitsEndTheEntry", 66, 8, 100, "12", 12, {"", "", field + "12"}, 0},
        NumberCase{"TooSmallAsksAgain", 66, 8, 100, "7\r9\r", 9,
                   {"", "", field + "7", "          Value too small.", "", field + "9"}, 0},
        NumberCase{"LowBoundIsRejected", 5, 8, 100, "8\r9\r", 9,
                   {"", "", field + "8", "          Value too small.", "", field + "9"}, 0},
        NumberCase{"BothBoundsAreRejected", 5, 0, 32, "0\r3231", 31,
                   {"", "", field + "0", "          Value too small.", "", field + "32",
                    "          Value too large.", "", field + "31"},
                   0},
        // The entry of a rejected attempt is the next attempt's suggestion: Enter alone is rejected again.
        NumberCase{"RejectedEntryIsTheNextSuggestion", 5, 0, 32, "99\r7\r", 7,
                   {"", "", field + "99", "          Value too large.", "", field + "99",
                    "          Value too large.", "", field + "7"},
                   0},
        // Backspace, letters and the space beep; a digit once typed stays.
        NumberCase{"BackspaceLettersAndSpaceBeep", 66, 0, 32, "4\x08" "a \r", 4, {"", "", field + "4"}, 3},
        NumberCase{"EscapeBeeps", 66, 8, 100, "\x1b" "7\r80", 80,
                   {"", "", field + "7", "          Value too small.", "", field + "80"}, 1},
        // A block whose lines and margins add up to more than 99 suggests all the digits; Enter rejects it,
        // and the first digit typed clears the whole suggestion.
        NumberCase{"SuggestionOver99KeepsAllDigits", 110, 8, 100, "\r5\r12", 12,
                   {"", "", field + "110", "          Value too large.", "", field + "5",
                    "          Value too small.", "", field + "12"},
                   0}),
    NameOfCase());

TEST(AskNumberTest, TheFieldIsHighlightedAndTheCursorFollowsTheDigits) {
    PromptRun prompt("12");
    prompt.run([] { askNumber(66, 8, 100, pageLength); });
    const int row = 2, column = 30;
    EXPECT_EQ(attributesAt(prompt.pc, row, column - 2, 4), (std::string{char(normal), char(normal), char(highlight), char(highlight)}));
    // The cursor on the suggestion's first digit, then after the digit typed.
    EXPECT_EQ(prompt.console.cursorsAtKeys(), (std::vector<CursorPosition>{{row, column}, {row, column + 1}}));
    EXPECT_EQ(prompt.pc.textAttribute(row, column + 2), highlight) << "the blank after the last digit";
}

TEST(AskNumberTest, KeysTypedAheadAreDiscardedAtEachAttempt) {
    PromptRun prompt("7\r9\r");
    prompt.pc.typeAhead('5');
    prompt.console.typeDuringWait(3, '5');  // a pause of the second attempt's line breaks
    int16_t result = -1;
    prompt.run([&] { result = askNumber(5, 7, 100, pageLength); });
    EXPECT_EQ(result, 9);
}

struct CodeCase {
    const char* name;
    int16_t low;
    int16_t high;
    std::string keys;
    int16_t result;
    std::vector<std::string> lines;
    size_t beeps;
};

class AskCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(AskCode, ReturnsACodeWithinTheBoundsOrMinusOneForAnEmptyEntry) {
    const CodeCase& c = GetParam();
    PromptRun prompt(c.keys);
    int16_t result = 0;
    prompt.run([&] { result = askCode(c.low, c.high, "Character code %d:", 3); });
    EXPECT_TRUE(prompt.returned);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(screenLines(prompt.pc, static_cast<int>(c.lines.size()) + 1),
              [&] {
                  std::vector<std::string> lines = c.lines;
                  lines.push_back("");
                  return lines;
              }());
    EXPECT_EQ(prompt.beeps(), c.beeps);
    EXPECT_EQ(prompt.console.keysLeft(), 0u);
}

const std::string code = "          Character code 3:  ";
const std::string emptyCode = "          Character code 3:";  // the same line as read back, without its blanks

INSTANTIATE_TEST_SUITE_P(
    Table, AskCode,
    ::testing::Values(CodeCase{"TwoDigitsAndEnter", 0, 255, "65\r", 65, {code + "65"}, 0},
                      CodeCase{"ThreeDigitsEndTheEntry", 0, 255, "255", 255, {code + "255"}, 0},
                      CodeCase{"TooLargeThenEmpty", 0, 255, "256\r", -1,
                               {code + "256", "          Value too large.", emptyCode}, 0},
                      CodeCase{"TooLargeThenAnotherCode", 0, 255, "2567 ", 7,
                               {code + "256", "          Value too large.", code + "7"}, 0},
                      CodeCase{"ZeroesAreACode", 0, 255, "000", 0, {code + "000"}, 0},
                      CodeCase{"SpaceEndsTheEntry", 0, 255, "7 ", 7, {code + "7"}, 0},
                      CodeCase{"EnterAloneIsEmpty", 0, 255, "\r", -1, {emptyCode}, 0},
                      CodeCase{"SpaceAloneIsEmpty", 0, 255, " ", -1, {emptyCode}, 0},
                      CodeCase{"TooSmallAsksAgain", 10, 20, "5\r15\r", 15,
                               {code + "5", "          Value too small.", code + "15"}, 0},
                      // Backspace and letters beep; a digit once typed stays.
                      CodeCase{"BackspaceAndLettersBeep", 0, 255, "6\x08x5\r", 65, {code + "65"}, 2}),
    NameOfCase());

TEST(AskCodeTest, TheEmptyEntryLeavesTheCursorAfterThePromptAndWritesNothingMore) {
    PromptRun prompt("\r");
    prompt.run([] { askCode(0, 255, "Character code %d:", 16); });
    EXPECT_EQ(textAt(prompt.pc, 0, 0, 31), "          Character code 16:   ");
    EXPECT_EQ(prompt.cursor(), (CursorPosition{0, 30}));
    EXPECT_TRUE(prompt.console.waits().empty()) << "no line break was written";
}

TEST(AskCodeTest, DigitsAreHighlightedAndTheLineEndsAfterTheCode) {
    PromptRun prompt("65\r");
    prompt.pc.typeAhead('9');
    int16_t result = 0;
    prompt.run([&] { result = askCode(0, 255, "Character code %d:", 3); });
    EXPECT_EQ(result, 65) << "the key typed ahead was discarded";
    EXPECT_EQ(attributesAt(prompt.pc, 0, 27, 4), (std::string{char(normal), char(normal), char(highlight), char(highlight)}));
    EXPECT_EQ(prompt.console.cursorsAtKeys(), (std::vector<CursorPosition>{{0, 29}, {0, 30}, {0, 31}}));
    EXPECT_EQ(prompt.cursor(), (CursorPosition{1, 0}));
}

}  // namespace
