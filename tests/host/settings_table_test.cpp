// The table of the settings against the dialog and the documents: each choice's keys are the ones its question
// accepts, and the bounds that the documents quote are the table's.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "host/settings_table.h"
#include "setup/questions/answer_steps.h"

namespace {

TEST(SettingsTableTest, EachChoiceTakesTheKeysItsQuestionAccepts) {
    const std::map<SettingId, const char*> questionKeys = {
        {SettingId::driveChoice, driveCountKeys}, {SettingId::clock, yesNoKeys},
        {SettingId::printerChoice, printerTypeKeys}, {SettingId::interface, interfaceKeys},
        {SettingId::port, portKeys},               {SettingId::dataBits, dataBitsKeys},
        {SettingId::stopBits, stopBitsKeys},       {SettingId::parity, parityKeys},
        {SettingId::pauseEachPage, yesNoKeys}};
    for (const Setting& setting : settingsTable()) {
        if (setting.input != SettingInput::choice) continue;
        SCOPED_TRACE(setting.key);
        auto question = questionKeys.find(setting.id);
        ASSERT_NE(question, questionKeys.end()) << "a choice whose question's keys the test does not know";
        std::string keys;
        for (const SettingChoice& choice : setting.choices) keys += choice.key;
        std::string accepted = question->second;
        std::sort(keys.begin(), keys.end());
        std::sort(accepted.begin(), accepted.end());
        EXPECT_EQ(keys, accepted);
    }
}

// The entries may be written in any order: the table gives each member once, in SettingId's order, which is the
// order of --show, its JSON and the form, and by which settingOf finds an entry.
TEST(SettingsTableTest, EachMemberOnceInTheOrderOfItsId) {
    const std::vector<Setting>& table = settingsTable();
    ASSERT_EQ(table.size(), static_cast<size_t>(SettingId::none));
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].id, static_cast<SettingId>(i)) << table[i].key;
        EXPECT_EQ(&settingOf(table[i].id), &table[i]) << table[i].key;
    }
    EXPECT_STREQ(table.front().key, "file");
    EXPECT_STREQ(table.back().key, "unshowable");
}

// The document's text with every run of blanks and line ends as one blank, so that a quote may break a line.
std::string documentText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return std::regex_replace(text.str(), std::regex("\\s+"), " ");
}

TEST(SettingsTableTest, TheCommandLineDocumentNamesEachKeyThatSetTakes) {
    std::string text = documentText(std::string(SOURCE_DIR) + "/docs/command-line.md");
    size_t start = text.find("change the settings named, under the keys of `--show --json`");
    ASSERT_NE(start, std::string::npos);
    std::string list = text.substr(start, text.find("`man velmora-setup` lists them", start) - start);
    for (const Setting& setting : settingsTable()) {
        if (!setting.answers()) continue;
        EXPECT_NE(list.find("`" + std::string(setting.key) + "`"), std::string::npos) << setting.key;
    }
}

std::string range(int low, int high) {
    return std::to_string(low) + " to " + std::to_string(high);
}

TEST(SettingsTableTest, TheBoundsThatTheDocumentsQuoteAreTheTables) {
    std::string text = documentText(std::string(SOURCE_DIR) + "/docs/command-line.md");
    ASSERT_FALSE(text.empty());
    const Setting& pageLength = settingOf(SettingId::pageLength);
    const Setting& margin = settingOf(SettingId::topMargin);
    std::string pages = range(pageLength.low + 1, pageLength.high - 1);
    for (const std::string& quote :
         {"`pageLength` (" + pages + ")", "a whole number " + pages,
          range(margin.low + 1, boundedHigh(margin, 66) - 1) + " for 66 lines",
          "up to " + std::to_string(setupCodeSlots) + " codes " + range(setupCodeLow, setupCodeHigh)})
        EXPECT_NE(text.find(quote), std::string::npos) << quote;
    // Every whole-number range that a quoted refusal gives (here, and in the page's document) is one that a number
    // question takes.
    std::smatch found;
    const std::regex quotedRange("a whole number (\\d+) to (\\d+)");
    for (std::string rest = text + documentText(std::string(SOURCE_DIR) + "/docs/web-page.md");
         std::regex_search(rest, found, quotedRange); rest = found.suffix()) {
        bool taken = false;
        for (const Setting& setting : settingsTable())
            taken = taken || (setting.input == SettingInput::number && setting.boundBy == SettingId::none &&
                              found.str(0) == "a whole number " + range(setting.low + 1, setting.high - 1));
        EXPECT_TRUE(taken) << found.str(0);
    }
}

}  // namespace
