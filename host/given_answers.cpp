// Answers given as values: checked by the table of the settings, taken along the dialog's path with the file's own
// values where none is given, then written by the sequence.
#include "host/given_answers.h"

#include <algorithm>
#include <map>
#include <set>

#include "host/printable.h"
#include "host/show.h"
#include "pc/emulated/dos_files.h"
#include "pc/emulated/emulated_pc.h"
#include "setup/console/keys.h"
#include "setup/entry/prompts.h"
#include "setup/questions/answer_steps.h"
#include "setup/questions/suggestions.h"
#include "setup/sequence/setup.h"

namespace {

const SettingNaming byKey{
    [](const Setting& s) { return std::string(s.key); },
    [](const Setting& s) { return "drop " + std::string(s.key); },
    [](const Setting& s) { return "give " + std::string(s.key); },
};

const SettingNaming byTitle{
    [](const Setting& s) { return std::string(s.title); },
    [](const Setting& s) { return "set " + std::string(s.title) + " back"; },
    [](const Setting& s) { return "give " + std::string(s.title); },
};

bool isPrinterSetting(const Setting& setting) {
    return setting.path == SettingPath::customizedPrinter || setting.path == SettingPath::serialPrinter;
}

std::vector<int> codesOf(const std::string& value) {
    std::vector<int> codes;
    for (size_t start = 0; start < value.size();) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        codes.push_back(takenNumber(value.substr(start, comma - start)));
        start = comma + 1;
    }
    return codes;
}

// The printer fields of a preset choice (1 or 2) put into the block, its sets and clock as they were.
ConfigBlock withPreset(const ConfigBlock& block, int16_t key) {
    SetupAnswers preset;
    startAnswers(preset);
    takePrinterType(key, preset);
    ConfigBlock result = block;
    putAnswersInto(preset, result);
    for (uint16_t i = 0; i < 3; ++i) {
        result.bytes[dbSetOffset + i] = block.bytes[dbSetOffset + i];
        result.bytes[chpSetOffset + i] = block.bytes[chpSetOffset + i];
    }
    result.bytes[clockOnOffset] = block.bytes[clockOnOffset];
    return result;
}

// The drive sets of a fixed drive choice (1, 2 or H) put into the block.
ConfigBlock withDriveChoice(const ConfigBlock& block, int16_t key) {
    SetupAnswers fixed;
    startAnswers(fixed);
    takeDriveCount(key, block, fixed);
    ConfigBlock result = block;
    for (uint16_t i = 0; i < 3; ++i) {
        result.bytes[dbSetOffset + i] = fixed.dbSet.code[i];
        result.bytes[chpSetOffset + i] = fixed.chpSet.code[i];
    }
    return result;
}

std::string valueText(const Setting& setting, const ConfigBlock& block) {
    return setting.valueIn(block).value_or("null");
}

class Checker {
public:
    Checker(const ConfigBlock& file, const GivenAnswers& given, const SettingNaming& naming,
            std::vector<Refusal>& refusals)
        : file_(file), naming_(naming), refusals_(refusals) {
        std::map<const Setting*, const GivenValue*> last;
        for (const GivenValue& value : given) {
            const Setting* setting = findSetting(value.key);
            if (setting == nullptr) {
                unknownKey(value.key);
                continue;
            }
            last[setting] = &value;
        }
        if (auto marked = last.find(&settingOf(SettingId::unshowable)); marked != last.end() && marked->second->value) {
            const std::string& list = *marked->second->value;
            for (size_t start = 0; start <= list.size();) {
                size_t comma = list.find(',', start);
                if (comma == std::string::npos) comma = list.size();
                unshowable_.insert(list.substr(start, comma - start));
                start = comma + 1;
            }
        }
        for (const auto& [setting, value] : last) {
            if (!value->value) continue;
            if (setting->answers())
                take(*setting, *value);
            else if (setting->id != SettingId::unshowable)
                facts_.push_back(value);
        }
    }

