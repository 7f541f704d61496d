// The one table of the settings, and what it says of a block and of a value given.
#include "host/settings_table.h"

#include <algorithm>
#include <cstdio>

#include "host/cp437.h"
#include "host/json.h"
#include "host/near_words.h"
#include "host/printable.h"
#include "setup/entry/prompts.h"
#include "setup/questions/answer_steps.h"
#include "setup/questions/suggestions.h"

namespace {

// The page length that the margins' range is shown for when no page length is given: 6 lines per inch on 11 inch
// paper.
constexpr int examplePageLength = 66;

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// ---- What a block holds, in the dialog's terms ----

bool serialPrinter(const ConfigBlock& block) {
    return interfaceSuggestion(block)[0] == 'S';
}

// A drive code that the dialog cannot show: 128 to 254 (255 is no entry).
bool unshowableSet(const ConfigBlock& block, uint16_t offset) {
    for (uint16_t i = 0; i < 4; ++i)
        if (block.bytes[offset + i] >= 128 && block.bytes[offset + i] != noDrive) return true;
    return false;
}

// The dialog takes the rate and line from the low byte of the serial setting, and shows its word length as 7 or 8
// data bits from bit 0 alone: bit 1 clear (5 or 6 data bits) is a length it cannot show.
bool unshowableSerial(const ConfigBlock& block) {
    uint16_t setting = blockWord(block, serialParamsOffset);
    return serialPrinter(block) && ((setting >> 8) != 0 || (setting & 0x02) == 0);
}

// The dialog offers ports 1 and 2, from a port word of 0 or 1.
bool unshowablePort(const ConfigBlock& block) {
    return serialPrinter(block) && blockWord(block, serialPortOffset) > 1;
}

std::string setText(const ConfigBlock& block, uint16_t offset) {
    char text[5];
    driveSetSuggestion(block, offset, text);
    return cp437Text(text);
}

std::string codesOf(const ConfigBlock& block, uint16_t offset, const char* separator, bool markUnshowable) {
    std::string text;
    for (uint16_t i = 0; i < 4; ++i) {
        uint8_t code = block.bytes[offset + i];
        text +=
            (i ? separator : "") + std::to_string(code) + (markUnshowable && code >= 128 && code != noDrive ? "*" : "");
    }
    return text;
}

// The set's characters, then its four codes, the ones the dialog cannot show marked.
std::string shownSet(const ConfigBlock& block, uint16_t offset) {
    char text[5];
    driveSetSuggestion(block, offset, text);
    return cp437Text(text) + std::string(4 - std::string(text).size(), ' ') + "codes " +
           codesOf(block, offset, " ", true);
}

// The setup string's codes, without the zeros that fill it after the last.
std::vector<int> setupCodesOf(const ConfigBlock& block) {
    std::vector<int> codes(block.bytes + setupStringOffset, block.bytes + setupStringOffset + setupStringBytes);
    while (!codes.empty() && codes.back() == 0) codes.pop_back();
    return codes;
}

std::string joined(const std::vector<int>& codes, const char* separator) {
    std::string text;
    for (size_t i = 0; i < codes.size(); ++i) text += (i ? separator : "") + std::to_string(codes[i]);
    return text;
}

const char* yesNo(const char* suggestion) {
    return suggestion[0] == 'Y' ? "true" : "false";
}

const char* parityValue(const char* suggestion) {
    return suggestion[0] == 'E' ? "even" : suggestion[0] == 'O' ? "odd" : "none";
}

// The port the dialog suggests: 1 + the port byte (1 or 2 for the bytes it knows).
std::string portNumber(const ConfigBlock& block) {
    return std::to_string(1 + block.bytes[serialPortOffset]);
}

std::optional<std::string> serialOnly(const ConfigBlock& block, std::string value) {
    if (!serialPrinter(block)) return std::nullopt;
    return value;
}

const std::vector<SettingChoice> yesNoChoices(const char* yes, const char* no) {
    return {{'Y', "true", yes, "yes on"}, {'N', "false", no, "no off"}};
}

std::vector<Setting> makeTable() {
    std::vector<Setting> table;
    auto add = [&table](Setting setting) { table.push_back(std::move(setting)); };

    Setting file{SettingId::file,
                 "file",
                 "",
                 "",
                 "the file's name as setup names it",
                 "",
                 SettingInput::fact,
                 SettingPath::always,
                 JsonForm::written,
                 {}};
    file.factIn = [](const std::string& name, const ConfigBlock&) { return jsonString(name); };
    add(file);

    Setting drives{SettingId::driveChoice,
                   "driveChoice",
                   "drives",
                   "Disk drives",
                   "",
                   "",
                   SettingInput::choice,
                   SettingPath::always,
                   JsonForm::string,
                   {{'1', "1", "one disk drive", ""},
                    {'2', "2", "two disk drives", ""},
                    {'H', "H", "hard disk", ""},
                    {'C', "C", "customized disk setup", ""}}};
    drives.valueIn = [](const ConfigBlock& b) { return std::optional<std::string>(driveCountSuggestion(b)); };
    add(drives);

    const char* setHint =
        "Up to 3 drives in the order to look in them: 0 for the default drive, or a letter A to Z "
        "(for example 0A).";
    Setting chp{SettingId::chpSet,
                "chpSet",
                "chp-set",
                "chp-set",
                "the drives to look in for chapter files",
                setHint,
                SettingInput::driveSet,
                SettingPath::customizedDisk,
                JsonForm::string,
                {}};
    chp.markedBy = SettingId::chpSetCodes;
    chp.valueIn = [](const ConfigBlock& b) { return std::optional<std::string>(setText(b, chpSetOffset)); };
    chp.shownIn = [](const ConfigBlock& b) { return shownSet(b, chpSetOffset); };
    add(chp);
    Setting db{SettingId::dbSet,
               "dbSet",
               "db-set",
               "db-set",
               "the drives to look in for database files",
               setHint,
               SettingInput::driveSet,
               SettingPath::customizedDisk,
               JsonForm::string,
               {}};
    db.markedBy = SettingId::dbSetCodes;
    db.valueIn = [](const ConfigBlock& b) { return std::optional<std::string>(setText(b, dbSetOffset)); };
    db.shownIn = [](const ConfigBlock& b) { return shownSet(b, dbSetOffset); };
    add(db);

    Setting chpCodes{SettingId::chpSetCodes,
                     "chpSetCodes",
                     "",
                     "",
                     "the chp-set's four drive codes (255: no entry)",
                     "",
                     SettingInput::fact,
                     SettingPath::always,
                     JsonForm::written,
                     {}};
    chpCodes.factIn = [](const std::string&, const ConfigBlock& b) {
        return "[" + codesOf(b, chpSetOffset, ",", false) + "]";
    };
    chpCodes.unshowableIn = [](const ConfigBlock& b) { return unshowableSet(b, chpSetOffset); };
    add(chpCodes);
    Setting dbCodes{SettingId::dbSetCodes,
                    "dbSetCodes",
                    "",
                    "",
                    "the db-set's four drive codes (255: no entry)",
                    "",
                    SettingInput::fact,
                    SettingPath::always,
                    JsonForm::written,
                    {}};
    dbCodes.factIn = [](const std::string&, const ConfigBlock& b) {
        return "[" + codesOf(b, dbSetOffset, ",", false) + "]";
    };
    dbCodes.unshowableIn = [](const ConfigBlock& b) { return unshowableSet(b, dbSetOffset); };
    add(dbCodes);

    Setting clock{SettingId::clock,
                  "clock",
                  "clock",
                  "Clock",
                  "at the top right of each screen",
                  "",
                  SettingInput::choice,
                  SettingPath::always,
                  JsonForm::boolean,
                  yesNoChoices("on", "off")};
    clock.valueIn = [](const ConfigBlock& b) { return std::optional<std::string>(yesNo(clockSuggestion(b))); };
    add(clock);

    Setting printer{SettingId::printerChoice,
                    "printerChoice",
                    "printer",
                    "Printer",
                    "",
                    "",
                    SettingInput::choice,
                    SettingPath::always,
                    JsonForm::string,
                    {{'1', "1", "IBM compact printer", ""},
                     {'2', "2", "IBM graphics printer or any standard parallel interface printer", ""},
                     {'3', "3", "serial printer, or customized printing for paper size, printer port, etc.", ""},
                     {'4', "4", "do not change the printer setup", ""}}};
    printer.valueIn = [](const ConfigBlock& b) { return std::optional<std::string>(printerTypeSuggestion(b)); };
    add(printer);

    Setting interface {
        SettingId::interface, "interface", "interface", "Printer interface", "", "", SettingInput::choice,
            SettingPath::customizedPrinter, JsonForm::string, {
            {'P', "parallel", "parallel", ""}, {
                'S', "serial", "serial", ""
            }
        }
    };
    interface.valueIn = [](const ConfigBlock& b) {
        return std::optional<std::string>(serialPrinter(b) ? "serial" : "parallel");
    };
    interface.shownIn = [](const ConfigBlock& b) {
        if (!serialPrinter(b)) return std::string("P   parallel");
        return "S   serial, setting " + hexWord(blockWord(b, serialParamsOffset)) + (unshowableSerial(b) ? "*" : "");
    };
    add(interface);

    Setting serialSetting{SettingId::serialSetting,
                          "serialSetting",
                          "",
                          "",
                          "the serial initialisation word (0: a parallel printer)",
                          "",
                          SettingInput::fact,
                          SettingPath::always,
                          JsonForm::written,
                          {}};
    serialSetting.factIn = [](const std::string&, const ConfigBlock& b) {
        return std::to_string(blockWord(b, serialParamsOffset));
    };
    serialSetting.unshowableIn = unshowableSerial;
    add(serialSetting);

    Setting port{SettingId::port,
                 "port",
                 "port",
                 "Serial port",
                 "",
                 "",
                 SettingInput::choice,
                 SettingPath::serialPrinter,
                 JsonForm::number,
                 {{'1', "1", "", ""}, {'2', "2", "", ""}}};
    port.markedBy = SettingId::port;
    port.valueIn = [](const ConfigBlock& b) { return serialOnly(b, portNumber(b)); };
    port.keptIn = portNumber;
    port.shownIn = [](const ConfigBlock& b) {
        return portNumber(b) + (unshowablePort(b) ? "*  port word " + hexWord(blockWord(b, serialPortOffset)) : "");
    };
    port.unshowableIn = unshowablePort;
    add(port);

    Setting rate{SettingId::baudRate,
                 "baudRate",
                 "baud rate",
                 "Baud rate",
                 "",
                 "An IBM Compact Printer prints at 1200 baud.",
                 SettingInput::rate,
                 SettingPath::serialPrinter,
                 JsonForm::number,
                 {{0, "110", "", ""},
                  {0, "150", "", ""},
                  {0, "300", "", ""},
                  {0, "600", "", ""},
                  {0, "1200", "", ""},
                  {0, "2400", "", ""},
                  {0, "4800", "", ""},
                  {0, "9600", "", ""}}};
    rate.markedBy = SettingId::serialSetting;
    rate.valueIn = [](const ConfigBlock& b) { return serialOnly(b, baudRateSuggestion(b)); };
    rate.keptIn = [](const ConfigBlock& b) { return std::string(baudRateSuggestion(b)); };
    add(rate);

    Setting dataBits{SettingId::dataBits,  "dataBits",
                     "data bits",          "Data bits",
                     "for a character",    "",
                     SettingInput::choice, SettingPath::serialPrinter,
                     JsonForm::number,     {{'7', "7", "", ""}, {'8', "8", "", ""}}};
    dataBits.markedBy = SettingId::serialSetting;
    dataBits.valueIn = [](const ConfigBlock& b) { return serialOnly(b, dataBitsSuggestion(lineSettingOf(b))); };
    dataBits.keptIn = [](const ConfigBlock& b) { return std::string(dataBitsSuggestion(lineSettingOf(b))); };
    add(dataBits);
    Setting stopBits{SettingId::stopBits,
                     "stopBits",
                     "stop bits",
                     "Stop bits",
                     "after each character",
                     "",
                     SettingInput::choice,
                     SettingPath::serialPrinter,
                     JsonForm::number,
                     {{'1', "1", "", ""}, {'2', "2", "", ""}}};
    stopBits.valueIn = [](const ConfigBlock& b) { return serialOnly(b, stopBitsSuggestion(lineSettingOf(b))); };
    stopBits.keptIn = [](const ConfigBlock& b) { return std::string(stopBitsSuggestion(lineSettingOf(b))); };
    add(stopBits);
    Setting parity{SettingId::parity,
                   "parity",
                   "parity",
                   "Parity",
                   "",
                   "",
                   SettingInput::choice,
                   SettingPath::serialPrinter,
                   JsonForm::string,
                   {{'E', "even", "even", ""}, {'O', "odd", "odd", ""}, {'N', "none", "none", ""}}};
    parity.valueIn = [](const ConfigBlock& b) {
        return serialOnly(b, parityValue(paritySuggestion(lineSettingOf(b))));
    };
    parity.keptIn = [](const ConfigBlock& b) { return std::string(parityValue(paritySuggestion(lineSettingOf(b)))); };
    add(parity);

    Setting pause{SettingId::pauseEachPage,   "pauseEachPage",
                  "pause each page",          "Pause after each page",
                  "time to put in new paper", "",
                  SettingInput::choice,       SettingPath::customizedPrinter,
                  JsonForm::boolean,          yesNoChoices("yes", "no")};
    pause.valueIn = [](const ConfigBlock& b) { return std::optional<std::string>(yesNo(pauseSuggestion(b))); };
    add(pause);

    Setting pageLength{SettingId::pageLength,
                       "pageLength",
                       "page length",
                       "Page length",
                       "in lines",
                       "6 lines per inch on 11 inch paper is 66.",
                       SettingInput::number,
                       SettingPath::customizedPrinter,
                       JsonForm::number,
                       {}};
    pageLength.low = pageLengthLow;
    pageLength.high = pageLengthHigh;
    pageLength.valueIn = [](const ConfigBlock& b) {
        return std::optional<std::string>(std::to_string(pageLengthSuggestion(b)));
    };
    add(pageLength);
    Setting topMargin{SettingId::topMargin,
                      "topMargin",
                      "top margin",
                      "Top margin",
                      "blank lines at the top of each page",
                      "",
                      SettingInput::number,
                      SettingPath::customizedPrinter,
                      JsonForm::number,
                      {}};
    topMargin.low = marginLow;
    topMargin.boundBy = SettingId::pageLength;
    topMargin.valueIn = [](const ConfigBlock& b) {
        return std::optional<std::string>(std::to_string(topMarginSuggestion(b)));
    };
    add(topMargin);
    Setting bottomMargin{SettingId::bottomMargin,
                         "bottomMargin",
                         "bottom margin",
                         "Bottom margin",
                         "blank lines at the bottom of each page",
                         "",
                         SettingInput::number,
                         SettingPath::customizedPrinter,
                         JsonForm::number,
                         {}};
    bottomMargin.low = marginLow;
    bottomMargin.boundBy = SettingId::pageLength;
    bottomMargin.valueIn = [](const ConfigBlock& b) {
        return std::optional<std::string>(std::to_string(bottomMarginSuggestion(b)));
    };
    add(bottomMargin);

    Setting setupString{SettingId::setupString,
                        "setupString",
                        "setup string",
                        "Printer setup string",
                        "sent at the start of each report",
                        "Up to 16 character codes 0 to 255, separated by commas or blanks; empty for none. Enter one "
                        "only if your printer requires it.",
                        SettingInput::codes,
                        SettingPath::customizedPrinter,
                        JsonForm::codes,
                        {}};
    setupString.valueIn = [](const ConfigBlock& b) { return std::optional<std::string>(joined(setupCodesOf(b), ",")); };
    setupString.shownIn = [](const ConfigBlock& b) {
        std::string codes = joined(setupCodesOf(b), " ");
        return codes.empty() ? std::string("none") : codes;
    };
    add(setupString);

    Setting unshowable{SettingId::unshowable,
                       "unshowable",
                       "",
                       "",
                       "the keys of the values that the dialog cannot show",
                       "",
                       SettingInput::fact,
                       SettingPath::always,
                       JsonForm::written,
                       {}};
    unshowable.factIn = [](const std::string&, const ConfigBlock& b) {
        std::vector<std::string> marked;
        for (const Setting& setting : settingsTable())
            if (setting.unshowableIn != nullptr && setting.unshowableIn(b)) marked.push_back(setting.key);
        return jsonList(marked);
    };
    add(unshowable);
    return table;
}

// A whole number of digits (a minus sign allowed), held at a bound past the int range: nothing for other text.
std::optional<long> wholeNumber(const std::string& text) {
    size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    if (start == text.size()) return std::nullopt;
    long value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = std::min(value * 10 + (text[i] - '0'), 1000000L);
    }
    return start ? -value : value;
}

