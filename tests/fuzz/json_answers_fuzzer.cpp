// Fuzzes the JSON reader and setup --apply's document with any text, the dialog as the oracle: a document that is
// taken writes the same bytes as the dialog given the keys that type the same answers, over a few starting files;
// one that is refused writes nothing. Input: the document's text.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/given_answers.h"
#include "host/json_reader.h"
#include "native/apply.h"
#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "setup/questions/suggestions.h"
#include "setup/sequence/setup.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/executables.h"
#include "tests/support/fixtures.h"

namespace {

// The starting vel.exe files: the sample; a serial printer with a setup string; customized sets that hold codes
// past the first without a character.
std::vector<Executable> startingVels() {
    std::vector<Executable> vels = {sampleVel(), sampleVel(), sampleVel()};
    BlockFields& serial = vels[1].block;
    serial.serialParams = 0xA7;
    serial.serialPort = 1;
    serial.pauseEachPage = 1;
    serial.linesPerPage = 54;
    serial.topMargin = 5;
    serial.bottomMargin = 7;
    serial.setupString = {27, 15, 0, 9};
    BlockFields& custom = vels[2].block;
    custom.dbSet = {0xFF, 3, 4, 0};
    custom.chpSet = {4, 0, 0xFF, 0xFF};
    custom.clockOn = 0;
    return vels;
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A whole number written in decimal digits, or nothing.
std::optional<int> decimal(const std::string& text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The keys that a user types for the answers, question by question as the dialog asks them: each answer given as
// its keys and Enter, Enter where none is given. Written from the dialog's prompts, apart from the checker:
// choices take their key or, for yes-or-no, the interface and the parity, their words; numbers and codes are
// typed in decimal (two digits end a number, three a code); a rate by its first digit, or its first two when it
// starts with 1; a drive set by its drives, or Enter when it is given as the dialog shows the file's set.
class Typist {
public:
    Typist(const ConfigBlock& block, const GivenAnswers& given) : block_(block) {
        for (const GivenValue& value : given) values_[value.key] = value.value;
    }

    std::string keys() {
        char driveKey = choice("driveChoice", driveCountSuggestion(block_), {});
        if (driveKey == 'C') {
            driveSet("chpSet", chpSetOffset);
            driveSet("dbSet", dbSetOffset);
        }
        choice("clock", "", yesNo);
        char printerKey = choice("printerChoice", printerTypeSuggestion(block_), {});
        if (printerKey != '3') return typed_;
        char interface = choice("interface", interfaceSuggestion(block_), {{"SERIAL", 'S'}, {"PARALLEL", 'P'}});
        if (interface != 'P') {
            choice("port", "", {});
            rate();
            choice("dataBits", "", {});
            choice("stopBits", "", {});
            choice("parity", "", {{"EVEN", 'E'}, {"ODD", 'O'}, {"NONE", 'N'}});
        }
        choice("pauseEachPage", "", yesNo);
        for (const char* key : {"pageLength", "topMargin", "bottomMargin"}) number(key, 2);
        setupString();
        return typed_;
    }

private:
    using Words = std::vector<std::pair<const char*, char>>;
    const Words yesNo = {{"TRUE", 'Y'}, {"FALSE", 'N'}, {"YES", 'Y'}, {"NO", 'N'}};

    const std::string* valueOf(const std::string& key) const {
        auto found = values_.find(key);
        return found == values_.end() || !found->second ? nullptr : &*found->second;
    }

    // The key typed (or the suggestion's, on Enter), as the dialog takes it: in capitals.
    char choice(const std::string& key, const char* suggested, const Words& words) {
        const std::string* value = valueOf(key);
        if (value == nullptr) {
            typed_ += '\r';
            return upper(suggested)[0];
        }
        char typed = value->empty() ? '?' : (*value)[0];
        for (const auto& [word, wordKey] : words)
            if (upper(*value) == word) typed = wordKey;
        typed_ += std::string(1, typed) + '\r';
        return upper(std::string(1, typed))[0];
    }

    void driveSet(const std::string& key, uint16_t offset) {
        const std::string* value = valueOf(key);
        char suggested[5];
        driveSetSuggestion(block_, offset, suggested);
        if (value == nullptr || upper(*value) == cp437Text(suggested)) {
            typed_ += '\r';
            return;
        }
        // No drive typed: the first drive key and Backspace, which takes it back out of the emptied set.
        typed_ += value->empty() ? "0\b" : value->substr(0, 3);
        typed_ += '\r';
    }

    void number(const std::string& key, size_t digitsThatEnd) {
        const std::string* value = valueOf(key);
        std::string digits = value == nullptr ? "" : std::to_string(decimal(*value).value_or(0));
        typed_ += digits.size() < digitsThatEnd ? digits + "\r" : digits;
    }

    void rate() {
        const std::string* value = valueOf("baudRate");
        typed_ += (value == nullptr ? "" : value->substr(0, (*value)[0] == '1' ? 2 : 1)) + "\r";
    }

    void setupString() {
        const std::string* value = valueOf("setupString");
        if (value == nullptr || value->empty()) {
            typed_ += '\r';
            return;
        }
        typed_ += "Y\r";
        size_t count = 0;
        for (size_t start = 0; start <= value->size(); ++count) {
            size_t comma = value->find(',', start);
            if (comma == std::string::npos) comma = value->size();
            std::string item = value->substr(start, comma - start);
            while (!item.empty() && item.front() == ' ') item.erase(item.begin());
            while (!item.empty() && item.back() == ' ') item.pop_back();
            std::string digits = std::to_string(decimal(item).value_or(0));
            typed_ += digits.size() < 3 ? digits + "\r" : digits;
            start = comma + 1;
        }
        // Sixteen codes end the string; fewer end with an empty entry.
        if (count < 16) typed_ += '\r';
    }

    const ConfigBlock& block_;
    std::map<std::string, std::optional<std::string>> values_;
    std::string typed_;
};

// The keys as a message shows them: Enter as \r, Backspace as \b.
std::string shown(const std::string& keys) {
    std::string text;
    for (char key : keys) text += key == '\r' ? "\\r" : key == '\b' ? "\\b" : std::string(1, key);
    return text;
}

struct Disk {
    ScratchDirectory directory;
    void put(const Executable& vel) {
        directory.write("vel.exe", vel.bytes());
        directory.write("kelp.exe", sampleKelp().bytes());
    }
};

PcOptions optionsFor(const Disk& disk) {
    PcOptions options;
    options.directory = disk.directory.path();
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<Executable> vels = startingVels();
    static Disk given, dialog;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::optional<JsonValue> document = parseJson(text, error);
    if (!document) {
        if (error.find(" at line ") == std::string::npos) invariantBroken("a refusal without its place: " + error);
        return 0;
    }
    // What the reader took, written out, reads back as the same value.
    std::string written = document->written();
    std::optional<JsonValue> again = parseJson(written, error);
    if (!again || again->written() != written) invariantBroken("the document written out reads back otherwise");
    std::optional<GivenAnswers> answers = givenAnswersOf(*document, error);
    if (!answers) return 0;

    for (const Executable& vel : vels) {
        given.put(vel);
        ScriptedConsole noKeys;
        EmulatedPc applied(noKeys, optionsFor(given));
        GivenRun run = writeGivenAnswers(applied, *answers);
        if (noKeys.keysRead() != 0) invariantBroken("the given answers asked for a key");
        if (!run.errors.empty()) {
            if (given.directory.read("vel.exe") != vel.bytes() ||
                given.directory.read("kelp.exe") != sampleKelp().bytes())
                invariantBroken("refused answers changed a file");
            continue;
        }
        if (run.outcome.exitCode() != 0) invariantBroken("taken answers did not configure both files");

        std::vector<uint8_t> block = blockBytesOf(vel.block);
        std::string keys = Typist(*reinterpret_cast<const ConfigBlock*>(block.data()), *answers).keys();
        dialog.put(vel);
        ScriptedConsole typing(keys);
        typing.keepSnapshots(false);
        EmulatedPc typed(typing, optionsFor(dialog));
        typed.run(runSetup);
        if (typed.inputEnded() || typing.keysRead() != keys.size())
            invariantBroken("the dialog did not take the keys of the answers as they were typed: " + shown(keys));
        if (given.directory.read("vel.exe") != dialog.directory.read("vel.exe") ||
            given.directory.read("kelp.exe") != dialog.directory.read("kelp.exe"))
            invariantBroken("taken answers wrote other bytes than the dialog with the keys " + shown(keys));
    }
    return 0;
}
