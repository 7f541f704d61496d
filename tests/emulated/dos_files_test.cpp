// The emulated DOS FCB files: open, sequential and random block transfers with DOS's result codes.
#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/host_drive.h"
#include "pc/emulated/scripted_console.h"
#include "tests/support/case_names.h"
#include "tests/support/fixtures.h"

namespace {

// Drives DosFiles through FCB calls on real scratch directories, and checks the result codes, the
// FCB fields and the bytes left on the host. A transfer test first puts a file in place and opens
// it, and only then sets the record size, since the open puts 128 there; the transfer address and
// the record number follow, and a block transfer moves that number on. Faults and hooks set
// through faults() make writes fail or change the directory in the middle of one. Cases that could
// hang or be ended by a signal run in a forked child, whose exit code carries the outcome.
class DosFilesTest : public ::testing::Test {
protected:
    // Members are constructed in the order they are declared, and files takes its path from
    // directory, so directory has to stay first.
    ScratchDirectory directory;
    DosFiles files{directory.path(), 'A'};
};

TEST_F(DosFilesTest, OpenMatchesNamesWithoutRegardToCaseAndFillsTheFcb) {
    directory.write("Vel.Exe", recognisableBytes(300));
    pc::Fcb fcb = fcbFor("VEL", "EXE");
    // The record size and the block start at values that the open must replace: 16 becomes 128,
    // and 9 becomes 0.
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
    // These are the first eight letters of longername, all that an FCB's name field has room for.
    // A lookup that cut host names to eight letters would open the file.
    pc::Fcb tooLong = fcbFor("LONGERNA", "EXE");
    EXPECT_EQ(files.open(&tooLong), 0xFF);
    // At six characters this fits the name field, so its length alone does not rule it out.
    pc::Fcb path = fcbFor("../VEL", "EXE");
    EXPECT_EQ(files.open(&path), 0xFF);
}

// The page takes the file that a disk prompt asks for: the last open that found nothing names it, until a file
// put in meanwhile opens.
TEST_F(DosFilesTest, TheMissingFileIsTheLastNotFoundUntilAnOpenSucceeds) {
    EXPECT_EQ(files.missingFile(), "");
    pc::Fcb kelp = fcbFor("KELP", "EXE");
    EXPECT_EQ(files.open(&kelp), 0xFF);
    // The name comes back in lower case and with its dot, though the FCB asked in capitals.
    EXPECT_EQ(files.missingFile(), "kelp.exe");
    directory.write("KELP.EXE", recognisableBytes(100));
    pc::Fcb again = fcbFor("KELP", "EXE");
    ASSERT_EQ(files.open(&again), 0);
    EXPECT_EQ(files.missingFile(), "");
}

// A spelling equal to the asked one is taken first. Otherwise byte order decides, where capitals
// come before small letters: for VEL.EXE among vel.exe, Vel.exe and vEL.EXE, the V (0x56) of
// Vel.exe sorts before v (0x76).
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
        // Each case has a directory of its own, so that the spellings of one case are no
        // candidates in the next.
        ScratchDirectory here;
        for (size_t i = 0; i < c.present.size(); ++i) here.write(c.present[i], recognisableBytes(20, static_cast<uint8_t>(i)));
        DosFiles dos(here.path(), 'A');
        pc::Fcb fcb = fcbFor(c.askedName, c.askedExtension);
        ASSERT_EQ(dos.open(&fcb), 0);
        // The FCB does not show which host file was chosen, so the path that findFile gives is
        // compared.
        EXPECT_EQ(dos.findFile(fcb), here.file(c.opened)) << c.askedName << "." << c.askedExtension;
    }
}

TEST_F(DosFilesTest, SequentialReadGivesFullRecordsThenAZeroFilledPartOneThenEndOfFile) {
    std::vector<uint8_t> content = recognisableBytes(300, 1);
    directory.write("vel.exe", content);
    pc::Fcb fcb = fcbFor("VEL", "EXE");
    ASSERT_EQ(files.open(&fcb), 0);
    // With 256-byte records the 300 bytes make one whole record (result 0), then 44 bytes and 212
    // zeros (result 3), then nothing (result 1). The size is set after the open, which would
    // otherwise put 128 over it.
    fcb.recordSize = 256;
    fcb.currentRecord = 0;
    uint8_t area[256];
    files.setTransferAddress(area);
    EXPECT_EQ(files.readSequential(&fcb), 0);
    EXPECT_EQ(0, std::memcmp(area, content.data(), 256));
    // The area is filled with 0xEE again, so that the zeros found from byte 44 on must come from
    // the read and not from what was there before.
    std::memset(area, 0xEE, sizeof area);
    EXPECT_EQ(files.readSequential(&fcb), 3);
    EXPECT_EQ(0, std::memcmp(area, content.data() + 256, 44));
    EXPECT_EQ(area[44], 0);
    EXPECT_EQ(area[255], 0);
    std::memset(area, 0xEE, sizeof area);
    EXPECT_EQ(files.readSequential(&fcb), 1);
    EXPECT_EQ(area[0], 0xEE) << "nothing is read at the end of the file";
}

