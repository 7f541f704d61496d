// setup --apply and --set: the answers given as values, checked and written per directory.
#include "native/apply.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <functional>
#include <map>
#include <iostream>
#include <optional>
#include <streambuf>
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
#include "pc/emulated/dos_files.h"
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
    std::vector<ShownFile> files;  // vel.exe as the check read it, and kelp.exe where it is shown
    std::string kelpNotWritable;   // why kelp.exe, opened as DOS opens it, may not be written
    // The directory (or image) that was checked, by its device and inode: only that one is written.
    std::pair<dev_t, ino_t> identity;
    DrivePlace place;      // the place as it was named then
    std::string location;  // where its files are, as messages name them
    // The place as the check opened it, kept for the write where descriptors allow, so that each file is opened
    // once in the run; otherwise the write opens it again.
    std::optional<OpenedPlace> opened;
    bool lockedSinceCheck = false;  // the kept place has been locked since its check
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

// The place of a run opened (and for an image checked, with what a stopped run left put back first), and locked
// when asked and no other setup holds it (locked says so): the line that refuses it otherwise.
ErrorOr<OpenedPlace> openChecked(const std::string& programName, const std::string& directory,
                                 const LaunchOptions& options, RecoveryLines& said, bool lock, bool& locked) {
    DrivePlace place = TRY(drivePlaceOf(directory));
    OpenedPlace opened = TRY(OpenedPlace::open(place, {}, options.partition));
    locked = lock && opened.lock().ok();
    said.write(programName, opened.recoverStoppedWrites());
    if (ErrorOr<void> checked = opened.check(setupFiles()); !checked)
        return Failure{checked.error() + elsewhereOnTheImage(place, options.partition, configuredExecutables[0].name)};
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
        ErrorOr<GivenAnswers> answers = givenAnswersOf(*array);
        if (!answers) return Failure{clipped(directory) + ": " + answers.error()};
        each.push_back(*answers);
    }
    return each;
}

// The answers of the document (or each directory's own from it) and of the assignments: one run for each
// directory. The line that refuses the document otherwise.
ErrorOr<std::vector<DirectoryRun>> runsOf(const LaunchOptions& options) {
    std::vector<std::string> directories = options.directories();
    GivenAnswers common;
    std::vector<GivenAnswers> own;
    if (!options.applyFile.empty()) {
        std::string name = printable(options.applyFile == "-" ? "standard input" : options.applyFile);
        ErrorOr<std::string> text = readWhole(options.applyFile);
        if (!text) return Failure{"--apply: " + name + ": " + text.error()};
        ErrorOr<JsonValue> document = parseJson(*text);
        if (document && isSeveralDirectories(*document)) {
            ErrorOr<std::vector<GivenAnswers>> each = answersOfEachDirectory(*document, options, directories);
            if (!each) return Failure{"--apply: " + name + ": " + printable(each.error())};
            own = std::move(*each);
        } else {
            if (!document) return Failure{"--apply: " + name + ": " + printable("not JSON: " + document.error())};
            ErrorOr<GivenAnswers> answers = givenAnswersOf(*document);
            if (!answers) return Failure{"--apply: " + name + ": " + printable(answers.error())};
            common = std::move(*answers);
        }
    }
    std::vector<DirectoryRun> runs(directories.size());
    for (size_t i = 0; i < directories.size(); ++i) {
        runs[i].directory = directories[i];
        runs[i].given = own.empty() ? common : own[i];
        for (const auto& [key, value] : options.assignments) runs[i].given.push_back({key, value, value});
    }
    return runs;
}

// What every phase of the command shares: its name, its options, the recovery lines said so far.
struct Command {
    const std::string& programName;
    const LaunchOptions& options;
    bool several = false;  // more than one directory: each line names its own
    bool placeRepeated = false;  // two runs check the same place: they are written one after the other
    RecoveryLines said;

    // Paths and values come from the user: printed with their control bytes escaped.
    std::string prefix(const DirectoryRun& run) const { return several ? printable(run.directory) + ": " : ""; }
};

// How DOS opens the file to look at it: nothing when it does not open; else why it may not be written (empty
// when it may).
std::optional<std::string> lookedAt(EmulatedPc& pc, const char* name) {
    pc::Fcb fcb{};
    parseFileName(name, &fcb);
    auto file = pc.files().openToLookAt(fcb);
    if (!file) return std::nullopt;
    return (*file)->notWritable();
}

