// Answers given as values (setup --apply and --set): with the dialog as the oracle, the files that given answers
// leave are the files that the same answers typed leave; --show's document applied changes nothing; each kind of
// bad value is refused with its own line; and what the run came to is what the program kept.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/given_answers.h"
#include "host/json_reader.h"
#include "host/show.h"
#include "native/apply.h"
#include "setup/sequence/run_outcome.h"
#include "setup/sequence/setup.h"
#include "tests/support/setup_run.h"

namespace {

// Keys for a number entry: two digits end it at once, one digit needs Enter.
std::string number(int value) {
    return value >= 10 ? std::to_string(value) : std::to_string(value) + "\r";
}

// Keys for a character code: three digits end it at once, fewer need Enter.
std::string code(int value) {
    return value >= 100 ? std::to_string(value) : std::to_string(value) + "\r";
}

// Keys that pick a rate: its first digit, or its first two for the rates that begin with 1; then Enter.
std::string rate(const std::string& rate) {
    return rate.substr(0, rate[0] == '1' ? 2 : 1) + "\r";
}

// Turns key and text pairs into the form that writeGivenAnswers and checkAnswers take, in the
// order given, with the text put in twice for each entry. The result has a text for each key, so a
// null answer, which a JSON document can hold, cannot be made this way. Nothing is checked here:
// keys that do not exist and values out of range go through as they are, which the refusal tests
// need.
GivenAnswers given(const std::vector<std::pair<std::string, std::string>>& values) {
    GivenAnswers answers;
    for (const auto& [key, value] : values) answers.push_back({key, value, value});
    return answers;
}

// Answers that name every question of their path, and the same answers typed: the disk and clock questions' keys,
// then the printer's.
struct AnswerSet {
    std::string name;
    // Given in the order of the questions. A key left out stands for a suggestion taken with
    // Enter, so it must agree with a bare Enter in the typed keys.
    std::vector<std::pair<std::string, std::string>> values;
    // Kept apart from the printer's keys so that a test can type the same disk and clock answers
    // with another printer choice after them, as the first test does with choice 4.
    std::string diskKeys;
    std::string printerKeys;
};

// Builds 32 sets: seven written out, one with sixteen setup-string codes, and 24 from eight rates
// with three parities. In each set the values and the keys say the same thing twice, so a change
// to one needs the matching change to the other, or the comparison with the dialog fails for a
// reason that lies in the test.
std::vector<AnswerSet> answerSets() {
    // The spellings vary on purpose: the clock is given as false, on, Y, no, off and true, and the
    // drive choice as h as well as H. The margins reach their limits: half the page length in
    // whole lines, less one, is the first value too large, so 9 lines allow 4 - 1 - 1 = 2 and 99
    // lines allow 49 - 1 - 1 = 47. In the keys for the empty chp-set, 0 and a backspace empty the
    // entry before Enter, where Enter alone would keep the file's set, as it does for the db-set.
    std::vector<AnswerSet> sets = {
        {"one drive, no clock, the compact printer",
         {{"driveChoice", "1"}, {"clock", "false"}, {"printerChoice", "1"}},
         "1\rN\r",
         "1\r"},
        {"two drives, a parallel printer", {{"driveChoice", "2"}, {"clock", "on"}, {"printerChoice", "2"}}, "2\rY\r",
         "2\r"},
        {"hard disk, printer unchanged, clock on",
         {{"driveChoice", "h"}, {"clock", "Y"}, {"printerChoice", "4"}},
         "H\rY\r",
         "4\r"},
        {"customized sets typed",
         {{"driveChoice", "C"}, {"chpSet", "d"}, {"dbSet", "C0"}, {"clock", "no"}, {"printerChoice", "2"}},
         "C\rD\rC0\rN\r",
         "2\r"},
        {"customized: an empty chp-set, the db-set kept",
         {{"driveChoice", "C"}, {"chpSet", ""}, {"clock", "off"}, {"printerChoice", "4"}},
         "C\r0\b\r\rN\r",
         "4\r"},
        {"customized parallel printer, margins at the limits of a 9-line page, no setup string",
         {{"driveChoice", "1"},
          {"clock", "true"},
          {"printerChoice", "3"},
          {"interface", "parallel"},
          {"pauseEachPage", "true"},
          {"pageLength", "9"},
          {"topMargin", "2"},
          {"bottomMargin", "1"},
          {"setupString", "none"}},
         "1\rY\r",
         "3\rP\rY\r9\r2\r1\rN\r"},
        {"serial on the second port, a new rate, a setup string in blanks",
         {{"driveChoice", "2"},
          {"clock", "false"},
          {"printerChoice", "3"},
          {"interface", "S"},
          {"port", "2"},
          {"baudRate", "300"},
          {"dataBits", "8"},
          {"stopBits", "1"},
          {"parity", "odd"},
          {"pauseEachPage", "N"},
          {"pageLength", "99"},
          {"topMargin", "47"},
          {"bottomMargin", "1"},
          {"setupString", "27 15 0 200"}},
         "2\rN\r",
         "3\rS\r2\r3\r8\r1\rO\rN\r99" + number(47) + number(1) + "Y\r" + code(27) + code(15) + code(0) + code(200) +
             "\r"},
    };
    // Sixteen codes end the setup string without the closing RETURN.
    AnswerSet sixteen{"sixteen setup-string codes",
                      {{"driveChoice", "H"},
                       {"clock", "Y"},
                       {"printerChoice", "3"},
                       {"interface", "P"},
                       {"pauseEachPage", "false"},
                       {"pageLength", "66"},
                       {"topMargin", "3"},
                       {"bottomMargin", "3"}},
                      "H\rY\r",
                      "3\rP\rN\r66" + number(3) + number(3)};
    // Gathers the given form, the codes joined by commas, while the same loop appends the typed
    // form to the printer's keys, so the two cannot drift apart.
    std::string codes;
    for (int i = 0; i < 16; ++i) {
        // Spreads the codes over one, two and three digits: 5, 42, 79, 116, 153, 190, 227, then
        // 264 % 256 = 8, and so on to 48. Both ways of ending a code are typed, with Enter for 5
        // or 42 and without it for 116.
        int value = (i * 37 + 5) % 256;
        codes += (i ? "," : "") + std::to_string(value);
        // The Y that asks for a setup string comes once, before the first code. No Enter follows
        // the last code: the sixteenth ends the entry itself, and one more key would be left over
        // for whatever reads next.
        sixteen.printerKeys += i == 0 ? "Y\r" + code(value) : code(value);
    }
    // Added after the loop because the text is complete only then. It comes last in the values, as
    // its question comes last in the dialog.
    sixteen.values.push_back({"setupString", codes});
    sets.push_back(sixteen);
    // Each rate with each parity, data and stop bits alternating: the line that the given answers type.
    const char* rates[] = {"110", "150", "300", "600", "1200", "2400", "4800", "9600"};
    // Small letters are what the given answers use. The typed key is made from the first letter,
    // so each word here must begin with the letter that the dialog takes for it.
    const char* parities[] = {"even", "odd", "none"};
    // Counts the sets made so far, over both loops, and picks the data and stop bits of the next
    // one.
    int n = 0;
    for (const char* r : rates)
        for (const char* parity : parities) {
            // Data bits change with each set, 8 for an even n and 7 for an odd one. With three
            // parities to a rate, n % 3 is the parity's place in its list, so even parity goes
            // with 2 stop bits, and odd and none with 1. The first sets are 110 even 8/2, 110 odd
            // 7/1, 110 none 8/1 and 150 even 7/2.
            std::string data = n % 2 ? "7" : "8", stop = n % 3 ? "1" : "2";
            // The typed parity is the word's first letter less 32, which in ASCII makes it a
            // capital: e is 101 and E is 69. The page length 66 has no Enter after it because two
            // digits end the entry, while each margin of 3 needs one. The last Enter answers the
            // setup-string question, for which the given value is the empty text.
            sets.push_back({std::string("serial at ") + r + ", parity " + parity + ", " + data + " data bits, " + stop +
                                " stop bits",
                            {{"driveChoice", "1"},
                             {"clock", "Y"},
                             {"printerChoice", "3"},
                             {"interface", "serial"},
                             {"port", "1"},
                             {"baudRate", r},
                             {"dataBits", data},
                             {"stopBits", stop},
                             {"parity", parity},
                             {"pauseEachPage", "no"},
                             {"pageLength", "66"},
                             {"topMargin", "3"},
                             {"bottomMargin", "3"},
                             {"setupString", ""}},
                            "1\rY\r",
                            "3\rS\r1\r" + rate(r) + data + "\r" + stop + "\r" + std::string(1, parity[0] - 32) +
                                "\rN\r66" + "3\r3\r\r"});
            ++n;
        }
    return sets;
}

// Starting blocks of vel.exe whose suggestions the dialog can take with Enter.
std::vector<std::pair<std::string, BlockFields>> startingBlocks() {
    // The order matters: the refusal test takes the serial printer's block by its index, 1. Put
    // new blocks at the end, or change the index there as well.
    std::vector<std::pair<std::string, BlockFields>> blocks;
    blocks.push_back({"the sample: hard disk, parallel printer", BlockFields{}});
    BlockFields serial = serialPrinterBlock();
    blocks.push_back({"two drives with fourth codes, a customized serial printer", serial});
    BlockFields custom;
    // A drive code is 0 for the drive 0, 1 for A and so on, and 0xFF for an unused place. This
    // db-set has 0xFF first with other codes behind it, while the chp-set below is D and 0
    // followed by two unused places.
    custom.dbSet = {0xFF, 3, 4, 0};
    custom.chpSet = {4, 0, 0xFF, 0xFF};
    custom.serialParams = 0x87;
    blocks.push_back({"customized sets, the compact printer", custom});
    return blocks;
}

// The dialog with the keys, and the given answers, each on a fresh copy of the same two files.
struct OracleRun {
    // Holds the keys and is the oracle: what it leaves in its directory is taken as right.
    SetupRun dialog;
    // Gets no keys, so an answer that was asked for through the console could not be supplied. The
    // first test also checks that its count of keys read stays at 0.
    SetupRun apply{""};
    GivenRun written;

