// Journals planted beside a directory or a disk image, as an unpacked archive or a shared folder can carry them:
// build/setup puts back only what a stopped run of its own could have written into the files it opened itself,
// and keeps every other journal of the name as it is, with one line saying why, writing nothing in that place.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/outcome.h"
#include "pc/emulated/durable_write.h"
#include "pc/emulated/fat_volume.h"
#include "pc/emulated/host_drive.h"
#include "pc/emulated/sector_device.h"
#include "tests/host/command_run.h"
#include "tests/support/disk_images.h"
#include "tests/support/executables.h"
#include "tests/support/fixtures.h"
#include "tests/support/journals.h"

namespace {

// Every file under the directory, by path, with its bytes: what a run may not change.
std::map<std::string, std::vector<uint8_t>> filesUnder(const std::string& root) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[entry.path().string()] = readFile(entry.path().string());
    return files;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

// The place of a case: a directory with vel.exe and kelp.exe (and a sub-directory with a vel.exe of its own), or
// a floppy image with VEL.EXE and KELP.EXE, beside a file and another image that no run of the place may touch.
struct Scene {
    ScratchDirectory scratch;
    std::string place, journal, victim, other, image;

    explicit Scene(bool withImage) {
        victim = scratch.file("victim.txt");
        writeFile(victim, recognisableBytes(3000, 9));
        putFiles(scratch.file("place"), sampleVel(), sampleKelp());
        std::filesystem::create_directories(scratch.file("place/sub"));
        writeFile(scratch.file("place/sub/vel.exe"), sampleVel().bytes());
        other = scratch.file("other.img");
        if (withImage) {
            TestImage made, another;
            EXPECT_EQ(TestImage::makeFloppy(made, scratch.file("disk.img"), 360), "");
            EXPECT_EQ(made.put(sampleVel().bytes(), "VEL.EXE"), "");
            EXPECT_EQ(made.put(sampleKelp().bytes(), "KELP.EXE"), "");
            EXPECT_EQ(TestImage::makeFloppy(another, other, 360), "");
            EXPECT_EQ(another.put(sampleVel().bytes(), "VEL.EXE"), "");
            image = made.path;
            place = image;
            journal = scratch.file(".disk.img.velmora-journal");
        } else {
            writeFile(other, recognisableBytes(20000, 3));
            place = scratch.file("place");
            journal = scratch.file("place/" + std::string(hostJournalName));
        }
    }

