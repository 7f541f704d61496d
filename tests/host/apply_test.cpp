// Answers given as values (setup --apply and --set): with the dialog as the oracle, the files that given answers
// leave are the files that the same answers typed leave; --show's document applied changes nothing; each kind of
// bad value is refused with its own line; and what the run came to is what the program kept.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/apply.h"
#include "host/given_answers.h"
#include "host/json_reader.h"
#include "host/show.h"
#include "setup/sequence/run_outcome.h"
#include "setup/sequence/setup.h"
#include "tests/support/setup_run.h"

namespace {

// Keys for a number entry: two digits end it at once, one digit needs Enter.
std::string number(int value) {
    // For example 47 becomes "47" and 9 becomes "9" with Enter. An Enter after two digits would
    // reach the next question and shift the rest of the script by one answer.
    return value >= 10 ? std::to_string(value) : std::to_string(value) + "\r";
}

// Keys for a character code: three digits end it at once, fewer need Enter.
std::string code(int value) {
    // For example 200 becomes "200" and 27 becomes "27" with Enter. After fewer than sixteen codes
    // the script adds one more Enter by itself, which closes the setup string.
    return value >= 100 ? std::to_string(value) : std::to_string(value) + "\r";
}

// Keys that pick a rate: its first digit, or its first two for the rates that begin with 1; then Enter.
std::string rate(const std::string& rate) {
    // "2400" gives "2" and "9600" gives "9", while 110, 150 and 1200 need "11", "15" and "12" to
    // be told apart. The rate must not be empty, because its first character is read unchecked.
    return rate.substr(0, rate[0] == '1' ? 2 : 1) + "\r";
}

// Builds the answers directly, without the JSON reader, so numbers and true or false arrive here
// as text. Order and repeated keys are kept as listed, and a null value cannot be made this way.
GivenAnswers given(const std::vector<std::pair<std::string, std::string>>& values) {
    GivenAnswers answers;
    for (const auto& [key, value] : values) answers.push_back({key, value, value});
    return answers;
}

// One set of answers in two forms, values and keys. Both must describe the same choices, since the
// tests compare the files that each form leaves; a change to one needs the matching change to the
// other.
struct AnswerSet {
    std::string name;
    // A key left out here must be matched in the keys by an Enter at its question, if the path
    // asks it.
    std::vector<std::pair<std::string, std::string>> values;
    std::string keys;  // the same answers typed; every question without a value takes Enter
};

// Returns 34 sets: nine written out, one with a full setup string, and 24 from eight rates times
// three parities. The tests run each of them on each starting block.
std::vector<AnswerSet> answerSets() {
    // Keys follow the order of the questions: drives, the two sets after C, clock, printer, then
    // the printer's details after 3. So "2\r\r2\r" is two drives, Enter to keep the clock, printer
    // 2. In the empty chp-set case a plain Enter would take the suggestion, so the script types 0
    // and erases it with Backspace before Enter. The forty Enters of the first set are more than
    // the questions need.
    std::vector<AnswerSet> sets = {
        {"nothing given: every suggestion", {}, std::string(40, '\r')},
        {"one drive, no clock, the compact printer",
         {{"driveChoice", "1"}, {"clock", "false"}, {"printerChoice", "1"}},
         "1\rN\r1\r"},
        {"two drives, a parallel printer", {{"driveChoice", "2"}, {"printerChoice", "2"}}, "2\r\r2\r"},
        {"hard disk, printer unchanged, clock on",
         {{"driveChoice", "h"}, {"clock", "Y"}, {"printerChoice", "4"}},
         "H\rY\r4\r"},
        {"customized sets typed",
         {{"driveChoice", "C"}, {"chpSet", "d"}, {"dbSet", "C0A"}, {"printerChoice", "2"}},
         "C\rD\rC0A\r\r2\r"},
        {"customized: an empty chp-set, the db-set kept",
         {{"driveChoice", "C"}, {"chpSet", ""}, {"printerChoice", "4"}},
         "C\r0\b\r\r\r4\r"},
        {"customized parallel printer, margins at the limits of a 9-line page, no setup string",
         {{"driveChoice", "1"},
          {"printerChoice", "3"},
          {"interface", "parallel"},
          {"pauseEachPage", "true"},
          {"pageLength", "9"},
          {"topMargin", "2"},
          {"bottomMargin", "1"},
          {"setupString", ""}},
         "1\r\r3\rP\rY\r9\r2\r1\rN\r"},
        {"serial on the second port, Enter at the rate keeps the line, a setup string",
         {{"driveChoice", "2"},
          {"printerChoice", "3"},
          {"interface", "S"},
          {"port", "2"},
          {"dataBits", "8"},
          {"stopBits", "1"},
          {"parity", "odd"},
          {"pauseEachPage", "N"},
          {"pageLength", "99"},
          {"topMargin", "47"},
          {"bottomMargin", "1"},
          {"setupString", "27,15,0,200"}},
         "2\r\r3\rS\r2\r\r8\r1\rO\rN\r99" + number(47) + number(1) + "Y\r" + code(27) + code(15) + code(0) + code(200) +
             "\r"},
        {"a new rate, its line questions left to what they suggest for it",
         {{"driveChoice", "1"}, {"printerChoice", "3"}, {"interface", "serial"}, {"baudRate", "2400"}},
         "1\r\r3\rS\r\r2\r" + std::string(9, '\r')},
    };
    // Sixteen codes end the setup string without the closing RETURN.
    AnswerSet sixteen{"sixteen setup-string codes",
                      {{"driveChoice", "H"}, {"printerChoice", "3"}, {"interface", "P"}},
                      "H\r\r3\rP\r\r\r\r\r"};
    // The comma-separated value and the key script grow in the same loop, so the two forms cannot
    // drift apart.
    std::string codes;
    for (int i = 0; i < 16; ++i) {
        // Starts 5, 42, 79, 116 and wraps at the eighth to 264 - 256 = 8. The string thus mixes
        // codes of one, two and three digits, which the dialog ends in different ways.
        int value = (i * 37 + 5) % 256;
        codes += (i ? "," : "") + std::to_string(value);
        // The first code also carries the Y and Enter that ask for a setup string, giving
        // "Y\r5\r". Later codes follow on directly.
        sixteen.keys += i == 0 ? "Y\r" + code(value) : code(value);
    }
    sixteen.values.push_back({"setupString", codes});
    sets.push_back(sixteen);
    // Each rate with each parity, data and stop bits alternating: the line that the given answers type.
    const char* rates[] = {"110", "150", "300", "600", "1200", "2400", "4800", "9600"};
    const char* parities[] = {"even", "odd", "none"};
    // Counts the combinations across both loops, because the data and stop bits are picked from
    // it.
    int n = 0;
    for (const char* r : rates)
        for (const char* parity : parities) {
            // Combination 0 has 8 data bits and 2 stop bits, 1 has 7 and 1, 2 has 8 and 1, and 3
            // has 7 and 2.
            std::string data = n % 2 ? "7" : "8", stop = n % 3 ? "1" : "2";
            // In the keys, the Enter after S and its own Enter keeps the port. The parity letter
            // is the lower-case initial less 32, its ASCII capital: e (101) becomes E (69). After
            // parity come Enter for the pause question, 66 without Enter, both margins with Enter,
            // and a last Enter at the setup string.
            sets.push_back({std::string("serial at ") + r + ", parity " + parity + ", " + data + " data bits, " + stop +
                                " stop bits",
                            {{"driveChoice", "1"},
                             {"printerChoice", "3"},
                             {"interface", "serial"},
                             {"baudRate", r},
                             {"dataBits", data},
                             {"stopBits", stop},
                             {"parity", parity},
                             {"pageLength", "66"},
                             {"topMargin", "3"},
                             {"bottomMargin", "3"}},
                            "1\r\r3\rS\r\r" + rate(r) + data + "\r" + stop + "\r" + std::string(1, parity[0] - 32) +
                                "\r\r66" + "3\r3\r\r"});
            ++n;
        }
    return sets;
}

// Starting blocks of vel.exe whose suggestions the dialog can take with Enter.
std::vector<std::pair<std::string, BlockFields>> startingBlocks() {
    // The order matters: the test of refused values takes the serial block by its index, 1. A new
    // block belongs at the end of the list.
    std::vector<std::pair<std::string, BlockFields>> blocks;
    // Default fields are the sample file's. The blocks below start from the same defaults and
    // state only what differs.
    blocks.push_back({"the sample: hard disk, parallel printer", BlockFields{}});
    BlockFields serial;
    // A set holds four codes, but an answer names at most three drives. The 7 in the fourth place
    // therefore shows whether the given answers treat that byte as the dialog does.
    serial.dbSet = {1, 2, 0xFF, 7};
    serial.chpSet = {2, 1, 0xFF, 8};
    serial.clockOn = 0;
    serial.serialParams = 0xFF;  // 9600 baud, even parity, two stop bits, eight data bits
    serial.serialPort = 1;
    serial.pauseEachPage = 1;
    // The block stores printed lines, not the page length, which is the lines plus both margins:
    // 54 + 5 + 7 = 66.
    serial.linesPerPage = 54;
    serial.topMargin = 5;
    serial.bottomMargin = 7;
    // The 0 in the middle is a code like the others. Anything that took it for an end would lose
    // the 9 behind it.
    serial.setupString = {27, 15, 0, 9};
    blocks.push_back({"two drives with fourth codes, a customized serial printer", serial});
    BlockFields custom;
    // The first code has no character, yet 3 and 4 follow it, so this set has codes behind a gap
    // that both ways of answering must handle alike.
    custom.dbSet = {0xFF, 3, 4, 0};
    custom.chpSet = {4, 0, 0xFF, 0xFF};
    custom.serialParams = 0x87;
    blocks.push_back({"customized sets, the compact printer", custom});
    return blocks;
}

// The dialog with the keys, and the given answers, each on a fresh copy of the same two files.
struct OracleRun {
    SetupRun dialog;
    // Has no keys at all, so a question put to this console could not be answered.
    SetupRun apply{""};
    GivenRun written;

