// The console of the page: the screen drawn by the page's script, keys from its key events, waits that give the
// browser its turn, tones through its audio.
#pragma once

#include <cstdint>
#include <optional>

#include "host/pacer.h"
#include "pc/emulated/console.h"

// The page's waits are called directly (web/console_waits.cpp), never through the console's virtuals: a waiting
// function in the module's table would make every indirect call of its wasm type one that can wait.
class WebConsole : public Console {
public:
    explicit WebConsole(uint32_t microsecondsPerUnit);
    ~WebConsole() override;
    WebConsole(const WebConsole&) = delete;
    WebConsole& operator=(const WebConsole&) = delete;

    // The console of the run in progress, if any (the page runs one program at a time; its settings form runs
    // the programs on scripted consoles of its own, which never wait).
    static WebConsole* running();

    // The program waits for a key with the BIOS buffer empty: the run sleeps until the page hands one over.
    std::optional<uint16_t> keyFromPage(EmulatedPc& pc);
    // Sleeps to the pacer's deadline, so that the page is drawn and takes events in the meantime.
    void waitOnPage(EmulatedPc& pc, uint32_t delayUnits);

    // Never called: the page's console waits go through keyFromPage and waitOnPage. Each ends the page's module
    // (abort) if a call ever comes this way, so that the browser tests catch it.
    std::optional<uint16_t> nextKey(EmulatedPc& pc) override;
    void wait(EmulatedPc& pc, uint32_t delayUnits) override;

    // A key typed while the program was busy goes into the BIOS buffer, as typed at a terminal.
    std::optional<uint16_t> typedKey(EmulatedPc& pc) override;
    void show(EmulatedPc& pc) override;
    void tone(EmulatedPc& pc, const Tone& tone) override;

private:
    Pacer pacer_;
    bool sounding_ = false;
};
