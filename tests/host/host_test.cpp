// The shared layer's translations: code page 437, terminal keys, printable text, the near words, JSON's escapes,
// the transcript.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/cp437.h"
#include "host/json_reader.h"
#include "host/key_sequences.h"
#include "host/near_words.h"
#include "host/printable.h"
#include "host/transcript.h"
#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"

namespace {

// The pairs are samples: the control codes 0x01, 0x11 and 0x1B must yield their screen glyphs, not
// controls. 0x00 and 0x20 both give a plain space, while 0xFF gives U+00A0 and so stays distinct
// from them.
TEST(Cp437Test, GlyphsOfTheWholeRangeIncludingControlCharacters) {
    const std::vector<std::pair<uint8_t, char32_t>> cases = {
        {0x00, U' '},    {0x01, 0x263A}, {0x11, 0x25C4}, {0x1B, 0x2190}, {0x20, U' '},  {0x41, U'A'},
        {0x7F, 0x2302},  {0x80, 0x00C7}, {0xB0, 0x2591}, {0xC4, 0x2500}, {0xD9, 0x2518}, {0xDB, 0x2588},
        {0xE1, 0x00DF},  {0xFE, 0x25A0}, {0xFF, 0x00A0}};
    for (const auto& [byte, glyph] : cases) EXPECT_EQ(cp437ToUnicode(byte), glyph) << int(byte);
}

TEST(Cp437Test, RowTextIsUtf8WithTrailingBlanksTrimmed) {
    // The explicit length of 22 keeps the two NUL bytes, where a plain C string would end at the
    // first. 17 characters of text are followed by three spaces and two NULs, and all five must be
    // trimmed.
    EXPECT_EQ(screenRowText(std::string("Type RETURN (\x11\xC4\xD9)   \0\0", 22)), "Type RETURN (◄─┘)");
    EXPECT_EQ(screenRowText(std::string(80, ' ')), "");
}

TEST(KeySequenceTest, TerminalInputDecodesToBiosKeys) {
    // In key the high byte is the scan code and the low byte the character, so 0x1C0D is scan code
    // 0x1C with carriage return. used is the number of input bytes the key takes up.
    struct Case {
        std::string input;
        uint16_t key;
        size_t used;
    };
    // Several inputs share one key: CR and LF are both Enter, and ESC [ A and ESC O A are both
    // cursor up. The last two rows with a trailing x check that decoding stops in time: ESC [ 3 ~
    // takes 4 bytes and leaves the x, and an ESC that begins no sequence takes 1 byte as the
    // Escape key.
    const std::vector<Case> cases = {
        {"a", 'a', 1},           {"\r", 0x1C0D, 1},        {"\n", 0x1C0D, 1},      {"\x7f", 0x0E08, 1},
        {"\x03", 0x2E03, 1},     {"\x1b[A", 0x4800, 3},    {"\x1bOA", 0x4800, 3},  {"\x1b[D", 0x4B00, 3},
        {"\x1bOP", 0x3B00, 3},   {"\x1b[21~", 0x4400, 5},  {"\x1b[3~x", 0x5300, 4}, {"\x1b[H", 0x4700, 3},
        {"\x1bx", 0x011B, 1}};
    for (const Case& c : cases) {
        size_t used = 0;
        std::optional<uint16_t> key = decodeKey(c.input, true, used);
        ASSERT_TRUE(key.has_value()) << c.input;
        EXPECT_EQ(*key, c.key) << c.input;
        EXPECT_EQ(used, c.used) << c.input;
    }
    // F1 as BIOS code 128 + 59 = 187, cursor up 128 + 72 = 200.
    size_t used = 0;
    EXPECT_EQ(*decodeKey("\x1bOP", true, used) >> 8, 187 - 128);
    EXPECT_EQ(*decodeKey("\x1b[A", true, used) >> 8, 200 - 128);
    // A proper beginning of a sequence waits for more input unless the input is complete.
    EXPECT_FALSE(decodeKey("\x1b[", false, used).has_value());
    // The same two bytes that gave no key above now give Escape, because true says that nothing
    // more will come.
    EXPECT_EQ(*decodeKey("\x1b[", true, used), 0x011B);
}

TEST(PrintableTest, ControlCharactersAndBytesOutsideUtf8AreEscapedAndLettersStay) {
    // Byte 0x9B appears three ways: escaped after 0xC2, where it forms a control character,
    // escaped when alone, and kept after 0xC4, where it is part of a letter. The text must
    // therefore be decoded and not judged byte by byte, though escapes are written for each byte.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/user/vel files", "/home/user/vel files"},
        {"d\x1b[2Jx", "d\\x1B[2Jx"},                       // ESC
        {"tab\there\nnext\x7f", "tab\\x09here\\x0Anext\\x7F"},  // C0 and DEL
        {"\xc2\x9b", "\\xC2\\x9B"},                         // U+009B, the C1 CSI, as UTF-8
        {"\x9b" "6n", "\\x9B6n"},                              // a lone byte 0x9B
        {"caf\xc3\xa9 \xc4\x9b \xe2\x96\x91", "caf\xc3\xa9 \xc4\x9b \xe2\x96\x91"},  // letters, a shade
        {"\xc0\xaf\xed\xa0\x80\xe2\x96", "\\xC0\\xAF\\xED\\xA0\\x80\\xE2\\x96"},  // overlong, surrogate, cut
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(printable(text), shown) << shown;
}

TEST(NearWordsTest, TheWordsGivenAsAlternativesJoinedByCommasAndAnOrBeforeTheLast) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, ""},
        {{"--show"}, "--show"},
        {{"--show", "--set"}, "--show or --set"},
        {{"1", "2", "H", "C"}, "1, 2, H or C"},
    };
    for (const auto& [words, text] : cases) EXPECT_EQ(alternatives(words), text) << text;
}

