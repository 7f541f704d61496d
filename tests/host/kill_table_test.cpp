// build/setup --set over many directories and disk images, killed with SIGKILL at random moments: once the next run
// has put back what a kill left half written, every file is byte for byte its old copy or its new one, every other
// byte of an image is as it was (but the entries' time stamps), and no journal stays; on raw images and, where
// qemu-img is, on qcow2 and dynamic VHD containers of them (the journal in the container file's bytes).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <utility>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>

#include "host/outcome.h"
#include "pc/emulated/disk_image.h"
#include "pc/emulated/fat_volume.h"
#include "pc/emulated/host_drive.h"
#include "tests/host/command_run.h"
#include "tests/support/disk_images.h"
#include "tests/support/executables.h"
#include "tests/support/fixtures.h"

namespace {

// A file whose block starts at the given byte, for a search area at the initial SS.
Executable withBlockAt(Executable file, uint16_t initialSs, size_t blockFileOffset) {
    file.initialSs = initialSs;
    file.signatureOffset = static_cast<long>(blockFileOffset - 2 - searchAreaOffset(initialSs));
    return file;
}

struct Layout {
    const char* what;
    Executable vel;
    size_t boundary;  // the page or sector boundary that the block crosses
};

const std::vector<std::string> answers = {"--set", "driveChoice=2", "clock=false"};

// What the kills of a table came to.
struct Kills {
    int stoppedMidway = 0;  // kills after which some files were new and others old
    int journalsLeft = 0;
    int putBack = 0;        // files that the next runs put back
};

// Runs setup over the places (answers and places as run gives them) and kills it at rounds random moments of a
// whole run, each on the places as restore leaves them. After each kill the next run, which writes nothing
// (--dry-run), first puts back what the kill left half written; then check looks at the places and says how many
// of their files are new and how many old. journals counts the journals that a kill left; afterKill, when given,
// runs between the kill and the next run.
Kills killAtRandomMoments(const std::vector<std::string>& run, unsigned seed, int rounds,
                          const std::function<void()>& restore, const std::function<int()>& journals,
                          const std::function<std::pair<size_t, size_t>(int round)>& check,
                          const std::function<void(int round)>& afterKill = nullptr) {
    Kills kills;
    // The writing processes of a killed setup come to this process, to be waited for.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // How long a whole run takes here, so that the kills fall all over it.
    restore();
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runSetup(run).exitCode, 0);
    auto wholeRun = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, wholeRun.count());
    std::vector<std::string> recover = run;
    recover.push_back("--dry-run");
    for (int round = 0; round < rounds; ++round) {
        restore();
        pid_t setup = startSetup(run, "/dev/null");
        usleep(static_cast<useconds_t>(moment(random)));
        kill(setup, SIGKILL);
        waitpid(setup, nullptr, 0);
        // The processes that wrote for it end with it; they are gone (and their locks with them) before the next
        // run, which would otherwise find the places still held.
        while (waitpid(-1, nullptr, 0) > 0) {
        }
        kills.journalsLeft += journals();
        if (afterKill) afterKill(round);
        Ran next = runSetup(recover);
        for (size_t at = 0; (at = next.errors.find("put back", at)) != std::string::npos; ++at) ++kills.putBack;
        auto [newFiles, oldFiles] = check(round);
        kills.stoppedMidway += newFiles > 0 && oldFiles > 0;
    }
    std::cout << rounds << " kills: " << kills.stoppedMidway << " in the middle of the places, " << kills.journalsLeft
              << " journals left by them, " << kills.putBack << " files put back\n";
    return kills;
}

