// What a run came to, in words shared by the page and the native launchers: what ended it and the closing line;
// setup's words and title's are each in a file of their own, so that a program links only its own.
#include "host/run_words.h"

#include "pc/emulated/emulated_pc.h"

std::string endingKeyOf(const EmulatedPc& pc) {
    if (pc.inputEnded()) return "the end of the keys";
    return pc.lastKeyRead() == uint16_t{0x0000} ? "Ctrl-Break" : "Ctrl-C";
}

std::string closingLine(const std::string& programName, const std::string& sentence) {
    std::string text = sentence;
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    if (!text.empty() && text.back() == '.') text.pop_back();
    return programName + ": " + text;
}
