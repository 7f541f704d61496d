// Answers given as values: checked and taken the way the dialog takes typed ones, then written by the sequence.
#include "host/given_answers.h"

#include <map>
#include <set>

#include "host/cp437.h"
#include "pc/emulated/emulated_pc.h"
#include "setup/console/keys.h"
#include "setup/entry/prompts.h"
#include "setup/questions/answer_steps.h"
#include "setup/questions/suggestions.h"
#include "setup/sequence/setup.h"

namespace {

// A word that a choice question takes for one of its keys, beside the key itself.
struct Word {
    const char* word;
    char key;
};

const std::vector<Word> noWords;
const std::vector<Word> yesNoWords = {{"TRUE", 'Y'}, {"FALSE", 'N'}, {"YES", 'Y'}, {"NO", 'N'}};
const std::vector<Word> interfaceWords = {{"SERIAL", 'S'}, {"PARALLEL", 'P'}};
const std::vector<Word> parityWords = {{"EVEN", 'E'}, {"ODD", 'O'}, {"NONE", 'N'}};

const char* const rateList = "110, 150, 300, 600, 1200, 2400, 4800, 9600";
const char* const serialOnly = "asked only for printerChoice 3 with interface serial";
const char* const customizedOnly = "asked only for printerChoice 3";

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A whole number of at most three digits, or -1.
int wholeNumber(const std::string& text) {
    if (text.empty() || text.size() > 3) return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The codes of a setup string written as numbers separated by commas, or nothing when one is not a code.
std::optional<std::vector<int>> codeList(const std::string& text) {
    std::vector<int> codes;
    if (text.empty()) return codes;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!item.empty() && item.front() == ' ') item.erase(item.begin());
        while (!item.empty() && item.back() == ' ') item.pop_back();
        int code = wholeNumber(item);
        if (code < setupCodeLow || code > setupCodeHigh) return std::nullopt;
        codes.push_back(code);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return codes;
}

std::string joinedCodes(std::vector<int> codes) {
    // Zeros after the last code are the string's fill, as setup --show leaves them out.
    while (!codes.empty() && codes.back() == 0) codes.pop_back();
    std::string text;
    for (size_t i = 0; i < codes.size(); ++i) text += (i ? "," : "") + std::to_string(codes[i]);
    return text;
}

// What a block with the answers written in shows for a key, in the checker's terms: a choice's key, a set's
// characters, a number, the codes of the setup string; none where setup --show --json shows null.
std::optional<std::string> shownAfter(const ConfigBlock& block, const std::string& key) {
    Suggestions s;
    suggestAnswers(block, s);
    bool serial = s.interface[0] == 'S';
    if (key == "chpSet") return cp437Text(s.chpSet);
    if (key == "dbSet") return cp437Text(s.dbSet);
    if (key == "interface") return std::string(1, s.interface[0]);
    if (key == "pauseEachPage") return std::string(1, s.pause[0]);
    if (key == "pageLength") return std::to_string(s.pageLength);
    if (key == "topMargin") return std::to_string(s.topMargin);
    if (key == "bottomMargin") return std::to_string(s.bottomMargin);
    if (key == "setupString")
        return joinedCodes(
            std::vector<int>(block.bytes + setupStringOffset, block.bytes + setupStringOffset + setupStringBytes));
    if (!serial) return std::nullopt;
    if (key == "port") return std::string(s.port);
    if (key == "baudRate") return std::string(s.baudRate);
    if (key == "dataBits") return std::string(s.dataBits);
    if (key == "stopBits") return std::string(s.stopBits);
    if (key == "parity") return std::string(s.parity);
    return std::nullopt;
}

// A value in the checker's terms, shown as setup --show --json writes it.
std::string jsonTerms(const std::string& key, const std::optional<std::string>& value) {
    if (!value) return "null";
    if (key == "interface") return *value == "S" ? "serial" : "parallel";
    if (key == "pauseEachPage") return *value == "Y" ? "true" : "false";
    if (key == "parity") return *value == "E" ? "even" : *value == "O" ? "odd" : "none";
    if (key == "setupString") return "[" + *value + "]";
    return *value;
}

class Checker {
public:
    Checker(const ConfigBlock& block, const GivenAnswers& given, std::vector<std::string>& errors)
        : block_(block), errors_(errors) {
        for (const GivenValue& value : given) values_[value.key] = &value;
        if (const GivenValue* marked = valueOf("unshowable")) {
            std::string list = *marked->value;
            for (size_t start = 0; start <= list.size();) {
                size_t comma = list.find(',', start);
                if (comma == std::string::npos) comma = list.size();
                unshowable_.insert(list.substr(start, comma - start));
                start = comma + 1;
            }
        }
        for (const GivenValue& value : given) {
            bool known = describesOnly(value.key);
            for (const std::string& key : answerKeys()) known = known || key == value.key;
            if (known) continue;
            std::string keys;
            for (const std::string& key : answerKeys()) keys += (keys.empty() ? "" : ", ") + key;
            fail(value.key + ": " + value.shown + " is not allowed: no question has this key; the keys are " + keys);
        }
    }

