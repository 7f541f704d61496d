// The console of the page: the screen drawn by the page's script, keys from its key events, waits that give the
// browser its turn, tones through its audio.
#pragma once

#include <cstdint>
#include <optional>

#include "host/pacer.h"
#include "pc/emulated/console.h"

class WebConsole : public Console {
public:
    explicit WebConsole(uint32_t microsecondsPerUnit);

    // The program waits for a key with the BIOS buffer empty: the run sleeps until the page hands one over.
    std::optional<uint16_t> nextKey(EmulatedPc& pc) override;
    // A key typed while the program was busy goes into the BIOS buffer, as typed at a terminal.
    std::optional<uint16_t> typedKey(EmulatedPc& pc) override;
    void show(EmulatedPc& pc) override;
    // Sleeps to the pacer's deadline, so that the page is drawn and takes events in the meantime.
    void wait(EmulatedPc& pc, uint32_t delayUnits) override;
    void tone(EmulatedPc& pc, const Tone& tone) override;

private:
    Pacer pacer_;
    bool sounding_ = false;
};