    // A journal with a right checksum that would put old bytes over the first bytes of the file at the path, its
    // new bytes those that are there now, as a stopped write of that file would have left.
    std::vector<uint8_t> over(const std::string& path, const std::string& name, uint64_t offset = 0,
                              size_t count = 64) const {
        std::vector<uint8_t> now = readFile(path);
        Journal planted{inodeOf(path), now.size(), now.size(), name, {}};
        planted.pieces.push_back({offset, std::vector<uint8_t>(count, 0x5A), slice(now, offset, count)});
        return journalBytes(planted);
    }
    // A journal that fits the file at the path as a kill between two of its pages leaves one: of its 16 bytes
    // at the offset, the first 8 are new (as they are now; old 0x5A) and the last 8 still old (new 0x77).
    Journal tornJournal(const std::string& path, const std::string& name, uint64_t offset) const {
        std::vector<uint8_t> now = readFile(path);
        JournalPiece piece{offset, slice(now, offset, 16), slice(now, offset, 16)};
        std::fill_n(piece.oldBytes.begin(), 8, 0x5A);
        std::fill_n(piece.newBytes.begin() + 8, 8, 0x77);
        return {inodeOf(path), now.size(), now.size(), name, {piece}};
    }
    std::vector<uint8_t> torn(const std::string& path, const std::string& name, uint64_t offset) const {
        return journalBytes(tornJournal(path, name, offset));
    }
    // The image offset of a file's byte in the image.
    uint64_t imageOffsetOf(const std::string& file, uint64_t offset) const {
        int descriptor = open(image.c_str(), O_RDONLY);
        auto volume = FatVolume::open(descriptor);
        uint64_t at = 0;
        if (volume.ok()) {
            auto opened = volume->openFile(file);
            if (opened.ok() && opened->has_value()) at = (*opened)->pieces(offset, 1).value().front().imageOffset;
        }
        close(descriptor);
        return at;
    }
};

struct PlantCase {
    const char* name;
    bool image;
    std::function<std::vector<uint8_t>(const Scene&)> journal;
    const char* cause;  // what the line says after "not used, and left as it is: "; none: put back or gone
};

const PlantCase plantCases[] = {
    {"a name with ../", false, [](const Scene& s) { return s.over(s.victim, "../victim.txt"); },
     "it is for no file that a run writes here"},
    {"an absolute name", false, [](const Scene& s) { return s.over(s.victim, s.victim); },
     "it is for no file that a run writes here"},
    {"a name with a /", false,
     [](const Scene& s) { return s.over(s.scratch.file("place/sub/vel.exe"), "sub/vel.exe"); },
     "it is for no file that a run writes here"},
    {"vel.exe cut short to nothing", false,
     [](const Scene& s) {
         uint64_t size = readFile(s.place + "/vel.exe").size();
         return journalBytes({inodeOf(s.place + "/vel.exe"), 0, size, "vel.exe", {}});
     },
     "it would cut DIR/vel.exe short by bytes that it never wrote"},
    {"not a journal", false, [](const Scene&) { return std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}; },
     "it is not a journal that a run writes"},
    {"a damaged journal", false,
     [](const Scene& s) {
         std::vector<uint8_t> bytes = s.over(s.place + "/vel.exe", "vel.exe");
         bytes[60] ^= 1;
         return bytes;
     },
     "its checksum does not match its bytes (it was damaged)"},
    {"one of ours, torn by a kill", false,
     [](const Scene& s) {
         std::vector<uint8_t> bytes = s.over(s.place + "/vel.exe", "vel.exe");
         bytes.resize(bytes.size() - 30);
         return bytes;
     },
     nullptr},
    {"another image", true, [](const Scene& s) { return s.over(s.other, "other.img", 30000); },
     "it is for no file that a run writes here"},
    {"the image over its boot sector", true, [](const Scene& s) { return s.over(s.image, "disk.img", 0); },
     "it covers bytes of DIR that a run never writes (from byte 0 on)"},
    {"the image across the end of VEL.EXE's clusters", true,
     [](const Scene& s) {
         uint64_t size = sampleVel().bytes().size();
         return s.over(s.image, "disk.img", s.imageOffsetOf("VEL.EXE", size - 32), 64);
     },
     nullptr /* filled below */},
    {"the image over a hidden VEL.EXE's clusters", true,
     [](const Scene& s) {
         EXPECT_EQ(runTool("mattrib", {"-i", s.image, "+h", "::/VEL.EXE"}).exitCode, 0);
         return s.over(s.image, "disk.img", s.imageOffsetOf("VEL.EXE", 100), 16);
     },
     nullptr /* filled below */},
    {"the image cut short", true,
     [](const Scene& s) {
         uint64_t size = readFile(s.image).size();
         return journalBytes({inodeOf(s.image), 0, size, "disk.img", {}});
     },
     "it would change the length of DIR, which a run never does"},
};

class PlantedJournalTest : public ::testing::TestWithParam<size_t> {};

