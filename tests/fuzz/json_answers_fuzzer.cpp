// Fuzzes the JSON reader and setup --apply's document with any text over a few starting files. A document that is
// refused writes nothing. One that is taken changes only what it names: setup --show --json's view of vel.exe after
// the write is the view before, except the settings named (which read back as named) and what the named ones may
// bring with them (the choices, the codes, the serial word, the line of a printer made serial, the values of a
// fixed drive choice or a preset printer named over the file's, taken from the dialog itself); kelp.exe's drive
// sets and clock follow vel.exe's, its printer too when vel.exe's printer was customized, and stays its own
// otherwise. Input: the document's text.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/given_answers.h"
#include "host/json_reader.h"
#include "host/settings_table.h"
#include "host/show.h"
#include "native/apply.h"
#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "setup/sequence/setup.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/executables.h"
#include "tests/support/fixtures.h"

namespace {

// The starting vel.exe files: the sample (hard disk, a preset parallel printer); a serial printer with a setup
// string; customized sets that hold codes past the first without a character, the clock off.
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

// A file as setup --show --json sees it: its block, its members by key (as JSON text), and its bytes.
struct View {
    std::array<uint8_t, blockBytes> block{};
    std::map<std::string, std::string> json;
    std::vector<uint8_t> bytes;
    std::optional<std::string> value(const std::string& key) const {
        return findSetting(key)->valueIn(*reinterpret_cast<const ConfigBlock*>(block.data()));
    }
};

View viewOf(const Disk& disk, const char* name, uint16_t records) {
    ScriptedConsole noKeys;
    EmulatedPc pc(noKeys, optionsFor(disk));
    ShownFile file = readShownFile(pc, name, records);
    if (!file.error.empty()) invariantBroken(std::string(name) + " cannot be shown: " + file.error);
    View view;
    view.block = file.block;
    for (const auto& [key, value] : shownJsonFields(file)) view.json[key] = value;
    view.bytes = disk.directory.read(name);
    return view;
}

// vel.exe after the dialog took these keys: the files' own answers to what the oracle cannot know alone (the drive
// sets of a fixed choice, a preset printer's values).
View dialogView(const Executable& vel, const std::string& keys) {
    Disk disk;
    disk.put(vel);
    ScriptedConsole typing(keys);
    typing.keepSnapshots(false);
    EmulatedPc pc(typing, optionsFor(disk));
    pc.run(runSetup);
    if (pc.inputEnded() || typing.keysRead() != keys.size()) invariantBroken("the dialog did not take its keys");
    return viewOf(disk, "vel.exe", velSearchRecords);
}

// A starting file, its views before, and what the dialog's fixed choices make of it.
struct Start {
    Executable vel;
    View velBefore, kelpBefore;
    std::map<std::string, View> drivesOf;   // by drive choice 1, 2, H (the printer left alone)
    std::map<std::string, View> printerOf;  // by printer choice 1, 2
};

std::vector<Start> starts() {
    std::vector<Start> starts;
    for (const Executable& vel : startingVels()) {
        Start start{vel, {}, {}, {}, {}};
        Disk disk;
        disk.put(vel);
        start.velBefore = viewOf(disk, "vel.exe", velSearchRecords);
        start.kelpBefore = viewOf(disk, "kelp.exe", kelpSearchRecords);
        for (const char* choice : {"1", "2", "H"})
            start.drivesOf[choice] = dialogView(vel, std::string(choice) + "\r\r4\r");
        for (const char* choice : {"1", "2"}) start.printerOf[choice] = dialogView(vel, "1\r\r" + std::string(choice) + "\r");
        starts.push_back(std::move(start));
    }
    return starts;
}

// The members that the printer questions write, and among them the serial line's.
const std::vector<std::string> printerKeys = {"printerChoice", "interface",     "serialSetting", "port",
                                              "baudRate",      "dataBits",      "stopBits",      "parity",
                                              "pauseEachPage", "pageLength",    "topMargin",     "bottomMargin",
                                              "setupString"};
const std::set<std::string> serialLineKeys = {"port", "baudRate", "dataBits", "stopBits", "parity"};
// The block's bytes that the printer questions write (the serial word and port, pause, page, margins, string).
bool printerByte(size_t offset) {
    return (offset >= 8 && offset <= 13) || (offset >= 16 && offset <= 19) || (offset >= 27 && offset <= 42);
}

// The settings that a document names, each with its value in the table's terms: the last value given under a key
// in any case; null names nothing, nor do the members that only describe a file. A value whose marking the
// document lists as unshowable is taken only when it is the file's own, and so counts as not named.
struct Named {
    std::map<std::string, std::string> values;
    std::string untaken;  // a named key whose value the table does not take, or ""

