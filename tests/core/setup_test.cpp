// The setup sequence on the emulated PC: which files it reads and patches, what it reports, and when it ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "setup/sequence/setup.h"
#include "tests/support/setup_run.h"

namespace {

// Each test builds a SetupRun from the keys to be typed, puts vel.exe and kelp.exe in its scratch
// directory, runs the whole setup sequence and then compares screen lines and file bytes. In a
// full run vel.exe is read, the questions are asked and the answers are patched into both files,
// each opened once to read and again to write. Hooks on opens and writes change files between
// those moments, and fault settings make reads, writes, flushes or closes fail. Expected contents
// come from the bytes before the run with the answered fields put in, so a stray change elsewhere
// in a file shows too.
bool shows(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SetupSequenceTest, PatchesBothBlocksWithTheSameAnswersAndReportsEachFile) {
    SetupRun setup;
    setup.writeFiles();
    setup.run(runSetup);
    EXPECT_EQ(setup.returnCode, 0);
    EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velPatched()));
    EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpPatched()));
    std::vector<std::string> lines = setup.lines();
    EXPECT_TRUE(showsInOrder(lines, {"", "Velmora -- Disk and Printer Setup", "",
                                     "For the questions that follow, select a choice and press the Enter key.",
                                     "The suggested answers show you the initial or previous setup.", "",
                                     "VEL needs to know how many disk drives you are using.  Most people"}));
    EXPECT_TRUE(showsInOrder(lines, {"Configured vel.exe", "Configured kelp.exe", "Setup complete."}));
    EXPECT_EQ(lines.back(), "Setup complete.");
    // The program ends with the hardware cursor where the writer stands: at the start of the line after the last.
    EXPECT_EQ(setup.pc->cursorColumn(), 0);
    // The cursor is one row below the last text, hence the row minus one. The row is cut to the 15
    // characters of the message before comparing.
    EXPECT_EQ(setup.pc->textRow(setup.pc->cursorRow() - 1).substr(0, 15), "Setup complete.");
    EXPECT_EQ(setup.pc->files().openCount("vel.exe"), 2) << "one open to read, one to write";
    EXPECT_EQ(setup.pc->files().openCount("kelp.exe"), 2);
    EXPECT_EQ(setup.pc->files().writeCount(), 2) << "each search area goes back with one block write";
}

TEST(SetupSequenceTest, NamesAreMatchedWithoutRegardToCase) {
    SetupRun setup;
    // The test writes the files itself to choose the spelling of their names, so it must also fill
    // in the images from before the run that the patched contents are built on.
    setup.velBefore = setup.vel.bytes();
    setup.kelpBefore = setup.kelp.bytes();
    setup.directory.write("VEL.EXE", setup.velBefore);
    setup.directory.write("Kelp.Exe", setup.kelpBefore);
    setup.run(runSetup);
    EXPECT_TRUE(sameBytes(setup.directory.read("VEL.EXE"), setup.velPatched()));
    EXPECT_TRUE(sameBytes(setup.directory.read("Kelp.Exe"), setup.kelpPatched()));
}

TEST(SetupSequenceTest, EachRunStartsAfreshWhateverTheRunBeforeLeft) {
    // A run that enters a setup string and ends at a failed read of kelp.exe.
    SetupRun first("c\rab\r0\rn\r3\rs\r2\r12\r7\r2\re\ry\r602\r2\ry\r27\r15\r\r");
    first.writeFiles();
    // The empty kelp.exe makes its read fail after vel.exe has been configured, so the first run
    // stops short with its answers already entered.
    first.directory.write("kelp.exe", {});
    first.run(runSetup);
    // This is an assertion because the second run proves nothing unless the first one really went
    // this way.
    ASSERT_TRUE(showsInOrder(first.lines(), {"Configured vel.exe", "Error reading kelp.exe", "Setup complete."}));

    // The next run takes printer choice 1, which writes an empty setup string, and configures both files.
    SetupRun second("\r\r1\r");
    // Both runs happen in the same process, so static data of the setup code would survive from
    // the first to the second. The files and the emulated PC are new.
    second.writeFiles();
    second.run(runSetup);
    WrittenFields written = sampleAnswers();
    written.serialParams = 0x87;
    // A leftover of the first run's setup string would differ here, since the whole files are
    // compared.
    EXPECT_TRUE(sameBytes(second.velAfter(), second.velPatched(written)));
    EXPECT_TRUE(sameBytes(second.kelpAfter(), second.kelpPatched(written)));
    EXPECT_TRUE(showsInOrder(second.lines(), {"Configured vel.exe", "Configured kelp.exe", "Setup complete."}));
}