    // The members that only describe a file (its name, the sets' codes, the serial word) must be as vel.exe has
    // them once the answers are in it: no setting makes them so, and one asked for and not made would be silently
    // ignored. A document of --show --json holds them as the file has them; so does another copy's, where the
    // settings given bring them along.
    void facts(const SetupAnswers& answers) {
        ConfigBlock result = file_;
        putAnswersInto(answers, result);
        for (const GivenValue* value : facts_) {
            const Setting& fact = *findSetting(value->key);
            if (fact.id == SettingId::file) {
                const auto& [vel, kelp] = configuredExecutables;
                if (!sameDosName(*value->value, vel.name))
                    refuse(fact, clipped(value->shown) + " is not " + vel.name + ", whose settings are given (and " +
                                     kelp.name + " takes them too): " + naming_.drop(fact));
                continue;
            }
            std::string expected = jsonIn(fact, configuredExecutables[0].name, result), given;
            for (char c : value->shown)
                if (c != ' ' && c != '\t') given += c;
            if (!expected.empty() && expected[0] == '[' && (given.empty() || given[0] != '[')) given = "[" + given + "]";
            if (given == expected) continue;
            std::string hint = fact.id == SettingId::chpSetCodes  ? ", or give " + naming_.name(settingOf(SettingId::chpSet))
                               : fact.id == SettingId::dbSetCodes ? ", or give " + naming_.name(settingOf(SettingId::dbSet))
                               : fact.id == SettingId::serialSetting
                                   ? ", or give the serial line's " + naming_.name(settingOf(SettingId::baudRate)) +
                                         ", " + naming_.name(settingOf(SettingId::dataBits)) + ", " +
                                         naming_.name(settingOf(SettingId::stopBits)) + " and " +
                                         naming_.name(settingOf(SettingId::parity))
                                   : "";
            refuse(fact, clipped(value->shown) + " cannot be applied: it only describes the file, which would have " +
                             expected + ": " + naming_.drop(fact) + hint);
        }
    }

    bool refused() const { return !refusals_.empty(); }

    // The drive sets: the file's kept (the choice C with Enter at both), or a named fixed choice's, with the sets
    // named typed over them.
    void driveSets(SetupAnswers& answers) {
        const Setting& choiceSetting = settingOf(SettingId::driveChoice);
        char shown = driveCountSuggestion(file_)[0];
        char named = namedKey(choiceSetting);
        ConfigBlock base = named != 0 && named != 'C' && named != shown ? withDriveChoice(file_, named) : file_;
        takeDriveCount('C', base, answers);
        typeSet(settingOf(SettingId::chpSet), base, answers.chpSet);
        typeSet(settingOf(SettingId::dbSet), base, answers.dbSet);
        if (named == 0 || named == 'C') return;
        ConfigBlock result = file_;
        putAnswersInto(answers, result);
        std::string made = driveCountSuggestion(result);
        if (made[0] == named) return;
        for (SettingId id : {SettingId::chpSet, SettingId::dbSet}) {
            const Setting& set = settingOf(id);
            if (named_.count(&set) && valueText(set, result) != valueText(set, base))
                contradicts(set, choiceSetting, std::string(1, named), made);
        }
    }

    void clock(SetupAnswers& answers) {
        const Setting& clock = settingOf(SettingId::clock);
        char key = namedKey(clock);
        takeClock(key != 0 ? key : clockSuggestion(file_)[0], answers);
    }

    void printer(SetupAnswers& answers) {
        const Setting& choiceSetting = settingOf(SettingId::printerChoice);
        char shown = printerTypeSuggestion(file_)[0];
        char named = namedKey(choiceSetting);
        bool changes = named != 0 && named != shown;
        for (const auto& [setting, value] : named_) {
            if (!isPrinterSetting(*setting) || value == valueText(*setting, file_)) continue;
            changes = true;
            if (named == '4')
                refuse(*setting, shownOf(*setting) + " is not written with " + naming_.name(choiceSetting) +
                                     " 4, which keeps each file's printer settings: " + naming_.drop(*setting) +
                                     ", or change " + naming_.name(choiceSetting) + " to 3");
        }
        // Nothing of the printer named that vel.exe does not have: each file keeps its own, as choice 4 does.
        if (named == '4' || !changes) {
            takePrinterType('4', answers);
            return;
        }
        bool preset = (named == '1' || named == '2') && named != shown;
        ConfigBlock base = preset ? withPreset(file_, named) : file_;
        takePrinterType('3', answers);

        const Setting& interfaceSetting = settingOf(SettingId::interface);
        char interface = namedKey(interfaceSetting);
        bool serialNamed = false;
        for (const auto& entry : named_) serialNamed = serialNamed || entry.first->path == SettingPath::serialPrinter;
        if (interface == 'P') {
            for (const auto& entry : named_)
                if (entry.first->path == SettingPath::serialPrinter)
                    refuse(*entry.first, shownOf(*entry.first) + " does not go with " + naming_.name(interfaceSetting) +
                                             " parallel: " + naming_.drop(*entry.first) + ", or change " +
                                             naming_.name(interfaceSetting) + " to serial");
        } else if (interface == 0) {
            interface = serialNamed ? 'S' : interfaceSuggestion(base)[0];
        }
        takeInterface(interface, answers);
        if (interface == 'S') serialLine(base, answers);

        char pause = namedKey(settingOf(SettingId::pauseEachPage));
        takePause(pause != 0 ? pause : pauseSuggestion(base)[0], answers);
        pageAndMargins(base, answers);

        const Setting& codesSetting = settingOf(SettingId::setupString);
        std::string codes = named_.count(&codesSetting) ? named_[&codesSetting] : valueText(codesSetting, base);
        std::vector<int> list = codesOf(codes);
        for (size_t i = 0; i < list.size(); ++i)
            takeSetupCode(static_cast<int16_t>(i + 1), static_cast<int16_t>(list[i]), answers);

        if (named != '1' && named != '2') return;
        ConfigBlock result = file_;
        putAnswersInto(answers, result);
        std::string made = printerTypeSuggestion(result);
        if (made[0] == named || refused()) return;
        for (const auto& entry : named_)
            if (isPrinterSetting(*entry.first) && entry.first != &codesSetting &&
                valueText(*entry.first, result) != valueText(*entry.first, base))
                contradicts(*entry.first, choiceSetting, std::string(1, named), made);
    }

private:
    void refuse(const Setting& setting, const std::string& text) { refusals_.push_back({setting.key, text}); }

