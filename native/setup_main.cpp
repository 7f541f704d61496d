// build/setup: the setup program on an emulated PC. The command chooses between the dialog, --show and --apply
// (or --set), and takes the directory's lock for the dialog itself.
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "host/drive_place.h"
#include "host/outcome.h"
#include "host/printable.h"
#include "host/run_words.h"
#include "host/show.h"
#include "native/apply.h"
#include "native/command_line.h"
#include "native/launcher.h"
#include "native/program_options.h"
#include "pc/emulated/host_drive.h"
#include "setup/sequence/setup.h"

namespace {

// The place of the dialog with the images that the disk prompt puts in after it, opened.
ErrorOr<OpenedPlace> dialogPlace(const LaunchOptions& options) {
    DrivePlace named = TRY(drivePlaceOf(options.place()));
    std::vector<DrivePlace> nextImages;
    for (const std::string& next : options.nextImages) nextImages.push_back(TRY(drivePlaceOf(next)));
    return OpenedPlace::open(named, nextImages, options.partition);
}

// The dialog on the PC's screen, over the place opened once and locked: two setups patching the same files at
// once could leave each file with another run's answers, so every file of the run is opened through it. An image
// that cannot be read or written, or whose files' chains are not sound, is refused before anything is done.
int runDialog(const std::string& name, const LaunchOptions& options) {
    ErrorOr<OpenedPlace> opened = dialogPlace(options);
    if (!opened) {
        std::cerr << name << ": " << printable(opened.error()) << "\n";
        return setup_exit::fileFailed;
    }
    OpenedPlace& place = opened.value();
    if (ErrorOr<void> locked = place.lock(); !locked) {
        std::cerr << name << ": " << locked.error() << "; nothing was done\n";
        return setup_exit::busy;
    }
    for (const std::string& line : place.recoverStoppedWrites()) std::cerr << name << ": " << printable(line) << "\n";
    if (ErrorOr<void> accepted = place.acceptsWrites(); !accepted) {
        std::cerr << name << ": " << accepted.error() << "; nothing was done\n";
        return setup_exit::fileFailed;
    }
    const auto& [vel, kelp] = configuredExecutables;
    if (ErrorOr<void> checked = place.check({vel.name, kelp.name}); !checked) {
        std::cerr << name << ": " << checked.error() << elsewhereOnTheImage(place.place(), options.partition, vel.name)
                  << "; nothing was done\n";
        return setup_exit::fileFailed;
    }

    LaunchEnd end = launch({name, runSetup, options, place.pcOptions(options.driveLetter), true});
    if (!end.run) return end.exitCode;
    // The screen does not say when a run left the files as they were: one line does, on standard error, after
    // the terminal has been given back.
    SetupOutcome outcome = lastSetupOutcome();
    // Ended at a disk prompt: which place is the drive, which the prompt does not say, and where the file is.
    if (const std::string& missing = end.run->pc->files().missingFile(); !missing.empty()) {
        const DrivePlace& drive = place.place();
        std::string where = drive.image ? "the disk image " + (drive.directory.empty() ? drive.path : drive.location())
                                        : "the directory " + absolutePlace(drive.path);
        std::cerr << name << ": drive " << options.driveLetter << ": is " << printable(where) << ", which holds no "
                  << missing
                  << elsewhereOnTheImage(drive, options.partition, missing)
                  << (drive.image ? "" : " (-C names another directory or a disk image)") << "\n";
    }
    for (const std::string& line : writeFailureLines(outcome, *end.run->pc))
        std::cerr << name << ": " << printable(place.place().location() + "/" + line) << "\n";
    std::string closing = setupClosingWords(outcome, endingKeyOf(*end.run->pc));
    if (!closing.empty()) std::cerr << closingLine(name, closing) << "\n";
    return outcome.exitCode();
}

int setupCommand(int argc, char** argv) {
    std::string name = calledName(setupCommandLine.name, argc, argv);
    CommandLineProgram program = setupCommandLine;
    program.name = name.c_str();
    ParsedCommandLine parsed = parseCommandLine(program, std::vector<std::string>(argv + 1, argv + argc));
    if (std::optional<int> ended = endWithoutRun(name, parsed)) return *ended;
    const LaunchOptions& options = *parsed.options;
    if (options.givesAnswers()) {
        // A closed pipe on standard output is a failure to write like any other (exit code 6), not a SIGPIPE that
        // would end the run between two directories.
        signal(SIGPIPE, SIG_IGN);
        return applySettings(name, options);
    }
    if (options.showsSettings()) return showSettings(name, options.directories(), options.driveLetter, options.json, options.partition);
    return runDialog(name, options);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return setupCommand(argc, argv);
    } catch (...) {
        return unexpectedEnd(calledName(setupCommandLine.name, argc, argv));
    }
}
