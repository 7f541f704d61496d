// The emulated DOS's FCB calls over a FAT disk image: DOS's lookup (small letters, hidden and system files,
// directories, the read-only attribute), writes only within a file, and a write stopped by a kill at any step
// found whole old or whole new by the next run, with every other byte of the image as it was.
#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>

#include "pc/emulated/dos_files.h"
#include "pc/emulated/image_drive.h"
#include "tests/support/case_names.h"
#include "tests/support/disk_images.h"
#include "tests/support/fixtures.h"
#include "tests/support/stopped_write.h"

namespace {

// The drive over one image, its root the current directory.
std::shared_ptr<ImageDrive> driveOver(const std::string& path, std::string directory = "") {
    auto opened = DiskImage::open(path);
    EXPECT_TRUE(opened.ok()) << opened.error();
    std::shared_ptr<DiskImage> image = opened ? opened.value() : nullptr;
    std::string location = path + ":" + (directory.empty() ? "" : "/" + directory);
    return std::make_shared<ImageDrive>(std::vector<ImageDisk>{{image, 0, directory, location}});
}

// One random block write of 16-byte records at the byte offset, through the emulated DOS over the image; the
// write's result (AL) and what the drive said of its failure.
struct Written {
    uint8_t result = 0xFF;
    std::string failure;
};
Written writeThroughImage(const std::string& image, const char* name, const char* extension, uint64_t offset,
                          std::vector<uint8_t> records, std::function<void(WriteStep, uint64_t)> atStep = nullptr,
                          bool flushFails = false) {
    DosFiles files(driveOver(image), 'A');
    files.faults().atWriteStep = std::move(atStep);
    files.faults().flushFails = flushFails;
    pc::Fcb fcb = fcbFor(name, extension);
    Written written;
    if (files.open(&fcb) != 0) return written;
    fcb.recordSize = 16;
    fcb.randomRecord = static_cast<uint32_t>(offset / 16);
    files.setTransferAddress(records.data());
    uint16_t count = static_cast<uint16_t>(records.size() / 16);
    written.result = files.writeRandomBlock(&fcb, count);
    files.close(&fcb);
    if (!files.writeFailures().empty()) written.failure = files.writeFailures().front().second;
    return written;
}

class ImageDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string tool = missingImageTool(); !tool.empty())
            GTEST_SKIP() << tool << " is missing (apt-get install dosfstools mtools)";
        ASSERT_EQ(TestImage::makeFloppy(image, scratch.file("disk.img"), 1440), "");
    }
    ScratchDirectory scratch;
    TestImage image;
};

TEST_F(ImageDriveTest, AnImageRenamedOrReplacedDuringTheRunIsNotWritten) {
    // The run opened disk.img and read VEL.EXE in it; before the write, disk.img is renamed, and a copy may take its
    // name. Neither the image that was opened nor the one now named is written.
    struct Case {
        const char* what;
        bool copyTakesTheName;
        const char* cause;
    };
    const Case cases[] = {
        {"renamed", false, "the image was renamed or removed during the run (No such file or directory)"},
        {"replaced by a copy", true, "the image was replaced during the run: its name now stands for another file"},
    };
    ASSERT_EQ(image.put(recognisableBytes(2000, 1), "VEL.EXE"), "");
    const std::vector<uint8_t> before = fileBytes(image.path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(image.path, before);
        std::string old = scratch.file("disk.img.old");
        DosFiles files(driveOver(image.path), 'A');
        pc::Fcb fcb = fcbFor("VEL", "EXE");
        ASSERT_EQ(files.open(&fcb), 0);
        files.faults().duringWrite = [&](const std::string&) {
            std::filesystem::rename(image.path, old);
            if (c.copyTakesTheName) writeFileBytes(image.path, before);
        };
        std::vector<uint8_t> records(32, 0xAB);
        fcb.recordSize = 16;
        files.setTransferAddress(records.data());
        uint16_t count = 2;
        EXPECT_EQ(files.writeRandomBlock(&fcb, count), 1);
        ASSERT_EQ(files.writeFailures().size(), 1u);
        EXPECT_EQ(files.writeFailures()[0].second, c.cause);
        EXPECT_EQ(fileBytes(old), before) << "the image opened was written";
        if (c.copyTakesTheName) {
            EXPECT_EQ(fileBytes(image.path), before) << "the image now named was written";
        }
        std::filesystem::rename(old, image.path);
    }
}