// One block read in records of 100 bytes: the file's size, where the read starts and how many
// records it asks for, then the expected result code and count. A partial last record, filled up
// with zeros, counts as a record read.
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
    // One byte more than the block needs, so that there is a 0xEE to look at behind the last
    // record even when all of them are read.
    std::vector<uint8_t> area(100 * c.records + 1, 0xEE);
    files.setTransferAddress(area.data());
    uint16_t count = c.records;
    EXPECT_EQ(files.readRandomBlock(&fcb, count), c.result);
    EXPECT_EQ(count, c.recordsRead);
    // The random record moves on by the records read, the partial one included, and stays where it
    // is when none is read.
    EXPECT_EQ(fcb.randomRecord, c.firstRecord + c.recordsRead);
    size_t start = 100 * c.firstRecord;
    // The bytes that come from the file; the rest of the records read must be zeros. For 9950
    // bytes from record 0 that is 9950 real bytes and 50 zeros. The inner min keeps the unsigned
    // subtraction from wrapping round when the start lies past the end.
    size_t real = std::min(c.fileBytes - std::min(c.fileBytes, start), size_t{100} * c.recordsRead);
    for (size_t i = 0; i < real; ++i) ASSERT_EQ(area[i], content[start + i]) << i;
    for (size_t i = real; i < size_t{100} * c.recordsRead; ++i) ASSERT_EQ(area[i], 0) << "zero fill at " << i;
    // When fewer records are read than asked, this byte lies inside the block: for 9900 bytes it
    // is area[9900], the start of the hundredth record, which must be left alone.
    EXPECT_EQ(area[100 * c.recordsRead], 0xEE) << "nothing beyond the records read";
}

// The host directory as a drive, whose files count the calls DOS makes of them, and which can run a hook between
// a lookup and the open that follows it.
class WatchedDrive : public Drive {
public:
    // Counts of the calls made on opened files. A test sets them back with an empty Calls before
    // the transfer it measures, which also drops what the open itself caused.
    struct Calls {
        int sizeChecks = 0;
        int reads = 0;
    };

    explicit WatchedDrive(const std::string& directory) : host_(HostDirectory::open(directory).value(), directory) {}
    // The hook runs after the host's lookup has its answer and before the caller gets it. Whatever
    // the hook changes in the directory is therefore unknown to the lookup but met by the open
    // that follows.
    std::optional<std::string> find(const DosName& name) override {
        std::optional<std::string> found = host_.find(name);
        if (afterFind) afterFind();
        return found;
    }
    // The host's file is wrapped so that its calls are counted. The wrapper refers to this drive's
    // calls member, so the drive has to outlive the files it opens.
    ErrorOr<std::unique_ptr<DriveFile>> open(const std::string& entry) override {
        std::unique_ptr<DriveFile> file = TRY(host_.open(entry));
        return std::unique_ptr<DriveFile>(std::make_unique<CountedFile>(std::move(file), calls));
    }
    Failure whyNotFound(const std::string& name) override { return host_.whyNotFound(name); }
    ErrorOr<void> lock() override { return host_.lock(); }
    std::pair<uint64_t, uint64_t> identity() const override { return host_.identity(); }
    std::string movedAway() const override { return host_.movedAway(); }
    std::vector<std::string> recoverStoppedWrites(const std::vector<std::string>& names,
                                                  const WriteFaults& faults) override {
        return host_.recoverStoppedWrites(names, faults);
    }
    const std::string& location() const override { return host_.location(); }

    Calls calls;
    // Empty unless a test sets it, which find checks before the call, since calling an empty
    // std::function throws.
    std::function<void()> afterFind;

private:
    // Passes each call on to the host's file and counts two of them, size() and read(). The size
    // remembered from the open, sizeAtOpen(), is not counted, so only fresh looks at the file's
    // size show up.
    class CountedFile : public DriveFile {
    public:
        CountedFile(std::unique_ptr<DriveFile> file, Calls& calls) : file_(std::move(file)), calls_(calls) {}
        uint64_t sizeAtOpen() const override { return file_->sizeAtOpen(); }
        DosTimestamp timestamp() const override { return file_->timestamp(); }
        uint64_t size() override {
            ++calls_.sizeChecks;
            return file_->size();
        }
        ErrorOr<size_t> read(uint64_t offset, uint8_t* bytes, size_t count) override {
            ++calls_.reads;
            return file_->read(offset, bytes, count);
        }
        const std::string& notWritable() const override { return file_->notWritable(); }
        ErrorOr<void> write(uint64_t offset, const uint8_t* bytes, size_t count, const WriteFaults& faults) override {
            return file_->write(offset, bytes, count, faults);
        }
        ErrorOr<void> setSize(uint64_t size) override { return file_->setSize(size); }
        ErrorOr<void> flush(const WriteFaults& faults) override { return file_->flush(faults); }
        ErrorOr<void> updateEntry(const WriteFaults& faults) override { return file_->updateEntry(faults); }
        ErrorOr<void> close() override { return file_->close(); }

