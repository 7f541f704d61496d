// The outside world of the emulated PC: keys coming in, the screen going out, time passing, tones sounding.
#pragma once

#include <cstdint>
#include <optional>

class EmulatedPc;

// A tone of the PC speaker: timer channel 2 running into the speaker for a number of delay units.
struct Tone {
    uint16_t divisor;       // timer channel 2 reload value
    uint32_t frequencyHz;   // 1,193,182 Hz / divisor
    uint32_t delayUnits;    // how long the speaker was on
    bool operator==(const Tone&) const = default;
};

class Console {
public:
    virtual ~Console() = default;

    // The program is about to start, on the screen as the PC has it before the program touches it.
    virtual void starting(EmulatedPc&) {}

    // The program waits for a key and the BIOS buffer is empty: block until one is typed.
    // A BIOS key word (scan code x 256 + character), or nothing at end of input.
    virtual std::optional<uint16_t> nextKey(EmulatedPc& pc) = 0;

    // A key the user typed while the program was busy (type-ahead), if any; it goes into the BIOS buffer.
    // Asked at every wait and key-waiting test.
    virtual std::optional<uint16_t> typedKey(EmulatedPc&) { return std::nullopt; }

    // The screen as it stands: called at every wait and key read, never per byte.
    virtual void show(EmulatedPc&) {}

    // The program busy-waits this many delay units.
    virtual void wait(EmulatedPc& pc, uint32_t delayUnits) = 0;

    // The speaker has sounded a tone and is off again.
    virtual void tone(EmulatedPc&, const Tone&) {}
};