    void unknownKey(const std::string& key) {
        std::vector<const Setting*> near = nearestSettings(key);
        std::string text = "no such setting";
        if (!near.empty()) {
            text += "; did you mean ";
            for (size_t i = 0; i < near.size(); ++i)
                text += (i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + std::string(near[i]->key);
            text += "?";
        } else {
            std::string keys;
            for (const Setting& setting : settingsTable())
                if (setting.answers()) keys += (keys.empty() ? "" : ", ") + std::string(setting.key);
            text += "; the settings are " + keys;
        }
        refusals_.push_back({clipped(key), text});
    }

    // The value as it was given, cut to a readable length, for a message.
    std::string shownOf(const Setting& setting) const { return clipped(given_.at(&setting)->shown); }

    // A named value in the table's terms, checked against what its question takes; a value marked unshowable and
    // other than the file's is refused, one the same as the file's is no change.
    void take(const Setting& setting, const GivenValue& value) {
        given_[&setting] = &value;
        ErrorOr<std::string> taken = takenValue(setting, *value.value);
        const char* mark = setting.markedBy == SettingId::none ? "" : settingOf(setting.markedBy).key;
        if (*mark && unshowable_.count(mark)) {
            if (setting.valueIn(file_) == (taken ? *taken : *value.value)) return;
            refuse(setting, shownOf(setting) + " cannot be applied: the document marks it unshowable (" + mark +
                                "), a value that the dialog cannot give; " + naming_.drop(setting) +
                                " to keep each file's own");
            return;
        }
        if (!taken) {
            refuse(setting, shownOf(setting) + " " + taken.error());
            return;
        }
        // A number of fixed bounds is checked here; the margins once the page length is known.
        if (setting.input == SettingInput::number && setting.boundBy == SettingId::none) {
            int number = takenNumber(*taken);
            if (number <= setting.low || number >= setting.high) {
                refuse(setting, shownOf(setting) + " is not allowed: " + allowedText(setting));
                return;
            }
        }
        named_[&setting] = *taken;
    }

    // The dialog's key of a named choice, or 0 when the choice is not named.
    char namedKey(const Setting& setting) const {
        auto found = named_.find(&setting);
        return found == named_.end() ? 0 : choiceKey(setting, found->second);
    }

    void contradicts(const Setting& setting, const Setting& choice, const std::string& chosen,
                     const std::string& made) {
        refuse(setting, shownOf(setting) + " does not go with " + naming_.name(choice) + " " + chosen +
                            ", as it makes " + naming_.name(choice) + " " + made + ": " + naming_.drop(setting) +
                            ", or change " + naming_.name(choice) + " to " + made);
    }

    void cannotKeep(const Setting& setting, const std::string& value, const std::string& allowed,
                    const std::string& orElse = "") {
        refuse(setting, "the file's " + value + " cannot be kept: the customized printer takes " + allowed + "; " +
                            naming_.give(setting) + orElse);
    }

    // A customized set: the drives named typed into it, as askDriveSet takes them. Enter keeps the set, and so
    // does the set named as the dialog shows it: the text can hide codes (those after a code without a
    // character), which typing it would clear. The set typed must read back as named: setup writes three codes,
    // and never the fourth, which --show shows after a third.
    void typeSet(const Setting& setting, const ConfigBlock& base, DriveSet& set) {
        auto found = named_.find(&setting);
        if (found == named_.end() || found->second == valueText(setting, base)) return;
        const std::string& text = found->second;
        bool drives = true;
        for (char c : text) drives = drives && isDriveKey(c);
        if (!drives) {
            refuse(setting, shownOf(setting) + " is not allowed: " + allowedText(setting));
            named_.erase(found);
            return;
        }
        DriveSet typed = set;
        if (text.empty()) {
            // As 0 and Backspace: the first drive key empties the set, and Backspace takes it back out.
            putDriveKey(typed, 0, '0');
            typed.code[0] = noDrive;
        }
        for (size_t i = 0; i < text.size() && i < 3; ++i) putDriveKey(typed, static_cast<int16_t>(i), text[i]);
        ConfigBlock result = base;
        std::copy(typed.code, typed.code + 4, result.bytes + dbSetOffset);
        std::string readBack = valueText(settingOf(SettingId::dbSet), result);
        if (readBack != text) {
            refuse(setting, shownOf(setting) + " is not allowed: " +
                                (text.size() > 3 ? std::to_string(text.size()) + " drives, and setup writes up to 3"
                                                 : "the file's fourth code, which setup never writes, follows the "
                                                   "third (" +
                                                       readBack + "): give " + readBack + ", or fewer drives"));
            named_.erase(found);
            return;
        }
        set = typed;
    }

    // The serial line: each value named typed, the file's (or the compact printer's, for a parallel printer) kept
    // for the others. A new rate keeps the line's data bits, stop bits and parity unless they are named.
    void serialLine(const ConfigBlock& base, SetupAnswers& answers) {
        const Setting& portSetting = settingOf(SettingId::port);
        char port = namedKey(portSetting);
        if (port == 0) {
            char suggested[2];
            portSuggestion(base, suggested);
            port = suggested[0];
            if (port != '1' && port != '2') cannotKeep(portSetting, portSetting.keptIn(base), allowedText(portSetting));
        }
        takePort(port, answers);

        const Setting& rateSetting = settingOf(SettingId::baudRate);
        uint16_t typed = 0;
        if (auto rate = named_.find(&rateSetting); rate != named_.end() && rate->second != rateSetting.keptIn(base))
            typed = static_cast<uint16_t>(typedRateSetting(rate->second.c_str()));
        uint16_t line = lineSettingOf(base);
        uint16_t serial = lineSettingAfterRate(base, typed);
        char key = namedKey(settingOf(SettingId::dataBits));
        serial = withDataBits(serial, key != 0 ? key : dataBitsSuggestion(line)[0]);
        key = namedKey(settingOf(SettingId::stopBits));
        serial = withStopBits(serial, key != 0 ? key : stopBitsSuggestion(line)[0]);
        key = namedKey(settingOf(SettingId::parity));
        answers.serialParams = withParity(serial, key != 0 ? key : paritySuggestion(line)[0]);
    }

    void pageAndMargins(const ConfigBlock& base, SetupAnswers& answers) {
        const Setting& lengthSetting = settingOf(SettingId::pageLength);
        auto named = named_.find(&lengthSetting);
        bool lengthNamed = named != named_.end();
        int length = lengthNamed ? takenNumber(named->second) : pageLengthSuggestion(base);
        if (!lengthNamed && (length <= lengthSetting.low || length >= lengthSetting.high)) {
            cannotKeep(lengthSetting, std::to_string(length), allowedText(lengthSetting));
            return;
        }
        answers.pageLength = static_cast<uint16_t>(length);
        const struct {
            SettingId id;
            int16_t suggested;
            uint16_t& answer;
        } margins[] = {{SettingId::topMargin, topMarginSuggestion(base), answers.topMargin},
                       {SettingId::bottomMargin, bottomMarginSuggestion(base), answers.bottomMargin}};
        for (const auto& margin : margins) {
            const Setting& setting = settingOf(margin.id);
            auto given = named_.find(&setting);
            int value = given != named_.end() ? takenNumber(given->second) : margin.suggested;
            if (value > setting.low && value < boundedHigh(setting, length)) {
                margin.answer = static_cast<uint16_t>(value);
            } else if (given != named_.end()) {
                refuse(setting, shownOf(setting) + " is not allowed: " + allowedText(setting, length));
            } else {
                cannotKeep(setting, std::to_string(value), allowedText(setting, length),
                           lengthNamed ? ", or another " + naming_.name(lengthSetting) : "");
            }
        }
    }

    const ConfigBlock& file_;
    const SettingNaming& naming_;
    std::vector<Refusal>& refusals_;
    std::map<const Setting*, const GivenValue*> given_;
    std::map<const Setting*, std::string> named_;  // the settings named, each with its value in the table's terms
    std::set<std::string> unshowable_;
    std::vector<const GivenValue*> facts_;  // the members given that only describe the file
};

}  // namespace