// ---- vel.exe missing: the disk prompt ----

TEST(SetupSequenceTest, MissingVelAsksForTheDiskAgainAfterEveryKeyUntilTheInputEnds) {
    // The input is three keys: x, Enter and a space. None of them has a special meaning at the
    // prompt, so each just leads to another attempt to open the file.
    SetupRun setup("x\r ", PcOptions{Adapter::colour, 0, ".", 'C'});
    setup.kelpBefore = setup.kelp.bytes();
    // Only kelp.exe is put in the directory. Its image is kept to show that the run leaves it
    // alone.
    setup.directory.write("kelp.exe", setup.kelpBefore);
    setup.run(runSetup);
    EXPECT_EQ(setup.returnCode, 0);
    std::vector<std::string> lines = setup.lines();
    const std::string first = "Please put Disk 1 (or disk containing vel.exe) in Drive C,";
    const std::string second = "and press any key to continue...";
    // One prompt before the first key and one after each of the three; the end of input ends the run.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), first), 4);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), second), 4);
    EXPECT_TRUE(showsInOrder(lines, {"", first, second, "", first, second}));
    // One attempt comes before the first key and one after each of the three, which matches the
    // four prompts.
    EXPECT_EQ(setup.pc->files().openCount("vel.exe"), 4);
    EXPECT_FALSE(shows(lines, "Setup complete."));
    // Repeated attempts to open the file must not create it.
    EXPECT_FALSE(setup.directory.exists("vel.exe"));
    EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpBefore));
    EXPECT_EQ(setup.pc->files().openCount("kelp.exe"), 0);
}

TEST(SetupSequenceTest, CtrlCAtTheDiskPromptEndsTheRun) {
    SetupRun setup("\x03\r\r\r");
    setup.kelpBefore = setup.kelp.bytes();
    setup.directory.write("kelp.exe", setup.kelpBefore);
    setup.run(runSetup);
    EXPECT_EQ(setup.returnCode, 0);
    // Three Enter keys are still waiting. If Ctrl-C counted as an ordinary key, they would be read
    // too and vel.exe would be opened again.
    EXPECT_EQ(setup.console.keysRead(), 1u);
    EXPECT_EQ(setup.pc->files().openCount("vel.exe"), 1);
    EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpBefore));
    // The cursor stays after the prompt's last character.
    EXPECT_EQ(setup.pc->cursorColumn(), std::string("and press any key to continue...").size());
}

TEST(SetupSequenceTest, ADiskPutInAfterThePromptIsReadAndTheRunGoesOn) {
    // The first open finds no vel.exe; it is there by the second, as if the user had changed disks.
    SetupRun setup(std::string("q") + acceptSuggestionsKeys);
    setup.writeFiles();
    // The file is moved aside under another name in the same directory, so the hook can bring it
    // back with its bytes unchanged.
    std::filesystem::rename(setup.directory.file("vel.exe"), setup.directory.file("elsewhere"));
    std::string directory = setup.directory.path();
    setup.pc->files().faults().beforeOpen = [directory](const std::string& path, int openCount) {
        // The hook is called for both files, so the path is tested as well as the count. Open 1
        // fails and prompts, "q" answers, and the file is back just before open 2 looks for it.
        if (path == directory + "/vel.exe" && openCount == 2)
            std::filesystem::rename(directory + "/elsewhere", directory + "/vel.exe");
    };
    setup.run(runSetup);
    std::vector<std::string> lines = setup.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Please put Disk 1 (or disk containing vel.exe) in Drive A,"), 1);
    EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velPatched()));
    EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpPatched()));
}

