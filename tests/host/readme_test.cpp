// What the README quotes of the tables, held to them: the keys of --set and --apply, and --show's text of the
// bundled samples' vel.exe.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/settings_table.h"
#include "setup/core/config_block.h"
#include "tests/host/command_run.h"

namespace {

std::string readmeText() {
    std::ifstream file(std::string(SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ReadmeTest, TheKeysItListsAreTheTablesAnswersInTheirOrder) {
    std::string text = std::regex_replace(readmeText(), std::regex("\\s+"), " ");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, std::regex("The keys are those of `--show --json` \\(in any case\\): "
                                                          "((`\\w+`, )+`\\w+`);")));
    std::vector<std::string> listed;
    const std::regex key("`(\\w+)`");
    std::string list = found.str(1);
    for (std::sregex_iterator i(list.begin(), list.end(), key), end; i != end; ++i) listed.push_back(i->str(1));
    std::vector<std::string> keys;
    for (const Setting& setting : settingsTable())
        if (setting.answers()) keys.push_back(setting.key);
    EXPECT_EQ(listed, keys);
}

// The README's example of --show is what it shows for the bundled sample.
TEST(ReadmeTest, ItsShownSettingsAreThoseOfTheBundledVelExe) {
    std::istringstream lines(readmeText());
    std::string line, example;
    while (std::getline(lines, line) && line != "    build/setup --show -C work") {
    }
    std::getline(lines, line);  // the blank line before the output
    while (std::getline(lines, line) && !line.empty()) example += line.substr(4) + "\n";
    ASSERT_EQ(example.rfind(std::string(configuredExecutables[0].name) + "\n", 0), 0u) << example;
    Ran shown = runSetup({"--show", "-C", SAMPLES_DIR});
    ASSERT_EQ(shown.exitCode, 0) << shown.errors;
    EXPECT_EQ(shown.output.substr(0, shown.output.find(std::string(configuredExecutables[1].name) + "\n")), example);
}

}  // namespace