    // The key of a choice question: the value given, or Enter's, the suggested answer.
    int16_t choice(const std::string& key, const char* suggested, const char* keys, const std::vector<Word>& words,
                   const std::string& allowed, bool decidesPath = false) {
        const GivenValue* value = valueOf(key);
        if (value == nullptr || refusedAsUnshowable(*value, "")) return suggested[0];
        std::string text = upper(*value->value);
        for (const Word& word : words)
            if (text == word.word) return word.key;
        if (text.size() == 1)
            for (const char* k = keys; *k != 0; ++k)
                if (text[0] == *k) return *k;
        fail(key + ": " + value->shown + " is not allowed: " + allowed);
        if (decidesPath) pathKnown_ = false;
        return suggested[0];
    }

    // A customized set: the drives given typed into it, as askDriveSet takes them. Enter keeps the block's set,
    // and so does the set given as the dialog shows it for the block: the text can hide codes (those after a code
    // without a character), which typing it would clear. A fourth character stands for the set's fourth code,
    // which setup never writes: the first three are typed.
    void driveSet(const std::string& key, uint16_t offset, const std::string& marking, DriveSet& set) {
        const GivenValue* value = valueOf(key);
        if (value == nullptr || refusedAsUnshowable(*value, marking)) return;
        std::string text = upper(*value->value);
        char suggested[5];
        driveSetSuggestion(block_, offset, suggested);
        if (text == cp437Text(suggested)) return;
        bool drives = text.size() <= 4;
        for (char c : text) drives = drives && isDriveKey(c);
        if (text.size() == 4) text.pop_back();
        if (!drives) {
            fail(key + ": " + value->shown + " is not allowed: up to 3 drives, each 0 or a letter A to Z");
            return;
        }
        if (text.empty()) {
            // As 0 and Backspace: the first drive key empties the set, and Backspace takes it back out.
            putDriveKey(set, 0, '0');
            set.code[0] = noDrive;
        }
        for (size_t i = 0; i < text.size(); ++i) putDriveKey(set, static_cast<int16_t>(i), text[i]);
    }

    // The serial byte of the rate given, as typing it gives; 0 (Enter) when none is given.
    uint16_t typedRate() {
        const GivenValue* value = valueOf("baudRate");
        if (value == nullptr || refusedAsUnshowable(*value, "serialSetting")) return 0;
        int16_t setting = typedRateSetting(value->value->c_str());
        if (setting == 0) fail("baudRate: " + value->shown + " is not allowed: one of " + rateList);
        return static_cast<uint16_t>(setting);
    }

    // A number strictly between low and high: the value given, or the suggested one, which must be in range too
    // (the dialog would ask again until one is). nullopt when it is not.
    std::optional<uint16_t> number(const std::string& key, int16_t suggested, int16_t low, int16_t high,
                                   const std::string& unit) {
        std::string range = std::to_string(low + 1) + " to " + std::to_string(high - 1) + unit;
        if (high - low < 2) range = "no value" + unit;
        const GivenValue* value = valueOf(key);
        if (value == nullptr) {
            if (suggested > low && suggested < high) return static_cast<uint16_t>(suggested);
            fail(key + ": not given, and the suggested " + std::to_string(suggested) + " is not allowed: " + range);
            return std::nullopt;
        }
        int given = wholeNumber(*value->value);
        if (given > low && given < high) return static_cast<uint16_t>(given);
        fail(key + ": " + value->shown + " is not allowed: a whole number " + range);
        return std::nullopt;
    }

