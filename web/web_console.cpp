// The console of the page, over the script's hooks in Module.velmoraPage (web/page/page.js).
#include "web/web_console.h"

#include <emscripten.h>

#include <chrono>
#include <cstdlib>

#include "pc/emulated/emulated_pc.h"
#include "web/page_frame.h"

namespace {

WebConsole* runningConsole = nullptr;

// Timer channel 2 turns the speaker on and off this many times a second, divided by its reload value.
constexpr uint32_t timerClockHz = 1193182;

// The page is told which file a disk prompt is asking for (empty when none), so that it can take that file.
EM_ASYNC_JS(int, pageNextKey, (const char* missingFile), {
    return await Module.velmoraPage.nextKey(UTF8ToString(missingFile));
});
EM_JS(int, pageTypedKey, (), { return Module.velmoraPage.typedKey(); });
EM_JS(void, pageShowText, (const PageCell* cells, int columns, int cursorRow, int cursorColumn), {
    Module.velmoraPage.showText(HEAPU32.subarray(cells >> 2, (cells >> 2) + 4 * 25 * columns), columns, cursorRow,
                                cursorColumn);
});
EM_JS(void, pageShowGraphics, (const uint8_t* pixels), {
    Module.velmoraPage.showGraphics(HEAPU8.subarray(pixels, pixels + 320 * 200 * 4));
});
EM_JS(void, pageStartTone, (int frequencyHz), { Module.velmoraPage.startTone(frequencyHz); });
EM_JS(void, pageStopTone, (double milliseconds), { Module.velmoraPage.stopTone(milliseconds); });
EM_JS(void, pageBeep, (int frequencyHz, double milliseconds), { Module.velmoraPage.beep(frequencyHz, milliseconds); });

}  // namespace

WebConsole::WebConsole(uint32_t microsecondsPerUnit) : pacer_(microsecondsPerUnit) { runningConsole = this; }

WebConsole::~WebConsole() {
    if (runningConsole == this) runningConsole = nullptr;
}

WebConsole* WebConsole::running() { return runningConsole; }

std::optional<uint16_t> WebConsole::nextKey(EmulatedPc&) { std::abort(); }

void WebConsole::wait(EmulatedPc&, uint32_t) { std::abort(); }

std::optional<uint16_t> WebConsole::keyFromPage(EmulatedPc& pc) {
    int key = pageNextKey(pc.files().missingFile().c_str());
    // Time stood still for the program while it waited for the user.
    pacer_.restart();
    if (key < 0) return std::nullopt;
    return static_cast<uint16_t>(key);
}

std::optional<uint16_t> WebConsole::typedKey(EmulatedPc&) {
    int key = pageTypedKey();
    if (key < 0) return std::nullopt;
    return static_cast<uint16_t>(key);
}

void WebConsole::show(EmulatedPc& pc) {
    PageFrame frame = composePageFrame(pc);
    if (frame.graphics) pageShowGraphics(frame.pixels.data());
    else pageShowText(frame.cells.data(), frame.columns, frame.cursorRow, frame.cursorColumn);
}

void WebConsole::waitOnPage(EmulatedPc& pc, uint32_t delayUnits) {
    // The speaker is on while the program waits out a tone: it sounds in the page for as long as the waits last.
    bool speakerOn = (pc.speakerPort() & 0x03) == 0x03;
    if (speakerOn && !sounding_) {
        uint32_t divisor = pc.timerDivisor() == 0 ? 0x10000 : pc.timerDivisor();
        pageStartTone(static_cast<int>(timerClockHz / divisor));
        sounding_ = true;
    }
    auto deadline = pacer_.advance(delayUnits);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A wait that is already due still yields once, so that the page shows the screen and takes its events.
    emscripten_sleep(static_cast<unsigned>(left.count() > 0 ? left.count() : 0));
}

void WebConsole::tone(EmulatedPc&, const Tone& tone) {
    double milliseconds = tone.delayUnits * pacer_.microsecondsPerUnit() / 1000.0;
    if (sounding_) {
        pageStopTone(milliseconds);
        sounding_ = false;
        return;
    }
    // The tone passed without a wait (no time went by for the program): a beep of its length all the same.
    pageBeep(static_cast<int>(tone.frequencyHz), milliseconds);
}