    // Does both runs at once, so a test only compares the results. The block must be set before
    // writeFiles, which puts it into the files, and both sides must get the same one: a difference
    // afterwards then comes from the way the answers were given. The run object has to outlive the
    // comparisons, since the files are read through its two members.
    OracleRun(const BlockFields& block, const std::string& keys, const GivenAnswers& answers) : dialog(keys) {
        dialog.vel.block = block;
        dialog.writeFiles();
        dialog.run(runSetup);
        apply.vel.block = block;
        apply.writeFiles();
        written = writeGivenAnswers(*apply.pc, answers);
    }
};

// The bytes of the block's printer fields in a file: the serial setting and port, the pause and lines, the margins
// and the setup string.
std::vector<uint8_t> printerFields(const std::vector<uint8_t>& file, size_t blockOffset) {
    std::vector<uint8_t> fields;
    // Picks three ranges and skips the bytes between them, so that a change of the drive sets or
    // the clock does not count as a change of the printer. The bytes come out in the order of
    // their offsets, which lets two results be compared as vectors even when the blocks lie at
    // different places in their files.
    for (size_t offset = serialParamsOffset; offset < blockBytes; ++offset)
        if (offset < 14 || (offset >= topMarginOffset && offset < 20) ||
            (offset >= setupStringOffset && offset < setupStringOffset + setupStringBytes))
            fields.push_back(file[blockOffset + offset]);
    return fields;
}

// Runs each starting block with each answer set, 3 times 32 pairs of runs, and compares whole
// files, so a byte changed outside the block would fail too.
TEST(GivenAnswersTest, LeaveTheFilesThatTheSameAnswersTypedLeave) {
    for (const auto& [blockName, block] : startingBlocks())
        for (const AnswerSet& set : answerSets()) {
            SCOPED_TRACE(blockName + "; " + set.name);
            // The answers are the disk and clock keys followed by the printer's, in the order in
            // which the dialog asks.
            OracleRun run(block, set.diskKeys + set.printerKeys, given(set.values));
            // Checks the oracle first. If the keys did not bring the dialog to its end, its files
            // would prove nothing, so the test stops here instead of comparing them.
            ASSERT_TRUE(
                showsInOrder(run.dialog.lines(), {"Configured vel.exe", "Configured kelp.exe", "Setup complete."}));
            ASSERT_EQ(run.written.errors, std::vector<std::string>{});
            EXPECT_TRUE(run.written.outcome.completed());
            EXPECT_TRUE(sameBytes(run.apply.velAfter(), run.dialog.velAfter()));
            // Printer values that vel.exe already has are no change: each file then keeps its own printer, as
            // printer choice 4 keeps it.
            size_t velBlock = run.dialog.vel.blockFileOffset();
            // Compares vel.exe with itself before and after the dialog. If the printer bytes are
            // equal, the given answers changed no printer setting, and kelp.exe must be judged by
            // another oracle than the dialog that typed them, since typing them gives vel.exe's
            // printer values to kelp.exe as well.
            if (printerFields(run.dialog.velAfter(), velBlock) == printerFields(run.dialog.velBefore, velBlock)) {
                // The second oracle types the same disk and clock answers and then choice 4, on
                // fresh files with the same block, so that only the printer of kelp.exe can differ
                // from the first dialog.
                SetupRun keeping(set.diskKeys + "4\r");
                keeping.vel.block = block;
                keeping.writeFiles();
                keeping.run(runSetup);
                EXPECT_TRUE(sameBytes(run.apply.kelpAfter(), keeping.kelpAfter()));
            } else {
                EXPECT_TRUE(sameBytes(run.apply.kelpAfter(), run.dialog.kelpAfter()));
            }
            // Nothing asked for a key: the answers were not typed through the dialog.
            EXPECT_EQ(run.apply.console.keysRead(), 0u);
        }
}

// The edge case of a file whose last byte is also the last byte of the area searched for the
// block. A limit that is off by one would make one side read past the end or refuse a file that
// the other side takes.
TEST(GivenAnswersTest, FilesThatEndExactlyAtTheirSearchAreasAreTakenAsTheDialogTakesThem) {
    std::vector<std::pair<std::string, std::string>> values = {{"driveChoice", "2"}, {"clock", "N"},
                                                               {"printerChoice", "1"}};
    SetupRun dialog("2\rN\r1\r"), apply("");
    for (SetupRun* files : {&dialog, &apply}) {
        // The length depends on the initial stack segment, from which the start of the search area
        // is worked out, so it is calculated for each file and not written as a number. It must be
        // set before writeFiles.
        files->vel.fileBytes = searchAreaOffset(files->vel.initialSs) + velSearchBytes;
        files->kelp.fileBytes = searchAreaOffset(files->kelp.initialSs) + kelpSearchBytes;
        files->writeFiles();
        // Proves that the fixture wrote exactly the length asked for. With padding or a cut, the
        // test would pass without reaching the edge.
        ASSERT_EQ(files->velBefore.size(), files->vel.fileBytes);
    }
    dialog.run(runSetup);
    ASSERT_TRUE(showsInOrder(dialog.lines(), {"Configured vel.exe", "Configured kelp.exe", "Setup complete."}));
    // Reads both files the way setup --show does, before anything is applied, so the reading is
    // tested on files of the exact length as they were first written.
    for (auto [name, records] : {std::pair{"vel.exe", velSearchRecords}, std::pair{"kelp.exe", kelpSearchRecords}})
        EXPECT_EQ(readShownFile(*apply.pc, name, records).error, "") << name;
    GivenRun written = writeGivenAnswers(*apply.pc, given(values));
    EXPECT_EQ(written.errors, std::vector<std::string>{});
    EXPECT_TRUE(written.outcome.completed());
    EXPECT_TRUE(sameBytes(apply.velAfter(), dialog.velAfter()));
    EXPECT_TRUE(sameBytes(apply.kelpAfter(), dialog.kelpAfter()));
}

// Covers two ways of asking for nothing: no answers at all, and three entries that only describe
// the file. The second way needs the codes to agree with the block, as a description that differs
// is refused.
TEST(GivenAnswersTest, NothingNamedLeavesVelExeAsItIsAndEachPrinterAsItsFileHasIt) {
    for (const auto& [blockName, block] : startingBlocks()) {
        // The members that describe the file, as it has them.
        std::string codes;
        // Joins the four codes with commas, unused places included: the sample's set 0 gives
        // 0,255,255,255.
        for (uint8_t code : block.chpSet) codes += (codes.empty() ? "" : ",") + std::to_string(code);
        for (const GivenAnswers& answers :
             {GivenAnswers{}, given({{"file", "vel.exe"}, {"chpSetCodes", codes}, {"unshowable", ""}})}) {
            SCOPED_TRACE(blockName + "; " + std::to_string(answers.size()) + " facts");
            SetupRun setup("");
            setup.vel.block = block;
            setup.writeFiles();
            GivenRun written = writeGivenAnswers(*setup.pc, answers);
            ASSERT_EQ(written.errors, std::vector<std::string>{});
            EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velBefore));
            size_t kelpBlock = setup.kelp.blockFileOffset();
            // Only the printer fields of kelp.exe are compared, because it takes the drive sets
            // and clock of vel.exe even when nothing is named, and here only vel.exe was given the
            // starting block.
            EXPECT_EQ(printerFields(setup.kelpAfter(), kelpBlock), printerFields(setup.kelpBefore, kelpBlock));
            // The report's second line, counted from 0, is the one that says what became of
            // vel.exe's settings.
            EXPECT_EQ(written.lines()[1], "  nothing changed");
        }
    }
}

