// The native launcher's translations and command line: code page 437, terminal keys, options, transcript.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/key_sequences.h"
#include "host/printable.h"
#include "host/settings_table.h"
#include "host/transcript.h"
#include "native/command_line.h"
#include "native/program_options.h"
#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "tests/support/fixtures.h"

namespace {

TEST(Cp437Test, GlyphsOfTheWholeRangeIncludingControlCharacters) {
    const std::vector<std::pair<uint8_t, char32_t>> cases = {
        {0x00, U' '},    {0x01, 0x263A}, {0x11, 0x25C4}, {0x1B, 0x2190}, {0x20, U' '},  {0x41, U'A'},
        {0x7F, 0x2302},  {0x80, 0x00C7}, {0xB0, 0x2591}, {0xC4, 0x2500}, {0xD9, 0x2518}, {0xDB, 0x2588},
        {0xE1, 0x00DF},  {0xFE, 0x25A0}, {0xFF, 0x00A0}};
    for (const auto& [byte, glyph] : cases) EXPECT_EQ(cp437ToUnicode(byte), glyph) << int(byte);
}

TEST(Cp437Test, RowTextIsUtf8WithTrailingBlanksTrimmed) {
    EXPECT_EQ(screenRowText(std::string("Type RETURN (\x11\xC4\xD9)   \0\0", 22)), "Type RETURN (◄─┘)");
    EXPECT_EQ(screenRowText(std::string(80, ' ')), "");
}

TEST(KeySequenceTest, TerminalInputDecodesToBiosKeys) {
    struct Case {
        std::string input;
        uint16_t key;
        size_t used;
    };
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
    EXPECT_EQ(*decodeKey("\x1b[", true, used), 0x011B);
}

const CommandLineProgram& titleInfo = titleCommandLine;
const CommandLineProgram& setupInfo = setupCommandLine;

// A usage error's text: one line that says what is wrong, then where the help is.
bool oneLineAndWhereTheHelpIs(const std::string& text, const std::string& name) {
    std::string tail = "\nTry '" + name + " --help' for more information.\n";
    return text.rfind(name + ": ", 0) == 0 && text.size() > tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0 &&
           text.find('\n') == text.size() - tail.size();
}

TEST(CommandLineTest, OptionsInAnyOrder) {
    ParsedCommandLine parsed = parseCommandLine(
        titleInfo, {"--png", "out.png", "--mono", "--delay-unit=0", "-C", "/tmp", "--drive", "c"});
    ASSERT_TRUE(parsed.options.has_value()) << parsed.standardError;
    EXPECT_EQ(parsed.options->pngPath, "out.png");
    EXPECT_TRUE(parsed.options->monochrome);
    EXPECT_EQ(parsed.options->delayUnitMicroseconds, 0u);
    EXPECT_EQ(parsed.options->directory, "/tmp");
    EXPECT_EQ(parsed.options->driveLetter, 'C');

    ParsedCommandLine defaults = parseCommandLine(setupInfo, {});
    ASSERT_TRUE(defaults.options.has_value());
    EXPECT_EQ(defaults.options->delayUnitMicroseconds, 400u);
    EXPECT_EQ(defaults.options->driveLetter, 'A');
    EXPECT_FALSE(defaults.options->monochrome);

    ParsedCommandLine slowest = parseCommandLine(setupInfo, {"--delay-unit", "1000000"});
    ASSERT_TRUE(slowest.options.has_value()) << "one second a unit is the longest";
    EXPECT_EQ(slowest.options->delayUnitMicroseconds, 1000000u);
}

TEST(CommandLineTest, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> bad = {
        {"--frobnicate"}, {"--delay-unit"}, {"--delay-unit", "-5"}, {"--delay-unit", "fast"}, {"--drive", "AB"},
        {"--drive", "1"}, {"-C"}, {"extra"}, {"--delay-unit", "1000001"},
        {"--delay-unit", "999999999"}};
    for (const auto& arguments : bad) {
        ParsedCommandLine parsed = parseCommandLine(titleInfo, arguments);
        EXPECT_FALSE(parsed.options.has_value()) << arguments[0];
        EXPECT_EQ(parsed.exitCode, 2) << arguments[0];
        EXPECT_TRUE(oneLineAndWhereTheHelpIs(parsed.standardError, "title")) << parsed.standardError;
    }
    EXPECT_EQ(parseCommandLine(setupInfo, {"--png", "x.png"}).exitCode, 2) << "setup saves no picture";
}

// The GNU conventions: "--" ends the options, a long option may be shortened to any beginning that is its own, and
// a usage error is one line naming what is wrong (the candidates, or the options near a mistyped one) and then
// where the help is.
TEST(CommandLineTest, GnuConventionsEndOfOptionsAbbreviationsAndDidYouMean) {
    ParsedCommandLine ended = parseCommandLine(setupInfo, {"--show", "--", "--help"});
    EXPECT_EQ(ended.exitCode, 2);
    EXPECT_EQ(ended.standardError.substr(0, ended.standardError.find('\n')),
              "setup: no such directory or disk image: --help");
    ParsedCommandLine shortened = parseCommandLine(setupInfo, {"--sho", "--js", "--part=4"});
    ASSERT_TRUE(shortened.options.has_value()) << shortened.standardError;
    EXPECT_TRUE(shortened.options->showsSettings());
    EXPECT_TRUE(shortened.options->json);
    EXPECT_EQ(shortened.options->partition, 4);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"--s"}, "option '--s' is ambiguous; possibilities: '--show' '--set'"},
        {{"--shwo"}, "unknown option '--shwo'; did you mean --show?"},
        {{"--dryrun", "--set", "clock=N"}, "unknown option '--dryrun'; did you mean --dry-run?"},
        {{"--mono=1"}, "--mono takes no value, not --mono=1"},
        {{"--sh=1"}, "--show takes no value, not --sh=1"},
        {{"--partition", "5"}, "--partition needs a partition number, 1 to 4"},
        {{"--set", "clock=N", "--json"}, "--json goes with --show, or with --dry-run to show what would change"},
        {{"--apply", "x.json", "--show"}, "--show does not go with --apply"},
    };
    for (const Case& c : cases) {
        ParsedCommandLine parsed = parseCommandLine(setupInfo, c.arguments);
        EXPECT_EQ(parsed.exitCode, 2) << c.arguments[0];
        EXPECT_EQ(parsed.standardError, "setup: " + c.message + "\nTry 'setup --help' for more information.\n");
    }
    // An option after --set's settings is an option, not a setting.
    ParsedCommandLine set = parseCommandLine(setupInfo, {"--set", "clock=false", "--delay-unit=0", "--drive=b"});
    ASSERT_TRUE(set.options.has_value()) << set.standardError;
    EXPECT_EQ(set.options->assignments, (std::vector<std::pair<std::string, std::string>>{{"clock", "false"}}));
    EXPECT_EQ(set.options->delayUnitMicroseconds, 0u);
    EXPECT_EQ(set.options->driveLetter, 'B');
}