// Reads vel.exe (and kelp.exe where it is shown) as the program reads them; says what cannot be read. Whether the
// run goes on to check the answers: not when vel.exe cannot be read, nor when kelp.exe is missing and the run is
// to write.
bool readFiles(Command& command, DirectoryRun& run, EmulatedPc& pc) {
    const LaunchOptions& options = command.options;
    // kelp.exe is read here only where what it holds is shown: --dry-run, or a directory left alone.
    run.files.reserve(2);
    run.files.push_back(readShownFile(pc, configuredExecutables[0].name, configuredExecutables[0].searchRecords));
    // Written through the sequence, a missing file would bring a disk prompt, and an unreadable vel.exe ends the
    // run before anything is written: such a directory is left alone. An unreadable kelp.exe leaves vel.exe to be
    // configured, as the dialog does, and the sequence reports it. --dry-run shows what it can.
    bool velRead = run.files[0].error.empty();
    std::optional<std::string> kelp = lookedAt(pc, configuredExecutables[1].name);
    run.kelpNotWritable = kelp.value_or("");
    bool leftAlone = !velRead || !kelp;
    if (options.dryRun || leftAlone)
        run.files.push_back(readShownFile(pc, configuredExecutables[1].name, configuredExecutables[1].searchRecords));
    for (const ShownFile& file : run.files) {
        if (file.error.empty() || (!options.dryRun && !leftAlone)) continue;
        std::cerr << command.programName << ": " << printable(run.location) << "/" << file.name << ": " << file.error
                  << (file.code == ENOENT ? elsewhereOnTheImage(run.place, options.partition, file.name) : "")
                  << (options.dryRun ? "" : "; nothing was written") << "\n";
        run.exitCode = setup_exit::fileFailed;
    }
    return velRead && (options.dryRun || !leftAlone);
}

// What the run would find it cannot write: a file without write permission or with the read-only attribute, an
// image that may not be written, a directory where the journal cannot be made. The run leaves the pair alone up
// front, so that the two files never end disagreeing; the dry run says the same.
void findWhatCannotBeWritten(Command& command, DirectoryRun& run, OpenedPlace& place, EmulatedPc& pc) {
    ErrorOr<void> accepted = place.acceptsWrites();
    ErrorOr<void> whole = accepted ? place.journalCanBeMade() : accepted;
    for (const auto& [name, records] : configuredExecutables) {
        // An image that may not be written is said once, not as each file's cause.
        std::string why = !accepted                                ? ""
                          : name == configuredExecutables[0].name ? whyNotWritable(pc, name)
                                                                  : run.kelpNotWritable;
        std::string line = !why.empty() ? printable(run.location) + "/" + name + ": cannot be written: " + why
                           : whole      ? ""
                                        : whole.error();
        if (line.empty()) continue;
        run.cannotWrite[name] = line;
        if (!why.empty() || name == configuredExecutables[0].name)
            std::cerr << command.programName << ": " << line << (command.options.dryRun ? "" : "; nothing was written")
                      << "\n";
        run.exitCode = setup_exit::fileFailed;
    }
}

// Opens the run's place, reads its files and checks the answers against its vel.exe; the place stays open for
// the write when keep says so.
void checkRun(Command& command, DirectoryRun& run, bool keep) {
    const LaunchOptions& options = command.options;
    // A place kept for its write is locked from its check on, where no other setup holds it: what the check
    // found (a journal put back, the files read) then stands until the write.
    bool locked = false;
    ErrorOr<OpenedPlace> place =
        openChecked(command.programName, run.directory, options, command.said, keep && !options.dryRun, locked);
    if (!place) {
        std::cerr << command.programName << ": " << place.error() << "; nothing was written\n";
        run.exitCode = setup_exit::fileFailed;
        return;
    }
    run.identity = place->identity();
    run.place = place->place();
    run.location = run.place.location();
    {
        ScriptedConsole console;
        // A PC with no keys: a disk prompt meets the end of the keys and ends the run.
        EmulatedPc pc(console, place->pcOptions(options.driveLetter));
        if (!readFiles(command, run, pc)) return;
        findWhatCannotBeWritten(command, run, *place, pc);
    }
    if (!run.cannotWrite.empty() && !options.dryRun) return;
    run.errors = checkAnswers(*reinterpret_cast<const ConfigBlock*>(run.files[0].block.data()), run.given).errors;
    run.checked = true;
    if (keep && !options.dryRun) {
        run.opened = std::move(*place);
        run.lockedSinceCheck = locked;
    }
}

