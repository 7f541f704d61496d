// The emulated DOS's writes under a kill: a write stopped at any step (between two pages of the file, while its
// journal is written, while old bytes go back) leaves a file that the next run finds whole old or whole new.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>

#include "pc/emulated/dos_files.h"
#include "pc/emulated/durable_write.h"
#include "pc/emulated/host_drive.h"
#include "tests/support/case_names.h"
#include "tests/support/fixtures.h"
#include "tests/support/stopped_write.h"

namespace {

// A 12,288-byte vel.exe and a write of 4,400 bytes at byte 4,000 (16-byte records 250 to 524): across the page
// boundaries at 4,096 and 8,192, so that a kill between two pages leaves new bytes before it and old after.
constexpr size_t fileBytes = 12288;
constexpr size_t writeStart = 4000;
constexpr size_t writeBytes = 4400;
const std::vector<uint8_t> oldFile = recognisableBytes(fileBytes, 1);
const std::vector<uint8_t> newFile = [] {
    std::vector<uint8_t> bytes = oldFile;
    std::vector<uint8_t> written = recognisableBytes(writeBytes, 0x80);
    std::copy(written.begin(), written.end(), bytes.begin() + writeStart);
    return bytes;
}();

// The file with the new bytes from one offset to another and the old ones elsewhere.
std::vector<uint8_t> mixed(size_t newFrom, size_t newTo) {
    std::vector<uint8_t> bytes = oldFile;
    std::copy(newFile.begin() + static_cast<long>(newFrom), newFile.begin() + static_cast<long>(newTo),
              bytes.begin() + static_cast<long>(newFrom));
    return bytes;
}

// Writes the new bytes into vel.exe through the emulated DOS, with the flush fault and the kill arranged.
void writeWith(const std::string& directory, bool flushFails, std::function<void(WriteStep, uint64_t)> hook) {
    std::vector<uint8_t> records(newFile.begin() + writeStart, newFile.begin() + writeStart + writeBytes);
    writeThroughDos(directory, "VEL", "EXE", writeStart, records, std::move(hook), flushFails);
}

struct KillCase {
    const char* name;
    bool flushFails;
    WriteStep step;
    uint64_t offset;
    std::vector<uint8_t> (*killedWith)();  // the file as the kill left it
    bool putBack;                          // the next run finds a mix and puts the old bytes back
    bool endsNew;                          // ... or finds it whole new and keeps it
};

class KillTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(KillTest, TheNextRunFindsTheFileWholeOldOrWholeNew) {
    const KillCase& c = GetParam();
    ScratchDirectory directory;
    directory.write("vel.exe", oldFile);
    ASSERT_TRUE(killedAt([&] { writeWith(directory.path(), c.flushFails, killAt(c.step, c.offset)); }));
    EXPECT_EQ(directory.read("vel.exe"), c.killedWith()) << "as the kill left it";
    EXPECT_TRUE(directory.exists(hostJournalName)) << "the journal is there for the next run";