TEST(KillTableTest, EveryFileIsItsOldOrItsNewCopyAfterAKillAtAnyMoment) {
    // The drive sets (the block's first bytes) lie before each boundary and the clock (its last) after it, so a
    // write torn at the boundary shows as a file that is neither copy.
    const Layout layouts[] = {
        {"vel.exe's block across the page at 16,384", withBlockAt(sampleVel(), 0x03C0, 16364), 16384},
        {"vel.exe's block across the sector at 17,408", withBlockAt(sampleVel(), 0x03E0, 17390), 17408},
        {"vel.exe's block across the page and sector at 8,192", withBlockAt(sampleVel(), 0x01C0, 8170), 8192},
    };
    Executable kelp = withBlockAt(sampleKelp(), 0x00D0, 4080);  // across the page at 4,096
    ScratchDirectory scratch;

    // The new copies, from runs that no kill stops.
    std::vector<std::vector<uint8_t>> newVel;
    std::vector<uint8_t> newKelp;
    for (size_t i = 0; i < std::size(layouts); ++i) {
        std::string reference = scratch.file("reference" + std::to_string(i));
        putFiles(reference, layouts[i].vel, kelp);
        std::vector<std::string> arguments = answers;
        arguments.push_back(reference);
        ASSERT_EQ(runSetup(arguments).exitCode, 0);
        newVel.push_back(readFile(reference + "/vel.exe"));
        newKelp = readFile(reference + "/kelp.exe");
        std::vector<uint8_t> old = layouts[i].vel.bytes();
        size_t block = layouts[i].vel.blockFileOffset();
        ASSERT_NE(std::vector<uint8_t>(old.begin() + block, old.begin() + layouts[i].boundary),
                  std::vector<uint8_t>(newVel[i].begin() + block, newVel[i].begin() + layouts[i].boundary))
            << layouts[i].what << ": nothing changes before the boundary";
        ASSERT_NE(old[block + 44], newVel[i][block + 44]) << layouts[i].what << ": the clock does not change";
    }

    constexpr size_t directories = 36;
    std::vector<std::string> run = answers;
    for (size_t d = 0; d < directories; ++d) run.push_back(scratch.file("d" + std::to_string(d)));
    auto restore = [&] {
        for (size_t d = 0; d < directories; ++d) {
            putFiles(run[answers.size() + d], layouts[d % std::size(layouts)].vel, kelp);
            std::filesystem::remove(run[answers.size() + d] + "/" + hostJournalName);
        }
    };
    Kills kills = killAtRandomMoments(
        run, 20250101, 60, restore,
        [&] {
            int left = 0;
            for (size_t d = 0; d < directories; ++d)
                left += std::filesystem::exists(run[answers.size() + d] + "/" + hostJournalName);
            return left;
        },
        [&](int round) {
            size_t newFiles = 0, oldFiles = 0;
            for (size_t d = 0; d < directories; ++d) {
                SCOPED_TRACE("round " + std::to_string(round) + ", " + run[answers.size() + d]);
                const Layout& layout = layouts[d % std::size(layouts)];
                std::vector<uint8_t> vel = readFile(run[answers.size() + d] + "/vel.exe");
                std::vector<uint8_t> kelpNow = readFile(run[answers.size() + d] + "/kelp.exe");
                EXPECT_TRUE(vel == layout.vel.bytes() || vel == newVel[d % std::size(layouts)]) << layout.what;
                EXPECT_TRUE(kelpNow == kelp.bytes() || kelpNow == newKelp);
                EXPECT_FALSE(std::filesystem::exists(run[answers.size() + d] + "/" + hostJournalName));
                newFiles += (vel != layout.vel.bytes()) + (kelpNow != kelp.bytes());
                oldFiles += (vel == layout.vel.bytes()) + (kelpNow == kelp.bytes());
            }
            return std::pair{newFiles, oldFiles};
        });
    // Most kills fall between the first directory's write and the last's.
    EXPECT_GE(kills.stoppedMidway, 60 / 4);
}