TEST_P(PlantedJournalTest, IsKeptWithOneLineAndNothingIsWritten) {
    const PlantCase& c = plantCases[GetParam()];
    if (c.image)
        if (std::string tool = missingImageTool(); !tool.empty()) GTEST_SKIP() << tool << " is missing";
    SCOPED_TRACE(c.name);
    Scene scene(c.image);
    std::vector<uint8_t> journal = c.journal(scene);
    writeFile(scene.journal, journal);
    std::map<std::string, std::vector<uint8_t>> before = filesUnder(scene.scratch.path());
    std::string cause = c.cause != nullptr ? c.cause : "";
    if (std::string(c.name).find("across the end") != std::string::npos)
        cause = "it covers bytes of DIR that a run never writes (from byte " +
                std::to_string(scene.imageOffsetOf("VEL.EXE", sampleVel().bytes().size() - 32)) + " on)";
    if (std::string(c.name).find("hidden") != std::string::npos)
        cause = "it covers bytes of DIR that a run never writes (from byte " +
                std::to_string(scene.imageOffsetOf("VEL.EXE", 100)) + " on)";
    if (size_t at = cause.find("DIR"); at != std::string::npos) cause.replace(at, 3, scene.place);
    std::string line = "setup: " + scene.journal + ": not used, and left as it is: " + cause +
                       "; no file here is written while it stays (remove it if you know that no stopped run of "
                       "setup left it)\n";

    Ran shown = runSetup({"--show", "-C", scene.place});
    Ran set = runSetup({"--set", "driveChoice=2", scene.place});
    if (cause.empty()) {
        // A journal of ours that a kill cut short goes, saying nothing; the run then works.
        EXPECT_EQ(shown.exitCode, 0) << shown.errors;
        EXPECT_EQ(shown.errors, "");
        EXPECT_FALSE(std::filesystem::exists(scene.journal));
        EXPECT_EQ(set.exitCode, 0) << set.errors;
        return;
    }
    // A hidden VEL.EXE is no file for the run, which says so too.
    bool hidden = std::string(c.name).find("hidden") != std::string::npos;
    EXPECT_EQ(shown.exitCode, hidden ? setup_exit::fileFailed : 0) << shown.errors;
    EXPECT_EQ(occurrences(shown.errors, line), 1u) << shown.errors;
    EXPECT_EQ(occurrences(set.errors, line), 1u) << set.errors;
    EXPECT_EQ(set.exitCode, setup_exit::fileFailed) << set.errors;
    // Every file around, the journal among them, byte for byte as it was.
    EXPECT_EQ(filesUnder(scene.scratch.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Journals, PlantedJournalTest, ::testing::Range<size_t>(0, std::size(plantCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             for (const char* c = plantCases[info.param].name; *c != '\0'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(PlantedJournalTest, AJournalLargerThanAnyIsRefusedBeforeItIsRead) {
    // One of the largest size that a journal can have is used; one byte more, and it is refused with its size
    // (a name padded to the length). 4 GB, sparse, is refused without being read: the run is given less memory.
    for (uint64_t size : {uint64_t{largestJournalBytes}, uint64_t{largestJournalBytes} + 1, uint64_t{4} << 30}) {
        SCOPED_TRACE(size);
        Scene scene(false);
        Journal journal = scene.tornJournal(scene.place + "/vel.exe", "vel.exe", 100);
        size_t padding = std::min<uint64_t>(size, largestJournalBytes + 1) - journalBytes(journal).size();
        journal.fileName += std::string(padding, 'x');
        writeFile(scene.journal, journalBytes(journal));
        ASSERT_EQ(truncate(scene.journal.c_str(), static_cast<off_t>(size)), 0);
        bool small = size < 2 * largestJournalBytes;
        std::map<std::string, std::vector<uint8_t>> before;
        if (small) before = filesUnder(scene.scratch.path());
        std::string errors = scene.scratch.path() + ".errors";
        std::string command =
            "ulimit -v 1000000; " SETUP_BINARY " --show -C '" + scene.place + "' </dev/null >/dev/null 2>" + errors;
        EXPECT_EQ(exitCodeOf(std::system(command.c_str())), 0);
        std::string said = readText(errors);
        std::filesystem::remove(errors);
        if (size == largestJournalBytes) {
            EXPECT_EQ(occurrences(said, "old bytes were put back"), 1u) << said;
            EXPECT_FALSE(std::filesystem::exists(scene.journal));
            continue;
        }
        EXPECT_EQ(said, "setup: " + scene.journal + ": not used, and left as it is: it is " + std::to_string(size) +
                            " bytes, more than any journal holds (" + std::to_string(largestJournalBytes) +
                            "); no file here is written while it stays (remove it if you know that no stopped run "
                            "of setup left it)\n");
        EXPECT_EQ(readFile(scene.place + "/vel.exe"), sampleVel().bytes());
        if (small) {
            EXPECT_EQ(filesUnder(scene.scratch.path()), before);
        }
        std::filesystem::remove(scene.journal);
    }
}

TEST(PlantedJournalTest, AJournalThatFitsItsFilePutsItsOldBytesBackAndGoes) {
    // The test's own check: a journal for vel.exe's bytes (or VEL.EXE's inside the image) is used, and only
    // that file changes, by exactly the piece.
    for (bool image : {false, true}) {
        if (image && !missingImageTool().empty()) continue;
        SCOPED_TRACE(image ? "image" : "directory");
        Scene scene(image);
        std::string velPath = image ? scene.image : scene.place + "/vel.exe";
        uint64_t offset = image ? scene.imageOffsetOf("VEL.EXE", 100) : 100;
        writeFile(scene.journal, scene.torn(velPath, image ? "disk.img" : "vel.exe", offset));
        std::map<std::string, std::vector<uint8_t>> expected = filesUnder(scene.scratch.path());
        expected.erase(scene.journal);
        std::fill_n(expected[velPath].begin() + static_cast<long>(offset), 8, 0x5A);
        Ran shown = runSetup({"--show", "-C", scene.place});
        EXPECT_EQ(shown.exitCode, 0);
        EXPECT_EQ(occurrences(shown.errors, "old bytes were put back"), 1u) << shown.errors;
        EXPECT_EQ(filesUnder(scene.scratch.path()), expected);
    }
}

TEST(PlantedJournalTest, AContainersJournalFitsOnlyAtTheContainerFilesOwnOffsets) {
    // A qcow2 copy of the floppy: a run's journal holds offsets of the qcow2 file, where it keeps VEL.EXE's
    // sectors, and is put back there; the same piece at VEL.EXE's offset on the disk is no byte a run writes in
    // the qcow2 file, and is kept.
    if (std::string tool = missingImageTool(); !tool.empty()) GTEST_SKIP() << tool << " is missing";
    if (toolPath("qemu-img").empty()) GTEST_SKIP() << "qemu-img is missing";
    for (bool atFileOffset : {true, false}) {
        SCOPED_TRACE(atFileOffset ? "at the qcow2 file's offset" : "at the disk's offset");
        Scene scene(true);
        std::string container = scene.scratch.file("disk.qcow2");
        ASSERT_EQ(runTool("qemu-img", {"convert", "-f", "raw", "-O", "qcow2", scene.image, container}).exitCode, 0);
        uint64_t diskOffset = scene.imageOffsetOf("VEL.EXE", 100), fileOffset = 0;
        int descriptor = open(container.c_str(), O_RDONLY);
        auto device = openSectorDevice(descriptor, readFile(container).size(), "disk.qcow2");
        ASSERT_TRUE(device.ok()) << device.error();
        auto pieces = (*device)->filePieces(diskOffset, 16);
        ASSERT_TRUE(pieces.ok()) << pieces.error();
        fileOffset = pieces->front().imageOffset;
        close(descriptor);
        ASSERT_NE(fileOffset, diskOffset);
        std::string journal = scene.scratch.file(".disk.qcow2.velmora-journal");
        writeFile(journal, scene.torn(container, "disk.qcow2", atFileOffset ? fileOffset : diskOffset));
        std::map<std::string, std::vector<uint8_t>> expected = filesUnder(scene.scratch.path());
        if (atFileOffset) {
            expected.erase(journal);
            std::fill_n(expected[container].begin() + static_cast<long>(fileOffset), 8, 0x5A);
        }
        Ran shown = runSetup({"--show", "-C", container});
        if (atFileOffset) {
            EXPECT_EQ(occurrences(shown.errors, "old bytes were put back"), 1u) << shown.errors;
        } else {
            EXPECT_EQ(occurrences(shown.errors, "it covers bytes of " + container + " that a run never writes (from "
                                                "byte " + std::to_string(diskOffset) + " on)"),
                      1u)
                << shown.errors;
        }
        EXPECT_EQ(filesUnder(scene.scratch.path()), expected);
    }
}

TEST(PlantedJournalTest, AnImagesJournalIsNotUsedWhileAnotherProcessHoldsTheImagesLock) {
    if (std::string tool = missingImageTool(); !tool.empty()) GTEST_SKIP() << tool << " is missing";
    Scene scene(true);
    uint64_t offset = scene.imageOffsetOf("VEL.EXE", 100);
    writeFile(scene.journal, scene.torn(scene.image, "disk.img", offset));
    std::map<std::string, std::vector<uint8_t>> before = filesUnder(scene.scratch.path());
    int held = open(scene.image.c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    Ran shown = runSetup({"--show", "-C", scene.image});
    EXPECT_EQ(filesUnder(scene.scratch.path()), before) << "recovered without the lock";
    close(held);
    shown = runSetup({"--show", "-C", scene.image});
    EXPECT_NE(occurrences(shown.errors, "old bytes were put back"), 0u) << "not recovered under the lock";
}

TEST(PlantedJournalTest, EveryNameOfAnImageFindsItsJournalOrRefusesToWrite) {
    // A stopped write's journal beside k.img: a symbolic link and /proc/self/fd/N lead to k.img itself and find
    // it; a hard link is another name of the same image, which is then never written.
    if (std::string tool = missingImageTool(); !tool.empty()) GTEST_SKIP() << tool << " is missing";
    for (const char* name : {"a symbolic link", "/proc/self/fd/N", "a hard link"}) {
        SCOPED_TRACE(name);
        Scene scene(true);
        std::string path = scene.scratch.file("l.img");
        int open = -1;
        if (name[0] == '/') {
            open = ::open(scene.image.c_str(), O_RDONLY);
            path = "/proc/self/fd/" + std::to_string(open);
        } else if (name[2] == 's') {
            std::filesystem::create_symlink("disk.img", path);
        } else {
            std::filesystem::create_hard_link(scene.image, path);
        }
        writeFile(scene.journal, scene.torn(scene.image, "disk.img", scene.imageOffsetOf("VEL.EXE", 100)));
        std::vector<uint8_t> before = readFile(scene.image);
        Ran set = runSetup({"--set", "driveChoice=2", path});
        if (open >= 0) close(open);
        if (name[2] == 'h') {
            EXPECT_EQ(set.exitCode, setup_exit::fileFailed) << set.errors;
            EXPECT_EQ(occurrences(set.errors, "the image has 2 names (hard links)"), 1u) << set.errors;
            EXPECT_EQ(readFile(scene.image), before);
            EXPECT_TRUE(std::filesystem::exists(scene.journal));
        } else {
            EXPECT_EQ(set.exitCode, 0) << set.errors;
            EXPECT_EQ(occurrences(set.errors, "old bytes were put back"), 1u) << set.errors;
            EXPECT_FALSE(std::filesystem::exists(scene.journal));
        }
    }
}

TEST(PlantedJournalTest, WhatIsNoRegularFileUnderTheJournalsNameIsNeitherFollowedNorRemoved) {
    // A link to a file elsewhere, a FIFO (whose read would find no bytes, as a journal cut short at its start) and
    // a directory: each is said once and left where it is, and nothing is written.
    struct Case {
        const char* what;
        std::function<void(const Scene&)> plant;
        const char* cause;
    };
    const Case cases[] = {
        {"link", [](const Scene& scene) { std::filesystem::create_symlink(scene.victim, scene.journal); },
         "it is a symbolic link"},
        {"fifo", [](const Scene& scene) { ASSERT_EQ(mkfifo(scene.journal.c_str(), 0600), 0); },
         "it is not a regular file"},
        {"directory", [](const Scene& scene) { std::filesystem::create_directory(scene.journal); },
         "it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene(false);
        c.plant(scene);
        std::filesystem::file_type planted = std::filesystem::symlink_status(scene.journal).type();
        std::map<std::string, std::vector<uint8_t>> before = filesUnder(scene.scratch.path());
        Ran set = runSetup({"--set", "driveChoice=2", scene.place});
        EXPECT_EQ(set.exitCode, setup_exit::fileFailed);
        EXPECT_EQ(occurrences(set.errors, scene.journal + ": not used, and left as it is: " + c.cause + ";"), 1u)
            << set.errors;
        EXPECT_EQ(filesUnder(scene.scratch.path()), before);
        EXPECT_EQ(std::filesystem::symlink_status(scene.journal).type(), planted);
    }
}

TEST(PlantedJournalTest, AJournalThatLengthenedItsFileFitsWhateverTheOrderOfItsPieces) {
    // A stopped write that made vel.exe 32 bytes longer, its two pieces stored last first: it fits, and since
    // the file holds the new bytes whole, it only goes.
    Scene scene(false);
    std::vector<uint8_t> now = readFile(scene.place + "/vel.exe");
    uint64_t size = now.size();
    Journal journal{inodeOf(scene.place + "/vel.exe"), size - 32, size, "vel.exe", {}};
    journal.pieces.push_back({size - 16, std::vector<uint8_t>(16, 0), slice(now, size - 16, 16)});
    journal.pieces.push_back({size - 32, std::vector<uint8_t>(16, 0), slice(now, size - 32, 16)});
    writeFile(scene.journal, journalBytes(journal));
    Ran shown = runSetup({"--show", "-C", scene.place});
    EXPECT_EQ(shown.errors, "");
    EXPECT_FALSE(std::filesystem::exists(scene.journal));
    EXPECT_EQ(readFile(scene.place + "/vel.exe"), now);
}

}  // namespace