    // The setup string's codes; not given, Enter at "Do you want to enter a setup string?", which is no.
    void setupString(SetupAnswers& answers) {
        const GivenValue* value = valueOf("setupString");
        if (value == nullptr) return;
        std::optional<std::vector<int>> codes = codeList(*value->value);
        if (!codes || codes->size() > static_cast<size_t>(setupCodeSlots)) {
            fail("setupString: " + value->shown + " is not allowed: up to 16 codes, each 0 to 255");
            return;
        }
        for (size_t i = 0; i < codes->size(); ++i)
            takeSetupCode(static_cast<int16_t>(i + 1), static_cast<int16_t>((*codes)[i]), answers);
    }

    // A question that these answers do not ask: checked once the answers are complete.
    void notAsked(const std::string& key, const char* condition) {
        if (valueOf(key) != nullptr) notAsked_.push_back({key, condition});
    }

    // The questions not asked, each against what the answers leave it at in vel.exe's block.
    void checkNotAsked(const SetupAnswers& answers) {
        if (!pathKnown_) return;
        ConfigBlock after = block_;
        putAnswersInto(answers, after);
        for (const auto& [key, condition] : notAsked_) {
            const GivenValue& value = *valueOf(key);
            std::optional<std::string> left = shownAfter(after, key);
            if (left && termsOf(key, *value.value) == *left) continue;
            fail(key + ": " + value.shown + " is not allowed: " + condition + ", and these answers leave it at " +
                 jsonTerms(key, left));
        }
    }

private:
    // The value given for the key, or nullptr when none is given or it is null.
    const GivenValue* valueOf(const std::string& key) const {
        auto found = values_.find(key);
        return found == values_.end() || !found->second->value ? nullptr : found->second;
    }

    // A value that setup --show marked as one it cannot show stands for settings that the dialog cannot give.
    bool refusedAsUnshowable(const GivenValue& value, const std::string& marking) {
        std::string mark = marking.empty() ? value.key : marking;
        if (unshowable_.count(mark) == 0) return false;
        fail(value.key + ": " + value.shown + " cannot be applied: the document marks it unshowable (" + mark +
             "), a setting that the dialog cannot show or give; leave " + value.key +
             " out to keep each file's own, or give the value to enter");
        return true;
    }

    // A value in the checker's terms, for comparing with shownAfter.
    std::string termsOf(const std::string& key, const std::string& text) const {
        std::string value = upper(text);
        const std::vector<Word>& words = key == "interface"       ? interfaceWords
                                         : key == "pauseEachPage" ? yesNoWords
                                         : key == "parity"        ? parityWords
                                                                  : noWords;
        for (const Word& word : words)
            if (value == word.word) return std::string(1, word.key);
        if (key == "setupString") {
            std::optional<std::vector<int>> codes = codeList(text);
            return codes ? joinedCodes(*codes) : text;
        }
        if (key == "pageLength" || key == "topMargin" || key == "bottomMargin") {
            int number = wholeNumber(text);
            return number < 0 ? text : std::to_string(number);
        }
        return value;
    }

    void fail(const std::string& line) { errors_.push_back(line); }

    const ConfigBlock& block_;
    std::vector<std::string>& errors_;
    std::map<std::string, const GivenValue*> values_;
    std::set<std::string> unshowable_;
    std::vector<std::pair<std::string, const char*>> notAsked_;
    bool pathKnown_ = true;
};

}  // namespace

const std::vector<std::string>& answerKeys() {
    static const std::vector<std::string> keys = {"driveChoice",   "chpSet",    "dbSet",        "clock",
                                                  "printerChoice", "interface", "port",         "baudRate",
                                                  "dataBits",      "stopBits",  "parity",       "pauseEachPage",
                                                  "pageLength",    "topMargin", "bottomMargin", "setupString"};
    return keys;
}

bool describesOnly(const std::string& key) {
    return key == "file" || key == "chpSetCodes" || key == "dbSetCodes" || key == "serialSetting" ||
           key == "unshowable";
}

