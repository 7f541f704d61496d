// The options' tables against what is written about them by hand: the bash completion and the man pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "native/command_line.h"
#include "native/program_options.h"

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> words(const std::string& text) {
    std::istringstream in(text);
    return std::set<std::string>(std::istream_iterator<std::string>(in), {});
}

struct Program {
    const CommandLineProgram& commandLine;
    const char* installedName;
    const char* manPage;
};
const Program programs[] = {{setupCommandLine, "velmora-setup", SETUP_MAN_PAGE},
                            {titleCommandLine, "velmora-title", TITLE_MAN_PAGE}};

// Each option as the man page's entry names it: "-C DIR", "--set KEY=VALUE...", "--help -h".
std::string manForm(const Option& option) {
    std::string form = option.name;
    if (option.argument) form += std::string(" ") + option.argument + (option.takesFurther ? "..." : "");
    if (option.shortName) form += std::string(" ") + option.shortName;
    return form;
}

TEST(OptionTableTest, TheCompletionOffersEachProgramJustTheOptionsOfItsTable) {
    std::string script = fileText(COMPLETION_SCRIPT);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(script, found, std::regex("local options=\"([^\"]*)\"")));
    std::set<std::string> shared = words(found[1]);
    // The words after an option that takes one: each such option has its case (--set's settings have theirs).
    std::set<std::string> completedArguments;
    std::regex caseLabel("\n +([-a-zA-Z|]+)\\)\n");
    for (auto it = std::sregex_iterator(script.begin(), script.end(), caseLabel); it != std::sregex_iterator(); ++it) {
        std::string labels = (*it)[1];
        std::replace(labels.begin(), labels.end(), '|', ' ');
        for (const std::string& label : words(labels)) completedArguments.insert(label);
    }
    for (const Program& program : programs) {
        SCOPED_TRACE(program.installedName);
        std::set<std::string> offered = shared;
        ASSERT_TRUE(std::regex_search(
            script, found, std::regex(std::string(program.installedName) + "\\) options\\+=\"([^\"]*)\"")));
        for (const std::string& word : words(found[1])) offered.insert(word);
        std::set<std::string> declared;
        for (const Option* option : optionsOf(program.commandLine)) {
            declared.insert(option->name);
            if (option->argument && !option->takesFurther) {
                EXPECT_TRUE(completedArguments.count(option->name)) << option->name << " has no case for its argument";
            }
        }
        EXPECT_EQ(offered, declared);
    }
}

TEST(OptionTableTest, EachManPageDescribesJustTheOptionsOfItsProgramsTable) {
    for (const Program& program : programs) {
        SCOPED_TRACE(program.installedName);
        std::string page = fileText(program.manPage);
        size_t start = page.find("\n.SH OPTIONS\n");
        ASSERT_NE(start, std::string::npos);
        std::string options = page.substr(start, page.find("\n.SH ", start + 1) - start);
        // The line after each .TP names an option: ".BI \-\-set " KEY" = VALUE ...", ".BR \-\-help ", " \-h".
        std::vector<std::string> described;
        std::regex entry("\n\\.TP\n\\.B[IR]? ([^\n]*)");
        for (auto it = std::sregex_iterator(options.begin(), options.end(), entry); it != std::sregex_iterator();
             ++it) {
            std::string line = std::regex_replace(std::string((*it)[1]), std::regex("\\\\-"), "-");
            line = std::regex_replace(line, std::regex("\", \"|\""), " ");
            line = std::regex_replace(line, std::regex(" *= *"), "=");
            line = std::regex_replace(line, std::regex(" *\\.\\.\\."), "...");
            line = std::regex_replace(line, std::regex(" +"), " ");
            line = std::regex_replace(line, std::regex("^ | $"), "");
            described.push_back(line);
        }
        std::vector<std::string> declared;
        for (const Option* option : optionsOf(program.commandLine)) declared.push_back(manForm(*option));
        EXPECT_EQ(described, declared);
    }
}

}  // namespace