// Whether the text is a number as JSON writes one (a point or an exponent included).
bool numberText(const std::string& text) {
    size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    size_t digits = 0, fraction = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++fraction;
    if (digits + fraction == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        if (++i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == text.size();
}

std::string trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

// The words that give a choice: its key, its value, its words when they are one word, and the words also accepted.
std::vector<std::string> acceptedWords(const SettingChoice& choice) {
    std::vector<std::string> words;
    if (choice.key != 0) words.push_back(std::string(1, choice.key));
    words.push_back(choice.value);
    std::string others = std::string(std::string(choice.words).find(' ') == std::string::npos ? choice.words : "") +
                         " " + choice.alsoAccepted;
    for (size_t start = 0; start < others.size();) {
        size_t end = others.find(' ', start);
        if (end == std::string::npos) end = others.size();
        if (end > start) words.push_back(others.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::string inWords(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return text;
}

}  // namespace

int takenNumber(const std::string& taken) { return static_cast<int>(wholeNumber(taken).value_or(0)); }

const std::vector<Setting>& settingsTable() {
    static const std::vector<Setting> table = makeTable();
    return table;  // in SettingId's order, which settingOf relies on
}

const Setting* findSetting(const std::string& key) {
    for (const Setting& setting : settingsTable())
        if (upper(setting.key) == upper(key)) return &setting;
    return nullptr;
}

const Setting& settingOf(SettingId id) {
    return settingsTable()[static_cast<size_t>(id)];
}

std::vector<const Setting*> nearestSettings(const std::string& key) {
    // The keys, and --show's labels ("drives", "page length"), each of which names its key.
    std::vector<const Setting*> settings;
    std::vector<std::string> words;
    for (const Setting& setting : settingsTable()) {
        if (!setting.answers()) continue;
        if (keyLetters(key) == keyLetters(setting.label)) return {&setting};
        settings.push_back(&setting);
        words.push_back(setting.key);
    }
    std::vector<const Setting*> nearest;
    for (size_t i : nearestWords(key, words)) nearest.push_back(settings[i]);
    return nearest;
}

std::string allowedText(const Setting& setting, int boundingValue) {
    std::vector<std::string> values;
    switch (setting.input) {
        case SettingInput::choice: {
            // The values, then the other words that give each, as "true or false (Y/yes/on or N/no/off)".
            std::vector<std::string> others;
            bool onlyValues = true;
            for (const SettingChoice& choice : setting.choices) {
                values.push_back(choice.value);
                std::vector<std::string> words = acceptedWords(choice);
                std::string also;
                for (size_t i = 0; i < words.size(); ++i)
                    if (words[i] != choice.value &&
                        std::find(words.begin(), words.begin() + i, words[i]) == words.begin() + i)
                        also += (also.empty() ? "" : "/") + words[i];
                onlyValues = onlyValues && also.empty();
                others.push_back(also);
            }
            return inWords(values) + (onlyValues ? "" : " (" + inWords(others) + ")");
        }
        case SettingInput::rate:
            for (const SettingChoice& choice : setting.choices) values.push_back(choice.value);
            {
                std::string list;
                for (const std::string& value : values) list += (list.empty() ? "" : ", ") + value;
                return "one of " + list;
            }
        case SettingInput::driveSet: return "up to 3 drives, each 0 or a letter A to Z";
        case SettingInput::number: {
            bool bounded = setting.boundBy != SettingId::none;
            if (!bounded || boundingValue >= 0) {
                int16_t high = bounded ? boundedHigh(setting, boundingValue) : setting.high;
                std::string range = high - setting.low < 2
                                        ? std::string("none")
                                        : std::to_string(setting.low + 1) + " to " + std::to_string(high - 1);
                if (bounded)
                    range += std::string(" for a ") + settingOf(setting.boundBy).label + " of " +
                             std::to_string(boundingValue);
                return "a whole number " + range;
            }
            return "a whole number from " + std::to_string(setting.low + 1) + " to below half the " +
                   settingOf(setting.boundBy).label + " less one (1 to " +
                   std::to_string(boundedHigh(setting, examplePageLength) - 1) + " for " +
                   std::to_string(examplePageLength) + " lines)";
        }
        case SettingInput::codes: return "up to 16 codes, each 0 to 255, separated by commas or blanks, or none";
        case SettingInput::fact: break;
    }
    return "";
}

int16_t boundedHigh(const Setting&, int boundingValue) {
    return marginBound(static_cast<uint16_t>(boundingValue));
}

std::optional<std::string> takenValue(const Setting& setting, const std::string& text, std::string& problem) {
    switch (setting.input) {
        case SettingInput::choice:
        case SettingInput::rate: {
            std::string given = upper(trimmed(text));
            for (const SettingChoice& choice : setting.choices)
                for (const std::string& word : acceptedWords(choice))
                    if (upper(word) == given) return std::string(choice.value);
            problem = "is not allowed: " + allowedText(setting);
            return std::nullopt;
        }
        case SettingInput::driveSet: return upper(text);
        case SettingInput::number: {
            std::string given = trimmed(text);
            std::optional<long> number = wholeNumber(given);
            if (number) return std::to_string(*number);
            // A number with a point or an exponent is a number all the same, only not one the question takes.
            problem = (numberText(given) ? "is not allowed: " : "is not a number: ") + allowedText(setting);
            return std::nullopt;
        }
        case SettingInput::codes: {
            std::string given = trimmed(text);
            if (upper(given) == "NONE") given.clear();
            std::vector<int> codes;
            for (size_t start = 0; start < given.size();) {
                size_t end = given.find_first_of(", \t", start);
                if (end == std::string::npos) end = given.size();
                std::string item = given.substr(start, end - start);
                // Blanks around a comma part the codes as the comma does.
                size_t next = given.find_first_not_of(" \t", end);
                if (next != std::string::npos && given[next] == ',') next = given.find_first_not_of(" \t", next + 1);
                if (item.empty()) {
                    problem = "is not allowed: a code is missing between two commas";
                    return std::nullopt;
                }
                if (next == std::string::npos && end < given.size() && given.back() == ',') {
                    problem = "is not allowed: a code is missing after the last comma";
                    return std::nullopt;
                }
                std::optional<long> code = wholeNumber(item);
                if (!code || *code < setupCodeLow || *code > setupCodeHigh) {
                    problem = "is not allowed: " + clipped(item) + " is not a code 0 to 255";
                    return std::nullopt;
                }
                codes.push_back(static_cast<int>(*code));
                start = next == std::string::npos ? given.size() : next;
            }
            if (codes.size() > static_cast<size_t>(setupCodeSlots)) {
                problem =
                    "is not allowed: " + std::to_string(codes.size()) + " codes, and the setup string holds up to 16";
                return std::nullopt;
            }
            return joined(codes, ",");
        }
        case SettingInput::fact: break;
    }
    return text;
}

char choiceKey(const Setting& setting, const std::string& value) {
    for (const SettingChoice& choice : setting.choices)
        if (value == choice.value) return choice.key;
    return 0;
}

std::vector<std::pair<const char*, const char*>> pathConditions(SettingPath path) {
    // The value of a choice of the setting, by the dialog's key for it.
    auto choice = [](SettingId id, char key) -> std::pair<const char*, const char*> {
        const Setting& setting = settingOf(id);
        for (const SettingChoice& c : setting.choices)
            if (c.key == key) return {setting.key, c.value};
        return {setting.key, ""};
    };
    switch (path) {
        case SettingPath::always: return {};
        case SettingPath::customizedDisk: return {choice(SettingId::driveChoice, 'C')};
        case SettingPath::customizedPrinter: return {choice(SettingId::printerChoice, '3')};
        case SettingPath::serialPrinter:
            return {choice(SettingId::printerChoice, '3'), choice(SettingId::interface, 'S')};
    }
    return {};
}

std::string jsonIn(const Setting& setting, const std::string& fileName, const ConfigBlock& block) {
    if (setting.factIn != nullptr) return setting.factIn(fileName, block);
    std::optional<std::string> value = setting.valueIn(block);
    if (!value) return "null";
    switch (setting.json) {
        case JsonForm::string: return jsonString(*value);
        case JsonForm::codes: return "[" + *value + "]";
        default: return *value;
    }
}

std::optional<std::string> shownTextIn(const Setting& setting, const ConfigBlock& block) {
    if (!setting.answers() || setting.valueIn(block) == std::nullopt) return std::nullopt;
    if (setting.shownIn != nullptr) return setting.shownIn(block);
    std::string value = *setting.valueIn(block);
    if (setting.input != SettingInput::choice) return value;
    for (const SettingChoice& choice : setting.choices)
        if (value == choice.value && *choice.words) return std::string(1, choice.key) + "   " + choice.words;
    return value;
}
