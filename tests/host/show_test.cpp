// setup --show: for a table of blocks, odd ones among them, what it shows is what the dialog suggests, and it
// writes nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/show.h"
#include "setup/sequence/setup.h"
#include "tests/support/setup_run.h"

namespace {

// Checks that the values which setup --show reports for a settings block agree with the answers
// that the setup dialog suggests for the same block, and that an unreadable vel.exe gives a
// definite error without a key being read. The blocks come from blockCases: the first test writes
// them into a vel.exe that is read by readShownFile and then by the dialog, the second copies
// their bytes straight into a ShownFile and checks the formatting. The remaining tests arrange
// files, permissions and long paths in scratch directories and look at the error that
// readShownFile returns. Text that stands for an absent value differs on the two sides, so two
// absences do not compare as equal.
constexpr uint8_t highlight = 0x0F;  // on the emulated PC's blank screen of attribute 07h

// A value of a flat JSON object, as its text: a string without its quotes, a number, true, false or null.
std::string jsonValue(const std::string& json, const std::string& key) {
    // The quotes and the colon are part of the search, so that "chpSet" does not match inside
    // "chpSetCodes".
    size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return "(missing)";
    // Steps over the key, its two quotes and the colon: for port that is 4 + 3 = 7 characters. The
    // value must follow the colon directly, without a blank.
    at += key.size() + 3;
    // The string ends at the next quote, so this serves values that contain no escaped quote.
    if (json[at] == '"') return json.substr(at + 1, json.find('"', at + 1) - at - 1);
    // An array keeps its brackets and its commas, as in [27,0,200,44]; the last line would cut it
    // at the first comma. Nested arrays are not handled.
    if (json[at] == '[') return json.substr(at, json.find(']', at) - at + 1);
    return json.substr(at, json.find_first_of(",}", at) - at);
}

// The suggested answer that the dialog showed at the first question whose line ends with the prompt (after the
// skip-th such question, for prompts that several questions share).
std::string suggestedAt(const KeyReadConsole& console, const std::string& prompt, int skip = 0) {
    // Goes through the recorded key reads in order and takes the screen as it stood at the
    // matching read, so the dialog must have been run before this is called.
    for (const KeyReadConsole::KeyRead& read : console.keyReads()) {
        std::string line = read.cursorLine();
        // Takes just the text left of the cursor, because the suggested answer stands at the
        // cursor and would otherwise hide the end of the prompt. The blanks between prompt and
        // cursor are then dropped.
        std::string before = line.substr(0, static_cast<size_t>(read.cursorColumn));
        while (!before.empty() && before.back() == ' ') before.pop_back();
        // The skip count goes down only when the prompt has matched, because && stops at the first
        // false part. With skip 1 the first match compares 1 with 0, fails and leaves 0, and the
        // second match is returned.
        if (before.size() >= prompt.size() && before.compare(before.size() - prompt.size(), prompt.size(), prompt) == 0 &&
            skip-- == 0)
            return read.fieldAtCursor(highlight);
    }
    return "(not asked)";
}

// A settings block with the words that SCOPED_TRACE prints when a check on it fails.
struct BlockCase {
    const char* name;
    BlockFields block;
};

// Changes the two drive sets and leaves the other fields at the defaults of BlockFields. An entry
// of 0xFF means that there is no drive in that place.
BlockFields withSets(std::array<uint8_t, 4> db, std::array<uint8_t, 4> chp) {
    BlockFields block;
    block.dbSet = db;
    block.chpSet = chp;
    return block;
}

// The order matters: ValuesTheDialogCannotShowAreShownAsTheyAreAndMarked takes entries 2, 3 and 4
// by index, so a new case belongs at the end.
std::vector<BlockCase> blockCases() {
    std::vector<BlockCase> cases;
    cases.push_back({"the sample's hard disk and parallel printer", BlockFields{}});
    BlockFields one = withSets({0, 0xFF, 0xFF, 0xFF}, {0, 0xFF, 0xFF, 0xFF});
    one.serialParams = 0x87;
    cases.push_back({"one drive, the compact printer", one});
    BlockFields two = withSets({1, 2, 0xFF, 0xFF}, {2, 1, 0xFF, 0xFF});
    two.clockOn = 0;
    // 9600 baud, even parity, two stop bits, eight data bits, on the second port, with a pause.
    two.serialParams = 0xFF;
    // The port is stored counting from 0, so 1 is the second serial port.
    two.serialPort = 1;
    two.pauseEachPage = 1;
    two.linesPerPage = 54;
    two.topMargin = 5;
    two.bottomMargin = 7;
    // The 0 in the middle is part of the string: the JSON is expected to give [27,15,0,9], which a
    // reader that stopped at a zero byte would cut short.
    two.setupString = {27, 15, 0, 9};
    cases.push_back({"two drives, a customized serial printer", two});
    // Sets with a code past Z, one the dialog cannot show (200), and an empty first entry.
    cases.push_back({"customized sets, odd codes", withSets({0xFF, 2, 3, 7}, {0x1B, 0, 200, 0x2C})});
    BlockFields odd;
    // The low byte 0x4B is 010 01 0 11 in bits, which are, from the top, the baud rate, the
    // parity, the stop bits and the word length.
    odd.serialParams = 0x124B;  // 300 baud, odd parity, one stop bit, eight data bits, and a high byte
    odd.serialPort = 5;
    odd.topMargin = 0x0203;  // margins whose high bytes are not 0
    odd.bottomMargin = 0x0102;
    cases.push_back({"a serial setting with a high byte, port byte 5, margins with high bytes", odd});
    BlockFields sevenBits;
    sevenBits.serialParams = 0x02;  // 110 baud, seven data bits
    sevenBits.linesPerPage = 60;
    cases.push_back({"110 baud, seven data bits", sevenBits});
    return cases;
}

// Both sides read the same vel.exe, first readShownFile and then the dialog. Most expected values
// are taken from the dialog's screen and not written here as constants, so a new block in
// blockCases needs no expected values of its own.
TEST(ShowTest, ShowsWhatTheDialogSuggestsForEachBlock) {
    for (const BlockCase& c : blockCases()) {
        SCOPED_TRACE(c.name);
        // The dialog: the customized disk setup and the customized printer, so that every question is asked; the
        // keys end before the last, so nothing is written.
        SetupRun setup("C\r\r\r\r3\r\r\r\r\r\r\r\r\r\r");
        setup.vel.block = c.block;
        setup.writeFiles();

        // The reading side has a console of its own, so it cannot use up the keys scripted for the
        // dialog.
        ScriptedConsole quiet;
        PcOptions options;
        options.directory = setup.directory.path();
        EmulatedPc pc(quiet, options);
        ShownFile shown = readShownFile(pc, "vel.exe", velSearchRecords);
        ASSERT_EQ(shown.error, "");
        std::string json = shownJson(shown);

        setup.run(runSetup);
        const KeyReadConsole& dialog = setup.console;
        EXPECT_EQ(jsonValue(json, "driveChoice"), suggestedAt(dialog, "for a customized disk setup:")) << json;
        EXPECT_EQ(jsonValue(json, "chpSet"), suggestedAt(dialog, "Enter a chp-set (use 0,A,B,C,D,etc.):"));
        // The two blanks after db-set belong to the prompt: suggestedAt compares it character by
        // character.
        EXPECT_EQ(jsonValue(json, "dbSet"), suggestedAt(dialog, "Enter a db-set  (use 0,A,B,C,D,etc.):"));
        EXPECT_EQ(jsonValue(json, "clock"), suggestedAt(dialog, "Type Y for yes, N for no:") == "Y" ? "true" : "false");
        // The script types a 3 for the printer, but what counts is the field as it stood when the
        // key was read, so the block's own printer is compared.
        EXPECT_EQ(jsonValue(json, "printerChoice"), suggestedAt(dialog, "Select 1, 2, 3, or 4:"));
        std::string interface = suggestedAt(dialog, "Type P if parallel, S if serial:");
        EXPECT_EQ(jsonValue(json, "interface"), interface == "S" ? "serial" : "parallel");
        // The serial questions are compared just for blocks where the dialog suggests S. For the
        // others the JSON must hold null as the baud rate.
        if (interface == "S") {
            EXPECT_EQ(jsonValue(json, "port"), suggestedAt(dialog, "Type 1 if 1st serial, 2 if 2nd serial:"));
            EXPECT_EQ(jsonValue(json, "baudRate"),
                      suggestedAt(dialog, "Type one of 110,150,300,600,1200,2400,4800,9600:"));
            EXPECT_EQ(jsonValue(json, "dataBits"), suggestedAt(dialog, "Type 7 or 8:"));
            EXPECT_EQ(jsonValue(json, "stopBits"), suggestedAt(dialog, "Type 1 or 2:"));
            std::string parity = suggestedAt(dialog, "Type E for even, O for odd, or N for none:");
            EXPECT_EQ(jsonValue(json, "parity"), parity == "E" ? "even" : parity == "O" ? "odd" : "none");
        } else {
            EXPECT_EQ(jsonValue(json, "baudRate"), "null");
        }
        // Clock and page pause share one prompt. The clock is asked first, so skipping one match
        // gives the pause.
        std::string pause = suggestedAt(dialog, "Type Y for yes, N for no:", 1);
        EXPECT_EQ(jsonValue(json, "pauseEachPage"), pause == "Y" ? "true" : "false");
        EXPECT_EQ(jsonValue(json, "pageLength"), suggestedAt(dialog, "Enter page length:"));
        // The margins are compared as text, so the block with 0x0203 and 0x0102 passes only if
        // both sides treat the high bytes alike.
        EXPECT_EQ(jsonValue(json, "topMargin"), suggestedAt(dialog, "Enter top margin:"));
        EXPECT_EQ(jsonValue(json, "bottomMargin"), suggestedAt(dialog, "Enter bottom margin:"));
        // Compares the file after both the read and the unfinished dialog with what it was before,
        // so a write by either would show.
        EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velBefore));
    }
}

