// The disk, clock and printer dialogs, driven through whole runs of setup: what each question suggests, what
// each answer writes into both executables, and what the user sees and hears on the way.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "setup/sequence/setup.h"
#include "tests/support/setup_run.h"

namespace {

// Plays scripted keys through complete runs of setup and compares the screen at each key read, the
// tones, and the bytes of vel.exe and kelp.exe afterwards. A test builds a SetupRun from its keys,
// changes the block of vel.exe if it needs other suggestions, then calls writeFiles and run in
// that order. The tables pair such a block or key script with the fields expected in both files,
// which velPatched and kelpPatched turn into whole expected images. Scripts that end in Ctrl-C
// (03h) stop at the question under test and leave the files unwritten.
constexpr uint8_t normal = 0x07;     // on the emulated PC's blank screen of attribute 07h
constexpr uint8_t highlight = 0x0F;

// The division is an integer one, 1193182 / 2200 = 542, and recorded tones are compared with this
// truncated value.
const Tone errorTone{2200, 1193182 / 2200, 60};

// The last lines of the questions, in their "%" markup, with the two blanks before the answer field.
const char* const driveCountPrompt = "          %H% for a hard disk, or %C% for a customized disk setup:  ";
// The two set prompts have no "%" marks and no indent, so showsQuestion expects the normal
// attribute along the whole line.
const char* const chpSetPrompt = "Enter a chp-set (use 0,A,B,C,D,etc.):  ";
const char* const dbSetPrompt = "Enter a db-set  (use 0,A,B,C,D,etc.):  ";
// The clock, page pause and setup string questions all end in this line, so only the position in a
// case's question list tells them apart.
const char* const yesNoPrompt = "          Type %Y% for yes, %N% for no:  ";
const char* const printerTypePrompt = "          Select %1%, %2%, %3%, or %4%:  ";
const char* const interfacePrompt = "          Type %P% if parallel, %S% if serial:  ";
const char* const portPrompt = "          Type %1% if 1st serial, %2% if 2nd serial:  ";
const char* const baudPrompt = "          Type one of %110%,%150%,%300%,%600%,%1200%,%2400%,%4800%,%9600%:  ";
const char* const dataBitsPrompt = "          Type %7% or %8%:  ";
const char* const stopBitsPrompt = "          Type %1% or %2%:  ";
const char* const parityPrompt = "          Type %E% for even, %O% for odd, or %N% for none:  ";
const char* const pageLengthPrompt = "          Enter page length:  ";
const char* const topMarginPrompt = "          Enter top margin:  ";
const char* const bottomMarginPrompt = "          Enter bottom margin:  ";

// A question as the user sees it while setup waits for the answer: its line and the suggested answer.
struct Question {
    const char* prompt;  // in "%" markup
    // Holds the bare answer without padding; it is empty when setup suggests nothing, as for a
    // db-set without codes.
    std::string field;
};

std::string visibleText(const char* markup) {
    std::string text;
    for (const char* c = markup; *c != 0; ++c)
        if (*c != '%') text += *c;
    return text;
}

// The line, its highlighting by the markup, the answer field in the highlight attribute and the hardware cursor
// on the field's first character.
::testing::AssertionResult showsQuestion(const KeyReadConsole::KeyRead& read, const Question& question) {
    std::string prompt = visibleText(question.prompt);
    std::string line = read.cursorLine();
    // Trailing blanks are dropped from the expected text because the line read from the screen
    // carries none. With an empty suggestion this also removes the two blanks that end the prompt.
    std::string wanted = prompt + question.field;
    while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
    if (line != wanted) return ::testing::AssertionFailure() << "line \"" << line << "\", not \"" << wanted << "\"";
    // The column comes from the untrimmed prompt, so the two blanks before the field count. "
    // Type 7 or 8:  " is 10 + 12 + 2 characters long, which puts the cursor at column 24.
    if (read.cursorColumn != static_cast<int>(prompt.size()))
        return ::testing::AssertionFailure() << "cursor at column " << read.cursorColumn << " of \"" << line << "\"";
    bool highlighted = false;
    int column = 0;
    // Walks the markup and the screen row together. A "%" flips the expected attribute and takes
    // up no column, so column advances only for characters that are really shown.
    for (const char* c = question.prompt; *c != 0; ++c) {
        if (*c == '%') {
            highlighted = !highlighted;
            continue;
        }
        uint8_t wanted = highlighted ? highlight : normal;
        if (read.attribute(read.cursorRow, column) != wanted)
            return ::testing::AssertionFailure() << "attribute " << int(read.attribute(read.cursorRow, column))
                                                 << " at column " << column << " of \"" << line << "\"";
        ++column;
    }
    // The field is checked by its attribute as well as its text: a right answer drawn in the
    // normal attribute, or a highlighted run of another length, fails here although the line
    // matched.
    if (read.fieldAtCursor(highlight) != question.field)
        return ::testing::AssertionFailure() << "highlighted field \"" << read.fieldAtCursor(highlight) << "\"";
    return ::testing::AssertionSuccess();
}

// ---- Suggested answers: every question answered with Enter alone ----

struct SuggestionCase {
    const char* name;
    // The fields put into vel.exe before the run. They decide the suggestions, and kelp.exe has no
    // such entry because it only receives the answers.
    BlockFields block;
    std::vector<Question> questions;  // in the order asked
    // The fields expected in both files after Enter at each question. They can differ from block,
    // since Enter stores the answer's values and not a copy of what was there.
    WrittenFields written;
};

// Starts from the default block, which suggests H, Y and printer 2 as the first case shows, so a
// case names only what it changes. The parameter is a plain function pointer, so the lambdas
// passed here cannot capture anything.
BlockFields blockWith(void (*change)(BlockFields&)) {
    BlockFields block;
    change(block);
    return block;
}

// The defaults are what one drive, the clock on and the compact printer write, with 87h as
// serialParams. A case that answers something else has to set each field that differs, for example
// serialParams = 0 for a parallel printer.
WrittenFields writtenWith(void (*change)(WrittenFields&)) {
    WrittenFields fields;
    change(fields);
    return fields;
}

const SuggestionCase suggestionCases[] = {
    {"hard disk, clock, parallel printer",
     BlockFields{},
     {{driveCountPrompt, "H"}, {yesNoPrompt, "Y"}, {printerTypePrompt, "2"}},
     writtenWith([](WrittenFields& w) {
         // Hard disk is stored as db-set 0, A with FFh after the last code; a code of 0 stands for
         // "0" and 1 for "A".
         w.dbSet = {0, 1, 0xFF};
         w.serialParams = 0;
     })},
    {"one drive, no clock, compact printer with margins of its own",
     blockWith([](BlockFields& b) {
         // The 7s lie behind the FFh that ends the set. They do not disturb the suggestion "1",
         // and the third code is expected to be FFh afterwards.
         b.dbSet = {0, 0xFF, 7, 7};
         b.chpSet = {0, 0xFF, 7, 7};
         b.clockOn = 0;
         // The byte follows the BIOS serial setting: three bits of baud rate, two of parity, one
         // for stop bits and two for data bits. 87h is 100 00 1 11 in binary: 1200 baud, no
         // parity, 2 stop bits, 8 data bits.
         b.serialParams = 0x87;
         // These margins do not change the suggestion "1", and they are absent from the expected
         // fields: accepting the compact printer puts the default margins back.
         b.topMargin = 5;
         b.bottomMargin = 1;
     }),
     {{driveCountPrompt, "1"}, {yesNoPrompt, "N"}, {printerTypePrompt, "1"}},
     writtenWith([](WrittenFields& w) { w.clockOn = 0; })},
    {"two drives, clock byte 80h, another serial setting",
     blockWith([](BlockFields& b) {
         b.dbSet = {1, 2, 0xFF, 0};
         b.chpSet = {2, 1, 0xFF, 0};
         // A clock byte other than 0 suggests Y. The expected clockOn stays at its default, so
         // Enter stores the same value here as for the other blocks with the clock on.
         b.clockOn = 0x80;
         // E3h is 111 00 0 11 in binary: 9600 baud, no parity, 1 stop bit and 8 data bits, which
         // are the four suggestions listed below.
         b.serialParams = 0xE3;
         // A stored setup string is not offered again. The last question still suggests N, and
         // accepting that leaves the default string in both files.
         b.setupString = {27, 69};
     }),
     {{driveCountPrompt, "2"}, {yesNoPrompt, "Y"}, {printerTypePrompt, "3"}, {interfacePrompt, "S"},
      {portPrompt, "1"}, {baudPrompt, "9600"}, {dataBitsPrompt, "8"}, {stopBitsPrompt, "1"}, {parityPrompt, "N"},
      {yesNoPrompt, "N"}, {pageLengthPrompt, "66"}, {topMarginPrompt, "3"}, {bottomMarginPrompt, "3"},
      {yesNoPrompt, "N"}},
     writtenWith([](WrittenFields& w) {
         w.dbSet = {1, 2, 0xFF};
         w.chpSet = {2, 1, 0xFF};
         w.serialParams = 0xE3;
     })},
    {"customized sets, a serial printer on the second port with pauses",
     blockWith([](BlockFields& b) {
         b.dbSet = {2, 1, 0xFF, 4};
         b.chpSet = {3, 0xFF, 0xFF, 9};
         b.serialParams = 0x5E;  // 300 baud, even parity, 2 stop bits, 7 data bits
         b.serialPort = 1;
         b.pauseEachPage = 1;
         // The block holds printed lines, not the page length. The suggestion adds the margins
         // back: 54 + 5 + 7 = 66, and Enter subtracts them again to store 54.
         b.linesPerPage = 54;
         b.topMargin = 0x0205;  // the high bytes are not looked at
         b.bottomMargin = 0x0307;
     }),
     {{driveCountPrompt, "C"}, {chpSetPrompt, "C"}, {dbSetPrompt, "BA"}, {yesNoPrompt, "Y"},
      {printerTypePrompt, "3"}, {interfacePrompt, "S"}, {portPrompt, "2"}, {baudPrompt, "300"},
      {dataBitsPrompt, "7"}, {stopBitsPrompt, "2"}, {parityPrompt, "E"}, {yesNoPrompt, "Y"},
      {pageLengthPrompt, "66"}, {topMarginPrompt, "5"}, {bottomMarginPrompt, "7"}, {yesNoPrompt, "N"}},
     writtenWith([](WrittenFields& w) {
         w.dbSet = {2, 1, 0xFF};
         w.chpSet = {3, 0xFF, 0xFF};
         w.serialParams = 0x5E;
         w.serialPort = 1;
         w.pauseEachPage = 1;
         w.linesPerPage = 54;
         w.topMargin = 5;
         w.bottomMargin = 7;
     })},
    {"chp-set 0, A with db-set empty; a parallel printer with pauses",
     blockWith([](BlockFields& b) {
         // An FFh in the first place makes the set empty. It is suggested as an empty field, and
         // Enter keeps it empty.
         b.dbSet = {0xFF, 0xFF, 0xFF, 0xFF};
         b.chpSet = {0, 1, 0xFF, 0xFF};
         b.pauseEachPage = 1;
         // The suggested page length is 58 + 2 + 4 = 64; only the low byte 02h of the top margin
         // word 0102h takes part.
         b.linesPerPage = 58;
         b.topMargin = 0x0102;
         b.bottomMargin = 4;
     }),
     {{driveCountPrompt, "C"}, {chpSetPrompt, "0A"}, {dbSetPrompt, ""}, {yesNoPrompt, "Y"},
      {printerTypePrompt, "3"}, {interfacePrompt, "P"}, {yesNoPrompt, "Y"}, {pageLengthPrompt, "64"},
      {topMarginPrompt, "2"}, {bottomMarginPrompt, "4"}, {yesNoPrompt, "N"}},
     writtenWith([](WrittenFields& w) {
         w.dbSet = {0xFF, 0xFF, 0xFF};
         w.chpSet = {0, 1, 0xFF};
         w.serialParams = 0;
         w.pauseEachPage = 1;
         w.linesPerPage = 58;
         w.topMargin = 2;
         w.bottomMargin = 4;
     })},
    // Only db-set 0, A is the hard disk: any other drive after 0 is a customized set, kept as it is.
    {"chp-set 0 with db-set 0, B: the customized sets, kept",
     blockWith([](BlockFields& b) {
         // The second code decides between H and C: {0, 1} would be the hard disk, while {0, 2}
         // has to be shown as "0B" for the user to confirm.
         b.dbSet = {0, 2, 0xFF, 0xFF};
         b.chpSet = {0, 0xFF, 0xFF, 0xFF};
     }),
     {{driveCountPrompt, "C"}, {chpSetPrompt, "0"}, {dbSetPrompt, "0B"}, {yesNoPrompt, "Y"},
      {printerTypePrompt, "2"}},
     writtenWith([](WrittenFields& w) {
         w.dbSet = {0, 2, 0xFF};
         w.chpSet = {0, 0xFF, 0xFF};
         w.serialParams = 0;
     })},
    {"chp-set 0 with db-set 0, C: the customized sets, kept",
     blockWith([](BlockFields& b) {
         b.dbSet = {0, 3, 0xFF, 0xFF};
         b.chpSet = {0, 0xFF, 0xFF, 0xFF};
     }),
     {{driveCountPrompt, "C"}, {chpSetPrompt, "0"}, {dbSetPrompt, "0C"}, {yesNoPrompt, "Y"},
      {printerTypePrompt, "2"}},
     writtenWith([](WrittenFields& w) {
         w.dbSet = {0, 3, 0xFF};
         w.chpSet = {0, 0xFF, 0xFF};
         w.serialParams = 0;
     })},
    {"codes beyond Z and negative codes; a port byte of 5",
     blockWith([](BlockFields& b) {
         // Codes from 80h up are negative as signed bytes and end the displayed text, so the field
         // looks empty. Enter still keeps 80h and 81h, because an unedited field leaves the stored
         // set alone.
         b.dbSet = {0x80, 0x81, 0xFF, 0x22};
         // A letter is shown as 64 + code, with no check against Z: 27 gives 91, which is "[", and
         // 7Fh gives 191, which is BFh.
         b.chpSet = {27, 0x7F, 0xFF, 0xFF};
         b.serialParams = 0x87;
         // The port is suggested as its number plus one, so 5 is shown as "6". A port other than 0
         // also turns the printer suggestion into 3, although 87h alone is the compact printer's
         // setting.
         b.serialPort = 5;
     }),
     {{driveCountPrompt, "C"}, {chpSetPrompt, "[\xBF"}, {dbSetPrompt, ""}, {yesNoPrompt, "Y"},
      {printerTypePrompt, "3"}, {interfacePrompt, "S"}, {portPrompt, "6"}, {baudPrompt, "1200"},
      {dataBitsPrompt, "8"}, {stopBitsPrompt, "2"}, {parityPrompt, "N"}, {yesNoPrompt, "N"},
      {pageLengthPrompt, "66"}, {topMarginPrompt, "3"}, {bottomMarginPrompt, "3"}, {yesNoPrompt, "N"}},
     writtenWith([](WrittenFields& w) {
         w.dbSet = {0x80, 0x81, 0xFF};
         w.chpSet = {27, 0x7F, 0xFF};
         w.serialParams = 0x87;
         w.serialPort = 0;  // the suggested "6" is not a key of the question; Enter takes it as the first port
     })},
};

TEST(QuestionsTest, EachQuestionSuggestsWhatVelsBlockHoldsAndEnterWritesItIntoBothFiles) {
    for (const SuggestionCase& c : suggestionCases) {
        SCOPED_TRACE(c.name);
        // One Enter for each expected question and nothing more. A question too many would find no
        // key, and one too few would show up in the count of reads.
        SetupRun setup(std::string(c.questions.size(), '\r'));
        setup.vel.block = c.block;
        setup.writeFiles();
        setup.run(runSetup);
        // Each key read carries the screen as it stood while setup waited, so the suggestion can
        // be checked before the Enter changes anything.
        const auto& reads = setup.console.keyReads();
        // Stops the test on a mismatch, since the loop below indexes reads by question number.
        ASSERT_EQ(reads.size(), c.questions.size()) << "one key for each question, and no read after the last";
        for (size_t i = 0; i < c.questions.size(); ++i)
            EXPECT_TRUE(showsQuestion(reads[i], c.questions[i])) << "question " << i;
        EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velPatched(c.written)));
        // Only the block of vel.exe was changed above, so this also shows that the suggestions
        // accepted from vel.exe end up in kelp.exe.
        EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpPatched(c.written))) << "kelp.exe takes the same answers";
        EXPECT_TRUE(setup.console.tones().empty());
        EXPECT_TRUE(showsInOrder(setup.lines(), {"Configured vel.exe", "Configured kelp.exe", "Setup complete."}));
    }
}