TEST_F(ImageDriveTest, FindsFilesByDosRulesAndWritesOnlyThoseThatMayBeWritten) {
    std::vector<uint8_t> bytes = recognisableBytes(2000, 1);
    for (const char* name : {"VEL.EXE", "HIDDEN.EXE", "SYSTEM.EXE", "READONLY.EXE", "LOWER.EXE", "DIR.EXE/INSIDE"})
        ASSERT_EQ(image.put(bytes, name), "");
    ASSERT_EQ(runTool("mattrib", {"-i", image.path, "+h", "::/HIDDEN.EXE"}).exitCode, 0);
    ASSERT_EQ(runTool("mattrib", {"-i", image.path, "+s", "::/SYSTEM.EXE"}).exitCode, 0);
    ASSERT_EQ(runTool("mattrib", {"-i", image.path, "+r", "::/READONLY.EXE"}).exitCode, 0);
    std::vector<uint8_t> stored = fileBytes(image.path);
    auto at = std::search(stored.begin(), stored.end(), "LOWER   EXE", "LOWER   EXE" + 11);
    ASSERT_NE(at, stored.end());
    std::copy_n("lower   exe", 11, at);
    writeFileBytes(image.path, stored);

    struct Case {
        const char* asked;
        const char* found;     // the entry's own spelling, or none
        const char* notFound;  // why not, then
    };
    std::shared_ptr<ImageDrive> drive = driveOver(image.path);
    for (const Case& c : {Case{"vel.exe", "VEL.EXE", ""}, Case{"LOWER.exe", "lower.exe", ""},
                          Case{"readonly.exe", "READONLY.EXE", ""},
                          Case{"hidden.exe", nullptr, "is a hidden or system file, which DOS's FCB open passes over"},
                          Case{"system.exe", nullptr, "is a hidden or system file, which DOS's FCB open passes over"},
                          Case{"dir.exe", nullptr, "is a directory"}, Case{"kelp.exe", nullptr, "not found"}}) {
        SCOPED_TRACE(c.asked);
        std::string asked = c.asked;
        size_t dot = asked.find('.');
        pc::Fcb fcb = fcbFor(asked.substr(0, dot).c_str(), asked.substr(dot + 1).c_str());
        DosName name;
        std::copy_n(fcb.name, 8, name.name);
        std::copy_n(fcb.extension, 3, name.extension);
        std::optional<std::string> found = drive->find(name);
        EXPECT_EQ(found.value_or(""), c.found ? c.found : "");
        if (!c.found) {
            Failure why = drive->whyNotFound(asked);
            EXPECT_EQ(why.message, c.notFound);
            // ENOENT only where nothing stands under the name: the hint of another partition is given for that.
            EXPECT_EQ(why.code == ENOENT, std::string(c.notFound) == "not found") << why.code;
        }
    }

    // A read-only file opens, and its writes fail with nothing written; a write that would make a file longer
    // is refused whole, as no cluster is ever taken.
    Written readOnly = writeThroughImage(image.path, "READONLY", "EXE", 0, std::vector<uint8_t>(32, 0xAA));
    EXPECT_EQ(readOnly.result, 1);
    EXPECT_EQ(readOnly.failure, "it is read-only (its read-only attribute is set)");
    Written longer = writeThroughImage(image.path, "VEL", "EXE", 1984, std::vector<uint8_t>(32, 0xAA));
    EXPECT_EQ(longer.result, 1);
    EXPECT_EQ(longer.failure,
              "the write would make it longer than its 2000 bytes, and a file in a disk image is written only within "
              "its own clusters");
    // A flush that fails is a failed write: the old bytes go back, and since no flush confirms them, the journal
    // stays for the next run, which finds them whole.
    Written unflushed = writeThroughImage(image.path, "VEL", "EXE", 0, std::vector<uint8_t>(32, 0xAA), nullptr, true);
    EXPECT_EQ(unflushed.result, 1);
    EXPECT_EQ(unflushed.failure,
              "Input/output error; the old bytes wait in the journal .disk.img.velmora-journal for the next run");
    std::vector<uint8_t> now = fileBytes(image.path);
    size_t differing = 0;
    for (size_t i = 0; i < now.size(); ++i) differing += now[i] != stored[i];
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(driveOver(image.path)->recoverStoppedWrites({"vel.exe"}, {}), std::vector<std::string>{});
    EXPECT_FALSE(scratch.exists(".disk.img.velmora-journal"));
    EXPECT_EQ(fileBytes(image.path), stored);

    // A write within the file goes into it, and its entry gets the time of the close.
    time_t before = time(nullptr);
    EXPECT_EQ(writeThroughImage(image.path, "LOWER", "EXE", 1984, std::vector<uint8_t>(16, 0xAA)).result, 0);
    std::vector<uint8_t> expected = bytes;
    std::fill(expected.begin() + 1984, expected.end(), 0xAA);
    EXPECT_EQ(image.file("LOWER.EXE"), expected);
    auto volume = FatVolume::open(drive->disk().image->descriptor());
    ASSERT_TRUE(volume.ok());
    auto entry = volume->find("LOWER.EXE");
    ASSERT_TRUE(entry.ok() && entry->has_value());
    DosTimestamp stamp = (*entry)->lastWrite;
    EXPECT_TRUE(stamp == dosTimestamp(before) || stamp == dosTimestamp(time(nullptr)));
    EXPECT_EQ(image.check().exitCode, 0);
}

