// build/setup and build/title on FAT disk images made by mkfs.fat and filled by mtools: the same run as on a
// directory leaves the same files inside the image and changes no other byte but the written files' time stamps,
// the disk prompt's key puts in the next image, and an image that cannot be read or written is refused untouched.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "host/outcome.h"
#include "host/printable.h"
#include "pc/emulated/fat_volume.h"
#include "tests/host/command_run.h"
#include "tests/host/directory_lock.h"
#include "tests/support/case_names.h"
#include "tests/support/disk_images.h"
#include "tests/support/executables.h"
#include "tests/support/fixtures.h"
#include "tests/support/setup_run.h"

namespace {

// One disk drive, no clock, the compact printer: both files change.
const std::string changingKeys = "1\rn\r1\r";

class ImageCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string tool = missingImageTool(); !tool.empty())
            GTEST_SKIP() << tool << " is missing (apt-get install dosfstools mtools)";
    }
    // A floppy image of the scratch directory with the sample vel.exe and kelp.exe in a folder ("" or "VEL/"):
    // empty, or what the tools said.
    std::string floppyWithSamples(TestImage& image, const std::string& name, int kilobytes, const std::string& inside) {
        std::string made = TestImage::makeFloppy(image, scratch.file(name), kilobytes);
        if (made.empty()) made = image.put(sampleVel().bytes(), inside + "VEL.EXE");
        if (made.empty()) made = image.put(sampleKelp().bytes(), inside + "KELP.EXE");
        return made;
    }
    ScratchDirectory scratch;
};

// The image offsets that a run may change in a file: its bytes in its clusters, and its entry's time and date.
struct FileInImage {
    std::vector<ImagePiece> bytes;
    ImagePiece stamp;
};

FileInImage placeOf(const TestImage& image, const std::string& path) {
    int descriptor = open(image.path.c_str(), O_RDONLY);
    auto volume = FatVolume::open(descriptor);
    EXPECT_TRUE(volume.ok()) << (volume.ok() ? "" : volume.error());
    FileInImage place;
    if (volume.ok()) {
        auto file = volume->openFile(path);
        EXPECT_TRUE(file.ok() && file->has_value()) << path;
        if (file.ok() && file->has_value()) {
            place.bytes = (*file)->pieces(0, (*file)->size()).value();
            place.stamp = {(*file)->entry().entryOffset + FatEntry::lastWriteOffset, 4};
        }
    }
    close(descriptor);
    return place;
}

uint32_t stampValue(const std::vector<uint8_t>& image, const ImagePiece& stamp) {
    const uint8_t* at = &image[stamp.imageOffset];
    return static_cast<uint32_t>((at[2] | at[3] << 8) << 16 | (at[0] | at[1] << 8));
}

uint32_t stampValue(DosTimestamp stamp) { return static_cast<uint32_t>(stamp.date) << 16 | stamp.time; }

// Every byte outside the files' places is as it was; the files' entries carry a stamp of the run's time, or
// their old one.
void expectOnlyTheFilesChanged(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                               const std::vector<FileInImage>& files, time_t started, time_t ended) {
    ASSERT_EQ(before.size(), after.size());
    std::vector<bool> mayChange(before.size(), false);
    for (const FileInImage& file : files) {
        for (const ImagePiece& piece : file.bytes)
            for (uint64_t i = 0; i < piece.length; ++i) mayChange[piece.imageOffset + i] = true;
        for (uint64_t i = 0; i < file.stamp.length; ++i) mayChange[file.stamp.imageOffset + i] = true;
        uint32_t stamp = stampValue(after, file.stamp);
        if (stamp != stampValue(before, file.stamp)) {
            EXPECT_GE(stamp, stampValue(dosTimestamp(started))) << "stamped before the run";
            EXPECT_LE(stamp, stampValue(dosTimestamp(ended))) << "stamped after the run";
        }
    }
    size_t strays = 0;
    for (size_t i = 0; i < before.size(); ++i)
        if (!mayChange[i] && before[i] != after[i] && strays++ < 5) ADD_FAILURE() << "byte " << i << " changed";
    EXPECT_EQ(strays, 0u);
}

// ---- The same run as on a directory ----

struct FormatCase {
    std::string name;
    bool hardDisk;          // the 24 MB FAT16 partition of a hard disk; else a floppy
    int kilobytes;          // the floppy's size
    std::string directory;  // where the files are in the image: "" for the root
    std::string given;      // what follows the image's path after -C
    bool fragmented;        // vel.exe's search area and its block across a gap in its chain
    bool lowerCase;         // the entries' names stored in small letters
};