TEST(KillTableTest, ASignalEndsARunOnlyBetweenDirectoriesEachOfThemWhole) {
    // SIGTERM at random moments of a run over enough directories to be written by several processes: the run
    // ends, but never in the middle of a directory, so that each holds both files old or both new, with no
    // journal left and nothing for a next run to put back.
    ScratchDirectory scratch;
    std::vector<std::string> reference = answers;
    reference.push_back(scratch.file("reference"));
    putFiles(reference.back(), sampleVel(), sampleKelp());
    ASSERT_EQ(runSetup(reference).exitCode, 0);
    std::vector<uint8_t> newVel = readFile(reference.back() + "/vel.exe"), newKelp = readFile(reference.back() + "/kelp.exe");
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    constexpr size_t directories = 48;
    std::vector<std::string> run = answers;
    for (size_t d = 0; d < directories; ++d) run.push_back(scratch.file("d" + std::to_string(d)));
    std::mt19937 random(20270104);
    std::uniform_int_distribution<long> moment(0, 60000);
    int endedMidway = 0;
    for (int round = 0; round < 30; ++round) {
        for (size_t d = 0; d < directories; ++d) putFiles(run[answers.size() + d], sampleVel(), sampleKelp());
        pid_t setup = startSetup(run, "/dev/null");
        usleep(static_cast<useconds_t>(moment(random)));
        kill(setup, SIGTERM);
        int status = 0;
        waitpid(setup, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGTERM) << status;
        while (waitpid(-1, nullptr, 0) > 0) {
        }
        size_t whollyNew = 0;
        for (size_t d = 0; d < directories; ++d) {
            SCOPED_TRACE("round " + std::to_string(round) + ", " + run[answers.size() + d]);
            std::vector<uint8_t> vel = readFile(run[answers.size() + d] + "/vel.exe");
            std::vector<uint8_t> kelp = readFile(run[answers.size() + d] + "/kelp.exe");
            bool isNew = vel == newVel && kelp == newKelp;
            EXPECT_TRUE(isNew || (vel == sampleVel().bytes() && kelp == sampleKelp().bytes()));
            EXPECT_FALSE(std::filesystem::exists(run[answers.size() + d] + "/" + hostJournalName));
            whollyNew += isNew;
        }
        endedMidway += whollyNew > 0 && whollyNew < directories;
    }
    std::cout << endedMidway << " of 30 signals ended the run between its directories\n";
    EXPECT_GE(endedMidway, 30 / 4);
}

// What a run may change in an image: each file's bytes in its clusters and its entry's time stamp.
struct ImageFiles {
    std::vector<uint8_t> vel, kelp;
    std::vector<bool> mayChange;
};

// The files of an image's root as FAT reads them, and the bytes of the image file (of a container: the container
// file's) that belong to them.
ImageFiles filesOf(const std::string& path, std::vector<ImagePiece>* velBlock = nullptr, size_t blockOffset = 0) {
    ImageFiles files;
    files.mayChange.assign(fileBytes(path).size(), false);
    auto image = DiskImage::open(path);
    auto volume = image ? FatVolume::open(image.value()->sectorDevice()) : ErrorOr<FatVolume>(image.failure());
    auto mark = [&](uint64_t offset, uint64_t length) {
        auto held = volume->device()->filePieces(offset, length);
        for (const ImagePiece& piece : held ? *held : std::vector<ImagePiece>{})
            std::fill_n(files.mayChange.begin() + static_cast<long>(piece.imageOffset), piece.length, true);
    };
    for (auto [name, bytes] : {std::pair{"VEL.EXE", &files.vel}, std::pair{"KELP.EXE", &files.kelp}}) {
        auto file = volume.ok() ? volume->openFile(name) : ErrorOr<std::optional<FatFile>>(Failure{""});
        if (!file.ok() || !file->has_value()) continue;
        bytes->resize((*file)->size());
        (void)(*file)->read(0, bytes->data(), bytes->size());
        std::vector<ImagePiece> pieces = (*file)->pieces(0, (*file)->size()).value();
        for (const ImagePiece& piece : pieces) mark(piece.imageOffset, piece.length);
        mark((*file)->entry().entryOffset + 22, 4);
        if (velBlock != nullptr && bytes == &files.vel) *velBlock = (*file)->pieces(blockOffset, 45).value();
    }
    return files;
}

