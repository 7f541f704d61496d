// The native programs' command line: the shared options' table, the parsing, the usage line and --help from the
// tables.
#include "native/command_line.h"

#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <new>
#include <stdexcept>
#include <tuple>

#include "host/drive_place.h"
#include "host/near_words.h"
#include "host/outcome.h"
#include "host/printable.h"
#include "native/exit_codes.h"
#include "native/write_all.h"

#ifndef VELMORA_VERSION
// Used when the build defines none. A definition from the build has to be a quoted string literal,
// because --version joins it to its neighbouring literals when compiled.
#define VELMORA_VERSION "0"
#endif

namespace {

// The width that the usage line and --help fit in, and the column where an option's help text starts.
constexpr size_t lineWidth = 80;
// Counted from 0. wrapped() puts one space between the start and the first word, so helpText()
// pads the start to 20 characters, while later lines get the full 21 as indent.
constexpr size_t helpColumn = 21;

// One second a unit is already 2,000 times slower than the PC; anything longer only hangs the run.
constexpr uint32_t maximumDelayUnitMicroseconds = 1000000;

ErrorOr<void> takeDirectory(LaunchOptions& options, const std::string& directory) {
    options.places.push_back({directory, true});
    return {};
}

// Digits only, so a sign, a space or a unit is refused. The length is tested first: seven digits
// make at most 9,999,999, which cannot overflow 32 bits, and eight characters are refused even
// when they are leading zeros.
ErrorOr<void> takeDelayUnit(LaunchOptions& options, const std::string& text) {
    const char* needs = "needs a whole number of microseconds, 0 to 1000000";
    if (text.empty() || text.size() > 7) return Failure{needs};
    uint32_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return Failure{needs};
        // "400" goes 4, 40, 400.
        result = result * 10 + static_cast<uint32_t>(c - '0');
    }
    if (result > maximumDelayUnitMicroseconds) return Failure{needs};
    options.delayUnitMicroseconds = result;
    return {};
}

// Exactly one character, so "01" and "5" are both refused and the subtraction can only give 1 to
// 4.
ErrorOr<void> takePartition(LaunchOptions& options, const std::string& text) {
    if (text.size() != 1 || text[0] < '1' || text[0] > '4') return Failure{"needs a partition number, 1 to 4"};
    options.partition = text[0] - '0';
    return {};
}

// The text is ignored: the parser hands an option without an argument one empty value, so that
// every option is taken through the same call.
ErrorOr<void> takeMono(LaunchOptions& options, const std::string&) {
    options.monochrome = true;
    return {};
}

