// The console of tests.
#include "pc/emulated/scripted_console.h"

#include "pc/emulated/emulated_pc.h"

// Plays the user's part for the emulated PC: nextKey hands out scripted keys, while wait and tone
// record what the program asked for. A wait's position in waits_ is also its index for choosing
// type-ahead keys. Except for Enter, keysOf leaves the scan code zero.
std::vector<uint16_t> keysOf(const std::string& text) {
    std::vector<uint16_t> keys;
    for (unsigned char c : text) keys.push_back(c == '\r' ? bios_key::enter : c);
    return keys;
}

ScriptedConsole::ScriptedConsole(std::vector<uint16_t> keys) : keys_(std::move(keys)) {}

void ScriptedConsole::addKeys(const std::vector<uint16_t>& keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }

void ScriptedConsole::typeDuringWait(size_t waitIndex, uint16_t key) { typedDuringWait_.emplace(waitIndex, key); }

std::vector<uint32_t> ScriptedConsole::waitUnits() const {
    std::vector<uint32_t> units;
    for (const Wait& w : waits_) units.push_back(w.delayUnits);
    return units;
}

uint64_t ScriptedConsole::totalDelayUnits() const {
    uint64_t total = 0;
    for (const Wait& w : waits_) total += w.delayUnits;
    return total;
}

std::optional<uint16_t> ScriptedConsole::nextKey(EmulatedPc&) {
    // Keys already read stay in keys_, so keys added after the script ran out are handed out next.
    if (nextKey_ >= keys_.size()) return std::nullopt;
    return keys_[nextKey_++];
}

void ScriptedConsole::wait(EmulatedPc& pc, uint32_t delayUnits) {
    // Taken before the push, so the first wait is 0.
    size_t index = waits_.size();
    waits_.push_back(Wait{delayUnits, pc.mode(), snapshots_ ? pc.videoMemory() : std::vector<uint8_t>{}});
    auto [first, last] = typedDuringWait_.equal_range(index);
    for (auto it = first; it != last; ++it) pc.typeAhead(it->second);
}

void ScriptedConsole::tone(EmulatedPc&, const Tone& tone) { tones_.push_back(tone); }
