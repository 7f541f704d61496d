// The choice prompt: its line, the answer field, allowed and rejected keys, type-ahead, Ctrl-C.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/entry/prompts.h"
#include "tests/console/screen_probe.h"
#include "tests/entry/prompt_run.h"
#include "tests/support/case_names.h"

namespace {

constexpr const char* yesNo = "Type %Y% for yes, %N% for no:";
// The answer field of the yes-no prompt from the top left: a line break, ten blanks, 25 characters, two blanks.
constexpr int fieldRow = 1;
constexpr int fieldColumn = 37;

TEST(ChoicePromptTest, LaysOutTheLineWithTheSuggestedAnswerUnderTheCursor) {
    PromptRun prompt("\r");
    int16_t answer = 0;
    prompt.run([&] { answer = askChoice("Y", "YN", yesNo); });
    EXPECT_EQ(answer, 'Y');
    EXPECT_EQ(textAt(prompt.pc, fieldRow, 0, 39), "          Type Y for yes, N for no:  Y ");
    std::string attributes = repeated(normal, 38);
    attributes[15] = highlight;  // the Y and N of the markup
    attributes[26] = highlight;
    attributes[fieldColumn] = highlight;
    EXPECT_EQ(attributesAt(prompt.pc, fieldRow, 0, 38), attributes);
    EXPECT_EQ(prompt.console.cursorsAtKeys(), (std::vector<CursorPosition>{{fieldRow, fieldColumn}}));
    // Enter ends the line and leaves one blank line below it.
    EXPECT_EQ(prompt.cursor(), (CursorPosition{3, 0}));
    EXPECT_EQ(prompt.beeps(), 0u);
    EXPECT_EQ(prompt.console.waitUnits(), (std::vector<uint32_t>{75, 75, 75}));
}

struct ChoiceCase {
    const char* name;
    const char* suggested;
    const char* allowed;
    std::vector<uint16_t> keys;
    int16_t answer;
    char shown;  // the character in the answer field at the end
    size_t beeps;
};

class ChoiceKeys : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceKeys, AnswerFieldAndBeeps) {
    const ChoiceCase& c = GetParam();
    PromptRun prompt(c.keys);
    int16_t answer = 0;
    prompt.run([&] { answer = askChoice(c.suggested, c.allowed, yesNo); });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(textAt(prompt.pc, fieldRow, fieldColumn, 2), (std::string{c.shown, ' '}));
    if (c.shown != ' ') {
        EXPECT_EQ(prompt.pc.textAttribute(fieldRow, fieldColumn), highlight);
    }
    EXPECT_EQ(prompt.beeps(), c.beeps);
    // Every key was waited for with the cursor on the answer field.
    for (const CursorPosition& at : prompt.console.cursorsAtKeys())
        EXPECT_EQ(at, (CursorPosition{fieldRow, fieldColumn}));
    EXPECT_EQ(prompt.console.keysLeft(), 0u);
}

const uint16_t enter = bios_key::enter;

INSTANTIATE_TEST_SUITE_P(
    Table, ChoiceKeys,
    ::testing::Values(
        // Enter at once returns the suggestion, even one that is not among the allowed keys.
        ChoiceCase{"EnterTakesTheSuggestion", "Y", "YN", {enter}, 'Y', 'Y', 0},
        ChoiceCase{"EnterTakesASuggestionNotAllowed", "X", "YN", {enter}, 'X', 'X', 0},
        // Lower case counts as capitals, shown and returned so.
        ChoiceCase{"LowerCaseIsTakenAsCapital", "Y", "YN", {'n', enter}, 'N', 'N', 0},
        // Each allowed key replaces the shown answer in the same place; the last one counts.
        ChoiceCase{"LastOfThreeKeysCounts", "1", "12HC", {'2', 'h', 'C', enter}, 'C', 'C', 0},
        ChoiceCase{"LastOfTwoKeysCounts", "E", "EON", {'n', 'e', enter}, 'E', 'E', 0},
        ChoiceCase{"EnterTakesADigit", "2", "12", {enter}, '2', '2', 0},
        // An empty suggestion: Enter beeps until an allowed key has been typed.
        ChoiceCase{"EmptySuggestionBeepsAtEnter", "", "YN", {enter, enter, 'y', enter}, 'Y', 'Y', 2},
        // Rejected keys beep and leave the field.
        ChoiceCase{"RejectedKeysBeep",
                   "Y",
                   "YN",
                   {' ', bios_key::escape, bios_key::backspace, 'q', '1', bios_key::f1, bios_key::up, bios_key::del,
                    enter},
                   'Y',
                   'Y',
                   8}),
    NameOfCase());

TEST(ChoicePromptTest, KeysTypedAheadOrWhileTheQuestionIsWrittenAreDiscarded) {
    PromptRun prompt("\r");
    prompt.pc.typeAhead('n');
    prompt.console.typeDuringWait(0, 'n');  // the pause of the prompt's line break
    int16_t answer = 0;
    prompt.run([&] { answer = askChoice("Y", "YN", yesNo); });
    EXPECT_EQ(answer, 'Y');
    EXPECT_EQ(prompt.beeps(), 0u);
}

TEST(ChoicePromptTest, KeysTypedDuringThePauseAfterAnAnswerAreTaken) {
    PromptRun prompt("y\r");
    prompt.console.typeDuringWait(1, 'n');  // the pause after the echoed y
    int16_t answer = 0;
    prompt.run([&] { answer = askChoice("Y", "YN", yesNo); });
    EXPECT_EQ(answer, 'N');
    EXPECT_EQ(prompt.pc.textCharacter(fieldRow, fieldColumn), 'N');
}

TEST(ChoicePromptTest, CtrlCEndsTheProgramAtThePromptOrInTheTypeAhead) {
    for (bool typedAhead : {false, true}) {
        PromptRun prompt(std::vector<uint16_t>{bios_key::ctrlC, bios_key::enter});
        if (typedAhead) prompt.pc.typeAhead(bios_key::ctrlC);
        prompt.run([&] { askChoice("Y", "YN", yesNo); });
        EXPECT_FALSE(prompt.returned);
        EXPECT_EQ(prompt.console.keysRead(), typedAhead ? 0u : 1u);
        // Typed ahead, the program ends before the suggestion is shown.
        EXPECT_EQ(prompt.pc.textCharacter(fieldRow, fieldColumn), typedAhead ? ' ' : 'Y');
        EXPECT_EQ(prompt.cursor(), (CursorPosition{fieldRow, fieldColumn}));
    }
}

TEST(ErrorBeepTest, IsATimerTwoToneOfDivisor2200For60Units) {
    PromptRun prompt("");
    prompt.run([] { errorBeep(); });
    EXPECT_EQ(prompt.beeps(), 1u);
    EXPECT_EQ(prompt.console.waitUnits(), std::vector<uint32_t>{60});
    EXPECT_EQ(prompt.pc.speakerPort() & 0x03, 0);
}

}  // namespace