// One letter without a colon: "c" is kept as 'C', and "C:" is refused. The casts matter because
// isalpha and toupper are undefined for a negative char.
ErrorOr<void> takeDrive(LaunchOptions& options, const std::string& text) {
    if (text.size() != 1 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return Failure{"needs a drive letter A to Z"};
    options.driveLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return {};
}

ErrorOr<void> takeQuiet(LaunchOptions& options, const std::string&) {
    options.quiet = true;
    return {};
}

const std::vector<Option> shared = {
    {.name = "-C", .argument = "DIR|IMAGE[:/DIR]",
     .help = "run in DIR, the current directory of the default drive (default: .); or on a FAT12 or FAT16 disk "
             "image (a floppy, or a hard disk with a partition table), in DIR inside it (default: its root)",
     .take = takeDirectory, .completes = Option::Completes::places},
    {.name = "--partition", .argument = "N",
     .help = "the partition of a hard-disk image, 1 to 4 (default: the first FAT12 or FAT16 one)",
     .take = takePartition, .completes = Option::Completes::words, .completionWords = "1 2 3 4"},
    {.name = "--delay-unit", .argument = "USEC",
     .help = "length of one delay unit in microseconds, at most 1000000 (default 400, as on a 4.77 MHz PC; 0 = "
             "no pauses)",
     .take = takeDelayUnit, .completes = Option::Completes::words, .completionWords = "0 400 1000"},
    {.name = "--mono", .argument = nullptr, .help = "a monochrome adapter in mode 7 (default: colour, mode 3)",
     .take = takeMono},
    {.name = "--drive", .argument = "LETTER", .help = "the default drive's letter (default A)", .take = takeDrive,
     .completes = Option::Completes::words, .completionWords = "A B C D E F G H"},
    {.name = "--quiet", .argument = nullptr, .help = "no terminal bell for the PC's tones", .take = takeQuiet},
    {.name = "--help", .argument = nullptr, .help = "show this help", .take = nullptr, .shortName = "-h",
     .answer = Option::Answer::help},
    {.name = "--version", .argument = nullptr, .help = "show the version", .take = nullptr,
     .answer = Option::Answer::version},
};

// Text wrapped into lines of at most lineWidth columns, each after the first starting with the indent.
std::string wrapped(const std::string& start, const std::string& words, const std::string& indent) {
    std::string text = start;
    size_t lineStart = start.rfind('\n') == std::string::npos ? 0 : start.rfind('\n') + 1;
    size_t position = 0;
    bool first = true;
    while (position < words.size()) {
        size_t end = words.find(' ', position);
        if (end == std::string::npos) end = words.size();
        std::string word = words.substr(position, end - position);
        position = end + 1;
        if (!first && text.size() - lineStart + 1 + word.size() > lineWidth - 1) {
            text += "\n";
            lineStart = text.size();
            text += indent;
        } else if (!first || !start.empty()) {
            text += " ";
        }
        text += word;
        first = false;
    }
    return text;
}

// The form shared by the usage line and --help, such as "--drive LETTER", with "..." after an
// option that can take several words.
std::string optionWords(const Option& option) {
    return std::string(option.name) + (option.argument ? std::string(" ") + option.argument : "") +
           (option.takesFurther ? "..." : "");
}

// The usage, wrapped to fit 80 columns, later lines lined up under the first option; the words after the options
// (setup's DIR...) before --help and --version.
std::string usageLine(const CommandLineProgram& program) {
    std::string words;
    auto add = [&](const std::string& form) { words += (words.empty() ? "" : " ") + form; };
    // A program without operands counts as having shown them, so the loop adds nothing for them.
    bool operandsShown = program.operands == nullptr;
    for (const Option* option : optionsOf(program)) {
        // Relies on optionsOf() putting the answering options last: the first of them marks the
        // end of the ordinary ones.
        if (option->answer != Option::Answer::none && !operandsShown) {
            add(std::string("[") + program.operands + "]");
            operandsShown = true;
        }
        // No usage text gives the bracketed form, as "[--mono]"; an empty one keeps the option out
        // of the usage line, though --help still lists it; other text is shown as it stands.
        if (option->usage == nullptr)
            add("[" + optionWords(*option) + "]");
        else if (*option->usage != '\0')
            add(option->usage);
    }
    std::string start = std::string("usage: ") + program.name;
    // One more than the start, for the space that wrapped() adds: "usage: setup" has 12
    // characters, so later lines are indented by 13.
    return wrapped(start, words, std::string(start.size() + 1, ' '));
}

std::string helpText(const CommandLineProgram& program) {
    std::string text = usageLine(program) + "\n" + program.description + "\n\n";
    std::string indent(helpColumn, ' ');
    // Each entry's text from the help column; after a name too long for it, on a line of its own.
    auto entry = [&](const std::string& words, const char* help) {
        std::string start = "  " + words;
        if (start.size() < helpColumn - 1)
            start += std::string(helpColumn - 1 - start.size(), ' ');
        else
            start += "\n" + indent.substr(1);
        text += wrapped(start, help, indent) + "\n";
    };
    bool operandsShown = program.operands == nullptr;
    for (const Option* option : optionsOf(program)) {
        // The words after the options, an entry of their own before --help and --version.
        if (option->answer != Option::Answer::none && !operandsShown) {
            entry(program.operands, program.operandsHelp);
            operandsShown = true;
        }
        entry(optionWords(*option), option->help);
    }
    text += "\n" + wrapped("", program.terminalHelp, "") + "\n";
    text += wrapped("",
                    "Keys come from standard input; when it is not a terminal each byte is a key (CR or LF is "
                    "Enter), and the end of input acts as Ctrl-Break. When standard output is not a terminal, the "
                    "text shown is written to it at the end.",
                    "") +
            "\n";
    return text;
}

bool sameName(const Option& option, const std::string& argument) {
    return argument == option.name || (option.shortName != nullptr && argument == option.shortName);
}

}  // namespace