TEST(SetupSequenceTest, TheWritePhaseAsksForTheDiskWhenTheFileHasGoneAndWritesOnceItIsBack) {
    // The keys for the questions come first, because kelp.exe goes away only after it has been
    // read. The final "k" answers the disk prompt.
    SetupRun setup(acceptSuggestionsKeys + "k");
    setup.writeFiles();
    std::string directory = setup.directory.path();
    setup.pc->files().faults().beforeOpen = [directory](const std::string& path, int openCount) {
        // Open 1 of kelp.exe is the read and open 2 the first try at writing, which must find
        // nothing and prompt instead of creating a new file. Open 3 follows the key, with the file
        // back in place.
        if (path.ends_with("kelp.exe") && openCount == 2)
            std::filesystem::rename(directory + "/kelp.exe", directory + "/away");
        if (path.ends_with("kelp.exe") && openCount == 3)
            std::filesystem::rename(directory + "/away", directory + "/kelp.exe");
    };
    setup.run(runSetup);
    EXPECT_TRUE(showsInOrder(setup.lines(), {"Configured vel.exe",
                                             "Please put Disk 1 (or disk containing kelp.exe) in Drive A,",
                                             "and press any key to continue...", "Configured kelp.exe",
                                             "Setup complete."}));
    EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velPatched()));
    EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpPatched()));
}

TEST(SetupSequenceTest, AFileThatShrankBeforeTheWriteIsNotExtendedWithItsOldBytes) {
    SetupRun setup;
    setup.writeFiles();
    // The search area of vel.exe is 160 records, or 2560 bytes, so this cut leaves 1000 of them in
    // the file and drops the other 1560.
    size_t cut = searchAreaOffset(setup.vel.initialSs) + 1000;  // inside the search area, before the block ends
    std::string directory = setup.directory.path();
    setup.pc->files().faults().beforeOpen = [directory, cut](const std::string& path, int openCount) {
        // The second open is the one for writing, so the setup already holds the full area in
        // memory when the file gets shorter.
        if (path.ends_with("vel.exe") && openCount == 2) std::filesystem::resize_file(directory + "/vel.exe", cut);
    };
    setup.run(runSetup);
    EXPECT_TRUE(showsInOrder(setup.lines(), {"Error writing vel.exe", "Configured kelp.exe", "Setup complete."}));
    // The expected file is the old one up to the cut. Writing the area from memory would have
    // lengthened it again by those 1560 bytes.
    std::vector<uint8_t> shrunk(setup.velBefore.begin(), setup.velBefore.begin() + static_cast<long>(cut));
    EXPECT_TRUE(sameBytes(setup.velAfter(), shrunk));
    EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpPatched()));
}

TEST(SetupSequenceTest, AFileThatGrewBeforeTheWriteIsPatchedInPlaceAndKeepsItsNewEnd) {
    SetupRun setup;
    setup.writeFiles();
    std::string directory = setup.directory.path();
    setup.pc->files().faults().beforeOpen = [directory](const std::string& path, int openCount) {
        if (path.ends_with("kelp.exe") && openCount == 2) {
            // The stream is a temporary that closes at the end of the statement, so the new bytes
            // are in the file before the setup opens it.
            std::ofstream(directory + "/kelp.exe", std::ios::binary | std::ios::app) << "appended";
        }
    };
    setup.run(runSetup);
    EXPECT_TRUE(showsInOrder(setup.lines(), {"Configured vel.exe", "Configured kelp.exe", "Setup complete."}));
    // Growth behind the search area does not stop the write, because the area itself still
    // matches. The eight added bytes must follow the patched contents.
    std::vector<uint8_t> expected = setup.kelpPatched();
    for (char c : std::string("appended")) expected.push_back(static_cast<uint8_t>(c));
    EXPECT_TRUE(sameBytes(setup.kelpAfter(), expected));
}

// ---- a file replaced between its read and its write ----