struct DriveCountCase {
    const char* name;
    // All four codes are given so that a case can put stray values behind the ones that matter.
    std::array<uint8_t, 4> dbSet;
    std::array<uint8_t, 4> chpSet;
    const char* suggested;
};

TEST(QuestionsTest, TheDriveCountSuggestionFollowsTheBlocksSets) {
    // Choices 1 and H depend on the first two codes: {0, 1, 2} is still H, and the 9s after {0,
    // FFh} are ignored. Choice 2 also needs FFh as the third code, so db-set {1, 2, 3} becomes C,
    // while a 3 in fourth place changes nothing. The order counts too: chp-set {1, 2} is C where
    // {2, 1} is 2.
    const DriveCountCase cases[] = {
        {"one drive; the third codes are not looked at", {0, 0xFF, 9, 9}, {0, 0xFF, 5, 5}, "1"},
        {"hard disk: db-set 0, A, B", {0, 1, 2, 0xFF}, {0, 0xFF, 0xFF, 0xFF}, "H"},
        {"chp-set 0, A with db-set 0", {0, 0xFF, 0xFF, 0xFF}, {0, 1, 0xFF, 0xFF}, "C"},
        {"db-set 0, B with chp-set 0", {0, 2, 0xFF, 0xFF}, {0, 0xFF, 0xFF, 0xFF}, "C"},
        {"db-set 0, C with chp-set 0", {0, 3, 0xFF, 0xFF}, {0, 0xFF, 0xFF, 0xFF}, "C"},
        {"written by answer 2", {1, 2, 0xFF, 3}, {2, 1, 0xFF, 3}, "2"},
        {"two drives with a third db drive", {1, 2, 3, 0xFF}, {2, 1, 0xFF, 0xFF}, "C"},
        {"chp-set A, B and db-set A, B", {1, 2, 0xFF, 0xFF}, {1, 2, 0xFF, 0xFF}, "C"},
    };
    for (const DriveCountCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Ctrl-C is the only key, so the run ends at the first question with its suggestion on the
        // screen.
        SetupRun setup("\x03");
        setup.vel.block.dbSet = c.dbSet;
        setup.vel.block.chpSet = c.chpSet;
        setup.writeFiles();
        setup.run(runSetup);
        ASSERT_EQ(setup.console.keyReads().size(), 1u);
        EXPECT_TRUE(showsQuestion(setup.console.keyReads()[0], {driveCountPrompt, c.suggested}));
        EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velBefore));
    }
}

