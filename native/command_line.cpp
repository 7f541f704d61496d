// The native programs' command line: its options, the usage line and --help.
#include "native/command_line.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <new>
#include <stdexcept>

#include "host/outcome.h"
#include "host/printable.h"
#include "native/write_all.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif

namespace {

// The usage, wrapped to fit 80 columns, later lines lined up under the first option.
std::string usageLine(const CommandLineProgram& program) {
    std::vector<std::string> options = {"[-C DIR]", "[--delay-unit USEC]", "[--mono]", "[--drive LETTER]",
                                        "[--quiet]"};
    if (program.savesPng) options.push_back("[--png FILE]");
    if (program.patchesFiles) options.push_back("[--show [--json]]");
    if (program.patchesFiles)
        options.insert(options.end(), {"[--apply FILE]", "[--set KEY=VALUE...]", "[--dry-run]", "[DIR...]"});
    options.insert(options.end(), {"[--help]", "[--version]"});
    std::string start = std::string("usage: ") + program.name;
    std::string text = start;
    size_t lineStart = 0;
    for (const std::string& option : options) {
        if (text.size() - lineStart + 1 + option.size() > 79) {
            lineStart = text.size() + 1;
            text += "\n" + std::string(start.size(), ' ');
        }
        text += " " + option;
    }
    return text;
}

std::string helpText(const CommandLineProgram& program) {
    std::string text = usageLine(program) + "\n" + program.description + "\n\n";
    text +=
        "  -C DIR             run in DIR, the current directory of the default drive\n"
        "                     (default: .)\n"
        "  --delay-unit USEC  length of one delay unit in microseconds, at most 1000000\n"
        "                     (default 400, as on a 4.77 MHz PC; 0 = no pauses)\n"
        "  --mono             a monochrome adapter in mode 7 (default: colour, mode 3)\n"
        "  --drive LETTER     the default drive's letter (default A)\n"
        "  --quiet            no terminal bell for the PC's tones\n";
    if (program.savesPng)
        text +=
            "  --png FILE         when the reveal has ended, save the 320x200 screen as an\n"
            "                     RGB PNG\n";
    if (program.patchesFiles)
        text +=
            "  --show             show what vel.exe and kelp.exe are set to, in the dialog's\n"
            "                     terms; nothing is asked or written\n"
            "  --json             the same as one JSON document: an array of one object per\n"
            "                     file\n";
    if (program.patchesFiles)
        text +=
            "  --apply FILE       change the settings that FILE (- for standard input) names,\n"
            "                     a JSON object with --json's keys or --json's document\n"
            "                     itself (vel.exe's object is taken), instead of asking\n"
            "  --set KEY=VALUE... change these settings, with --json's keys (after --apply's,\n"
            "                     if both); the others stay as the files have them\n"
            "  --dry-run          with --apply or --set: show what would change, per file;\n"
            "                     write nothing\n"
            "                     With --apply or --set, -C DIR may be given several times,\n"
            "                     and directories may follow the options: each is done.\n";
    text +=
        "  --help             show this help\n"
        "  --version          show the version\n\n";
    if (program.patchesFiles)
        text +=
            "On a terminal the PC's screen is drawn in place and keys go to the program as\n"
            "typed: Ctrl-C is the PC's Ctrl-C, and Ctrl-\\ is Ctrl-Break. The final screen\n"
            "stays on the terminal at the end.\n";
    else
        text +=
            "On a terminal the PC's screen is drawn in place; Ctrl-C or Ctrl-\\ stops the\n"
            "program at once (exit code 3), other keys go to it as typed. The final screen\n"
            "stays on the terminal at the end.\n";
    text +=
        "Keys come from standard input; when it is not a terminal each byte is a key\n"
        "(CR or LF is Enter), and the end of input acts as Ctrl-Break. When standard\n"
        "output is not a terminal, the text shown is written to it at the end.\n";
    return text;
}


// One second a unit is already 2,000 times slower than the PC; anything longer only hangs the run.
constexpr uint32_t maximumDelayUnitMicroseconds = 1000000;

bool parseMicroseconds(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 7) return false;
    uint32_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<uint32_t>(c - '0');
    }
    if (result > maximumDelayUnitMicroseconds) return false;
    value = result;
    return true;
}