    private:
        std::unique_ptr<DriveFile> file_;
        // A reference and not a copy, so that the test sees the counts on the drive it holds.
        Calls& calls_;
    };
    HostDrive host_;
};

TEST(DosFilesDriveTest, ATransferChecksTheSizeOnceAndReadsOnceWhateverItsRecordCount) {
    ScratchDirectory directory;
    directory.write("vel.exe", recognisableBytes(3000));
    auto watched = std::make_unique<WatchedDrive>(directory.path());
    // Taken before the pointer is moved into DosFiles. The move hands over ownership but leaves
    // the object where it is, so the reference holds for as long as files lives.
    WatchedDrive& drive = *watched;
    DosFiles files(std::move(watched), 'A');
    pc::Fcb fcb = fcbFor("VEL", "EXE");
    ASSERT_EQ(files.open(&fcb), 0);
    // Room for the largest block asked for, 160 records of 16 bytes.
    std::vector<uint8_t> area(2560);
    files.setTransferAddress(area.data());
    struct Case {
        const char* what;
        uint16_t recordSize;
        uint32_t firstRecord;
        uint16_t records;
        uint8_t result;
    };
    // In the 3000-byte file, 160 records of 16 bytes from record 10 are bytes 160 to 2719. From
    // record 100, at byte 1600, 1400 bytes remain: 87 whole records and 8 bytes of another, hence
    // result 3.
    const Case cases[] = {
        {"160 records within the file", 16, 10, 160, 0},
        {"records past the end, the last partial", 16, 100, 160, 3},
        {"one record", 128, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drive.calls = {};
        fcb.recordSize = c.recordSize;
        fcb.randomRecord = c.firstRecord;
        uint16_t count = c.records;
        EXPECT_EQ(files.readRandomBlock(&fcb, count), c.result);
        EXPECT_EQ(drive.calls.sizeChecks, 1);
        EXPECT_EQ(drive.calls.reads, 1);
    }
    // The record size is still 128 from the last case, so record 3 of block 0 is bytes 384 to 511,
    // well within the file.
    drive.calls = {};
    fcb.currentBlock = 0;
    fcb.currentRecord = 3;
    EXPECT_EQ(files.readSequential(&fcb), 0);
    EXPECT_EQ(drive.calls.sizeChecks, 1);
    EXPECT_EQ(drive.calls.reads, 1);
}

TEST(DosFilesDriveTest, ANameSwappedForSomethingElseBetweenTheLookupAndTheOpenDoesNotOpenNorWait) {
    // vel.exe is a regular file when DOS looks it up, and then becomes a FIFO (which an open for reading would
    // wait on for a writer), a directory, or a link to either.
    struct Case {
        const char* what;
        void (*swap)(const std::string& directory);
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& d) { mkfifo((d + "/vel.exe").c_str(), 0644); }},
        {"a directory", [](const std::string& d) { std::filesystem::create_directory(d + "/vel.exe"); }},
        {"a link to a FIFO",
         [](const std::string& d) {
             mkfifo((d + "/fifo").c_str(), 0644);
             std::filesystem::create_symlink(d + "/fifo", d + "/vel.exe");
         }},
        {"a link to a directory",
         [](const std::string& d) {
             std::filesystem::create_directory(d + "/folder");
             std::filesystem::create_symlink(d + "/folder", d + "/vel.exe");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory directory;
        directory.write("vel.exe", recognisableBytes(100));
        // In a child that an alarm ends, so that an open that waits fails the case instead of hanging the test.
        pid_t child = fork();
        if (child == 0) {
            // SIGALRM ends a process that does not handle it, so an open that waits for a writer
            // shows up in the parent as a child that did not exit by itself.
            alarm(5);
            auto watched = std::make_unique<WatchedDrive>(directory.path());
            std::string path = directory.path();
            // The old file goes first, because neither mkfifo nor a new link or directory can take
            // a name in use. The path is captured by value and the case by reference, which holds
            // because the hook runs within this turn of the loop.
            watched->afterFind = [&c, path] {
                std::remove((path + "/vel.exe").c_str());
                c.swap(path);
            };
            DosFiles files(std::move(watched), 'A');
            pc::Fcb fcb = fcbFor("VEL", "EXE");
            // _exit runs no destructors or exit handlers, so the child does not go on into the
            // rest of the parent's test. Code 0 stands for an open that was refused, 1 for one
            // that went through.
            _exit(files.open(&fcb) == 0xFF ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "the open waited until the alarm";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "it opened";
    }
}

TEST(DosFilesDriveTest, ALinkInTheDirectoryIsReadButNeverWritten) {
    // A link may lead out of the directory, which is all that a run may write.
    ScratchDirectory directory, elsewhere;
    elsewhere.write("outside.exe", recognisableBytes(64, 5));
    // The link lies in the directory under the name that DOS asks for, and its target is in
    // another one.
    std::filesystem::create_symlink(elsewhere.file("outside.exe"), directory.file("vel.exe"));
    DosFiles files(directory.path(), 'A');
    pc::Fcb fcb = fcbFor("VEL", "EXE");
    ASSERT_EQ(files.open(&fcb), 0);
    fcb.recordSize = 16;
    std::vector<uint8_t> area(64, 0);
    files.setTransferAddress(area.data());
    // Four records of 16 bytes are the whole 64-byte file, so the read ends with result 0 and not
    // with a partial record.
    uint16_t count = 4;
    ASSERT_EQ(files.readRandomBlock(&fcb, count), 0);
    EXPECT_EQ(area, recognisableBytes(64, 5));
    std::fill(area.begin(), area.end(), 0xAB);
    // The read moved the random record on to 4. Without this the write would aim past the end
    // instead of at the bytes just read.
    fcb.randomRecord = 0;
    count = 4;
    // The program gets result 1, the same code as for a full disk. The actual cause is kept apart
    // from it, in writeFailures().
    EXPECT_EQ(files.writeRandomBlock(&fcb, count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(elsewhere.read("outside.exe"), recognisableBytes(64, 5));
    ASSERT_EQ(files.writeFailures().size(), 1u);
    EXPECT_EQ(files.writeFailures()[0].second,
              "it is a symbolic link, and only files in the directory itself are written");
}

TEST(DosFilesDriveTest, WhyANameIsNotFoundSaysWhyTheDirectoryCannotBeListed) {
    // No descriptor left for a listing of the directory (every one the process may have is in use): the name is
    // not found, and why says what stopped the listing, not "not found".
    ScratchDirectory scratch;
    scratch.write("VEL.EXE", recognisableBytes(10));
    // The drive is made while descriptors can still be had, so that the listing is what fails
    // later and not the making of the drive.
    std::shared_ptr<HostDrive> drive = hostDriveAt(scratch.path());
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Only the soft limit is lowered. The hard one stays, which lets the process raise the soft
    // limit again below.
    struct rlimit tight = limit;
    tight.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> taken;
    // Opens until an open fails, which leaves no descriptor free under the limit.
    for (int descriptor; (descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(descriptor);
    Failure why = drive->whyNotFound("kelp.exe");
    // Asked in another spelling than the VEL.EXE on the disk, so that a look at the exact name
    // cannot find it.
    std::optional<std::string> found = drive->find(DosName::of("Vel.exe"));
    // The answers are held in variables, and the descriptors and the limit are given back before
    // anything is checked, so that a failed check does not leave the process short of descriptors.
    for (int descriptor : taken) close(descriptor);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(why.message, "the directory cannot be read: Too many open files");
    EXPECT_EQ(why.code, EMFILE);
    EXPECT_EQ(found, std::nullopt) << "a name found only through the listing";
    // With descriptors again, the same drive answers as the listing says.
    Failure missing = drive->whyNotFound("kelp.exe");
    EXPECT_EQ(missing.message, "not found");
    EXPECT_EQ(missing.code, ENOENT) << "nothing stands under the name";
    EXPECT_EQ(drive->find(DosName::of("Vel.exe")), "VEL.EXE");
}

TEST(DosFilesDriveTest, ADirectoryThatCouldNotBeOpenedIsWordedByThatOpensCause) {
    ScratchDirectory scratch;
    // The drive is made for a name that does not exist yet. The directory created on the next line
    // comes too late: the drive keeps to the failure of its first open, both in its lookups and in
    // the cause it gives.
    std::shared_ptr<HostDrive> drive = hostDriveAt(scratch.file("gone"));
    std::filesystem::create_directory(scratch.file("gone"));
    Failure why = drive->whyNotFound("vel.exe");
    EXPECT_EQ(why.message, "the directory cannot be read: No such file or directory");
    EXPECT_EQ(why.code, ENOENT) << "the directory's own open's errno";
    EXPECT_EQ(drive->find(DosName::of("vel.exe")), std::nullopt);
    EXPECT_EQ(drive->movedAway(), "the directory could not be opened");
}

TEST(DosFilesDriveTest, ADirectoryRenamedOrReplacedDuringTheRunIsNotWritten) {
    // The run locked work/ and read vel.exe in it; before the write, work/ is renamed, and a link to another copy
    // or a fresh copy may take its name. Neither the directory that was locked nor the one now named is written.
    struct Case {
        const char* what;
        void (*replace)(const std::string& work, const std::string& elsewhere);
        const char* cause;
    };
    const Case cases[] = {
        {"renamed", [](const std::string&, const std::string&) {},
         "the directory was renamed or removed during the run (No such file or directory)"},
        {"replaced by a link to another copy",
         [](const std::string& work, const std::string& elsewhere) { std::filesystem::create_symlink(elsewhere, work); },
         "the directory was replaced during the run: its name now stands for another directory"},
        {"replaced by a fresh copy",
         [](const std::string& work, const std::string& elsewhere) {
             std::filesystem::create_directory(work);
             std::filesystem::copy_file(elsewhere + "/vel.exe", work + "/vel.exe");
         },
         "the directory was replaced during the run: its name now stands for another directory"},
    };
    std::vector<uint8_t> content = recognisableBytes(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        // work.old is the name that the hook gives to the locked directory, and elsewhere holds
        // the other copy, with the same bytes in its vel.exe.
        std::string work = scratch.file("work"), old = scratch.file("work.old"), elsewhere = scratch.file("elsewhere");
        for (const std::string& folder : {work, elsewhere}) {
            std::filesystem::create_directory(folder);
            std::ofstream(folder + "/vel.exe", std::ios::binary)
                .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        }
        // The directory is opened and locked before DosFiles is made, and the same object is
        // handed to it, so the lock belongs to the directory that was opened and not to whatever
        // has its name later.
        std::shared_ptr<HostDirectory> locked = HostDirectory::open(work).value();
        ASSERT_TRUE(locked->lock());
        DosFiles files(work, 'A', locked);
        pc::Fcb fcb = fcbFor("VEL", "EXE");
        ASSERT_EQ(files.open(&fcb), 0);
        // Runs inside writeRandomBlock, after the file was opened. It captures the paths by
        // reference, which holds because they are declared before files and so outlive it.
        files.faults().duringWrite = [&](const std::string&) {
            std::filesystem::rename(work, old);
            c.replace(work, elsewhere);
        };
        std::vector<uint8_t> records(48, 0xAB);
        fcb.recordSize = 16;
        fcb.randomRecord = 2;
        files.setTransferAddress(records.data());
        uint16_t count = 3;
        EXPECT_EQ(files.writeRandomBlock(&fcb, count), 1);
        EXPECT_EQ(count, 0);
        ASSERT_EQ(files.writeFailures().size(), 1u);
        EXPECT_EQ(files.writeFailures()[0].second, c.cause);
        // After the rename, work.old is the directory that was locked. Its file and the other copy
        // must both still have the old bytes, though the write had 48 bytes of 0xAB ready.
        for (const std::string& folder : {old, elsewhere}) {
            std::ifstream in(folder + "/vel.exe", std::ios::binary);
            EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), content) << folder;
        }
    }
}

// Result 0 means that all the records asked for were whole, 3 that the last one was partial, and 1
// that the file ended first. 10000 bytes give 100 whole records, 9999 give 99 and a partial one
// that still counts, and 9900 give just 99, hence result 1.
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
                             // GoogleTest needs a different name for each case, made of letters,
                             // digits and underscores, such as 9950Bytes_Record0_Count100. Two
                             // rows that differed in their expected values alone would clash.
                             const BlockReadCase& c = info.param;
                             return std::to_string(c.fileBytes) + "Bytes_Record" + std::to_string(c.firstRecord) +
                                    "_Count" + std::to_string(c.records);
                         });

// A 200-byte file of recognisable bytes, opened, with three records of 0xAB to be written at record 2 (bytes 32
// to 79) in 16-byte records.
struct BlockWrite {
    // Declared ahead of files, which is constructed from its path.
    ScratchDirectory directory;
    DosFiles files{directory.path(), 'A'};
    std::vector<uint8_t> content = recognisableBytes(200);
    // This is the transfer area itself, so a test that changes these bytes after the constructor
    // changes what the next write puts in the file.
    std::vector<uint8_t> records = std::vector<uint8_t>(48, 0xAB);
    pc::Fcb fcb = fcbFor("VEL", "EXE");

    BlockWrite() {
        directory.write("vel.exe", content);
        // An EXPECT, because a failed ASSERT returns from the function, which a constructor does
        // not allow. The record fields are set after the open, which resets the record size.
        EXPECT_EQ(files.open(&fcb), 0);
        fcb.recordSize = 16;
        fcb.randomRecord = 2;
        files.setTransferAddress(records.data());
    }
    // The file with the first recordsWritten of the three records in it.
    std::vector<uint8_t> withRecords(size_t recordsWritten) const {
        std::vector<uint8_t> expected = content;
        // Record 2 of 16 bytes starts at byte 32. For two records the bytes 32 to 63 are replaced;
        // for none the range is empty and the old content comes back unchanged.
        std::fill(expected.begin() + 32, expected.begin() + 32 + 16 * static_cast<long>(recordsWritten), 0xAB);
        return expected;
    }
};

TEST(DosFilesWriteTest, ABlockWriteGoesToTheFileWholeOrNotAtAll) {
    struct Case {
        const char* name;
        void (*arrange)(BlockWrite&);
        uint8_t result;
        uint16_t recordsWritten;  // also the records that the file then holds
    };
    // Two kinds of failure share result 1. When the host fails, the old bytes go back and the
    // count is 0; when DOS itself stops early, the record already written stays and is counted.
    const Case cases[] = {
        {"no fault", [](BlockWrite&) {}, 0, 3},
        {"the host disk full after two records: the two are put back",
         [](BlockWrite& w) { w.files.faults().recordsUntilDiskFull = 2; }, 1, 0},
        {"the host disk full before any record", [](BlockWrite& w) { w.files.faults().recordsUntilDiskFull = 0; }, 1,
         0},
        {"the flush to the disk fails: the old bytes are put back",
         [](BlockWrite& w) { w.files.faults().flushFails = true; }, 1, 0},
        {"DOS stops after one record, as on a failing disk, and leaves it",
         [](BlockWrite& w) { w.files.faults().nextWriteStopsAfterRecords = 1; }, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh file and a fresh DosFiles for each case, so that no fault or changed byte
        // carries over to the next.
        BlockWrite write;
        c.arrange(write);
        uint16_t count = 3;
        EXPECT_EQ(write.files.writeRandomBlock(&write.fcb, count), c.result);
        EXPECT_EQ(count, c.recordsWritten);
        // The random record moves on by what was written: from 2 to 5 without a fault, to 3 after
        // the early stop, and not at all after a write that was put back.
        EXPECT_EQ(write.fcb.randomRecord, 2u + c.recordsWritten);
        EXPECT_EQ(write.fcb.fileSize, 200u);
        EXPECT_EQ(write.directory.read("vel.exe"), write.withRecords(c.recordsWritten));
        EXPECT_EQ(write.files.close(&write.fcb), 0);
    }
}

TEST(DosFilesWriteTest, RecordsWrittenPastTheEndAreReadBackThroughTheSameOpen) {
    // The 200-byte file grows to 240 bytes by three records at byte 192; a read of them gives all three whole.
    BlockWrite write;
    write.fcb.randomRecord = 12;
    uint16_t count = 3;
    ASSERT_EQ(write.files.writeRandomBlock(&write.fcb, count), 0);
    // A buffer of its own, so that the bytes compared below come from the file and are not those
    // left over from the write.
    std::vector<uint8_t> back(48, 0);
    write.files.setTransferAddress(back.data());
    // The write moved the random record on to 15, so it is set back to 12.
    write.fcb.randomRecord = 12;
    count = 3;
    // A read that went by the size at the open, 200 bytes, would find only 8 bytes from byte 192
    // on. It has to see the grown file.
    EXPECT_EQ(write.files.readRandomBlock(&write.fcb, count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(back, std::vector<uint8_t>(48, 0xAB));
}

TEST(DosFilesWriteTest, AJournalWhoseOldBytesCouldNotBeFlushedStaysWhenTheRunEnds) {
    // Every flush fails: the write fails, its old bytes go back but are not known to be on the disk, so the
    // journal stays past the end of the run for the next one, which finds the old bytes and only removes it.
    ScratchDirectory directory;
    directory.write("vel.exe", recognisableBytes(200));
    {
        // The inner scope ends this DosFiles, and with it the run, before the journal is looked
        // for.
        DosFiles files(directory.path(), 'A');
        files.faults().flushFails = true;
        std::vector<uint8_t> records(48, 0xAB);
        pc::Fcb fcb = fcbFor("VEL", "EXE");
        ASSERT_EQ(files.open(&fcb), 0);
        fcb.recordSize = 16;
        fcb.randomRecord = 2;
        files.setTransferAddress(records.data());
        uint16_t count = 3;
        EXPECT_EQ(files.writeRandomBlock(&fcb, count), 1);
        files.close(&fcb);
    }
    EXPECT_TRUE(directory.exists(hostJournalName));
    // A second DosFiles on the same directory plays the next run. Its faults are its own, so its
    // flushes are not made to fail.
    DosFiles next(directory.path(), 'A');
    EXPECT_EQ(next.recoverStoppedWrites({"vel.exe"}), std::vector<std::string>{});
    EXPECT_FALSE(directory.exists(hostJournalName));
    EXPECT_EQ(directory.read("vel.exe"), recognisableBytes(200));
}

TEST(DosFilesWriteTest, AWriteThatChangesNoByteIsAFailedWriteWhenItsFlushFails) {
    // The same bytes again take no journal, but they count as written only once they are on the disk.
    BlockWrite write;
    // The file's own bytes 32 to 79 go into the transfer area, so the write puts back exactly what
    // is already there.
    std::copy_n(write.content.begin() + 32, 48, write.records.begin());
    write.files.faults().flushFails = true;
    uint16_t count = 3;
    EXPECT_EQ(write.files.writeRandomBlock(&write.fcb, count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(write.files.writeFailures().size(), 1u);
    EXPECT_FALSE(write.directory.exists(hostJournalName));
    // The same write once more, now with a working flush. The failed one left the random record at
    // 2, so it need not be set again.
    write.files.faults().flushFails = false;
    count = 3;
    EXPECT_EQ(write.files.writeRandomBlock(&write.fcb, count), 0);
    EXPECT_EQ(count, 3);
}

TEST(DosFilesWriteTest, AFailedWriteWhoseOldBytesWentBackLeavesNoJournalInTheWayOfTheNextFile) {
    // vel.exe's write finds the disk full after two records and puts them back; kelp.exe's write of one record,
    // in the same run, then goes through.
    BlockWrite write;
    write.directory.write("kelp.exe", recognisableBytes(100, 7));
    write.files.faults().recordsUntilDiskFull = 2;
    uint16_t count = 3;
    ASSERT_EQ(write.files.writeRandomBlock(&write.fcb, count), 1);
    EXPECT_EQ(write.directory.read("vel.exe"), write.content);
    // The old bytes went back and this time the flush was not made to fail, so the journal has
    // done its work. One left behind would belong to vel.exe while kelp.exe is written.
    EXPECT_FALSE(write.directory.exists(hostJournalName));
    pc::Fcb kelp = fcbFor("KELP", "EXE");
    ASSERT_EQ(write.files.open(&kelp), 0);
    kelp.recordSize = 16;
    kelp.randomRecord = 1;
    count = 1;
    // The transfer address is still the one set by BlockWrite, so the first 16 bytes of 0xAB go to
    // record 1, bytes 16 to 31.
    EXPECT_EQ(write.files.writeRandomBlock(&kelp, count), 0);
    std::vector<uint8_t> expected = recognisableBytes(100, 7);
    std::fill_n(expected.begin() + 16, 16, 0xAB);
    EXPECT_EQ(write.directory.read("kelp.exe"), expected);
}

TEST(DosFilesWriteTest, ABlockWritePastTheEndThatFailsLeavesTheFileItsOldLength) {
    BlockWrite write;
    write.fcb.randomRecord = 11;  // bytes 176 to 223: the write would grow the 200-byte file
    // The two records that still fit are bytes 176 to 207, which pass the old end at 200 by 8
    // bytes. Putting back the old bytes is not enough here: the length has to go back too.
    write.files.faults().recordsUntilDiskFull = 2;
    uint16_t count = 3;
    EXPECT_EQ(write.files.writeRandomBlock(&write.fcb, count), 1);
    EXPECT_EQ(count, 0);
    // The comparison covers the length as well as the bytes.
    EXPECT_EQ(write.directory.read("vel.exe"), write.content);
}

TEST(DosFilesWriteTest, AWritePastTheFileSizeLimitIsRefusedBeforeAnyByteGoes) {
    // The limit cuts the block in two; a child process takes it, so that the test's own process keeps none.
    BlockWrite write;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The write covers bytes 32 to 79, so a limit of 50 bytes falls inside it. A plain write
        // would put in the first 18 bytes, and going on at the limit would raise SIGXFSZ, which
        // ends the process by default.
        struct rlimit limit = {50, 50};
        setrlimit(RLIMIT_FSIZE, &limit);
        uint16_t count = 3;
        uint8_t result = write.files.writeRandomBlock(&write.fcb, count);
        // The child reports both the result and the count through its exit code, since its
        // variables are copies that the parent does not see.
        _exit(result == 1 && count == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "no SIGXFSZ: the write is not tried";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "disk full, no record written";
    EXPECT_EQ(write.directory.read("vel.exe"), write.content);
}

TEST(DosFilesWriteTest, TransfersGoToTheFileThatWasOpenedWhateverTakesItsNameLater) {
    // Between the read and the write, vel.exe is renamed and a link to a file elsewhere takes its name.
    BlockWrite write;
    ScratchDirectory elsewhere;
    elsewhere.write("other", recognisableBytes(200, 9));
    std::string directory = write.directory.path();
    std::string other = elsewhere.file("other");
    // Set before the first read but run by the write, so the first read still finds vel.exe in
    // place. The paths are captured by value.
    write.files.faults().duringWrite = [directory, other](const std::string&) {
        std::filesystem::rename(directory + "/vel.exe", directory + "/vel.old");
        std::filesystem::create_symlink(other, directory + "/vel.exe");
    };
    uint8_t area[48];
    write.files.setTransferAddress(area);
    uint16_t count = 3;
    ASSERT_EQ(write.files.readRandomBlock(&write.fcb, count), 0);
    // The first read moved the random record on to 5; the write has to go back to the same three
    // records.
    write.fcb.randomRecord = 2;
    write.files.setTransferAddress(write.records.data());
    count = 3;
    // The write succeeds, unlike one after the directory itself was renamed. Here the directory is
    // still the one opened, and the open file is followed whatever its name is now.
    EXPECT_EQ(write.files.writeRandomBlock(&write.fcb, count), 0);
    // A read after the swap still reads the file that was opened.
    write.fcb.randomRecord = 2;
    write.files.setTransferAddress(area);
    count = 3;
    ASSERT_EQ(write.files.readRandomBlock(&write.fcb, count), 0);
    // The new records are read back, which the file that the link leads to does not hold.
    EXPECT_EQ(std::vector<uint8_t>(area, area + 48), write.records);
    EXPECT_EQ(write.files.close(&write.fcb), 0);
    EXPECT_EQ(elsewhere.read("other"), recognisableBytes(200, 9));
    EXPECT_EQ(write.directory.read("vel.old"), write.withRecords(3));
}

// Here the names stand for a FIFO and a directory before the lookup, where the swap test changes
// them between the lookup and the open.
TEST_F(DosFilesTest, ANameThatIsNoRegularFileDoesNotOpen) {
    ASSERT_EQ(mkfifo(directory.file("vel.exe").c_str(), 0644), 0);
    std::filesystem::create_directory(directory.file("kelp.exe"));
    pc::Fcb fifo = fcbFor("VEL", "EXE");
    EXPECT_EQ(files.open(&fifo), 0xFF) << "and does not wait for a writer";
    pc::Fcb folder = fcbFor("KELP", "EXE");
    EXPECT_EQ(files.open(&folder), 0xFF);
}

TEST_F(DosFilesTest, AFileThatMayNotBeWrittenOpensAndItsWritesFail) {
    // Read-only by its permission bits, or by the fault list, whose names match without regard to case.
    struct Case {
        const char* hostName;
        bool byPermission;
    };
    // The second case mixes three spellings, Kelp.Exe on the host, KELP.exe in the fault list and
    // kelp.exe in the FCB, and they must all be taken as one file.
    for (const Case& c : {Case{"kelp.exe", true}, Case{"Kelp.Exe", false}}) {
        ScratchDirectory own;
        DosFiles dos(own.path(), 'A');
        std::vector<uint8_t> content = recognisableBytes(64);
        own.write(c.hostName, content);
        if (c.byPermission) chmod(own.file(c.hostName).c_str(), 0444);
        else dos.faults().readOnly.insert("KELP.exe");
        pc::Fcb fcb = fcbFor("kelp", "exe");
        // As with a link, the open succeeds and the refusal comes with the write, so a program can
        // still read such a file.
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
    // The file exists and the name is right, so the close fails for want of an open and not for
    // want of a file.
    pc::Fcb never = fcbFor("VEL", "EXE");
    EXPECT_EQ(files.close(&never), 0xFF);
    pc::Fcb fcb = fcbFor("VEL", "EXE");
    ASSERT_EQ(files.open(&fcb), 0);
    // Set after the open, so that this FCB would otherwise close.
    files.faults().closeFails = true;
    EXPECT_EQ(files.close(&fcb), 0xFF);
}

// Counted from 0, so A is 0 and C is 2, whereas the drive number that an open puts in the FCB
// counts from 1. The drive letter may be given in lower case.
TEST_F(DosFilesTest, CurrentDriveIsTheDefaultDrivesNumber) {
    DosFiles onC(directory.path(), 'c');
    EXPECT_EQ(files.currentDrive(), 0);
    EXPECT_EQ(onC.currentDrive(), 2);
}

}  // namespace