TEST(ShowTest, ValuesTheDialogCannotShowAreShownAsTheyAreAndMarked) {
    std::vector<BlockCase> cases = blockCases();
    ShownFile oddSets{"vel.exe", "", {}}, oddSerial{"vel.exe", "", {}}, serial{"vel.exe", "", {}};
    std::vector<uint8_t> bytes = blockBytesOf(cases[3].block);
    std::copy(bytes.begin(), bytes.end(), oddSets.block.begin());
    bytes = blockBytesOf(cases[4].block);
    std::copy(bytes.begin(), bytes.end(), oddSerial.block.begin());
    bytes = blockBytesOf(cases[2].block);
    std::copy(bytes.begin(), bytes.end(), serial.block.begin());

    EXPECT_EQ(jsonValue(shownJson(oddSets), "chpSetCodes"), "[27,0,200,44]");
    EXPECT_EQ(jsonValue(shownJson(oddSets), "unshowable"), "[\"chpSetCodes\"]");
    EXPECT_EQ(jsonValue(shownJson(oddSerial), "serialSetting"), std::to_string(0x124B));
    EXPECT_EQ(jsonValue(shownJson(oddSerial), "unshowable"), "[\"serialSetting\",\"port\"]");
    EXPECT_EQ(jsonValue(shownJson(serial), "unshowable"), "[]");
    // A word length of 5 or 6 bits (bit 1 clear), which the dialog would show as 7 or 8 data bits by bit 0 alone.
    ShownFile sixBits = serial;
    sixBits.block[serialParamsOffset] = 0x85;
    EXPECT_EQ(jsonValue(shownJson(sixBits), "unshowable"), "[\"serialSetting\"]");
    EXPECT_EQ(jsonValue(shownJson(serial), "setupString"), "[27,15,0,9]");
    // The dialog shows drive codes 0 to 127 (127 past Z); 128 to 254 it cannot, and 255 is no entry.
    const struct {
        uint8_t code;
        const char* unshowable;
    } codes[] = {{127, "[]"}, {128, "[\"dbSetCodes\"]"}, {254, "[\"dbSetCodes\"]"}, {255, "[]"}};
    for (const auto& c : codes) {
        SCOPED_TRACE(int(c.code));
        ShownFile set = serial;
        set.block[dbSetOffset + 1] = c.code;
        EXPECT_EQ(jsonValue(shownJson(set), "unshowable"), c.unshowable);
        EXPECT_EQ(shownText(set).find('*') != std::string::npos, c.unshowable[1] != ']');
    }

    EXPECT_EQ(shownText(oddSets),
              "vel.exe\n"
              "  drives           C   customized disk setup\n"
              "  chp-set          [0  codes 27 0 200* 44\n"
              "  db-set               codes 255 2 3 7\n"
              "  clock            Y   on\n"
              "  printer          2   IBM graphics printer or any standard parallel interface printer\n"
              "  interface        P   parallel\n"
              "  pause each page  N   no\n"
              "  page length      66\n"
              "  top margin       3\n"
              "  bottom margin    3\n"
              "  setup string     none\n"
              "  * a value that the dialog cannot show, shown as it is in the file\n");
    // A code past Z shows as the character the dialog would write for it, one of several bytes in UTF-8: the
    // codes still stand in their column.
    ShownFile pastZ = serial;
    for (uint8_t i = 0; i < 4; ++i) pastZ.block[dbSetOffset + i] = std::array<uint8_t, 4>{1, 37, 74, 255}[i];
    EXPECT_NE(shownText(pastZ).find("  db-set           Ae\u00e8 codes 1 37 74 255\n"), std::string::npos)
        << shownText(pastZ);
    std::string text = shownText(oddSerial);
    EXPECT_NE(text.find("  interface        S   serial, setting 0x124B*\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  port             6*  port word 0x0005\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  parity           O   odd\n"), std::string::npos) << text;
}

