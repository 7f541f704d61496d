// The page's settings form: the questions' current answers read from vel.exe on the page's disk, and the answers
// given in the form checked and written as setup --set checks and writes them.
#include <emscripten.h>

#include <string>
#include <utility>
#include <vector>

#include "host/given_answers.h"
#include "host/json.h"
#include "host/outcome.h"
#include "host/settings_table.h"
#include "host/show.h"
#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "setup/sequence/setup.h"
#include "web/page_drive.h"

namespace {

std::string settingsReport;
std::string formReport;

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

// The form's control for a setting: a group of buttons, a list, or a text field.
const char* controlOf(const Setting& setting) {
    switch (setting.input) {
        case SettingInput::choice: return "choice";
        case SettingInput::rate: return "list";
        default: return "text";
    }
}

// The keyboard that a phone shows for the field: digits for a number; letters for a drive set; any for codes,
// whose commas a numeric keypad may not have.
const char* keyboardOf(const Setting& setting) {
    return setting.input == SettingInput::number ? "numeric" : "text";
}

}  // namespace

extern "C" {

// The table of the settings, as JSON, for the form to build its questions from: each answer's key, title,
// explanation, hint, control, keyboard and width, its choices (value and the words after the dialog's key), what it
// takes in words, the choices that put it on the dialog's path, and the setting that bounds it.
EMSCRIPTEN_KEEPALIVE const char* velmora_settings_table() {
    static std::string table;
    if (!table.empty()) return table.c_str();
    table = "[";
    for (const Setting& setting : settingsTable()) {
        if (!setting.answers()) continue;
        std::string choices;
        for (const SettingChoice& choice : setting.choices) {
            std::string label = choice.key == 0 ? choice.value
                                : *choice.words ? std::string(1, choice.key) + ": " + choice.words
                                                : std::string(choice.value);
            choices += (choices.empty() ? "" : ",") + std::string("{\"value\":") + jsonString(choice.value) +
                       ",\"label\":" + jsonString(label) + "}";
        }
        std::string when;
        for (const auto& [key, value] : pathConditions(setting.path))
            when += (when.empty() ? "" : ",") + std::string("[") + jsonString(key) + "," + jsonString(value) + "]";
        table += std::string(table.size() > 1 ? "," : "") + "{\"key\":" + jsonString(setting.key) +
                 ",\"title\":" + jsonString(setting.title) + ",\"explanation\":" + jsonString(setting.explanation) +
                 ",\"hint\":" + jsonString(setting.hint) + ",\"control\":" + jsonString(controlOf(setting)) +
                 ",\"keyboard\":" + jsonString(keyboardOf(setting)) +
                 ",\"capitals\":" + (setting.input == SettingInput::driveSet ? "true" : "false") +
                 ",\"wide\":" + (setting.input == SettingInput::codes ? "true" : "false") + ",\"choices\":[" + choices +
                 "],\"allowed\":" + jsonString(allowedText(setting)) +
                 ",\"when\":[" + when + "]" + ",\"boundBy\":" +
                 jsonString(setting.boundBy == SettingId::none ? "" : settingOf(setting.boundBy).key) + "}";
    }
    table += "]";
    return table.c_str();
}

// What a setting bounded by another (a margin, by the page length) takes for that one's value, in words; empty
// when that value is not one its own question takes, so that no range is worked out from a refused value.
EMSCRIPTEN_KEEPALIVE const char* velmora_bounded_range(const char* key, const char* boundingText) {
    static std::string range;
    range.clear();
    const Setting* setting = findSetting(key);
    if (setting == nullptr || setting->boundBy == SettingId::none) return range.c_str();
    const Setting& bounding = settingOf(setting->boundBy);
    ErrorOr<std::string> value = takenValue(bounding, boundingText);
    if (!value) return range.c_str();
    int number = takenNumber(*value);
    if (bounding.input == SettingInput::number && (number <= bounding.low || number >= bounding.high))
        return range.c_str();
    range = allowedText(*setting, number);
    return range.c_str();
}

// What the form starts from, as JSON: each answer's value in vel.exe as the questions keep it when it is not
// changed ("values": setup --show --json's, and at a parallel printer's serial questions what the dialog suggests
// there), and the file's name; or "error" when vel.exe cannot be read.
EMSCRIPTEN_KEEPALIVE const char* velmora_settings(int driveLetter) {
    ScriptedConsole console;
    EmulatedPc pc(console, pagePcOptions(driveLetter));
    ShownFile vel = readShownFile(pc, configuredExecutables[0].name, configuredExecutables[0].searchRecords);
    if (!vel.error.empty()) {
        settingsReport = "{\"error\":" + jsonString(vel.name + ": " + vel.error) + "}";
        return settingsReport.c_str();
    }
    const ConfigBlock& block = *reinterpret_cast<const ConfigBlock*>(vel.block.data());
    std::string values;
    for (const Setting& setting : settingsTable()) {
        if (!setting.answers()) continue;
        std::string kept = setting.keptIn != nullptr ? setting.keptIn(block) : *setting.valueIn(block);
        values += (values.empty() ? "" : ",") + jsonString(setting.key) + ":" + jsonString(kept);
    }
    settingsReport = "{\"file\":" + jsonString(vel.name) + ",\"values\":{" + values + "}}";
    return settingsReport.c_str();
}

// Checks the answers (key=value lines) against vel.exe on the page's disk and, when every one is taken, writes
// both files through the setup sequence's own write. The report, as JSON: "errors", each value not taken with the
// key of its question and the words of the form's titles (nothing was written), or the run's "words" and the
// files it "configured".
EMSCRIPTEN_KEEPALIVE const char* velmora_apply(const char* lines, int driveLetter) {
    GivenAnswers given = givenLines(lines);
    ScriptedConsole console;
    EmulatedPc pc(console, pagePcOptions(driveLetter));
    std::vector<Refusal> refusals;
    std::vector<std::string> words;
    SetupOutcome outcome;
    // As setup --apply: a directory whose vel.exe cannot be read, or that has no kelp.exe to open, is left alone.
    ShownFile vel = readShownFile(pc, configuredExecutables[0].name, configuredExecutables[0].searchRecords);
    ShownFile kelp = readShownFile(pc, configuredExecutables[1].name, configuredExecutables[1].searchRecords);
    if (!vel.error.empty()) {
        refusals.push_back({"", vel.name + ": " + vel.error + "; nothing was written"});
    } else if (!dosOpens(pc, configuredExecutables[1].name)) {
        refusals.push_back({"", kelp.name + ": " + kelp.error + "; nothing was written"});
    } else {
        GivenRun run = writeGivenAnswers(pc, given, titleNaming());
        refusals = run.refusals;
        outcome = run.outcome;
        if (refusals.empty()) {
            // Under each file configured, what changed in it in --show's words (the files read again as written),
            // where setup --set names the keys of its JSON.
            ScriptedConsole afterConsole;
            EmulatedPc after(afterConsole, pagePcOptions(driveLetter));
            const ShownFile* before[2] = {&vel, &kelp};
            for (int file = 0; file < 2; ++file) {
                const auto& [name, records] = configuredExecutables[file];
                ShownFile written = readShownFile(after, name, records);
                if (before[file]->error.empty() && written.error.empty())
                    run.changes[file] = shownChanges(*before[file], written);
            }
            words = run.lines();
        }
    }
    std::string errors;
    for (const Refusal& refusal : refusals)
        errors += (errors.empty() ? "" : ",") + std::string("{\"key\":") + jsonString(refusal.key) +
                  ",\"text\":" + jsonString(refusal.text) + "}";
    formReport = "{\"program\":\"settings form\",\"errors\":[" + errors + "],\"words\":" + jsonList(words) +
                 ",\"configured\":" + jsonList(outcome.configured()) +
                 ",\"nothingChanged\":" + (outcome.nothingChanged() ? "true" : "false") + "}";
    return formReport.c_str();
}

}  // extern "C"