TEST(SetupSequenceTest, AFileReplacedBeforeItsWriteIsWrittenOnlyWhenItStillHoldsTheSearchAreaThatWasRead) {
    // A case names the file to exchange, builds its replacement from the run's own sample, and
    // tells whether the write should go ahead.
    struct SwapCase {
        const char* name;
        const char* file;  // replaced at its second open, the one for writing
        std::vector<uint8_t> (*replacement)(const SetupRun&);
        bool written;
    };
    const SwapCase cases[] = {
        {"another copy of the same size", "vel.exe",
         [](const SetupRun& s) {
             Executable other = s.vel;
             other.fillerSeed = 0x5C;
             return other.bytes();
         },
         false},
        {"another copy configured otherwise, only its block differs", "vel.exe",
         [](const SetupRun& s) {
             Executable other = s.vel;
             // Only two fields of the block differ here and the filler stays equal, so the
             // comparison before the write has to cover the block as well as the bytes around it.
             other.block.clockOn = 0;
             other.block.linesPerPage = 54;
             return other.bytes();
         },
         false},
        {"a longer copy", "vel.exe",
         [](const SetupRun& s) {
             Executable other = s.vel;
             other.fillerSeed = 0x5C;
             // The file is 5000 bytes longer than its search area needs, so a write would fit. It
             // must be refused for its different contents, not for its size.
             other.fileBytes = searchAreaOffset(other.initialSs) + velSearchBytes + 5000;
             return other.bytes();
         },
         false},
        {"the same bytes written anew", "vel.exe", [](const SetupRun& s) { return s.velBefore; }, true},
        {"kelp.exe, another copy", "kelp.exe",
         [](const SetupRun& s) {
             Executable other = s.kelp;
             other.fillerSeed = 0x5C;
             return other.bytes();
         },
         false},
    };
    WrittenFields written;  // one disk drive, no clock, the compact printer: every field of the block changes
    written.clockOn = 0;
    for (const SwapCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetupRun setup("1\rn\r1\r");
        setup.writeFiles();
        std::vector<uint8_t> replacement = c.replacement(setup);
        std::string replaced = c.file;
        ScratchDirectory& directory = setup.directory;
        // Capturing by reference works because everything the hook uses lives in the loop body
        // until after the run.
        setup.pc->files().faults().beforeOpen = [&](const std::string& path, int openCount) {
            if (path.ends_with("/" + replaced) && openCount == 2) {
                // Removing first makes the replacement a new file instead of new contents in the
                // old one. The case with identical bytes therefore shows that contents decide, not
                // the identity of the file.
                std::filesystem::remove(path);
                directory.write(replaced, replacement);
            }
        };
        setup.run(runSetup);
        bool vel = replaced == "vel.exe";
        std::string outcome = std::string(c.written ? "Configured " : "Error writing ") + c.file;
        EXPECT_TRUE(showsInOrder(setup.lines(), {vel ? outcome : "Configured vel.exe",
                                                 vel ? "Configured kelp.exe" : outcome, "Setup complete."}));
        // A refused write must leave the replacement exactly as it was put there, with no part of
        // the answers in it.
        std::vector<uint8_t> expected =
            c.written ? (vel ? setup.velPatched(written) : setup.kelpPatched(written)) : replacement;
        EXPECT_TRUE(sameBytes(directory.read(c.file), expected));
        // The file that was not exchanged is configured in every case, whichever of the two it is.
        EXPECT_TRUE(sameBytes(vel ? setup.kelpAfter() : setup.velAfter(),
                              vel ? setup.kelpPatched(written) : setup.velPatched(written)));
    }
}

TEST(SetupSequenceTest, ASignalDuringTheWriteWaitsUntilTheWholeSearchAreaIsInTheFile) {
    // One disk drive, no clock, the compact printer: every field of the block changes.
    SetupRun setup("1\rn\r1\r");
    setup.writeFiles();
    WrittenFields written;
    written.clockOn = 0;
    // The signal is raised in the middle of the write. It must stay pending until the file is
    // complete, or vel.exe could keep a mixture of old and new records.
    setup.pc->files().faults().duringWrite = [](const std::string& path) {
        if (path.ends_with("/vel.exe")) raise(SIGTERM);
    };
    // The run is killed by the signal, once vel.exe is written and closed.
    EXPECT_EXIT(setup.run(runSetup), ::testing::KilledBySignal(SIGTERM), "");
    // The run took place in a child process, so its counters and screen are lost to this one. The
    // files on the disk remain and tell how far it came.
    EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velPatched(written)));
    // The signal takes effect before kelp.exe is written, so that file keeps its old bytes.
    EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpBefore));
}

// ---- vel.exe unreadable: the run ends before any question ----

struct UnreadableCase {
    const char* name;
    // The table is a global, so it holds functions instead of bytes. Each file is then built when
    // its case runs, not while the program starts.
    std::vector<uint8_t> (*make)();
};

std::vector<uint8_t> velWith(void (*change)(Executable&)) {
    Executable vel = sampleVel();
    change(vel);
    return vel.bytes();
}

