// The emulated DOS FCB files: open, sequential and random block transfers with DOS's result codes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/scripted_console.h"
#include "tests/support/case_names.h"
#include "tests/support/fixtures.h"

namespace {

pc::Fcb fcbFor(const char* name, const char* extension) {
    pc::Fcb fcb;
    std::memset(&fcb, 0, sizeof fcb);
    std::memset(fcb.name, ' ', 8);
    std::memset(fcb.extension, ' ', 3);
    std::memcpy(fcb.name, name, std::strlen(name));
    std::memcpy(fcb.extension, extension, std::strlen(extension));
    return fcb;
}

class DosFilesTest : public ::testing::Test {
protected:
    ScratchDirectory directory;
    DosFiles files{directory.path(), 'A'};
};

TEST_F(DosFilesTest, OpenMatchesNamesWithoutRegardToCaseAndFillsTheFcb) {
    directory.write("Vel.Exe", recognisableBytes(300));
    pc::Fcb fcb = fcbFor("VEL", "EXE");
    fcb.recordSize = 16;
    fcb.currentBlock = 9;
    ASSERT_EQ(files.open(&fcb), 0);
    EXPECT_EQ(fcb.drive, 1) << "the default drive A, as a drive number";
    EXPECT_EQ(fcb.fileSize, 300u);
    EXPECT_EQ(fcb.recordSize, 128);
    EXPECT_EQ(fcb.currentBlock, 0);
    EXPECT_NE(fcb.date, 0);

    pc::Fcb missing = fcbFor("KELP", "EXE");
    EXPECT_EQ(files.open(&missing), 0xFF);
    // A name that is not 8.3, or a path, is never found.
    directory.write("longername.exe", recognisableBytes(10));
    pc::Fcb tooLong = fcbFor("LONGERNA", "EXE");
    EXPECT_EQ(files.open(&tooLong), 0xFF);
    pc::Fcb path = fcbFor("../VEL", "EXE");
    EXPECT_EQ(files.open(&path), 0xFF);
}

// The page takes the file that a disk prompt asks for: the last open that found nothing names it, until a file
// put in meanwhile opens.
TEST_F(DosFilesTest, TheMissingFileIsTheLastNotFoundUntilAnOpenSucceeds) {
    EXPECT_EQ(files.missingFile(), "");
    pc::Fcb kelp = fcbFor("KELP", "EXE");
    EXPECT_EQ(files.open(&kelp), 0xFF);
    EXPECT_EQ(files.missingFile(), "kelp.exe");
    directory.write("KELP.EXE", recognisableBytes(100));
    pc::Fcb again = fcbFor("KELP", "EXE");
    ASSERT_EQ(files.open(&again), 0);
    EXPECT_EQ(files.missingFile(), "");
}

TEST_F(DosFilesTest, OfSeveralSpellingsTheAskedOneWinsThenTheFirstInByteOrder) {
    struct Case {
        std::vector<std::string> present;
        const char* askedName;
        const char* askedExtension;
        const char* opened;
    };
    const Case cases[] = {
        {{"VEL.EXE", "vel.exe", "Vel.exe"}, "vel", "exe", "vel.exe"},
        {{"VEL.EXE", "vel.exe", "Vel.exe"}, "VEL", "EXE", "VEL.EXE"},
        {{"vel.exe", "Vel.exe", "vEL.EXE"}, "VEL", "EXE", "Vel.exe"},
        {{"vEL.EXE", "vel.exe", "veL.exe"}, "Vel", "Exe", "vEL.EXE"},
    };
    for (const Case& c : cases) {
        ScratchDirectory here;
        for (size_t i = 0; i < c.present.size(); ++i) here.write(c.present[i], recognisableBytes(20, static_cast<uint8_t>(i)));
        DosFiles dos(here.path(), 'A');
        pc::Fcb fcb = fcbFor(c.askedName, c.askedExtension);
        ASSERT_EQ(dos.open(&fcb), 0);
        EXPECT_EQ(dos.findFile(fcb), here.file(c.opened)) << c.askedName << "." << c.askedExtension;
    }
}

TEST_F(DosFilesTest, SequentialReadGivesFullRecordsThenAZeroFilledPartOneThenEndOfFile) {
    std::vector<uint8_t> content = recognisableBytes(300, 1);
    directory.write("vel.exe", content);
    pc::Fcb fcb = fcbFor("VEL", "EXE");
    ASSERT_EQ(files.open(&fcb), 0);
    fcb.recordSize = 256;
    fcb.currentRecord = 0;
    uint8_t area[256];
    files.setTransferAddress(area);
    EXPECT_EQ(files.readSequential(&fcb), 0);
    EXPECT_EQ(0, std::memcmp(area, content.data(), 256));
    std::memset(area, 0xEE, sizeof area);
    EXPECT_EQ(files.readSequential(&fcb), 3);
    EXPECT_EQ(0, std::memcmp(area, content.data() + 256, 44));
    EXPECT_EQ(area[44], 0);
    EXPECT_EQ(area[255], 0);
    std::memset(area, 0xEE, sizeof area);
    EXPECT_EQ(files.readSequential(&fcb), 1);
    EXPECT_EQ(area[0], 0xEE) << "nothing is read at the end of the file";
}

struct BlockReadCase {
    size_t fileBytes;
    uint32_t firstRecord;
    uint16_t records;
    uint8_t result;
    uint16_t recordsRead;
};

class RandomBlockReadTest : public DosFilesTest, public ::testing::WithParamInterface<BlockReadCase> {};

TEST_P(RandomBlockReadTest, ReportsTheRecordsReadAndHowTheReadEnded) {
    const BlockReadCase& c = GetParam();
    std::vector<uint8_t> content = recognisableBytes(c.fileBytes, 3);
    directory.write("veltitle.pic", content);
    pc::Fcb fcb = fcbFor("VELTITLE", "PIC");
    ASSERT_EQ(files.open(&fcb), 0);
    fcb.recordSize = 100;
    fcb.randomRecord = c.firstRecord;
    std::vector<uint8_t> area(100 * c.records + 1, 0xEE);
    files.setTransferAddress(area.data());
    uint16_t count = c.records;
    EXPECT_EQ(files.readRandomBlock(&fcb, count), c.result);
    EXPECT_EQ(count, c.recordsRead);
    EXPECT_EQ(fcb.randomRecord, c.firstRecord + c.recordsRead);
    size_t start = 100 * c.firstRecord;
    size_t real = std::min(c.fileBytes - std::min(c.fileBytes, start), size_t{100} * c.recordsRead);
    for (size_t i = 0; i < real; ++i) ASSERT_EQ(area[i], content[start + i]) << i;
    for (size_t i = real; i < size_t{100} * c.recordsRead; ++i) ASSERT_EQ(area[i], 0) << "zero fill at " << i;
    EXPECT_EQ(area[100 * c.recordsRead], 0xEE) << "nothing beyond the records read";
}

INSTANTIATE_TEST_SUITE_P(Cases, RandomBlockReadTest,
                         ::testing::Values(BlockReadCase{10000, 0, 100, 0, 100},
                                           BlockReadCase{12000, 0, 100, 0, 100},
                                           BlockReadCase{9999, 0, 100, 3, 100},
                                           BlockReadCase{9950, 0, 100, 3, 100},
                                           BlockReadCase{9900, 0, 100, 1, 99},
                                           BlockReadCase{0, 0, 100, 1, 0},
                                           BlockReadCase{1000, 5, 3, 0, 3},
                                           BlockReadCase{1000, 10, 3, 1, 0}),
                         [](const ::testing::TestParamInfo<BlockReadCase>& info) {
                             const BlockReadCase& c = info.param;
                             return std::to_string(c.fileBytes) + "Bytes_Record" + std::to_string(c.firstRecord) +
                                    "_Count" + std::to_string(c.records);
                         });

TEST_F(DosFilesTest, RandomBlockWriteWritesInPlaceAndReportsDiskFull) {
    std::vector<uint8_t> content = recognisableBytes(200);
    directory.write("vel.exe", content);
    pc::Fcb fcb = fcbFor("VEL", "EXE");
    ASSERT_EQ(files.open(&fcb), 0);
    fcb.recordSize = 16;
    fcb.randomRecord = 2;
    std::vector<uint8_t> records(48, 0xAB);
    files.setTransferAddress(records.data());
    files.faults().recordsUntilDiskFull = 2;
    uint16_t count = 3;
    EXPECT_EQ(files.writeRandomBlock(&fcb, count), 1);
    EXPECT_EQ(count, 2);
    std::vector<uint8_t> expected = content;
    std::fill(expected.begin() + 32, expected.begin() + 64, 0xAB);
    EXPECT_EQ(directory.read("vel.exe"), expected);
    EXPECT_EQ(files.close(&fcb), 0);
}

TEST_F(DosFilesTest, AFileThatMayNotBeWrittenOpensAndItsWritesFail) {
    // Read-only by its permission bits, or by the fault list, whose names match without regard to case.
    struct Case {
        const char* hostName;
        bool byPermission;
    };
    for (const Case& c : {Case{"kelp.exe", true}, Case{"Kelp.Exe", false}}) {
        ScratchDirectory own;
        DosFiles dos(own.path(), 'A');
        std::vector<uint8_t> content = recognisableBytes(64);
        own.write(c.hostName, content);
        if (c.byPermission) chmod(own.file(c.hostName).c_str(), 0444);
        else dos.faults().readOnly.insert("KELP.exe");
        pc::Fcb fcb = fcbFor("kelp", "exe");
        ASSERT_EQ(dos.open(&fcb), 0) << c.hostName;
        fcb.recordSize = 16;
        fcb.randomRecord = 0;
        std::vector<uint8_t> records(16, 0);
        dos.setTransferAddress(records.data());
        uint16_t count = 1;
        EXPECT_EQ(dos.writeRandomBlock(&fcb, count), 1) << c.hostName;
        EXPECT_EQ(count, 0) << c.hostName;
        EXPECT_EQ(own.read(c.hostName), content) << c.hostName;
    }
}

TEST_F(DosFilesTest, CloseFailsForAnFcbNeverOpenedOrWhenMadeToFail) {
    directory.write("vel.exe", recognisableBytes(16));
    pc::Fcb never = fcbFor("VEL", "EXE");
    EXPECT_EQ(files.close(&never), 0xFF);
    pc::Fcb fcb = fcbFor("VEL", "EXE");
    ASSERT_EQ(files.open(&fcb), 0);
    files.faults().closeFails = true;
    EXPECT_EQ(files.close(&fcb), 0xFF);
}

TEST_F(DosFilesTest, CurrentDriveIsTheDefaultDrivesNumber) {
    DosFiles onC(directory.path(), 'c');
    EXPECT_EQ(files.currentDrive(), 0);
    EXPECT_EQ(onC.currentDrive(), 2);
}

}  // namespace