TEST(KillTableTest, EveryFileInAnImageIsItsOldOrItsNewCopyAfterAKillAtAnyMoment) {
    if (std::string tool = missingImageTool(); !tool.empty())
        GTEST_SKIP() << tool << " is missing (apt-get install dosfstools mtools)";
    ScratchDirectory scratch;
    // 360 KB floppies, clusters of 1,024 bytes from image byte 6,144: vel.exe's block across a page of the image
    // (file byte 14,336 is image byte 20,480), or, in a vel.exe that fills a hole of four clusters, across the gap
    // in its chain at file byte 4,096.
    struct ImageLayout {
        const char* what;
        Executable vel;
        bool fragmented;
    };
    const ImageLayout layouts[] = {
        {"vel.exe's block across a page of the image", withBlockAt(sampleVel(), 0x0340, 14316), false},
        {"vel.exe's block across a gap in its chain", withBlockAt(sampleVel(), 0x00C0, 4076), true},
    };
    Executable kelp = withBlockAt(sampleKelp(), 0x00D0, 4080);
    // Each template: a layout, in a raw image or a container of it.
    struct Template {
        size_t layout;
        std::string extension;
    };
    std::vector<Template> kinds;
    for (size_t i = 0; i < std::size(layouts); ++i) kinds.push_back({i, "img"});
    bool containers = !toolPath("qemu-img").empty() && runTool("qemu-img", {"--version"}).exitCode == 0;
    if (containers) {
        kinds.push_back({0, "qcow2"});
        kinds.push_back({1, "vhd"});
    }
    std::vector<std::vector<uint8_t>> templates;
    std::vector<ImageFiles> oldFiles, newFilesOf;
    for (size_t k = 0; k < kinds.size(); ++k) {
        size_t i = kinds[k].layout;
        TestImage image;
        ASSERT_EQ(TestImage::makeFloppy(image, scratch.file("template" + std::to_string(k)), 360), "");
        if (layouts[i].fragmented) {
            ASSERT_EQ(image.put(recognisableBytes(1024, 1), "A.BIN"), "");
            ASSERT_EQ(image.put(recognisableBytes(4096, 2), "B.BIN"), "");
            ASSERT_EQ(image.put(recognisableBytes(1024, 3), "C.BIN"), "");
            ASSERT_EQ(runTool("mdel", {"-i", image.path, "::/B.BIN"}).exitCode, 0);
        }
        ASSERT_EQ(image.put(layouts[i].vel.bytes(), "VEL.EXE"), "");
        ASSERT_EQ(image.put(kelp.bytes(), "KELP.EXE"), "");
        std::vector<ImagePiece> block;
        filesOf(image.path, &block, layouts[i].vel.blockFileOffset());
        ASSERT_FALSE(block.empty());
        if (layouts[i].fragmented) {
            ASSERT_EQ(block.size(), 2u) << layouts[i].what;
        } else {
            ASSERT_EQ(block.size(), 1u);
            ASSERT_GT(block[0].imageOffset % 4096, (block[0].imageOffset + block[0].length) % 4096) << "no page crossed";
        }
        std::string path = image.path;
        if (kinds[k].extension != "img") {
            path = scratch.file("template" + std::to_string(k) + "." + kinds[k].extension);
            std::vector<std::string> convert = {"convert", "-f", "raw", "-O", kinds[k].extension == "vhd" ? "vpc" : "qcow2"};
            if (kinds[k].extension == "vhd") convert.insert(convert.end(), {"-o", "subformat=dynamic,force_size=on"});
            convert.insert(convert.end(), {image.path, path});
            ToolRun made = runTool("qemu-img", convert);
            ASSERT_EQ(made.exitCode, 0) << made.output;
        }
        templates.push_back(fileBytes(path));
        oldFiles.push_back(filesOf(path));
        std::vector<std::string> arguments = answers;
        arguments.push_back(path);
        ASSERT_EQ(runSetup(arguments).exitCode, 0);
        newFilesOf.push_back(filesOf(path));
        ASSERT_NE(newFilesOf.back().vel, oldFiles.back().vel);
        ASSERT_NE(newFilesOf.back().kelp, oldFiles.back().kelp);
    }

    constexpr size_t images = 36;
    std::vector<std::string> run = answers;
    auto nameOf = [&](size_t d) { return "disk" + std::to_string(d) + "." + kinds[d % kinds.size()].extension; };
    for (size_t d = 0; d < images; ++d) run.push_back(scratch.file(nameOf(d)));
    auto imageOf = [&](size_t d) { return run[answers.size() + d]; };
    auto journalOf = [&](size_t d) { return scratch.file("." + nameOf(d) + ".velmora-journal"); };
    auto restore = [&] {
        for (size_t d = 0; d < images; ++d) {
            writeFileBytes(imageOf(d), templates[d % kinds.size()]);
            std::filesystem::remove(journalOf(d));
        }
    };
    Kills kills = killAtRandomMoments(
        run, 20250102, 60, restore,
        [&] {
            int left = 0;
            for (size_t d = 0; d < images; ++d) left += std::filesystem::exists(journalOf(d));
            return left;
        },
        [&](int round) {
            size_t newCount = 0, oldCount = 0;
            for (size_t d = 0; d < images; ++d) {
                SCOPED_TRACE("round " + std::to_string(round) + ", " + imageOf(d));
                size_t kind = d % kinds.size(), layout = kinds[kind].layout;
                const std::vector<uint8_t>& before = templates[kind];
                const ImageFiles& old = oldFiles[kind];
                std::vector<uint8_t> now = fileBytes(imageOf(d));
                ImageFiles files = filesOf(imageOf(d));
                EXPECT_EQ(now.size(), before.size());
                EXPECT_TRUE(files.vel == old.vel || files.vel == newFilesOf[kind].vel) << layouts[layout].what;
                EXPECT_TRUE(files.kelp == old.kelp || files.kelp == newFilesOf[kind].kelp);
                size_t strays = 0;
                for (size_t i = 0; i < now.size() && i < before.size(); ++i)
                    strays += !old.mayChange[i] && now[i] != before[i];
                EXPECT_EQ(strays, 0u) << "bytes outside the files changed";
                EXPECT_FALSE(std::filesystem::exists(journalOf(d)));
                newCount += (files.vel != old.vel) + (files.kelp != old.kelp);
                oldCount += (files.vel == old.vel) + (files.kelp == old.kelp);
            }
            return std::pair{newCount, oldCount};
        });
    ToolRun check = checkVolume(imageOf(0));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_GE(kills.stoppedMidway, 60 / 4);
}