// An argument that is no option: a usage error, which asks whether a word naming a directory, as in
// `setup work`, was meant for -C.
ParsedCommandLine unknownWord(const CommandLineProgram& program, const std::string& word) {
    struct stat named;
    bool namesDirectory = !word.empty() && word[0] != '-' && stat(word.c_str(), &named) == 0 && S_ISDIR(named.st_mode);
    return usageError(program, "unknown option '" + word + "'" + (namesDirectory ? "; did you mean -C " + word + "?" : ""));
}

// Whether a word after --set is a setting, KEY=VALUE: any word with "=" that is not an option and names no path
// before the "=". Its key is checked against the settings' table, which names what is wrong with it.
bool isAssignment(const std::string& word) {
    size_t equals = word.find('=');
    return equals != std::string::npos && word[0] != '-' && word.find('/') > equals;
}

// What either program ends with when something that no part of it handles stops it (out of memory, say).
constexpr int unexpectedErrorExit = 1;

}  // namespace

ParsedCommandLine usageError(const CommandLineProgram& program, const std::string& message) {
    ParsedCommandLine parsed;
    parsed.exitCode = 2;
    parsed.standardError = std::string(program.name) + ": " + printable(message) + "\n" + usageLine(program) + "\n";
    return parsed;
}

ParsedCommandLine parseCommandLine(const CommandLineProgram& program, const std::vector<std::string>& arguments) {
    LaunchOptions options;
    std::vector<std::string> namedDirectories;  // -C DIR
    std::vector<std::string> words;             // arguments that are not options
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        std::string value;
        bool hasInlineValue = false;
        if (argument.rfind("--", 0) == 0 && argument.find('=') != std::string::npos) {
            value = argument.substr(argument.find('=') + 1);
            argument = argument.substr(0, argument.find('='));
            hasInlineValue = true;
        }
        auto takeValue = [&](std::string& out) {
            if (hasInlineValue) {
                out = value;
                return true;
            }
            if (i + 1 >= arguments.size()) return false;
            out = arguments[++i];
            return true;
        };

        if (argument == "--help" || argument == "-h") {
            ParsedCommandLine parsed;
            parsed.standardOutput = helpText(program);
            return parsed;
        }
        if (argument == "--version") {
            ParsedCommandLine parsed;
            parsed.standardOutput = std::string(program.name) + " (Velmora) " VELMORA_VERSION "\n";
            return parsed;
        }
        if (argument == "-C") {
            if (hasInlineValue || !takeValue(options.directory)) return usageError(program, "-C needs a directory");
            namedDirectories.push_back(options.directory);
        } else if (argument.rfind("-C", 0) == 0 && argument.size() > 2 && argument[1] == 'C') {
            options.directory = argument.substr(2);
            namedDirectories.push_back(options.directory);
        } else if (argument == "--apply" && program.patchesFiles) {
            if (!takeValue(options.applyFile) || options.applyFile.empty())
                return usageError(program, "--apply needs a file (- for standard input)");
        } else if (argument == "--set" && program.patchesFiles) {
            size_t before = options.assignments.size();
            std::vector<std::string> given;
            if (hasInlineValue) given.push_back(value);
            while (!hasInlineValue && i + 1 < arguments.size() && isAssignment(arguments[i + 1]))
                given.push_back(arguments[++i]);
            for (const std::string& assignment : given) {
                if (!isAssignment(assignment))
                    return usageError(program, "--set needs KEY=VALUE, not " + clipped(assignment));
                size_t equals = assignment.find('=');
                if (equals == 0)
                    return usageError(program, "--set " + clipped(assignment) + " names no setting before =");
                options.assignments.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
            }
            if (options.assignments.size() == before) return usageError(program, "--set needs KEY=VALUE");
        } else if (argument == "--dry-run" && program.patchesFiles && !hasInlineValue) {
            options.dryRun = true;
        } else if (!hasInlineValue && !argument.empty() && argument[0] != '-' && program.patchesFiles) {
            words.push_back(argument);
        } else if (argument == "--delay-unit") {
            std::string text;
            if (!takeValue(text) || !parseMicroseconds(text, options.delayUnitMicroseconds))
                return usageError(program, "--delay-unit needs a whole number of microseconds, 0 to 1000000");
        } else if (argument == "--mono" && !hasInlineValue) {
            options.monochrome = true;
        } else if (argument == "--quiet" && !hasInlineValue) {
            options.quiet = true;
        } else if (argument == "--drive") {
            std::string text;
            if (!takeValue(text) || text.size() != 1 || !std::isalpha(static_cast<unsigned char>(text[0])))
                return usageError(program, "--drive needs a drive letter A to Z");
            options.driveLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        } else if ((argument == "--show" || argument == "--json") && program.patchesFiles && !hasInlineValue) {
            options.show = true;
            if (argument == "--json") options.json = true;
        } else if (argument == "--png" && program.savesPng) {
            if (!takeValue(options.pngPath) || options.pngPath.empty())
                return usageError(program, "--png needs a file name");
        } else {
            return unknownWord(program, arguments[i]);
        }
    }
    if (options.givesAnswers()) {
        if (options.show) return usageError(program, "--show does not go with --apply or --set");
        options.directories = namedDirectories;
        options.directories.insert(options.directories.end(), words.begin(), words.end());
    } else {
        if (!words.empty()) return unknownWord(program, words.front());
        if (options.dryRun) return usageError(program, "--dry-run goes with --apply or --set");
        if (namedDirectories.size() > 1) return usageError(program, "only --apply and --set take several directories");
        options.directories = namedDirectories;
    }
    if (options.directories.empty()) options.directories.push_back(options.directory);
    // Each directory once, found among those before it by its device and inode (in time that grows with their
    // number, for any number of them).
    std::map<std::pair<dev_t, ino_t>, size_t> seen;
    for (size_t i = 0; i < options.directories.size(); ++i) {
        const std::string& directory = options.directories[i];
        struct stat status;
        if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            return usageError(program, "no such directory: " + clipped(directory) +
                                           (directory.find('=') != std::string::npos
                                                ? " (a setting, KEY=VALUE, goes right after --set)"
                                                : ""));
        auto [earlier, first] = seen.emplace(std::make_pair(status.st_dev, status.st_ino), i);
        if (!first) return usageError(program, directory + " is " + options.directories[earlier->second] + " again");
    }
    ParsedCommandLine parsed;
    parsed.options = options;
    return parsed;
}

std::string calledName(const char* ownName, int argc, char** argv) {
    std::string calledAs = argc > 0 ? printable(std::filesystem::path(argv[0]).filename().string()) : std::string();
    return calledAs.empty() ? ownName : calledAs;
}

std::optional<int> endWithoutRun(const std::string& programName, const ParsedCommandLine& parsed) {
    std::cerr << parsed.standardError;
    if (!parsed.standardOutput.empty()) {
        // --help and --version: a full disk or a closed output is a failure, as for the text shown by a run.
        signal(SIGPIPE, SIG_IGN);
        if (int error = writeAll(STDOUT_FILENO, parsed.standardOutput); error != 0) {
            std::cerr << programName << ": the text could not be written to standard output: "
                      << std::strerror(error) << "\n";
            return setup_exit::transcriptFailed;
        }
    }
    if (!parsed.options) return parsed.exitCode;
    return std::nullopt;
}

int unexpectedEnd(const std::string& programName) {
    std::string failure;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "an error that no part of the program handles";
    }
    std::cerr << programName << ": stopped: " << printable(failure) << "\n";
    return unexpectedErrorExit;
}
