// The text that a run showed.
#include "host/transcript.h"

#include <vector>

#include "host/cp437.h"
#include "pc/emulated/emulated_pc.h"

std::string transcriptOf(const EmulatedPc& pc) {
    std::vector<std::string> lines;
    for (const std::string& row : pc.scrolledOffRows()) lines.push_back(screenRowText(row));
    if (!pc.graphicsMode())
        for (int row = 0; row < EmulatedPc::rows; ++row) lines.push_back(screenRowText(pc.textRow(row)));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}
