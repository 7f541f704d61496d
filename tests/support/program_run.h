// A run of a program on a fresh emulated PC over a scratch directory, with a key script and the text it showed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "tests/support/fixtures.h"

// The scripted console that also keeps the screen and the hardware cursor as they stood at every key read that
// waited for the script (the BIOS buffer empty): the state in which the user sees a question.
class KeyReadConsole : public ScriptedConsole {
public:
    struct KeyRead {
        std::vector<uint8_t> videoMemory;
        int cursorRow;
        int cursorColumn;
        int columns;

        uint8_t character(int row, int column) const { return videoMemory[2 * (row * columns + column)]; }
        uint8_t attribute(int row, int column) const { return videoMemory[2 * (row * columns + column) + 1]; }
        // The text row, trailing blanks trimmed.
        std::string row(int row) const;
        std::string cursorLine() const { return row(cursorRow); }
        // The characters from the cursor on that stand in the attribute, trailing blanks trimmed.
        std::string fieldAtCursor(uint8_t attribute) const;
    };

    using ScriptedConsole::ScriptedConsole;
    std::optional<uint16_t> nextKey(EmulatedPc& pc) override;
    // One entry for each key handed to the program, and one for the read that found the script at its end.
    const std::vector<KeyRead>& keyReads() const { return keyReads_; }

private:
    std::vector<KeyRead> keyReads_;
};

struct ProgramRun {
    ScratchDirectory directory;
    KeyReadConsole console;
    std::unique_ptr<EmulatedPc> pc;
    int returnCode = -1;

    explicit ProgramRun(const std::string& keys = "", PcOptions options = {});
    explicit ProgramRun(const std::vector<uint16_t>& keys, PcOptions options = {});

    // Runs the program's entry function until the program end.
    void run(void (*entry)());

    // Every text line the run showed: the rows that scrolled off the top, then the 25 rows of the screen, as
    // stored (code page 437), trailing blanks trimmed, trailing empty lines dropped.
    std::vector<std::string> lines() const;
    // The same lines, each ended by "\n".
    std::string text() const;
};
