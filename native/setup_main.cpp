// build/setup: the setup program on an emulated PC. The command chooses between the dialog, --show and --apply
// (or --set), and takes the directory's lock for the dialog itself.
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <iostream>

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

// The dialog on the PC's screen, over the directory opened once and locked: two setups patching the same files
// at once could leave each file with another run's answers, so every file of the run is opened through it.
int runDialog(const std::string& name, const LaunchOptions& options) {
    std::shared_ptr<HostDirectory> directory = HostDirectory::open(options.directory);
    int openError = errno;
    if (!directory) {
        std::cerr << name << ": " << printable(options.directory)
                  << ": the directory cannot be opened: " << std::strerror(openError) << "\n";
        return setup_exit::fileFailed;
    }
    if (!directory->lock()) {
        std::cerr << anotherSetupRunning(name, options.directory);
        return setup_exit::busy;
    }
    for (const std::string& line : HostDrive(directory, options.directory).recoverStoppedWrites({}))
        std::cerr << name << ": " << printable(line) << "\n";

    LaunchEnd end = launch({name, runSetup, options, directory, true});
    if (!end.run) return end.exitCode;
    // The screen does not say when a run left the files as they were: one line does, on standard error, after
    // the terminal has been given back.
    SetupOutcome outcome = lastSetupOutcome();
    for (const std::string& line : writeFailureLines(outcome, *end.run->pc))
        std::cerr << name << ": " << printable(options.directory + "/" + line) << "\n";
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
    if (options.show) return showSettings(name, options.directories, options.driveLetter, options.json);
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
