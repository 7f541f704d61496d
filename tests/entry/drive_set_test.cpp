// Drive-set entry: codes written into the caller's set, the answer field, Backspace and the cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/entry/prompts.h"
#include "tests/console/screen_probe.h"
#include "tests/entry/prompt_run.h"
#include "tests/support/case_names.h"

namespace {

constexpr const char* chpSetPrompt = "Enter a chp-set (use 0,A,B,C,D,etc.):  ";
constexpr int fieldColumn = 39;
constexpr uint8_t none = noDrive;

struct DriveSetCase {
    const char* name;
    const char* suggested;
    std::vector<uint16_t> keys;
    DriveSet expected;   // the set before the call is {3, 4, 0xFF, 9}
    std::string shown;   // the answer field's first four places at the end
    size_t beeps;
};

class AskDriveSet : public ::testing::TestWithParam<DriveSetCase> {};

TEST_P(AskDriveSet, EditsCodesOneToThreeAndShowsThem) {
    const DriveSetCase& c = GetParam();
    PromptRun prompt(c.keys);
    DriveSet set = {{3, 4, none, 9}};
    prompt.run([&] {
        print(chpSetPrompt);
        askDriveSet(c.suggested, set);
    });
    EXPECT_TRUE(prompt.returned);
    EXPECT_EQ(std::vector<uint8_t>(set.code, set.code + 4), std::vector<uint8_t>(c.expected.code, c.expected.code + 4));
    EXPECT_EQ(textAt(prompt.pc, 0, fieldColumn, 4), c.shown);
    for (int i = 0; i < 4; ++i) {
        if (c.shown[i] != ' ') {
            EXPECT_EQ(prompt.pc.textAttribute(0, fieldColumn + i), highlight) << i;
        }
    }
    EXPECT_EQ(prompt.beeps(), c.beeps);
    EXPECT_EQ(prompt.console.keysLeft(), 0u);
    EXPECT_EQ(prompt.cursor(), (CursorPosition{2, 0})) << "Enter ends the line and leaves a blank line";
}

const uint16_t enter = bios_key::enter;
const uint16_t backspace = bios_key::backspace;

INSTANTIATE_TEST_SUITE_P(
    Table, AskDriveSet,
    ::testing::Values(
        // Enter at once keeps the set, whatever the suggestion shows.
        DriveSetCase{"EnterKeepsTheSet", "CD", {enter}, {{3, 4, none, 9}}, "CD  ", 0},
        DriveSetCase{"EnterKeepsTheSetWhateverIsShown", "A", {enter}, {{3, 4, none, 9}}, "A   ", 0},
        DriveSetCase{"TwoLetters", "CD", {'A', 'B', enter}, {{1, 2, none, 9}}, "AB  ", 0},
        DriveSetCase{"ZeroAlone", "CD", {'0', enter}, {{0, none, none, 9}}, "0   ", 0},
        DriveSetCase{"LowerCaseLetters", "CD", {'a', 'z', enter}, {{1, 26, none, 9}}, "AZ  ", 0},
        // Letters twice and "0" anywhere are taken as typed.
        DriveSetCase{"RepeatsAndZeroAsTyped", "CD", {'a', '0', 'a', enter}, {{1, 0, 1, 9}}, "A0A ", 0},
        // A fourth drive key beeps; Backspace and Enter still work.
        DriveSetCase{"FourthDriveBeeps", "CD", {'a', 'b', 'c', 'd', enter}, {{1, 2, 3, 9}}, "ABC ", 1},
        DriveSetCase{"BackspaceAfterAFourthDrive", "CD", {'a', 'b', 'c', 'd', backspace, enter}, {{1, 2, none, 9}},
                     "AB  ", 1},
        // Backspace before a drive key beeps: the suggestion cannot be erased.
        DriveSetCase{"BackspaceFirstBeeps", "CD", {backspace, enter}, {{3, 4, none, 9}}, "CD  ", 1},
        DriveSetCase{"BackspaceErasesATypedCode", "CD", {'a', backspace, enter}, {{none, none, none, 9}}, "    ", 0},
        DriveSetCase{"SecondBackspaceBeeps", "CD", {'a', backspace, backspace, enter}, {{none, none, none, 9}}, "    ",
                     1},
        DriveSetCase{"BackspaceThenAnotherLetter", "CD", {'a', 'b', backspace, 'c', enter}, {{1, 3, none, 9}}, "AC  ",
                     0},
        // Other digits, the space, punctuation, Escape and cursor keys beep.
        DriveSetCase{"OtherKeysBeep", "CD", {'1', ' ', ',', ':', bios_key::escape, bios_key::left, enter},
                     {{3, 4, none, 9}}, "CD  ", 6},
        // A fourth suggested character stays shown: the first key clears three places.
        DriveSetCase{"FourthSuggestedCharacterStays", "ABCD", {'x', enter}, {{24, none, none, 9}}, "X  D", 0}),
    NameOfCase());

TEST(AskDriveSetTest, TheCursorFollowsTheTypedCodes) {
    PromptRun prompt(std::vector<uint16_t>{'a', 'b', bios_key::backspace, 'c', 'd', 'e', bios_key::enter});
    DriveSet set = {{none, none, none, none}};
    prompt.run([&] {
        print(chpSetPrompt);
        askDriveSet("AB", set);
    });
    const std::vector<CursorPosition> expected = {{0, fieldColumn},     {0, fieldColumn + 1}, {0, fieldColumn + 2},
                                                  {0, fieldColumn + 1}, {0, fieldColumn + 2}, {0, fieldColumn + 3},
                                                  {0, fieldColumn + 3}};
    EXPECT_EQ(prompt.console.cursorsAtKeys(), expected);
    EXPECT_EQ(textAt(prompt.pc, 0, fieldColumn, 6), "ACD   ");
    EXPECT_EQ(prompt.beeps(), 1u);
}

TEST(AskDriveSetTest, KeysTypedAheadAreDiscarded) {
    PromptRun prompt("\r");
    prompt.pc.typeAhead('a');
    prompt.pc.typeAhead(bios_key::enter);
    DriveSet set = {{3, none, none, none}};
    prompt.run([&] {
        print(chpSetPrompt);
        askDriveSet("C", set);
    });
    EXPECT_EQ(set.code[0], 3);
    EXPECT_EQ(prompt.console.keysRead(), 1u);
}

}  // namespace