struct PrinterTypeCase {
    const char* name;
    BlockFields block;
    const char* suggested;
};

TEST(QuestionsTest, ThePrinterTypeSuggestionFollowsTheBlocksPrinterFields) {
    // The two words are read differently. serialPort counts by its low byte, so 0100h is still the
    // first port, but serialParams is compared as a whole, so 0187h is not the compact printer's
    // 87h. 83h differs from 87h only in the stop bit, which is enough to suggest 3.
    const PrinterTypeCase cases[] = {
        {"written by choice 1", blockWith([](BlockFields& b) { b.serialParams = 0x87; }), "1"},
        {"written by choice 2", BlockFields{}, "2"},
        {"compact printer on the second port", blockWith([](BlockFields& b) {
             b.serialParams = 0x87;
             b.serialPort = 1;
         }), "3"},
        {"parallel with a page pause", blockWith([](BlockFields& b) { b.pauseEachPage = 1; }), "3"},
        {"parallel with 54 lines a page", blockWith([](BlockFields& b) { b.linesPerPage = 54; }), "3"},
        {"a port word whose low byte is 0", blockWith([](BlockFields& b) { b.serialPort = 0x0100; }), "2"},
        {"a serial setting other than the compact printer's", blockWith([](BlockFields& b) { b.serialParams = 0x83; }),
         "3"},
        {"a serialParams word with a high byte", blockWith([](BlockFields& b) { b.serialParams = 0x0187; }), "3"},
    };
    for (const PrinterTypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Enter at the drive and clock questions, then Ctrl-C at the printer type: nothing is written.
        SetupRun setup("\r\r\x03");
        setup.vel.block = c.block;
        setup.writeFiles();
        setup.run(runSetup);
        // Three reads mean that the drive, clock and printer questions were reached; the check
        // below needs the third.
        ASSERT_EQ(setup.console.keyReads().size(), 3u);
        EXPECT_TRUE(showsQuestion(setup.console.keyReads()[2], {printerTypePrompt, c.suggested}));
        EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velBefore));
    }
}

