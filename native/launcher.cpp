// The native launcher shared by build/setup and build/title.
#include "native/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "host/printable.h"
#include "host/transcript.h"
#include "native/exit_codes.h"
#include "native/write_all.h"

namespace {

// title stopped by Ctrl-C, Ctrl-\, SIGINT, SIGTERM or SIGQUIT natively ends with the code of an interrupted setup.
void endTitleAtOnce(int) { _exit(title_exit::stopped); }

std::string terminalType() {
    const char* type = std::getenv("TERM");
    return type != nullptr && *type != '\0' ? type : "unset";
}

}  // namespace

OpenedDescriptor::~OpenedDescriptor() {
    if (descriptor >= 0) close(descriptor);
}

namespace {

// Where the screen is drawn and how the keys are read. A terminal on standard output shows the screen; the keys
// come from standard input either way, typed at the terminal or piped. With only the keys typed at a terminal
// (setup | tee log), the screen is drawn on the controlling terminal and its text still goes to standard output
// at the end. Without a terminal to draw on (or one that cannot place its cursor), the screen's text is written
// out at the end instead.
struct Streams {
    bool keysTyped = isatty(STDIN_FILENO) != 0;
    bool drawOnOutput = isatty(STDOUT_FILENO) != 0;
};

// The terminal view of the run, when there is a terminal to draw on that can be; the exit code when the run must
// not start (a terminal too narrow).
std::optional<int> openTerminal(const RunRequest& request, const Streams& streams, FinishedRun& run) {
    run.controllingTerminal.descriptor =
        streams.drawOnOutput || !streams.keysTyped ? -1 : open("/dev/tty", O_RDWR | O_CLOEXEC);
    int drawDescriptor = streams.drawOnOutput ? STDOUT_FILENO : run.controllingTerminal.descriptor;
    if (drawDescriptor < 0) return std::nullopt;
    TerminalConsole::Check check = TerminalConsole::checkTerminal(drawDescriptor);
    if (check.tooNarrow) {
        std::cerr << request.programName << ": " << check.message << "\n";
        return setup_exit::usage;
    }
    // Keys typed at such a terminal go as a line at a time, echoed by the terminal: say why nothing is drawn.
    if (check.unusable && streams.keysTyped) {
        std::cerr << request.programName << ": TERM=" << printable(terminalType()) << " " << check.message
                  << ": printing the text line by line\n";
    }
    if (check.unusable) return std::nullopt;
    try {
        // title reads no keys: Ctrl-C and Ctrl-\ typed at the terminal are the way to stop it.
        run.terminal.emplace(TerminalConsole::Settings{STDIN_FILENO, drawDescriptor, streams.keysTyped,
                                                       request.options.delayUnitMicroseconds, request.options.quiet,
                                                       !request.readsKeys});
    } catch (const std::runtime_error&) {
        run.terminal.reset();
    }
    return std::nullopt;
}

// The pipe console, where no terminal is drawn on.
void openPipe(const RunRequest& request, const Streams& streams, FinishedRun& run) {
    // Keys typed a line at a time at a terminal that cannot be drawn on: the questions are written to it before
    // each key is read, not only at the end.
    bool typedAtTextTerminal = streams.keysTyped && streams.drawOnOutput;
    // Ctrl-C and Ctrl-\ typed there reach setup as the keys they are, as at a terminal that is drawn on.
    run.pipe.emplace(STDIN_FILENO, request.options.delayUnitMicroseconds, typedAtTextTerminal ? STDOUT_FILENO : -1,
                     streams.keysTyped && request.readsKeys);
    // title changes no file and has no terminal to restore here: a signal that ends it ends it at once.
    if (!request.readsKeys) {
        signal(SIGINT, endTitleAtOnce);
        signal(SIGTERM, endTitleAtOnce);
        signal(SIGQUIT, endTitleAtOnce);
    }
}

// Runs the program to its end; the exit code when the terminal view stopped it (a signal, Ctrl-Break for title).
std::optional<int> runProgram(const RunRequest& request, const Streams& streams, FinishedRun& run) {
    try {
        run.returnCode = run.pc->run(request.entry);
    } catch (const TerminalSignal& ended) {
        // The terminal as it was, the screen left on it unless the terminal has gone; then the signal's own end.
        run.terminal->finish(ended.number == SIGHUP || !streams.drawOnOutput ? nullptr : run.pc.get());
        // title: SIGINT, SIGTERM and SIGQUIT (Ctrl-C and Ctrl-\ where the terminal keeps its signals) stop it;
        // SIGHUP, the terminal gone, ends it as the signal does.
        if (!request.readsKeys && ended.number != SIGHUP) return title_exit::stopped;
        signal(ended.number, SIG_DFL);
        raise(ended.number);
        return signalledExit(ended.number);
    } catch (const TerminalBreak&) {
        run.terminal->finish(streams.drawOnOutput ? run.pc.get() : nullptr);
        return title_exit::stopped;
    }
    return std::nullopt;
}

}  // namespace

LaunchEnd launch(const RunRequest& request) {
    PcOptions pcOptions = request.pcOptions;
    pcOptions.adapter = request.options.monochrome ? Adapter::monochrome : Adapter::colour;
    pcOptions.driveLetter = request.options.driveLetter;
    Streams streams;
    auto run = std::make_unique<FinishedRun>();
    if (std::optional<int> refused = openTerminal(request, streams, *run)) return {nullptr, *refused};
    if (!run->terminal) openPipe(request, streams, *run);
    std::optional<TerminalConsole>& terminal = run->terminal;
    Console& console = terminal ? static_cast<Console&>(*terminal) : static_cast<Console&>(*run->pipe);
    // Which image a disk prompt's key put in: a line on standard error at once; a drawn terminal shows it under
    // the PC's screen instead.
    if (!terminal)
        pcOptions.diskChanged = [&request](const std::string& inDrive) {
            std::string line = request.programName + ": drive " + request.options.driveLetter + ": now holds " +
                               printable(inDrive) + "\n";
            writeAll(STDERR_FILENO, line);
        };

    run->pc = std::make_unique<EmulatedPc>(console, pcOptions);
    if (std::optional<int> stopped = runProgram(request, streams, *run)) return {nullptr, *stopped};

    // Drawn on the controlling terminal, the final screen is not printed there: the text shown goes to
    // standard output, which tee shows again.
    if (terminal) terminal->finish(streams.drawOnOutput ? run->pc.get() : nullptr);
    if (!terminal || !streams.drawOnOutput) {
        // A closed pipe on standard output is reported as any other failure to write, not by SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        std::string text = run->pipe ? run->pipe->textNotWritten(*run->pc) : transcriptOf(*run->pc);
        if (int error = writeAll(STDOUT_FILENO, text); error != 0) {
            std::cerr << request.programName << ": the text shown could not be written to standard output: "
                      << std::strerror(error) << "\n";
            return {nullptr, setup_exit::transcriptFailed};
        }
    }
    return {std::move(run)};
}
