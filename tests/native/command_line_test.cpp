// The native front end's command line: options in any order, usage errors, the GNU conventions, --help and
// --list-settings, and what the programs print for them in 80 columns.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "host/settings_table.h"
#include "native/command_line.h"
#include "native/program_options.h"
#include "tests/support/fixtures.h"

namespace {

// Feeds the argument parser of the two programs hand-written word lists and compares what comes
// back: filled options on success, otherwise an exit code with the text for standard output or
// standard error. Most tests go through parseCommandLine; the test of places takes reading and
// checking apart, because the check works on the options that the reading returned. Scratch
// directories supply real paths where the answer depends on the file system. The last test runs
// the built programs through a shell instead and measures what they print.
const CommandLineProgram& titleInfo = titleCommandLine;
const CommandLineProgram& setupInfo = setupCommandLine;

// A usage error's text: one line that says what is wrong, then where the help is.
bool oneLineAndWhereTheHelpIs(const std::string& text, const std::string& name) {
    // The tail begins with the newline that ends the message, so one string covers both the line
    // break and the help line.
    std::string tail = "\nTry '" + name + " --help' for more information.\n";
    // Searching backwards from position 0 can match only at the start, which makes rfind a prefix
    // test. The size comparison must come before the subtractions, which would wrap around for a
    // text shorter than the tail. The last condition wants the first newline to be the tail's own,
    // so the message cannot span two lines.
    return text.rfind(name + ": ", 0) == 0 && text.size() > tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0 &&
           text.find('\n') == text.size() - tail.size();
}

TEST(CommandLineTest, OptionsInAnyOrder) {
    // The list mixes the ways to give a value, as the next word and after "=", with a flag that
    // takes none. The drive is typed in lower case and must come out as 'C'.
    ParsedCommandLine parsed = parseCommandLine(
        titleInfo, {"--png", "out.png", "--mono", "--delay-unit=0", "-C", "/tmp", "--drive", "c"});
    // This has to be an ASSERT: the lines below dereference the optional, which is undefined when
    // it is empty.
    ASSERT_TRUE(parsed.options.has_value()) << parsed.standardError;
    EXPECT_EQ(parsed.options->pngPath, "out.png");
    EXPECT_TRUE(parsed.options->monochrome);
    // Zero is a valid unit, and it differs from the default of 400, so a value that was dropped
    // would show here.
    EXPECT_EQ(parsed.options->delayUnitMicroseconds, 0u);
    EXPECT_EQ(parsed.options->place(), "/tmp");
    EXPECT_EQ(parsed.options->driveLetter, 'C');

    // An empty command line is valid and leaves each option at its default.
    ParsedCommandLine defaults = parseCommandLine(setupInfo, {});
    ASSERT_TRUE(defaults.options.has_value());
    EXPECT_EQ(defaults.options->delayUnitMicroseconds, 400u);
    EXPECT_EQ(defaults.options->driveLetter, 'A');
    EXPECT_FALSE(defaults.options->monochrome);

    // The upper limit is inclusive: 1000000 is taken here, while the usage errors below include
    // 1000001.
    ParsedCommandLine slowest = parseCommandLine(setupInfo, {"--delay-unit", "1000000"});
    ASSERT_TRUE(slowest.options.has_value()) << "one second a unit is the longest";
    EXPECT_EQ(slowest.options->delayUnitMicroseconds, 1000000u);
}

TEST(CommandLineTest, UsageErrorsExitWithTwo) {
    // Each inner list is a whole command line with one fault: an unknown option, a value missing
    // at the end, a value that is no number or out of range, a drive that is not a single letter,
    // or a stray word.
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
    // The title program takes this same option, so what is accepted depends on the program passed
    // in.
    EXPECT_EQ(parseCommandLine(setupInfo, {"--png", "x.png"}).exitCode, 2) << "setup saves no picture";
}

// The GNU conventions: "--" ends the options, a long option may be shortened to any beginning that is its own, and
// a usage error is one line naming what is wrong (the candidates, or the options near a mistyped one) and then
// where the help is.
TEST(CommandLineTest, GnuConventionsEndOfOptionsAbbreviationsAndDidYouMean) {
    // Were "--help" still read as an option here, the exit code would be 0. After "--" it is a
    // place to look up, and the error names it as missing.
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
    // "--s" begins both --show and --set, so it is refused, while "--sh" fits --show alone and
    // fails only for its value. That message names the full option but repeats the word as typed.
    // The last two cases combine options that are valid by themselves.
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
    // The newline and two spaces tie each search to the start of an entry, so a mention elsewhere
    // in the help does not count.
    size_t nextImage = help.find("\n  --next-image "), operands = help.find("\n  DIR...  ");
    ASSERT_NE(operands, std::string::npos) << help;
    // A missing --next-image entry fails here as well, since npos is larger than any position
    // found.
    EXPECT_LT(nextImage, operands);
    EXPECT_NE(help.find("--list-settings"), std::string::npos);
    ParsedCommandLine listed = parseCommandLine(setupInfo, {"--list-settings"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_FALSE(listed.options.has_value());
    for (const Setting& setting : settingsTable()) {
        // Settings without answers are passed over; the test does not check whether the list
        // leaves them out.
        if (!setting.answers()) continue;
        // The space after the key keeps it from matching a longer key that begins the same way.
        std::string line = "\n  " + std::string(setting.key) + " ";
        size_t at = listed.standardOutput.find(line);
        ASSERT_NE(at, std::string::npos) << setting.key;
        // The match starts at the newline before the entry. With that at 10 and the next newline
        // at 50, this takes 39 characters from 11 to 49, so the checks below see this entry's line
        // alone.
        std::string entry = listed.standardOutput.substr(at + 1, listed.standardOutput.find('\n', at + 1) - at - 1);
        EXPECT_NE(entry.find(allowedText(setting)), std::string::npos) << entry;
        EXPECT_NE(entry.find("--show: " + std::string(setting.label)), std::string::npos) << entry;
    }
}

TEST(CommandLineTest, NextImageGoesWithADiskImageOnly) {
    ScratchDirectory directory;
    directory.write("next.img", std::vector<uint8_t>(512, 0));
    directory.write("disk.img", std::vector<uint8_t>(512, 0));
    // The next image exists, so the refusal comes from -C naming a directory.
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

// Reading the command line looks at no place: the places come out in order, each -C before the words after the
// options, whether or not they are there. Looking at them then finds one that is missing, or one named twice
// under another name (a link, or a different spelling of the directory inside an image).
TEST(CommandLineTest, PlacesAreReadAsGivenAndLookedAtAfterwards) {
    ParsedCommandLine read = readCommandLine(setupInfo, {"--show", "/no/a", "-C", "/no/b", "/no/c", "-C/no/d"});
    ASSERT_TRUE(read.options.has_value()) << read.standardError;
    // Both -C places come first although "-C/no/d" was typed last; the flag marks the places that
    // came from -C.
    EXPECT_EQ(read.options->places, (std::vector<NamedPlace>{
                                        {"/no/b", true}, {"/no/d", true}, {"/no/a", false}, {"/no/c", false}}));
    // With two -C options the later one is the place, although other places follow it in the list.
    EXPECT_EQ(read.options->place(), "/no/d");
    EXPECT_EQ(readCommandLine(setupInfo, {}).options->directories(), std::vector<std::string>{"."});

    ScratchDirectory directory;
    directory.write("disk.img", std::vector<uint8_t>(512, 0));
    // The link lies inside the directory it points to, giving one directory two names.
    ASSERT_EQ(symlink(directory.path().c_str(), directory.file("link").c_str()), 0);
    struct Case {
        std::vector<std::string> arguments;
        std::string error;  // "" when the places are all there, each once
    };
    // A directory and a path inside an image stored in it count as different places. In the last
    // case the spellings differ in slash, letter case and a trailing separator, and the error
    // quotes both as typed, the later one first.
    const Case cases[] = {
        {{"--show", directory.path(), directory.file("disk.img") + ":/VEL"}, ""},
        {{"--show", directory.path(), "/no/such"}, "setup: no such directory or disk image: /no/such\n"},
        {{"--show", directory.path(), directory.file("link")},
         "setup: " + directory.file("link") + " is " + directory.path() + " again\n"},
        {{"--show", directory.file("disk.img") + ":/vel", directory.file("disk.img") + ":\\VEL\\"},
         "setup: " + directory.file("disk.img") + ":\\VEL\\ is " + directory.file("disk.img") + ":/vel again\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        ParsedCommandLine parsed = readCommandLine(setupInfo, c.arguments);
        ASSERT_TRUE(parsed.options.has_value()) << "read without looking: " << parsed.standardError;
        ParsedCommandLine checked = checkPlacesNamed(setupInfo, *parsed.options);
        EXPECT_EQ(checked.options.has_value(), c.error.empty());
        // When the places are accepted there is no "Try " to find, so substr returns the whole
        // text, which must then be empty.
        EXPECT_EQ(checked.standardError.substr(0, checked.standardError.find("Try ")), c.error);
    }
}

TEST(CommandLineTest, AWordThatNamesADirectoryIsAnsweredWithMinusC) {
    ScratchDirectory directory;
    struct Case {
        std::string word;
        std::string message;
    };
    // All three words are refused as unknown options; the hint about -C appears only for an
    // existing directory, not for a missing path or a plain file.
    const Case cases[] = {
        {directory.path(), "setup: unknown option '" + directory.path() + "'; did you mean -C " + directory.path() +
                               "?\n"},
        {"/no/such/directory", "setup: unknown option '/no/such/directory'\n"},
        {directory.file("vel.exe"), "setup: unknown option '" + directory.file("vel.exe") + "'\n"},
    };
    // The table above needs only the file's name, but the file must exist before the loop parses
    // it.
    directory.write("vel.exe", {1});
    for (const Case& c : cases) {
        ParsedCommandLine parsed = parseCommandLine(setupInfo, {c.word});
        EXPECT_EQ(parsed.exitCode, 2) << c.word;
        EXPECT_EQ(parsed.standardError.substr(0, parsed.standardError.find("Try ")), c.message);
    }
}

TEST(CommandLineTest, HelpAndVersionEndAtOnceWithZero) {
    for (const char* option : {"--help", "--version"}) {
        // The unknown option that follows would give exit code 2 if it were read, so 0 shows that
        // parsing stopped before it.
        ParsedCommandLine parsed = parseCommandLine(titleInfo, {option, "--frobnicate"});
        EXPECT_FALSE(parsed.options.has_value());
        EXPECT_EQ(parsed.exitCode, 0);
        EXPECT_NE(parsed.standardOutput.find("title"), std::string::npos);
    }
}

TEST(CommandLineTest, HelpAndUsageErrorsOfBothProgramsFitIn80Columns) {
    for (const char* binary : {TITLE_BINARY, SETUP_BINARY}) {
        // The shell splits the last string into an option and its value, which is above the limit
        // of 1000000.
        for (const char* arguments : {"--help", "--frobnicate", "--delay-unit 5000000"}) {
            // Standard error is merged into the pipe so that usage errors are measured too, and
            // the empty input keeps a program from waiting on the terminal.
            std::string command = std::string(binary) + " " + arguments + " 2>&1 </dev/null";
            FILE* output = popen(command.c_str(), "r");
            ASSERT_NE(output, nullptr);
            std::string text;
            char buffer[4096];
            while (size_t n = fread(buffer, 1, sizeof buffer, output)) text.append(buffer, n);
            pclose(output);
            // Without this check a program that failed to start or printed nothing would pass the
            // width test. Building a std::string makes the comparison one of text, not of
            // pointers.
            EXPECT_NE(text.find(arguments == std::string("--help") ? "usage: " : " --help' for more information."),
                      std::string::npos)
                << command;
            std::istringstream lines(text);
            // getline drops the newline, so a line may hold 80 bytes of its own.
            for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << command << ": " << line;
        }
    }
}

}  // namespace