    // The block is set before writeFiles in both runs, because the files are made from it. After
    // construction the files on both sides are final and the tests only compare them.
    OracleRun(const BlockFields& block, const std::string& keys, const GivenAnswers& answers) : dialog(keys) {
        dialog.vel.block = block;
        dialog.writeFiles();
        dialog.run(runSetup);
        apply.vel.block = block;
        apply.writeFiles();
        // Keeps both the refusal lines and the outcome of the run. The errors have to be empty
        // before the outcome or the files say anything about a match.
        written = writeGivenAnswers(*apply.pc, answers);
    }
};

// Three starting blocks times 34 answer sets make 102 pairs of runs. The trace names the block and
// the set, as the assertions themselves would not tell which pair failed.
TEST(GivenAnswersTest, LeaveTheFilesThatTheSameAnswersTypedLeave) {
    for (const auto& [blockName, block] : startingBlocks())
        for (const AnswerSet& set : answerSets()) {
            SCOPED_TRACE(blockName + "; " + set.name);
            OracleRun run(block, set.keys, given(set.values));
            // Checked first, because a script that stalls or runs short would leave the oracle's
            // files half done and make the comparison below meaningless. A failed ASSERT leaves
            // the whole test, so later pairs are not run.
            ASSERT_TRUE(
                showsInOrder(run.dialog.lines(), {"Configured vel.exe", "Configured kelp.exe", "Setup complete."}));
            ASSERT_EQ(run.written.errors, std::vector<std::string>{});
            EXPECT_TRUE(run.written.outcome.completed());
            // Whole files are compared, so a stray write outside the settings block also fails
            // here.
            EXPECT_TRUE(sameBytes(run.apply.velAfter(), run.dialog.velAfter()));
            EXPECT_TRUE(sameBytes(run.apply.kelpAfter(), run.dialog.kelpAfter()));
            // Nothing asked for a key: the answers were not typed through the dialog.
            EXPECT_EQ(run.apply.console.keysRead(), 0u);
        }
}

// Covers the smallest files that still hold a full search area: a size check that is off by one
// would refuse them on one side and not on the other.
TEST(GivenAnswersTest, FilesThatEndExactlyAtTheirSearchAreasAreTakenAsTheDialogTakesThem) {
    std::vector<std::pair<std::string, std::string>> values = {{"driveChoice", "2"}, {"clock", "N"},
                                                               {"printerChoice", "1"}};
    SetupRun dialog("2\rN\r1\r"), apply("");
    // Goes by pointer so that the two runs themselves are changed, not copies of them.
    for (SetupRun* files : {&dialog, &apply}) {
        // The length is where the search area begins plus its full size, so its last byte is also
        // the file's last byte. It must be set before writeFiles.
        files->vel.fileBytes = searchAreaOffset(files->vel.initialSs) + velSearchBytes;
        files->kelp.fileBytes = searchAreaOffset(files->kelp.initialSs) + kelpSearchBytes;
        files->writeFiles();
        // Confirms that the file really was made with the length asked for; otherwise the test
        // could pass without touching the limit.
        ASSERT_EQ(files->velBefore.size(), files->vel.fileBytes);
    }
    dialog.run(runSetup);
    ASSERT_TRUE(showsInOrder(dialog.lines(), {"Configured vel.exe", "Configured kelp.exe", "Setup complete."}));
    // Reading for --show has to accept the same lengths, and is tried before anything is written.
    for (auto [name, records] : {std::pair{"vel.exe", velSearchRecords}, std::pair{"kelp.exe", kelpSearchRecords}})
        EXPECT_EQ(readShownFile(*apply.pc, name, records).error, "") << name;
    GivenRun written = writeGivenAnswers(*apply.pc, given(values));
    EXPECT_EQ(written.errors, std::vector<std::string>{});
    EXPECT_TRUE(written.outcome.completed());
    EXPECT_TRUE(sameBytes(apply.velAfter(), dialog.velAfter()));
    EXPECT_TRUE(sameBytes(apply.kelpAfter(), dialog.kelpAfter()));
}

// vel.exe's object of setup --show --json, as --apply reads it.
GivenAnswers documentOf(const std::string& directory) {
    // The console has no keys, since reading a file for --show asks nothing. This emulated PC is
    // separate from the caller's and shares only the directory with it.
    ScriptedConsole console;
    PcOptions options;
    options.directory = directory;
    EmulatedPc pc(console, options);
    // The object is put in an array of one, the form that --show --json prints. kelp.exe's object
    // can be left out because the answers are taken from vel.exe's.
    std::string text = "[" + shownJson(readShownFile(pc, "vel.exe", velSearchRecords)) + "]";
    std::string error;
    std::optional<JsonValue> document = parseJson(text, error);
    EXPECT_TRUE(document) << error;
    // The conditional keeps a failed parse from being dereferenced. The error text then still
    // holds the parser's message.
    std::optional<GivenAnswers> answers = document ? givenAnswersOf(*document, error) : std::nullopt;
    EXPECT_TRUE(answers) << error;
    // gtest's ASSERT macros cannot be used in a function that returns a value, so a failure is
    // recorded by EXPECT and the caller goes on with empty answers.
    return answers.value_or(GivenAnswers{});
}

TEST(GivenAnswersTest, TheShownDocumentAppliedToTheFilesItCameFromChangesNothing) {
    for (const auto& [blockName, block] : startingBlocks())
        for (const AnswerSet& set : answerSets()) {
            SCOPED_TRACE(blockName + "; " + set.name);
            // Files that the dialog wrote: their settings are the dialog's to show.
            SetupRun dialog(set.keys);
            dialog.vel.block = block;
            dialog.writeFiles();
            dialog.run(runSetup);
            // Both files are read before the document is applied, because applying it writes to
            // this same directory.
            std::vector<uint8_t> vel = dialog.velAfter(), kelp = dialog.kelpAfter();

            ScriptedConsole console;
            PcOptions options;
            options.directory = dialog.directory.path();
            EmulatedPc pc(console, options);
            GivenRun written = writeGivenAnswers(pc, documentOf(dialog.directory.path()));
            // Holds whether the document was taken or refused, so it stands before the two cases
            // are told apart.
            EXPECT_TRUE(sameBytes(dialog.velAfter(), vel));
            // Where taking every suggestion keeps the file, the document is taken; elsewhere (a setup string
            // beside a printer choice that clears it) it may be refused, which writes nothing either.
            SetupRun suggestions(std::string(40, '\r'));
            // A third run starts from the files the dialog wrote and presses only Enter. If
            // vel.exe comes out the same, its settings agree with what the dialog suggests, and a
            // refusal of the document would be wrong.
            suggestions.directory.write("vel.exe", vel);
            suggestions.directory.write("kelp.exe", kelp);
            suggestions.run(runSetup);
            if (suggestions.velAfter() == vel) {
                EXPECT_EQ(written.errors, std::vector<std::string>{});
            }
            // A refused document must leave kelp.exe alone as well, and there is no completed run
            // whose exit code could be checked.
            if (!written.errors.empty()) {
                EXPECT_TRUE(sameBytes(dialog.kelpAfter(), kelp));
                continue;
            }
            EXPECT_EQ(written.outcome.exitCode(), 0);
            // kelp.exe takes vel.exe's answers; with printer choice 4 it had kept a printer of its own.
            bool ownPrinter = false;
            // Looks at the set's given values, not at the file: choice 4 in the first run is what
            // lets kelp.exe keep a printer that differs from vel.exe's.
            for (const auto& [key, value] : set.values)
                ownPrinter = ownPrinter || (key == "printerChoice" && value == "4");
            if (!ownPrinter) {
                EXPECT_TRUE(sameBytes(dialog.kelpAfter(), kelp));
            }
        }
}

TEST(GivenAnswersTest, EachBadValueIsRefusedWithALineNamingKeyValueAndWhatIsAllowed) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> values;
        // The whole list is compared, so the number of lines and their order count as well as
        // their wording.
        std::vector<std::string> errors;
    };
    // This block is the background for the path cases. Its top margin is 5, yet printer choice 1
    // leaves the margin at 3, so giving 5 there is refused although the file holds that value.
    BlockFields serialBlock = startingBlocks()[1].second;
    // Several bad values in one set each get a line, but a bad printerChoice of 5 gives one line
    // only, with nothing said of the baudRate beside it. Margin limits follow the page length
    // given in the same set: 9 lines allow margins up to 2.
    const std::vector<Case> cases = {
        {{{"driveCount", "1"}},
         {"driveCount: 1 is not allowed: no question has this key; the keys are driveChoice, chpSet, dbSet, clock, "
          "printerChoice, interface, port, baudRate, dataBits, stopBits, parity, pauseEachPage, pageLength, "
          "topMargin, bottomMargin, setupString"}},
        {{{"driveChoice", "3"}}, {"driveChoice: 3 is not allowed: 1, 2, H or C"}},
        {{{"driveChoice", "C"}, {"chpSet", "AB1"}, {"dbSet", "ABCDE"}},
         {"chpSet: AB1 is not allowed: up to 3 drives, each 0 or a letter A to Z",
          "dbSet: ABCDE is not allowed: up to 3 drives, each 0 or a letter A to Z"}},
        {{{"clock", "maybe"}}, {"clock: maybe is not allowed: true or false (Y or N)"}},
        {{{"printerChoice", "5"}, {"baudRate", "300"}}, {"printerChoice: 5 is not allowed: 1, 2, 3 or 4"}},
        {{{"printerChoice", "3"}, {"interface", "usb"}},
         {"interface: usb is not allowed: serial or parallel (S or P)"}},
        {{{"printerChoice", "3"},
          {"interface", "serial"},
          {"port", "3"},
          {"baudRate", "1000"},
          {"dataBits", "6"},
          {"stopBits", "0"},
          {"parity", "mark"}},
         {"port: 3 is not allowed: 1 or 2",
          "baudRate: 1000 is not allowed: one of 110, 150, 300, 600, 1200, 2400, 4800, 9600",
          "dataBits: 6 is not allowed: 7 or 8", "stopBits: 0 is not allowed: 1 or 2",
          "parity: mark is not allowed: even, odd or none (E, O or N)"}},
        {{{"printerChoice", "3"}, {"pauseEachPage", "2"}, {"pageLength", "8"}},
         {"pauseEachPage: 2 is not allowed: true or false (Y or N)",
          "pageLength: 8 is not allowed: a whole number 9 to 99"}},
        {{{"printerChoice", "3"}, {"pageLength", "100"}}, {"pageLength: 100 is not allowed: a whole number 9 to 99"}},
        {{{"printerChoice", "3"}, {"pageLength", "6.6e1"}},
         {"pageLength: 6.6e1 is not allowed: a whole number 9 to 99"}},
        {{{"printerChoice", "3"}, {"pageLength", "9"}, {"topMargin", "3"}, {"bottomMargin", "0"}},
         {"topMargin: 3 is not allowed: a whole number 1 to 2 for a page length of 9",
          "bottomMargin: 0 is not allowed: a whole number 1 to 2 for a page length of 9"}},
        {{{"printerChoice", "3"}, {"setupString", "27,256"}},
         {"setupString: 27,256 is not allowed: up to 16 codes, each 0 to 255"}},
        {{{"printerChoice", "3"}, {"setupString", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"}},
         {"setupString: 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17 is not allowed: up to 16 codes, each 0 to 255"}},
        // The path: a question that these answers do not ask takes only what they leave it at.
        {{{"printerChoice", "2"}, {"baudRate", "2400"}, {"pageLength", "66"}},
         {"baudRate: 2400 is not allowed: asked only for printerChoice 3 with interface serial, and these answers "
          "leave it at null"}},
        {{{"printerChoice", "1"}, {"interface", "parallel"}, {"topMargin", "5"}},
         {"interface: parallel is not allowed: asked only for printerChoice 3, and these answers leave it at serial",
          "topMargin: 5 is not allowed: asked only for printerChoice 3, and these answers leave it at 3"}},
        {{{"driveChoice", "H"}, {"dbSet", "0AB"}},
         {"dbSet: 0AB is not allowed: asked only for driveChoice C, and these answers leave it at 0A"}},
        {{{"printerChoice", "3"}, {"interface", "P"}, {"parity", "even"}},
         {"parity: even is not allowed: asked only for printerChoice 3 with interface serial, and these answers "
          "leave it at null"}},
        // Values that setup --show marked as ones it cannot show.
        {{{"printerChoice", "3"}, {"interface", "S"}, {"port", "6"}, {"unshowable", "port"}},
         {"port: 6 cannot be applied: the document marks it unshowable (port), a setting that the dialog cannot "
          "show or give; leave port out to keep each file's own, or give the value to enter"}},
        {{{"driveChoice", "C"}, {"chpSet", "0"}, {"unshowable", "chpSetCodes,dbSetCodes"}},
         {"chpSet: 0 cannot be applied: the document marks it unshowable (chpSetCodes), a setting that the dialog "
          "cannot show or give; leave chpSet out to keep each file's own, or give the value to enter"}},
    };
    for (const Case& c : cases) {
        // Reads the first value unchecked, so a case needs at least one.
        SCOPED_TRACE(c.values.front().first + "=" + c.values.front().second);
        std::vector<uint8_t> bytes = blockBytesOf(serialBlock);
        ConfigBlock block;
        // The check works on a block in memory, with no files or emulated PC. The copy does not
        // test its bounds, so the bytes must not outnumber those of the block.
        std::copy(bytes.begin(), bytes.end(), block.bytes);
        EXPECT_EQ(checkAnswers(block, given(c.values)).errors, c.errors);
    }
}

TEST(GivenAnswersTest, ASuggestionThatTheDialogWouldNotTakeMustBeGiven) {
    // A page length of 200 lines and margins that no page allows: Enter would only bring the question back.
    BlockFields fields;
    // With the two margins of 5 this makes a suggested page length of 190 + 5 + 5 = 200, over the
    // limit of 99.
    fields.linesPerPage = 190;
    fields.topMargin = 5;
    fields.bottomMargin = 5;
    std::vector<uint8_t> bytes = blockBytesOf(fields);
    ConfigBlock block;
    std::copy(bytes.begin(), bytes.end(), block.bytes);
    // Only the page length is reported here; the margins, whose limit depends on it, get no line
    // of their own.
    EXPECT_EQ(checkAnswers(block, given({{"printerChoice", "3"}})).errors,
              std::vector<std::string>{"pageLength: not given, and the suggested 200 is not allowed: 9 to 99"});
    // Once a length of 10 is given, the margins can be judged: the limit is 3, so the suggested 5
    // fails for both.
    EXPECT_EQ(checkAnswers(block, given({{"printerChoice", "3"}, {"pageLength", "10"}})).errors,
              (std::vector<std::string>{
                  "topMargin: not given, and the suggested 5 is not allowed: 1 to 3 for a page length of 10",
                  "bottomMargin: not given, and the suggested 5 is not allowed: 1 to 3 for a page length of 10"}));
    // Printer choice 2 asks no page length: the block's does not matter.
    EXPECT_EQ(checkAnswers(block, given({{"printerChoice", "2"}})).errors, std::vector<std::string>{});
}

TEST(GivenAnswersTest, RefusedValuesWriteNothing) {
    SetupRun setup("");
    setup.writeFiles();
    // The clock answer is good and the rate is not: one bad value must hold back the good ones
    // too.
    GivenRun written = writeGivenAnswers(*setup.pc, given({{"clock", "N"}, {"baudRate", "1000"}}));
    EXPECT_EQ(written.errors.size(), 1u);
    // Counting writes also catches a file rewritten with the same bytes, which the comparisons
    // below would let pass.
    EXPECT_EQ(setup.pc->files().writeCount(), 0);
    EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velBefore));
    EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpBefore));
}

