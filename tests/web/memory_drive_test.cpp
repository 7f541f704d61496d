// The page's memory drive over the page's files: DOS's lookup, and transfers in place in the file that was opened.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "web/memory_drive.h"
#include "web/page_files.h"

namespace {

// Exercises the memory drive at both ends: page files are put in by absolute path, looked up or
// opened through a drive built on one directory, and then checked through the opened handle and
// the page file itself. The table of page files is shared by the whole process, so the fixture
// empties it before and after each test. Lookups take a space-padded DOS name, whose stem must fit
// eight characters and whose extension must fit three.
DosName dosName(const std::string& stem, const std::string& extension) {
    DosName name;
    std::memset(&name, ' ', sizeof name);
    std::memcpy(name.name, stem.data(), stem.size());
    std::memcpy(name.extension, extension.data(), extension.size());
    return name;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

class MemoryDriveTest : public ::testing::Test {
protected:
    void SetUp() override { pageFiles().clear(); }
    void TearDown() override { pageFiles().clear(); }
};

TEST_F(MemoryDriveTest, FindsTheFilesOfItsDirectoryByDosRules) {
    putPageFile("/disk/vel.exe", bytesOf("v"));
    putPageFile("/disk/KELP.EXE", bytesOf("k"));
    // Spellings that differ only in case are separate page files. Asking for "kelp.EXE" matches
    // neither exactly, so KELP.EXE wins: its second byte, 45h, sorts before the 65h of Kelp.exe.
    putPageFile("/disk/Kelp.exe", bytesOf("k2"));
    putPageFile("/disk/veltitle.pic.bak", bytesOf("b"));
    // The stem has ten characters; asking for its first eight, LONGERNA, must not find it by
    // truncation.
    putPageFile("/disk/longername.exe", bytesOf("l"));
    putPageFile("/other/title.com", bytesOf("t"));
    MemoryDrive drive("/disk");
    struct Case {
        DosName asked;
        std::optional<std::string> found;
    };
    const std::vector<Case> cases = {
        // Without regard to case; of several spellings the one asked for, else the first in byte order.
        {dosName("VEL", "EXE"), "vel.exe"}, {dosName("vel", "exe"), "vel.exe"}, {dosName("Kelp", "exe"), "Kelp.exe"},
        {dosName("kelp", "EXE"), "KELP.EXE"},
        // Names DOS cannot show, and files of another directory, are not there.
        {dosName("VELTITLE", "PIC"), std::nullopt}, {dosName("LONGERNA", "EXE"), std::nullopt},
        {dosName("TITLE", "COM"), std::nullopt}, {dosName("MISSING", ""), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(drive.find(c.asked), c.found) << c.asked.written();
    EXPECT_EQ(drive.location(), "/disk");
    EXPECT_TRUE(drive.recoverStoppedWrites({"vel.exe", "kelp.exe"}, {}).empty());
}

TEST_F(MemoryDriveTest, ReadsAndWritesTheOpenedFileInPlace) {
    std::shared_ptr<PageFile> file = putPageFile("/disk/vel.exe", bytesOf("0123456789"));
    // A fixed time makes the expected DOS timestamp exact and lets the check after the writes see
    // that it moved.
    file->modified = 1700000000;
    MemoryDrive drive("/disk");
    auto open = drive.open("vel.exe");
    ASSERT_TRUE(open.ok()) << open.error();
    std::unique_ptr<DriveFile> opened = std::move(open.value());
    EXPECT_EQ(opened->sizeAtOpen(), 10u);
    EXPECT_EQ(opened->timestamp(), dosTimestamp(1700000000));
    EXPECT_EQ(opened->notWritable(), "");

    uint8_t read[8] = {};
    // Eight bytes are asked for at offset 6 of a ten-byte file: the four that remain come back as
    // a short count, not an error.
    EXPECT_EQ(opened->read(6, read, sizeof read).value(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read), 4), "6789");
    EXPECT_EQ(opened->read(10, read, sizeof read).value(), 0u);

    // A write within the file and one past its end, which makes it longer; DOS's write of no records sets its length.
    EXPECT_TRUE(opened->write(2, reinterpret_cast<const uint8_t*>("ab"), 2, {}).ok());
    // Starting at 12 in a ten-byte file leaves a gap: bytes 10 and 11 become zero and the length
    // becomes 12 + 2 = 14.
    EXPECT_TRUE(opened->write(12, reinterpret_cast<const uint8_t*>("xy"), 2, {}).ok());
    EXPECT_EQ(file->bytes, (std::vector<uint8_t>{'0', '1', 'a', 'b', '4', '5', '6', '7', '8', '9', 0, 0, 'x', 'y'}));
    EXPECT_EQ(opened->size(), 14u);
    EXPECT_EQ(opened->sizeAtOpen(), 10u);
    EXPECT_TRUE(opened->setSize(3).ok());
    EXPECT_EQ(file->bytes, bytesOf("01a"));
    EXPECT_NE(file->modified, 1700000000);
    EXPECT_TRUE(opened->flush({}).ok());
    EXPECT_TRUE(opened->updateEntry({}).ok());
    EXPECT_TRUE(opened->close().ok());
}

TEST_F(MemoryDriveTest, AFileReplacedUnderItsNameLeavesTheOpenedOneAsItWas) {
    putPageFile("/disk/kelp.exe", bytesOf("old"));
    MemoryDrive drive("/disk");
    auto open = drive.open("kelp.exe");
    ASSERT_TRUE(open.ok()) << open.error();
    std::unique_ptr<DriveFile> opened = std::move(open.value());
    // The same path now holds a new PageFile, while the handle keeps the old one. The lengths,
    // four bytes against three, tell them apart below.
    std::shared_ptr<PageFile> replacement = putPageFile("/disk/kelp.exe", bytesOf("new!"));
    EXPECT_TRUE(opened->write(0, reinterpret_cast<const uint8_t*>("OLD"), 3, {}).ok());
    EXPECT_EQ(replacement->bytes, bytesOf("new!"));
    EXPECT_EQ(opened->size(), 3u);

    pageFiles().erase("/disk/kelp.exe");
    auto gone = drive.open("kelp.exe");
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), "it is no longer there");
}

TEST_F(MemoryDriveTest, PathsOfThePageFiles) {
    EXPECT_EQ(absolutePagePath("disk/vel.exe"), "/disk/vel.exe");
    EXPECT_EQ(absolutePagePath("/images/"), "/images");
    EXPECT_EQ(directoryOf("/disk/vel.exe"), "/disk");
    // A file at the top has the root as its directory, not an empty string.
    EXPECT_EQ(directoryOf("/vel.exe"), "/");
    EXPECT_EQ(nameOf("/disk/vel.exe"), "vel.exe");
    putPageFile("/copied-out/deep/vel.exe", bytesOf("v"));
    // Directories follow from the paths of the files, so one deep file brings in its parents too.
    EXPECT_EQ(pageDirectories().count("/copied-out/deep"), 1u);
    EXPECT_EQ(pageDirectories().count("/copied-out"), 1u);
    // The serial differs on each put, even for the same path and contents; the order in which the
    // two calls run does not matter.
    EXPECT_NE(putPageFile("/disk/a", {})->serial, putPageFile("/disk/a", {})->serial);
}

}  // namespace