class ImageFormatTest : public ImageCommandTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ImageFormatTest, ARunLeavesTheFilesOfTheSameRunOnADirectoryAndChangesNothingElse) {
    const FormatCase& c = GetParam();
    Executable vel = sampleVel();
    Executable kelp = sampleKelp();
    TestImage image;
    std::string made = c.hardDisk ? TestImage::makeHardDisk(image, scratch.file("disk.img"))
                                  : TestImage::makeFloppy(image, scratch.file("disk.img"), c.kilobytes);
    ASSERT_EQ(made, "");
    std::string inside = c.directory.empty() ? "" : c.directory + "/";
    ASSERT_EQ(image.put(kelp.bytes(), inside + "KELP.EXE"), "");
    if (c.fragmented) {
        // 1,024-byte clusters: vel.exe takes the five-cluster hole that B.BIN leaves and goes on after C.BIN, so
        // its byte 5,120 is the first of a cluster far from the one before it. The search area (4,608 to 7,168)
        // and the block (5,110 to 5,155) cross that gap.
        vel.initialSs = 0x0100;
        vel.signatureOffset = 500;
        ASSERT_LT(searchAreaOffset(vel.initialSs), 5120u);
        ASSERT_GT(searchAreaOffset(vel.initialSs) + velSearchBytes, 5120u);
        ASSERT_LT(vel.blockFileOffset(), 5120u);
        ASSERT_GT(vel.blockFileOffset() + 45, 5120u);
        ASSERT_EQ(image.put(recognisableBytes(1000, 1), inside + "A.BIN"), "");
        ASSERT_EQ(image.put(recognisableBytes(5120, 2), inside + "B.BIN"), "");
        ASSERT_EQ(image.put(recognisableBytes(1000, 3), inside + "C.BIN"), "");
        ASSERT_EQ(runTool("mdel", {"-i", image.forMtools(), "::/" + inside + "B.BIN"}).exitCode, 0);
    }
    ASSERT_EQ(image.put(vel.bytes(), inside + "VEL.EXE"), "");
    if (c.fragmented) {
        std::vector<ImagePiece> area = placeOf(image, inside + "VEL.EXE").bytes;
        ASSERT_GE(area.size(), 2u);
        ASSERT_EQ(area[0].length, 5120u) << "vel.exe does not fill the hole";
    }
    if (c.lowerCase) {
        std::vector<uint8_t> bytes = fileBytes(image.path);
        for (auto [stored, lower] : {std::pair{"VEL     EXE", "vel     exe"}, std::pair{"KELP    EXE", "kelp    exe"}}) {
            auto at = std::search(bytes.begin(), bytes.end(), stored, stored + 11);
            ASSERT_NE(at, bytes.end());
            std::copy(lower, lower + 11, at);
        }
        writeFileBytes(image.path, bytes);
    }
    // mcopy sets the archive attribute; without it, a run that set it would show.
    for (const char* name : {"VEL.EXE", "KELP.EXE"})
        ASSERT_EQ(runTool("mattrib", {"-i", image.forMtools(), "-a", "::/" + inside + name}).exitCode, 0);
    std::vector<FileInImage> places = {placeOf(image, inside + "VEL.EXE"), placeOf(image, inside + "KELP.EXE")};
    std::vector<uint8_t> before = fileBytes(image.path);

    std::string directory = scratch.file("directory");
    putFiles(directory, vel, kelp);
    Ran onDirectory = runSetup({"-C", directory, "--delay-unit", "0"}, changingKeys);
    ASSERT_EQ(onDirectory.exitCode, 0) << onDirectory.errors;

    time_t started = time(nullptr);
    Ran onImage = runSetup({"-C", image.path + c.given, "--delay-unit", "0"}, changingKeys);
    time_t ended = time(nullptr);
    EXPECT_EQ(onImage.exitCode, 0) << onImage.errors;
    EXPECT_EQ(onImage.errors, "");
    EXPECT_EQ(onImage.output, onDirectory.output);
    EXPECT_TRUE(sameBytes(image.file(inside + "VEL.EXE"), readFile(directory + "/vel.exe")));
    EXPECT_TRUE(sameBytes(image.file(inside + "KELP.EXE"), readFile(directory + "/kelp.exe")));
    EXPECT_NE(readFile(directory + "/vel.exe"), vel.bytes());
    ToolRun check = image.check();
    EXPECT_EQ(check.exitCode, 0) << check.output;
    expectOnlyTheFilesChanged(before, fileBytes(image.path), places, started, ended);