TEST(KillTableTest, AfterAKillNoRunThroughAHardLinkOfTheImageWritesIt) {
    // The journal lies beside the name that the stopped run was given; a run through another name of the same
    // image would not find it, and so refuses to write an image of several names: the image stays as the kill
    // left it until a run through its own name puts it right.
    if (std::string tool = missingImageTool(); !tool.empty())
        GTEST_SKIP() << tool << " is missing (apt-get install dosfstools mtools)";
    ScratchDirectory scratch;
    TestImage image;
    ASSERT_EQ(TestImage::makeFloppy(image, scratch.file("k.img"), 360), "");
    Executable vel = withBlockAt(sampleVel(), 0x0340, 14316);  // across a page of the image
    ASSERT_EQ(image.put(vel.bytes(), "VEL.EXE"), "");
    ASSERT_EQ(image.put(withBlockAt(sampleKelp(), 0x00D0, 4080).bytes(), "KELP.EXE"), "");
    std::vector<uint8_t> original = fileBytes(image.path);
    ImageFiles old = filesOf(image.path);
    std::vector<std::string> run = answers;
    run.push_back(image.path);
    ASSERT_EQ(runSetup(run).exitCode, 0);
    ImageFiles configured = filesOf(image.path);
    std::string journal = scratch.file(".k.img.velmora-journal"), link = scratch.file("l.img");
    int refusals = 0;
    Kills kills = killAtRandomMoments(
        run, 20250103, 40,
        [&] {
            writeFileBytes(image.path, original);
            std::filesystem::remove(journal);
        },
        [&] { return std::filesystem::exists(journal) ? 1 : 0; },
        [&](int round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ImageFiles files = filesOf(image.path);
            EXPECT_TRUE(files.vel == old.vel || files.vel == configured.vel);
            EXPECT_TRUE(files.kelp == old.kelp || files.kelp == configured.kelp);
            EXPECT_FALSE(std::filesystem::exists(journal));
            return std::pair{size_t(files.vel != old.vel) + (files.kelp != old.kelp),
                             size_t(files.vel == old.vel) + (files.kelp == old.kelp)};
        },
        [&](int round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_EQ(::link(image.path.c_str(), link.c_str()), 0);
            std::vector<uint8_t> left = fileBytes(image.path);
            std::vector<std::string> through = answers;
            through.push_back(link);
            Ran linked = runSetup(through);
            EXPECT_EQ(linked.exitCode, setup_exit::fileFailed) << linked.errors;
            refusals += linked.errors.find("names (hard links)") != std::string::npos;
            EXPECT_EQ(fileBytes(image.path), left) << "written through the hard link";
            std::filesystem::remove(link);
        });
    // Every run through the link refused, whatever the kill left (a journal in some rounds: their count is shown).
    EXPECT_EQ(refusals, 40);
    (void)kills;
}

}  // namespace