// readShownFile of vel.exe in the directory, as the user nobody when the test runs as root (whom no permission
// bit stops), in a child process that reports the error through a pipe.
std::string shownErrorAsUser(const std::string& directory) {
    // A child process is needed because a process that has given up root cannot take it back, and
    // the later tests run in the parent.
    int channel[2];
    if (pipe(channel) != 0) return "(no pipe)";
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // The group must change first: once the user is no longer root, setgid would be refused.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(1);
        ScriptedConsole console;
        PcOptions options;
        options.directory = directory;
        EmulatedPc pc(console, options);
        std::string error = readShownFile(pc, "vel.exe", velSearchRecords).error;
        // Makes the text differ from what the caller expects, so a key read in the child fails the
        // test in the parent.
        if (console.keysRead() != 0) error += " (and a key was read)";
        ssize_t written = write(channel[1], error.data(), error.size());
        // _exit leaves without the exit handlers and without flushing output buffers copied from
        // the parent, which would print their content twice.
        _exit(written == static_cast<ssize_t>(error.size()) ? 0 : 1);
    }
    // The parent has to close its own writing end, or the read loop below would never see the end
    // of the pipe.
    close(channel[1]);
    std::string error;
    char buffer[256];
    // The pipe is emptied before waitpid, so the child cannot be stuck on a full pipe while the
    // parent waits for it.
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) error.append(buffer, static_cast<size_t>(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? error : "(the child failed)";
}

// Puts the initial SS into bytes 14 and 15 of the EXE header, low byte first: 0xFFE0 is stored as
// E0 FF.
std::vector<uint8_t> velWithInitialSs(uint16_t initialSs) {
    std::vector<uint8_t> file = sampleVel().bytes();
    file[14] = static_cast<uint8_t>(initialSs);
    file[15] = static_cast<uint8_t>(initialSs >> 8);
    return file;
}

TEST(ShowTest, AFileThatCannotBeReadIsAnErrorNamingTheCauseAndNoDiskIsAskedFor) {
    struct Case {
        const char* what;
        // Puts vel.exe (or what stands in its place) into the directory.
        void (*arrange)(ScratchDirectory&);
        const char* error;
    };
    size_t areaEnd = searchAreaOffset(sampleVel().initialSs) + velSearchBytes;
    static std::string shortOfTheArea = "too short for its settings' search area: " + std::to_string(areaEnd - 1) +
                                        " bytes, the area ends at byte " + std::to_string(areaEnd);
    const Case cases[] = {
        {"missing", [](ScratchDirectory&) {}, "not found"},
        {"shorter than its header",
         [](ScratchDirectory& d) {
             std::vector<uint8_t> file = sampleVel().bytes();
             file.resize(255);
             d.write("VEL.EXE", file);
         },
         "too short for its header: 255 bytes, the header takes 256"},
        // Another kind of file under the name, long or short.
        {"a text", [](ScratchDirectory& d) { d.write("vel.exe", {'h', 'e', 'l', 'l', 'o', '\n'}); },
         "is not a VEL executable: it does not begin with MZ, as a DOS executable does"},
        {"30,000 bytes of no executable",
         [](ScratchDirectory& d) {
             std::vector<uint8_t> noise(30000);
             for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
             d.write("vel.exe", noise);
         },
         "is not a VEL executable: it does not begin with MZ, as a DOS executable does"},
        {"empty", [](ScratchDirectory& d) { d.write("vel.exe", {}); },
         "is not a VEL executable: it does not begin with MZ, as a DOS executable does"},
        {"shorter than its search area by a byte",
         [](ScratchDirectory& d) {
             std::vector<uint8_t> file = sampleVel().bytes();
             file.resize(searchAreaOffset(sampleVel().initialSs) + velSearchBytes - 1);
             d.write("vel.exe", file);
         },
         shortOfTheArea.c_str()},
        {"ending exactly at its search area's end, which is read",
         [](ScratchDirectory& d) {
             std::vector<uint8_t> file = sampleVel().bytes();
             file.resize(searchAreaOffset(sampleVel().initialSs) + velSearchBytes);
             d.write("vel.exe", file);
         },
         ""},
        {"search area past 16-bit record numbers", [](ScratchDirectory& d) { d.write("vel.exe", velWithInitialSs(0xFFE0)); },
         "its settings' search area (initial SS 0xFFE0 + 32 paragraphs) lies past what 16-bit record numbers reach"},
        {"no signature",
         [](ScratchDirectory& d) {
             Executable vel = sampleVel();
             vel.signatureOffset = -1;
             d.write("vel.exe", vel.bytes());
         },
         "is not a VEL executable: it has no settings block in its search area"},
        {"a directory of the name", [](ScratchDirectory& d) { std::filesystem::create_directory(d.file("Vel.Exe")); },
         "is not a regular file"},
        {"a FIFO of the name", [](ScratchDirectory& d) { mkfifo(d.file("vel.exe").c_str(), 0644); },
         "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory directory;
        c.arrange(directory);
        ScriptedConsole console;
        PcOptions options;
        options.directory = directory.path();
        EmulatedPc pc(console, options);
        EXPECT_EQ(readShownFile(pc, "vel.exe", velSearchRecords).error, c.error);
        EXPECT_EQ(console.keysRead(), 0u);
    }
}

// When the test runs as root, the child is another user, so the last digit of each mode decides: 4
// on the directory lets it list the names but not reach the files, and 0 lets it do neither.
TEST(ShowTest, AFileThatMayNotBeOpenedIsAnErrorNamingTheCause) {
    struct Case {
        const char* what;
        mode_t directoryMode;
        mode_t fileMode;
        const char* error;
    };
    const Case cases[] = {
        {"the file without read permission", 0755, 0600, "cannot be opened: Permission denied"},
        {"the directory without search permission", 0744, 0644, "cannot be opened: Permission denied"},
        {"the directory without read or search permission", 0700, 0644,
         "the directory cannot be read: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        std::string directory = scratch.file("files");
        std::filesystem::create_directory(directory);
        // The vector and the stream are temporaries that live to the end of this statement, so the
        // file is written and closed before its mode is changed. The sample must have at least
        // 24000 bytes.
        std::ofstream(directory + "/vel.exe", std::ios::binary)
            .write(reinterpret_cast<const char*>(sampleVel().bytes().data()), 24000);
        chmod((directory + "/vel.exe").c_str(), c.fileMode);
        // The folder above has to let other users through, or the child would be stopped there and
        // not at the permission under test.
        chmod(scratch.path().c_str(), 0755);
        chmod(directory.c_str(), c.directoryMode);
        EXPECT_EQ(shownErrorAsUser(directory), c.error);
        chmod(directory.c_str(), 0755);
    }
}

TEST(ShowTest, AFileWhosePathIsPastTheLongestThatTheSystemOpensIsReadAsTheDialogReadsIt) {
    // A directory whose path is just short of PATH_MAX: the file's path in it is past it, but the emulated DOS
    // opens the file in the directory it holds open, and the program's own read decides.
    ScratchDirectory scratch;
    std::string directory = scratch.path();
    // Adds 201 characters a round, a slash and 200 letters, while the path stays below PATH_MAX -
    // 8. At most 201 are then left to fill, so the last name has at most 200 letters and keeps
    // within the usual limit of 255.
    while (directory.size() + 201 < PATH_MAX - 8) {
        directory += "/" + std::string(200, 'd');
        ASSERT_TRUE(std::filesystem::create_directory(directory));
    }
    // Brings the path to exactly PATH_MAX - 8 characters. "/vel.exe" adds 8, which leaves no room
    // for the final zero byte that PATH_MAX includes.
    directory += "/" + std::string(PATH_MAX - 8 - directory.size() - 1, 'e');
    ASSERT_TRUE(std::filesystem::create_directory(directory));
    int folder = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    std::vector<uint8_t> vel = sampleVel().bytes();
    // The file is created relative to the open folder, because its full path would be refused as
    // too long.
    int file = openat(folder, "vel.exe", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(file, vel.data(), vel.size()), static_cast<ssize_t>(vel.size()));
    close(file);
    close(folder);
    ScriptedConsole console;
    PcOptions options;
    options.directory = directory;
    EmulatedPc pc(console, options);
    EXPECT_EQ(readShownFile(pc, "vel.exe", velSearchRecords).error, "");
    // The directory goes from its innermost folder out: its full path is too long for a removal from the top.
    while (directory.size() > scratch.path().size()) {
        int parent = open(directory.substr(0, directory.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY);
        std::string last = directory.substr(directory.rfind('/') + 1);
        int inner = openat(parent, last.c_str(), O_RDONLY | O_DIRECTORY);
        // Only the innermost folder holds a vel.exe. In the outer ones this call fails, and its
        // result is ignored.
        unlinkat(inner, "vel.exe", 0);
        close(inner);
        // A folder can be removed only when it is empty, so its file and the folders inside it
        // have to go first.
        unlinkat(parent, last.c_str(), AT_REMOVEDIR);
        close(parent);
        directory.resize(directory.rfind('/'));
    }
}

TEST(ShowTest, AFileThatGoesAsItIsOpenedEndsTheReadAtTheDiskPromptWithoutWaiting) {
    ScratchDirectory directory;
    directory.write("vel.exe", sampleVel().bytes());
    ScriptedConsole console;
    PcOptions options;
    options.directory = directory.path();
    EmulatedPc pc(console, options);
    // The hook deletes the file at the moment of opening, so a look at the directory before that
    // still finds it.
    pc.files().faults().beforeOpen = [](const std::string& path, int) { std::filesystem::remove(path); };
    EXPECT_EQ(readShownFile(pc, "vel.exe", velSearchRecords).error, "not found");
    EXPECT_EQ(console.keysRead(), 0u);
}

}  // namespace

// What changed between two reads of vel.exe, in --show's words: the lines that the page lists under "Configured".
TEST(ShowTest, ChangesAreNamedInTheWordsOfShowLines) {
    auto shownOf = [](const BlockFields& block) {
        SetupRun setup;
        setup.vel.block = block;
        setup.writeFiles();
        ScriptedConsole quiet;
        PcOptions options;
        options.directory = setup.directory.path();
        EmulatedPc pc(quiet, options);
        return readShownFile(pc, "vel.exe", velSearchRecords);
    };
    ShownFile sample = shownOf(BlockFields{});
    BlockFields clockOff;
    clockOff.clockOn = 0;
    ShownFile serial = shownOf(blockCases()[2].block);
    ASSERT_EQ(sample.error + serial.error, "");

    EXPECT_TRUE(shownChanges(sample, sample).empty());
    EXPECT_EQ(shownChanges(sample, shownOf(clockOff)), std::vector<std::string>{"clock: Y (on) \u2192 N (off)"});
    // The serial line that --show leaves out for a parallel printer is not asked there.
    std::vector<std::string> toSerial = shownChanges(sample, serial), toParallel = shownChanges(serial, sample);
    EXPECT_NE(std::find(toSerial.begin(), toSerial.end(), "port: not asked \u2192 2"), toSerial.end())
        << ::testing::PrintToString(toSerial);
    EXPECT_NE(std::find(toParallel.begin(), toParallel.end(), "baud rate: 9600 \u2192 not asked"), toParallel.end())
        << ::testing::PrintToString(toParallel);
    EXPECT_NE(std::find(toSerial.begin(), toSerial.end(), "top margin: 3 \u2192 5"), toSerial.end())
        << ::testing::PrintToString(toSerial);
}
