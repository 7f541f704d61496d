// setup --apply and --set: the answers given as values, checked and written per directory.
#include "native/apply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <iostream>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "host/drive_place.h"
#include "host/json.h"
#include "host/printable.h"
#include "host/run_words.h"
#include "host/show.h"
#include "machine/machine.h"
#include "pc/emulated/emulated_pc.h"
#include "base/error_or.h"
#include "pc/emulated/scripted_console.h"
#include "setup/sequence/setup.h"

namespace {

// A value of the document as the checker takes it.
GivenValue givenOf(const std::string& key, const JsonValue& value) {
    GivenValue given{key, std::nullopt, value.kind == JsonValue::string ? value.text : value.written()};
    switch (value.kind) {
        case JsonValue::null: break;
        case JsonValue::boolean: given.value = value.truth ? "true" : "false"; break;
        case JsonValue::number:
        case JsonValue::string: given.value = value.text; break;
        case JsonValue::array: {
            // A list of scalars, as the setup string's codes: its items joined by commas. Anything else stays as
            // written, which no question takes.
            std::string joined;
            bool scalars = true;
            for (size_t i = 0; i < value.items.size(); ++i) {
                const JsonValue& item = value.items[i];
                scalars = scalars && (item.kind == JsonValue::number || item.kind == JsonValue::string);
                joined += (i ? "," : "") + item.text;
            }
            given.value = scalars ? joined : value.written();
            break;
        }
        case JsonValue::object: given.value = value.written(); break;
    }
    return given;
}

// A document of answers is about a kilobyte; a larger one is refused before it fills the memory (/dev/zero).
constexpr size_t maximumDocumentBytes = 1 << 20;

// The document, read whole: at most one byte more than the largest taken, so that no input can keep the read
// going. Otherwise the error with its cause, when it cannot be opened or read or is too large.
ErrorOr<std::string> readWhole(const std::string& path) {
    int descriptor = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return Failure{std::strerror(errno)};
    std::string text(maximumDocumentBytes + 1, '\0');
    size_t got = 0;
    int readError = 0;
    while (got < text.size()) {
        ssize_t n = read(descriptor, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readError = errno;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (descriptor != STDIN_FILENO) close(descriptor);
    text.resize(got);
    if (readError != 0)
        return Failure{std::string("cannot be read: ") + std::strerror(readError) +
                       (readError == EBADF && path == "-" ? " (standard input is closed)" : "")};
    if (got > maximumDocumentBytes)
        return Failure{"too large: more than 1 MiB, where a document of answers is about 1 KB"};
    return text;
}

// What one directory came to.
struct DirectoryRun {
    std::string directory;
    GivenAnswers given;  // the answers for this directory
    std::map<std::string, std::string> cannotWrite;  // each file's line saying why the run could not write it
    int exitCode = setup_exit::configured;
    bool checked = false;  // its vel.exe was read and the answers checked against it
    std::vector<std::string> errors;
    // The directory (or image) that was checked, by its device and inode: only that one is written.
    std::pair<dev_t, ino_t> identity;
    DrivePlace place;      // the place as it was named then
    std::string location;  // where its files are, as messages name them
};

// A number as the messages write it, its thousands grouped: 99,970.
std::string grouped(size_t number) {
    std::string digits = std::to_string(number), text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// A screenful of the refused values is enough to see what went wrong; the rest are counted, so that a document of
// a hundred thousand bad keys does not bury the terminal.
constexpr size_t shownErrorLines = 30;

// Writes the lines that lineText gives for 0 to count - 1, the first screenful of them, and how many more there are.
void writeErrorLines(const std::string& programName, size_t count,
                     const std::function<std::string(size_t)>& lineText) {
    std::string text;
    for (size_t i = 0; i < count && i < shownErrorLines; ++i) text += programName + ": " + lineText(i) + "\n";
    if (count > shownErrorLines)
        text += programName + ": \u2026 and " + grouped(count - shownErrorLines) + " more\n";
    std::cerr << inLocale(text);
}

// Writes the lines of the values that the checked directories refused. A line that every checked directory gives
// is written once, after the others, which name their directory (prefix); a line that one directory gives twice is
// written once. Each line is looked up once, in a table of the lines seen, so that a hundred thousand of them cost
// no more than reading them.
void writeMergedErrorLines(const std::string& programName, const std::vector<DirectoryRun>& runs,
                           const std::function<std::string(const DirectoryRun&)>& prefix) {
    struct LineSeen {
        size_t directories = 0;       // the checked directories that give it
        size_t lastRun = SIZE_MAX;    // the last of them, as an index into runs
        size_t writtenFor = SIZE_MAX; // the run whose line was last written, or runs.size() for every directory
    };
    size_t checkedRuns = 0, lineCount = 0;
    for (const DirectoryRun& run : runs) {
        checkedRuns += run.checked;
        lineCount += run.errors.size();
    }
    std::unordered_map<std::string_view, LineSeen> seen;
    seen.reserve(lineCount);
    std::vector<LineSeen*> entries;  // each line's, in the order of the runs and their lines
    entries.reserve(lineCount);
    for (size_t i = 0; i < runs.size(); ++i)
        for (const std::string& line : runs[i].errors) {
            LineSeen& entry = seen[line];
            if (entry.lastRun != i) ++entry.directories;
            entry.lastRun = i;
            entries.push_back(&entry);
        }
    std::vector<std::pair<const DirectoryRun*, const std::string*>> lines, common;  // no run: every directory's
    for (size_t i = 0, next = 0; i < runs.size(); ++i)
        for (const std::string& line : runs[i].errors) {
            LineSeen& entry = *entries[next++];
            bool everyDirectory = entry.directories == checkedRuns;
            size_t writtenFor = everyDirectory ? runs.size() : i;
            if (entry.writtenFor == writtenFor) continue;
            entry.writtenFor = writtenFor;
            (everyDirectory ? common : lines).push_back({everyDirectory ? nullptr : &runs[i], &line});
        }
    lines.insert(lines.end(), common.begin(), common.end());
    writeErrorLines(programName, lines.size(), [&](size_t i) {
        return (lines[i].first ? prefix(*lines[i].first) : std::string()) + printable(*lines[i].second);
    });
}

// The lines of what became of the journals found, each written once in a command, however often a place is
// recovered (once to check it, again under its lock to write it).
class RecoveryLines {
public:
    void write(const std::string& programName, const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            if (written_.insert(line).second) std::cerr << programName << ": " << printable(line) << "\n";
    }

private:
    std::set<std::string> written_;
};

// The place of a run opened (and for an image checked, with what a stopped run left put back first): the line
// that refuses it otherwise.
ErrorOr<OpenedPlace> openChecked(const std::string& programName, const std::string& directory,
                                 const LaunchOptions& options, RecoveryLines& said) {
    ErrorOr<DrivePlace> place = drivePlaceOf(directory);
    if (!place) return place.failure();
    ErrorOr<OpenedPlace> opened = OpenedPlace::open(*place, {}, options.partition);
    if (!opened) return opened;
    said.write(programName, opened->recoverStoppedWrites());
    if (std::string refused = opened->check({"vel.exe", "kelp.exe"}); !refused.empty())
        return Failure{opened->isImage() ? refused + elsewhereOnTheImage(*place, options.partition, "vel.exe") : refused};
    return opened;
}

void worsen(int& exitCode, int code) {
    exitCode = std::max(exitCode, code);
}

// Whether the document is setup --show --json's of several directories: an object of arrays, named by directory.
bool isSeveralDirectories(const JsonValue& document) {
    if (document.kind != JsonValue::object || document.members.empty()) return false;
    for (const auto& member : document.members)
        if (member.value.kind != JsonValue::array || findSetting(member.name) != nullptr) return false;
    return true;
}

// A place as parseCommandLine tells two apart: its device and inode, and the directory inside an image.
std::optional<std::tuple<dev_t, ino_t, std::string>> placeIdentity(const std::string& given) {
    ErrorOr<DrivePlace> place = drivePlaceOf(given);
    struct stat status;
    if (!place || stat(place->path.c_str(), &status) != 0) return std::nullopt;
    std::string inside = place->directory;
    for (char& c : inside) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::make_tuple(status.st_dev, status.st_ino, inside);
}

// Each directory's answers from the document of several directories: with no directory named, each of the
// document's for itself (directories then lists them); otherwise each named one's from the member that names it
// (by its name, or as the same place). The error says how to name them, or to pick one's array, otherwise.
ErrorOr<std::vector<GivenAnswers>> answersOfEachDirectory(const JsonValue& document, const LaunchOptions& options,
                                                          std::vector<std::string>& directories) {
    std::vector<std::string> names;
    for (const auto& member : document.members) names.push_back(member.name);
    std::string listed;
    for (const std::string& name : names) listed += (listed.empty() ? "" : ", ") + clipped(name);
    if (options.places.empty()) directories = names;
    std::vector<GivenAnswers> each;
    for (const std::string& directory : directories) {
        const JsonValue* array = nullptr;
        for (const auto& member : document.members)
            if (member.name == directory) array = &member.value;
        std::optional<std::tuple<dev_t, ino_t, std::string>> identity = placeIdentity(directory);
        for (const auto& member : document.members)
            if (array == nullptr && identity && placeIdentity(member.name) == identity) array = &member.value;
        if (array == nullptr)
            return Failure{"the settings of several directories (" + listed + "), none of them " +
                           clipped(directory) + ": name those directories, or give one's array alone (jq '.[\"" +
                           clipped(names.front()) + "\"]')"};
        std::string error;
        std::optional<GivenAnswers> answers = givenAnswersOf(*array, error);
        if (!answers) return Failure{clipped(directory) + ": " + error};
        each.push_back(*answers);
    }
    return each;
}

}  // namespace

std::string anotherSetupRunning(const std::string& programName, const std::string& directory,
                                const std::string& heldBy) {
    if (!heldBy.empty()) return programName + ": " + printable(directory) + ": " + heldBy + "; nothing was done\n";
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::weakly_canonical(directory, error);
    return programName + ": another " + programName + " is running on " +
           printable(error ? directory : absolute.string()) + "; nothing was done\n";
}

std::optional<GivenAnswers> givenAnswersOf(const JsonValue& document, std::string& error) {
    const JsonValue* answers = &document;
    if (document.kind == JsonValue::array) {
        answers = nullptr;
        for (const JsonValue& item : document.items) {
            const JsonValue* file = item.kind == JsonValue::object ? item.member("file") : nullptr;
            if (file != nullptr && file->kind == JsonValue::string && sameDosName(file->text, configuredExecutables[0].name))
                answers = &item;
        }
        if (answers == nullptr) {
            error = "no object for vel.exe in the array (setup --show --json gives none when vel.exe cannot be read)";
            return std::nullopt;
        }
    } else if (document.kind != JsonValue::object) {
        error = "neither an object of answers nor setup --show --json's array of objects";
        return std::nullopt;
    }
    GivenAnswers given;
    for (const auto& [key, value] : answers->members) given.push_back(givenOf(key, value));
    return given;
}

int applySettings(const std::string& programName, const LaunchOptions& options) {
    std::vector<std::string> directories = options.directories();
    // The answers for every directory, or for each its own (the document of several directories).
    GivenAnswers common;
    std::vector<GivenAnswers> own;
    if (!options.applyFile.empty()) {
        std::string error;
        std::string name = options.applyFile == "-" ? "standard input" : options.applyFile;
        ErrorOr<std::string> text = readWhole(options.applyFile);
        if (!text) {
            std::cerr << programName << ": --apply: " << printable(name) << ": " << text.error() << "\n";
            return setup_exit::usage;
        }
        ErrorOr<JsonValue> document = parseJson(*text);
        std::optional<GivenAnswers> answers;
        if (document && isSeveralDirectories(*document)) {
            ErrorOr<std::vector<GivenAnswers>> each = answersOfEachDirectory(*document, options, directories);
            if (!each) {
                std::cerr << programName << ": --apply: " << printable(name) << ": " << printable(each.error()) << "\n";
                return setup_exit::usage;
            }
            own = *each;
        } else {
            if (document)
                answers = givenAnswersOf(*document, error);
            else
                error = "not JSON: " + document.error();
            if (!answers) {
                std::cerr << programName << ": --apply: " << printable(name) << ": " << printable(error) << "\n";
                return setup_exit::usage;
            }
            common = *answers;
        }
    }

    std::vector<DirectoryRun> runs;
    for (size_t i = 0; i < directories.size(); ++i) {
        runs.emplace_back();
        runs.back().directory = directories[i];
        runs.back().given = own.empty() ? common : own[i];
        for (const auto& [key, value] : options.assignments) runs.back().given.push_back({key, value, value});
    }
    bool several = runs.size() > 1;
    // Paths and values come from the user: printed with their control bytes escaped.
    auto prefix = [several](const DirectoryRun& run) {
        return several ? printable(run.directory) + ": " : std::string();
    };

    // Every directory is checked before any is written: a value that one of them refuses writes nothing anywhere.
    // Each is held (open, and locked to write it) only while it is worked on, so that any number can be done.
    std::vector<std::vector<ShownFile>> files(runs.size());
    RecoveryLines said;
    // A single disk image stays open from its check to its write, so that its volume is read once for the run;
    // the write still takes the lock and puts back what a stopped run left before it writes.
    std::optional<OpenedPlace> keptImage;
    for (size_t i = 0; i < runs.size(); ++i) {
        DirectoryRun& run = runs[i];
        ErrorOr<OpenedPlace> place = openChecked(programName, run.directory, options, said);
        if (!place) {
            std::cerr << programName << ": " << place.error() << "; nothing was written\n";
            run.exitCode = setup_exit::fileFailed;
            continue;
        }
        if (runs.size() == 1 && place->isImage() && !options.dryRun) keptImage = place.value();
        run.identity = place->identity();
        run.place = place->place();
        run.location = run.place.location();
        ScriptedConsole console;
        // A PC with no keys: a disk prompt meets the end of the keys and ends the run.
        EmulatedPc pc(console, place->pcOptions(options.driveLetter));
        // kelp.exe is read here only where what it holds is shown: --dry-run, or a directory left alone.
        files[i].reserve(2);
        files[i].push_back(readShownFile(pc, configuredExecutables[0].name, configuredExecutables[0].searchRecords));
        // Written through the sequence, a missing file would bring a disk prompt, and an unreadable vel.exe ends
        // the run before anything is written: such a directory is left alone. An unreadable kelp.exe leaves
        // vel.exe to be configured, as the dialog does, and the sequence reports it. --dry-run shows what it can.
        const ShownFile& vel = files[i][0];
        bool leftAlone = !vel.error.empty() || !dosOpens(pc, configuredExecutables[1].name);
        if (options.dryRun || leftAlone)
            files[i].push_back(readShownFile(pc, configuredExecutables[1].name, configuredExecutables[1].searchRecords));
        for (const ShownFile& file : files[i]) {
            if (file.error.empty() || (!options.dryRun && !leftAlone)) continue;
            std::cerr << programName << ": " << printable(run.location) << "/" << file.name << ": " << file.error
                      << (file.error == "not found" ? elsewhereOnTheImage(run.place, options.partition, file.name) : "")
                      << (options.dryRun ? "" : "; nothing was written") << "\n";
            run.exitCode = setup_exit::fileFailed;
        }
        if (!vel.error.empty() || (leftAlone && !options.dryRun)) continue;
        // What the run would find it cannot write: a file without write permission or with the read-only
        // attribute, an image that may not be written, a directory where the journal cannot be made. The run
        // leaves the pair alone up front, so that the two files never end disagreeing; the dry run says the same.
        std::string whole = place->refusesWrites();
        if (whole.empty()) whole = place->journalRefused();
        for (const auto& [name, records] : configuredExecutables) {
            // An image that may not be written is said once, not as each file's cause.
            std::string why = place->refusesWrites().empty() ? whyNotWritable(pc, name) : "";
            std::string line = why.empty() ? whole : printable(run.location) + "/" + name + ": cannot be written: " + why;
            if (line.empty()) continue;
            run.cannotWrite[name] = line;
            if (!why.empty() || name == configuredExecutables[0].name)
                std::cerr << programName << ": " << line << (options.dryRun ? "" : "; nothing was written") << "\n";
            run.exitCode = setup_exit::fileFailed;
        }
        if (!run.cannotWrite.empty() && !options.dryRun) continue;
        run.errors = checkAnswers(*reinterpret_cast<const ConfigBlock*>(vel.block.data()), run.given).errors;
        run.checked = true;
    }

    int exitCode = setup_exit::configured;
    writeMergedErrorLines(programName, runs, prefix);
    bool refused = false;
    for (const DirectoryRun& run : runs) refused = refused || !run.errors.empty();
    if (refused) {
        std::cerr << programName << ": nothing was written\n";
        worsen(exitCode, setup_exit::usage);
        for (const DirectoryRun& run : runs) worsen(exitCode, run.exitCode);
        return exitCode;
    }

    for (size_t i = 0; i < runs.size(); ++i) {
        DirectoryRun& run = runs[i];
        if (options.dryRun) {
            std::vector<std::string> objects;  // --json's, one for each file
            SetupAnswers answers{};
            if (run.checked)
                answers =
                    checkAnswers(*reinterpret_cast<const ConfigBlock*>(files[i][0].block.data()), run.given).answers;
            for (const ShownFile& file : files[i]) {
                std::string object = "{\"file\":" + jsonString(file.name);
                if (auto unwritable = run.cannotWrite.find(file.name); unwritable != run.cannotWrite.end())
                    object += ",\"error\":" + jsonString(unwritable->second);
                if (!file.error.empty() || !run.checked) {
                    objects.push_back(object + ",\"error\":" +
                                      jsonString(file.error.empty() ? "not checked: vel.exe cannot be read" : file.error) +
                                      "}");
                    continue;
                }
                std::vector<SettingChange> changes =
                    changedSettings(*reinterpret_cast<const ConfigBlock*>(file.block.data()), answers);
                if (options.json) {
                    std::string members;
                    for (const SettingChange& change : changes)
                        members += (members.empty() ? "" : ",") + jsonString(change.key) + ":{\"old\":" +
                                   change.before + ",\"new\":" + change.after + "}";
                    objects.push_back(object + ",\"changes\":{" + members + "}}");
                    continue;
                }
                std::cout << printable(run.location) << "/" << file.name
                          << (changes.empty() ? ": nothing would change" : "") << "\n";
                for (const SettingChange& change : changes)
                    std::cout << "  " << inLocale(change.key + ": " + change.before + " \u2192 " + change.after) << "\n";
            }
            if (options.json) {
                // As --show --json: the array of the files; with several directories, an object of them.
                std::string array = "[\n";
                for (size_t j = 0; j < objects.size(); ++j) array += objects[j] + (j + 1 < objects.size() ? ",\n" : "\n");
                array += "]";
                if (several) std::cout << (i ? ",\n" : "{\n") << jsonString(run.directory) << ": ";
                std::cout << array << (several ? (i + 1 == runs.size() ? "\n}\n" : "") : "\n");
            }
            worsen(exitCode, run.exitCode);
            continue;
        }
        if (!run.checked) {
            worsen(exitCode, run.exitCode);
            continue;
        }
        // Only the directory that was checked is written, and only under its lock: the answers are checked again
        // against its vel.exe, and the sequence's own check finds each file still the one it read.
        std::string cause;
        ErrorOr<OpenedPlace> place = keptImage ? ErrorOr<OpenedPlace>(std::move(*keptImage))
                                               : OpenedPlace::open(run.place, {}, options.partition, &cause);
        if (!place || place->identity() != run.identity) {
            const char* what = run.place.image ? "disk image" : "directory";
            std::cerr << programName << ": " << printable(run.directory)
                      << (place ? std::string(": replaced by another ") + what + " since it was checked"
                                : std::string(": the ") + what + " went after it was checked: " + cause)
                      << "; nothing was written\n";
            worsen(exitCode, setup_exit::fileFailed);
            continue;
        }
        if (!place->lock()) {
            std::cerr << anotherSetupRunning(programName, place->busyPath(), place->busyWhy());
            worsen(exitCode, setup_exit::busy);
            continue;
        }
        if (std::string refused = place->refusesWrites(); !refused.empty()) {
            std::cerr << programName << ": " << refused << "; nothing was written\n";
            worsen(exitCode, setup_exit::fileFailed);
            continue;
        }
        ScriptedConsole console;
        said.write(programName, place->recoverStoppedWrites());
        EmulatedPc pc(console, place->pcOptions(options.driveLetter));
        GivenRun written = writeGivenAnswers(pc, run.given);
        if (!written.errors.empty()) {
            // vel.exe changed since it was checked, and the answers no longer fit it.
            writeErrorLines(programName, written.errors.size(),
                            [&](size_t i) { return prefix(run) + printable(written.errors[i]); });
            std::cerr << programName << ": " << prefix(run) << "nothing was written\n";
            worsen(exitCode, setup_exit::usage);
            continue;
        }
        const SetupOutcome& outcome = written.outcome;
        for (const std::string& line : written.lines()) std::cout << prefix(run) << inLocale(line) << "\n";
        for (const std::string& line : writeFailureLines(outcome, pc))
            std::cerr << programName << ": " << printable(run.location + "/" + line) << "\n";
        // A run that wrote neither file is not called complete (lines() leaves "Setup complete." out): it ends
        // with the closing line on standard error that a run of the dialog ends with.
        if (outcome.completed() && outcome.nothingChanged()) {
            std::string line = closingLine(programName, setupClosingWords(outcome, ""));
            std::cout << std::flush;
            std::cerr << line.insert(programName.size() + 2, prefix(run)) << "\n";
        }
        // The files were there when checked; a disk prompt now means one went in the meantime: a file that could
        // not be read, not a run that a key ended.
        if (outcome.interrupted()) {
            std::string moved = place->movedAway();
            std::cout << std::flush;
            std::cerr << programName << ": " << printable(run.location + "/" + pc.files().missingFile()) << ": "
                      << (moved.empty() ? "went after it was checked" : moved) << "\n";
        }
        worsen(exitCode, outcome.interrupted() ? setup_exit::fileFailed : outcome.exitCode());
    }
    std::cout << std::flush;
    if (std::cout) return exitCode;
    std::cerr << programName << ": the text could not be written to standard output\n";
    return std::max(exitCode, setup_exit::transcriptFailed);
}
