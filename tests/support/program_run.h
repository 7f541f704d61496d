// A run of a program on a fresh emulated PC over a scratch directory, with a key script and the text it showed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "tests/support/fixtures.h"

struct ProgramRun {
    ScratchDirectory directory;
    ScriptedConsole console;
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
