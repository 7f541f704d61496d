// The text that a run showed.
#include "host/transcript.h"

#include "host/cp437.h"
#include "pc/emulated/emulated_pc.h"

// Blank rows are dropped only from the end, after both sources are joined, so blank lines between
// two texts stay.
std::vector<std::string> transcriptLines(const EmulatedPc& pc) {
    std::vector<std::string> lines;
    for (const std::string& row : pc.scrolledOffRows()) lines.push_back(screenRowText(row));
    // In a graphics mode the rows that scrolled off earlier are still returned; only the final
    // screen's rows are left out.
    if (!pc.graphicsMode())
        for (int row = 0; row < EmulatedPc::rows; ++row) lines.push_back(screenRowText(pc.textRow(row)));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::string transcriptOf(const EmulatedPc& pc) {
    std::string text;
    for (const std::string& line : transcriptLines(pc)) text += line + "\n";
    return text;
}