// How many places can stay open from their check to their write: each holds a few descriptors (the directory or
// image, its files, a journal), and the process's limit leaves room for the rest of the run.
size_t placesToKeep() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    constexpr rlim_t descriptorsForTheRest = 64, descriptorsOfAPlace = 4;
    return limit.rlim_cur > descriptorsForTheRest ? (limit.rlim_cur - descriptorsForTheRest) / descriptorsOfAPlace : 0;
}

// Checks every run before any is written: a value that one of them refuses writes nothing anywhere. A place stays
// open for its write unless an earlier run is the same place (whose write would leave what this one read stale)
// or the descriptors run short; the others are opened again to be written. Whether every check passed.
bool checkRuns(Command& command, std::vector<DirectoryRun>& runs) {
    size_t keepable = placesToKeep(), kept = 0;
    std::set<std::pair<dev_t, ino_t>> checked;
    for (DirectoryRun& run : runs) {
        checkRun(command, run, kept < keepable);
        bool repeated = run.checked && !checked.insert(run.identity).second;
        command.placeRepeated = command.placeRepeated || repeated;
        if (repeated) run.opened.reset();
        run.lockedSinceCheck = run.lockedSinceCheck && run.opened;
        kept += run.opened.has_value();
    }
    writeMergedErrorLines(command.programName, runs, [&](const DirectoryRun& run) { return command.prefix(run); });
    bool refused = false;
    for (const DirectoryRun& run : runs) refused = refused || !run.errors.empty();
    if (refused) std::cerr << command.programName << ": nothing was written\n";
    return !refused;
}

// --dry-run: what the answers would change in each file, as lines or as --show --json's array of the files (with
// several directories, an object of them).
int showChanges(Command& command, const std::vector<DirectoryRun>& runs) {
    int exitCode = setup_exit::configured;
    for (size_t i = 0; i < runs.size(); ++i) {
        const DirectoryRun& run = runs[i];
        std::vector<std::string> objects;  // --json's, one for each file
        SetupAnswers answers{};
        if (run.checked)
            answers = checkAnswers(*reinterpret_cast<const ConfigBlock*>(run.files[0].block.data()), run.given).answers;
        for (const ShownFile& file : run.files) {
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
            if (command.options.json) {
                std::string members;
                for (const SettingChange& change : changes)
                    members += (members.empty() ? "" : ",") + jsonString(change.key) + ":{\"old\":" + change.before +
                               ",\"new\":" + change.after + "}";
                objects.push_back(object + ",\"changes\":{" + members + "}}");
                continue;
            }
            std::cout << printable(run.location) << "/" << file.name
                      << (changes.empty() ? ": nothing would change" : "") << "\n";
            for (const SettingChange& change : changes)
                std::cout << "  " << inLocale(change.key + ": " + change.before + " \u2192 " + change.after) << "\n";
        }
        if (command.options.json) {
            std::string array = "[\n";
            for (size_t j = 0; j < objects.size(); ++j) array += objects[j] + (j + 1 < objects.size() ? ",\n" : "\n");
            array += "]";
            if (command.several) std::cout << (i ? ",\n" : "{\n") << jsonString(run.directory) << ": ";
            std::cout << array << (command.several ? (i + 1 == runs.size() ? "\n}\n" : "") : "\n");
        }
        worsen(exitCode, run.exitCode);
    }
    return exitCode;
}

// The place to write, under the name it was checked by: the one the check kept open while the name still stands
// for it, or the place opened again. Only the directory (or image) that was checked is written.
ErrorOr<OpenedPlace> placeToWrite(const Command& command, DirectoryRun& run) {
    const std::string what = run.place.kind();
    std::optional<OpenedPlace> kept = std::move(run.opened);
    run.opened.reset();
    ErrorOr<OpenedPlace> place =
        kept ? ErrorOr<OpenedPlace>(std::move(*kept)) : OpenedPlace::open(run.place, {}, command.options.partition);
    // The host's own words for what went: the failed call's, or else the line that refuses it.
    std::string cause = place ? "" : place.code() != 0 ? std::strerror(place.code()) : place.error();
    // A kept place whose name stands for something else now: gone when nothing is there, else replaced.
    bool moved = kept && !place->movedAway().empty();
    struct stat status;
    if (moved && stat(run.place.path.c_str(), &status) != 0) cause = std::strerror(errno);
    if (!place || !cause.empty())
        return Failure{printable(run.directory) + ": the " + what + " went after it was checked: " + cause};
    if (moved || place->identity() != run.identity)
        return Failure{printable(run.directory) + ": replaced by another " + what + " since it was checked"};
    return place;
}