// vel.exe's object of setup --show --json, as --apply reads it.
GivenAnswers documentOf(const std::string& directory) {
    ScriptedConsole console;
    PcOptions options;
    options.directory = directory;
    EmulatedPc pc(console, options);
    // The brackets make it an array like the one that --show --json prints, so the search for
    // vel.exe's object is part of what is tested.
    std::string text = "[" + shownJson(readShownFile(pc, "vel.exe", velSearchRecords)) + "]";
    ErrorOr<JsonValue> document = parseJson(text);
    EXPECT_TRUE(document) << (document ? "" : document.error());
    // A failed parse is passed on as the failure of the answers, so the check below has an error
    // to print in either case.
    ErrorOr<GivenAnswers> answers = document ? givenAnswersOf(*document) : ErrorOr<GivenAnswers>(document.failure());
    EXPECT_TRUE(answers) << answers.error();
    // The checks above are EXPECT because ASSERT cannot be used in a function that returns a
    // value. The function therefore goes on after a failure and returns no answers; the caller's
    // comparison might then still hold, but the test has already failed.
    return answers ? *answers : GivenAnswers{};
}

// The round trip: what --show prints must be accepted back by --apply, for each kind of setting
// that the dialog can write.
TEST(GivenAnswersTest, TheShownDocumentAppliedToTheFilesItCameFromChangesNothing) {
    for (const auto& [blockName, block] : startingBlocks())
        for (const AnswerSet& set : answerSets()) {
            SCOPED_TRACE(blockName + "; " + set.name);
            // Files that the dialog wrote: their settings are the dialog's to show.
            SetupRun dialog(set.diskKeys + set.printerKeys);
            dialog.vel.block = block;
            dialog.writeFiles();
            dialog.run(runSetup);
            // Copies are needed because the fixture's own record of the files dates from before
            // the dialog ran, and applying the document writes to the same directory.
            std::vector<uint8_t> vel = dialog.velAfter(), kelp = dialog.kelpAfter();

            ScriptedConsole console;
            PcOptions options;
            options.directory = dialog.directory.path();
            EmulatedPc pc(console, options);
            // The document is read in full before writeGivenAnswers starts, as it is an argument
            // of the call, so it describes the files that the dialog left.
            GivenRun written = writeGivenAnswers(pc, documentOf(dialog.directory.path()));
            ASSERT_EQ(written.errors, std::vector<std::string>{});
            EXPECT_EQ(written.outcome.exitCode(), 0);
            EXPECT_TRUE(sameBytes(dialog.velAfter(), vel));
            // kelp.exe takes vel.exe's drive sets and clock, which the dialog gave both, and keeps its printer.
            EXPECT_TRUE(sameBytes(dialog.kelpAfter(), kelp));
        }
}

