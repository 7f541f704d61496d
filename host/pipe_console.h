// The console when standard input is not a terminal: each byte is a key, handed over only when asked for.
#pragma once

#include <cstdio>
#include <string>

#include "host/pacer.h"
#include "pc/emulated/console.h"

class PipeConsole : public Console {
public:
    PipeConsole(int inputDescriptor, uint32_t microsecondsPerUnit);

    // A key goes into the BIOS buffer only when the program waits for one with the buffer empty, so piped keys
    // are never discarded as type-ahead; a key-waiting test alone never takes one.
    std::optional<uint16_t> nextKey(EmulatedPc& pc) override;
    void wait(EmulatedPc& pc, uint32_t delayUnits) override;

private:
    bool fill();  // reads more input; false at its end

    int input_;
    Pacer pacer_;
    std::string pending_;
    bool ended_ = false;
    bool lastWasCarriageReturn_ = false;
};