// What the write of a run came to, on standard output and error, and its exit code.
int reportWrite(const Command& command, const DirectoryRun& run, OpenedPlace& place, EmulatedPc& pc,
                const GivenRun& written) {
    const std::string& programName = command.programName;
    if (!written.errors.empty()) {
        // vel.exe changed since it was checked, and the answers no longer fit it.
        writeErrorLines(programName, written.errors.size(),
                        [&](size_t i) { return command.prefix(run) + printable(written.errors[i]); });
        std::cerr << programName << ": " << command.prefix(run) << "nothing was written\n";
        return setup_exit::usage;
    }
    const SetupOutcome& outcome = written.outcome;
    for (const std::string& line : written.lines()) std::cout << command.prefix(run) << inLocale(line) << "\n";
    for (const std::string& line : writeFailureLines(outcome, pc))
        std::cerr << programName << ": " << printable(run.location + "/" + line) << "\n";
    // A run that wrote neither file is not called complete (lines() leaves "Setup complete." out): it ends with
    // the closing line on standard error that a run of the dialog ends with.
    if (outcome.completed() && outcome.nothingChanged()) {
        std::string line = closingLine(programName, setupClosingWords(outcome, ""));
        std::cout << std::flush;
        std::cerr << line.insert(programName.size() + 2, command.prefix(run)) << "\n";
    }
    // The files were there when checked; a disk prompt now means one went in the meantime: a file that could not
    // be read, not a run that a key ended.
    if (outcome.interrupted()) {
        std::string moved = place.movedAway();
        std::cout << std::flush;
        std::cerr << programName << ": " << printable(run.location + "/" + pc.files().missingFile()) << ": "
                  << (moved.empty() ? "went after it was checked" : moved) << "\n";
    }
    return outcome.interrupted() ? setup_exit::fileFailed : outcome.exitCode();
}

// Writes one checked run under its place's lock: the answers are checked again against its vel.exe, and the
// sequence's own check finds each file still the one it read. The run's exit code.
int writeRun(Command& command, DirectoryRun& run) {
    if (!run.checked) return run.exitCode;
    const std::string& programName = command.programName;
    // A signal that would end the run waits until the directory is done: both files written, and the journal
    // gone with the place.
    EndingSignalsHeld held;
    ErrorOr<OpenedPlace> place = placeToWrite(command, run);
    if (!place) {
        std::cerr << programName << ": " << place.error() << "; nothing was written\n";
        return setup_exit::fileFailed;
    }
    bool lockedSinceCheck = run.lockedSinceCheck;
    if (ErrorOr<void> locked = lockedSinceCheck ? ErrorOr<void>() : place->lock(); !locked) {
        std::cerr << programName << ": " << locked.error() << "; nothing was done\n";
        return setup_exit::busy;
    }
    if (ErrorOr<void> accepted = place->acceptsWrites(); !accepted) {
        std::cerr << programName << ": " << accepted.error() << "; nothing was written\n";
        return setup_exit::fileFailed;
    }
    ScriptedConsole console;
    if (!lockedSinceCheck) command.said.write(programName, place->recoverStoppedWrites());
    EmulatedPc pc(console, place->pcOptions(command.options.driveLetter));
    GivenRun written = writeGivenAnswers(pc, run.given);
    return reportWrite(command, run, *place, pc, written);
}

// The text that a worker writes on both streams, in the order written, for its parent to write once the worker
// is done: the lines of the directories come out in the directories' order, as one process writes them.
class StreamLog {
public:
    // A stream buffer that adds what is written to the log under its stream's mark.
    class Buffer : public std::streambuf {
    public:
        Buffer(StreamLog& log, char mark) : log_(log), mark_(mark) {}

    protected:
        int overflow(int c) override {
            if (c != traits_type::eof()) log_.add(mark_, std::string(1, static_cast<char>(c)));
            return traits_type::not_eof(c);
        }
        std::streamsize xsputn(const char* text, std::streamsize count) override {
            log_.add(mark_, std::string(text, static_cast<size_t>(count)));
            return count;
        }