TEST_F(ImageDriveTest, AFileKeepsItsLengthAndAWriteOfNoRecordsThatWouldChangeItFails) {
    std::vector<uint8_t> bytes = recognisableBytes(2000, 1);
    ASSERT_EQ(image.put(bytes, "VEL.EXE"), "");
    std::vector<uint8_t> stored = fileBytes(image.path);
    for (uint32_t record : {0u, 100u, 125u, 200u}) {
        SCOPED_TRACE(record);
        DosFiles files(driveOver(image.path), 'A');
        pc::Fcb fcb = fcbFor("VEL", "EXE");
        ASSERT_EQ(files.open(&fcb), 0);
        fcb.recordSize = 16;
        fcb.randomRecord = record;  // 125: the file's own length, 2,000 bytes
        uint8_t none[16] = {};
        files.setTransferAddress(none);
        uint16_t count = 0;
        EXPECT_EQ(files.writeRandomBlock(&fcb, count), record == 125 ? 0 : 1);
        if (record != 125) {
            ASSERT_EQ(files.writeFailures().size(), 1u);
            EXPECT_EQ(files.writeFailures().front().second, "a file in a disk image keeps its length (2000 bytes)");
        }
        files.close(&fcb);
    }
    // Nothing but VEL.EXE's entry stamp (of the close after the write that kept the length) changed.
    std::vector<uint8_t> now = fileBytes(image.path);
    ASSERT_EQ(now.size(), stored.size());
    size_t changed = 0;
    for (size_t i = 0; i < now.size(); ++i) changed += now[i] != stored[i];
    EXPECT_LE(changed, 4u);
    EXPECT_EQ(image.file("VEL.EXE"), bytes);
}

TEST_F(ImageDriveTest, AnImagePutInNextIsTheOneTheNextKeyPutsIn) {
    TestImage second, third;
    ASSERT_EQ(TestImage::makeFloppy(second, scratch.file("b.img"), 360), "");
    ASSERT_EQ(TestImage::makeFloppy(third, scratch.file("c.img"), 360), "");
    auto disk = [&](const std::string& path) { return ImageDisk{DiskImage::open(path).value(), 0, "", path + ":"}; };
    ImageDrive drive({disk(image.path), disk(second.path)});
    drive.putInNext(disk(third.path));
    EXPECT_EQ(drive.changeDisk(), third.path + " (image 2 of 3)");
    EXPECT_EQ(drive.changeDisk(), second.path + " (image 3 of 3)");
    EXPECT_EQ(drive.changeDisk(), image.path + " (image 1 of 3)");
}

