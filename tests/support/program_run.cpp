// A run of a program on a fresh emulated PC over a scratch directory, with a key script and the text it showed.
#include "tests/support/program_run.h"

// Picks out the character bytes and passes over the attributes, so two rows that differ in colour
// alone read the same. The codes stay code page 437 bytes.
std::string KeyReadConsole::KeyRead::row(int row) const {
    std::string text;
    for (int column = 0; column < columns; ++column) text += static_cast<char>(character(row, column));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string KeyReadConsole::KeyRead::fieldAtCursor(uint8_t wanted) const {
    std::string text;
    // The field ends at the first cell in another attribute or at the right edge; it never runs on
    // into the next row.
    for (int column = cursorColumn; column < columns && attribute(cursorRow, column) == wanted; ++column)
        text += static_cast<char>(character(cursorRow, column));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::optional<uint16_t> KeyReadConsole::nextKey(EmulatedPc& pc) {
    // The state is kept before the script is asked, so the read that finds the script at its end
    // leaves an entry too.
    keyReads_.push_back(KeyRead{pc.videoMemory(), pc.cursorRow(), pc.cursorColumn(), pc.columns()});
    return ScriptedConsole::nextKey(pc);
}

ProgramRun::ProgramRun(const std::string& keys, PcOptions options) : ProgramRun(keysOf(keys), options) {}

ProgramRun::ProgramRun(const std::vector<uint16_t>& keys, PcOptions options) : console(keys) {
    // Replaces any directory the caller put in the options, and must come before the PC is built
    // from them.
    options.directory = directory.path();
    pc = std::make_unique<EmulatedPc>(console, options);
}

void ProgramRun::run(void (*entry)()) { returnCode = pc->run(entry); }

std::vector<std::string> ProgramRun::lines() const {
    std::vector<std::string> shown = pc->scrolledOffRows();
    for (int row = 0; row < EmulatedPc::rows; ++row) shown.push_back(pc->textRow(row));
    // Trimming comes first: a row of 80 spaces becomes empty and can then be dropped from the end.
    for (std::string& line : shown)
        while (!line.empty() && line.back() == ' ') line.pop_back();
    while (!shown.empty() && shown.back().empty()) shown.pop_back();
    return shown;
}

std::string ProgramRun::text() const {
    std::string joined;
    for (const std::string& line : lines()) joined += line + "\n";
    return joined;
}
