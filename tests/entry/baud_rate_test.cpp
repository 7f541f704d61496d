// Baud-rate entry: picks completed in the field, their serial initialisation bytes, rejected keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/entry/prompts.h"
#include "tests/console/screen_probe.h"
#include "tests/entry/prompt_run.h"
#include "tests/support/case_names.h"

namespace {

constexpr const char* ratesPrompt = "Baud rate (110,150,300,600,1200,2400,4800,9600):  ";
constexpr int fieldColumn = 50;

struct BaudCase {
    const char* name;
    std::vector<uint16_t> keys;
    int16_t result;
    std::string shown;  // the field's four places, the suggestion "1200" at the start
    size_t beeps;
};

class AskBaudRate : public ::testing::TestWithParam<BaudCase> {};

TEST_P(AskBaudRate, ReturnsTheLastCompletedRatesByteAndShowsItsRate) {
    const BaudCase& c = GetParam();
    PromptRun prompt(c.keys);
    int16_t result = -1;
    prompt.run([&] {
        print(ratesPrompt);
        result = askBaudRate("1200");
    });
    EXPECT_TRUE(prompt.returned);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(textAt(prompt.pc, 0, fieldColumn, 4), c.shown);
    EXPECT_EQ(attributesAt(prompt.pc, 0, fieldColumn, 4), repeated(highlight, 4));
    EXPECT_EQ(prompt.beeps(), c.beeps);
    EXPECT_EQ(prompt.console.keysLeft(), 0u);
    // Enter writes nothing: the cursor stays at the field's start.
    EXPECT_EQ(prompt.cursor(), (CursorPosition{0, fieldColumn}));
}

const uint16_t enter = bios_key::enter;

INSTANTIATE_TEST_SUITE_P(
    Table, AskBaudRate,
    ::testing::Values(
        // Enter at once returns 0, though the field shows the suggestion.
        BaudCase{"EnterAtOnceReturnsZero", {enter}, 0, "1200", 0},
        BaudCase{"Rate110", {'1', '1', enter}, 0x1E, "110 ", 0},
        BaudCase{"Rate150", {'1', '5', enter}, 0x3A, "150 ", 0},
        BaudCase{"Rate300", {'3', enter}, 0x5A, "300 ", 0},
        BaudCase{"Rate600", {'6', enter}, 0x7A, "600 ", 0},
        BaudCase{"Rate1200", {'1', '2', enter}, 0x9A, "1200", 0},
        BaudCase{"Rate2400", {'2', enter}, 0xBA, "2400", 0},
        BaudCase{"Rate4800", {'4', enter}, 0xDA, "4800", 0},
        BaudCase{"Rate9600", {'9', enter}, 0xFA, "9600", 0},
        // Picks replace each other; the last completed one counts, and a three-digit rate clears the fourth place.
        BaudCase{"TwoThenNine", {'2', '9', enter}, 0xFA, "9600", 0},
        BaudCase{"NineThen110", {'9', '1', '1', enter}, 0x1E, "110 ", 0},
        BaudCase{"Rate1200Then300", {'1', '2', '3', enter}, 0x5A, "300 ", 0},
        // 1 then Enter beeps and the pick starts again; the result is unchanged and the 1 stays shown.
        BaudCase{"OneThenEnterBeeps", {'1', enter, enter}, 0, "1200", 1},
        BaudCase{"Rate2400ThenOneThenEnterBeeps", {'2', '1', enter, enter}, 0xBA, "1400", 1},
        // A rejected digit or space is echoed before the beep and stays until written over.
        BaudCase{"RejectedDigitIsEchoed", {'5', enter}, 0, "5200", 1},
        BaudCase{"RejectedDigitAfterARate", {'4', '0', enter}, 0xDA, "0800", 1},
        BaudCase{"SpaceAndRejectedDigits", {' ', '7', '8', enter}, 0, "8200", 3},
        BaudCase{"OneThenRejectedDigit", {'1', '3', enter}, 0, "1300", 1},
        BaudCase{"OneThenSpaceThen600", {'1', ' ', '6', enter}, 0x7A, "600 ", 1},
        // Letters and keys without a character code beep and are not echoed.
        BaudCase{"LettersAndKeysWithoutACharacter",
                 {'x', bios_key::f1, bios_key::backspace, bios_key::escape, enter},
                 0,
                 "1200",
                 4},
        // Keys are not upper-cased: no rate begins with a letter anyway, and "1" then a letter beeps.
        BaudCase{"OneThenLetterThen4800", {'1', 'b', '4', enter}, 0xDA, "4800", 1}),
    NameOfCase());

TEST(AskBaudRateTest, EveryPickStartsAtTheFieldsFirstPlace) {
    PromptRun prompt(std::vector<uint16_t>{'2', '1', '2', '1', enter, enter});
    prompt.run([] {
        print(ratesPrompt);
        askBaudRate("1200");
    });
    const std::vector<CursorPosition> expected = {{0, fieldColumn}, {0, fieldColumn},     {0, fieldColumn + 1},
                                                  {0, fieldColumn}, {0, fieldColumn + 1}, {0, fieldColumn}};
    EXPECT_EQ(prompt.console.cursorsAtKeys(), expected);
}

TEST(AskBaudRateTest, KeysTypedBeforeTheCallAreTakenAsInput) {
    PromptRun prompt("");
    prompt.pc.typeAhead('4');
    prompt.pc.typeAhead(bios_key::enter);
    int16_t result = -1;
    prompt.run([&] {
        print(ratesPrompt);
        result = askBaudRate("1200");
    });
    EXPECT_EQ(result, 0xDA);
    EXPECT_EQ(prompt.console.keysRead(), 0u);
}

TEST(ReadBaudKeyTest, EchoesSpacesAndDigitsAndReturnsTheSignedCharacterCode) {
    struct Case {
        uint16_t key;
        int8_t code;
        char echoed;  // ' ' with a normal attribute when nothing was echoed
    };
    const std::vector<Case> cases = {
        {'5', '5', '5'}, {' ', ' ', ' '}, {'a', 'a', 0}, {bios_key::enter, 13, 0}, {bios_key::f1, -69, 0},
    };
    for (const Case& c : cases) {
        PromptRun prompt(std::vector<uint16_t>{c.key});
        int8_t code = 0;
        prompt.run([&] { code = readBaudKey(); });
        EXPECT_EQ(code, c.code) << c.key;
        bool echoed = c.echoed != 0;
        EXPECT_EQ(prompt.pc.textCharacter(0, 0), echoed ? c.echoed : ' ') << c.key;
        EXPECT_EQ(prompt.pc.textAttribute(0, 0), echoed ? highlight : normal) << c.key;
        EXPECT_EQ(prompt.cursor(), (CursorPosition{0, echoed ? 1 : 0})) << c.key;
    }
}

}  // namespace