TEST(NearWordsTest, AMistypedWordFindsTheNearestKnownOnesNearestFirst) {
    const std::vector<std::string> known = {"pageLength", "topMargin", "bottomMargin", "parity"};
    EXPECT_EQ(nearestWords("page_length", known), std::vector<size_t>{0});  // another case, an underscore
    EXPECT_EQ(nearestWords("topMargn", known), std::vector<size_t>{1});     // a letter missing
    EXPECT_EQ(nearestWords("bot", known), std::vector<size_t>{2});          // a beginning
    EXPECT_EQ(nearestWords("Margin", known), (std::vector<size_t>{}));      // nothing near enough
    // Several near: the nearest first, those equally near in their order, at most three.
    const std::vector<std::string> near = {"abcdxx", "abcdef", "abcdeg", "abcdex", "abcdey"};
    EXPECT_EQ(nearestWords("abcdez", near), (std::vector<size_t>{1, 2, 3}));
    EXPECT_EQ(nearestWords("abcdez", {near[0], near[1]}), (std::vector<size_t>{1, 0}));
}

// A \u escape of a surrogate pair is one character: a first half D800 to DBFF, then a second DC00 to DFFF.
TEST(JsonReaderTest, ASurrogatePairIsOneCharacterAndAHalfAloneIsRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {R"("\ud800\udc00")", "\"\xf0\x90\x80\x80\""},  // U+10000
        {R"("\udbff\udfff")", "\"\xf4\x8f\xbf\xbf\""},  // U+10FFFF
        {R"("\ud7ff\ue000")", "\"\xed\x9f\xbf\xee\x80\x80\""},  // the characters either side of them
        {R"("\ud800\ue000")", "a lone surrogate in a \\u escape at line 1, column 14"},
        {R"("\ud800\udbff")", "a lone surrogate in a \\u escape at line 1, column 14"},
        {R"("\udfff")", "a lone surrogate in a \\u escape at line 1, column 8"},
        {R"("\ud800x")", "a lone surrogate in a \\u escape at line 1, column 8"},
    };
    for (const auto& [text, result] : cases) {
        ErrorOr<JsonValue> value = parseJson(text);
        EXPECT_EQ(value ? value->written() : value.error(), result) << text;
    }
}

TEST(TranscriptTest, ScrolledOffRowsThenTheFinalScreenWithoutTrailingEmptyLines) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    pc.run([] {
        // A screen cell is two bytes and a row 160, so row 3, column 2 lies at offset 484. Only
        // the character byte is written; the attribute byte after it is left alone.
        auto put = [](int row, const char* text) {
            for (int i = 0; text[i] != 0; ++i)
                pc::writeByte(0xB800, static_cast<uint16_t>(160 * row + 2 * i), static_cast<uint8_t>(text[i]));
        };
        put(0, "first");
        put(1, "second \x11");
        // Scrolls the screen up by one row, 80 words at a time. Going from the top down, each row
        // is copied before it is overwritten; the 24th and last copy reads row 24. "first" is lost
        // from the screen and "second" moves to row 0.
        for (int row = 0; row < 24; ++row)
            pc::moveWords(0xB800, static_cast<uint16_t>(160 * row), static_cast<uint16_t>(160 * (row + 1)), 80);
        put(24, "    ");
        put(3, "after");
    });
    // "first" comes from the scrolled-off rows, the rest from the final screen: row 0, the empty
    // rows 1 and 2, then row 3. The blank rows below, including the spaces put in row 24, add no
    // lines.
    EXPECT_EQ(transcriptOf(pc), "first\nsecond ◄\n\n\nafter\n");
}

}  // namespace
