// setup --apply and --set: the answers given as values, checked and written per directory.
#include "host/apply.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "host/drive_place.h"
#include "host/printable.h"
#include "host/run_words.h"
#include "host/show.h"
#include "machine/machine.h"
#include "pc/emulated/emulated_pc.h"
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

bool readWhole(const std::string& path, std::string& text, std::string& error) {
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad()) error = "standard input could not be read";
        return !std::cin.bad();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) error = path + ": could not be read";
    return !in.bad();
}

// What one directory came to.
struct DirectoryRun {
    std::string directory;
    int exitCode = 0;
    bool checked = false;  // its vel.exe was read and the answers checked against it
    std::vector<std::string> errors;
    // The directory (or image) that was checked, by its device and inode: only that one is written.
    std::pair<dev_t, ino_t> identity;
    DrivePlace place;      // the place as it was named then
    std::string location;  // where its files are, as messages name them
};

// The place of a run opened (and for an image checked, with what a stopped run left put back first): the line
// that refuses it otherwise.
ErrorOr<OpenedPlace> openChecked(const std::string& programName, const std::string& directory,
                                 const LaunchOptions& options) {
    ErrorOr<DrivePlace> place = drivePlaceOf(directory);
    if (!place) return place.failure();
    ErrorOr<OpenedPlace> opened = OpenedPlace::open(*place, {}, options.partition);
    if (!opened || !opened->isImage()) return opened;
    for (const std::string& line : opened->recoverStoppedWrites())
        std::cerr << programName << ": " << printable(line) << "\n";
    if (std::string refused = opened->check({"vel.exe", "kelp.exe"}); !refused.empty()) return Failure{refused};
    return opened;
}

void worsen(int& exitCode, int code) {
    exitCode = std::max(exitCode, code);
}

// The files' settings that the answers would change, old and new, in setup --show --json's terms.
std::vector<std::string> changesOf(const ShownFile& file, const SetupAnswers& answers) {
    ShownFile after = file;
    putAnswersInto(answers, *reinterpret_cast<ConfigBlock*>(after.block.data()));
    std::vector<std::pair<std::string, std::string>> before = shownJsonFields(file), now = shownJsonFields(after);
    std::vector<std::string> changes;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i].first != "unshowable" && before[i].second != now[i].second)
            changes.push_back(before[i].first + ": " + before[i].second + " \u2192 " + now[i].second);
    return changes;
}

const std::pair<const char*, uint16_t> executables[] = {{"vel.exe", velSearchRecords}, {"kelp.exe", kelpSearchRecords}};

}  // namespace