// ---- Answers: what each writes into both blocks ----

struct AnswerCase {
    const char* name;
    // The keys for the whole run, one question after another, with \r for Enter. Questions left at
    // their suggestion take a lone \r, which against the default block means hard disk and clock
    // on.
    std::string keys;
    WrittenFields written;
    // Counts the keys refused with a tone. In "x1\rqn\r51\r" the x, the q and the 5 each beep,
    // which makes 3, and the accepted keys after them still answer the questions.
    size_t errorBeeps;
};

const AnswerCase answerCases[] = {
    {"one drive, no clock, compact printer; keys that are not accepted beep", "x1\rqn\r51\r",
     writtenWith([](WrittenFields& w) { w.clockOn = 0; }), 3},
    {"two drives: B then A for the chapters", "2\r\r2\r", writtenWith([](WrittenFields& w) {
         // Answer 2 gives the two sets opposite orders: db-set A, B and chp-set B, A.
         w.dbSet = {1, 2, 0xFF};
         w.chpSet = {2, 1, 0xFF};
         w.serialParams = 0;
     }),
     0},
    {"hard disk, in lower case", "h\ry\r1\r", writtenWith([](WrittenFields& w) { w.dbSet = {0, 1, 0xFF}; }), 0},
    {"the last of several keys counts", "12hC1\r\r2\r", writtenWith([](WrittenFields& w) {
         // Each accepted key replaces the one before it, so "12hC1" ends as 1 and writes the
         // one-drive set without a beep.
         w.dbSet = {0, 0xFF, 0xFF};
         w.serialParams = 0;
     }),
     0},
    {"customized sets typed; printer choice 4 leaves each file's printer fields", "c\rab\r0\r\r4\r",
     writtenWith([](WrittenFields& w) {
         // Typed letters may be lower case: "ab" becomes codes 1 and 2, and "0" becomes code 0.
         w.chpSet = {1, 2, 0xFF};
         w.dbSet = {0, 0xFF, 0xFF};
         // With printer off, the expected images keep the printer fields that each file had
         // before, so the two files need not agree in them.
         w.printer = false;
     }),
     0},
    {"a chp-set typed and taken back; the db-set kept", "c\ra\b\r\r\r1\r", writtenWith([](WrittenFields& w) {
         // Typing a letter and deleting it is not the same as a lone Enter: the edited field is
         // taken as empty and stored as FFh codes, while the untouched db-set keeps 0, A.
         w.chpSet = {0xFF, 0xFF, 0xFF};
         w.dbSet = {0, 1, 0xFF};
     }),
     0},
    {"customized parallel printer", "\r\r3\rp\ry\r724\r5\rn\r", writtenWith([](WrittenFields& w) {
         w.dbSet = {0, 1, 0xFF};
         w.serialParams = 0;
         w.pauseEachPage = 1;
         // In "724\r" the second digit completes the page length 72 without Enter, so the 4
         // already belongs to the top margin. The lines are 72 - 4 - 5 = 63.
         w.linesPerPage = 63;
         w.topMargin = 4;
         w.bottomMargin = 5;
     }),
     0},
    {"customized serial printer with a setup string",
     "\r\r3\rs\r2\r12\r7\r2\re\rn\r602\r2\ry\r27\r15\r\r", writtenWith([](WrittenFields& w) {
         w.dbSet = {0, 1, 0xFF};
         // The typed "12" is enough to select 1200 baud. With the other answers the byte is 100 11
         // 1 10 in binary, which is 9Eh.
         w.serialParams = 0x9E;  // 1200 baud, even parity, 2 stop bits, 7 data bits
         w.serialPort = 1;
         w.linesPerPage = 56;
         w.topMargin = 2;
         w.bottomMargin = 2;
         // Codes of fewer than three digits are ended with Enter, and the extra Enter after 15 is
         // an empty entry that closes the string.
         w.setupString = {27, 15};
     }),
     0},
    {"Enter at the baud rate after a parallel printer: the compact printer's line", "\r\r3\rs\r\r\r\r\r\r\r\r\r\r\r",
     writtenWith([](WrittenFields& w) { w.dbSet = {0, 1, 0xFF}; }), 0},
    {"110 baud typed: the suggestions follow the new byte", "\r\r3\rs\r\r11\r\r\r\r\r\r\r\r\r",
     writtenWith([](WrittenFields& w) {
         w.dbSet = {0, 1, 0xFF};
         // Typing "11" selects 110 baud, and Enter at the next three questions accepts 7 data
         // bits, 2 stop bits and even parity: 000 11 1 10 in binary, or 1Eh. Accepting the
         // suggested 1200 baud, as in the case before, leads to the compact printer's 87h instead.
         w.serialParams = 0x1E;
     }),
     0},
    {"2 then 9: the last completed rate counts; 8 data bits, odd parity", "\r\r3\rs\r\r29\r8\r\ro\r\r\r\r\r\r",
     writtenWith([](WrittenFields& w) {
         w.dbSet = {0, 1, 0xFF};
         // The 2 completes to 2400 and the 9 then replaces it with 9600. Enter accepts 1 stop bit
         // here, so the byte is 111 01 0 11 in binary, or EBh.
         w.serialParams = 0xEB;
     }),
     0},
};