    // --show reads the image as it reads the directory.
    Ran shownImage = runSetup({"--show", "--json", "-C", image.path + c.given});
    Ran shownDirectory = runSetup({"--show", "--json", "-C", directory});
    EXPECT_EQ(shownImage.exitCode, 0) << shownImage.errors;
    EXPECT_EQ(shownImage.output, shownDirectory.output);
    if (c.hardDisk) {
        // The first FAT partition is the one chosen by number too; an empty one is refused.
        EXPECT_EQ(runSetup({"--show", "--json", "--partition", "1", "-C", image.path + c.given}).output,
                  shownDirectory.output);
        Ran empty = runSetup({"--show", "--partition", "2", "-C", image.path + c.given});
        EXPECT_EQ(empty.exitCode, 1);
        EXPECT_EQ(empty.errors, "setup: " + image.path + ": partition 2 is empty (the partition table holds 1: FAT16)"
                                "; vel.exe is on partition 1 of the image: give --partition 1\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ImageFormatTest,
    ::testing::Values(FormatCase{"360 KB floppy", false, 360, "", "", false, false},
                      FormatCase{"1.44 MB floppy, in a directory given in small letters", false, 1440, "VEL", ":/vel",
                                 false, false},
                      FormatCase{"FAT16 hard disk with a partition table", true, 0, "GAMES/VEL", ":\\GAMES\\VEL",
                                 false, false},
                      FormatCase{"vel.exe fragmented across its search area", false, 360, "", ":", true, false},
                      FormatCase{"names stored in small letters", false, 1440, "VEL", ":/VEL", false, true}),
    NameOfCase());

TEST_F(ImageCommandTest, SetAndDryRunOnAnImageDoWhatTheyDoOnADirectory) {
    TestImage image;
    ASSERT_EQ(floppyWithSamples(image, "disk.img", 720, "VEL/"), "");
    std::string directory = scratch.file("directory");
    putFiles(directory, sampleVel(), sampleKelp());
    std::vector<uint8_t> before = fileBytes(image.path);

    Ran dry = runSetup({"--set", "clock=false", "--dry-run", "-C", image.path + ":/VEL"});
    EXPECT_EQ(dry.exitCode, 0) << dry.errors;
    std::string onDirectory = runSetup({"--set", "clock=false", "--dry-run", "-C", directory}).output;
    for (size_t at = 0; (at = onDirectory.find(directory, at)) != std::string::npos; at += image.path.size() + 5)
        onDirectory.replace(at, directory.size(), image.path + ":/VEL");
    EXPECT_EQ(dry.output, onDirectory);
    EXPECT_EQ(fileBytes(image.path), before);

    Ran set = runSetup({"--set", "clock=false", "driveChoice=2", "-C", image.path + ":/VEL"});
    EXPECT_EQ(set.exitCode, 0) << set.errors;
    ASSERT_EQ(runSetup({"--set", "clock=false", "driveChoice=2", "-C", directory}).exitCode, 0);
    EXPECT_TRUE(sameBytes(image.file("VEL/VEL.EXE"), readFile(directory + "/vel.exe")));
    EXPECT_TRUE(sameBytes(image.file("VEL/KELP.EXE"), readFile(directory + "/kelp.exe")));
    EXPECT_EQ(image.check().exitCode, 0);
}

// vel.exe with the read-only attribute inside the image: the dry run says that the run cannot write it, and the
// run leaves both files alone.
TEST_F(ImageCommandTest, AFileWithTheReadOnlyAttributeIsFoundByTheDryRunAndLeavesThePairAlone) {
    TestImage image;
    ASSERT_EQ(floppyWithSamples(image, "disk.img", 720, "VEL/"), "");
    TOOL("mattrib", "-i", image.forMtools(), "+r", "::/VEL/VEL.EXE");
    std::vector<uint8_t> before = fileBytes(image.path);
    std::string line = "setup: " + image.path + ":/VEL/vel.exe: cannot be written: it is read-only (its read-only "
                       "attribute is set)";
    Ran dry = runSetup({"--set", "clock=false", "--dry-run", "-C", image.path + ":/VEL"});
    EXPECT_EQ(dry.exitCode, 1);
    EXPECT_EQ(dry.errors, line + "\n");
    Ran run = runSetup({"--set", "clock=false", "-C", image.path + ":/VEL"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, line + "; nothing was written\n");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(fileBytes(image.path), before);
}

// A hard disk whose first partition, typed FAT16, is empty, with VEL on the second: where the files are is said,
// with the option that chooses it.
TEST_F(ImageCommandTest, FilesOnAnotherPartitionAreSaidWithTheOptionThatChoosesIt) {
    std::string path = scratch.file("disk.img");
    uint32_t secondStart = firstPartitionSector + 20480;
    makeHardDisk(path, {{0x06, firstPartitionSector, 20480}, {0x06, secondStart, hardDiskSectors - secondStart}});
    TOOL("mkfs.fat", "-F", "16", "--offset", std::to_string(firstPartitionSector), path, "10240");
    TOOL("mkfs.fat", "-F", "16", "--offset", std::to_string(secondStart), path,
         std::to_string((hardDiskSectors - secondStart) / 2));
    TestImage second{path, uint64_t{secondStart} * 512};
    ASSERT_EQ(second.put(sampleVel().bytes(), "VEL/VEL.EXE"), "");
    ASSERT_EQ(second.put(sampleKelp().bytes(), "VEL/KELP.EXE"), "");
    std::string hint = "; vel.exe is on partition 2 of the image: give --partition 2";
    // In a folder that the first partition does not have, or at the root of both.
    std::string noFolder = "setup: " + path + ": no directory VEL in the image" + hint;
    Ran shown = runSetup({"--show", "-C", path + ":/VEL"});
    EXPECT_EQ(shown.exitCode, 1);
    EXPECT_EQ(shown.errors, noFolder + "\n");
    Ran set = runSetup({"--set", "clock=false", "-C", path + ":/VEL"});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_EQ(set.errors, noFolder + "; nothing was written\n");
    Ran dialog = runSetup({"-C", path + ":/VEL", "--delay-unit", "0"});
    EXPECT_EQ(dialog.errors, noFolder + "; nothing was done\n");
    ASSERT_EQ(second.put(sampleVel().bytes(), "VEL.EXE"), "");
    ASSERT_EQ(second.put(sampleKelp().bytes(), "KELP.EXE"), "");
    Ran root = runSetup({"--show", "-C", path});
    EXPECT_EQ(root.errors.substr(0, root.errors.find('\n')), "setup: " + path + ":/vel.exe: not found" + hint);
    Ran atPrompt = runSetup({"-C", path, "--delay-unit", "0"});
    EXPECT_EQ(atPrompt.errors.substr(0, atPrompt.errors.find('\n')),
              "setup: drive A: is the disk image " + path + ", which holds no vel.exe" + hint);
    EXPECT_EQ(runSetup({"--show", "--partition", "2", "-C", path + ":/VEL"}).exitCode, 0);
    // Where something else stands under the name (a directory VEL.EXE at the first partition's root), that is
    // what is said, and the other partition is not offered for it.
    TestImage first{path, uint64_t{firstPartitionSector} * 512};
    ASSERT_EQ(first.put({1, 2, 3}, "VEL.EXE/README"), "");
    std::string isDirectory = "setup: " + path + ":/vel.exe: is a directory";
    Ran shownOverDirectory = runSetup({"--show", "-C", path});
    EXPECT_EQ(shownOverDirectory.errors.substr(0, shownOverDirectory.errors.find('\n')), isDirectory);
    Ran setOverDirectory = runSetup({"--set", "clock=false", "-C", path});
    EXPECT_EQ(setOverDirectory.errors.substr(0, setOverDirectory.errors.find('\n')),
              isDirectory + "; nothing was written");
    EXPECT_EQ(setOverDirectory.exitCode, 1);
}

// ---- The disk prompt ----

TEST_F(ImageCommandTest, TheKeyAtTheDiskPromptPutsInTheNextImage) {
    TestImage first, second;
    ASSERT_EQ(TestImage::makeFloppy(first, scratch.file("disk1.img"), 360), "");
    ASSERT_EQ(TestImage::makeFloppy(second, scratch.file("disk2.img"), 360), "");
    ASSERT_EQ(first.put(sampleVel().bytes(), "VEL.EXE"), "");
    ASSERT_EQ(second.put(sampleKelp().bytes(), "KELP.EXE"), "");
    std::string directory = scratch.file("directory");
    putFiles(directory, sampleVel(), sampleKelp());
    ASSERT_EQ(runSetup({"-C", directory, "--delay-unit", "0"}, changingKeys).exitCode, 0);

    // kelp.exe is not on the first disk: the prompt asks for it, and the space bar answers it with the second
    // image in the drive.
    Ran run = runSetup({"-C", first.path, "--next-image", second.path, "--delay-unit", "0"}, changingKeys + " ");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "setup: drive A: now holds " + second.path + " (image 2 of 2)\n");
    EXPECT_NE(run.output.find("Please put Disk 1 (or disk containing kelp.exe) in Drive A,\n"
                              "and press any key to continue...\n"
                              "Configured kelp.exe"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(sameBytes(first.file("VEL.EXE"), readFile(directory + "/vel.exe")));
    EXPECT_TRUE(sameBytes(second.file("KELP.EXE"), readFile(directory + "/kelp.exe")));

    // With kelp.exe on neither, each key puts in the other image, the first again after the last; the keys end at
    // the prompt with vel.exe configured.
    ASSERT_EQ(TestImage::makeFloppy(second, scratch.file("disk2.img"), 360), "");
    std::vector<uint8_t> secondBefore = fileBytes(second.path);
    Ran around = runSetup({"-C", first.path, "--next-image", second.path, "--delay-unit", "0"}, changingKeys + "xy");
    EXPECT_EQ(around.exitCode, 4) << around.errors;
    EXPECT_EQ(around.errors, "setup: drive A: now holds " + second.path + " (image 2 of 2)\n"
                             "setup: drive A: now holds " + first.path + " (image 1 of 2)\n"
                             "setup: drive A: is the disk image " + first.path + ", which holds no kelp.exe\n"
                             "setup: ended by the end of the keys before kelp.exe was configured: kelp.exe was not "
                             "changed\n");
    EXPECT_EQ(fileBytes(second.path), secondBefore);
}

TEST_F(ImageCommandTest, OneImageGivenTwiceIsOneDiskOpenedAndLockedOnce) {
    // vel.exe in A and kelp.exe in B of the same floppy, given once by its name and once by a link: the key at
    // the prompt goes to B, and the one image is locked once for the run (two opens of it would hold each other
    // off as another setup does).
    TestImage image;
    ASSERT_EQ(TestImage::makeFloppy(image, scratch.file("disk.img"), 360), "");
    ASSERT_EQ(image.put(sampleVel().bytes(), "A/VEL.EXE"), "");
    ASSERT_EQ(image.put(sampleKelp().bytes(), "B/KELP.EXE"), "");
    std::filesystem::create_symlink("disk.img", scratch.file("link.img"));
    Ran run = runSetup({"-C", image.path + ":/A", "--next-image", scratch.file("link.img") + ":/B", "--delay-unit", "0"},
                       changingKeys + " ");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.output.find("Configured kelp.exe"), std::string::npos) << run.output;
}

TEST_F(ImageCommandTest, NamesWithAColonAMissingDirectoryAndTitleOnAnImage) {
    // An image whose name holds a colon is taken whole, and its directory after the last ":/".
    TestImage image;
    ASSERT_EQ(floppyWithSamples(image, "my:disk.img", 1440, "VEL/"), "");
    ASSERT_EQ(image.put(recognisablePicture(9999), "SHORT/VELTITLE.PIC"), "");
    std::string directory = scratch.file("directory");
    putFiles(directory, sampleVel(), sampleKelp());
    EXPECT_EQ(runSetup({"--show", "-C", image.path + ":/VEL"}).output, runSetup({"--show", "-C", directory}).output);
    Ran root = runSetup({"--show", "-C", image.path});
    EXPECT_EQ(root.exitCode, 1);
    EXPECT_EQ(root.errors, "setup: " + image.path + ":/vel.exe: not found\nsetup: " + image.path +
                               ":/kelp.exe: not found\n");
    Ran directoryFound = runSetup({"--show", "-C", image.path + ":/VEL/VEL.EXE"});
    EXPECT_EQ(directoryFound.exitCode, 1);
    EXPECT_EQ(directoryFound.errors, "setup: " + image.path + ": VEL/VEL.EXE is a file, not a directory\n");
    std::vector<uint8_t> before = fileBytes(image.path);
    Ran missing = runSetup({"-C", image.path + ":/NOPE", "--delay-unit", "0"}, changingKeys);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.errors, "setup: " + image.path + ": no directory NOPE in the image; nothing was done\n");
    // A folder named in another form: the form that names it is said.
    for (const std::string& slip : {std::string(":VEL"), std::string("::/VEL"), std::string("::VEL")}) {
        Ran slipped = runSetup({"--show", "-C", image.path + slip});
        EXPECT_EQ(slipped.exitCode, 2) << slip;
        EXPECT_EQ(slipped.errors, "setup: no such directory or disk image: " + clipped(image.path + slip) +
                                      "; for the folder VEL inside the disk image " + image.path + ", write " +
                                      image.path + ":/VEL\n");
    }
    // A directory is no disk image: a slip after its name is said without that hint.
    Ran notAnImage = runSetup({"--show", "-C", directory + ":VEL"});
    EXPECT_EQ(notAnImage.exitCode, 2);
    EXPECT_EQ(notAnImage.errors, "setup: no such directory or disk image: " + clipped(directory + ":VEL") + "\n");
    Ran nowhere = runSetup({"-C", scratch.file("none.img") + ":/VEL"});
    EXPECT_EQ(nowhere.exitCode, 2);
    EXPECT_EQ(nowhere.errors.rfind("setup: no such directory or disk image: " + scratch.file("none.img") + ":/VEL\n", 0),
              0u)
        << nowhere.errors;
    EXPECT_EQ(fileBytes(image.path), before);

    // A read-only image is read: --show, --dry-run (which says that the run could not write it) and title.
    ASSERT_EQ(chmod(image.path.c_str(), 0444), 0);
    EXPECT_EQ(runSetup({"--show", "-C", image.path + ":/VEL"}).exitCode, 0);
    Ran dry = runSetup({"--set", "clock=false", "--dry-run", "-C", image.path + ":/VEL"});
    EXPECT_EQ(dry.exitCode, 1);
    EXPECT_EQ(dry.errors, "setup: " + image.path + ": the image is read-only (no write permission)\n");
    EXPECT_NE(dry.output.find("\n  clock: true"), std::string::npos) << dry.output;
    std::string title = std::string(SETUP_BINARY);
    title.replace(title.rfind("setup"), 5, "title");
    std::string command = title + " -C '" + image.path + ":/SHORT' --delay-unit 0 </dev/null >/dev/null 2>" +
                          scratch.file("title.err");
    EXPECT_EQ(exitCodeOf(std::system(command.c_str())), 0);
    EXPECT_EQ(readText(scratch.file("title.err")),
              "title: no picture was shown: veltitle.pic is shorter than 10,000 bytes\n");
    EXPECT_EQ(fileBytes(image.path), before);
}

// ---- Refusals ----

struct RefusalCase {
    std::string name;
    // What is done to an image that holds both files in its root; what the line on standard error then says
    // after "setup: IMAGE: ".
    std::string (*spoil)(TestImage& image);
};

class ImageRefusalTest : public ImageCommandTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ImageRefusalTest, AnImageThatCannotBeReadOrWrittenIsRefusedUntouched) {
    TestImage image;
    ASSERT_EQ(floppyWithSamples(image, "disk.img", 1440, ""), "");
    std::string refusal = GetParam().spoil(image);
    std::vector<uint8_t> before = fileBytes(image.path);
    for (std::vector<std::string> command : {std::vector<std::string>{"--delay-unit", "0"},
                                             std::vector<std::string>{"--set", "clock=false"}}) {
        command.insert(command.begin(), {"-C", image.path});
        Ran run = runSetup(command, changingKeys);
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "setup: " + image.path + ": " + refusal +
                                  (command[2] == "--set" ? "; nothing was written\n" : "; nothing was done\n"));
        EXPECT_EQ(fileBytes(image.path), before);
        EXPECT_FALSE(std::filesystem::exists(scratch.file(".disk.img.velmora-journal")));
    }
}