    DosFiles next(directory.path(), 'A');
    std::vector<std::string> lines = next.recoverStoppedWrites({"vel.exe"});
    EXPECT_EQ(directory.read("vel.exe"), c.endsNew ? newFile : oldFile);
    EXPECT_FALSE(directory.exists(hostJournalName));
    std::vector<std::string> said;
    if (c.putBack)
        said.push_back(directory.path() +
                       "/vel.exe: a run was stopped in the middle of writing it; its old bytes were put back from the "
                       "journal");
    EXPECT_EQ(lines, said);
    // Nothing is left in the way: the write goes through now.
    writeWith(directory.path(), false, nullptr);
    EXPECT_EQ(directory.read("vel.exe"), newFile);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KillTest,
    ::testing::Values(
        KillCase{"while the journal is written", false, WriteStep::journalPartWritten, 0, [] { return oldFile; },
                 false, false},
        KillCase{"with the journal on the disk, the file untouched", false, WriteStep::journalOnDisk, 0,
                 [] { return oldFile; }, false, false},
        KillCase{"between the first two pages", false, WriteStep::betweenPages, 4096,
                 [] { return mixed(writeStart, 4096); }, true, false},
        KillCase{"between the last two pages", false, WriteStep::betweenPages, 8192,
                 [] { return mixed(writeStart, 8192); }, true, false},
        KillCase{"written, before the flush", false, WriteStep::fileWritten, 0, [] { return newFile; }, false, true},
        KillCase{"flushed, before the journal goes", false, WriteStep::fileOnDisk, 0, [] { return newFile; }, false,
                 true},
        KillCase{"the flush failed, the old bytes going back", true, WriteStep::putBackBetweenPages, 4096,
                 [] { return mixed(4096, writeStart + writeBytes); }, true, false}),
    NameOfCase{});

TEST(KillTest, AKillWhileTheNextRunPutsTheOldBytesBackLeavesTheJournalForTheRunAfter) {
    ScratchDirectory directory;
    directory.write("vel.exe", oldFile);
    ASSERT_TRUE(killedAt([&] { writeWith(directory.path(), false, killAt(WriteStep::betweenPages, 8192)); }));
    ASSERT_EQ(directory.read("vel.exe"), mixed(writeStart, 8192));
    // The next run puts the old bytes back from byte 4,000 on and is killed at the page boundary 4,096.
    ASSERT_TRUE(killedAt([&] {
        DosFiles files(directory.path(), 'A');
        files.faults().atWriteStep = killAt(WriteStep::putBackBetweenPages, 4096);
        files.recoverStoppedWrites({"vel.exe"});
    }));
    EXPECT_EQ(directory.read("vel.exe"), mixed(4096, 8192));
    DosFiles after(directory.path(), 'A');
    EXPECT_EQ(after.recoverStoppedWrites({"vel.exe"}).size(), 1u);
    EXPECT_EQ(directory.read("vel.exe"), oldFile);
    EXPECT_FALSE(directory.exists(hostJournalName));
}

TEST(KillTest, AJournalThatNoLongerFitsItsFileIsKeptAndWritesNothing) {
    // After the kill the file is replaced by another copy (or changed by something else, or a new file takes the
    // old one's inode number): its bytes are no mix of the write's old and new ones, and putting the old ones
    // back would damage it.
    struct Case {
        const char* name;
        void (*change)(const ScratchDirectory&);
        const char* cause;
    };
    const Case cases[] = {
        {"another file in its place",
         [](const ScratchDirectory& d) {
             std::rename(d.file("vel.exe").c_str(), d.file("vel.old").c_str());
             d.write("vel.exe", recognisableBytes(fileBytes, 9));
         },
         "not used, and left as it is: it is for no file that a run writes here"},
        {"the same file changed since",
         [](const ScratchDirectory& d) {
             FILE* file = std::fopen(d.file("vel.exe").c_str(), "r+b");
             std::fseek(file, 5000, SEEK_SET);
             std::fputc(0x5A ^ newFile[5000] ^ oldFile[5000], file);
             std::fclose(file);
         },
         "left by a run that was stopped in the middle of writing DIR/vel.exe, and not used: it was changed since, by "
         "something else"},
        {"gone", [](const ScratchDirectory& d) { std::remove(d.file("vel.exe").c_str()); },
         "not used, and left as it is: it is for no file that a run writes here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory;
        directory.write("vel.exe", oldFile);
        ASSERT_TRUE(killedAt([&] { writeWith(directory.path(), false, killAt(WriteStep::betweenPages, 8192)); }));
        c.change(directory);
        std::vector<uint8_t> left = directory.exists("vel.exe") ? directory.read("vel.exe") : std::vector<uint8_t>{};
        DosFiles next(directory.path(), 'A');
        std::vector<std::string> lines = next.recoverStoppedWrites({"vel.exe"});
        ASSERT_EQ(lines.size(), 1u);
        std::string said = c.cause;
        if (size_t at = said.find("DIR"); at != std::string::npos) said.replace(at, 3, directory.path());
        EXPECT_EQ(lines[0].rfind(directory.file(hostJournalName) + ": " + said, 0), 0u) << lines[0];
        EXPECT_TRUE(directory.exists(hostJournalName));
        if (!left.empty()) {
            EXPECT_EQ(directory.read("vel.exe"), left);
        }
        // While it stays, no write goes to the directory, and the failure says why.
        if (left.empty()) directory.write("vel.exe", oldFile);
        std::vector<uint8_t> before = directory.read("vel.exe");
        writeWith(directory.path(), false, nullptr);
        EXPECT_EQ(directory.read("vel.exe"), before);
    }
}

}  // namespace

namespace {

TEST(DurableWriteTest, PiecesAtSeveralPlacesOfOneFileGoInWholeOrNotAtAll) {
    // As a file's bytes on a disk image lie in clusters at several places of the image: one write of two pieces,
    // with the journal beside the image under a name of its own, killed between two pages of the first piece.
    ScratchDirectory directory;
    directory.write("disk.img", oldFile);
    std::vector<uint8_t> first = recognisableBytes(300, 0x40), second = recognisableBytes(200, 0x90);
    std::vector<uint8_t> written = oldFile;
    std::copy(first.begin(), first.end(), written.begin() + 3900);
    std::copy(second.begin(), second.end(), written.begin() + 10000);
    const std::vector<WritePiece> pieces = {{3900, first.data(), first.size()}, {10000, second.data(), second.size()}};
    auto write = [&](const WriteFaults& faults) {
        int image = open(directory.file("disk.img").c_str(), O_RDWR);
        int folder = open(directory.path().c_str(), O_RDONLY | O_DIRECTORY);
        ErrorOr<void> written = writeDurably(image, "disk.img", JournalPlace{folder, ".disk.img-journal"}, pieces, faults);
        std::string cause = written ? "" : written.error();
        close(image);
        close(folder);
        return cause;
    };
    WriteFaults stopped;
    stopped.atStep = killAt(WriteStep::betweenPages, 4096);
    ASSERT_TRUE(killedAt([&] { write(stopped); }));
    std::vector<uint8_t> torn = oldFile;
    std::copy(first.begin(), first.begin() + 196, torn.begin() + 3900);
    EXPECT_EQ(directory.read("disk.img"), torn);

    int folder = open(directory.path().c_str(), O_RDONLY | O_DIRECTORY);
    int image = open(directory.file("disk.img").c_str(), O_RDWR);
    JournalTarget target{image, "disk.img", false, {{3900, 300}, {10000, 200}}};
    JournalRecovery recovery = recoverJournal(JournalPlace{folder, ".disk.img-journal"}, {target}, WriteFaults{});
    close(image);
    close(folder);
    EXPECT_EQ(recovery.outcome, JournalRecovery::putBack);
    EXPECT_EQ(recovery.filePath, "disk.img");
    EXPECT_EQ(directory.read("disk.img"), oldFile);
    EXPECT_FALSE(directory.exists(".disk.img-journal"));

    EXPECT_EQ(write(WriteFaults{}), "");
    EXPECT_EQ(directory.read("disk.img"), written);
    EXPECT_FALSE(directory.exists(".disk.img-journal"));
}

TEST(DurableWriteTest, AWriteOfUpTo64KBAtOnceGoesAndALargerOneIsRefusedUntouched) {
    // A DOS transfer area is one 64 KB segment: no write of the emulated DOS is larger, and so no journal.
    for (size_t count : {largestDurableWriteBytes, largestDurableWriteBytes + 1}) {
        SCOPED_TRACE(count);
        ScratchDirectory directory;
        std::vector<uint8_t> old = recognisableBytes(count + 100, 1), bytes = recognisableBytes(count, 2);
        directory.write("big.bin", old);
        int file = open(directory.file("big.bin").c_str(), O_RDWR);
        int folder = open(directory.path().c_str(), O_RDONLY | O_DIRECTORY);
        ErrorOr<void> written = writeDurably(file, "big.bin", JournalPlace{folder, hostJournalName},
                                             {WritePiece{50, bytes.data(), bytes.size()}}, WriteFaults{});
        std::string cause = written ? "" : written.error();
        close(file);
        close(folder);
        std::vector<uint8_t> expected = old;
        if (count == largestDurableWriteBytes) {
            EXPECT_EQ(cause, "");
            std::copy(bytes.begin(), bytes.end(), expected.begin() + 50);
        } else {
            EXPECT_EQ(cause, "a write of 65537 bytes at once is more than the 65536 that one write takes");
        }
        EXPECT_EQ(directory.read("big.bin"), expected);
        EXPECT_FALSE(directory.exists(hostJournalName));
    }
}

TEST(DurableWriteTest, AWriteUpToTheFileSizeLimitGoesAndOnePastItIsRefusedUntouched) {
    // In a child process, which takes the limit (and asks for it anew): 100 bytes ending at the limit, then at
    // one byte past it, which would make the file one byte longer than the limit lets it be.
    constexpr size_t limitBytes = 8000;
    for (size_t offset : {limitBytes - 100, limitBytes - 99}) {
        SCOPED_TRACE(offset);
        ScratchDirectory directory;
        std::vector<uint8_t> old = recognisableBytes(limitBytes - 50, 1), bytes = recognisableBytes(100, 2);
        directory.write("vel.exe", old);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct rlimit limit = {limitBytes, limitBytes};
            setrlimit(RLIMIT_FSIZE, &limit);
            int file = open(directory.file("vel.exe").c_str(), O_RDWR);
            int folder = open(directory.path().c_str(), O_RDONLY | O_DIRECTORY);
            ErrorOr<void> written = writeDurably(file, "vel.exe", JournalPlace{folder, hostJournalName},
                                                 {WritePiece{offset, bytes.data(), bytes.size()}}, WriteFaults{});
            _exit(written ? 0 : written.code() == EFBIG ? 1 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "no SIGXFSZ: a write past the limit is not tried";
        std::vector<uint8_t> expected = old;
        if (offset + bytes.size() == limitBytes) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            expected.resize(limitBytes);
            std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<long>(offset));
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1) << "refused as too large (EFBIG)";
        }
        EXPECT_EQ(directory.read("vel.exe"), expected);
        EXPECT_FALSE(directory.exists(hostJournalName));
    }
}