TEST(QuestionsTest, EachAnswerWritesItsValuesIntoBothBlocks) {
    for (const AnswerCase& c : answerCases) {
        SCOPED_TRACE(c.name);
        SetupRun setup(c.keys);
        setup.writeFiles();
        setup.run(runSetup);
        // No key may be left over; otherwise the script and the questions have drifted apart and
        // the files below would be compared for the wrong answers.
        EXPECT_EQ(setup.console.keysLeft(), 0u);
        EXPECT_TRUE(showsInOrder(setup.lines(), {"Configured vel.exe", "Configured kelp.exe", "Setup complete."}));
        EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velPatched(c.written)));
        EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpPatched(c.written)));
        // Compares the whole list, so both the number of beeps and the pitch and length of each
        // one must match.
        EXPECT_EQ(setup.console.tones(), std::vector<Tone>(c.errorBeeps, errorTone));
    }
}

// ---- Ctrl-C at any question ----

TEST(QuestionsTest, CtrlCAtAnyQuestionLeavesBothFilesAsTheyWere) {
    // One answer for each question of the longest path, the last code entry included.
    const std::vector<std::string> answers = {"c\r", "ab\r", "0\r", "n\r", "3\r", "s\r", "2\r", "12\r", "7\r",
                                              "2\r", "e\r", "y\r", "60", "2\r", "2\r", "y\r", "27\r", "15\r", "\r"};
    // Holds the complete answers to the questions already passed; it grows by one answer at the
    // end of each round.
    std::string keys;
    // The bound is inclusive: the extra round after the last answer has no Ctrl-C and runs the
    // path to its end.
    for (size_t question = 0; question <= answers.size(); ++question) {
        for (bool midAnswer : {false, true}) {
            // An answer of a single key has no inside to interrupt, and the complete run needs
            // only one pass.
            if (midAnswer && (question == answers.size() || answers[question].size() < 2)) continue;
            SCOPED_TRACE(::testing::Message() << "question " << question << (midAnswer ? ", within the answer" : ""));
            // Within an answer only its first key is sent, such as the 1 of "12\r", so Ctrl-C
            // arrives while the field is already being edited.
            std::string script = keys + (midAnswer ? answers[question].substr(0, 1) : "");
            bool complete = question == answers.size();
            SetupRun setup(complete ? script : script + "\x03");
            setup.writeFiles();
            setup.run(runSetup);
            // A cancelled run returns 0 just like a completed one, so the return code does not
            // tell them apart.
            EXPECT_EQ(setup.returnCode, 0);
            if (complete) {
                // The whole path goes through, so each shorter script ended at the question it was meant for.
                WrittenFields written;
                written.chpSet = {1, 2, 0xFF};
                written.dbSet = {0, 0xFF, 0xFF};
                written.clockOn = 0;
                written.serialParams = 0x9E;
                written.serialPort = 1;
                written.pauseEachPage = 1;
                // The page length "60" has no Enter in the answers because two digits complete it;
                // 60 - 2 - 2 leaves 56 lines.
                written.linesPerPage = 56;
                written.topMargin = 2;
                written.bottomMargin = 2;
                written.setupString = {27, 15};
                EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velPatched(written)));
                EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpPatched(written)));
                continue;
            }
            EXPECT_EQ(setup.console.keysLeft(), 0u) << "the Ctrl-C was read";
            EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velBefore));
            EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpBefore));
            // Equal bytes could also come from writing the old contents back. The write count
            // rules that out, and the open count shows that kelp.exe is not touched before the
            // questions are finished.
            EXPECT_EQ(setup.pc->files().writeCount(), 0);
            EXPECT_EQ(setup.pc->files().openCount("kelp.exe"), 0);
        }
        // Appended only after both passes, so the plain and the mid-answer script for a question
        // start from the same earlier answers.
        if (question < answers.size()) keys += answers[question];
    }
}