TEST_F(ImageDriveTest, EveryImageOfTheDriveIsCheckedBeforeTheRun) {
    // The first image is sound; the second lacks the directory, the third holds a VEL.EXE whose chain loops.
    ASSERT_EQ(image.put(recognisableBytes(2000, 1), "VEL/VEL.EXE"), "");
    TestImage noDirectory, looping;
    ASSERT_EQ(TestImage::makeFloppy(noDirectory, scratch.file("b.img"), 360), "");
    ASSERT_EQ(TestImage::makeFloppy(looping, scratch.file("c.img"), 360), "");
    ASSERT_EQ(looping.put(recognisableBytes(3000, 1), "VEL/VEL.EXE"), "");
    auto disk = [&](const std::string& path) { return ImageDisk{DiskImage::open(path).value(), 0, "VEL", path + ":/VEL"}; };
    EXPECT_TRUE(ImageDrive({disk(image.path)}).check({"vel.exe"}).ok());
    EXPECT_EQ(ImageDrive({disk(image.path), disk(noDirectory.path)}).check({"vel.exe"}).error(),
              noDirectory.path + ": no directory VEL in the image");
    // Point VEL.EXE's first cluster's FAT entry at itself.
    int descriptor = open(looping.path.c_str(), O_RDONLY);
    auto volume = FatVolume::open(descriptor);
    ASSERT_TRUE(volume.ok());
    auto file = volume->openFile("VEL/VEL.EXE");
    ASSERT_TRUE(file.ok() && file->has_value());
    uint16_t first = (*file)->clusters().front();
    close(descriptor);
    std::vector<uint8_t> bytes = fileBytes(looping.path);
    for (uint32_t copy = 0; copy < volume->layout().fatCount; ++copy)
        setFat12Entry(bytes, volume->layout().fatOffset(copy), first, first);
    writeFileBytes(looping.path, bytes);
    std::string found = ImageDrive({disk(image.path), disk(looping.path)}).check({"vel.exe"}).error();
    EXPECT_EQ(found.rfind(looping.path + ": ", 0), 0u) << found;
}

// ---- Kills ----

// A 12,288-byte VEL.EXE whose first 4,096 bytes fill a hole between two other files, and a write of 4,400 bytes
// at byte 4,000: across the gap in its chain, and across a page boundary of the image in the part after it.
constexpr size_t velBytes = 12288;
constexpr size_t writeStart = 4000;
constexpr size_t writeBytes = 4400;

struct KillCase {
    std::string name;
    WriteStep step;
    int occurrence;  // the step's first (1) or a later occurrence: the close's time stamp is a second write
    bool endsNew;    // the next run finds the data written whole and keeps it; otherwise it puts back the old bytes
    bool putBack;    // ... and says so
};

class ImageKillTest : public ImageDriveTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(ImageKillTest, TheNextRunFindsTheImageWholeOldOrWholeNew) {
    const KillCase& c = GetParam();
    ASSERT_EQ(image.put(recognisableBytes(1024, 2), "A.BIN"), "");
    ASSERT_EQ(image.put(recognisableBytes(4096, 3), "B.BIN"), "");
    ASSERT_EQ(image.put(recognisableBytes(1024, 4), "C.BIN"), "");
    ASSERT_EQ(runTool("mdel", {"-i", image.path, "::/B.BIN"}).exitCode, 0);
    std::vector<uint8_t> oldVel = recognisableBytes(velBytes, 5);
    ASSERT_EQ(image.put(oldVel, "VEL.EXE"), "");
    // A stamp of 1999, which the close's stamp of today changes.
    std::vector<uint8_t> before = fileBytes(image.path);
    auto entry = std::search(before.begin(), before.end(), "VEL     EXE", "VEL     EXE" + 11);
    ASSERT_NE(entry, before.end());
    std::copy_n(littleEndian((23 << 11) | (58 << 5), 2).begin(), 2, entry + 22);
    std::copy_n(littleEndian((19 << 9) | (12 << 5) | 31, 2).begin(), 2, entry + 24);
    writeFileBytes(image.path, before);
    std::vector<uint8_t> records = recognisableBytes(writeBytes, 0x80);
    std::vector<uint8_t> newVel = oldVel;
    std::copy(records.begin(), records.end(), newVel.begin() + writeStart);