// Ordinary shared options, then the program's own, then --help and --version. The pointers lead
// into the shared table and the program's, so the program's table must outlive the result.
std::vector<const Option*> optionsOf(const CommandLineProgram& program) {
    std::vector<const Option*> options;
    for (const Option& option : shared)
        if (option.answer == Option::Answer::none) options.push_back(&option);
    if (program.ownOptions != nullptr)
        for (const Option& option : *program.ownOptions) options.push_back(&option);
    for (const Option& option : shared)
        if (option.answer != Option::Answer::none) options.push_back(&option);
    return options;
}

ParsedCommandLine usageError(const CommandLineProgram& program, const std::string& message) {
    ParsedCommandLine parsed;
    parsed.exitCode = setup_exit::usage;
    std::string line = printable(message);
    for (char& c : line)
        if (c == '\n') c = ' ';
    parsed.standardError = std::string(program.name) + ": " + inLocale(line) + "\nTry '" + program.name +
                           " --help' for more information.\n";
    return parsed;
}

// A word that names an existing directory is probably a forgotten -C. Words starting with '-' are
// not looked up on the disk, since they were meant as options.
std::string unknownWordMessage(const std::string& word) {
    struct stat named;
    bool namesDirectory = !word.empty() && word[0] != '-' && stat(word.c_str(), &named) == 0 && S_ISDIR(named.st_mode);
    return "unknown option '" + word + "'" + (namesDirectory ? "; did you mean -C " + word + "?" : "");
}

namespace {

// The option that an argument (its name, without "=VALUE") names: its own name, its short name, a letter option
// with its argument joined to it (-CDIR, whose argument is then put in joined), or an unambiguous beginning of a
// long name (--sho). Otherwise the usage message: the candidates of an ambiguous beginning, or the names near an
// unknown one.
ErrorOr<const Option*> namedOption(const std::vector<const Option*>& table, const std::string& argument,
                                   const std::string& given, std::optional<std::string>& joined) {
    for (const Option* candidate : table)
        if (sameName(*candidate, argument)) return candidate;
    for (const Option* candidate : table) {
        std::string name = candidate->name;
        if (!joined && candidate->argument && name.size() == 2 && argument.size() > 2 && argument.rfind(name, 0) == 0) {
            joined = argument.substr(2);
            return candidate;
        }
    }
    std::vector<const Option*> beginning;
    if (argument.size() > 2 && argument.rfind("--", 0) == 0)
        for (const Option* candidate : table)
            if (std::string(candidate->name).rfind(argument, 0) == 0) beginning.push_back(candidate);
    if (beginning.size() == 1) return beginning[0];
    if (beginning.size() > 1) {
        std::string candidates;
        for (const Option* candidate : beginning) candidates += std::string(" '") + candidate->name + "'";
        return Failure{"option '" + clipped(argument) + "' is ambiguous; possibilities:" + candidates};
    }
    std::string message = unknownWordMessage(given);
    if (argument.size() > 1 && argument[0] == '-') {
        std::vector<std::string> names;
        for (const Option* candidate : table) names.push_back(candidate->name);
        std::vector<std::string> near;
        for (size_t i : nearestWords(argument, names)) near.push_back(names[i]);
        if (!near.empty()) message += "; did you mean " + alternatives(near) + "?";
    }
    return Failure{message};
}

}  // namespace

