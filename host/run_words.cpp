// What a run came to, in words shared by the page and the native launchers.
#include "host/run_words.h"

#include <filesystem>

#include "machine/machine.h"
#include "pc/emulated/emulated_pc.h"
#include "title/title.h"

std::string endingKeyOf(const EmulatedPc& pc) {
    if (pc.inputEnded()) return "the end of the keys";
    return pc.lastKeyRead() == uint16_t{0x0000} ? "Ctrl-Break" : "Ctrl-C";
}

std::vector<std::string> writeFailureLines(const SetupOutcome& outcome, const EmulatedPc& pc) {
    static const char* const names[2] = {"vel.exe", "kelp.exe"};
    std::vector<std::string> lines;
    for (int file = 0; file < 2; ++file) {
        if (outcome.kept.files[file] != fileNotWritten) continue;
        std::string cause = "it is no longer the file that was read (its settings' search area changed since)";
        for (const auto& [name, failure] : pc.files().writeFailures())
            if (name == names[file]) cause = failure;
        lines.push_back(std::string(names[file]) + ": not written: " + cause);
    }
    return lines;
}

std::string setupClosingWords(const SetupOutcome& outcome, const std::string& endingKey) {
    if (outcome.interrupted()) {
        if (outcome.nothingChanged()) return "Ended by " + endingKey + ": nothing was changed.";
        return "Ended by " + endingKey + " before kelp.exe was configured: kelp.exe was not changed.";
    }
    if (outcome.nothingChanged()) return "Nothing was changed.";
    return "";
}

TitleOutcome titleOutcomeOf(const EmulatedPc& pc) {
    if (pc.pictureShown()) return TitleOutcome::shown;
    if (pc.adapter() == Adapter::monochrome) return TitleOutcome::monochrome;
    // title tests for a waiting key before it opens the picture, and again after reading it: a picture that was
    // never opened, or was there in full, gave way to a key.
    if (pc.files().openCount(pictureName) == 0) return TitleOutcome::keyWaiting;
    // The picture as DOS finds it: its name in any case, the same file that title opened.
    pc::Fcb fcb{};
    parseFileName(pictureName, &fcb);
    std::string path = pc.files().findFile(fcb);
    if (path.empty()) return TitleOutcome::noPicture;
    std::error_code error;
    return std::filesystem::file_size(path, error) < pictureBytes ? TitleOutcome::pictureTooShort
                                                                   : TitleOutcome::keyWaiting;
}

std::string titleWords(TitleOutcome outcome) {
    switch (outcome) {
        case TitleOutcome::shown: return "Showed veltitle.pic.";
        case TitleOutcome::monochrome: return "No picture was shown: the adapter is monochrome.";
        case TitleOutcome::keyWaiting: return "No picture was shown: a key was waiting.";
        case TitleOutcome::noPicture: return "No picture was shown: there is no veltitle.pic.";
        case TitleOutcome::pictureTooShort:
            return "No picture was shown: veltitle.pic is shorter than 10,000 bytes.";
    }
    return "";
}

std::string closingLine(const std::string& programName, const std::string& sentence) {
    std::string text = sentence;
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    if (!text.empty() && text.back() == '.') text.pop_back();
    return programName + ": " + text;
}