// Files with values that the dialog cannot show (a drive code past Z, a serial word's high byte, port byte 5): the
// document of --show --json marks them, and applied to the files it came from it is taken and changes nothing.
TEST(GivenAnswersTest, TheShownDocumentOfValuesTheDialogCannotShowIsTakenAndChangesNothing) {
    BlockFields oddSets;
    // Z is code 26, so 0x1B (27) is the first code past it; 200 and 0x2C (44) are further out, and
    // the 0 among them is a drive that can be shown.
    oddSets.chpSet = {0x1B, 0, 200, 0x2C};
    BlockFields oddSerial = serialPrinterBlock();
    oddSerial.serialParams = 0x124B;
    // The port is stored from 0 and shown from 1, so this reads as port 6, where the dialog takes
    // 1 or 2.
    oddSerial.serialPort = 5;
    for (const auto& [name, block] : {std::pair{"a drive code past Z", oddSets}, std::pair{"an odd serial line", oddSerial}}) {
        SCOPED_TRACE(name);
        SetupRun setup("");
        setup.vel.block = block;
        // kelp.exe gets the same block, because it takes vel.exe's drive sets and clock. With its
        // own it would change, and the comparison of the whole file below would fail.
        setup.kelp.block = block;
        setup.writeFiles();
        GivenAnswers document = documentOf(setup.directory.path());
        bool marked = false;
        // An empty text for the key means that nothing is marked, so the key alone is not enough.
        // Without this check the test could pass on a document with ordinary values.
        for (const GivenValue& value : document) marked = marked || (value.key == "unshowable" && !value.value->empty());
        ASSERT_TRUE(marked) << "the fixture holds no value that the dialog cannot show";
        GivenRun written = writeGivenAnswers(*setup.pc, document);
        EXPECT_EQ(written.errors, std::vector<std::string>{});
        EXPECT_EQ(written.outcome.exitCode(), 0);
        EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velBefore));
        EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpBefore));
    }
}