namespace {

// What --help, --version or a program's own text option (--list-settings) prints instead of a run.
ParsedCommandLine answerOf(const CommandLineProgram& program, const Option& option) {
    ParsedCommandLine parsed;
    switch (option.answer) {
        case Option::Answer::help: parsed.standardOutput = helpText(program); break;
        case Option::Answer::version:
            parsed.standardOutput = std::string(program.name) + " (Velmora) " VELMORA_VERSION "\n";
            break;
        case Option::Answer::text: parsed.standardOutput = option.text(); break;
        case Option::Answer::none: break;
    }
    return parsed;
}

// The words that the option at arguments[at] takes, moving at past those that follow it: its joined value
// (--name=VALUE, -CVALUE), the next word, every further word that it takes (--set's settings), or "" for an
// option without an argument. None when its argument is missing.
std::vector<std::string> valuesOf(const Option& option, const std::optional<std::string>& joined,
                                  const std::vector<std::string>& arguments, size_t& at) {
    if (joined) return {*joined};
    if (!option.argument) return {""};
    std::vector<std::string> values;
    if (option.takesFurther)
        while (at + 1 < arguments.size() && option.takesFurther(arguments[at + 1])) values.push_back(arguments[++at]);
    else if (at + 1 < arguments.size())
        values.push_back(arguments[++at]);
    return values;
}

// Takes the option named at arguments[at] with its values into the options (at moves past them); the usage
// message when it does not fit.
ErrorOr<void> takeOption(const Option& option, const std::optional<std::string>& joined,
                         const std::vector<std::string>& arguments, size_t& at, LaunchOptions& options) {
    if (joined && !option.argument)
        return Failure{std::string(option.name) + " takes no value, not " + clipped(arguments[at])};
    std::vector<std::string> values = valuesOf(option, joined, arguments, at);
    if (values.empty()) {
        // Its own words for what it needs, from an empty argument ("needs a drive letter A to Z").
        ErrorOr<void> taken = option.take(options, "");
        return Failure{std::string(option.name) + " " +
                       (taken ? "needs " + std::string(option.argument) : taken.error())};
    }
    for (const std::string& value : values)
        if (ErrorOr<void> taken = option.take(options, value); !taken)
            return Failure{std::string(option.name) + " " + taken.error()};
    return {};
}

}  // namespace

ParsedCommandLine readCommandLine(const CommandLineProgram& program, const std::vector<std::string>& arguments) {
    LaunchOptions options;
    std::vector<const Option*> table = optionsOf(program);
    bool optionsEnded = false;  // after "--", every word is one of the words after the options
    std::vector<NamedPlace> words;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        // A word that is no option: "-" (standard input, or a directory of that name) is one too.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            if (!program.operands) return usageError(program, unknownWordMessage(argument));
            words.push_back({argument, false});
            continue;
        }
        std::optional<std::string> joined;  // --name=VALUE, or -CVALUE
        if (argument.rfind("--", 0) == 0 && argument.find('=') != std::string::npos) {
            joined = argument.substr(argument.find('=') + 1);
            argument = argument.substr(0, argument.find('='));
        }
        ErrorOr<const Option*> named = namedOption(table, argument, arguments[i], joined);
        if (!named) return usageError(program, named.error());
        if ((*named)->answer != Option::Answer::none) return answerOf(program, **named);
        if (ErrorOr<void> taken = takeOption(**named, joined, arguments, i, options); !taken)
            return usageError(program, taken.error());
    }
    // Each -C, then the words after the options.
    options.places.insert(options.places.end(), words.begin(), words.end());
    if (program.check)
        if (ErrorOr<void> kept = program.check(options); !kept) return usageError(program, kept.error());
    ParsedCommandLine parsed;
    parsed.options = options;
    return parsed;
}