std::vector<uint8_t> velPrefix(size_t length) {
    std::vector<uint8_t> file = sampleVel().bytes();
    // The length has to stay within the sample file. Beyond it, resize would add zero bytes
    // instead of cutting.
    file.resize(length);
    return file;
}

// A 4,000-byte vel.exe with the initial SS given and a whole block at a file offset: the block that a search area
// wrapped round past 16 bits would find.
std::vector<uint8_t> velWithBlockAtFileOffset(uint16_t initialSs, size_t signatureFileOffset) {
    Executable vel = sampleVel();
    vel.initialSs = initialSs;
    // The size is chosen so that a wrapped search area would fit. Starting at record 31, byte 496,
    // its 2560 bytes end at 3056, so a wrapped read would succeed and find the block.
    vel.fileBytes = 4000;
    // With -1 the sample carries no signature of its own, and the one placed below is the only one
    // put in.
    vel.signatureOffset = -1;
    std::vector<uint8_t> file = vel.bytes();
    std::vector<uint8_t> block = blockBytesOf(BlockFields{});
    // In 16 bits 0xFFE0 + 32 gives 0, so a signature at byte 300 would lie in the wrapped area.
    // 0xFFFF + 32 gives 31, an area from byte 496, and the signature at 596 would lie 100 bytes
    // into it.
    file[signatureFileOffset] = 0xCA;
    file[signatureFileOffset + 1] = 0x53;
    std::copy(block.begin(), block.end(), file.begin() + static_cast<long>(signatureFileOffset) + 2);
    return file;
}

// The cases follow the order in which reading can fail: the header, the search area, the
// signature, and then the block's fit. Signature and block together take 47 bytes, so one that
// starts 46 bytes before the end of the area is one byte too long.
const UnreadableCase unreadableVels[] = {
    {"empty", [] { return std::vector<uint8_t>{}; }},
    {"shorter than its header", [] { return velPrefix(255); }},
    {"only its header", [] { return velPrefix(256); }},
    {"shorter than its search area by one byte",
     [] { return velPrefix(searchAreaOffset(sampleVel().initialSs) + velSearchBytes - 1); }},
    {"shorter than its search area by a record",
     [] { return velPrefix(searchAreaOffset(sampleVel().initialSs) + velSearchBytes - 16); }},
    {"search area beyond the end", [] { return velPrefix(searchAreaOffset(sampleVel().initialSs) - 32); }},
    // SS + 32 beyond 16 bits: wrapped round, the search area would start at record 0 or 31.
    {"initial SS 0xFFE0", [] { return velWithBlockAtFileOffset(0xFFE0, 300); }},
    {"initial SS 0xFFFF", [] { return velWithBlockAtFileOffset(0xFFFF, 16 * 31 + 100); }},
    {"no signature", [] { return velWith([](Executable& e) { e.signatureOffset = -1; }); }},
    {"signature only after the search area", [] {
         return velWith([](Executable& e) {
             // The signature starts at offset 2560, the first byte after the area. The longer file
             // makes sure that those bytes exist, so what fails is the search and not the read.
             e.signatureOffset = velSearchBytes;
             e.fileBytes = searchAreaOffset(e.initialSs) + 3000;
         });
     }},
    {"signature split by the end of the search area", [] {
         return velWith([](Executable& e) {
             // The first signature byte is the last one of the area and the second lies outside
             // it, so the pair must not be recognised.
             e.signatureOffset = velSearchBytes - 1;
             e.fileBytes = searchAreaOffset(e.initialSs) + 3000;
         });
     }},
    {"block running one byte past the search area",
     [] { return velWith([](Executable& e) { e.signatureOffset = velSearchBytes - 46; }); }},
    {"block running past the search area, a whole one after it", [] {
         Executable e = sampleVel();
         // From offset 2540 the 47 bytes run to 2587, past the end at 2560.
         e.signatureOffset = velSearchBytes - 20;
         e.fileBytes = searchAreaOffset(e.initialSs) + 3000;
         std::vector<uint8_t> file = e.bytes();
         // Another signature follows at offset 2570, with its block's place inside the file. The
         // setup must neither accept the first block nor look beyond the area for this one.
         file[searchAreaOffset(e.initialSs) + velSearchBytes + 10] = 0xCA;
         file[searchAreaOffset(e.initialSs) + velSearchBytes + 11] = 0x53;
         return file;
     }},
};

