// The two calls of the emulated PC into its console that can wait: for a key, and for delay units to pass.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/emulated/console.h"

// Each front end links its own definition: natively the console's virtuals (pc/emulated/console_waits.cpp); in
// the page, a direct call to the page's console (web/console_waits.cpp), so that the page's call graph shows
// exactly which calls can wait (its Asyncify list, web/asyncify_list.py, cannot follow virtual calls).
std::optional<uint16_t> consoleNextKey(Console& console, EmulatedPc& pc);
void consoleWait(Console& console, EmulatedPc& pc, uint32_t delayUnits);
