// What a run of setup came to, in words shared by the page and the native launcher.
#include "host/run_words.h"

#include "pc/emulated/emulated_pc.h"

std::vector<std::string> writeFailureLines(const SetupOutcome& outcome, const EmulatedPc& pc) {
    std::vector<std::string> lines;
    for (int file = 0; file < 2; ++file) {
        if (outcome.kept.files[file] != fileNotWritten) continue;
        std::string cause = "it is no longer the file that was read (its settings' search area changed since)";
        for (const auto& [name, failure] : pc.files().writeFailures())
            if (name == configuredExecutables[file].name) cause = failure;
        lines.push_back(std::string(configuredExecutables[file].name) + ": not written: " + cause);
    }
    return lines;
}

std::string setupClosingWords(const SetupOutcome& outcome, const std::string& endingKey) {
    if (outcome.interrupted()) {
        if (outcome.nothingChanged()) return "Ended by " + endingKey + ": nothing was changed.";
        const std::string kelp = configuredExecutables[1].name;
        return "Ended by " + endingKey + " before " + kelp + " was configured: " + kelp + " was not changed.";
    }
    if (outcome.nothingChanged()) return "Nothing was changed.";
    return "";
}