// The clusters of a file of the image's root.
std::vector<uint16_t> clustersOf(const TestImage& image, const std::string& name) {
    int descriptor = open(image.path.c_str(), O_RDONLY);
    auto volume = FatVolume::open(descriptor);
    std::vector<uint16_t> clusters;
    if (volume.ok())
        if (auto file = volume->openFile(name); file.ok() && file->has_value()) clusters = (*file)->clusters();
    close(descriptor);
    return clusters;
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageRefusalTest,
    ::testing::Values(
        RefusalCase{"FAT32",
                    [](TestImage& image) {
                        runTool("mkfs.fat", {"-C", "-F", "32", image.path + ".new", "40000"});
                        std::rename((image.path + ".new").c_str(), image.path.c_str());
                        return std::string("FAT32 file system (only FAT12 and FAT16 are read)");
                    }},
        RefusalCase{"truncated",
                    [](TestImage& image) {
                        if (truncate(image.path.c_str(), 1000 * 1024) != 0) return std::string("not truncated");
                        return std::string(
                            "truncated image: its file system ends at byte 1474560, the image holds 1024000 bytes");
                    }},
        RefusalCase{"impossible boot sector",
                    [](TestImage& image) {
                        patchFile(image.path, 11, littleEndian(300, 2));
                        return std::string("impossible boot sector: 300 bytes per sector (512, 1024, 2048 or 4096)");
                    }},
        RefusalCase{"read-only",
                    [](TestImage& image) {
                        chmod(image.path.c_str(), 0444);
                        return std::string("the image is read-only (no write permission)");
                    }},
        RefusalCase{"cross-linked",
                    [](TestImage& image) {
                        // kelp.exe's chain, one cluster shorter, ends in vel.exe's last cluster: both chains have
                        // the lengths of their files, and one cluster is in both.
                        std::vector<uint16_t> vel = clustersOf(image, "VEL.EXE"), kelp = clustersOf(image, "KELP.EXE");
                        if (vel.empty() || kelp.size() < 2) return std::string("no chains");
                        std::vector<uint8_t> bytes = fileBytes(image.path);
                        for (uint64_t fat : {512u, 512u + 9 * 512}) setFat12Entry(bytes, fat, kelp[kelp.size() - 2], vel.back());
                        writeFileBytes(image.path, bytes);
                        return "VEL.EXE: its cluster " + std::to_string(vel.back()) +
                               " is also in the chain of KELP.EXE (cross-linked)";
                    }}),
    NameOfCase());

