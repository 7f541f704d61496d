// The text that a run showed, for standard output when it is not a terminal.
#pragma once

#include <string>
#include <vector>

class EmulatedPc;

// Every row that scrolled off the top, then the rows of the final text screen, as UTF-8 lines;
// trailing blanks trimmed and trailing empty lines dropped. Empty when the final screen is graphics.
std::string transcriptOf(const EmulatedPc& pc);

// The same text as lines, without their line ends.
std::vector<std::string> transcriptLines(const EmulatedPc& pc);
