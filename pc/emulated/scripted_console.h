// The console of tests: a key script, type-ahead at chosen waits, delay units counted without sleeping.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pc/emulated/console.h"

// BIOS key words of keys without a character code (scan code x 256).
namespace bios_key {
constexpr uint16_t enter = 0x1C0D;
constexpr uint16_t escape = 0x011B;
constexpr uint16_t backspace = 0x0E08;
constexpr uint16_t ctrlC = 0x2E03;
constexpr uint16_t ctrlBreak = 0x0000;
constexpr uint16_t f1 = 0x3B00;
constexpr uint16_t f10 = 0x4400;
constexpr uint16_t home = 0x4700;
constexpr uint16_t up = 0x4800;
constexpr uint16_t left = 0x4B00;
constexpr uint16_t right = 0x4D00;
constexpr uint16_t down = 0x5000;
constexpr uint16_t insert = 0x5200;
constexpr uint16_t del = 0x5300;
}  // namespace bios_key

// Key words for the characters of a text: each byte is a key with that character code ("\r" is Enter).
std::vector<uint16_t> keysOf(const std::string& text);

class ScriptedConsole : public Console {
public:
    // One wait of the program, with the video memory as it stood (when snapshots are on).
    struct Wait {
        uint32_t delayUnits;
        uint8_t mode;
        std::vector<uint8_t> videoMemory;
    };

    explicit ScriptedConsole(std::vector<uint16_t> keys = {});
    explicit ScriptedConsole(const std::string& keys) : ScriptedConsole(keysOf(keys)) {}

    // Keys the program gets when it waits for one; after the last, input ends (acting as Ctrl-Break).
    void addKeys(const std::vector<uint16_t>& keys);
    void addKeys(const std::string& keys) { addKeys(keysOf(keys)); }
    // A key typed while the program is in its n-th wait (counted from 0): it goes into the BIOS buffer.
    void typeDuringWait(size_t waitIndex, uint16_t key);
    // Keep a copy of video memory at every wait (on by default).
    void keepSnapshots(bool on) { snapshots_ = on; }

    const std::vector<Wait>& waits() const { return waits_; }
    std::vector<uint32_t> waitUnits() const;
    uint64_t totalDelayUnits() const;
    const std::vector<Tone>& tones() const { return tones_; }
    size_t keysLeft() const { return keys_.size() - nextKey_; }
    size_t keysRead() const { return nextKey_; }

    std::optional<uint16_t> nextKey(EmulatedPc& pc) override;
    void wait(EmulatedPc& pc, uint32_t delayUnits) override;
    void tone(EmulatedPc& pc, const Tone& tone) override;

private:
    std::vector<uint16_t> keys_;
    size_t nextKey_ = 0;
    std::multimap<size_t, uint16_t> typedDuringWait_;
    bool snapshots_ = true;
    std::vector<Wait> waits_;
    std::vector<Tone> tones_;
};
