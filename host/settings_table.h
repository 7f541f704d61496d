// The one table of the settings: each setting's key, the dialog's words for it, its --show label and text, its
// JSON form, the input forms it accepts, its bounds and the path of the dialog that asks it. --show, the checker
// behind --set and --apply, the page's form, the bash completion and the man page are all made from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error_or.h"
#include "setup/core/config_block.h"

// Where the dialog asks a setting's question.
enum class SettingPath : uint8_t {
    always,             // every run
    customizedDisk,     // drive choice C
    customizedPrinter,  // printer choice 3
    serialPrinter,      // printer choice 3 with a serial interface
};

// How a value is given.
enum class SettingInput : uint8_t {
    choice,    // one of the choices, by its value, its key in the dialog or its words
    rate,      // one of the choices' values, typed as the rate question takes it
    driveSet,  // drive characters, 0 or A to Z
    number,    // a whole number between the bounds
    codes,     // character codes 0 to 255, separated by commas or spaces, or none
    fact,      // none: a member of setup --show --json that only describes the file
};

enum class JsonForm : uint8_t { string, boolean, number, codes, written };

// Each member of setup --show --json, in its order: how the code names a setting, whatever its key. This order is
// the table's, and so --show's, the JSON's, the form's and the documents'.
enum class SettingId : uint8_t {
    file,
    driveChoice,
    chpSet,
    dbSet,
    chpSetCodes,
    dbSetCodes,
    clock,
    printerChoice,
    interface,
    serialSetting,
    port,
    baudRate,
    dataBits,
    stopBits,
    parity,
    pauseEachPage,
    pageLength,
    topMargin,
    bottomMargin,
    setupString,
    unshowable,
    none,
};

struct SettingChoice {
    char key = 0;                   // the dialog's key for it (setup/questions/answer_steps.h's), or none for a rate
    const char* value = "";         // as setup --show --json writes it (a string without quotes), and the form gives it
    const char* words = "";         // the dialog's words for it, which --show and the form print after the key; or ""
    const char* alsoAccepted = "";  // further words that give it, separated by blanks; or ""
};

struct Setting {
    SettingId id;
    const char* key;          // setup --show --json's key, and --set's
    const char* label = "";        // --show's label; "" for a fact, which the text leaves out
    const char* title = "";        // the form's question, and its messages' name for the setting
    const char* explanation = "";  // the form's words after the title, or ""
    const char* hint = "";         // the form's hint under its control, or ""
    SettingInput input;
    SettingPath path = SettingPath::always;
    JsonForm json;
    std::span<const SettingChoice> choices = {};
    int16_t low = 0;  // a number's bounds, both excluded
    int16_t high = 0;
    SettingId boundBy = SettingId::none;  // the setting whose value gives the upper bound instead (the margins')
    // The unshowable marking that covers the value (its own, or the fact's that the value comes from), or none.
    SettingId markedBy = SettingId::none;
    // The value in the file: a choice's value, a drive set's characters, a number, the setup string's codes joined by
    // commas; none where setup --show --json writes null (a parallel printer's serial line).
    std::optional<std::string> (*valueIn)(const ConfigBlock& block) = nullptr;
    // The value that the dialog's path keeps when none is given: the file's, or for a parallel printer's serial line
    // what the dialog suggests at its questions.
    std::string (*keptIn)(const ConfigBlock& block) = nullptr;
    // --show's text for the value; the value itself when null.
    std::string (*shownIn)(const ConfigBlock& block) = nullptr;
    // A fact's JSON text (the file's name is given for "file").
    std::string (*factIn)(const std::string& fileName, const ConfigBlock& block) = nullptr;
    // Whether the file holds a value here that the dialog cannot show (it is then marked unshowable).
    bool (*unshowableIn)(const ConfigBlock& block) = nullptr;

    bool answers() const { return input != SettingInput::fact; }
};

// Every member of setup --show --json in SettingId's order (whatever the order the entries are written in); the
// answers among them in the order the dialog asks them.
const std::vector<Setting>& settingsTable();
// The setting of a key, matched without regard to case; nullptr when there is none.
const Setting* findSetting(const std::string& key);
const Setting& settingOf(SettingId id);
// The settings whose keys are nearest to one that is not a key (another case, a dash or an underscore, a letter
// or two wrong, a beginning): at most three, nearest first; none when nothing is near. A --show label ("drives",
// "page length") gives its setting alone.
std::vector<const Setting*> nearestSettings(const std::string& key);

// A given value in the table's terms: a choice's value, a rate, a drive set's characters in capitals, a whole
// number, the codes joined by commas ("" for none); or, when the setting does not take it, what is wrong ("is not
// a number: a whole number 9 to 99"), the value not included.
ErrorOr<std::string> takenValue(const Setting& setting, const std::string& text);
// The value of a number as takenValue gives it (digits, perhaps after a minus), or of a code of its list.
int takenNumber(const std::string& taken);
// The dialog's key of a choice's value (as takenValue gives it), or 0.
char choiceKey(const Setting& setting, const std::string& value);
// What the setting takes, in words: "1, 2, H or C", "a whole number 9 to 99", ...; the margins' range for a page
// length when one is given.
std::string allowedText(const Setting& setting, int boundingValue = -1);
// The upper bound, excluded, of a setting bounded by another's value (the margins by the page length).
int16_t boundedHigh(const Setting& setting, int boundingValue);
// The choices that put each path on the way, as the form gives them: key=value pairs that must all hold.
std::vector<std::pair<const char*, const char*>> pathConditions(SettingPath path);

// The value of a setting in a block as setup --show --json writes it.
std::string jsonIn(const Setting& setting, const std::string& fileName, const ConfigBlock& block);
// The value of a setting as --show's text shows it (after its label), or nothing when the text leaves it out.
std::optional<std::string> shownTextIn(const Setting& setting, const ConfigBlock& block);