std::optional<GivenAnswers> givenAnswersOf(const JsonValue& document, std::string& error) {
    const JsonValue* answers = &document;
    if (document.kind == JsonValue::array) {
        answers = nullptr;
        for (const JsonValue& item : document.items) {
            const JsonValue* file = item.kind == JsonValue::object ? item.member("file") : nullptr;
            if (file != nullptr && file->kind == JsonValue::string && sameDosName(file->text, "vel.exe"))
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
    GivenAnswers given;
    if (!options.applyFile.empty()) {
        std::string text, error;
        std::string name = options.applyFile == "-" ? "standard input" : options.applyFile;
        if (!readWhole(options.applyFile, text, error)) {
            std::cerr << programName << ": --apply: " << printable(error) << "\n";
            return setup_exit::usage;
        }
        std::optional<JsonValue> document = parseJson(text, error);
        std::optional<GivenAnswers> answers;
        if (document)
            answers = givenAnswersOf(*document, error);
        else
            error = "not JSON: " + error;
        if (!answers) {
            std::cerr << programName << ": --apply: " << printable(name) << ": " << printable(error) << "\n";
            return setup_exit::usage;
        }
        given = *answers;
    }
    for (const auto& [key, value] : options.assignments) given.push_back({key, value, value});

    std::vector<DirectoryRun> runs;
    for (const std::string& directory : options.directories) {
        runs.emplace_back();
        runs.back().directory = directory;
    }
    bool several = runs.size() > 1;
    // Paths and values come from the user: printed with their control bytes escaped.
    auto prefix = [several](const DirectoryRun& run) {
        return several ? printable(run.directory) + ": " : std::string();
    };

    // Every directory is checked before any is written: a value that one of them refuses writes nothing anywhere.
    // Each is held (open, and locked to write it) only while it is worked on, so that any number can be done.
    std::vector<std::vector<ShownFile>> files(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        DirectoryRun& run = runs[i];
        ErrorOr<OpenedPlace> place = openChecked(programName, run.directory, options);
        if (!place) {
            std::cerr << programName << ": " << place.error() << "; nothing was written\n";
            run.exitCode = setup_exit::fileFailed;
            continue;
        }
        run.identity = place->identity();
        run.place = place->place();
        run.location = run.place.location();
        ScriptedConsole console;
        // A PC with no keys: a disk prompt meets the end of the keys and ends the run.
        EmulatedPc pc(console, place->pcOptions(options.driveLetter));
        for (const std::string& line : pc.files().recoverStoppedWrites())
            std::cerr << programName << ": " << printable(line) << "\n";
        // kelp.exe is read here only where what it holds is shown: --dry-run, or a directory left alone.
        files[i].reserve(2);
        files[i].push_back(readShownFile(pc, executables[0].first, executables[0].second));
        // Written through the sequence, a missing file would bring a disk prompt, and an unreadable vel.exe ends
        // the run before anything is written: such a directory is left alone. An unreadable kelp.exe leaves
        // vel.exe to be configured, as the dialog does, and the sequence reports it. --dry-run shows what it can.
        const ShownFile& vel = files[i][0];
        bool leftAlone = !vel.error.empty() || !dosOpens(pc, "kelp.exe");
        if (options.dryRun || leftAlone)
            files[i].push_back(readShownFile(pc, executables[1].first, executables[1].second));
        for (const ShownFile& file : files[i]) {
            if (file.error.empty() || (!options.dryRun && !leftAlone)) continue;
            std::cerr << programName << ": " << printable(run.location) << "/" << file.name << ": " << file.error
                      << (options.dryRun ? "" : "; nothing was written") << "\n";
            run.exitCode = setup_exit::fileFailed;
        }
        if (!vel.error.empty() || (leftAlone && !options.dryRun)) continue;
        run.errors = checkAnswers(*reinterpret_cast<const ConfigBlock*>(vel.block.data()), given).errors;
        run.checked = true;
    }

    // A line that every checked directory gives is written once; the others name their directory.
    int exitCode = 0;
    std::vector<std::string> common;
    size_t checkedRuns = 0;
    for (const DirectoryRun& run : runs) checkedRuns += run.checked;
    for (const DirectoryRun& run : runs)
        for (const std::string& line : run.errors) {
            size_t count = 0;
            for (const DirectoryRun& other : runs)
                count += std::count(other.errors.begin(), other.errors.end(), line) > 0;
            if (count == checkedRuns && count > 0) {
                if (std::find(common.begin(), common.end(), line) == common.end()) common.push_back(line);
            } else {
                std::cerr << programName << ": " << prefix(run) << printable(line) << "\n";
            }
        }
    for (const std::string& line : common) std::cerr << programName << ": " << printable(line) << "\n";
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
            if (run.checked) {
                SetupAnswers answers =
                    checkAnswers(*reinterpret_cast<const ConfigBlock*>(files[i][0].block.data()), given).answers;
                for (const ShownFile& file : files[i]) {
                    if (!file.error.empty()) continue;
                    std::vector<std::string> changes = changesOf(file, answers);
                    std::cout << printable(run.location) << "/" << file.name << (changes.empty() ? ": nothing would change" : "")
                              << "\n";
                    for (const std::string& change : changes) std::cout << "  " << change << "\n";
                }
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
        ErrorOr<OpenedPlace> place = OpenedPlace::open(run.place, {}, options.partition, &cause);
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
            std::cerr << anotherSetupRunning(programName, place->busyPath());
            worsen(exitCode, setup_exit::busy);
            continue;
        }
        if (std::string refused = place->refusesWrites(); !refused.empty()) {
            std::cerr << programName << ": " << refused << "; nothing was written\n";
            worsen(exitCode, setup_exit::fileFailed);
            continue;
        }
        ScriptedConsole console;
        EmulatedPc pc(console, place->pcOptions(options.driveLetter));
        for (const std::string& line : pc.files().recoverStoppedWrites())
            std::cerr << programName << ": " << printable(line) << "\n";
        GivenRun written = writeGivenAnswers(pc, given);
        if (!written.errors.empty()) {
            // vel.exe changed since it was checked, and the answers no longer fit it.
            for (const std::string& line : written.errors)
                std::cerr << programName << ": " << prefix(run) << printable(line) << "\n";
            std::cerr << programName << ": " << prefix(run) << "nothing was written\n";
            worsen(exitCode, setup_exit::usage);
            continue;
        }
        const SetupOutcome& outcome = written.outcome;
        for (const std::string& message : outcome.messages()) std::cout << prefix(run) << message << "\n";
        if (outcome.completed()) std::cout << prefix(run) << "Setup complete.\n";
        for (const std::string& line : writeFailureLines(outcome, pc))
            std::cerr << programName << ": " << printable(run.location + "/" + line) << "\n";
        // The files were there when checked; a disk prompt now means one went in the meantime: a file that could
        // not be read, not a run that a key ended.
        if (outcome.interrupted()) {
            std::cout << prefix(run)
                      << (outcome.nothingChanged()
                              ? "Ended at a disk prompt: nothing was changed.\n"
                              : "Ended at a disk prompt for kelp.exe: kelp.exe was not changed.\n");
            std::string moved = place->movedAway();
            std::cerr << programName << ": " << printable(run.location + "/" + pc.files().missingFile()) << ": "
                      << (moved.empty() ? "went after it was checked" : moved) << "\n";
        }
        worsen(exitCode, outcome.interrupted() ? setup_exit::fileFailed : outcome.exitCode());
    }
    std::cout << std::flush;
    return std::cout ? exitCode : std::max(exitCode, setup_exit::transcriptFailed);
}
