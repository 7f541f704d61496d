// What a run of setup came to, read from the messages it showed.
#include "host/outcome.h"

#include "host/transcript.h"

namespace {

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

}  // namespace

int SetupOutcome::exitCode() const {
    // An interrupted run can only have come as far as vel.exe's write; a failed one leaves vel.exe as it was, so
    // only a configured vel.exe makes it a run ended after a change.
    if (interrupted) return configured.empty() ? setup_exit::interrupted : setup_exit::interruptedAfterVel;
    for (const std::string& message : messages)
        if (startsWith(message, "Error ")) return setup_exit::fileFailed;
    return completed ? setup_exit::configured : setup_exit::fileFailed;
}

SetupOutcome setupOutcomeOf(const EmulatedPc& pc) {
    SetupOutcome outcome;
    bool velUnreadable = false;
    // Each message stands on a line of its own; no question or prompt line starts so.
    for (const std::string& line : transcriptLines(pc)) {
        if (line == "Setup complete.") outcome.completed = true;
        if (!startsWith(line, "Configured ") && !startsWith(line, "Error reading ") &&
            !startsWith(line, "Error writing "))
            continue;
        outcome.messages.push_back(line);
        if (line == "Error reading vel.exe") velUnreadable = true;
        if (startsWith(line, "Configured ")) outcome.configured.push_back(line.substr(std::string("Configured ").size()));
        if (!startsWith(line, "Error reading ")) outcome.writeTried = true;
    }
    // The run has two ends of its own: "Setup complete." and an unreadable vel.exe. Any other end was a key's.
    outcome.interrupted = !outcome.completed && !velUnreadable;
    return outcome;
}