    int reached = 0;
    auto hook = [&](WriteStep step, uint64_t) {
        if (step == c.step && ++reached == c.occurrence) raise(SIGKILL);
    };
    ASSERT_TRUE(killedAt([&] { writeThroughImage(image.path, "VEL", "EXE", writeStart, records, hook); }));
    EXPECT_TRUE(std::filesystem::exists(scratch.file(".disk.img.velmora-journal")));

    std::shared_ptr<ImageDrive> next = driveOver(image.path);
    std::vector<std::string> lines = next->recoverStoppedWrites({"vel.exe"}, {});
    EXPECT_FALSE(std::filesystem::exists(scratch.file(".disk.img.velmora-journal")));
    std::vector<std::string> said;
    if (c.putBack) said.push_back(image.path + ": a run was stopped in the middle of writing it; its old bytes were put back from the journal");
    EXPECT_EQ(lines, said);
    EXPECT_EQ(image.file("VEL.EXE"), c.endsNew ? newVel : oldVel);
    EXPECT_EQ(image.check().exitCode, 0);
    // Every byte but VEL.EXE's and its entry's time stamp is as it was; with the old bytes back, all of them.
    std::vector<uint8_t> after = fileBytes(image.path);
    if (!c.endsNew) {
        EXPECT_EQ(after, before);
    } else {
        size_t changed = 0;
        for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
        size_t written = 0;
        for (size_t i = writeStart; i < writeStart + writeBytes; ++i) written += oldVel[i] != newVel[i];
        EXPECT_GE(changed, written);
        EXPECT_LE(changed, written + 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ImageKillTest,
    ::testing::Values(KillCase{"while the journal is written", WriteStep::journalPartWritten, 1, false, false},
                      KillCase{"the journal on the disk, the image untouched", WriteStep::journalOnDisk, 1, false, false},
                      KillCase{"between two pages of the image", WriteStep::betweenPages, 1, false, true},
                      KillCase{"written, before the flush", WriteStep::fileWritten, 1, true, false},
                      KillCase{"in the close's time stamp, the data on the disk", WriteStep::journalOnDisk, 2, true,
                               false}),
    NameOfCase());

}  // namespace

TEST_F(ImageDriveTest, ALockHeldElsewhereSaysWhoHoldsItWithTheErrnoOfTheLock) {
    // Another open of the image is another process's to the kernel: its flock and its record locks conflict.
    std::string absolute = std::filesystem::canonical(image.path).string();
    auto disk = [&] { return ImageDisk{DiskImage::open(image.path).value(), 0, "", image.path + ":"}; };
    {
        ImageDrive first({disk()}), second({disk()});
        ASSERT_TRUE(first.lock().ok());
        ErrorOr<void> refused = second.lock();
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "another setup is running on " + absolute);
        EXPECT_EQ(refused.code(), EWOULDBLOCK);
    }
    int other = open(image.path.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    struct flock record = {};
    record.l_type = F_WRLCK;
    record.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &record), 0);
    ErrorOr<void> recordLocked = ImageDrive({disk()}).lock();
    ASSERT_FALSE(recordLocked.ok());
    EXPECT_EQ(recordLocked.error(), image.path + ": in use by another program (a running virtual machine?)");
    EXPECT_EQ(recordLocked.code(), EAGAIN);
    record.l_type = F_UNLCK;
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &record), 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    ErrorOr<void> flocked = ImageDrive({disk()}).lock();
    ASSERT_FALSE(flocked.ok());
    EXPECT_EQ(flocked.error(), image.path + ": locked (flock) by another program, not by a setup");
    EXPECT_EQ(flocked.code(), EWOULDBLOCK);
    close(other);
}