    Named(const GivenAnswers& answers) {
        std::map<const Setting*, std::optional<std::string>> last;
        for (const GivenValue& given : answers)
            if (const Setting* setting = findSetting(given.key)) last[setting] = given.value;
        std::set<std::string> unshowable;
        if (auto marks = last.find(findSetting("unshowable")); marks != last.end() && marks->second) {
            const std::string& list = *marks->second;
            for (size_t begin = 0; begin <= list.size();) {
                size_t comma = std::min(list.find(',', begin), list.size());
                unshowable.insert(list.substr(begin, comma - begin));
                begin = comma + 1;
            }
        }
        for (const auto& [setting, value] : last) {
            if (!setting->answers() || !value) continue;
            if (setting->markedBy != SettingId::none && unshowable.count(settingOf(setting->markedBy).key)) continue;
            ErrorOr<std::string> taken = takenValue(*setting, *value);
            if (!taken) untaken = setting->key;
            else values[setting->key] = *taken;
        }
    }

    const std::string* of(const std::string& key) const {
        auto found = values.find(key);
        return found == values.end() ? nullptr : &found->second;
    }
    // Named, with a value other than the file's.
    bool changes(const std::string& key, const View& before) const {
        const std::string* value = of(key);
        return value != nullptr && std::optional<std::string>(*value) != before.value(key);
    }
};

// The checks of one accepted document on one starting file.
class Oracle {
public:
    Oracle(const Start& start, const Named& named, const View& vel, const View& kelp, const std::string& document)
        : start_(start), named_(named), vel_(vel), kelp_(kelp), document_(document) {}

    void check() {
        const View& before = start_.velBefore;
        if (!named_.untaken.empty()) fail("taken, with a value of " + named_.untaken + " that the table does not take");
        for (const auto& [file, was, now] : {std::tuple{"vel.exe", &before, &vel_},
                                             std::tuple{"kelp.exe", &start_.kelpBefore, &kelp_}}) {
            std::optional<size_t> offset = expectedBlockOffset(was->bytes, file[0] == 'v' ? velSearchBytes : kelpSearchBytes);
            if (!offset || !changedOnlyWrittenFields(was->bytes, now->bytes, *offset))
                fail(std::string(file) + " changed outside the fields that setup writes");
        }

        // Every setting named reads back as named, the dialog's two choices aside: what --show calls them follows
        // from the values.
        for (const auto& [key, value] : named_.values)
            if (key != "driveChoice" && key != "printerChoice" && vel_.value(key) != std::optional(value))
                fail(key + " was named " + value + " and reads back " + vel_.json.at(key));

        // The drives: a set not named stays as the file has it, byte for byte, or takes a fixed choice named in
        // place of the file's; the choice follows only from a set or a choice named.
        const std::string* drives = named_.of("driveChoice");
        bool fixed = drives != nullptr && *drives != "C" && named_.changes("driveChoice", before);
        const View& setsFrom = fixed ? start_.drivesOf.at(*drives) : before;
        for (const auto& [key, offset] : {std::pair{"dbSet", dbSetOffset}, std::pair{"chpSet", chpSetOffset}})
            if (named_.of(key) == nullptr)
                for (size_t i = offset; i < offset + 3u; ++i)
                    if (vel_.block[i] != setsFrom.block[i])
                        fail(std::string(key) + " not named, and its codes are not " +
                             (fixed ? "those of driveChoice " + *drives : "the file's"));
        bool drivesChange = fixed || named_.changes("chpSet", before) || named_.changes("dbSet", before);
        if (!drivesChange) same("driveChoice", before);
        if (named_.of("clock") == nullptr) same("clock", before);
        same("file", before);

        // The printer: each file's own kept, bytes and all, unless a value is named that vel.exe does not have
        // (or another choice); then the customized questions with the values of vel.exe or of the preset named.
        const std::string* printer = named_.of("printerChoice");
        bool printerChanges = printer != nullptr && *printer != "4" && named_.changes("printerChoice", before);
        for (const std::string& key : printerKeys)
            printerChanges = printerChanges || (key != "printerChoice" && named_.changes(key, before));
        if (!printerChanges) {
            for (const std::string& key : printerKeys) same(key, before);
            for (size_t i = 0; i < blockBytes; ++i)
                if (printerByte(i) && (vel_.block[i] != before.block[i] || kelp_.block[i] != start_.kelpBefore.block[i]))
                    fail("no printer setting changed, and the printer bytes of a file changed");
        } else {
            customizedPrinter(printer);
        }

        // kelp.exe: the drive sets and the clock of vel.exe.
        for (size_t i : {0, 1, 2, 4, 5, 6, 44})
            if (kelp_.block[i] != vel_.block[i]) fail("kelp.exe's drive sets or clock are not vel.exe's");
    }

private:
    void customizedPrinter(const std::string* printer) {
        const View& before = start_.velBefore;
        bool preset = printer != nullptr && (*printer == "1" || *printer == "2") && named_.changes("printerChoice", before);
        const View& base = preset ? start_.printerOf.at(*printer) : before;
        bool serialNamed = false;
        for (const std::string& key : serialLineKeys) serialNamed = serialNamed || named_.of(key) != nullptr;
        for (const char* key : {"pauseEachPage", "pageLength", "topMargin", "bottomMargin", "setupString"})
            if (named_.of(key) == nullptr) same(key, base);
        if (named_.of("interface") == nullptr) {
            if (serialNamed) expect("interface", "\"serial\"");
            else same("interface", base);
        }
        bool serialNow = vel_.json.at("interface") == "\"serial\"";
        bool serialBase = base.json.at("interface") == "\"serial\"";
        // A line not named keeps the base's; a parallel printer made serial has 8 data bits, 2 stop bits, no parity.
        const std::map<std::string, std::string> parallelLine = {
            {"dataBits", "8"}, {"stopBits", "2"}, {"parity", "\"none\""}};
        for (const std::string& key : serialLineKeys) {
            if (named_.of(key) != nullptr) continue;
            if (!serialNow) expect(key, "null");
            else if (serialBase) same(key, base);
            else if (parallelLine.count(key)) expect(key, parallelLine.at(key));
        }
        for (size_t i = 0; i < blockBytes; ++i)
            if (printerByte(i) && kelp_.block[i] != vel_.block[i])
                fail("vel.exe's printer was customized, and kelp.exe's printer bytes are not vel.exe's");
    }

