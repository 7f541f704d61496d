// The native launcher shared by build/setup and build/title.
#include "native/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <new>
#include <stdexcept>

#include "host/outcome.h"
#include "host/printable.h"
#include "host/run_words.h"
#include "host/transcript.h"
#include "native/pipe_console.h"
#include "native/png_writer.h"
#include "native/terminal/console.h"
#include "native/write_all.h"
#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/host_drive.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif

namespace {

// title stopped by Ctrl-C, Ctrl-\, SIGINT, SIGTERM or SIGQUIT natively ends with the code of an interrupted setup.
constexpr int titleStoppedExit = setup_exit::interrupted;

void endTitleAtOnce(int) { _exit(titleStoppedExit); }

// The usage, wrapped to fit 80 columns, later lines lined up under the first option.
std::string usageLine(const ProgramInfo& program) {
    std::vector<std::string> options = {"[-C DIR]", "[--delay-unit USEC]", "[--mono]", "[--drive LETTER]",
                                        "[--quiet]"};
    if (program.savesPng) options.push_back("[--png FILE]");
    if (program.show) options.push_back("[--show [--json]]");
    if (program.apply)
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

std::string helpText(const ProgramInfo& program) {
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
    if (program.show)
        text +=
            "  --show             show what vel.exe and kelp.exe are set to, in the dialog's\n"
            "                     terms; nothing is asked or written\n"
            "  --json             the same as one JSON document: an array of one object per\n"
            "                     file\n";
    if (program.apply)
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

ParsedCommandLine usageError(const ProgramInfo& program, const std::string& message) {
    ParsedCommandLine parsed;
    parsed.exitCode = 2;
    parsed.standardError = std::string(program.name) + ": " + printable(message) + "\n" + usageLine(program) + "\n";
    return parsed;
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

bool sameFile(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether saving the PNG at this path would overwrite the picture: a file in the directory that DOS would find
// as the picture (the same name in any case, whether or not it is there yet), or the picture itself under another
// name (a link).
bool isThePicture(const std::string& pngPath, const std::string& directory) {
    std::filesystem::path png(pngPath);
    struct stat pngDirectory, programDirectory, pngFile, entry;
    std::string parent = png.parent_path().empty() ? "." : png.parent_path().string();
    if (sameDosName(png.filename().string(), pictureName) && stat(parent.c_str(), &pngDirectory) == 0 &&
        stat(directory.c_str(), &programDirectory) == 0 && sameFile(pngDirectory, programDirectory))
        return true;
    if (stat(pngPath.c_str(), &pngFile) != 0) return false;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(directory, error))
        if (sameDosName(file.path().filename().string(), pictureName) &&
            stat(file.path().c_str(), &entry) == 0 && sameFile(entry, pngFile))
            return true;
    return false;
}

// A descriptor opened for the run, closed at its end.
struct TerminalDescriptor {
    int descriptor;
    explicit TerminalDescriptor(int opened) : descriptor(opened) {}
    ~TerminalDescriptor() {
        if (descriptor >= 0) close(descriptor);
    }
    TerminalDescriptor(const TerminalDescriptor&) = delete;
    TerminalDescriptor& operator=(const TerminalDescriptor&) = delete;
};

std::string terminalType() {
    const char* type = std::getenv("TERM");
    return type != nullptr && *type != '\0' ? type : "unset";
}

// An argument that is no option: a usage error, which asks whether a word naming a directory, as in
// `setup work`, was meant for -C.
ParsedCommandLine unknownWord(const ProgramInfo& program, const std::string& word) {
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

}  // namespace

std::string anotherSetupRunning(const std::string& programName, const std::string& directory) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::weakly_canonical(directory, error);
    return programName + ": another " + programName + " is running on " +
           printable(error ? directory : absolute.string()) + "; nothing was done\n";
}

ParsedCommandLine parseCommandLine(const ProgramInfo& program, const std::vector<std::string>& arguments) {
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
        } else if (argument == "--apply" && program.apply) {
            if (!takeValue(options.applyFile) || options.applyFile.empty())
                return usageError(program, "--apply needs a file (- for standard input)");
        } else if (argument == "--set" && program.apply) {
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
        } else if (argument == "--dry-run" && program.apply && !hasInlineValue) {
            options.dryRun = true;
        } else if (!hasInlineValue && !argument.empty() && argument[0] != '-' && program.apply) {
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
        } else if ((argument == "--show" || argument == "--json") && program.show && !hasInlineValue) {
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
    if (!options.pngPath.empty() && isThePicture(options.pngPath, options.directory))
        return usageError(program, "--png " + options.pngPath + " is the picture itself; name another file");
    ParsedCommandLine parsed;
    parsed.options = options;
    return parsed;
}

namespace {

// What either program ends with when something that no part of it handles stops it (out of memory, say).
constexpr int unexpectedErrorExit = 1;

// Messages name the program as it was called: build/setup as setup, an installed copy as velmora-setup.
std::string calledName(const ProgramInfo& installed, int argc, char** argv) {
    std::string calledAs = argc > 0 ? printable(std::filesystem::path(argv[0]).filename().string()) : std::string();
    return calledAs.empty() ? installed.name : calledAs;
}

int launchProgram(const ProgramInfo& installed, int argc, char** argv) {
    ProgramInfo program = installed;
    std::string calledAs = calledName(installed, argc, argv);
    program.name = calledAs.c_str();
    ParsedCommandLine parsed = parseCommandLine(program, std::vector<std::string>(argv + 1, argv + argc));
    std::cerr << parsed.standardError;
    if (!parsed.standardOutput.empty()) {
        // --help and --version: a full disk or a closed output is a failure, as for the text shown by a run.
        signal(SIGPIPE, SIG_IGN);
        if (int error = writeAll(STDOUT_FILENO, parsed.standardOutput); error != 0) {
            std::cerr << program.name << ": the text could not be written to standard output: "
                      << std::strerror(error) << "\n";
            return setup_exit::transcriptFailed;
        }
    }
    if (!parsed.options) return parsed.exitCode;
    const LaunchOptions& options = *parsed.options;
    if (options.givesAnswers()) {
        // A closed pipe on standard output is a failure to write like any other (exit code 6), not a SIGPIPE that
        // would end the run between two directories.
        signal(SIGPIPE, SIG_IGN);
        return program.apply(program.name, options);
    }
    if (options.show) return program.show(program.name, options);

    // Two setups patching the same files at once could leave each file with another run's answers: the directory
    // is opened once and locked, and every file of the run is opened through it.
    std::shared_ptr<HostDirectory> directory;
    if (program.patchesFiles) {
        directory = HostDirectory::open(options.directory);
        int openError = errno;
        if (!directory) {
            std::cerr << program.name << ": " << printable(options.directory)
                      << ": the directory cannot be opened: " << std::strerror(openError) << "\n";
            return setup_exit::fileFailed;
        }
        if (!directory->lock()) {
            std::cerr << anotherSetupRunning(program.name, options.directory);
            return setup_exit::busy;
        }
        for (const std::string& line : HostDrive(directory, options.directory).recoverStoppedWrites({}))
            std::cerr << program.name << ": " << printable(line) << "\n";
    }
    // The PNG must be creatable before the reveal starts, not found unwritable after it.
    if (!options.pngPath.empty()) {
        std::string error;
        if (!pngCanBeSaved(options.pngPath, error)) {
            std::cerr << program.name << ": " << printable(error) << "\n";
            return 1;
        }
    }

    PcOptions pcOptions;
    pcOptions.adapter = options.monochrome ? Adapter::monochrome : Adapter::colour;
    pcOptions.directory = options.directory;
    pcOptions.openedDirectory = directory;
    pcOptions.driveLetter = options.driveLetter;

    // A terminal on standard output shows the screen; the keys come from standard input either way, typed at
    // the terminal or piped. With only the keys typed at a terminal (setup | tee log), the screen is drawn on the
    // controlling terminal and its text still goes to standard output at the end. Without a terminal to draw on
    // (or one that cannot place its cursor), the screen's text is written out at the end instead.
    bool keysTyped = isatty(STDIN_FILENO) != 0;
    bool drawOnOutput = isatty(STDOUT_FILENO) != 0;
    TerminalDescriptor controlling(drawOnOutput || !keysTyped ? -1 : open("/dev/tty", O_RDWR | O_CLOEXEC));
    int drawDescriptor = drawOnOutput ? STDOUT_FILENO : controlling.descriptor;
    std::optional<TerminalConsole> terminal;
    std::optional<PipeConsole> pipe;
    if (drawDescriptor >= 0) {
        TerminalConsole::Check check = TerminalConsole::checkTerminal(drawDescriptor);
        if (check.tooNarrow) {
            std::cerr << program.name << ": " << check.message << "\n";
            return 2;
        }
        // Keys typed at such a terminal go as a line at a time, echoed by the terminal: say why nothing is drawn.
        if (check.unusable && keysTyped) {
            std::cerr << program.name << ": TERM=" << printable(terminalType()) << " " << check.message
                      << ": printing the text line by line\n";
        }
        if (!check.unusable) {
            try {
                // title reads no keys: Ctrl-C and Ctrl-\ typed at the terminal are the way to stop it.
                terminal.emplace(TerminalConsole::Settings{STDIN_FILENO, drawDescriptor, keysTyped,
                                                           options.delayUnitMicroseconds, options.quiet,
                                                           !program.patchesFiles});
            } catch (const std::runtime_error&) {
                terminal.reset();
            }
        }
    }
    if (!terminal) {
        // Keys typed a line at a time at a terminal that cannot be drawn on: the questions are written to it
        // before each key is read, not only at the end.
        bool typedAtTextTerminal = keysTyped && drawOnOutput;
        // Ctrl-C and Ctrl-\ typed there reach setup as the keys they are, as at a terminal that is drawn on.
        pipe.emplace(STDIN_FILENO, options.delayUnitMicroseconds, typedAtTextTerminal ? STDOUT_FILENO : -1,
                     keysTyped && program.patchesFiles);
        // title changes no file and has no terminal to restore here: a signal that ends it ends it at once.
        if (!program.patchesFiles) {
            signal(SIGINT, endTitleAtOnce);
            signal(SIGTERM, endTitleAtOnce);
            signal(SIGQUIT, endTitleAtOnce);
        }
    }
    Console& console = terminal ? static_cast<Console&>(*terminal) : static_cast<Console&>(*pipe);

    EmulatedPc pc(console, pcOptions);
    int returnCode = 0;
    try {
        returnCode = pc.run(program.entry);
    } catch (const TerminalSignal& ended) {
        // The terminal as it was, the screen left on it unless the terminal has gone; then the signal's own end.
        terminal->finish(ended.number == SIGHUP || !drawOnOutput ? nullptr : &pc);
        // title: SIGINT, SIGTERM and SIGQUIT (Ctrl-C and Ctrl-\ where the terminal keeps its signals) stop it;
        // SIGHUP, the terminal gone, ends it as the signal does.
        if (!program.patchesFiles && ended.number != SIGHUP) return titleStoppedExit;
        signal(ended.number, SIG_DFL);
        raise(ended.number);
        return 128 + ended.number;
    } catch (const TerminalBreak&) {
        terminal->finish(drawOnOutput ? &pc : nullptr);
        return titleStoppedExit;
    }

    // Drawn on the controlling terminal, the final screen is not printed there: the text shown goes to
    // standard output, which tee shows again.
    if (terminal) terminal->finish(drawOnOutput ? &pc : nullptr);
    if (!terminal || !drawOnOutput) {
        // A closed pipe on standard output is reported as any other failure to write, not by SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        std::string text = pipe ? pipe->textNotWritten(pc) : transcriptOf(pc);
        if (int error = writeAll(STDOUT_FILENO, text); error != 0) {
            std::cerr << program.name << ": the text shown could not be written to standard output: "
                      << std::strerror(error) << "\n";
            return setup_exit::transcriptFailed;
        }
    }
    int exitCode = returnCode;
    // The screen does not say when a run left the files as they were, or why title showed no picture: one line
    // does, on standard error, after the terminal has been given back.
    std::string closing;
    if (program.patchesFiles) {
        SetupOutcome outcome = lastSetupOutcome();
        exitCode = outcome.exitCode();
        for (const std::string& line : writeFailureLines(outcome, pc))
            std::cerr << program.name << ": " << printable(options.directory + "/" + line) << "\n";
        closing = setupClosingWords(outcome, endingKeyOf(pc));
    } else if (TitleOutcome outcome = titleOutcomeOf(pc); outcome != TitleOutcome::shown) {
        closing = titleWords(outcome);
    }
    if (!closing.empty()) std::cerr << closingLine(program.name, closing) << "\n";
    if (!options.pngPath.empty()) {
        std::string error;
        if (!pc.pictureShown()) {
            std::cerr << program.name << ": no picture was shown; " << printable(options.pngPath)
                      << " was not written\n";
            return 1;
        }
        if (!writeGraphicsPng(pc.lastGraphicsScreen(), options.pngPath, error)) {
            std::cerr << program.name << ": " << printable(error) << "\n";
            return 1;
        }
    }
    return exitCode;
}

}  // namespace

int launch(const ProgramInfo& program, int argc, char** argv) {
    // Whatever is left unhandled ends the program with one line and an exit code, not with the C++ runtime's
    // abort; the run's own objects (the terminal's state among them) are undone on the way out.
    std::string failure;
    try {
        return launchProgram(program, argc, argv);
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "an error that no part of the program handles";
    }
    std::cerr << calledName(program, argc, argv) << ": stopped: " << printable(failure) << "\n";
    return unexpectedErrorExit;
}