// ---- The setup string ----

TEST(QuestionsTest, SixteenCodesFillTheSetupStringAndEndTheEntryWithoutAFurtherPrompt) {
    // Includes 0, 10, 13 and 27, which must be stored as data and not act as a terminator or as
    // keys, and 255, the largest value of a byte.
    const std::vector<int> codes = {255, 0, 7, 10, 13, 27, 64, 99, 100, 128, 1, 2, 3, 200, 254, 42};
    // Leads to the first code: hard disk, clock, printer 3, parallel, no page pause, page length
    // and both margins as suggested, then y for a setup string.
    std::string keys = "\r\r3\rp\rn\r\r\r\ry\r";
    for (int code : codes) keys += std::to_string(code) + (code >= 100 ? "" : "\r");  // three digits need no Enter
    SetupRun setup(keys);
    setup.writeFiles();
    setup.run(runSetup);
    // The script has no closing empty Enter, so an entry that went on to a seventeenth prompt
    // would not get the key it waits for.
    EXPECT_EQ(setup.console.keysLeft(), 0u);
    WrittenFields written;
    written.dbSet = {0, 1, 0xFF};
    // The parallel interface is stored as 0 in serialParams, in place of the compact printer's
    // default.
    written.serialParams = 0;
    for (size_t i = 0; i < 16; ++i) written.setupString[i] = static_cast<uint8_t>(codes[i]);
    EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velPatched(written)));
    EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpPatched(written)));

    std::vector<std::string> lines = setup.lines();
    // The list begins at the clock question, well before the setup string text: the lines must
    // appear in this order, but others may stand between them.
    std::vector<std::string> expected = {"Do you wish to use the clock?", "Printer setup string.  The printer setup "
                                         "string is sent to the printer"};
    expected.push_back("You may enter up to 16 character codes in decimal to make your string.");
    expected.push_back("Consult your printer's manual for the codes your printer understands.");
    expected.push_back("Type RETURN (\x11\xC4\xD9) after entering each code, and two RETURN's");
    expected.push_back("when you are done.");
    expected.push_back("");
    for (size_t i = 0; i < 16; ++i)
        expected.push_back("          Character code " + std::to_string(i + 1) + ":  " + std::to_string(codes[i]));
    expected.insert(expected.end(), {"", "", "Configured vel.exe"});
    EXPECT_TRUE(showsInOrder(lines, expected));
    // The ordered check allows gaps, so the end is tested again here: the two blank lines and the
    // first result must follow the sixteenth code directly.
    auto last = std::find(lines.begin(), lines.end(), "          Character code 16:  42");
    ASSERT_NE(last, lines.end());
    EXPECT_EQ(std::vector<std::string>(last + 1, last + 4), (std::vector<std::string>{"", "", "Configured vel.exe"}))
        << "the entry ends at the sixteenth code";
}

