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
constexpr int titleStoppedExit = title_exit::stopped;

void endTitleAtOnce(int) { _exit(titleStoppedExit); }

std::string terminalType() {
    const char* type = std::getenv("TERM");
    return type != nullptr && *type != '\0' ? type : "unset";
}

}  // namespace

OpenedDescriptor::~OpenedDescriptor() {
    if (descriptor >= 0) close(descriptor);
}

LaunchEnd launch(const RunRequest& request) {
    PcOptions pcOptions = request.pcOptions;
    pcOptions.adapter = request.options.monochrome ? Adapter::monochrome : Adapter::colour;
    pcOptions.driveLetter = request.options.driveLetter;

    // A terminal on standard output shows the screen; the keys come from standard input either way, typed at
    // the terminal or piped. With only the keys typed at a terminal (setup | tee log), the screen is drawn on the
    // controlling terminal and its text still goes to standard output at the end. Without a terminal to draw on
    // (or one that cannot place its cursor), the screen's text is written out at the end instead.
    bool keysTyped = isatty(STDIN_FILENO) != 0;
    bool drawOnOutput = isatty(STDOUT_FILENO) != 0;
    auto run = std::make_unique<FinishedRun>();
    run->controllingTerminal.descriptor = drawOnOutput || !keysTyped ? -1 : open("/dev/tty", O_RDWR | O_CLOEXEC);
    int drawDescriptor = drawOnOutput ? STDOUT_FILENO : run->controllingTerminal.descriptor;
    std::optional<TerminalConsole>& terminal = run->terminal;
    std::optional<PipeConsole>& pipe = run->pipe;
    if (drawDescriptor >= 0) {
        TerminalConsole::Check check = TerminalConsole::checkTerminal(drawDescriptor);
        if (check.tooNarrow) {
            std::cerr << request.programName << ": " << check.message << "\n";
            return {nullptr, setup_exit::usage};
        }
        // Keys typed at such a terminal go as a line at a time, echoed by the terminal: say why nothing is drawn.
        if (check.unusable && keysTyped) {
            std::cerr << request.programName << ": TERM=" << printable(terminalType()) << " " << check.message
                      << ": printing the text line by line\n";
        }
        if (!check.unusable) {
            try {
                // title reads no keys: Ctrl-C and Ctrl-\ typed at the terminal are the way to stop it.
                terminal.emplace(TerminalConsole::Settings{STDIN_FILENO, drawDescriptor, keysTyped,
                                                           request.options.delayUnitMicroseconds, request.options.quiet,
                                                           !request.readsKeys});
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
        pipe.emplace(STDIN_FILENO, request.options.delayUnitMicroseconds, typedAtTextTerminal ? STDOUT_FILENO : -1,
                     keysTyped && request.readsKeys);
        // title changes no file and has no terminal to restore here: a signal that ends it ends it at once.
        if (!request.readsKeys) {
            signal(SIGINT, endTitleAtOnce);
            signal(SIGTERM, endTitleAtOnce);
            signal(SIGQUIT, endTitleAtOnce);
        }
    }
    Console& console = terminal ? static_cast<Console&>(*terminal) : static_cast<Console&>(*pipe);
    // Which image a disk prompt's key put in: a line on standard error at once; a drawn terminal shows it under
    // the PC's screen instead.
    if (!terminal)
        pcOptions.diskChanged = [&request](const std::string& inDrive) {
            std::string line = request.programName + ": drive " + request.options.driveLetter + ": now holds " +
                               printable(inDrive) + "\n";
            writeAll(STDERR_FILENO, line);
        };

    run->pc = std::make_unique<EmulatedPc>(console, pcOptions);
    EmulatedPc& pc = *run->pc;
    try {
        run->returnCode = pc.run(request.entry);
    } catch (const TerminalSignal& ended) {
        // The terminal as it was, the screen left on it unless the terminal has gone; then the signal's own end.
        terminal->finish(ended.number == SIGHUP || !drawOnOutput ? nullptr : &pc);
        // title: SIGINT, SIGTERM and SIGQUIT (Ctrl-C and Ctrl-\ where the terminal keeps its signals) stop it;
        // SIGHUP, the terminal gone, ends it as the signal does.
        if (!request.readsKeys && ended.number != SIGHUP) return {nullptr, titleStoppedExit};
        signal(ended.number, SIG_DFL);
        raise(ended.number);
        return {nullptr, signalledExit(ended.number)};
    } catch (const TerminalBreak&) {
        terminal->finish(drawOnOutput ? &pc : nullptr);
        return {nullptr, titleStoppedExit};
    }

    // Drawn on the controlling terminal, the final screen is not printed there: the text shown goes to
    // standard output, which tee shows again.
    if (terminal) terminal->finish(drawOnOutput ? &pc : nullptr);
    if (!terminal || !drawOnOutput) {
        // A closed pipe on standard output is reported as any other failure to write, not by SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        std::string text = pipe ? pipe->textNotWritten(pc) : transcriptOf(pc);
        if (int error = writeAll(STDOUT_FILENO, text); error != 0) {
            std::cerr << request.programName << ": the text shown could not be written to standard output: "
                      << std::strerror(error) << "\n";
            return {nullptr, setup_exit::transcriptFailed};
        }
    }
    return {std::move(run), 0};
}