// A member that describes the file is taken where the settings given make the file so: another copy's document.
TEST(GivenAnswersTest, AMemberThatDescribesTheFileIsTakenWhereTheSettingsMakeItSo) {
    SetupRun setup("");
    setup.writeFiles();
    // The descriptions are measured against the block as the answers leave it, not as the file has
    // it now. The set A becomes code 1 with three unused places, which is the list given, brackets
    // and blanks allowed. The sample's serial setting is 0 and becomes 135 once the line is serial
    // at 1200.
    GivenRun written = writeGivenAnswers(
        *setup.pc, given({{"chpSet", "A"}, {"chpSetCodes", "[1, 255, 255, 255]"}, {"printerChoice", "3"},
                          {"interface", "serial"}, {"baudRate", "1200"}, {"serialSetting", "135"}}));
    EXPECT_EQ(written.errors, std::vector<std::string>{});
    EXPECT_EQ(written.outcome.exitCode(), 0);
    EXPECT_FALSE(sameBytes(setup.velAfter(), setup.velBefore));
}

// setup --show --json's array: vel.exe's object is found by its name in any case, as DOS names files.
TEST(GivenAnswersTest, TheArraysObjectForVelExeIsFoundByItsNameInAnyCase) {
    // The wanted object stands between two others whose clock is true, so taking the first, the
    // last or a mixture of them would show in the result.
    ErrorOr<JsonValue> document = parseJson(
        R"([{"file":"KELP.EXE","clock":true},{"file":"Vel.Exe","clock":false},{"file":"other.exe","clock":true}])");
    ASSERT_TRUE(document) << document.error();
    ErrorOr<GivenAnswers> answers = givenAnswersOf(*document);
    ASSERT_TRUE(answers) << answers.error();
    std::map<std::string, std::string> values;
    // Collected in a map, so the order of the answers does not matter here. The file's name must
    // come through in its own spelling, Vel.Exe.
    for (const GivenValue& value : *answers) values[value.key] = value.value.value_or("null");
    EXPECT_EQ(values, (std::map<std::string, std::string>{{"file", "Vel.Exe"}, {"clock", "false"}}));
}