CheckedAnswers checkAnswers(const ConfigBlock& block, const GivenAnswers& given) {
    CheckedAnswers checked;
    SetupAnswers& answers = checked.answers;
    startAnswers(answers);
    Checker check(block, given, checked.errors);

    int16_t driveKey =
        check.choice("driveChoice", driveCountSuggestion(block), driveCountKeys, noWords, "1, 2, H or C", true);
    takeDriveCount(driveKey, block, answers);
    if (driveKey == 'C') {
        check.driveSet("chpSet", chpSetOffset, "chpSetCodes", answers.chpSet);
        check.driveSet("dbSet", dbSetOffset, "dbSetCodes", answers.dbSet);
    } else {
        check.notAsked("chpSet", "asked only for driveChoice C");
        check.notAsked("dbSet", "asked only for driveChoice C");
    }
    takeClock(check.choice("clock", clockSuggestion(block), yesNoKeys, yesNoWords, "true or false (Y or N)"), answers);

    int16_t printerKey =
        check.choice("printerChoice", printerTypeSuggestion(block), printerTypeKeys, noWords, "1, 2, 3 or 4", true);
    takePrinterType(printerKey, answers);
    const char* const lineKeys[] = {"port", "baudRate", "dataBits", "stopBits", "parity"};
    if (printerKey != '3') {
        for (const char* key : {"interface", "pauseEachPage", "pageLength", "topMargin", "bottomMargin", "setupString"})
            check.notAsked(key, customizedOnly);
        for (const char* key : lineKeys) check.notAsked(key, serialOnly);
        check.checkNotAsked(answers);
        return checked;
    }

    int16_t interface = check.choice("interface", interfaceSuggestion(block), interfaceKeys, interfaceWords,
                                     "serial or parallel (S or P)", true);
    takeInterface(interface, answers);
    if (interface != 'P') {
        char port[2];
        portSuggestion(block, port);
        takePort(check.choice("port", port, portKeys, noWords, "1 or 2"), answers);
        uint16_t serialParams = lineSettingAfterRate(block, check.typedRate());
        serialParams = withDataBits(
            serialParams, check.choice("dataBits", dataBitsSuggestion(serialParams), dataBitsKeys, noWords, "7 or 8"));
        serialParams = withStopBits(
            serialParams, check.choice("stopBits", stopBitsSuggestion(serialParams), stopBitsKeys, noWords, "1 or 2"));
        answers.serialParams =
            withParity(serialParams, check.choice("parity", paritySuggestion(serialParams), parityKeys, parityWords,
                                                  "even, odd or none (E, O or N)"));
    } else {
        for (const char* key : lineKeys) check.notAsked(key, serialOnly);
    }

    takePause(check.choice("pauseEachPage", pauseSuggestion(block), yesNoKeys, yesNoWords, "true or false (Y or N)"),
              answers);
    std::optional<uint16_t> pageLength =
        check.number("pageLength", pageLengthSuggestion(block), pageLengthLow, pageLengthHigh, "");
    answers.pageLength = pageLength.value_or(static_cast<uint16_t>(pageLengthSuggestion(block)));
    if (pageLength) {
        int16_t high = marginBound(*pageLength);
        std::string unit = " for a page length of " + std::to_string(*pageLength);
        answers.topMargin = check.number("topMargin", topMarginSuggestion(block), marginLow, high, unit).value_or(0);
        answers.bottomMargin =
            check.number("bottomMargin", bottomMarginSuggestion(block), marginLow, high, unit).value_or(0);
    }
    check.setupString(answers);
    check.checkNotAsked(answers);
    return checked;
}

GivenRun writeGivenAnswers(EmulatedPc& pc, const GivenAnswers& given) {
    GivenRun run;
    pc.run([&] {
        // vel.exe unreadable: the sequence's own end, with its message, as for the dialog.
        if (startSetupRun() != 0) exitProgram();
        {
            CheckedAnswers checked = checkAnswers(currentBlock(), given);
            if (!checked.errors.empty()) {
                run.errors = checked.errors;
                return;
            }
            answers = checked.answers;
        }
        // The write ends the program; nothing of this frame is left to destroy where the end leaves the run by a
        // jump (the page's build).
        writeAnswers();
    });
    run.outcome = lastSetupOutcome();
    return run;
}