TEST_F(ImageCommandTest, AnImageThatAnotherProgramHoldsIsRefusedForWritingNamingWhoHoldsIt) {
    TestImage image;
    ASSERT_EQ(floppyWithSamples(image, "disk.img", 360, ""), "");
    std::vector<uint8_t> before = fileBytes(image.path);
    struct Holder {
        const char* name;
        std::string command;  // holds the image until its input ends, after it printed "held"
        std::string line;
    };
    // QEMU holds OFD read locks on single bytes of the images it has open (from byte 100 on).
    std::string ofd = "import fcntl, os, struct, sys\n"
                      "fd = os.open(sys.argv[1], os.O_RDWR)\n"
                      "fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack('hhqqi', fcntl.F_RDLCK, 0, 100, 1, 0))\n"
                      "print('held', flush=True)\n"
                      "sys.stdin.read()\n";
    scratch.write("hold.py", std::vector<uint8_t>(ofd.begin(), ofd.end()));
    for (const Holder& holder :
         {Holder{"OFD lock", "python3 " + scratch.file("hold.py") + " " + image.path,
                 "in use by another program (a running virtual machine?)"},
          Holder{"flock", "flock " + image.path + " sh -c 'echo held; cat >/dev/null'",
                 "locked (flock) by another program, not by a setup"}}) {
        if (toolPath(holder.name == std::string("flock") ? "flock" : "python3").empty()) continue;
        std::string fifo = scratch.file("held");
        std::remove(fifo.c_str());
        FILE* held = popen((holder.command + " >" + fifo).c_str(), "w");
        ASSERT_NE(held, nullptr);
        for (int tries = 0; tries < 500 && readText(fifo).find("held") == std::string::npos; ++tries) usleep(10000);
        ASSERT_NE(readText(fifo).find("held"), std::string::npos) << holder.name;
        Ran refused = runSetup({"--set", "clock=false", "-C", image.path + ":/"});
        EXPECT_EQ(refused.exitCode, 5) << holder.name;
        EXPECT_EQ(refused.errors, "setup: " + image.path + ": " + holder.line + "; nothing was done\n") << holder.name;
        EXPECT_EQ(fileBytes(image.path), before) << holder.name;
        // --show writes nothing and takes no lock: it reads the image under the other program.
        EXPECT_EQ(runSetup({"--show", "-C", image.path + ":/"}).exitCode, 0) << holder.name;
        pclose(held);
    }
    EXPECT_EQ(runSetup({"--set", "clock=false", "-C", image.path + ":/"}).exitCode, 0);
}

