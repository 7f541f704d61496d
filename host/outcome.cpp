// What a run of setup came to, from what the program kept of the run.
#include "host/outcome.h"

#include "setup/sequence/run_outcome.h"

namespace {

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// The message that the program showed for the file, in its words, or empty when the run never came to it.
std::string messageOf(uint8_t result, const std::string& name) {
    switch (result) {
        case fileConfigured: return "Configured " + name;
        case fileNotRead:
        case fileNoBlock: return "Error reading " + name;
        case fileNotWritten: return "Error writing " + name;
        default: return "";
    }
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

SetupOutcome setupOutcomeOf(const EmulatedPc&) {
    SetupOutcome outcome;
    const char* const names[2] = {"vel.exe", "kelp.exe"};
    for (int file = 0; file < 2; ++file) {
        uint8_t result = setupRunOutcome.files[file];
        std::string message = messageOf(result, names[file]);
        if (message.empty()) continue;
        outcome.messages.push_back(message);
        if (result == fileConfigured) outcome.configured.push_back(names[file]);
    }
    outcome.completed = setupRunOutcome.end == runComplete;
    outcome.interrupted = setupRunOutcome.end == runInterrupted;
    return outcome;
}
