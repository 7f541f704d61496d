// The console when standard input is not a terminal: each byte is a key, handed over only when asked for.
#pragma once

#include <cstdio>
#include <string>

#include "host/pacer.h"
#include "pc/emulated/console.h"

class PipeConsole : public Console {
public:
    // With a textDescriptor, the lines of text shown so far are written there before each key is read, down to
    // the cursor's line, each line once: for keys typed a line at a time at a terminal that cannot be drawn on.
    // With breakKeysAsSignals, the input is a terminal that reads a line at a time, whose driver turns Ctrl-C and
    // Ctrl-\ into signals: those it sends are handed to the program as those keys, at once.
    PipeConsole(int inputDescriptor, uint32_t microsecondsPerUnit, int textDescriptor = -1,
                bool breakKeysAsSignals = false);
    ~PipeConsole() override;
    PipeConsole(const PipeConsole&) = delete;
    PipeConsole& operator=(const PipeConsole&) = delete;

    // A key goes into the BIOS buffer only when the program waits for one with the buffer empty, so piped keys
    // are never discarded as type-ahead; a key-waiting test alone never takes one.
    std::optional<uint16_t> nextKey(EmulatedPc& pc) override;
    void wait(EmulatedPc& pc, uint32_t delayUnits) override;

    // The text shown that has not been written to the text descriptor yet: all of it without one.
    std::string textNotWritten(const EmulatedPc& pc) const;

private:
    bool fill();  // reads more input, or wakes for a break key signalled; false at the input's end
    void writeNewLines(const EmulatedPc& pc);

    int textDescriptor_;
    size_t linesWritten_ = 0;

    int input_;
    Pacer pacer_;
    std::string pending_;
    bool ended_ = false;
    bool lastWasCarriageReturn_ = false;
    bool breakKeysAsSignals_;
};
