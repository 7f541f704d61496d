// The file access of setup on the emulated PC: sequential reads from the file's start, 16-byte record transfers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup/console/screen.h"
#include "setup/core/exe_file.h"
#include "tests/support/fixtures.h"
#include "tests/support/program_run.h"

namespace {

// These tests run the setup program's file functions inside an emulated PC and compare return
// values, delivered bytes and screen text with expectations. The functions take no file handle, so
// openFile comes first and the later reads, writes and closeFile act on the file it opened. Each
// test prepares a scratch directory, and in some cases faults, then makes its calls in the
// function passed to run and checks the outcome afterwards. Success is 0 and failure -1, except
// for currentDriveLetter, which returns a letter.
struct ReadStep {
    int16_t count;
    int16_t result;
};

// The steps run in order after a single open, so each read continues where the one before it
// stopped.
struct SequentialCase {
    size_t fileBytes;
    std::vector<ReadStep> steps;
};

// Each step's result, and the bytes delivered up to the end of the file.
TEST(ExeFileTest, ReadBytesDeliversTheFileFromItsStartAndFailsOnlyWhenTheFileEndsFirst) {
    // In the 600-byte case the reads end at 10, 256, 512 and 600, so the extra byte fails. The
    // second 300-byte case shows that a request for zero bytes succeeds even at the end of the
    // file.
    const SequentialCase cases[] = {
        {100, {{256, -1}}},
        {256, {{256, 0}, {1, -1}}},
        {300, {{256, 0}, {44, 0}, {1, -1}}},
        {300, {{200, 0}, {100, 0}, {0, 0}, {1, -1}}},
        {600, {{10, 0}, {246, 0}, {256, 0}, {88, 0}, {1, -1}}},
        {1, {{0, 0}, {1, 0}, {1, -1}}},
    };
    for (const SequentialCase& c : cases) {
        SCOPED_TRACE(c.fileBytes);
        ProgramRun run;
        std::vector<uint8_t> content = recognisableBytes(c.fileBytes, 5);
        run.directory.write("vel.exe", content);
        std::vector<int16_t> results;
        // The largest total request is 601 bytes, so 2000 is room enough. The 0xEE filling shows
        // which bytes no read has touched.
        std::vector<uint8_t> delivered(2000, 0xEE);
        // The start value 1 is neither success nor failure, so the check fails if the assignment
        // is never reached.
        int16_t opened = 1;
        run.pc->run([&] {
            opened = openFile("vel.exe", fileModeRead);
            size_t at = 0;
            for (const ReadStep& step : c.steps) {
                results.push_back(readBytes(delivered.data() + at, step.count));
                // The offset moves by the requested count even after a failure. That is harmless
                // as long as a failing step is the last of its case.
                at += static_cast<size_t>(step.count);
            }
        });
        EXPECT_EQ(opened, 0);
        for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(results[i], c.steps[i].result) << "step " << i;
        // The bytes that there were are copied even by a request that fails; nothing after them.
        EXPECT_TRUE(std::equal(content.begin(), content.end(), delivered.begin()));
        EXPECT_EQ(delivered[c.fileBytes], 0xEE);
    }
}

TEST(ExeFileTest, OpeningAnEmptyFileForReadingFailsAndForWritingSucceeds) {
    ProgramRun run;
    run.directory.write("kelp.exe", {});
    // Both results start at the opposite of what is expected, so neither check can pass by
    // default.
    int16_t read = 0, write = -1;
    run.pc->run([&] {
        read = openFile("kelp.exe", fileModeRead);
        // The capitals also show that the name is found whatever its case.
        write = openFile("KELP.EXE", fileModeWrite);
    });
    EXPECT_EQ(read, -1);
    EXPECT_EQ(write, 0);
}

struct RecordCase {
    size_t fileBytes;
    uint16_t record;
    uint16_t count;
    int16_t result;
};

TEST(ExeFileTest, ReadRecordsSucceedsOnlyForWholeRecordsWithinTheFile) {
    // A record is 16 bytes, so 4096 bytes hold records 0 to 255. Record 100 plus 156 records ends
    // exactly there, while 4095 bytes leave the last record one byte short.
    const RecordCase cases[] = {
        {4096, 100, 156, 0},   // up to the file's last byte
        {4096, 100, 157, -1},  // one record past the end
        {4095, 100, 156, -1},  // the last record partial
        {4096, 256, 1, -1},    // entirely past the end
        {4096, 0, 1, 0},
        {256, 0, 16, 0},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fileBytes << " bytes, records " << c.record << " + " << c.count);
        ProgramRun run;
        std::vector<uint8_t> content = recognisableBytes(c.fileBytes, 9);
        run.directory.write("vel.exe", content);
        std::vector<uint8_t> buffer(16 * c.count, 0xEE);
        int16_t result = 1;
        run.pc->run([&] {
            // A header read first, as the setup sequence does; the block transfer then moves to its own buffer.
            uint8_t header[16];
            openFile("vel.exe", fileModeRead);
            // This leaves the sequential position at byte 16. The cases that start at record 0
            // still expect the file's first byte, so records count from the start of the file, not
            // from that position.
            readBytes(header, 16);
            result = readRecords(buffer.data(), c.record, c.count);
        });
        EXPECT_EQ(result, c.result);
        // After a failure the range to compare could run past the end of content, as with 157
        // records from record 100, so the bytes are compared on success alone.
        if (c.result == 0) {
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), content.begin() + 16 * c.record));
        }
    }
}

