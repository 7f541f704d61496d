// Writes what the man page and the bash completion say of the settings, from the table of the settings, into
// their templates at the line that holds the mark: settings_doc man|completion TEMPLATE OUTPUT.
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/settings_table.h"

namespace {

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
std::string manPage() {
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

// The completion's words: the keys, and the values that each takes when it has a list of them. Both are functions,
// not variables: bash-completion sources the file inside a function, where a declared variable would be local
// and gone once the file is loaded.
std::string completion() {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[1]) != "man" && std::string(argv[1]) != "completion")) {
        std::cerr << "usage: settings_doc man|completion TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::cerr << "settings_doc: " << argv[2] << " cannot be read\n";
        return 1;
    }
    bool man = std::string(argv[1]) == "man";
    std::string mark = man ? ".\\\" (the settings from their table)" : "# (the settings from their table)";
    std::ostringstream out;
    std::string line;
    bool marked = false;
    while (std::getline(in, line)) {
        if (line == mark) {
            out << (man ? manPage() : completion());
            marked = true;
        } else {
            out << line << "\n";
        }
    }
    if (!marked) {
        std::cerr << "settings_doc: " << argv[2] << " has no line " << mark << "\n";
        return 1;
    }
    std::ofstream written(argv[3]);
    written << out.str();
    written.close();
    if (!written) {
        std::cerr << "settings_doc: " << argv[3] << " cannot be written\n";
        return 1;
    }
    return 0;
}