TEST(GivenAnswersTest, ADocumentIsAnObjectOfAnswersOrTheShownArrayWhoseVelObjectIsTaken) {
    struct Case {
        const char* document;
        std::vector<std::pair<std::string, std::string>> answers;  // key and value ("(null)" for null)
        // An empty string marks a document that must be taken; otherwise this is the exact
        // message.
        const char* error;
    };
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
        std::string error;
        std::optional<JsonValue> document = parseJson(c.document, error);
        ASSERT_TRUE(document) << error;
        std::optional<GivenAnswers> answers = givenAnswersOf(*document, error);
        // Tests the first character, so a case with a message goes no further than the refusal.
        if (*c.error != 0) {
            EXPECT_FALSE(answers);
            EXPECT_EQ(error, c.error);
            continue;
        }
        ASSERT_TRUE(answers) << error;
        std::vector<std::pair<std::string, std::string>> got;
        // Writes null as a visible word, so that it cannot be mistaken for an empty string, which
        // is an answer in its own right.
        for (const GivenValue& value : *answers) got.push_back({value.key, value.value.value_or("(null)")});
        EXPECT_EQ(got, c.answers);
    }
}

TEST(JsonReaderTest, ReadsDocumentsAndSaysWhereOneIsNotJson) {
    struct Case {
        const char* text;
        const char* written;  // the value written back compactly, or the error
        // Needed because the written field holds either the value or the error, and the text alone
        // would not say which one is expected.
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
        std::string error;
        std::optional<JsonValue> value = parseJson(c.text, error);
        EXPECT_EQ(value.has_value(), c.valid);
        EXPECT_EQ(value ? value->written() : error, c.written);
    }
    // Nesting that would only exhaust the stack is refused.
    std::string deep(100000, '[');
    std::string error;
    EXPECT_FALSE(parseJson(deep, error));
    // Sixty-four brackets are allowed; the 65th is refused, and column 66 is the place just after
    // it.
    EXPECT_EQ(error, "nested more than 64 deep at line 1, column 66");
}

