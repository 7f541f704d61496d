// The programs in the page: the entry points that the page's script calls, one run at a time.
#include <emscripten.h>

#include <string>
#include <vector>

#include "host/json.h"
#include "host/outcome.h"
#include "host/run_words.h"
#include "host/transcript.h"
#include "pc/emulated/emulated_pc.h"
#include "samples/sample_files.h"
#include "setup/sequence/setup.h"
#include "title/title.h"
#include "web/browser_keys.h"
#include "web/page_drive.h"
#include "web/page_files.h"
#include "web/page_frame.h"
#include "web/web_console.h"

namespace {

// One delay unit, as on a 4.77 MHz PC.
constexpr uint32_t delayUnitMicroseconds = 400;

std::string report;

EM_JS(void, pageKeepPicture, (const uint8_t* pixels), {
    Module.velmoraPage.keepPicture(HEAPU8.subarray(pixels, pixels + 320 * 200 * 4));
});

// What the setup run came to, in words, and the files it configured (as the program names them).
void describeSetup(const EmulatedPc& pc, std::vector<std::string>& words,
                   std::vector<std::string>& configured, bool& nothingChanged) {
    SetupOutcome outcome = lastSetupOutcome();
    words = outcome.messages();
    // Why a file was not written, as the native setup says it after the run.
    for (std::string& line : writeFailureLines(outcome, pc)) words.push_back(std::move(line));
    configured = outcome.configured();
    nothingChanged = outcome.nothingChanged();
    if (outcome.completed()) words.push_back("Setup complete.");
    if (std::string closing = setupClosingWords(outcome, endingKeyOf(pc)); !closing.empty()) words.push_back(closing);
}

}  // namespace

extern "C" {

// Runs setup (program 0) or title (program 1) on the page's drive; the page reads the report afterwards.
EMSCRIPTEN_KEEPALIVE int velmora_run(int program, int monochrome, int driveLetter) {
    PcOptions options = pageRunOptions(driveLetter);
    options.adapter = monochrome ? Adapter::monochrome : Adapter::colour;
    WebConsole console(delayUnitMicroseconds);
    EmulatedPc pc(console, options);
    // The program is called from the run's own function, not through a pointer to it: a function of no
    // arguments in the module's table would make every indirect call of that type one that can wait.
    int returnCode = pc.run([program] {
        if (program == 0) runSetup();
        else runTitle();
    });
    console.show(pc);

    std::vector<std::string> words, configured;
    bool nothingChanged = true;
    if (program == 0) {
        describeSetup(pc, words, configured, nothingChanged);
    } else {
        words.push_back(titleWords(titleOutcomeOf(pc)));
    }
    if (pc.pictureShown()) {
        // The graphics screen as the reveal left it, as the native title saves it with --png.
        std::vector<uint8_t> pixels = graphicsRgba(pc.lastGraphicsScreen());
        pageKeepPicture(pixels.data());
    }
    report = "{\"program\":" + jsonString(program == 0 ? "setup" : "title") +
             ",\"returnCode\":" + std::to_string(returnCode) + ",\"words\":" + jsonList(words) +
             ",\"configured\":" + jsonList(configured) + ",\"nothingChanged\":" + (nothingChanged ? "true" : "false") +
             ",\"pictureShown\":" + (pc.pictureShown() ? "true" : "false") +
             ",\"transcript\":" + jsonString(transcriptOf(pc)) + "}";
    return returnCode;
}

// Puts the bundled samples into /samples among the page's files, made by the code that makes build/samples/ (they
// travel as code, a few hundred bytes, not as 46 KB of file); 0 when they are there.
EMSCRIPTEN_KEEPALIVE int velmora_make_samples() {
    for (const SampleFile& file : sampleFiles) putPageFile(std::string("/samples/") + file.name, file.bytes());
    return 0;
}

// The report of the last run, as JSON.
EMSCRIPTEN_KEEPALIVE const char* velmora_report() { return report.c_str(); }

// Where the page puts the name of a typed key (KeyboardEvent.key, UTF-8) for velmora_browser_key. The page calls
// these while a run sleeps, so they take nothing from the stack that the sleeping run will come back to.
EMSCRIPTEN_KEEPALIVE char* velmora_key_name() {
    static char name[64];
    return name;
}

// The BIOS key word of the key named in velmora_key_name(), or -1 for a key the PC does not have.
EMSCRIPTEN_KEEPALIVE int velmora_browser_key(int ctrl, int alt, int shift) {
    std::optional<uint16_t> word = biosKeyOfBrowserKey({velmora_key_name(), ctrl != 0, alt != 0, shift != 0});
    return word ? *word : -1;
}

}  // extern "C"

int main() { return 0; }
