// The one table of the settings against what the files hold: for a table of starting files, --set of any one key
// changes that setting alone, as --show --json reads it back; every form that --show prints (text and JSON) goes
// back in unchanged; and each kind of refusal says what is wrong and what to do, writing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/given_answers.h"
#include "host/json_reader.h"
#include "host/settings_table.h"
#include "host/show.h"
#include "native/apply.h"
#include "setup/sequence/setup.h"
#include "tests/support/setup_run.h"

namespace {

struct StartingFile {
    std::string name;
    BlockFields block;
};

// Starting files whose every setting the dialog can show: vel.exe and kelp.exe hold the same block, so that
// kelp.exe's changes are vel.exe's.
std::vector<StartingFile> startingFiles() {
    std::vector<StartingFile> files;
    files.push_back({"the sample: hard disk, the preset parallel printer", BlockFields{}});
    BlockFields setupString;
    setupString.setupString = {27, 15};
    files.push_back({"the preset parallel printer with a setup string", setupString});
    BlockFields serial = serialPrinterBlock();
    files.push_back({"two drives, a customized serial printer", serial});
    BlockFields custom;
    custom.dbSet = {0xFF, 3, 4, 0};
    custom.chpSet = {4, 0, 0xFF, 0xFF};
    custom.serialParams = 0x87;
    files.push_back({"a custom drive set, the preset compact printer", custom});
    // Shown as one drive and the compact printer, yet with codes after the sets' ends, a clock byte of 5, margins
    // of 10 on an 80-line page and a setup string, none of which those choices would write.
    BlockFields odd;
    odd.dbSet = {0, 0xFF, 7, 1};
    odd.chpSet = {0, 0xFF, 5, 9};
    odd.clockOn = 5;
    odd.serialParams = 0x87;
    odd.topMargin = 10;
    odd.bottomMargin = 10;
    odd.setupString = {9};
    files.push_back({"an odd file: one drive and the compact printer shown, other fields stored", odd});
    return files;
}

// vel.exe and kelp.exe in a scratch directory, both with the block.
struct Files {
    SetupRun setup{""};
    explicit Files(const BlockFields& block) {
        setup.vel.block = block;
        setup.kelp.block = block;
        setup.writeFiles();
    }
    // setup --show --json's members of the file, read as --show reads it.
    std::map<std::string, std::string> shown(const char* name) {
        ScriptedConsole console;
        PcOptions options;
        options.directory = setup.directory.path();
        EmulatedPc pc(console, options);
        std::map<std::string, std::string> members;
        ShownFile file = readShownFile(pc, name, name[0] == 'v' ? velSearchRecords : kelpSearchRecords);
        for (const auto& [key, value] : shownJsonFields(file)) members[key] = value;
        return members;
    }
    std::string text() {
        ScriptedConsole console;
        PcOptions options;
        options.directory = setup.directory.path();
        EmulatedPc pc(console, options);
        return shownText(readShownFile(pc, "vel.exe", velSearchRecords));
    }
    GivenRun set(const GivenAnswers& answers) {
        ScriptedConsole console;
        PcOptions options;
        options.directory = setup.directory.path();
        EmulatedPc pc(console, options);
        return writeGivenAnswers(pc, answers);
    }
    bool unchanged() const { return setup.velAfter() == setup.velBefore && setup.kelpAfter() == setup.kelpBefore; }
};

// Values to set each setting to: every choice, and values of each kind across their range.
std::vector<std::string> valuesFor(const Setting& setting) {
    std::vector<std::string> values;
    for (const SettingChoice& choice : setting.choices) values.push_back(choice.value);
    switch (setting.input) {
        case SettingInput::driveSet: return {"B", "0Z", ""};
        case SettingInput::number:
            return setting.boundBy != SettingId::none ? std::vector<std::string>{"1", "2", "12"}
                                                      : std::vector<std::string>{"24", "72", "99"};
        case SettingInput::codes: return {"7", "none", "27 15", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,255"};
        default: return values;
    }
}

// The facts written from the values on a path besides the values themselves: the sets' drive codes from the
// customized disk's, the serial word from the customized printer's.
std::set<std::string> factsOf(SettingPath path) {
    switch (path) {
        case SettingPath::always: return {};
        case SettingPath::customizedDisk:
            return {settingOf(SettingId::chpSetCodes).key, settingOf(SettingId::dbSetCodes).key};
        case SettingPath::customizedPrinter:
        case SettingPath::serialPrinter: return {settingOf(SettingId::serialSetting).key};
    }
    return {};
}

// The members that a setting's value decides besides itself, by the dialog's paths as the table gives them: the
// choices that put it on its path (a value given there makes them so), the values that a choice stands for (those
// on the paths it opens), and the facts written from all of these.
std::set<std::string> followers(const Setting& setting) {
    std::set<std::string> keys = factsOf(setting.path);
    keys.insert(settingOf(SettingId::unshowable).key);
    for (const auto& [key, value] : pathConditions(setting.path)) keys.insert(key);
    for (const Setting& other : settingsTable())
        for (const auto& [key, value] : pathConditions(other.path))
            if (key == std::string(setting.key)) {
                keys.insert(other.key);
                keys.merge(factsOf(other.path));
            }
    return keys;
}

std::string jsonOf(const Setting& setting, const std::string& value) {
    std::string taken = *takenValue(setting, value);
    switch (setting.json) {
        case JsonForm::string: return "\"" + taken + "\"";
        case JsonForm::codes: return "[" + taken + "]";
        default: return taken;
    }
}

TEST(SettingsTest, SettingOneKeyChangesThatSettingAloneAndTheFilesSayWhatChanged) {
    for (const StartingFile& start : startingFiles())
        for (const Setting& setting : settingsTable()) {
            if (!setting.answers()) continue;
            for (const std::string& value : valuesFor(setting)) {
                SCOPED_TRACE(start.name + "; " + setting.key + "=" + value);
                Files files(start.block);
                std::map<std::string, std::string> before = files.shown("vel.exe");
                GivenRun written = files.set({{setting.key, value, value}});
                ASSERT_EQ(written.errors, std::vector<std::string>{});
                ASSERT_TRUE(written.outcome.completed());
                std::map<std::string, std::string> after = files.shown("vel.exe");
                std::string key = setting.key;
                bool fixedChoice = (key == "driveChoice" && value != "C") ||
                                   (key == "printerChoice" && (value == "1" || value == "2"));
                // What is named reads back so, but a choice that keeps what its path holds, which --show names
                // from it: the disk choice C, the printer choices 3 and 4.
                if (setting.input != SettingInput::choice || fixedChoice || setting.path != SettingPath::always) {
                    EXPECT_EQ(after[key], jsonOf(setting, value));
                }
                // A choice that keeps what is on its path (C, 3, 4) changes nothing that --show reads.
                bool keepsItsPath = (key == "driveChoice" && value == "C") ||
                                    (key == "printerChoice" && (value == "3" || value == "4"));
                std::set<std::string> may = keepsItsPath ? std::set<std::string>{} : followers(setting);
                may.insert(key);
                std::vector<std::string> changed;  // in the order of setup --show --json's members
                for (const Setting& member : settingsTable())
                    if (const std::string& old = before[member.key]; after[member.key] != old && old != "") {
                        if (member.key == std::string("unshowable")) continue;
                        changed.push_back(member.key + (": " + old) + " -> " + after[member.key]);
                        // A member that was null had no value in the file: it takes the one its question keeps.
                        if (!may.count(member.key) && old != "null")
                            ADD_FAILURE() << member.key << " changed: " << old << " -> " << after[member.key];
                    }
                if (keepsItsPath) {
                    EXPECT_EQ(changed, std::vector<std::string>{});
                }
                // Both files held the same settings, and do still.
                std::map<std::string, std::string> kelp = files.shown("kelp.exe");
                kelp["file"] = after["file"];
                EXPECT_EQ(kelp, after);
                // The run says what changed, in --dry-run's words, under each file's line.
                std::vector<std::string> lines = written.lines();
                EXPECT_EQ(lines.front(), "Configured vel.exe");
                if (changed.empty()) {
                    EXPECT_EQ(lines[1], "  nothing changed");
                } else {
                    EXPECT_EQ(lines.size(), 2 * (changed.size() + 1) + 1);
                    for (size_t i = 0; i < changed.size() && i + 1 < lines.size(); ++i) {
                        std::string expected = "  " + changed[i];
                        expected.replace(expected.find(" -> "), 4, " \u2192 ");
                        EXPECT_EQ(lines[i + 1], expected);
                    }
                }
            }
        }
}

TEST(SettingsTest, ANewRateKeepsTheLinesDataBitsStopBitsAndParity) {
    const struct {
        size_t file;
        const char* dataBits;
        const char* stopBits;
        const char* parity;
    } cases[] = {{0, "8", "2", "\"none\""}, {2, "8", "2", "\"even\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(startingFiles()[c.file].name);
        Files files(startingFiles()[c.file].block);
        ASSERT_EQ(files.set({{"baudRate", "2400", "2400"}}).errors, std::vector<std::string>{});
        std::map<std::string, std::string> after = files.shown("vel.exe");
        EXPECT_EQ(after["baudRate"], "2400");
        EXPECT_EQ(after["dataBits"], c.dataBits);
        EXPECT_EQ(after["stopBits"], c.stopBits);
        EXPECT_EQ(after["parity"], c.parity);
    }
}

// The value column of --show's text for each label, split into its words (a comma ends one).
std::map<std::string, std::vector<std::string>> textColumns(const std::string& text) {
    std::map<std::string, std::vector<std::string>> columns;
    size_t start = text.find('\n') + 1;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() < 19 || line[2] == '*') continue;
        std::string label = line.substr(2, 17), value = line.substr(19);
        label.erase(label.find_last_not_of(' ') + 1);
        std::vector<std::string> words;
        for (size_t at = 0; at < value.size();) {
            size_t next = value.find_first_of(" ,", at);
            if (next == std::string::npos) next = value.size();
            if (next > at) words.push_back(value.substr(at, next - at));
            at = next + 1;
        }
        columns[label] = words;
        columns[label].push_back(value);
    }
    return columns;
}

TEST(SettingsTest, EveryFormThatShowPrintsGoesBackInUnchanged) {
    for (const StartingFile& start : startingFiles()) {
        Files shownFiles(start.block);
        std::map<std::string, std::string> json = shownFiles.shown("vel.exe");
        std::map<std::string, std::vector<std::string>> text = textColumns(shownFiles.text());
        for (const Setting& setting : settingsTable()) {
            if (!setting.answers() || json[setting.key] == "null") continue;
            // The JSON value as --apply reads it from a document.
            std::vector<std::string> forms;
            ErrorOr<JsonValue> document = parseJson("{\"" + std::string(setting.key) + "\":" + json[setting.key] + "}");
            ASSERT_TRUE(document) << document.error();
            GivenAnswers fromJson = *givenAnswersOf(*document);
            // The text: the first word; for a choice the word after its key too; for the setup string and the sets
            // as the column shows them ("27 15", "none"; a set's characters before its codes).
            const std::vector<std::string>& column = text.at(setting.label);
            std::string whole = column.back();
            if (setting.input == SettingInput::codes)
                forms.push_back(whole);
            else if (setting.input == SettingInput::driveSet)
                forms.push_back(column[0] == "codes" ? "" : column[0]);
            else
                forms.push_back(column[0]);
            // A choice's word after its key, up to a comma, when it is one word ("on", "serial", "odd").
            if (setting.input == SettingInput::choice && whole.size() > 4) {
                std::string word =
                    whole.substr(4, whole.find(',') == std::string::npos ? std::string::npos : whole.find(',') - 4);
                if (word.find(' ') == std::string::npos) forms.push_back(word);
            }
            std::vector<GivenAnswers> ways = {fromJson};
            for (const std::string& form : forms) ways.push_back({{setting.key, form, form}});
            for (const GivenAnswers& given : ways) {
                SCOPED_TRACE(start.name + "; " + setting.key + "=" + *given[0].value);
                Files files(start.block);
                GivenRun written = files.set(given);
                EXPECT_EQ(written.errors, std::vector<std::string>{});
                // The dialog writes the clock as 1 or 0, whatever nonzero byte the file had.
                std::vector<uint8_t> vel = files.setup.velBefore, kelp = files.setup.kelpBefore;
                vel[files.setup.vel.blockFileOffset() + clockOnOffset] = start.block.clockOn ? 1 : 0;
                kelp[files.setup.kelp.blockFileOffset() + clockOnOffset] = start.block.clockOn ? 1 : 0;
                EXPECT_TRUE(sameBytes(files.setup.velAfter(), vel));
                EXPECT_TRUE(sameBytes(files.setup.kelpAfter(), kelp));
            }
        }
    }
}

// Debian's bash-completion: it loads a completion on demand, sourcing the file inside a function.
const char* const bashCompletionLoader = "/usr/share/bash-completion/bash_completion";

// What the completion offers for the words of a command line, the last being completed, run by bash in the
// directory; one offer a line. The file is loaded as users get it, by bash-completion's own loader from the
// user's completions directory, and must not ask for -o filenames (which escapes the "=" of a key).
std::vector<std::string> offered(const std::string& directory, const std::vector<std::string>& words) {
    // The user's completions directory beside the directory, so that it is not among the directories offered.
    std::string loaded = directory + "-completions";
    std::filesystem::create_directories(loaded + "/completions");
    std::filesystem::copy_file(COMPLETION_SCRIPT, loaded + "/completions/velmora-setup",
                               std::filesystem::copy_options::overwrite_existing);
    // The words go to bash as arguments, so that no quoting of theirs is needed.
    std::string script = directory + "/complete.sh";
    std::ofstream(script)
        << "cd \"$1\" && source \"$2\" && BASH_COMPLETION_USER_DIR=$3 && shift 3 &&"
           " { _completion_loader velmora-setup; [ $? = 124 ]; } && registered=$(complete -p velmora-setup) &&"
           " { [[ $registered != *filenames* ]] || echo '(-o filenames)'; } &&"
           " function=${registered##*-F } && function=${function%% *} && COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1))"
           " && \"$function\" velmora-setup && printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    std::string command = "bash '" + script + "' '" + directory + "' '" + bashCompletionLoader + "' '" + loaded + "'";
    for (const std::string& word : words) command += " '" + word + "'";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    char line[4096];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (!text.empty()) lines.push_back(text);
    }
    if (pipe != nullptr) pclose(pipe);
    std::remove(script.c_str());
    std::filesystem::remove_all(loaded);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(SettingsTest, EachSettingIsFoundByItsIdAndByItsKeyInAnyCase) {
    for (const Setting& setting : settingsTable()) {
        EXPECT_EQ(&settingOf(setting.id), &setting) << setting.key;
        std::string shouted = setting.key;
        for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(findSetting(shouted), &setting) << setting.key;
    }
}

TEST(SettingsTest, TheCompletionOffersTheTablesKeysAndValuesAfterSetAndDirectoriesWithBlanks) {
    if (!std::filesystem::exists(bashCompletionLoader))
        GTEST_SKIP() << "bash-completion is not installed (scripts/install-deps --tests installs it)";
    ScratchDirectory scratch;
    std::filesystem::create_directory(scratch.file("my copy"));
    std::filesystem::create_directory(scratch.file("pa"));
    std::vector<std::string> keys, keysFromP;
    for (const Setting& setting : settingsTable()) {
        if (!setting.answers()) continue;
        keys.push_back(setting.key + std::string("="));
        if (setting.key[0] == 'p' && setting.key[1] == 'a') keysFromP.push_back(setting.key + std::string("="));
    }
    keysFromP.push_back("pa/");
    std::sort(keys.begin(), keys.end());
    std::sort(keysFromP.begin(), keysFromP.end());
    std::vector<std::string> all = keys;
    // Offered among the keys, a directory is quoted and ends in "/", as -o filenames would have it.
    all.insert(all.begin(), {"my\\ copy/", "pa/"});
    std::sort(all.begin(), all.end());
    EXPECT_EQ(offered(scratch.path(), {"velmora-setup", "--set", ""}), all);
    EXPECT_EQ(offered(scratch.path(), {"velmora-setup", "--set", "clock=N", "pa"}), keysFromP);
    for (const Setting& setting : settingsTable()) {
        if (!setting.answers()) continue;
        SCOPED_TRACE(setting.key);
        std::vector<std::string> values, joined;
        for (const SettingChoice& choice : setting.choices) {
            values.push_back(choice.value);
            joined.push_back(setting.key + ("=" + std::string(choice.value)));
        }
        if (setting.input == SettingInput::codes) values = {"none"}, joined = {"setupString=none"};
        std::sort(values.begin(), values.end());
        std::sort(joined.begin(), joined.end());
        // Bash parts a word at "=": the key, "=", the value begun.
        EXPECT_EQ(offered(scratch.path(), {"velmora-setup", "--set", setting.key, "=", ""}), values);
        EXPECT_EQ(offered(scratch.path(), {"velmora-setup", "--set", setting.key, "="}), values);
        // Or not, where COMP_WORDBREAKS has no "=".
        EXPECT_EQ(offered(scratch.path(), {"velmora-setup", "--set", setting.key + std::string("=")}), joined);
    }
    EXPECT_EQ(offered(scratch.path(), {"velmora-setup", "--set", "clock", "=", "t"}), std::vector<std::string>{"true"});
    EXPECT_EQ(offered(scratch.path(), {"velmora-setup", "-C", "my"}), std::vector<std::string>{"my copy"});
    EXPECT_EQ(offered(scratch.path(), {"velmora-setup", "--set", "clock=N", "--dry-run", "my"}),
              std::vector<std::string>{"my copy"});
    // A disk image goes wherever a directory goes; other files do not.
    std::ofstream(scratch.file("disk.img")) << "";
    std::ofstream(scratch.file("disk.txt")) << "";
    for (const char* option : {"-C", "--next-image", "--show"})
        EXPECT_EQ(offered(scratch.path(), {"velmora-setup", option, "dis"}), std::vector<std::string>{"disk.img"})
            << option;
    EXPECT_EQ(offered(scratch.path(), {"velmora-setup", "--next-image", "=", "dis"}),
              std::vector<std::string>{"disk.img"});
    EXPECT_EQ(offered(scratch.path(), {"velmora-setup", "--set", "clock=N", "dis"}),
              std::vector<std::string>{"disk.img"});
}

TEST(SettingsTest, TheManPageListsEachSettingWithWhatItTakesAndWhereItIsAsked) {
    std::ifstream in(MAN_PAGE);
    std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(page.empty());
    for (const Setting& setting : settingsTable()) {
        SCOPED_TRACE(setting.key);
        size_t at = page.find("\n.B " + std::string(setting.key) + "\n");
        ASSERT_NE(at, std::string::npos);
        std::string entry = page.substr(at, page.find(".TP", at + 1) - at);
        std::string words = setting.answers() ? allowedText(setting) : setting.explanation;
        std::string roff;
        for (char c : words) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(entry.find(roff), std::string::npos) << entry;
        // Where the dialog asks it: "asked for printerChoice 3 with interface serial".
        for (const auto& [key, value] : pathConditions(setting.path))
            EXPECT_NE(entry.find(std::string(key) + " " + value), std::string::npos) << entry;
    }
}

}  // namespace
