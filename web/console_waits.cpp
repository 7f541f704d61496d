// The emulated PC's waits on its console in the page: the page's console called directly, so that the module's
// call graph shows exactly which calls can wait; the scripted consoles of the settings form, which never wait,
// through their virtuals.
#include "pc/emulated/console_waits.h"

#include "web/web_console.h"

std::optional<uint16_t> consoleNextKey(Console& console, EmulatedPc& pc) {
    if (WebConsole* page = WebConsole::running(); page == &console) return page->keyFromPage(pc);
    return console.nextKey(pc);
}

void consoleWait(Console& console, EmulatedPc& pc, uint32_t delayUnits) {
    if (WebConsole* page = WebConsole::running(); page == &console) return page->waitOnPage(pc, delayUnits);
    console.wait(pc, delayUnits);
}