    private:
        StreamLog& log_;
        char mark_;
    };

    void add(char mark, const std::string& text) {
        if (text.empty()) return;
        if (bytes_.empty() || lastMark_ != mark) {
            lastMark_ = mark;
            bytes_ += mark;
            lengthAt_ = bytes_.size();
            bytes_.append(sizeof(uint64_t), '\0');
        }
        bytes_ += text;
        uint64_t length = bytes_.size() - lengthAt_ - sizeof(uint64_t);
        std::memcpy(bytes_.data() + lengthAt_, &length, sizeof length);
    }
    const std::string& bytes() const { return bytes_; }

    // Writes a worker's log to standard output and error, each part to its stream; false when it is not whole.
    static bool replay(const std::string& bytes) {
        for (size_t at = 0; at < bytes.size();) {
            uint64_t length = 0;
            if (bytes.size() - at < 1 + sizeof length) return false;
            std::memcpy(&length, bytes.data() + at + 1, sizeof length);
            if (length > bytes.size() - at - 1 - sizeof length) return false;
            std::ostream& stream = bytes[at] == 'o' ? std::cout : std::cerr;
            if (bytes[at] != 'o') std::cout << std::flush;
            stream.write(bytes.data() + at + 1 + sizeof length, static_cast<std::streamsize>(length));
            at += 1 + sizeof length + length;
        }
        return true;
    }

private:
    std::string bytes_;
    char lastMark_ = 0;
    size_t lengthAt_ = 0;
};

// The signals that end a run. While workers write, the parent passes each on to them (which hold it until the
// file they write is whole) and ends with it once they are done.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t mostWorkers = 8;
pid_t workerIds[mostWorkers];
volatile sig_atomic_t startedWorkers = 0;
volatile sig_atomic_t passedSignal = 0;

void passSignalOn(int number) {
    passedSignal = number;
    for (sig_atomic_t i = 0; i < startedWorkers; ++i) kill(workerIds[i], number);
}

// How many processes write the runs: one for a few directories; for many, several, so that the flushes of their
// files, which wait on the disk, overlap (the disk takes those of several directories about as fast as one's).
// One where two runs name the same place, which are then written in order.
size_t workersFor(const Command& command, const std::vector<DirectoryRun>& runs) {
    constexpr size_t directoriesPerWorker = 16;
    size_t written = 0;
    for (const DirectoryRun& run : runs) written += run.checked;
    if (command.placeRepeated) return 1;
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    size_t most = std::min<size_t>(mostWorkers, processors > 0 ? static_cast<size_t>(processors) : 1);
    return std::clamp<size_t>(written / directoriesPerWorker, 1, most);
}

// A worker: writes runs [from, to) with its text kept in a log, which goes into the descriptor at the end; exits
// with the worst exit code of its runs. It ends with its parent, as a kill of the command ends every write.
[[noreturn]] void runWorker(Command& command, std::vector<DirectoryRun>& runs, size_t from, size_t to, int logFile,
                            pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(setup_exit::fileFailed);
    for (int number : endingSignals) signal(number, SIG_DFL);
    // The places of the workers after this one stay open here until the exit, which closes them: only their
    // own worker locks them.
    StreamLog log;
    StreamLog::Buffer out(log, 'o'), errors(log, 'e');
    std::streambuf* standardOutput = std::cout.rdbuf(&out);
    std::streambuf* standardError = std::cerr.rdbuf(&errors);
    int exitCode = setup_exit::configured;
    for (size_t i = from; i < to; ++i) worsen(exitCode, writeRun(command, runs[i]));
    std::cout.rdbuf(standardOutput);
    std::cerr.rdbuf(standardError);
    const std::string& bytes = log.bytes();
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(logFile, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(setup_exit::transcriptFailed);
        done += static_cast<size_t>(n);
    }
    _exit(exitCode);
}