TEST(SetupSequenceTest, AnUnreadableVelEndsTheRunBeforeAnyQuestionAndNothingIsWritten) {
    for (const UnreadableCase& c : unreadableVels) {
        SCOPED_TRACE(c.name);
        SetupRun setup;
        setup.writeFiles();
        setup.velBefore = c.make();
        // This replaces the good vel.exe from writeFiles, while kelp.exe stays intact and could
        // still be configured if the run went on.
        setup.directory.write("vel.exe", setup.velBefore);
        setup.run(runSetup);
        // The run returns 0 here as well, so the screen text is what tells of the failure.
        EXPECT_EQ(setup.returnCode, 0);
        std::vector<std::string> lines = setup.lines();
        // The error is the whole screen: not even the title has been shown, so vel.exe is read
        // before anything is printed.
        EXPECT_EQ(lines, std::vector<std::string>{"Error reading vel.exe"});
        EXPECT_EQ(setup.console.keysRead(), 0u) << "no question is asked";
        EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velBefore));
        EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpBefore));
        EXPECT_EQ(setup.pc->files().openCount("kelp.exe"), 0);
        EXPECT_EQ(setup.pc->files().writeCount(), 0);
    }
}

// The offset counts from the start of the search area, not from the start of the file.
struct BlockPlaceCase {
    long signatureOffset;
    const char* why;
};

TEST(SetupSequenceTest, ABlockAnywhereWithinTheSearchAreaIsFoundAndPatchedInPlace) {
    // The second case starts at 2560 - 47 = 2513, the last place where signature and block still
    // fit. The odd offset would be missed by a search that moves two bytes at a time.
    for (BlockPlaceCase c : {BlockPlaceCase{0, "at the area's first byte"},
                             BlockPlaceCase{static_cast<long>(velSearchBytes) - 47, "its last byte the area's last"},
                             BlockPlaceCase{1001, "at an odd offset"}}) {
        SCOPED_TRACE(c.why);
        SetupRun setup;
        // The offset is set before writeFiles, which builds the file from these settings.
        setup.vel.signatureOffset = c.signatureOffset;
        setup.writeFiles();
        setup.run(runSetup);
        EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velPatched()));
        EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpPatched()));
    }
}

// The highest initial SS whose search area a 16-bit record number still reaches: record 65,535, a megabyte into
// the file. One more (FFE0h) is refused as unreadable (the table above).
TEST(SetupSequenceTest, ASearchAreaAtTheLastRecordNumberIsReadAndPatched) {
    SetupRun setup;
    setup.vel.initialSs = 0xFFDF;
    setup.writeFiles();
    // 0xFFDF + 32 is 65535, and times 16 that is byte 1,048,560. The assertion makes sure that the
    // sample really reaches the limit before the run is judged.
    ASSERT_EQ(searchAreaOffset(setup.vel.initialSs), 65535u * 16);
    setup.run(runSetup);
    EXPECT_TRUE(showsInOrder(setup.lines(), {"Configured vel.exe", "Configured kelp.exe", "Setup complete."}));
    EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velPatched()));
    EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpPatched()));
}

TEST(SetupSequenceTest, TheFirstOfTwoSignaturesMarksTheBlock) {
    SetupRun setup;
    setup.vel.signatureOffset = 0x200;
    setup.writeFiles();
    // A second signature and block further on, and a lone 0xCA right before the first signature.
    size_t area = searchAreaOffset(setup.vel.initialSs);
    std::vector<uint8_t> second = blockBytesOf(BlockFields{});
    // The bytes now read CA CA 53. A search that skips both bytes after a failed match would step
    // over the real signature, so it has to try again from the second CA.
    setup.velBefore[area + 0x1FF] = 0xCA;
    setup.velBefore[area + 0x400] = 0xCA;
    setup.velBefore[area + 0x401] = 0x53;
    std::copy(second.begin(), second.end(), setup.velBefore.begin() + area + 0x402);
    // The image was changed after writeFiles, so the file is written again to match it.
    setup.directory.write("vel.exe", setup.velBefore);
    setup.run(runSetup);
    // The second block must keep its old fields. The whole file is compared, so patching it
    // instead of the first, or as well, would show.
    EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velPatched()));
}