// The row of the screen that shows the text, or -1.
int rowShowing(const KeyReadConsole::KeyRead& read, const std::string& text) {
    // Compares whole rows, so text with anything else before or after it on the row does not
    // match, and the topmost match wins.
    for (int row = 0; row < EmulatedPc::rows; ++row)
        if (read.row(row) == text) return row;
    return -1;
}

TEST(QuestionsTest, TheSetupStringIntroductionHighlightsItsMarkedWords) {
    SetupRun setup("\r\r3\rp\rn\r\r\r\ry\r\x03");
    setup.writeFiles();
    setup.run(runSetup);
    // The last read is the one that took the Ctrl-C, made while the prompt for the first code was
    // waiting.
    const KeyReadConsole::KeyRead& atFirstCode = setup.console.keyReads().back();
    EXPECT_EQ(atFirstCode.cursorLine(), "          Character code 1:");
    // The prompt is 10 blanks, 17 characters of text and 2 blanks, which puts the entry at column
    // 29. The blanks at its end are not part of the line compared above.
    EXPECT_EQ(atFirstCode.cursorColumn, 29);
    // The Enter key's arrow, drawn by the bytes 11h, C4h and D9h, in the highlight attribute.
    int arrow = rowShowing(atFirstCode, "Type RETURN (\x11\xC4\xD9) after entering each code, and two RETURN's");
    // The arrow line is followed by "when you are done." and a blank line, so it stands three rows
    // above the prompt.
    ASSERT_EQ(arrow, atFirstCode.cursorRow - 3);
    // "Type RETURN (" is 13 characters long, so the arrow takes columns 13 to 15. Going on to
    // column 19 shows that the brackets and the words around it stay normal.
    for (int column = 0; column < 20; ++column)
        EXPECT_EQ(atFirstCode.attribute(arrow, column), column >= 13 && column <= 15 ? highlight : normal) << column;
    const std::string shouldNotLine = "at the beginning of each report.  You should not enter a setup string";
    int shouldNot = rowShowing(atFirstCode, shouldNotLine);
    ASSERT_GE(shouldNot, 0);
    size_t first = shouldNotLine.find("should not");
    // Takes one column more on each side of the ten characters of "should not", so a highlight
    // that starts early or ends late is caught. The blank between the two words is highlighted as
    // well.
    for (size_t column = first - 1; column <= first + 10; ++column)
        EXPECT_EQ(atFirstCode.attribute(shouldNot, static_cast<int>(column)),
                  column >= first && column < first + 10 ? highlight : normal)
            << column;
    EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velBefore));
}

// ---- Ranges of the numbers ----

TEST(QuestionsTest, PageLengthAndMarginsOutsideTheirRangesAreAskedAgain) {
    // After the path to the page length, 8 is refused and 9 accepted, then top margins 3 and 0 are
    // refused and 2 accepted. Each refused number costs one more entry at the same question, which
    // the order of the keys relies on.
    SetupRun setup("\r\r3\rp\rn\r8\r9\r3\r0\r2\r1\rn\r");
    setup.writeFiles();
    setup.run(runSetup);
    EXPECT_TRUE(showsInOrder(setup.lines(),
                             {"          Enter page length:  8", "          Value too small.", "",
                              "          Enter page length:  9", "", "Top Margin.  Please enter the number of "
                              "lines you wish to leave blank",
                              "          Enter top margin:  3", "          Value too large.", "",
                              "          Enter top margin:  0", "          Value too small.", "",
                              "          Enter top margin:  2", "", "Bottom Margin.  Please enter the number of lines "
                              "you wish to leave blank",
                              "at the bottom of each page.", "", "          Enter bottom margin:  1"}));
    WrittenFields written;
    written.dbSet = {0, 1, 0xFF};
    written.serialParams = 0;
    // The stored value comes from the accepted answers only: 9 - 2 - 1 = 6.
    written.linesPerPage = 6;  // a page of 9 lines with margins 2 and 1
    written.topMargin = 2;
    written.bottomMargin = 1;
    EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velPatched(written)));
    EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpPatched(written)));
}

