// The one table of the settings, and what it says of a block and of a value given.
#include "host/settings_table.h"

#include <algorithm>
#include <cstdio>

#include "host/json.h"
#include "host/near_words.h"
#include "host/printable.h"
#include "host/settings_entries.h"
#include "setup/questions/answer_steps.h"

namespace {

// The page length that the margins' range is shown for when no page length is given: 6 lines per inch on 11 inch
// paper.
constexpr int examplePageLength = 66;

// Only the letters a to z change, whatever the locale, so the bytes of a UTF-8 letter pass through
// as they are.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A whole number of digits (a minus sign allowed), held at a bound past the int range: nothing for other text.
std::optional<long> wholeNumber(const std::string& text) {
    size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    // An empty text and a lone minus sign both end here, as neither has a digit.
    if (start == text.size()) return std::nullopt;
    long value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        // Blanks and a plus sign are refused too, so callers trim the text first.
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        // Holding the value at each step keeps the next one at 10000009 or less, which a 32-bit
        // long can take, however many digits follow. A number of twenty digits comes out as
        // 1000000, still larger than any setting allows.
        value = std::min(value * 10 + (text[i] - '0'), 1000000L);
    }
    return start ? -value : value;
}

// Whether the text is a number as JSON writes one (a point or an exponent included).
bool numberText(const std::string& text) {
    // The sign is skipped only when something follows it. This function just picks the wording of
    // a refusal in takenValue; no value is taken from it.
    size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    size_t digits = 0, fraction = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++fraction;
    // Digits on either side of the point are enough, so "5." and ".5" count as numbers, while "."
    // and "-." do not.
    if (digits + fraction == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        if (++i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponent;
        // An exponent needs a digit: "6.5e1" is a number, "6e" and "6e+" are not.
        if (exponent == 0) return false;
    }
    // Anything left over, as in "66 lines", makes it other text.
    return i == text.size();
}

std::string trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    // Without this, substr would throw for a text of blanks only, as its start would lie past the
    // end.
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

// The words that give a choice: its key, its value, its words when they are one word, and the words also accepted.
std::vector<std::string> acceptedWords(const SettingChoice& choice) {
    std::vector<std::string> words;
    // A key of 0 means that the choice has none, as with the baud rates.
    if (choice.key != 0) words.push_back(std::string(1, choice.key));
    words.push_back(choice.value);
    // Words with a blank in them, such as "hard disk", describe the choice and are not an answer.
    // Splitting them would make "disk" an answer to several choices at once.
    std::string others = std::string(std::string(choice.words).find(' ') == std::string::npos ? choice.words : "") +
                         " " + choice.alsoAccepted;
    for (size_t start = 0; start < others.size();) {
        size_t end = others.find(' ', start);
        if (end == std::string::npos) end = others.size();
        // The blank put between the two parts leaves an empty piece when either part is empty. A
        // word may still come twice, as "yes" does for the pause, and allowedText leaves out the
        // second.
        if (end > start) words.push_back(others.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The setup string's codes as given (separated by commas or blanks, or "none"), joined by commas.
ErrorOr<std::string> takenCodes(const std::string& text) {
    std::string given = trimmed(text);
    // An empty text and "none" in any case both mean no codes, and the result is then an empty
    // value and not a failure.
    if (upper(given) == "NONE") given.clear();
    std::vector<int> codes;
    for (size_t start = 0; start < given.size();) {
        size_t end = given.find_first_of(", \t", start);
        if (end == std::string::npos) end = given.size();
        std::string item = given.substr(start, end - start);
        // Blanks around a comma part the codes as the comma does.
        size_t next = given.find_first_not_of(" \t", end);
        // Just one comma is stepped over. In "27,,64" the next item therefore starts at the second
        // comma and is empty, which the following check reports.
        if (next != std::string::npos && given[next] == ',') next = given.find_first_not_of(" \t", next + 1);
        if (item.empty()) return Failure{"is not allowed: a code is missing between two commas"};
        // As the text was trimmed, nothing after a separator means that the text ends in a comma,
        // as "27," does.
        if (next == std::string::npos && end < given.size() && given.back() == ',')
            return Failure{"is not allowed: a code is missing after the last comma"};
        std::optional<long> code = wholeNumber(item);
        // A negative number and one that wholeNumber held at its bound are both refused here, by
        // the range.
        if (!code || *code < setupCodeLow || *code > setupCodeHigh)
            return Failure{"is not allowed: " + clipped(item) + " is not a code 0 to 255"};
        codes.push_back(static_cast<int>(*code));
        // In "27 , 64" the first item ends at position 2, the comma is found at 3, and the next
        // item starts at 5.
        start = next == std::string::npos ? given.size() : next;
    }
    // Counted after all codes are read, so that the message can give the full number; a code that
    // is wrong in itself is reported first.
    if (codes.size() > static_cast<size_t>(setupCodeSlots))
        return Failure{"is not allowed: " + std::to_string(codes.size()) +
                       " codes, and the setup string holds up to 16"};
    return joinedCodes(codes, ",");
}

}  // namespace

// Meant for a text that takenValue has already accepted; other text counts as 0. The cast loses
// nothing, since wholeNumber holds the value within a million either way.
int takenNumber(const std::string& taken) { return static_cast<int>(wholeNumber(taken).value_or(0)); }

const std::vector<Setting>& settingsTable() {
    // In SettingId's order, by which settingOf finds an entry.
    static const std::vector<Setting> table = [] {
        // Each entry put at its id's place (each setting is written once).
        std::vector<Setting> ordered(settingEntries().size());
        // The id is the index, so the entries' ids must run from 0 without a gap or a repeat. An
        // id at or past the number of entries would write outside the vector, and a repeated one
        // would overwrite an entry and leave another place blank.
        for (const Setting& entry : settingEntries()) ordered[static_cast<size_t>(entry.id)] = entry;
        return ordered;
    }();
    // The table is built at the first call and never changes after, so the pointers that
    // findSetting and nearestSettings give stay valid.
    return table;
}

const Setting* findSetting(const std::string& key) {
    // Case does not matter, so "PAGELENGTH" finds pageLength. The facts are found as well, so a
    // caller that wants only settings with an answer has to ask answers().
    for (const Setting& setting : settingsTable())
        if (upper(setting.key) == upper(key)) return &setting;
    return nullptr;
}

const Setting& settingOf(SettingId id) {
    // There is no range check. SettingId::none has no entry, so a caller that passes on boundBy or
    // the like must test for it first, as allowedText does.
    return settingsTable()[static_cast<size_t>(id)];
}

std::vector<const Setting*> nearestSettings(const std::string& key) {
    // The keys, and --show's labels ("drives", "page length"), each of which names its key.
    std::vector<const Setting*> settings;
    // Kept in step with the settings above: both grow together, so an index into one is an index
    // into the other.
    std::vector<std::string> words;
    for (const Setting& setting : settingsTable()) {
        if (!setting.answers()) continue;
        // A label given in full is no guess, so it is the only answer, whatever was gathered
        // before.
        if (keyLetters(key) == keyLetters(setting.label)) return {&setting};
        settings.push_back(&setting);
        words.push_back(setting.key);
    }
    std::vector<const Setting*> nearest;
    // nearestWords answers with positions in the words, which are turned back into settings here.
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
                // Each word is listed at its first place only, and the value is left out as it is
                // already named. For the clock the words Y, true, on, yes, on become "Y/on/yes".
                for (size_t i = 0; i < words.size(); ++i)
                    if (words[i] != choice.value &&
                        std::find(words.begin(), words.begin() + i, words[i]) == words.begin() + i)
                        also += (also.empty() ? "" : "/") + words[i];
                // Stays true only while no choice has another word, and the brackets are then left
                // out.
                onlyValues = onlyValues && also.empty();
                others.push_back(also);
            }
            return alternatives(values) + (onlyValues ? "" : " (" + alternatives(others) + ")");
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
            // A negative bounding value means that the page length is not known; a bounded setting
            // then gets the general wording below.
            if (!bounded || boundingValue >= 0) {
                int16_t high = bounded ? boundedHigh(setting, boundingValue) : setting.high;
                // Both bounds are themselves outside the range: 0 and 32 allow 1 to 31, and 0 and
                // 1 leave no whole number between them.
                std::string range = high - setting.low < 2
                                        ? std::string("none")
                                        : std::to_string(setting.low + 1) + " to " + std::to_string(high - 1);
                if (bounded)
                    range += std::string(" for a ") + settingOf(setting.boundBy).label + " of " +
                             std::to_string(boundingValue);
                return "a whole number " + range;
            }
            // Reached only for a setting bound by another, so settingOf is not asked for
            // SettingId::none. The example range is worked out by the same boundedHigh, so it
            // follows the rule if that changes.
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
    // The setting is not looked at, since the settings that are bound by another are the two
    // margins and share one rule. The value should be within 0 to 65535, as the cast keeps only 16
    // bits.
    return marginBound(static_cast<uint16_t>(boundingValue));
}

ErrorOr<std::string> takenValue(const Setting& setting, const std::string& text) {
    switch (setting.input) {
        case SettingInput::choice:
        case SettingInput::rate: {
            // Blanks around the answer and its case do not matter, and what comes back is the
            // choice's value and not the word given: " Yes " for the clock gives "true".
            std::string given = upper(trimmed(text));
            for (const SettingChoice& choice : setting.choices)
                for (const std::string& word : acceptedWords(choice))
                    if (upper(word) == given) return std::string(choice.value);
            return Failure{"is not allowed: " + allowedText(setting)};
        }
        // Only the case is changed; the number of drives and their letters are not checked at this
        // point.
        case SettingInput::driveSet: return upper(text);
        case SettingInput::number: {
            std::string given = trimmed(text);
            std::optional<long> number = wholeNumber(given);
            // Writing the number anew gives it one form, so "007" becomes "7". Its range is not
            // checked here, because a margin's depends on the page length, which this function is
            // not given.
            if (number) return std::to_string(*number);
            // A number with a point or an exponent is a number all the same, only not one the question takes.
            return Failure{(numberText(given) ? "is not allowed: " : "is not a number: ") + allowedText(setting)};
        }
        case SettingInput::codes: return takenCodes(text);
        case SettingInput::fact: break;
    }
    return text;
}

char choiceKey(const Setting& setting, const std::string& value) {
    // The value has to be in the form that takenValue or valueIn gives, as case counts here. A
    // baud rate gives 0, having no key.
    for (const SettingChoice& choice : setting.choices)
        if (value == choice.value) return choice.key;
    return 0;
}

std::vector<std::pair<const char*, const char*>> pathConditions(SettingPath path) {
    // The value of a choice of the setting, by the dialog's key for it.
    auto choice = [](SettingId id, char key) -> std::pair<const char*, const char*> {
        const Setting& setting = settingOf(id);
        // Found by key, so that the conditions follow if a choice's value is reworded. A key that
        // no choice has would give an empty value.
        for (const SettingChoice& c : setting.choices)
            if (c.key == key) return {setting.key, c.value};
        return {setting.key, ""};
    };
    switch (path) {
        case SettingPath::always: return {};
        case SettingPath::customizedDisk: return {choice(SettingId::driveChoice, 'C')};
        case SettingPath::customizedPrinter: return {choice(SettingId::printerChoice, '3')};
        case SettingPath::serialPrinter:
            // Both must hold: the interface is itself asked only on the customized printer's path,
            // so a serial interface alone is not enough.
            return {choice(SettingId::printerChoice, '3'), choice(SettingId::interface, 'S')};
    }
    return {};
}

std::string jsonIn(const Setting& setting, const std::string& fileName, const ConfigBlock& block) {
    // This comes first because the facts set no valueIn, and the call below would go through a
    // null pointer.
    if (setting.factIn != nullptr) return setting.factIn(fileName, block);
    std::optional<std::string> value = setting.valueIn(block);
    if (!value) return "null";
    switch (setting.json) {
        case JsonForm::string: return jsonString(*value);
        // The codes are already joined by commas, so brackets make the list: "27,64" becomes
        // [27,64], and no codes become [].
        case JsonForm::codes: return "[" + *value + "]";
        // Numbers and booleans are held as the text that JSON uses, such as 66 or true, and need
        // no quotes.
        default: return *value;
    }
}

std::optional<std::string> shownTextIn(const Setting& setting, const ConfigBlock& block) {
    // The order matters: answers() turns the facts away before valueIn, which they do not set, is
    // called.
    if (!setting.answers() || setting.valueIn(block) == std::nullopt) return std::nullopt;
    if (setting.shownIn != nullptr) return setting.shownIn(block);
    std::string value = *setting.valueIn(block);
    if (setting.input != SettingInput::choice) return value;
    // A choice with words is shown by its key and words, so a clock value of "true" reads "Y
    // on". One without words, such as 8 data bits, falls through to the bare value, as does a
    // value that is none of the choices.
    for (const SettingChoice& choice : setting.choices)
        if (value == choice.value && *choice.words) return std::string(1, choice.key) + "   " + choice.words;
    return value;
}