// ---- kelp.exe unreadable after a good vel.exe ----

TEST(SetupSequenceTest, AnUnreadableKelpDoesNotUndoVelAndTheRunCompletes) {
    struct KelpCase {
        const char* name;
        // The arrangement may change the images, the sample settings or the faults. It runs after
        // writeFiles, and both files are then written again from the images.
        void (*arrange)(SetupRun&);
    };
    const KelpCase cases[] = {
        {"empty", [](SetupRun& s) { s.kelpBefore.clear(); }},
        {"shorter than its search area",
         [](SetupRun& s) { s.kelpBefore.resize(searchAreaOffset(s.kelp.initialSs) + kelpSearchBytes - 1); }},
        {"no signature", [](SetupRun& s) {
             s.kelp.signatureOffset = -1;
             s.kelpBefore = s.kelp.bytes();
         }},
        {"block running past its 768 bytes", [](SetupRun& s) {
             // The signature starts at 768 - 40 = 728, and 47 bytes from there run to 775, seven
             // past the end of the area.
             s.kelp.signatureOffset = kelpSearchBytes - 40;
             s.kelpBefore = s.kelp.bytes();
         }},
        // vel.exe's block lies beyond kelp.exe's 768 bytes in the record buffer: it must not be found there.
        {"no signature, vel's block further on in the buffer", [](SetupRun& s) {
             s.vel.signatureOffset = 1500;
             s.velBefore = s.vel.bytes();
             s.kelp.signatureOffset = -1;
             s.kelpBefore = s.kelp.bytes();
         }},
        {"a read fault inside its search area", [](SetupRun& s) {
             // The first 512 bytes of the area, 32 of its 48 records, can still be read. A read
             // that breaks off there must count as a failure even though part of the data arrived.
             s.pc->files().faults().unreadableFrom.push_back({"KELP.EXE", searchAreaOffset(s.kelp.initialSs) + 512});
         }},
    };
    for (const KelpCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetupRun setup;
        setup.writeFiles();
        c.arrange(setup);
        setup.directory.write("vel.exe", setup.velBefore);
        setup.directory.write("kelp.exe", setup.kelpBefore);
        setup.run(runSetup);
        std::vector<std::string> lines = setup.lines();
        EXPECT_TRUE(showsInOrder(lines, {"Configured vel.exe", "Error reading kelp.exe", "Setup complete."}));
        EXPECT_FALSE(shows(lines, "Configured kelp.exe"));
        EXPECT_TRUE(sameBytes(setup.velAfter(), setup.velPatched()));
        EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpBefore));
        // The single write is that of vel.exe. For kelp.exe not even an attempt is made.
        EXPECT_EQ(setup.pc->files().writeCount(), 1);
    }
}

// ---- failing writes ----