ParsedCommandLine checkPlacesNamed(const CommandLineProgram& program, LaunchOptions options) {
    std::vector<std::string> directories = options.directories();
    // Each place there, and each once, found among those before it by its device and inode and the directory
    // inside an image (in time that grows with their number, for any number of them). One that is not there is
    // said in one line.
    std::map<std::tuple<dev_t, ino_t, std::string>, size_t> seen;
    for (size_t i = 0; i < directories.size(); ++i) {
        const std::string& directory = directories[i];
        ErrorOr<DrivePlace> place = drivePlaceOf(directory);
        struct stat status;
        if (!place || stat(place->path.c_str(), &status) != 0) {
            std::string missing = (place ? "no such directory or disk image: " + clipped(directory) : place.error()) +
                                  (directory.find('=') != std::string::npos
                                       ? " (a setting, KEY=VALUE, goes right after --set)"
                                       : "");
            // A place that is not there is no misuse of the options: its line alone says what to mend.
            ParsedCommandLine parsed;
            parsed.exitCode = setup_exit::usage;
            parsed.standardError = std::string(program.name) + ": " + printable(missing) + "\n";
            return parsed;
        }
        std::string inside = place->image ? ":" + place->directory : "";
        for (char& c : inside) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto [earlier, first] = seen.emplace(std::make_tuple(status.st_dev, status.st_ino, inside), i);
        if (!first) return usageError(program, directory + " is " + directories[earlier->second] + " again");
    }
    if (program.checkPlaces)
        if (ErrorOr<void> kept = program.checkPlaces(options); !kept) return usageError(program, kept.error());
    ParsedCommandLine parsed;
    parsed.options = std::move(options);
    return parsed;
}

ParsedCommandLine parseCommandLine(const CommandLineProgram& program, const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed = readCommandLine(program, arguments);
    if (!parsed.options) return parsed;
    return checkPlacesNamed(program, std::move(*parsed.options));
}

std::vector<std::string> LaunchOptions::directories() const {
    std::vector<std::string> given;
    for (const NamedPlace& named : places) given.push_back(named.given);
    if (given.empty()) given.push_back(".");
    return given;
}

std::string LaunchOptions::place() const {
    for (auto named = places.rbegin(); named != places.rend(); ++named)
        if (named->byOption) return named->given;
    return ".";
}

std::string inLocale(const std::string& text) {
    static const bool utf8 = [] {
        // The environment's locale, read and then put back as the program had it.
        std::string before = setlocale(LC_CTYPE, nullptr);
        const char* codeset = setlocale(LC_CTYPE, "") ? nl_langinfo(CODESET) : "";
        std::string name = codeset ? codeset : "";
        setlocale(LC_CTYPE, before.c_str());
        return name == "UTF-8" || name == "utf8";
    }();
    if (utf8) return text;
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "\u2192") == 0) {
            shown += "->";
            i += 2;
        } else if (text.compare(i, 3, "\u2026") == 0) {
            shown += "...";
            i += 2;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

// "/usr/bin/setup" gives "setup". The program's own name stands in when there is no argv[0] or it
// has no file name.
std::string calledName(const char* ownName, int argc, char** argv) {
    std::string calledAs = argc > 0 ? printable(std::filesystem::path(argv[0]).filename().string()) : std::string();
    return calledAs.empty() ? ownName : calledAs;
}

// An exit code means the program ends here; nothing means the caller goes on with parsed.options.
std::optional<int> endWithoutRun(const std::string& programName, const ParsedCommandLine& parsed) {
    std::cerr << parsed.standardError;
    if (!parsed.standardOutput.empty()) {
        // --help and --version: a full disk or a closed output is a failure, as for the text shown by a run.
        signal(SIGPIPE, SIG_IGN);
        // With SIGPIPE ignored, a reader that has gone away comes back as an error to report
        // instead of killing the process silently.
        if (int error = writeAll(STDOUT_FILENO, parsed.standardOutput); error != 0) {
            std::cerr << programName << ": the text could not be written to standard output: "
                      << std::strerror(error) << "\n";
            return setup_exit::transcriptFailed;
        }
    }
    if (!parsed.options) return parsed.exitCode;
    return std::nullopt;
}

// Must be called from inside a catch block: the bare throw raises the current exception again to
// learn its type, and without one it would terminate the program.
int unexpectedEnd(const std::string& programName) {
    std::string failure;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so it has to be caught first to get these words.
        failure = "out of memory";
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "an error that no part of the program handles";
    }
    std::cerr << programName << ": stopped: " << printable(failure) << "\n";
    return unexpectedErrorExit;
}