// Runs each case against real files and compares the complete list of messages, so an extra,
// missing or reordered one fails as well as a changed word.
TEST(GivenAnswersTest, EachRefusalSaysWhatIsWrongAndWhatToDoAndNothingIsWritten) {
    struct Case {
        // Must be a name in the map of blocks below; at() throws for one that is not there.
        const char* starting;  // "serial", "sample", "long page" or "port word 5"
        // Must hold at least one pair, since the trace reads the first.
        std::vector<std::pair<std::string, std::string>> values;
        std::vector<std::string> errors;
    };
    // Far longer than a message can echo. The expected texts keep the first 40 bytes and state the
    // full length.
    std::string longKey(100000, 'k'), longValue(300000, '7');
    // All bad values of a run are reported together: port 3, baudRate 1000, dataBits 6, stopBits 0
    // and parity mark give five lines. The margins are judged by the page length given in the same
    // run, so 3 is refused with 9 lines. In the case of seventeen codes, the text is 41 bytes
    // long, so the cut after 40 drops just the final 7.
    const std::vector<Case> cases = {
        // Keys: matched in any case; an unknown one blames the key and names the nearest.
        {"serial", {{"pagelenght", "60"}}, {"pagelenght: no such setting; did you mean pageLength?"}},
        {"serial", {{"page-length", "60"}, {"Page_Length", "60"}},
         {"page-length: no such setting; did you mean pageLength?",
          "Page_Length: no such setting; did you mean pageLength?"}},
        {"serial", {{"stop", "1"}}, {"stop: no such setting; did you mean stopBits?"}},
        {"serial", {{"colour", "red"}},
         {"colour: no such setting; the settings are driveChoice, chpSet, dbSet, clock, printerChoice, interface, "
          "port, baudRate, dataBits, stopBits, parity, pauseEachPage, pageLength, topMargin, bottomMargin, "
          "setupString"}},
        // What a question takes.
        {"serial", {{"driveChoice", "3"}}, {"driveChoice: 3 is not allowed: 1, 2, H or C"}},
        {"serial", {{"driveChoice", "C"}, {"chpSet", "AB1"}, {"dbSet", "ABCD"}},
         {"chpSet: AB1 is not allowed: up to 3 drives, each 0 or a letter A to Z",
          "dbSet: ABCD is not allowed: 4 drives, and setup writes up to 3"}},
        // Three drives typed over a set whose fourth code (7, G) setup never writes would read back as four.
        {"serial", {{"dbSet", "0AB"}},
         {"dbSet: 0AB is not allowed: the file's fourth code, which setup never writes, follows the third (0ABG): "
          "give 0ABG, or fewer drives"}},
        {"serial", {{"clock", "maybe"}}, {"clock: maybe is not allowed: true or false (Y/on/yes or N/off/no)"}},
        {"serial", {{"printerChoice", "5"}, {"baudRate", "300"}}, {"printerChoice: 5 is not allowed: 1, 2, 3 or 4"}},
        {"serial", {{"interface", "usb"}}, {"interface: usb is not allowed: parallel or serial (P or S)"}},
        {"serial",
         {{"port", "3"}, {"baudRate", "1000"}, {"dataBits", "6"}, {"stopBits", "0"}, {"parity", "mark"}},
         {"port: 3 is not allowed: 1 or 2",
          "baudRate: 1000 is not allowed: one of 110, 150, 300, 600, 1200, 2400, 4800, 9600",
          "dataBits: 6 is not allowed: 7 or 8", "stopBits: 0 is not allowed: 1 or 2",
          "parity: mark is not allowed: even, odd or none (E, O or N)"}},
        {"serial", {{"pauseEachPage", "2"}, {"pageLength", "8"}},
         {"pauseEachPage: 2 is not allowed: true or false (Y/yes/on or N/no/off)",
          "pageLength: 8 is not allowed: a whole number 9 to 99"}},
        {"serial", {{"pageLength", "100"}}, {"pageLength: 100 is not allowed: a whole number 9 to 99"}},
        {"serial", {{"pageLength", "99999999999999999999"}},
         {"pageLength: 99999999999999999999 is not allowed: a whole number 9 to 99"}},
        {"serial", {{"pageLength", "6.6e1"}}, {"pageLength: 6.6e1 is not allowed: a whole number 9 to 99"}},
        {"serial", {{"pageLength", "abc"}}, {"pageLength: abc is not a number: a whole number 9 to 99"}},
        {"serial", {{"pageLength", "9"}, {"topMargin", "3"}, {"bottomMargin", "0"}},
         {"topMargin: 3 is not allowed: a whole number 1 to 2 for a page length of 9",
          "bottomMargin: 0 is not allowed: a whole number 1 to 2 for a page length of 9"}},
        {"serial", {{"setupString", "27,256"}}, {"setupString: 27,256 is not allowed: 256 is not a code 0 to 255"}},
        {"serial", {{"setupString", "27,x"}}, {"setupString: 27,x is not allowed: x is not a code 0 to 255"}},
        {"serial", {{"setupString", "27,,15"}},
         {"setupString: 27,,15 is not allowed: a code is missing between two commas"}},
        {"serial", {{"setupString", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"}},
         {"setupString: 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,1\u2026 (41 bytes) is not allowed: 17 codes, and the "
          "setup string holds up to 16"}},
        // Keys and values echoed are cut to a readable length.
        {"serial", {{longKey, "1"}},
         {std::string(40, 'k') + "\u2026 (100000 bytes): no such setting; the settings are driveChoice, chpSet, "
                                 "dbSet, clock, printerChoice, interface, port, baudRate, dataBits, stopBits, parity, "
                                 "pauseEachPage, pageLength, topMargin, bottomMargin, setupString"}},
        {"serial", {{"pageLength", longValue}},
         {"pageLength: " + std::string(40, '7') + "\u2026 (300000 bytes) is not allowed: a whole number 9 to 99"}},
        // A choice named with a value that contradicts it: the key to drop, or the choice to change.
        {"sample", {{"printerChoice", "2"}, {"pageLength", "60"}},
         {"pageLength: 60 does not go with printerChoice 2, as it makes printerChoice 3: drop pageLength, or change "
          "printerChoice to 3"}},
        {"serial", {{"printerChoice", "1"}, {"interface", "parallel"}, {"topMargin", "5"}},
         {"interface: parallel does not go with printerChoice 1, as it makes printerChoice 3: drop interface, or "
          "change printerChoice to 3",
          "topMargin: 5 does not go with printerChoice 1, as it makes printerChoice 3: drop topMargin, or change "
          "printerChoice to 3"}},
        {"serial", {{"printerChoice", "4"}, {"baudRate", "2400"}, {"pageLength", "66"}},
         {"baudRate: 2400 is not written with printerChoice 4, which keeps each file's printer settings: drop "
          "baudRate, or change printerChoice to 3"}},
        {"serial", {{"interface", "P"}, {"parity", "even"}},
         {"parity: even does not go with interface parallel: drop parity, or change interface to serial"}},
        {"sample", {{"driveChoice", "1"}, {"dbSet", "AB"}},
         {"dbSet: AB does not go with driveChoice 1, as it makes driveChoice C: drop dbSet, or change driveChoice "
          "to C"}},
        // A file value that the path the named settings take cannot keep: the key to give.
        {"long page", {{"topMargin", "2"}},
         {"pageLength: the file's 196 cannot be kept: the customized printer takes a whole number 9 to 99; give "
          "pageLength"}},
        {"long page", {{"pageLength", "9"}},
         {"topMargin: the file's 3 cannot be kept: the customized printer takes a whole number 1 to 2 for a page "
          "length of 9; give topMargin, or another pageLength",
          "bottomMargin: the file's 3 cannot be kept: the customized printer takes a whole number 1 to 2 for a page "
          "length of 9; give bottomMargin, or another pageLength"}},
        {"port word 5", {{"stopBits", "1"}},
         {"port: the file's 6 cannot be kept: the customized printer takes 1 or 2; give port"}},
        // A setup string's codes: each one there, none past 255.
        {"sample", {{"printerChoice", "3"}, {"setupString", "27,"}},
         {"setupString: 27, is not allowed: a code is missing after the last comma"}},
        {"sample", {{"printerChoice", "3"}, {"setupString", "27,,15"}},
         {"setupString: 27,,15 is not allowed: a code is missing between two commas"}},
        {"sample", {{"printerChoice", "3"}, {"setupString", "27 , 256"}},
         {"setupString: 27 , 256 is not allowed: 256 is not a code 0 to 255"}},
        // Members that only describe the file, other than the file would have after the answers: no setting makes
        // them so, and they are never silently left out.
        {"sample", {{"chpSetCodes", "4,255,255,255"}},
         {"chpSetCodes: 4,255,255,255 cannot be applied: it only describes the file, which would have "
          "[0,255,255,255]: drop chpSetCodes, or give chpSet"}},
        {"sample", {{"clock", "N"}, {"serialSetting", "135"}},
         {"serialSetting: 135 cannot be applied: it only describes the file, which would have 0: drop serialSetting, "
          "or give the serial line's baudRate, dataBits, stopBits and parity"}},
        {"sample", {{"file", "kelp.exe"}},
         {"file: kelp.exe is not vel.exe, whose settings are given (and kelp.exe takes them too): drop file"}},
        // Values that setup --show marked as ones it cannot show, other than the file's.
        {"serial", {{"port", "6"}, {"unshowable", "port"}},
         {"port: 6 cannot be applied: the document marks it unshowable (port), a value that the dialog cannot "
          "give; drop port to keep each file's own"}},
        {"serial", {{"driveChoice", "C"}, {"chpSet", "0"}, {"unshowable", "chpSetCodes,dbSetCodes"}},
         {"chpSet: 0 cannot be applied: the document marks it unshowable (chpSetCodes), a value that the dialog "
          "cannot give; drop chpSet to keep each file's own"}},
    };
    std::map<std::string, BlockFields> blocks;
    blocks["serial"] = startingBlocks()[1].second;
    blocks["sample"] = BlockFields{};
    // Reads as a page length of 196, six more than the 190 stored, which is past the 99 that the
    // customized printer takes. The operator makes the entry from the sample block, so the margins
    // stay at 3.
    blocks["long page"].linesPerPage = 190;
    blocks["port word 5"] = startingBlocks()[1].second;
    // Starts from the serial printer's block and changes the port only, so that the message about
    // port 6 is the one problem in that case.
    blocks["port word 5"].serialPort = 5;
    for (const Case& c : cases) {
        // The inner parentheses are needed: they join the texts to a std::string first, where two
        // plain character pointers could not be added. Cutting to 20 characters keeps the very
        // long key and value out of the output.
        SCOPED_TRACE(c.starting + (": " + c.values.front().first.substr(0, 20) + "=" +
                                   c.values.front().second.substr(0, 20)));
        SetupRun setup("");
        setup.vel.block = blocks.at(c.starting);
        setup.writeFiles();
        GivenRun written = writeGivenAnswers(*setup.pc, given(c.values));
        EXPECT_EQ(written.errors, c.errors);
        // The count catches a write that the byte comparison would miss, one that puts the same
        // bytes back.
        EXPECT_EQ(setup.pc->files().writeCount(), 0);
        EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velBefore));
        EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpBefore));
    }
}