TEST(SetupSequenceTest, AFailedWriteIsReportedTheFileKeepsItsWholeOldSearchAreaAndTheRunGoesOn) {
    // The two flags are separate because a fault may strike one file or both, and each file must
    // then be wholly patched or wholly old.
    struct WriteCase {
        const char* name;
        void (*arrange)(SetupRun&);
        bool velWritten;
        bool kelpWritten;
    };
    // A full disk stays full, so running out at record 17 of vel.exe fails kelp.exe too, while 160
    // records are just enough for vel.exe alone. The stopped write applies to the next write only,
    // so kelp.exe goes through. Records that reached the file before such a stop have to be put
    // back to their old contents.
    const WriteCase cases[] = {
        {"vel.exe without write permission",
         [](SetupRun& s) { chmod(s.directory.file("vel.exe").c_str(), 0444); }, false, true},
        {"kelp.exe read-only", [](SetupRun& s) { s.pc->files().faults().readOnly.insert("kelp.exe"); }, true, false},
        {"disk full before any record", [](SetupRun& s) { s.pc->files().faults().recordsUntilDiskFull = 0; }, false,
         false},
        {"disk full after vel.exe's 160 records",
         [](SetupRun& s) { s.pc->files().faults().recordsUntilDiskFull = 160; }, true, false},
        {"the host disk full in the middle of vel.exe's block",
         [](SetupRun& s) { s.pc->files().faults().recordsUntilDiskFull = 17; }, false, false},
        {"the host disk full in the middle of kelp.exe's area",
         [](SetupRun& s) { s.pc->files().faults().recordsUntilDiskFull = 160 + 20; }, true, false},
        {"DOS stops vel.exe's write after the block's first record and leaves it there",
         [](SetupRun& s) { s.pc->files().faults().nextWriteStopsAfterRecords = 17; }, false, true},
        {"DOS stops vel.exe's write after all but its last record",
         [](SetupRun& s) { s.pc->files().faults().nextWriteStopsAfterRecords = 159; }, false, true},
        {"every flush to the disk fails", [](SetupRun& s) { s.pc->files().faults().flushFails = true; }, false,
         false},
    };
    WrittenFields written;  // one disk drive, no clock, the compact printer: every field of the block changes
    written.clockOn = 0;
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // These answers change every field of the block, so even one new record left in a file
        // that should be old shows in the comparison.
        SetupRun setup("1\rn\r1\r");
        setup.vel.signatureOffset = 0x100;  // the block lies in records 16 to 18 of the search area
        setup.writeFiles();
        // The files have to exist by now, since one arrangement takes the write permission away
        // from vel.exe on the disk.
        c.arrange(setup);
        setup.run(runSetup);
        EXPECT_TRUE(showsInOrder(setup.lines(), {c.velWritten ? "Configured vel.exe" : "Error writing vel.exe",
                                                 c.kelpWritten ? "Configured kelp.exe" : "Error writing kelp.exe",
                                                 "Setup complete."}));
        EXPECT_TRUE(sameBytes(setup.velAfter(), c.velWritten ? setup.velPatched(written) : setup.velBefore));
        EXPECT_TRUE(sameBytes(setup.kelpAfter(), c.kelpWritten ? setup.kelpPatched(written) : setup.kelpBefore));
    }
}

TEST(SetupSequenceTest, AFileSwappedForALinkBetweenTheCheckAndTheWriteWritesNothingElsewhere) {
    // After the search area was read again and found the same, vel.exe is renamed and a link to a file outside the
    // directory, with the same bytes, takes its name: the write goes into the file that was checked.
    SetupRun setup;
    setup.writeFiles();
    ScratchDirectory elsewhere;
    // The outside file has the same bytes, so comparing contents could not tell it from the
    // checked one. What protects it is that the write stays with the file already open.
    elsewhere.write("outside.exe", setup.velBefore);
    std::string directory = setup.directory.path();
    std::string outside = elsewhere.file("outside.exe");
    setup.pc->files().faults().duringWrite = [directory, outside](const std::string& path) {
        // The hook is also called while kelp.exe is written, and that write must go on
        // undisturbed.
        if (!path.ends_with("/vel.exe")) return;
        // An open file keeps its identity when it is renamed, so the write under way still goes to
        // this file under its new name.
        std::filesystem::rename(path, directory + "/checked.exe");
        std::filesystem::create_symlink(outside, path);
    };
    setup.run(runSetup);
    EXPECT_TRUE(showsInOrder(setup.lines(), {"Configured vel.exe", "Configured kelp.exe", "Setup complete."}));
    EXPECT_TRUE(sameBytes(elsewhere.read("outside.exe"), setup.velBefore));
    // The answers are found under the new name, which shows where the write went.
    EXPECT_TRUE(sameBytes(setup.directory.read("checked.exe"), setup.velPatched()));
    EXPECT_TRUE(sameBytes(setup.kelpAfter(), setup.kelpPatched()));
}

TEST(SetupSequenceTest, AFailedCloseAfterTheWriteIsReportedAsAFailedWrite) {
    SetupRun setup;
    setup.writeFiles();
    // The fault is in place from the start and applies to both files. A write counts as done only
    // once the close has succeeded, so neither file may be reported as configured.
    setup.pc->files().faults().closeFails = true;
    setup.run(runSetup);
    std::vector<std::string> lines = setup.lines();
    EXPECT_TRUE(showsInOrder(lines, {"Error writing vel.exe", "Error writing kelp.exe", "Setup complete."}));
    EXPECT_FALSE(shows(lines, "Configured vel.exe"));
    EXPECT_FALSE(shows(lines, "Configured kelp.exe"));
}

}  // namespace