const SettingNaming& keyNaming() {
    return byKey;
}

const SettingNaming& titleNaming() {
    return byTitle;
}

CheckedAnswers checkAnswers(const ConfigBlock& block, const GivenAnswers& given, const SettingNaming& naming) {
    CheckedAnswers checked;
    SetupAnswers& answers = checked.answers;
    startAnswers(answers);
    Checker check(block, given, naming, checked.refusals);
    // A value that its question does not take leaves the path unknown: nothing more is worked out.
    if (!check.refused()) {
        check.driveSets(answers);
        check.clock(answers);
        check.printer(answers);
        if (!check.refused()) check.facts(answers);
    }
    for (const Refusal& refusal : checked.refusals) checked.errors.push_back(refusal.key + ": " + refusal.text);
    return checked;
}

std::vector<SettingChange> changedSettings(const ConfigBlock& before, const SetupAnswers& answers) {
    ConfigBlock after = before;
    putAnswersInto(answers, after);
    std::vector<SettingChange> changes;
    for (const Setting& setting : settingsTable()) {
        // The marking follows from the values, whose own changes are shown.
        if (setting.id == SettingId::unshowable) continue;
        std::string old = jsonIn(setting, "", before), now = jsonIn(setting, "", after);
        if (old != now) changes.push_back({setting.key, old, now});
    }
    return changes;
}