TEST(RunOutcomeTest, TheProgramKeepsWhatBecameOfEachFileAndHowTheRunEnded) {
    struct Case {
        const char* what;
        std::string keys;
        // Runs after the files are written and before the dialog starts, so it can damage or
        // remove them. The lambdas capture nothing, which is what lets them convert to a plain
        // function pointer.
        void (*arrange)(SetupRun&);
        uint8_t vel, kelp, end;
        int exitCode;
    };
    // Three Enters answer drives, clock and printer. A failure on vel.exe's write still lets
    // kelp.exe be configured, while an unreadable vel.exe ends the run before kelp.exe. Both
    // interrupted rows share one end value but differ in exit code: 3 where no file had been
    // configured, 4 where vel.exe already was.
    const Case cases[] = {
        {"both configured", "\r\r\r", [](SetupRun&) {}, fileConfigured, fileConfigured, runComplete, 0},
        {"kelp.exe too short", "\r\r\r",
         [](SetupRun& s) {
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
             // Without a block in vel.exe the run ends before the first question, which is why
             // this row has no keys.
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
        // Has to come after writeFiles, which would otherwise put sound files back over the
        // arranged ones.
        c.arrange(setup);
        // What the run before left is not taken for this run's.
        setupRunOutcome = {{fileNotWritten, fileNotWritten}, runComplete};
        setup.run(runSetup);
        EXPECT_EQ(setupRunOutcome.files[0], c.vel);
        EXPECT_EQ(setupRunOutcome.files[1], c.kelp);
        EXPECT_EQ(setupRunOutcome.end, c.end);
        // The same result read through the accessor, which turns the kept values into the exit
        // code.
        EXPECT_EQ(lastSetupOutcome().exitCode(), c.exitCode);
    }
}

}  // namespace