TEST(DurableWriteTest, AWriteThatLengthensAFileKilledPartWayLeavesItItsOldLength) {
    // 4,400 bytes after the end of a 4,000-byte file, killed at the page boundary 4,096: the file is 96 bytes
    // longer, all of them new; the next run gives it back its old length.
    ScratchDirectory directory;
    std::vector<uint8_t> old = recognisableBytes(4000, 1), bytes = recognisableBytes(4400, 2);
    directory.write("vel.exe", old);
    ASSERT_TRUE(killedAt([&] {
        writeThroughDos(directory.path(), "VEL", "EXE", 4000, bytes, killAt(WriteStep::betweenPages, 4096));
    }));
    ASSERT_EQ(directory.read("vel.exe").size(), 4096u);
    DosFiles next(directory.path(), 'A');
    EXPECT_EQ(next.recoverStoppedWrites({"vel.exe"}).size(), 1u);
    EXPECT_EQ(directory.read("vel.exe"), old);
    EXPECT_FALSE(directory.exists(hostJournalName));
}

TEST(KillTest, AKillInTheNextFilesWriteOverTheKeptJournalLeavesEachFileWhole) {
    // One run writes vel.exe, then kelp.exe, whose journal is written over the one vel.exe's whole write left.
    // Killed as that journal is written (half of it there), or between two pages of kelp.exe: vel.exe stays new,
    // kelp.exe ends old, and no journal stays.
    for (WriteStep step : {WriteStep::journalPartWritten, WriteStep::betweenPages}) {
        SCOPED_TRACE(static_cast<int>(step));
        ScratchDirectory directory;
        directory.write("vel.exe", oldFile);
        directory.write("kelp.exe", oldFile);
        std::vector<uint8_t> records(newFile.begin() + writeStart, newFile.begin() + writeStart + writeBytes);
        ASSERT_TRUE(killedAt([&] {
            DosFiles files(directory.path(), 'A');
            int seen = 0;
            files.faults().atWriteStep = [&](WriteStep at, uint64_t) {
                if (at == step && ++seen == (step == WriteStep::journalPartWritten ? 2 : 3)) raise(SIGKILL);
            };
            for (const char* name : {"VEL", "KELP"}) {
                pc::Fcb fcb = fcbFor(name, "EXE");
                if (files.open(&fcb) != 0) return;
                fcb.recordSize = 16;
                fcb.randomRecord = writeStart / 16;
                files.setTransferAddress(records.data());
                uint16_t count = writeBytes / 16;
                files.writeRandomBlock(&fcb, count);
                files.close(&fcb);
            }
        }));
        EXPECT_EQ(directory.read("vel.exe"), newFile);
        EXPECT_TRUE(directory.exists(hostJournalName));
        DosFiles next(directory.path(), 'A');
        std::vector<std::string> lines = next.recoverStoppedWrites({"vel.exe", "kelp.exe"});
        EXPECT_EQ(lines.size(), step == WriteStep::betweenPages ? 1u : 0u);
        EXPECT_EQ(directory.read("vel.exe"), newFile);
        EXPECT_EQ(directory.read("kelp.exe"), oldFile);
        EXPECT_FALSE(directory.exists(hostJournalName));
    }
}

}  // namespace