    void same(const std::string& key, const View& from) {
        if (vel_.json.at(key) != from.json.at(key))
            fail(key + " was " + from.json.at(key) + " and is " + vel_.json.at(key) + ", not named to change");
    }
    void expect(const std::string& key, const std::string& json) {
        if (vel_.json.at(key) != json) fail(key + " is " + vel_.json.at(key) + ", not " + json);
    }
    [[noreturn]] void fail(const std::string& what) {
        std::string shown;
        for (const auto& [key, value] : start_.velBefore.json) shown += key + "=" + value + " ";
        invariantBroken(what + "; document " + document_ + "; vel.exe was " + shown);
    }

    const Start& start_;
    const Named& named_;
    const View& vel_;
    const View& kelp_;
    const std::string& document_;
};

// setup --show --json's own document of both files is taken and leaves vel.exe as it was (kelp.exe takes its drive
// sets and clock).
void checkRoundTrip(const Start& start, Disk& disk) {
    disk.put(start.vel);
    ScriptedConsole console;
    EmulatedPc pc(console, optionsFor(disk));
    ShownFile vel = readShownFile(pc, "vel.exe", velSearchRecords), kelp = readShownFile(pc, "kelp.exe", kelpSearchRecords);
    std::string document = "[" + shownJson(vel) + "," + shownJson(kelp) + "]";
    ErrorOr<JsonValue> parsed = parseJson(document);
    ErrorOr<GivenAnswers> answers = parsed ? givenAnswersOf(*parsed) : ErrorOr<GivenAnswers>(parsed.failure());
    if (!answers) invariantBroken("setup --show --json's document is not a document of answers: " + answers.error());
    GivenRun run = writeGivenAnswers(pc, *answers);
    if (!run.errors.empty()) invariantBroken("setup --show --json's document is refused: " + run.errors[0]);
    if (disk.directory.read("vel.exe") != start.velBefore.bytes)
        invariantBroken("setup --show --json's document, applied, changed vel.exe: " + document);
    Oracle(start, Named(*answers), viewOf(disk, "vel.exe", velSearchRecords), viewOf(disk, "kelp.exe", kelpSearchRecords),
           document)
        .check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Disk given;
    static const std::vector<Start> startingFiles = [] {
        std::vector<Start> made = starts();
        for (const Start& start : made) checkRoundTrip(start, given);
        return made;
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    ErrorOr<JsonValue> document = parseJson(text);
    if (!document) {
        const std::string& error = document.error();
        if (error.find(" at line ") == std::string::npos) invariantBroken("a refusal without its place: " + error);
        return 0;
    }
    // What the reader took, written out, reads back as the same value.
    std::string written = document->written();
    ErrorOr<JsonValue> again = parseJson(written);
    if (!again || again->written() != written) invariantBroken("the document written out reads back otherwise");
    ErrorOr<GivenAnswers> answers = givenAnswersOf(*document);
    if (!answers) return 0;
    Named named(*answers);

    for (const Start& start : startingFiles) {
        given.put(start.vel);
        ScriptedConsole noKeys;
        GivenRun run;
        {
            EmulatedPc applied(noKeys, optionsFor(given));
            run = writeGivenAnswers(applied, *answers);
        }
        if (noKeys.keysRead() != 0) invariantBroken("the given answers asked for a key");
        if (!run.errors.empty()) {
            if (given.directory.read("vel.exe") != start.velBefore.bytes ||
                given.directory.read("kelp.exe") != start.kelpBefore.bytes)
                invariantBroken("refused answers changed a file");
            continue;
        }
        if (run.outcome.exitCode() != 0) invariantBroken("taken answers did not configure both files");
        View vel = viewOf(given, "vel.exe", velSearchRecords), kelp = viewOf(given, "kelp.exe", kelpSearchRecords);
        Oracle(start, named, vel, kelp, written).check();
    }
    return 0;
}