// Calls checkAnswers on a block in memory, without files, to test the other naming. The key is
// then a separate member of the refusal and the text speaks of Printer and Page length, where the
// command line's messages use printerChoice and pageLength.
TEST(GivenAnswersTest, TheFormsMessagesNameTheSettingsByTheirTitles) {
    BlockFields block;
    std::vector<uint8_t> bytes = blockBytesOf(block);
    ConfigBlock sample;
    std::copy(bytes.begin(), bytes.end(), sample.bytes);
    // Two things are wrong here, but one refusal is expected: while a value cannot be read, the
    // clash between the printer choice and the page length is not reported. For 66 lines the limit
    // in the text comes from 33 - 1 = 32, and below that is 31.
    CheckedAnswers checked =
        checkAnswers(sample, given({{"printerChoice", "2"}, {"pageLength", "60"}, {"topMargin", "x"}}), titleNaming());
    ASSERT_EQ(checked.refusals.size(), 1u);
    EXPECT_EQ(checked.refusals[0].key, "topMargin");
    EXPECT_EQ(checked.refusals[0].text,
              "x is not a number: a whole number from 1 to below half the page length less one (1 to 31 for 66 "
              "lines)");
    // With the unreadable margin gone, the clash is reported. Its advice is to set the field back,
    // where the command line says to drop the key.
    checked = checkAnswers(sample, given({{"printerChoice", "2"}, {"pageLength", "60"}}), titleNaming());
    ASSERT_EQ(checked.refusals.size(), 1u);
    EXPECT_EQ(checked.refusals[0].key, "pageLength");
    EXPECT_EQ(checked.refusals[0].text,
              "60 does not go with Printer 2, as it makes Printer 3: set Page length back, or change Printer to 3");
}

TEST(GivenAnswersTest, RefusedValuesWriteNothing) {
    SetupRun setup("");
    setup.writeFiles();
    // One good answer and one bad: the clock alone could be written, so this shows that a refusal
    // holds back the whole run and not just its own setting.
    GivenRun written = writeGivenAnswers(*setup.pc, given({{"clock", "N"}, {"baudRate", "1000"}}));
    EXPECT_EQ(written.errors.size(), 1u);
    EXPECT_EQ(setup.pc->files().writeCount(), 0);
    EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velBefore));
    EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpBefore));
}

