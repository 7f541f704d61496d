// The emulated PC's waits on its console, natively: through the console's virtuals.
#include "pc/emulated/console_waits.h"

std::optional<uint16_t> consoleNextKey(Console& console, EmulatedPc& pc) { return console.nextKey(pc); }

void consoleWait(Console& console, EmulatedPc& pc, uint32_t delayUnits) { console.wait(pc, delayUnits); }
