// The page's settings form: the questions' current answers read from vel.exe on the page's disk, and the answers
// given in the form checked and written as setup --set checks and writes them.
#include <emscripten.h>

#include <string>
#include <utility>
#include <vector>

#include "host/given_answers.h"
#include "host/json.h"
#include "host/outcome.h"
#include "host/show.h"
#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "setup/questions/answer_steps.h"
#include "setup/questions/suggestions.h"
#include "setup/sequence/setup.h"
#include "web/page_drive.h"

namespace {

std::string settingsReport;
std::string formReport;

// A PC with no keys over the page's drive (as for a run): the form is never asked for a key.
PcOptions formPcOptions(int driveLetter) {
    return pagePcOptions(driveLetter);
}

// The settings that setup --show --json marks as ones the dialog cannot show, with the question that stands for
// each: the form leaves such a question out (Enter, which keeps the file's own) while it holds the value it was
// filled with, as setup --apply asks for such a value.
const std::pair<const char*, const char*> unshowableQuestions[] = {
    {"chpSetCodes", "chpSet"}, {"dbSetCodes", "dbSet"}, {"serialSetting", "baudRate"}, {"port", "port"}};

const char* parityWord(const char* key) {
    return key[0] == 'E' ? "even" : key[0] == 'O' ? "odd" : "none";
}

// The answers given as "key=value" lines, as setup --set takes them, one to a line.
GivenAnswers givenLines(const std::string& text) {
    GivenAnswers given;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        size_t equals = line.find('=');
        if (equals != std::string::npos) {
            std::string value = line.substr(equals + 1);
            given.push_back({line.substr(0, equals), value, value});
        }
        start = end + 1;
    }
    return given;
}

}  // namespace

extern "C" {

// What the form starts from, as JSON: vel.exe's settings as setup --show --json gives them ("shown"), the
// questions that stand for settings the dialog cannot show ("keepOwn"), and what the dialog suggests at the serial
// questions, which --show leaves null for a parallel printer ("serial"); or "error" when vel.exe cannot be read.
// With the page length's bounds.
EMSCRIPTEN_KEEPALIVE const char* velmora_settings(int driveLetter) {
    ScriptedConsole console;
    EmulatedPc pc(console, formPcOptions(driveLetter));
    ShownFile vel = readShownFile(pc, "vel.exe", velSearchRecords);
    std::string bounds = ",\"pageLength\":[" + std::to_string(pageLengthLow + 1) + "," +
                         std::to_string(pageLengthHigh - 1) + "]";
    if (!vel.error.empty()) {
        settingsReport = "{\"error\":" + jsonString("vel.exe: " + vel.error) + bounds + "}";
        return settingsReport.c_str();
    }
    const ConfigBlock& block = *reinterpret_cast<const ConfigBlock*>(vel.block.data());
    Suggestions s;
    suggestAnswers(block, s);
    std::vector<std::string> keepOwn;
    for (const auto& [key, value] : shownJsonFields(vel))
        if (key == "unshowable")
            for (const auto& [marking, question] : unshowableQuestions)
                if (value.find(jsonString(marking)) != std::string::npos) keepOwn.push_back(question);
    settingsReport = "{\"shown\":" + shownJson(vel) + ",\"keepOwn\":" + jsonList(keepOwn) +
                     ",\"serial\":{\"port\":" + jsonString(s.port) +
                     ",\"baudRate\":" + s.baudRate + ",\"dataBits\":" + s.dataBits + ",\"stopBits\":" + s.stopBits +
                     ",\"parity\":" + jsonString(parityWord(s.parity)) + "}" + bounds + "}";
    return settingsReport.c_str();
}

// The margins that a page length allows, 1 to the number returned (0: none).
EMSCRIPTEN_KEEPALIVE int velmora_margin_limit(int pageLength) {
    return marginBound(static_cast<uint16_t>(pageLength)) - 1;
}

// Checks the answers (key=value lines) against vel.exe on the page's disk and, when every one is taken, writes
// both files through the setup sequence's own write. The report, as JSON: "errors", one line for each value not
// taken (nothing was written), or the run's "words" and the files it "configured".
EMSCRIPTEN_KEEPALIVE const char* velmora_apply(const char* lines, int driveLetter) {
    GivenAnswers given = givenLines(lines);
    ScriptedConsole console;
    EmulatedPc pc(console, formPcOptions(driveLetter));
    std::vector<std::string> errors, words;
    SetupOutcome outcome;
    // As setup --apply: a directory whose vel.exe cannot be read, or that has no kelp.exe to open, is left alone.
    ShownFile vel = readShownFile(pc, "vel.exe", velSearchRecords);
    if (!vel.error.empty()) {
        errors.push_back("vel.exe: " + vel.error + "; nothing was written");
    } else if (!dosOpens(pc, "kelp.exe")) {
        ShownFile kelp = readShownFile(pc, "kelp.exe", kelpSearchRecords);
        errors.push_back("kelp.exe: " + kelp.error + "; nothing was written");
    } else {
        GivenRun run = writeGivenAnswers(pc, given);
        errors = run.errors;
        outcome = run.outcome;
        words = outcome.messages();
        if (outcome.completed()) words.push_back("Setup complete.");
        if (outcome.interrupted())
            words.push_back(outcome.nothingChanged()
                                ? "Ended at a disk prompt: nothing was changed."
                                : "Ended at a disk prompt for kelp.exe: kelp.exe was not changed.");
    }
    formReport = "{\"program\":\"settings form\",\"errors\":" + jsonList(errors) + ",\"words\":" + jsonList(words) +
                 ",\"configured\":" + jsonList(outcome.configured()) +
                 ",\"nothingChanged\":" + (outcome.nothingChanged() ? "true" : "false") + "}";
    return formReport.c_str();
}

}  // extern "C"