TEST_F(ImageCommandTest, ACompressedImageIsNamedInOneLineAndLeftAlone) {
    std::vector<uint8_t> gzip(4096, 0x33);
    gzip[0] = 0x1F;
    gzip[1] = 0x8B;
    std::string path = scratch.file("disk.img.gz");
    writeFileBytes(path, gzip);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--show"}, std::vector<std::string>{"--set", "clock=false"}}) {
        std::vector<std::string> arguments = command;
        arguments.insert(arguments.end(), {"-C", path + ":/VEL"});
        Ran refused = runSetup(arguments);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.errors, "setup: " + path + ": the disk image cannot be opened: compressed with gzip: unpack it "
                                  "first, e.g. gunzip -k disk.img.gz" +
                                      (command.size() > 1 ? "; nothing was written\n" : "\n"));
    }
    EXPECT_EQ(fileBytes(path), gzip);
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        EXPECT_EQ(entry.path().filename(), "disk.img.gz");
}

// ---- Containers ----

TEST_F(ImageCommandTest, ContainersAreWrittenThroughTheJournalAsTheRawImageIs) {
    if (toolPath("qemu-img").empty() || runTool("qemu-img", {"--version"}).exitCode != 0)
        GTEST_SKIP() << "qemu-img is missing (apt-get install qemu-utils)";
    TestImage image;
    ASSERT_EQ(floppyWithSamples(image, "raw.img", 1440, "VEL/"), "");
    std::vector<FileInImage> places = {placeOf(image, "VEL/VEL.EXE"), placeOf(image, "VEL/KELP.EXE")};
    // The entries' time stamps are the runs' own: left out of the comparison.
    auto unstamped = [&](std::vector<uint8_t> bytes) {
        for (const FileInImage& place : places)
            for (uint64_t i = 0; i < place.stamp.length && place.stamp.imageOffset + i < bytes.size(); ++i)
                bytes[place.stamp.imageOffset + i] = 0;
        return bytes;
    };
    std::vector<uint8_t> original = fileBytes(image.path);
    for (const std::vector<std::string>& format :
         {std::vector<std::string>{"qcow2"}, std::vector<std::string>{"vpc", "-o", "subformat=dynamic,force_size=on"},
          std::vector<std::string>{"vdi"}, std::vector<std::string>{"vmdk", "-o", "subformat=monolithicFlat"}}) {
        writeFileBytes(image.path, original);
        std::string container = scratch.file("disk." + format[0]);
        std::vector<std::string> convert = {"convert", "-f", "raw", "-O"};
        convert.insert(convert.end(), format.begin(), format.end());
        convert.insert(convert.end(), {image.path, container});
        ASSERT_EQ(runTool("qemu-img", convert).exitCode, 0) << format[0];
        Ran raw = runSetup({"--set", "clock=false", "pageLength=60", "-C", image.path + ":/VEL"});
        Ran contained = runSetup({"--set", "clock=false", "pageLength=60", "-C", container + ":/VEL"});
        EXPECT_EQ(contained.exitCode, 0) << format[0] << ": " << contained.errors;
        EXPECT_EQ(contained.output, raw.output) << format[0];
        if (format[0] != "vpc") {
            ToolRun check = runTool("qemu-img", {"check", container});
            EXPECT_EQ(check.exitCode, 0) << format[0] << ": " << check.output;
        }
        std::string back = scratch.file("back.img");
        ASSERT_EQ(runTool("qemu-img", {"convert", "-O", "raw", container, back}).exitCode, 0);
        EXPECT_TRUE(unstamped(fileBytes(back)) == unstamped(fileBytes(image.path))) << format[0];
        EXPECT_NE(unstamped(fileBytes(back)), unstamped(original)) << format[0] << ": nothing was written";
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            EXPECT_EQ(entry.path().string().find("velmora-journal"), std::string::npos) << entry.path();
    }
}

