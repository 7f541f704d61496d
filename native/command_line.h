// The native programs' command line: each option declared once, in the shared table and each program's own, from
// which the parsing, the usage line and --help come.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error_or.h"
#include "native/exit_codes.h"

// A place named on the command line for the default drive's current directory: a host directory, or a disk image
// with an optional directory inside it (IMAGE:/DIR; see drive_place.h).
struct NamedPlace {
    std::string given;
    bool byOption = true;  // -C PLACE; false for a word after the options (setup's DIR...)

    bool operator==(const NamedPlace&) const = default;
};

struct LaunchOptions {
    uint32_t delayUnitMicroseconds = 400;
    bool monochrome = false;
    char driveLetter = 'A';
    std::string pngPath;  // title only
    bool quiet = false;
    bool show = false;  // setup only: show the files' settings instead of asking
    bool json = false;  // with show (which it means alone) or a dry run: as JSON
    // setup only: the answers given instead of asked, from --apply FILE ("-": standard input) and --set KEY=VALUE.
    std::string applyFile;
    std::vector<std::pair<std::string, std::string>> assignments;
    bool dryRun = false;  // with them: show what would change, write nothing; with json, as JSON
    // The places named, in order: each -C PLACE, then the words after the options. Only --show, --apply and --set
    // take more than one.
    std::vector<NamedPlace> places;
    // setup's dialog on a disk image: the images that the disk prompt's key puts into the drive after the -C one,
    // in order (after the last, the first again).
    std::vector<std::string> nextImages;
    // The partition of a hard-disk image to use, 1 to 4; 0: the first FAT12 or FAT16 partition.
    int partition = 0;

    bool givesAnswers() const { return !applyFile.empty() || !assignments.empty(); }
    // --show, or --json alone, which shows in JSON.
    bool showsSettings() const { return show || (json && !givesAnswers()); }
    // Every place to work on, as given: those named, or "." when none is.
    std::vector<std::string> directories() const;
    // The place of a run on one (the dialog, title): the last -C, as a later option overrides an earlier one; "."
    // when none is named.
    std::string place() const;
};

// One option, declared once: its name, the name of its argument, its --help text, and what taking it does.
struct Option {
    const char* name;      // "--delay-unit"; a letter option ("-C") also takes its argument joined to it (-CDIR)
    const char* argument;  // "USEC"; nullptr for an option that takes none
    const char* help;      // --help's text for it, wrapped to the width of the help
    // Puts the argument into the options; when it does not fit, what it needs, which the option's name starts
    // ("needs a drive letter A to Z").
    ErrorOr<void> (*take)(LaunchOptions& options, const std::string& argument);
    // An option that takes several arguments in a row (--set KEY=VALUE...): whether a further word is one.
    bool (*takesFurther)(const std::string& word) = nullptr;
    // The usage line's form of the option where it is not "[NAME ARGUMENT]"; "" leaves it out (it is shown with
    // another).
    const char* usage = nullptr;
    const char* shortName = nullptr;  // -h beside --help
    // --help, --version and a program's own (setup's --list-settings): the text printed instead of a run.
    enum class Answer { none, help, version, text } answer = Answer::none;
    std::string (*text)() = nullptr;  // Answer::text's text
    // What the bash completion offers for its argument: directories and disk images, any file, or the words of
    // completionWords ("1 2 3 4"). None for an option without an argument, or one whose arguments the completion
    // knows itself (--set's settings).
    enum class Completes { nothing, places, files, words } completes = Completes::nothing;
    const char* completionWords = nullptr;
};

// What a program's command line takes: the shared options, its own, and the words after the options.
struct CommandLineProgram {
    const char* name;         // "setup" or "title"; messages use the name the program was called by
    const char* description;  // one line for --help
    const std::vector<Option>* ownOptions;
    const char* operands;      // setup: "DIR..."; nullptr when no word but an option is taken
    const char* operandsHelp;  // --help's text after the options: what the words are
    const char* terminalHelp;  // --help's text on the keys typed at a terminal
    // The rules between the options that the program has (--dry-run goes with --apply or --set): a usage message
    // when the options break one.
    ErrorOr<void> (*check)(const LaunchOptions& options) = nullptr;
    // The rules that depend on the places named, checked once each is found there (--next-image goes with
    // -C IMAGE).
    ErrorOr<void> (*checkPlaces)(const LaunchOptions& options) = nullptr;
};

// Every option of the program, in the order of --help: the options both programs take come before the program's
// own, except --help and --version, which come after them.
std::vector<const Option*> optionsOf(const CommandLineProgram& program);

// The outcome of reading the command line: options to run with, or an exit code with text to print.
struct ParsedCommandLine {
    std::optional<LaunchOptions> options;
    int exitCode = printedExit;
    std::string standardOutput;
    std::string standardError;
};

// Reads the arguments by the tables alone, without looking at the places they name: the options to run with, or
// the exit code and the text to print (--help, --version, a usage error). Only the words of a usage error look at
// the file system: a stray word that names a directory is answered with -C (unknownWordMessage).
ParsedCommandLine readCommandLine(const CommandLineProgram& program, const std::vector<std::string>& arguments);

// Looks at each place that the options name: that it is there, that none is named twice (under another name too),
// and the program's rules on what they are (--next-image goes with -C IMAGE). The options, or the line that says
// what is wrong: a usage error, or a place that is not there (one line of its own, exit code 2).
ParsedCommandLine checkPlacesNamed(const CommandLineProgram& program, LaunchOptions options);

// The command line read, then its places looked at: what a program's command acts on.
ParsedCommandLine parseCommandLine(const CommandLineProgram& program, const std::vector<std::string>& arguments);

// A usage error: the message in one line, and the line that says where the help is, exit code 2.
ParsedCommandLine usageError(const CommandLineProgram& program, const std::string& message);

// The message for a word that is no option: it asks whether a word naming a directory, as in `setup work`, was
// meant for -C.
std::string unknownWordMessage(const std::string& word);

// The text as the locale's character set can show it: outside UTF-8, the arrow of a change line as "->" and the
// ellipsis of a clipped text as "...".
std::string inLocale(const std::string& text);

// The name messages give the program: the name it was called by (build/setup as setup, an installed copy as
// velmora-setup), or its own when that is empty.
std::string calledName(const char* ownName, int argc, char** argv);

// Prints what the command line came to on standard error and standard output; the exit code to end with when it
// was no run (--help, --version, a usage error), nothing when the options are to be run.
std::optional<int> endWithoutRun(const std::string& programName, const ParsedCommandLine& parsed);

// Called in a catch-all handler around a program's command: one line for whatever no part of the program handled
// (out of memory, say), and the exit code to end with, instead of the C++ runtime's abort.
int unexpectedEnd(const std::string& programName);
