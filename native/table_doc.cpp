// Writes what the man pages and the bash completion say of the options and the settings, from their tables, into
// their templates at the lines that hold the marks:
//     table_doc man setup|title TEMPLATE SHARED OUTPUT
//     table_doc completion TEMPLATE OUTPUT
// A man page's options are its program's table in the table's order, each entry's name and argument from the
// table and its text from the template, or from SHARED for the options that both pages describe alike, where a
// line `.\" option NAME` starts it; a template that describes an option the table lacks, lacks one it has, or
// writes an entry of its own (.TP) is refused, and so is a synopsis that names other options than the table's, so
// that the lists cannot go stale.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/error_or.h"
#include "host/settings_table.h"
#include "native/command_line.h"
#include "native/program_options.h"

namespace {

// The names the programs are installed under (native/CMakeLists.txt), which the completion is registered for.
const std::string installedPrefix = "velmora-";

// The text with roff's special characters as roff writes them.
std::string roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

// Where the dialog asks it: "; asked for printerChoice 3 with interface serial".
std::string pathWords(SettingPath path) {
    std::string words;
    for (const auto& [key, value] : pathConditions(path))
        words += (words.empty() ? "; asked for " : " with ") + std::string(key) + " " + value;
    return words;
}

const char* jsonWords(JsonForm form) {
    switch (form) {
        case JsonForm::string: return "a string";
        case JsonForm::boolean: return "true or false";
        case JsonForm::number: return "a number";
        case JsonForm::codes: return "an array of numbers";
        case JsonForm::written: break;
    }
    return "";
}

// The man page's list of the settings: each key, its question, what it takes, where the dialog asks it, and its
// --show label; then the members of --json that only describe a file.
std::string manSettings() {
    std::ostringstream out;
    for (const Setting& setting : settingsTable()) {
        if (!setting.answers()) continue;
        out << ".TP\n.B " << setting.key << "\n"
            << roff(setting.title) << (*setting.explanation ? roff(std::string(" (") + setting.explanation + ")") : "")
            << ": " << roff(allowedText(setting)) << roff(pathWords(setting.path)) << ". In JSON "
            << jsonWords(setting.json) << "; shown by\n.B \\-\\-show\nas \\(lq" << roff(setting.label) << "\\(rq.\n";
    }
    out << ".PP\nMembers of\n.B \\-\\-json\nthat only describe the file, taken as they come by\n.BR \\-\\-apply :\n";
    for (const Setting& setting : settingsTable()) {
        if (setting.answers()) continue;
        out << ".TP\n.B " << setting.key << "\n" << roff(setting.explanation) << ".\n";
    }
    return out.str();
}

// The line that names an option at the head of its entry: ".BI \-C " DIR"", ".BI \-\-set " KEY=VALUE" ...",
// ".BR \-\-help ", " \-h", ".B \-\-mono".
std::string manHeading(const Option& option) {
    if (option.argument)
        return ".BI " + roff(option.name) + " \" " + roff(option.argument) + "\"" + (option.takesFurther ? " ..." : "");
    if (option.shortName) return ".BR " + roff(option.name) + " \", \" " + roff(option.shortName);
    return ".B " + roff(option.name);
}

const std::string optionMark = ".\\\" option ";
const std::string optionsEnd = ".\\\" (the options end)";
const std::string manSettingsMark = ".\\\" (the settings from their table)";

// The options that a line of the SYNOPSIS names ("-C", "--delay-unit"), its roff escapes read.
std::vector<std::string> optionsNamed(const std::string& line) {
    std::string text = std::regex_replace(line, std::regex("\\\\-"), "-");
    std::vector<std::string> names;
    std::regex name("(^|[ \\[|])(--?[A-Za-z][A-Za-z-]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[2]);
    return names;
}

// Whether the SYNOPSIS names each option of the table, and no other.
ErrorOr<void> synopsisNamesTheTable(const std::set<std::string>& named, const CommandLineProgram& program) {
    std::set<std::string> declared;
    for (const Option* option : optionsOf(program)) declared.insert(option->name);
    for (const std::string& name : named)
        if (!declared.count(name)) return Failure{"names " + name + " in its SYNOPSIS, which " + program.name + " does not take"};
    for (const std::string& name : declared)
        if (!named.count(name)) return Failure{"has no " + name + " in its SYNOPSIS"};
    return {};
}

// The texts of the options that both pages describe alike (shared-options.roff): each from its line
// `.\" option NAME` to the next, added to the page's own; one that the page describes too is refused.
ErrorOr<void> addSharedTexts(const std::vector<std::string>& lines, std::map<std::string, std::string>& texts) {
    std::map<std::string, std::string> shared;
    std::string* body = nullptr;
    for (const std::string& line : lines) {
        if (line.rfind(optionMark, 0) == 0) {
            std::string name = line.substr(optionMark.size());
            if (texts.count(name) || shared.count(name))
                return Failure{"describes " + name + ", which the shared options' texts describe too"};
            body = &shared[name];
        } else if (body && line.rfind(".TP", 0) == 0) {
            return Failure{"has a shared options' text with an entry of its own (.TP), which comes from the table"};
        } else if (body) {
            *body += line + "\n";
        }
    }
    texts.insert(shared.begin(), shared.end());
    return {};
}

// The man page with its options written from the program's table where the template's first `.\" option` line
// is, and the settings from theirs at the settings' mark; what is wrong with the template otherwise.
ErrorOr<std::string> manPage(const std::vector<std::string>& lines, const std::vector<std::string>& sharedLines,
                             const CommandLineProgram& program) {
    std::map<std::string, std::string> texts;  // each option's text, by its name
    std::string before, after, *current = &before, *body = nullptr;
    std::set<std::string> inSynopsis;
    std::string section;  // the .SH line of the section that the line is in
    for (const std::string& line : lines) {
        if (line.rfind(".SH ", 0) == 0) section = line;
        if (section == ".SH SYNOPSIS")
            for (const std::string& name : optionsNamed(line)) inSynopsis.insert(name);
        if (line.rfind(optionMark, 0) == 0) {
            std::string name = line.substr(optionMark.size());
            if (texts.count(name)) return Failure{"describes " + name + " twice"};
            body = &texts[name];
            current = body;
        } else if (line == optionsEnd) {
            if (!body) return Failure{"has " + optionsEnd + " before any " + optionMark + "NAME"};
            body = nullptr;
            current = &after;
        } else if (body && line.rfind(".SH", 0) == 0) {
            return Failure{"has no line " + optionsEnd + " after its options"};
        } else if (section == ".SH OPTIONS" && line.rfind(".TP", 0) == 0) {
            return Failure{"writes an entry of its own (.TP) among the options, which come from the table"};
        } else {
            *current += (line == manSettingsMark ? manSettings() : line + "\n");
        }
    }
    if (body) return Failure{"has no line " + optionsEnd + " after its options"};
    if (texts.empty()) return Failure{"has no list of options (" + optionMark + "NAME ... " + optionsEnd + ")"};
    TRY(synopsisNamesTheTable(inSynopsis, program));
    TRY(addSharedTexts(sharedLines, texts));
    std::string entries;
    for (const Option* option : optionsOf(program)) {
        auto text = texts.find(option->name);
        if (text == texts.end())
            return Failure{std::string("has no text for ") + option->name + ": add a line " + optionMark +
                           option->name + " and its text"};
        entries += ".TP\n" + manHeading(*option) + "\n" + text->second;
        texts.erase(text);
    }
    if (!texts.empty()) return Failure{"describes " + texts.begin()->first + ", which " + program.name + " does not take"};
    return before + entries + after;
}

// The completion's words for the settings: the keys, and the values that each takes when it has a list of them.
// Both are functions, not variables: bash-completion sources the file inside a function, where a declared variable
// would be local and gone once the file is loaded.
std::string completionSettings() {
    std::string keys, values;
    for (const Setting& setting : settingsTable()) {
        if (!setting.answers()) continue;
        keys += (keys.empty() ? "" : " ") + std::string(setting.key);
        std::string list;
        for (const SettingChoice& choice : setting.choices)
            list += (list.empty() ? "" : " ") + std::string(choice.value);
        if (setting.input == SettingInput::codes) list = "none";
        std::string lowered = setting.key;
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!list.empty()) values += "        " + lowered + ") echo \"" + list + "\" ;;\n";
    }
    return "_velmora_setting_keys() { echo \"" + keys + "\"; }\n" +
           "# The values of the setting KEY (in any case) that takes one of a list.\n" +
           "_velmora_setting_values() {\n    case ${1,,} in\n" + values + "    esac\n}\n";
}

// The completion's words for the options: each program's options, and what each option's argument is ("places",
// "files", or "words" and the words), as functions for the same reason.
std::string completionOptions() {
    std::string programs, arguments;
    std::map<std::string, bool> described;
    for (const CommandLineProgram* program : {&setupCommandLine, &titleCommandLine}) {
        std::string names;
        for (const Option* option : optionsOf(*program)) {
            names += (names.empty() ? "" : " ") + std::string(option->name);
            if (described[option->name] || option->completes == Option::Completes::nothing) continue;
            described[option->name] = true;
            std::string kind = option->completes == Option::Completes::places  ? "places"
                               : option->completes == Option::Completes::files ? "files"
                                                                                : "words " + std::string(option->completionWords);
            arguments += "        " + std::string(option->name) + ") echo \"" + kind + "\" ;;\n";
        }
        programs += "        " + installedPrefix + program->name + ") echo \"" + names + "\" ;;\n";
    }
    return "# The options of the program $1.\n_velmora_options() {\n    case $1 in\n" + programs + "    esac\n}\n" +
           "# What the argument of the option $1 is: places (directories and disk images), files, or words and the\n"
           "# words; nothing for an option without one.\n_velmora_argument() {\n    case $1 in\n" + arguments +
           "    esac\n}\n";
}

// The completion with both marks' words in their place.
ErrorOr<std::string> completionScript(const std::vector<std::string>& lines) {
    const std::string settingsMark = "# (the settings from their table)", optionsMark = "# (the options from their table)";
    std::string script;
    int marks = 0;
    for (const std::string& line : lines) {
        if (line == settingsMark || line == optionsMark) ++marks;
        script += line == settingsMark ? completionSettings() : line == optionsMark ? completionOptions() : line + "\n";
    }
    if (marks != 2) return Failure{"needs the lines " + settingsMark + " and " + optionsMark + ", once each"};
    return script;
}

ErrorOr<std::vector<std::string>> linesOf(const std::string& path) {
    std::ifstream in(path);
    if (!in) return Failure{path + " cannot be read"};
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Writes the document that the arguments name: man PROGRAM TEMPLATE SHARED OUTPUT, or completion TEMPLATE OUTPUT.
ErrorOr<void> writeDocument(const std::vector<std::string>& arguments) {
    bool man = arguments[0] == "man";
    const std::string& templatePath = arguments[man ? 2 : 1];
    std::vector<std::string> lines = TRY(linesOf(templatePath));
    std::vector<std::string> shared = man ? TRY(linesOf(arguments[3])) : std::vector<std::string>();
    ErrorOr<std::string> text =
        man ? manPage(lines, shared, arguments[1] == "setup" ? setupCommandLine : titleCommandLine)
            : completionScript(lines);
    if (!text) return Failure{templatePath + " " + text.error()};
    std::ofstream written(arguments.back());
    written << *text;
    written.close();
    if (!written) return Failure{arguments.back() + " cannot be written"};
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    bool man = arguments.size() == 5 && arguments[0] == "man" && (arguments[1] == "setup" || arguments[1] == "title");
    if (!man && !(arguments.size() == 3 && arguments[0] == "completion")) {
        std::cerr << "usage: table_doc man setup|title TEMPLATE SHARED OUTPUT | table_doc completion TEMPLATE OUTPUT\n";
        return EXIT_FAILURE;
    }
    if (ErrorOr<void> written = writeDocument(arguments); !written) {
        std::cerr << "table_doc: " << written.error() << "\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