TEST_F(ImageCommandTest, ARunOnAnImageHoldsItsLock) {
    TestImage image;
    ASSERT_EQ(floppyWithSamples(image, "disk.img", 360, ""), "");
    std::string command = std::string(SETUP_BINARY) + " -C " + image.path + " --delay-unit 0 >/dev/null 2>/dev/null";
    FILE* first = popen(command.c_str(), "w");
    ASSERT_NE(first, nullptr);
    for (int tries = 0; tries < 500 && !directoryLocked(image.path); ++tries) usleep(10000);
    ASSERT_TRUE(directoryLocked(image.path));
    std::vector<uint8_t> before = fileBytes(image.path);
    // The same image under another name, and with a directory inside it named, is the same image.
    ASSERT_EQ(symlink(image.path.c_str(), scratch.file("other.img").c_str()), 0);
    Ran second = runSetup({"--set", "clock=false", "-C", scratch.file("other.img") + ":/"});
    EXPECT_EQ(second.exitCode, 5);
    char* resolved = realpath(image.path.c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(second.errors, std::string("setup: another setup is running on ") + resolved + "; nothing was done\n");
    std::free(resolved);
    EXPECT_EQ(fileBytes(image.path), before);
    std::fputs(changingKeys.c_str(), first);
    EXPECT_EQ(exitCodeOf(pclose(first)), 0);
    EXPECT_NE(fileBytes(image.path), before);
}

TEST_F(ImageCommandTest, TitleNeverSavesItsPngOverTheDiskImageUnderAnyName) {
    TestImage image;
    ASSERT_EQ(floppyWithSamples(image, "disk.img", 360, "VEL/"), "");
    ASSERT_EQ(link(image.path.c_str(), scratch.file("hard.img").c_str()), 0);
    ASSERT_EQ(symlink(image.path.c_str(), scratch.file("soft.img").c_str()), 0);
    std::vector<uint8_t> before = fileBytes(image.path);
    std::string title = std::string(SETUP_BINARY);
    title.replace(title.rfind("setup"), 5, "title");
    for (const std::string& place : {image.path, image.path + ":/VEL"})
        for (const std::string& png : {image.path, scratch.file("hard.img"), scratch.file("soft.img")}) {
            SCOPED_TRACE(place + " --png " + png);
            std::string command = title + " -C '" + place + "' --delay-unit 0 --png '" + png + "' </dev/null >/dev/null 2>" +
                                  scratch.file("title.err");
            EXPECT_EQ(exitCodeOf(std::system(command.c_str())), 2);
            EXPECT_EQ(readText(scratch.file("title.err")),
                      "title: --png " + png + " would write over the disk image " + image.path +
                          ", which the run reads; nothing was written (name another file)\n");
            EXPECT_EQ(fileBytes(image.path), before);
        }
}

TEST_F(ImageCommandTest, ADirectoryInsideTheImageIsClippedInTheLineThatRefusesIt) {
    // 100,000 bytes of directory names, which no host path limit bounds: each command's line shows its first 40
    // characters and its length, once.
    TestImage image;
    ASSERT_EQ(floppyWithSamples(image, "disk.img", 360, ""), "");
    std::string directory;
    while (directory.size() < 100000) directory += "VEL/";
    directory.pop_back();
    std::string place = image.path + ":/" + directory;
    std::string title = std::string(SETUP_BINARY);
    title.replace(title.rfind("setup"), 5, "title");
    std::string shown = image.path + ": no directory " + directory.substr(0, 40) + "\u2026 (99999 bytes) in the image";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* after;
    };
    for (const Case& c : {Case{"--show", {"--show", "-C", place}, ""},
                          Case{"--set", {"--set", "driveChoice=2", place}, "; nothing was written"},
                          Case{"the dialog", {"-C", place}, "; nothing was done"}}) {
        SCOPED_TRACE(c.what);
        Ran ran = runSetup(c.arguments);
        EXPECT_EQ(ran.errors, "setup: " + shown + c.after + "\n");
        EXPECT_EQ(ran.exitCode, setup_exit::fileFailed);
    }
    std::string command = title + " -C '" + place + "' --delay-unit 0 </dev/null >/dev/null 2>" + scratch.file("title.err");
    EXPECT_EQ(exitCodeOf(std::system(command.c_str())), setup_exit::fileFailed);
    EXPECT_EQ(readText(scratch.file("title.err")), "title: " + shown + "; nothing was done\n");
}

}  // namespace