// The log that a worker left in its file, read whole.
std::string workerLog(int logFile) {
    std::string bytes;
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        ssize_t n = pread(logFile, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return bytes;
}

// Writes the checked runs, each under its place's lock, in order; in several processes where there are many,
// each taking the next directories in turn, their lines written in the directories' order. The worst exit code.
int writeRuns(Command& command, std::vector<DirectoryRun>& runs) {
    size_t workers = workersFor(command, runs);
    int exitCode = setup_exit::configured;
    if (workers <= 1) {
        for (DirectoryRun& run : runs) worsen(exitCode, writeRun(command, run));
        return exitCode;
    }
    std::cout << std::flush;
    std::cerr << std::flush;
    struct sigaction passing {}, before[std::size(endingSignals)];
    passing.sa_handler = passSignalOn;
    sigemptyset(&passing.sa_mask);
    for (size_t i = 0; i < std::size(endingSignals); ++i) sigaction(endingSignals[i], &passing, &before[i]);
    pid_t parent = getpid();
    std::vector<int> logs;
    size_t writtenHere = runs.size();  // the runs from here on, which no worker took, are written by this process
    for (size_t worker = 0; worker < workers; ++worker) {
        size_t from = runs.size() * worker / workers, to = runs.size() * (worker + 1) / workers;
        int logFile = memfd_create("setup-worker-log", MFD_CLOEXEC);
        pid_t id = logFile < 0 ? -1 : fork();
        if (id == 0) runWorker(command, runs, from, to, logFile, parent);
        if (id < 0) {
            if (logFile >= 0) close(logFile);
            writtenHere = from;
            break;
        }
        workerIds[worker] = id;
        startedWorkers = static_cast<sig_atomic_t>(worker + 1);
        logs.push_back(logFile);
        // The worker holds these places now. This process's copies of them stay open to its end, which closes
        // them all at once, rather than with a call each here (and they stay locked until the command ends).
        static std::vector<OpenedPlace>* const leftToTheEnd = new std::vector<OpenedPlace>;
        for (size_t i = from; i < to; ++i) {
            if (runs[i].opened) leftToTheEnd->push_back(std::move(*runs[i].opened));
            runs[i].opened.reset();
        }
    }
    for (size_t worker = 0; worker < logs.size(); ++worker) {
        int status = 0;
        while (waitpid(workerIds[worker], &status, 0) < 0 && errno == EINTR) {
        }
        if (!StreamLog::replay(workerLog(logs[worker])) || !WIFEXITED(status))
            worsen(exitCode, setup_exit::fileFailed);
        else
            worsen(exitCode, WEXITSTATUS(status));
        close(logs[worker]);
    }
    startedWorkers = 0;
    for (size_t i = writtenHere; i < runs.size(); ++i) worsen(exitCode, writeRun(command, runs[i]));
    for (size_t i = 0; i < std::size(endingSignals); ++i) sigaction(endingSignals[i], &before[i], nullptr);
    if (passedSignal != 0) {
        std::cout << std::flush;
        raise(passedSignal);
    }
    return exitCode;
}

}  // namespace

ErrorOr<GivenAnswers> givenAnswersOf(const JsonValue& document) {
    const JsonValue* answers = &document;
    if (document.kind == JsonValue::array) {
        answers = nullptr;
        for (const JsonValue& item : document.items) {
            const JsonValue* file = item.kind == JsonValue::object ? item.member("file") : nullptr;
            if (file != nullptr && file->kind == JsonValue::string && sameDosName(file->text, configuredExecutables[0].name))
                answers = &item;
        }
        if (answers == nullptr)
            return Failure{"no object for vel.exe in the array (setup --show --json gives none when vel.exe cannot be "
                           "read)"};
    } else if (document.kind != JsonValue::object) {
        return Failure{"neither an object of answers nor setup --show --json's array of objects"};
    }
    GivenAnswers given;
    for (const auto& [key, value] : answers->members) given.push_back(givenOf(key, value));
    return given;
}

int applySettings(const std::string& programName, const LaunchOptions& options) {
    ErrorOr<std::vector<DirectoryRun>> runs = runsOf(options);
    if (!runs) {
        std::cerr << programName << ": " << runs.error() << "\n";
        return setup_exit::usage;
    }
    Command command{programName, options, runs->size() > 1, false, {}};
    int exitCode = setup_exit::configured;
    if (!checkRuns(command, *runs)) {
        worsen(exitCode, setup_exit::usage);
        for (const DirectoryRun& run : *runs) worsen(exitCode, run.exitCode);
        return exitCode;
    }
    exitCode = options.dryRun ? showChanges(command, *runs) : writeRuns(command, *runs);
    std::cout << std::flush;
    if (std::cout) return exitCode;
    std::cerr << programName << ": the text could not be written to standard output\n";
    return std::max(exitCode, setup_exit::transcriptFailed);
}