TEST(ExeFileTest, WriteRecordsPutsTheRecordsBackInPlaceAndCloseReportsDosFailures) {
    ProgramRun run;
    std::vector<uint8_t> content = recognisableBytes(1000, 2);
    run.directory.write("vel.exe", content);
    std::vector<uint8_t> records(48, 0xAB);
    int16_t written = -1, closed = -1, failedClose = 0;
    run.pc->run([&] {
        openFile("vel.exe", fileModeWrite);
        written = writeRecords(records.data(), 10, 3);
        closed = closeFile();
        openFile("vel.exe", fileModeRead);
        // The fault is set after the first closeFile, so that one succeeds and the second one
        // fails.
        run.pc->files().faults().closeFails = true;
        failedClose = closeFile();
    });
    EXPECT_EQ(written, 0);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(failedClose, -1);
    std::vector<uint8_t> expected = content;
    // Record 10 starts at byte 160, and three records end before byte 208. The rest must stay as
    // it was, so opening for writing may not truncate the file.
    std::fill(expected.begin() + 160, expected.begin() + 208, 0xAB);
    EXPECT_EQ(run.directory.read("vel.exe"), expected);
}

TEST(ExeFileTest, WriteRecordsFailsWhenNotAllRecordsGoThrough) {
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "disk full");
        ProgramRun run;
        run.directory.write("vel.exe", recognisableBytes(1000, 2));
        if (readOnly) {
            run.pc->files().faults().readOnly.insert("vel.exe");
        } else {
            // Two of the three records fit, and a partial transfer must still count as a failure.
            run.pc->files().faults().recordsUntilDiskFull = 2;
        }
        std::vector<uint8_t> records(48, 0xAB);
        int16_t written = 0;
        run.pc->run([&] {
            openFile("vel.exe", fileModeWrite);
            written = writeRecords(records.data(), 10, 3);
        });
        EXPECT_EQ(written, -1);
    }
}

TEST(ExeFileTest, AMissingFileBringsTheDiskPromptAfterEveryKeyWithTheNameAsPassed) {
    // The single key "a" answers one prompt, and the drive 'B' is the letter the prompt must name.
    ProgramRun run("a", PcOptions{Adapter::colour, 0, ".", 'B'});
    ScratchDirectory* directory = &run.directory;
    // The file turns up after the first key.
    run.pc->files().faults().beforeOpen = [directory](const std::string&, int openCount) {
        if (openCount == 2) directory->write("Kelp.Exe", recognisableBytes(300));
    };
    int16_t opened = -1;
    run.pc->run([&] {
        // The prompt goes to the screen, so the screen is started before openFile.
        startScreen();
        opened = openFile("Kelp.Exe", fileModeRead);
    });
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(run.lines(), (std::vector<std::string>{"", "Please put Disk 1 (or disk containing Kelp.Exe) in Drive B,",
                                                     "and press any key to continue..."}));
    // The prompt's last "\n" leaves the writer at the start of the next line.
    EXPECT_EQ(run.pc->cursorRow(), 3);
    EXPECT_EQ(run.pc->cursorColumn(), 0);
    EXPECT_EQ(run.pc->textAttribute(1, 0), 0x07) << "the prompt is in the normal attribute";
}

TEST(ExeFileTest, CurrentDriveLetterIsTheDefaultDrive) {
    // The first and last letters are tried along with one between them.
    for (char drive : {'A', 'C', 'Z'}) {
        ProgramRun run("", PcOptions{Adapter::colour, 0, ".", drive});
        int16_t letter = 0;
        run.pc->run([&] { letter = currentDriveLetter(); });
        EXPECT_EQ(letter, drive);
    }
}

}  // namespace
