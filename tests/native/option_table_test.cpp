// The options' tables against the bash completion and the man pages that the build writes from them, and the
// writer's refusal of a template whose list of options is written by hand or has gone stale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "native/command_line.h"
#include "native/program_options.h"
#include "tests/support/fixtures.h"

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
    const char* manTemplate;  // the page with its version filled in, before the options are written into it
};
const Program programs[] = {{setupCommandLine, "velmora-setup", SETUP_MAN_PAGE, SETUP_MAN_PAGE ".in"},
                            {titleCommandLine, "velmora-title", TITLE_MAN_PAGE, TITLE_MAN_PAGE ".in"}};

// A shell command's standard output and whether it ended with 0; standard error goes with the output.
struct Ran {
    std::string output;
    bool succeeded;
};
Ran run(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string output;
    char buffer[4096];
    for (size_t n; pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    int status = pipe != nullptr ? pclose(pipe) : -1;
    return {output, status == 0};
}

// What the built completion offers for the program's words, the last being completed, run in the directory.
std::set<std::string> offered(const std::string& directory, const std::string& program,
                              const std::vector<std::string>& typed) {
    std::string command = "cd '" + directory + "' && bash -c 'source \"$0\"; COMP_WORDS=(\"$@\"); "
                          "COMP_CWORD=$(($# - 1)); _velmora \"$1\"; printf \"%s\\n\" \"${COMPREPLY[@]}\"' '" +
                          COMPLETION_SCRIPT + "' " + program;
    for (const std::string& word : typed) command += " '" + word + "'";
    return words(run(command).output);
}

// Each option as the man page's entry names it: "-C DIR", "--set KEY=VALUE...", "--help -h".
std::string manForm(const Option& option) {
    std::string form = option.name;
    if (option.argument) form += std::string(" ") + option.argument + (option.takesFurther ? "..." : "");
    if (option.shortName) form += std::string(" ") + option.shortName;
    return form;
}

// The completion offers each program the options of its table, and after an option the argument its table
// names: the directories and disk images, any file, or its words.
TEST(OptionTableTest, TheCompletionOffersEachProgramTheOptionsAndArgumentsOfItsTable) {
    ScratchDirectory directory;
    std::filesystem::create_directory(directory.file("folder"));
    directory.write("disk.img", {0});
    directory.write("notes.txt", {0});
    const std::set<std::string> places = {"folder", "disk.img"}, files = {"folder", "disk.img", "notes.txt"};
    for (const Program& program : programs) {
        SCOPED_TRACE(program.installedName);
        std::set<std::string> declared;
        for (const Option* option : optionsOf(program.commandLine)) {
            declared.insert(option->name);
            SCOPED_TRACE(option->name);
            std::set<std::string> arguments = offered(directory.path(), program.installedName, {option->name, ""});
            switch (option->completes) {
                case Option::Completes::places: EXPECT_EQ(arguments, places); break;
                case Option::Completes::files: EXPECT_EQ(arguments, files); break;
                case Option::Completes::words: EXPECT_EQ(arguments, words(option->completionWords)); break;
                case Option::Completes::nothing:
                    // An argument that the completion does not know is one that it completes itself (--set's).
                    EXPECT_TRUE(!option->argument || option->takesFurther) << "its argument is not completed";
                    break;
            }
        }
        EXPECT_EQ(offered(directory.path(), program.installedName, {"-"}), declared);
    }
    EXPECT_EQ(offered(directory.path(), "velmora-setup", {"--drive", "c"}), std::set<std::string>{"C"});
}

TEST(OptionTableTest, EachManPageDescribesJustTheOptionsOfItsProgramsTable) {
    for (const Program& program : programs) {
        SCOPED_TRACE(program.installedName);
        std::string page = fileText(program.manPage);
        size_t start = page.find("\n.SH OPTIONS\n");
        ASSERT_NE(start, std::string::npos);
        std::string options = page.substr(start, page.find("\n.SH ", start + 1) - start);
        // The line after each .TP names an option: ".BI \-\-set " KEY=VALUE" ...", ".BR \-\-help ", " \-h".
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

// The writer refuses a man page's template whose options are not its table's (an entry written by hand, an
// option the table lacks or one without its text, in the list or the synopsis) and a completion without its
// marks; the pages and the completion that the build installs are what it writes from the templates now, not
// older or edited copies.
TEST(OptionTableTest, TheWriterRefusesAListWrittenByHandOrGoneStale) {
    ScratchDirectory directory;
    std::string planted = directory.file("planted"), written = directory.file("written");
    // The writer on a planted template: man PROGRAM with the shared options' texts, or completion.
    auto writer = [&](const std::string& kind, const std::string& templateText) {
        std::ofstream(planted) << templateText;
        std::string shared = kind == "completion" ? "" : std::string(" '") + MAN_SHARED_OPTIONS + "'";
        return run(std::string(TABLE_DOC) + " " + kind + " '" + planted + "'" + shared + " '" + written + "'");
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(program.installedName);
        std::string page = fileText(program.manTemplate);
        std::string kind = std::string("man ") + program.commandLine.name;
        Ran asBuilt = writer(kind, page);
        ASSERT_TRUE(asBuilt.succeeded) << asBuilt.output;
        EXPECT_EQ(fileText(written), fileText(program.manPage)) << "the installed page is not the template's now";
        size_t synopsis = page.find(".SH SYNOPSIS\n") + 13, monoUsage = page.find(".RB [ \\-\\-mono ]\n");
        ASSERT_NE(monoUsage, std::string::npos);
        size_t drive = page.find(".\\\" option --drive\n");
        ASSERT_NE(drive, std::string::npos);
        size_t driveEnd = page.find(".\\\" option ", drive + 1);
        struct Case {
            const char* what;
            std::string page;
            std::string error;
        };
        const Case cases[] = {
            {"an entry written by hand", std::string(page).insert(drive, ".TP\n.B \\-\\-frobnicate\nFrobnicates.\n"),
             "writes an entry of its own (.TP) among the options"},
            {"an option the table lacks", std::string(page).insert(drive, ".\\\" option --frobnicate\nFrobnicates.\n"),
             "describes --frobnicate, which " + std::string(program.commandLine.name) + " does not take"},
            {"an option without its text", std::string(page).erase(drive, driveEnd - drive),
             "has no text for --drive: add a line"},
            {"a text of the shared ones", std::string(page).insert(drive, ".\\\" option --mono\nMonochrome.\n"),
             "describes --mono, which the shared options' texts describe too"},
            {"a synopsis of an option the table lacks", std::string(page).insert(synopsis, ".RB [ \\-\\-frobnicate ]\n"),
             "names --frobnicate in its SYNOPSIS, which " + std::string(program.commandLine.name) + " does not take"},
            {"a synopsis without an option", std::string(page).erase(monoUsage, 17), "has no --mono in its SYNOPSIS"},
            {"no end of the list", std::regex_replace(page, std::regex("\\.\\\\\" \\(the options end\\)\n"), ""),
             "has no line .\\\" (the options end) after its options"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Ran refused = writer(kind, c.page);
            EXPECT_FALSE(refused.succeeded);
            EXPECT_NE(refused.output.find(c.error), std::string::npos) << refused.output;
        }
    }
    std::string script = fileText(COMPLETION_TEMPLATE);
    Ran asBuilt = writer("completion", script);
    ASSERT_TRUE(asBuilt.succeeded) << asBuilt.output;
    EXPECT_EQ(fileText(written), fileText(COMPLETION_SCRIPT)) << "the installed completion is not the template's now";
    Ran unmarked = writer("completion", std::regex_replace(script, std::regex("# \\(the options from their table\\)"), ""));
    EXPECT_FALSE(unmarked.succeeded);
    EXPECT_NE(unmarked.output.find("needs the lines"), std::string::npos) << unmarked.output;
    written = directory.file("no such directory/velmora.bash");
    Ran unwritten = writer("completion", script);
    EXPECT_FALSE(unwritten.succeeded);
    EXPECT_NE(unwritten.output.find(written + " cannot be written"), std::string::npos) << unwritten.output;
}

}  // namespace