// --help gives the directories after the options an entry of their own, apart from --next-image's; --list-settings
// lists every key of --set with what it takes, from the table of the settings.
TEST(CommandLineTest, HelpGivesTheDirectoriesTheirEntryAndListSettingsTheKeys) {
    std::string help = parseCommandLine(setupInfo, {"--help"}).standardOutput;
    size_t nextImage = help.find("\n  --next-image "), operands = help.find("\n  DIR...  ");
    ASSERT_NE(operands, std::string::npos) << help;
    EXPECT_LT(nextImage, operands);
    EXPECT_NE(help.find("--list-settings"), std::string::npos);
    ParsedCommandLine listed = parseCommandLine(setupInfo, {"--list-settings"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_FALSE(listed.options.has_value());
    for (const Setting& setting : settingsTable()) {
        if (!setting.answers()) continue;
        std::string line = "\n  " + std::string(setting.key) + " ";
        size_t at = listed.standardOutput.find(line);
        ASSERT_NE(at, std::string::npos) << setting.key;
        std::string entry = listed.standardOutput.substr(at + 1, listed.standardOutput.find('\n', at + 1) - at - 1);
        EXPECT_NE(entry.find(allowedText(setting)), std::string::npos) << entry;
        EXPECT_NE(entry.find("--show: " + std::string(setting.label)), std::string::npos) << entry;
    }
}

TEST(CommandLineTest, NextImageGoesWithADiskImageOnly) {
    ScratchDirectory directory;
    directory.write("next.img", std::vector<uint8_t>(512, 0));
    directory.write("disk.img", std::vector<uint8_t>(512, 0));
    ParsedCommandLine onDirectory = parseCommandLine(setupInfo, {"-C", directory.path(), "--next-image",
                                                                 directory.file("next.img")});
    EXPECT_EQ(onDirectory.exitCode, 2);
    EXPECT_EQ(onDirectory.standardError,
              "setup: --next-image goes with -C IMAGE\nTry 'setup --help' for more information.\n");
    ParsedCommandLine onImage = parseCommandLine(setupInfo, {"-C", directory.file("disk.img"), "--next-image",
                                                             directory.file("next.img"), "--partition", "4"});
    ASSERT_TRUE(onImage.options.has_value()) << onImage.standardError;
    EXPECT_EQ(onImage.options->nextImages, std::vector<std::string>{directory.file("next.img")});
    EXPECT_EQ(onImage.options->partition, 4);
}

TEST(CommandLineTest, AWordThatNamesADirectoryIsAnsweredWithMinusC) {
    ScratchDirectory directory;
    struct Case {
        std::string word;
        std::string message;
    };
    const Case cases[] = {
        {directory.path(), "setup: unknown option '" + directory.path() + "'; did you mean -C " + directory.path() +
                               "?\n"},
        {"/no/such/directory", "setup: unknown option '/no/such/directory'\n"},
        {directory.file("vel.exe"), "setup: unknown option '" + directory.file("vel.exe") + "'\n"},
    };
    directory.write("vel.exe", {1});
    for (const Case& c : cases) {
        ParsedCommandLine parsed = parseCommandLine(setupInfo, {c.word});
        EXPECT_EQ(parsed.exitCode, 2) << c.word;
        EXPECT_EQ(parsed.standardError.substr(0, parsed.standardError.find("Try ")), c.message);
    }
}

TEST(CommandLineTest, HelpAndVersionEndAtOnceWithZero) {
    for (const char* option : {"--help", "--version"}) {
        ParsedCommandLine parsed = parseCommandLine(titleInfo, {option, "--frobnicate"});
        EXPECT_FALSE(parsed.options.has_value());
        EXPECT_EQ(parsed.exitCode, 0);
        EXPECT_NE(parsed.standardOutput.find("title"), std::string::npos);
    }
}

TEST(CommandLineTest, HelpAndUsageErrorsOfBothProgramsFitIn80Columns) {
    for (const char* binary : {TITLE_BINARY, SETUP_BINARY}) {
        for (const char* arguments : {"--help", "--frobnicate", "--delay-unit 5000000"}) {
            std::string command = std::string(binary) + " " + arguments + " 2>&1 </dev/null";
            FILE* output = popen(command.c_str(), "r");
            ASSERT_NE(output, nullptr);
            std::string text;
            char buffer[4096];
            while (size_t n = fread(buffer, 1, sizeof buffer, output)) text.append(buffer, n);
            pclose(output);
            EXPECT_NE(text.find(arguments == std::string("--help") ? "usage: " : " --help' for more information."),
                      std::string::npos)
                << command;
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << command << ": " << line;
        }
    }
}

TEST(PrintableTest, ControlCharactersAndBytesOutsideUtf8AreEscapedAndLettersStay) {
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

TEST(TranscriptTest, ScrolledOffRowsThenTheFinalScreenWithoutTrailingEmptyLines) {
    ScriptedConsole console;
    EmulatedPc pc(console);
    pc.run([] {
        auto put = [](int row, const char* text) {
            for (int i = 0; text[i] != 0; ++i)
                pc::writeByte(0xB800, static_cast<uint16_t>(160 * row + 2 * i), static_cast<uint8_t>(text[i]));
        };
        put(0, "first");
        put(1, "second \x11");
        for (int row = 0; row < 24; ++row)
            pc::moveWords(0xB800, static_cast<uint16_t>(160 * row), static_cast<uint16_t>(160 * (row + 1)), 80);
        put(24, "    ");
        put(3, "after");
    });
    EXPECT_EQ(transcriptOf(pc), "first\nsecond ◄\n\n\nafter\n");
}

}  // namespace
