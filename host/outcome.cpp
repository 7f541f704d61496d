// What a run of setup came to, from what the program kept of the run.
#include "host/outcome.h"

namespace {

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

std::string SetupOutcome::message(int file) const {
    return messageOf(kept.files[file], configuredExecutables[file].name);
}

std::vector<std::string> SetupOutcome::messages() const {
    std::vector<std::string> shown;
    for (int file = 0; file < 2; ++file)
        if (std::string shownMessage = message(file); !shownMessage.empty()) shown.push_back(shownMessage);
    return shown;
}

std::vector<std::string> SetupOutcome::configured() const {
    std::vector<std::string> names;
    for (int file = 0; file < 2; ++file)
        if (kept.files[file] == fileConfigured) names.push_back(configuredExecutables[file].name);
    return names;
}

int SetupOutcome::exitCode() const {
    // An interrupted run can only have come as far as vel.exe's write; a failed one leaves vel.exe as it was, so
    // only a configured vel.exe makes it a run ended after a change.
    if (interrupted()) return nothingChanged() ? setup_exit::interrupted : setup_exit::interruptedAfterVel;
    for (uint8_t result : kept.files)
        if (result == fileNotRead || result == fileNoBlock || result == fileNotWritten) return setup_exit::fileFailed;
    return completed() ? setup_exit::configured : setup_exit::fileFailed;
}

SetupOutcome lastSetupOutcome() {
    return SetupOutcome{setupRunOutcome};
}