TEST(GivenAnswersTest, ADocumentIsAnObjectOfAnswersOrTheShownArrayWhoseVelObjectIsTaken) {
    struct Case {
        const char* document;
        std::vector<std::pair<std::string, std::string>> answers;  // key and value ("(null)" for null)
        // Empty when the document should be accepted; the answers are then compared. Otherwise the
        // answers are left empty and not looked at.
        const char* error;
    };
    // The first case has a value of each JSON type that an answer can come from: a number keeps
    // its text, an array of codes becomes 27,15, and null stays in the list as an answer without a
    // value, so that it can be told from an empty text.
    const Case cases[] = {
        {R"({"clock":false,"pageLength":66,"setupString":[27,15],"port":null,"chpSet":"0A"})",
         {{"clock", "false"}, {"pageLength", "66"}, {"setupString", "27,15"}, {"port", "(null)"}, {"chpSet", "0A"}},
         ""},
        {R"([{"file":"KELP.EXE","clock":true},{"file":"vel.exe","clock":false}])",
         {{"file", "vel.exe"}, {"clock", "false"}},
         ""},
        {R"([{"file":"kelp.exe","clock":true}])",
         {},
         "no object for vel.exe in the array (setup --show --json gives none when vel.exe cannot be read)"},
        {R"("clock")", {}, "neither an object of answers nor setup --show --json's array of objects"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        ErrorOr<JsonValue> document = parseJson(c.document);
        ASSERT_TRUE(document) << document.error();
        ErrorOr<GivenAnswers> answers = givenAnswersOf(*document);
        if (*c.error != 0) {
            ASSERT_FALSE(answers);
            EXPECT_EQ(answers.error(), c.error);
            // There are no answers to read after a refusal.
            continue;
        }
        ASSERT_TRUE(answers) << answers.error();
        // A vector, so the order of the document's members is checked too.
        std::vector<std::pair<std::string, std::string>> got;
        for (const GivenValue& value : *answers) got.push_back({value.key, value.value.value_or("(null)")});
        EXPECT_EQ(got, c.answers);
    }
}

TEST(JsonReaderTest, ReadsDocumentsAndSaysWhereOneIsNotJson) {
    struct Case {
        const char* text;
        const char* written;  // the value written back compactly, or the error
        bool valid;
    };
    const Case cases[] = {
        {" [1, -2.5e+3, true, false, null, \"a\\\"\\\\\\/\\n\\u00e9\\ud83d\\ude00\"] ",
         "[1,-2.5e+3,true,false,null,\"a\\\"\\\\/\\u000aé😀\"]", true},
        {"{\"a\":{\"b\":[]},\"c\":{}}", "{\"a\":{\"b\":[]},\"c\":{}}", true},
        {"", "the document ends where a value should be at line 1, column 1", false},
        {"{\"a\":1,}", "an object member without a quoted name at line 1, column 8", false},
        {"[1 2]", "an array without , or ] after an item at line 1, column 4", false},
        {"{\"a\" 1}", "an object member without : after its name at line 1, column 6", false},
        {"[01]", "an array without , or ] after an item at line 1, column 3", false},
        {"[1.]", "a number without digits after its point at line 1, column 4", false},
        {"\"tab\there\"", "a control character in a string at line 1, column 5", false},
        {"\"\\x\"", "an unknown escape in a string at line 1, column 3", false},
        {"\"\\ud800\"", "a lone surrogate in a \\u escape at line 1, column 8", false},
        {"{}\n{}", "text after the end of the document at line 2, column 1", false},
        {"[tru]", "not a JSON value at line 1, column 2", false},
        {"\"open", "a string without its closing quote at line 1, column 6", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ErrorOr<JsonValue> value = parseJson(c.text);
        EXPECT_EQ(value.ok(), c.valid);
        EXPECT_EQ(value ? value->written() : value.error(), c.written);
    }
    // Nesting that would only exhaust the stack is refused.
    std::string deep(100000, '[');
    ErrorOr<JsonValue> refused = parseJson(deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "nested more than 64 deep at line 1, column 66");
}

// Checks the record that the program leaves in setupRunOutcome, and the exit code made from it,
// for runs that end well, fail on one file or stop early. Failure of one file does not stop the
// other: with vel.exe read-only, kelp.exe is still configured. If vel.exe has no block, the run
// ends before any question and kelp.exe is not reached.
TEST(RunOutcomeTest, TheProgramKeepsWhatBecameOfEachFileAndHowTheRunEnded) {
    struct Case {
        const char* what;
        std::string keys;
        // A plain function pointer, so the lambdas in the cases may not capture anything; all they
        // need comes through the fixture.
        void (*arrange)(SetupRun&);
        uint8_t vel, kelp, end;
        int exitCode;
    };
    // Three Enters take the suggestions for the drives, the clock and the printer. An interrupted
    // run has the same end value in both of its cases, and the exit code tells them apart: 3 for
    // Ctrl-C, 4 when the keys run out.
    const Case cases[] = {
        {"both configured", "\r\r\r", [](SetupRun&) {}, fileConfigured, fileConfigured, runComplete, 0},
        {"kelp.exe too short", "\r\r\r",
         [](SetupRun& s) {
             // Replaces the good file with three bytes, too few to be read as a program. That
             // counts as not read, which is kept apart from a file that can be read but has no
             // block.
             s.directory.write("kelp.exe", {1, 2, 3});
         },
         fileConfigured, fileNotRead, runComplete, 1},
        {"kelp.exe without a block", "\r\r\r",
         [](SetupRun& s) {
             Executable kelp = sampleKelp();
             kelp.signatureOffset = -1;
             s.directory.write("kelp.exe", kelp.bytes());
         },
         fileConfigured, fileNoBlock, runComplete, 1},
        {"vel.exe without a block", "",
         [](SetupRun& s) {
             Executable vel = sampleVel();
             vel.signatureOffset = -1;
             s.directory.write("vel.exe", vel.bytes());
         },
         fileNoBlock, fileNotReached, runVelUnreadable, 1},
        {"vel.exe read-only", "\r\r\r", [](SetupRun& s) { s.pc->files().faults().readOnly.insert("vel.exe"); },
         fileNotWritten, fileConfigured, runComplete, 1},
        {"Ctrl-C at a question", "\r\x03", [](SetupRun&) {}, fileNotReached, fileNotReached, runInterrupted, 3},
        {"the keys end at kelp.exe's disk prompt", "\r\r\r",
         [](SetupRun& s) { std::remove(s.directory.file("kelp.exe").c_str()); }, fileConfigured, fileNotReached,
         runInterrupted, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupRun setup(c.keys);
        setup.writeFiles();
        // Must come after writeFiles, which would otherwise put back the files that the case has
        // spoilt or removed.
        c.arrange(setup);
        // What the run before left is not taken for this run's.
        setupRunOutcome = {{fileNotWritten, fileNotWritten}, runComplete};
        setup.run(runSetup);
        // Index 0 is vel.exe and index 1 is kelp.exe, the order in which setup writes them.
        EXPECT_EQ(setupRunOutcome.files[0], c.vel);
        EXPECT_EQ(setupRunOutcome.files[1], c.kelp);
        EXPECT_EQ(setupRunOutcome.end, c.end);
        EXPECT_EQ(lastSetupOutcome().exitCode(), c.exitCode);
    }
}

}  // namespace