TEST(QuestionsTest, ASuggestedMarginOutOfRangeIsOfferedAndRefusedOnEnter) {
    // The first Enter at the top margin sends the suggested 40 and is refused, so the script goes
    // on with 5 for the same question before the bottom margin gets its Enter.
    SetupRun setup("\r\r3\rp\rn\r\r\r5\r\rn\r");
    // With the default bottom margin of 3 the page length is suggested as 20 + 40 + 3 = 63, so a
    // bad margin in the block also lengthens the suggested page.
    setup.vel.block.linesPerPage = 20;
    setup.vel.block.topMargin = 40;  // a page of 63 lines takes margins up to 30
    setup.writeFiles();
    setup.run(runSetup);
    EXPECT_TRUE(showsInOrder(setup.lines(), {"          Enter page length:  63", "          Enter top margin:  40",
                                             "          Value too large.", "", "          Enter top margin:  5",
                                             "          Enter bottom margin:  3"}));
    WrittenFields written;
    written.dbSet = {0, 1, 0xFF};
    written.serialParams = 0;
    // The lines are worked out again from the new margin: 63 - 5 - 3 = 55, not the 20 that the
    // block held.
    written.linesPerPage = 55;
    written.topMargin = 5;
    written.bottomMargin = 3;
    EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velPatched(written)));
}

// ---- The screen between the printer questions ----

// The n lines that follow the first showing of a line.
std::vector<std::string> linesAfter(const std::vector<std::string>& lines, const std::string& line, size_t n) {
    auto found = std::find(lines.begin(), lines.end(), line);
    // The distance to the end counts the found line itself, so it must be greater than n for n
    // lines to follow. Otherwise the empty result makes the caller's comparison fail instead of
    // reading past the end.
    if (found == lines.end() || lines.end() - found <= static_cast<long>(n)) return {};
    return std::vector<std::string>(found + 1, found + 1 + static_cast<long>(n));
}

TEST(QuestionsTest, OnlyTheSerialQuestionsEndWithTwoMoreBlankLines) {
    const std::string pause = "Next, do you wish VEL to pause after printing each page?  (This gives";
    {
        // Answers parallel and stops at the page pause question, so the screen holds just the step
        // from the interface to the pause.
        SetupRun parallel("\r\r3\rp\r\x03");
        parallel.writeFiles();
        parallel.run(runSetup);
        // Checks direct neighbours, since the number of blank lines is the point here: one after
        // the interface question.
        EXPECT_EQ(linesAfter(parallel.lines(), "          Type P if parallel, S if serial:  P", 2),
                  (std::vector<std::string>{"", pause}));
        EXPECT_FALSE(showsInOrder(parallel.lines(), {"Is the printer attached to the 1st serial port or the 2nd "
                                                     "serial port?"}));
    }
    {
        // The five Enters after s accept port, baud rate, data bits, stop bits and parity; Ctrl-C
        // then falls on the page pause question as in the parallel run.
        SetupRun serial("\r\r3\rs\r\r\r\r\r\r\x03");
        serial.writeFiles();
        serial.run(runSetup);
        std::vector<std::string> lines = serial.lines();
        // The default block describes a parallel printer, yet the suggestions are 1200, 8, 2 and
        // N, the compact printer's setting, and the first port.
        EXPECT_TRUE(showsInOrder(
            lines, {"First, does your printer have a parallel or a serial interface?  If",
                    "you don't know, guess parallel.  If it doesn't work, you can always run",
                    "setup again and try serial.", "", "          Type P if parallel, S if serial:  S", "",
                    "Is the printer attached to the 1st serial port or the 2nd serial port?", "",
                    "          Type 1 if 1st serial, 2 if 2nd serial:  1", "",
                    "What baud rate does the printer use?  An IBM Compact Printer prints at", "1200 baud.", "",
                    "          Type one of 110,150,300,600,1200,2400,4800,9600:  1200", "",
                    "How many data bits should be sent for a character?  The IBM Compact", "Printer uses 8.", "",
                    "          Type 7 or 8:  8", "",
                    "How many stop bits should be sent after each character?  The IBM Compact",
                    "Printer uses 2 stop bits.", "", "          Type 1 or 2:  2", "",
                    "Is there even, odd, or no parity?  The IBM Compact Printer has no parity.", "",
                    "          Type E for even, O for odd, or N for none:  N"}));
        // Three blank lines stand here against one after the parallel answer. The ordered check
        // above could not see the difference, because it does not require lines to be adjacent.
        EXPECT_EQ(linesAfter(lines, "          Type E for even, O for odd, or N for none:  N", 4),
                  (std::vector<std::string>{"", "", "", pause}));
    }
}

}  // namespace
