// Running a prompt on a fresh emulated PC with a key script, and reading its answer field, cursor and beeps.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "setup/console/screen.h"

// Row and column of the hardware cursor.
using CursorPosition = std::pair<int, int>;

// The test console, noting where the hardware cursor stands whenever the program waits for a scripted key.
class CursorNotingConsole : public ScriptedConsole {
public:
    using ScriptedConsole::ScriptedConsole;
    std::optional<uint16_t> nextKey(EmulatedPc& pc) override {
        cursorsAtKeys_.emplace_back(pc.cursorRow(), pc.cursorColumn());
        return ScriptedConsole::nextKey(pc);
    }
    const std::vector<CursorPosition>& cursorsAtKeys() const { return cursorsAtKeys_; }

private:
    std::vector<CursorPosition> cursorsAtKeys_;
};

// A prompt's run: the screen started as setup starts it (blank, attribute 07h, the writer at the top left),
// then the prompt called with the key script.
struct PromptRun {
    CursorNotingConsole console;
    EmulatedPc pc;
    bool returned = false;

    explicit PromptRun(const std::vector<uint16_t>& keys) : console(keys), pc(console) {}
    explicit PromptRun(const std::string& keys) : console(keys), pc(console) {}

    // Runs the body after startScreen; notes whether the body came back (rather than the program ending).
    void run(const std::function<void()>& body) {
        int returnCode = pc.run([&] {
            startScreen();
            body();
            returned = true;
        });
        EXPECT_EQ(returnCode, 0);
    }

    // The number of tones, each checked to be the error beep: divisor 2200 for 60 delay units.
    size_t beeps() const {
        for (const Tone& tone : pc.tones()) EXPECT_EQ(tone, (Tone{2200, 542, 60}));
        return pc.tones().size();
    }

    CursorPosition cursor() const { return {pc.cursorRow(), pc.cursorColumn()}; }
};

constexpr uint8_t normal = 0x07;
constexpr uint8_t highlight = 0x0F;