std::vector<std::string> settingChanges(const ConfigBlock& before, const SetupAnswers& answers) {
    std::vector<std::string> lines;
    for (const SettingChange& change : changedSettings(before, answers))
        lines.push_back(change.key + ": " + change.before + " \u2192 " + change.after);
    return lines;
}

std::vector<std::string> GivenRun::lines() const {
    std::vector<std::string> lines;
    for (int file = 0; file < 2; ++file) {
        std::string message = outcome.message(file);
        if (message.empty()) continue;
        lines.push_back(message);
        if (outcome.kept.files[file] != fileConfigured) continue;
        if (changes[file].empty()) lines.push_back("  nothing changed");
        for (const std::string& change : changes[file]) lines.push_back("  " + change);
    }
    // A run that wrote neither file is not called complete.
    if (outcome.completed() && !outcome.nothingChanged()) lines.push_back("Setup complete.");
    // The files were there when checked; a disk prompt now means one went in the meantime.
    const std::string kelp = configuredExecutables[1].name;
    if (outcome.interrupted() && outcome.nothingChanged())
        lines.push_back("Ended at a disk prompt: nothing was changed.");
    else if (outcome.interrupted())
        lines.push_back("Ended at a disk prompt for " + kelp + ": " + kelp + " was not changed.");
    return lines;
}

GivenRun writeGivenAnswers(EmulatedPc& pc, const GivenAnswers& given, const SettingNaming& naming) {
    GivenRun run;
    ShownFile kelp = readShownFile(pc, configuredExecutables[1].name, configuredExecutables[1].searchRecords);
    ConfigBlock velBefore{};
    SetupAnswers taken{};
    pc.run([&] {
        // vel.exe unreadable: the sequence's own end, with its message, as for the dialog.
        if (startSetupRun() != 0) exitProgram();
        velBefore = currentBlock();
        {
            CheckedAnswers checked = checkAnswers(currentBlock(), given, naming);
            if (!checked.refusals.empty()) {
                run.refusals = checked.refusals;
                run.errors = checked.errors;
                return;
            }
            answers = checked.answers;
        }
        taken = answers;
        // The write ends the program; nothing of this frame is left to destroy where the end leaves the run by a
        // jump (the page's build).
        writeAnswers();
    });
    run.outcome = lastSetupOutcome();
    if (run.outcome.kept.files[0] == fileConfigured) run.changes[0] = settingChanges(velBefore, taken);
    if (run.outcome.kept.files[1] == fileConfigured && kelp.error.empty())
        run.changes[1] = settingChanges(*reinterpret_cast<const ConfigBlock*>(kelp.block.data()), taken);
    return run;
}
