// FAT12 and FAT16 volumes in disk images made by mkfs.fat and filled by mtools: the formats read, DOS's lookup,
// files read and written in place through their chains, and the images and files refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <tuple>

#include "pc/emulated/disk_image.h"
#include "pc/emulated/fat_volume.h"
#include "tests/emulated/containers.h"
#include "tests/support/case_names.h"
#include "tests/support/disk_images.h"
#include "tests/support/fixtures.h"

namespace {

// The well-known layout of a 1.44 MB floppy, for tests that edit its FATs and root directory directly: one
// reserved sector, two FATs of 9 sectors, 224 root entries, clusters of one sector.
namespace floppy144 {
// The first FAT follows the one reserved sector at byte 512, the second starts 9 sectors later at
// byte 5,120.
constexpr uint64_t fatOffset[2] = {512, 512 + 9 * 512};
// One reserved sector and 18 FAT sectors come before the root directory, which puts it at byte
// 9,728.
constexpr uint64_t rootOffset = 512 + 18 * 512;
constexpr uint64_t bytesPerCluster = 512;
}  // namespace floppy144

// The clusters of a file by mshowfat, which prints runs: "::/VEL.EXE <5-7> <11-16>".
std::vector<uint16_t> clustersByMshowfat(const std::string& output) {
    // Searches for each opening bracket and expands the run behind it, in the order of the chain:
    // the output above gives 5, 6, 7 and then 11 to 16, nine clusters. Text without a bracket
    // gives an empty list.
    std::vector<uint16_t> clusters;
    size_t at = 0;
    while ((at = output.find('<', at)) != std::string::npos) {
        unsigned first = 0, last = 0;
        // The count of fields tells the two forms apart: "<5-7>" fills both numbers, while a run
        // of one cluster, "<5>", fills just the first, and its end is then set to its start. A
        // bracket with no number behind it adds nothing.
        int fields = std::sscanf(output.c_str() + at, "<%u-%u>", &first, &last);
        if (fields == 1) last = first;
        for (unsigned cluster = first; fields >= 1 && cluster <= last; ++cluster) {
            clusters.push_back(static_cast<uint16_t>(cluster));
        }
        // Steps past this bracket; otherwise the next find would stop at the same place for ever.
        ++at;
    }
    return clusters;
}

// A descriptor open on an image for the test's length.
class OpenImage {
public:
    // A failed open leaves -1 here and reports nothing by itself; the destructor then has nothing
    // to close.
    OpenImage(const std::string& path, int flags) : descriptor_(::open(path.c_str(), flags)) {}
    ~OpenImage() {
        if (descriptor_ >= 0) close(descriptor_);
    }
    // The object owns its descriptor, and a copy would close the same number a second time, by
    // then perhaps another file's.
    OpenImage(const OpenImage&) = delete;
    OpenImage& operator=(const OpenImage&) = delete;
    int descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

// Sorting makes the comparison independent of the order in which the entries lie in the directory.
std::vector<std::string> sortedNames(const std::vector<FatEntry>& entries) {
    std::vector<std::string> names;
    for (const FatEntry& entry : entries) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> readWholeFile(const FatFile& file) {
    // The buffer is 100 bytes longer than the file, so a read that does not stop at the file's end
    // gives a vector that is too long and fails the caller's comparison.
    std::vector<uint8_t> bytes(file.size() + 100, 0xEE);
    auto got = file.read(0, bytes.data(), bytes.size());
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and this
    // function returns a vector. After a failed read the vector is empty.
    EXPECT_TRUE(got.ok()) << (got.ok() ? "" : got.error());
    bytes.resize(got.ok() ? *got : 0);
    return bytes;
}

// The number of bytes in which two images of one size differ.
size_t differingBytes(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
    // Bytes are compared up to the shorter length, and the difference in length is added as
    // further differing bytes. The larger size stands first in the subtraction, since these sizes
    // are unsigned and would wrap round below zero.
    size_t count = 0;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) count += before[i] != after[i];
    return count + (before.size() > after.size() ? before.size() - after.size() : after.size() - before.size());
}

// Images in a scratch directory, made and filled by the image tools; the tests skip when a tool is missing.
class FatImageTest : public ::testing::Test {
protected:
    // A skip returns from this function alone. gtest then leaves out the test's body, but a
    // derived SetUp that calls this one has to ask IsSkipped before it goes on.
    void SetUp() override {
        if (std::string tool = missingImageTool(); !tool.empty())
            GTEST_SKIP() << tool << " is missing (apt-get install dosfstools mtools)";
    }

    // Gives just a path; the tests have the tools create the image there.
    std::string image(const std::string& name = "disk.img") const { return directory.file(name); }

    // A host file of recognisable bytes, to copy into images.
    std::string hostFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        // The prefix keeps these files apart from the images in the same directory. A second call
        // with the same name writes over the first file, which is fine once mcopy has copied it.
        directory.write("host-" + name, bytes);
        return directory.file("host-" + name);
    }

    // gtest makes a new fixture object for each test, so the tests share no image and can run in
    // any order.
    ScratchDirectory directory;
};

// ---- Formats read ----

struct FloppyCase {
    std::string name;
    // Handed to mkfs.fat as its size in blocks of 1 KB; twice this number is the count of 512-byte
    // sectors expected in the layout.
    int kilobytes;
    std::vector<std::string> formatOptions;
    // The format's parameters as the PC's disks have them.
    uint32_t sectorsPerCluster;
    // Entries take 32 bytes, so 112 of them fill 7 sectors. On the 360 KB disk, 1 reserved, 4 FAT
    // and 7 root sectors leave 708 for data, or 354 clusters; their FAT12 entries, with the two
    // reserved ones, take 534 bytes and hence 2 sectors per FAT.
    uint32_t rootEntryCount;
    uint32_t sectorsPerFat;
    // The same value stands in the boot sector and in the first byte of the FAT. The second copy
    // is what remains to recognise a disk by when the boot sector carries no parameters.
    uint8_t media;
    bool dosOne;  // a format of DOS 1.x, whose disks may carry no parameters in their boot sector
};

class FloppyFormatTest : public FatImageTest, public ::testing::WithParamInterface<FloppyCase> {};

TEST_P(FloppyFormatTest, ReadsTheFloppyByItsBootSectorAndDosOneDisksByTheirMediaByte) {
    const FloppyCase& format = GetParam();
    // The order of the arguments matters to mkfs.fat: the image's path comes before the size,
    // which is added last, and the format's own options go between them.
    std::vector<std::string> options = {"-C", image()};
    options.insert(options.end(), format.formatOptions.begin(), format.formatOptions.end());
    options.push_back(std::to_string(format.kilobytes));
    TOOL("mkfs.fat", options);
    std::vector<uint8_t> vel = recognisableBytes(5000, 1);
    std::vector<uint8_t> kelp = recognisableBytes(3000, 2);
    TOOL("mcopy", "-i", image(), hostFile("vel", vel), "::/VEL.EXE");
    TOOL("mcopy", "-i", image(), hostFile("kelp", kelp), "::/KELP.EXE");

    // Run once on the disk as made and, for the DOS 1.x formats, once more after the boot sector
    // is overwritten. Each run opens the image anew, and everything but the source of the layout
    // must come out the same.
    auto check = [&](bool fromMediaByte) {
        OpenImage open(image(), O_RDONLY);
        auto volume = FatVolume::open(open.descriptor());
        ASSERT_TRUE(volume.ok()) << volume.error();
        const FatLayout& layout = volume->layout();
        EXPECT_EQ(layout.fromMediaByte, fromMediaByte);
        EXPECT_EQ(layout.type, FatType::fat12);
        EXPECT_EQ(layout.partitionNumber, 0);
        EXPECT_EQ(layout.bytesPerSector, 512u);
        EXPECT_EQ(layout.totalSectors, static_cast<uint32_t>(format.kilobytes * 2));
        EXPECT_EQ(layout.sectorsPerCluster, format.sectorsPerCluster);
        EXPECT_EQ(layout.rootEntryCount, format.rootEntryCount);
        EXPECT_EQ(layout.sectorsPerFat, format.sectorsPerFat);
        EXPECT_EQ(layout.media, format.media);
        auto listed = volume->list("");
        ASSERT_TRUE(listed.ok()) << listed.error();
        EXPECT_EQ(sortedNames(*listed), (std::vector<std::string>{"KELP.EXE", "VEL.EXE"}));
        for (auto [name, bytes] : {std::pair{"VEL.EXE", vel}, std::pair{"KELP.EXE", kelp}}) {
            auto file = volume->openFile(name);
            // openFile answers on two levels: an error when the lookup or the file's chain is
            // refused, and an empty optional when there is simply no such file. Both have to be
            // checked before the file is used.
            ASSERT_TRUE(file.ok()) << file.error();
            ASSERT_TRUE(file->has_value()) << name;
            EXPECT_EQ(readWholeFile(**file), bytes) << name;
        }
    };
    check(false);
    if (format.dosOne) {
        // A DOS 1.x boot sector: code where later disks keep their parameters.
        patchFile(image(), 0, std::vector<uint8_t>(62, 0x90));
        // Bytes 0 to 61 hold the jump and the parameters, all now 90h. The FATs, the root
        // directory and the data are untouched, so the same files must still be found.
        check(true);
        // One sector more than the format has is no DOS 1.x disk.
        std::vector<uint8_t> longer = fileBytes(image());
        longer.resize(longer.size() + 512);
        writeFileBytes(image(), longer);
        OpenImage open(image(), O_RDONLY);
        auto volume = FatVolume::open(open.descriptor());
        ASSERT_FALSE(volume.ok());
        EXPECT_EQ(volume.error(), "no FAT boot sector, partition table or DOS 1.x disk's media byte found");
    }
}

// An empty option list leaves the geometry to mkfs.fat, and the expected numbers still pin it
// down. A new format needs its numbers to agree with each other, since the files are found through
// them.
INSTANTIATE_TEST_SUITE_P(
    PcFloppies, FloppyFormatTest,
    ::testing::Values(
        FloppyCase{"160 KB", 160, {"-s", "1", "-r", "64", "-M", "0xFE", "-g", "1/8"}, 1, 64, 1, 0xFE, true},
        FloppyCase{"180 KB", 180, {"-s", "1", "-r", "64", "-M", "0xFC", "-g", "1/9"}, 1, 64, 2, 0xFC, true},
        FloppyCase{"320 KB", 320, {"-s", "2", "-r", "112", "-M", "0xFF", "-g", "2/8"}, 2, 112, 1, 0xFF, true},
        FloppyCase{"360 KB", 360, {}, 2, 112, 2, 0xFD, true},
        FloppyCase{"720 KB", 720, {}, 2, 112, 3, 0xF9, false},
        FloppyCase{"1.2 MB", 1200, {}, 1, 224, 7, 0xF9, false},
        FloppyCase{"1.44 MB", 1440, {}, 1, 224, 9, 0xF0, false},
        FloppyCase{"2.88 MB", 2880, {"-r", "240"}, 2, 240, 9, 0xF0, false}),
    NameOfCase());

TEST_F(FatImageTest, ReadsAndWritesTheFat16PartitionOfAHardDisk) {
    // A partition is given as its type, its first sector and its length in sectors; this one takes
    // the rest of the disk.
    makeHardDisk(image(), {{0x06, firstPartitionSector, hardDiskSectors - firstPartitionSector}});
    // mkfs.fat takes the offset in sectors but the size in blocks of 1 KB, hence the division by
    // two.
    TOOL("mkfs.fat", "-F", "16", "-s", "4", "--offset", std::to_string(firstPartitionSector), image(),
         std::to_string((hardDiskSectors - firstPartitionSector) / 2));
    std::string partitionImage = partitionForMtools(image(), firstPartitionSector);
    std::vector<uint8_t> vel = recognisableBytes(9000, 3);
    TOOL("mmd", "-i", partitionImage, "::/GAMES");
    TOOL("mcopy", "-i", partitionImage, hostFile("vel", vel), "::/GAMES/VEL.EXE");
    // Taken after the last change by mtools, so that whatever differs later was written by the
    // volume under test.
    std::vector<uint8_t> before = fileBytes(image());

    OpenImage open(image(), O_RDWR);
    auto volume = FatVolume::open(open.descriptor());
    ASSERT_TRUE(volume.ok()) << volume.error();
    EXPECT_EQ(volume->layout().type, FatType::fat16);
    EXPECT_EQ(volume->layout().partitionNumber, 1);
    // Offsets in the layout count from the start of the image and not of the partition, so the
    // partition's first sector is turned into bytes here.
    EXPECT_EQ(volume->layout().volumeOffset, uint64_t{firstPartitionSector} * 512);
    EXPECT_EQ(volume->layout().bytesPerCluster(), 2048u);
    auto file = volume->openFile("games/vel.exe");
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(file->has_value());
    EXPECT_EQ(readWholeFile(**file), vel);

    // Bytes 2000 to 4500 cross the clusters' boundaries at 2048 and 4096.
    std::vector<uint8_t> patch(2500);
    // An exclusive or with a value other than zero changes each byte, so exactly 2,500 bytes must
    // differ afterwards. With arbitrary new bytes some could equal the old ones and upset the
    // count.
    for (size_t i = 0; i < patch.size(); ++i) patch[i] = static_cast<uint8_t>(vel[2000 + i] ^ 0x5A);
    ASSERT_TRUE((*file)->write(2000, patch.data(), patch.size()).ok());
    std::copy(patch.begin(), patch.end(), vel.begin() + 2000);

    // mtools reads the file back, so an error made alike in the volume's reading and writing would
    // still show.
    EXPECT_EQ(extractedFile(partitionImage, "GAMES/VEL.EXE"), vel);
    std::vector<uint8_t> after = fileBytes(image());
    // The equality leaves no room for another change: a write by itself touches neither the FATs
    // nor the directory entry, not even its time.
    EXPECT_EQ(differingBytes(before, after), patch.size());
    ToolRun check = checkVolume(image(), uint64_t{firstPartitionSector} * 512);
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST_F(FatImageTest, ReadsAVolumeThatFillsTheWholeImage) {
    // A hard-disk sized volume without a partition table of its own: only the one that mkfs.fat fakes in the
    // boot sector, a partition from sector 0 over the whole image, for systems that look for one.
    TOOL("mkfs.fat", "-C", "-F", "16", "--mbr=y", image(), "16384");
    std::vector<uint8_t> vel = recognisableBytes(3000, 4);
    TOOL("mcopy", "-i", image(), hostFile("vel", vel), "::/VEL.EXE");
    OpenImage open(image(), O_RDONLY);
    auto volume = FatVolume::open(open.descriptor());
    ASSERT_TRUE(volume.ok()) << volume.error();
    EXPECT_EQ(volume->layout().type, FatType::fat16);
    // Partition 0 stands for a volume that starts at the image's first sector. The table's entry
    // is passed over, because the boot sector in front of it is itself a FAT one.
    EXPECT_EQ(volume->layout().partitionNumber, 0);
    auto file = volume->openFile("VEL.EXE");
    ASSERT_TRUE(file.ok() && file->has_value());
    EXPECT_EQ(readWholeFile(**file), vel);
}

TEST_F(FatImageTest, TakesTheFatTypeFromTheClusterCountAlone) {
    // Microsoft's rule: fewer than 4085 clusters is FAT12, whatever else the boot sector says.
    struct Boundary {
        const char* fatSize;
        uint32_t sectors;
        // The total is lowered after formatting, as mkfs.fat is not asked to make a FAT16 volume
        // of just 4,085 clusters.
        uint32_t patchedTotal;  // 0: as made
        FatType type;
        uint32_t clusterCount;
    };
    // With 224 root entries the directory takes 14 sectors. In the first case two FATs of 12
    // sectors and one reserved sector make 39 with it, and 4,123 less 39 leaves 4,084 clusters. In
    // the second, 4,132 less 47 leaves 4,085, the first count that is FAT16.
    for (const Boundary& boundary : {Boundary{"12", 4123, 0, FatType::fat12, 4084},
                                     // 1 reserved, 2 FATs of 16 and 14 root sectors before 4085 clusters.
                                     Boundary{"16", 4140, 1 + 32 + 14 + 4085, FatType::fat16, 4085}}) {
        // Each round starts from an empty file that truncate extends with zeros. The size has to
        // be set in sectors this way, since 4,123 sectors are no whole number of the 1 KB blocks
        // that mkfs.fat takes.
        std::remove(image().c_str());
        writeFileBytes(image(), {});
        ASSERT_EQ(truncate(image().c_str(), off_t{boundary.sectors} * 512), 0);
        TOOL("mkfs.fat", "-a", "-F", boundary.fatSize, "-s", "1", "-r", "224", image());
        std::vector<uint8_t> vel = recognisableBytes(3000, 15);
        TOOL("mcopy", "-i", image(), hostFile("vel", vel), "::/VEL.EXE");
        // Byte 19 of the boot sector holds the 16-bit count of sectors. The file was copied in
        // first and lies in the lowest clusters, so it stays inside the smaller volume.
        if (boundary.patchedTotal != 0) patchFile(image(), 19, littleEndian(boundary.patchedTotal, 2));
        OpenImage open(image(), O_RDONLY);
        auto volume = FatVolume::open(open.descriptor());
        ASSERT_TRUE(volume.ok()) << volume.error();
        // The count is checked before the type, so that a failure tells a wrong calculation of the
        // clusters from a wrong boundary.
        EXPECT_EQ(volume->layout().clusterCount, boundary.clusterCount);
        EXPECT_EQ(volume->layout().type, boundary.type) << boundary.clusterCount;
        auto file = volume->openFile("VEL.EXE");
        ASSERT_TRUE(file.ok()) << file.error();
        ASSERT_TRUE(file->has_value());
        // Reading the file is the real proof of the type: 12-bit entries taken for 16-bit ones, or
        // the other way round, would lead its chain of six clusters astray.
        EXPECT_EQ(readWholeFile(**file), vel) << boundary.clusterCount;
    }
}

struct PartitionChoice {
    std::string name;
    // The number handed to open: 0 asks for the first FAT partition, 1 and up for that entry of
    // the partition table.
    int chosen;
    int expectedPartition;     // 0: refused
    std::string refusal;       // a part of the refusal's message
};

class PartitionChoiceTest : public FatImageTest, public ::testing::WithParamInterface<PartitionChoice> {};

TEST_P(PartitionChoiceTest, TakesTheFirstFatPartitionOrTheOneChosen) {
    // 1: Linux (no FAT boot sector), 2: FAT12 holding ONE.TXT, 3: FAT16 holding THREE.TXT, 4: empty.
    makeHardDisk(image(), {{0x83, 2048, 4096}, {0x01, 6144, 8192}, {0x06, 14336, hardDiskSectors - 14336}});
    // The size of 4,096 blocks of 1 KB is the partition's 8,192 sectors exactly.
    TOOL("mkfs.fat", "-F", "12", "--offset", "6144", image(), "4096");
    TOOL("mkfs.fat", "-F", "16", "--offset", "14336", image(), std::to_string((hardDiskSectors - 14336) / 2));
    // mtools wants the offset behind the @@ in bytes, where mkfs.fat took it in sectors: 6,144
    // times 512.
    TOOL("mcopy", "-i", image() + "@@" + std::to_string(6144 * 512), hostFile("one", {1}), "::/ONE.TXT");
    TOOL("mcopy", "-i", image() + "@@" + std::to_string(14336 * 512), hostFile("three", {3}), "::/THREE.TXT");

    OpenImage open(image(), O_RDONLY);
    auto volume = FatVolume::open(open.descriptor(), GetParam().chosen);
    if (GetParam().expectedPartition == 0) {
        ASSERT_FALSE(volume.ok());
        EXPECT_NE(volume.error().find(GetParam().refusal), std::string::npos) << volume.error();
        return;
    }
    ASSERT_TRUE(volume.ok()) << volume.error();
    EXPECT_EQ(volume->layout().partitionNumber, GetParam().expectedPartition);
    auto listed = volume->list("/");
    ASSERT_TRUE(listed.ok()) << listed.error();
    // The two volumes hold files of different names, so the listing shows that the volume read is
    // the one whose number is reported.
    EXPECT_EQ(sortedNames(*listed),
              std::vector<std::string>{GetParam().expectedPartition == 2 ? "ONE.TXT" : "THREE.TXT"});
}

// With 0 the Linux partition in front is passed over and partition 2 taken. A partition named
// outright is not replaced by another one: if it cannot be read, the open fails and says what
// stands there.
INSTANTIATE_TEST_SUITE_P(
    PartitionTable, PartitionChoiceTest,
    ::testing::Values(PartitionChoice{"first FAT partition", 0, 2, ""},
                      PartitionChoice{"chosen FAT16 partition", 3, 3, ""},
                      PartitionChoice{"chosen Linux partition", 1, 0, "partition 1 (Linux) does not start with a FAT boot sector"},
                      PartitionChoice{"chosen empty partition", 4, 0, "partition 4 is empty (the partition table holds 1: Linux, 2: FAT12, 3: FAT16)"},
                      PartitionChoice{"no such partition", 5, 0, "there is no partition 5"}),
    NameOfCase());

// ---- Lookup by DOS's rules ----

TEST_F(FatImageTest, FindsNamesByDosRulesAcrossDirectoryClusters) {
    // The label is stored as an entry of the root directory too, with an attribute that marks it.
    // The lookup and the listing below must both leave it out.
    TOOL("mkfs.fat", "-C", "-n", "VELMORA", image(), "1440");
    std::vector<uint8_t> vel = recognisableBytes(1200, 5);
    std::vector<uint8_t> kelp = recognisableBytes(700, 6);
    // Copied first and deleted at the end, so that a deleted entry lies in front of the live ones:
    // a search that took it for the directory's end would find nothing.
    TOOL("mcopy", "-i", image(), hostFile("old", {9}), "::/OLD.TXT");
    // This name does not fit 8.3, so mcopy stores entries for the long name beside the short one;
    // the short one alone belongs in a DOS listing.
    TOOL("mcopy", "-i", image(), hostFile("long", {8}), "::/a long name.txt");
    TOOL("mcopy", "-i", image(), hostFile("vel", vel), "::/VEL.EXE");
    TOOL("mmd", "-i", image(), "::/GAMES");
    TOOL("mmd", "-i", image(), "::/GAMES/DATA");
    // 20 entries before KELP.EXE put it in the directory's second cluster (16 entries to a 512-byte cluster).
    for (int i = 0; i < 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.TXT", i);
        TOOL("mcopy", "-i", image(), hostFile("filler", {static_cast<uint8_t>(i)}), std::string("::/GAMES/") + name);
    }
    // GAMES already holds its two dot entries, DATA and the 20 fillers, so this is its 24th entry,
    // past the 16 of the first cluster. The search has to follow the directory's own chain to find
    // it.
    TOOL("mcopy", "-i", image(), hostFile("kelp", kelp), "::/GAMES/KELP.EXE");
    TOOL("mcopy", "-i", image(), hostFile("vel", vel), "::/GAMES/DATA/VEL.EXE");
    TOOL("mdel", "-i", image(), "::/OLD.TXT");

    // An entry after the root directory's end marker is not in the directory.
    std::vector<uint8_t> bytes = fileBytes(image());
    // An entry whose first byte is 0 ends the directory. The deleted entry does not stop this
    // scan, because its first byte is E5h.
    uint64_t end = floppy144::rootOffset;
    while (bytes[end] != 0) end += 32;
    std::vector<uint8_t> ghost(32, 0);
    std::memcpy(ghost.data(), "GHOST   TXT", 11);
    ghost[11] = FatEntry::archiveAttribute;
    // The entry goes one place behind the end marker and the marker stays, so a search that runs
    // through the whole root directory would find GHOST.TXT.
    patchFile(image(), end + 32, ghost);

    OpenImage open(image(), O_RDWR);
    {
        // The names stored in lower case, as some tools write them.
        auto first = FatVolume::open(open.descriptor());
        ASSERT_TRUE(first.ok()) << first.error();
        auto kelpEntry = first->find("GAMES/KELP.EXE");
        ASSERT_TRUE(kelpEntry.ok() && kelpEntry->has_value());
        // A stored name is eleven bytes, eight of name and three of extension, padded with blanks
        // and without the dot. The entry's offset counts from the start of the image, so it serves
        // for the patch directly.
        patchFile(image(), (*kelpEntry)->entryOffset, {'k', 'e', 'l', 'p', ' ', ' ', ' ', ' ', 'e', 'x', 'e'});
    }
    // A volume reads each directory sector once: the patched one is seen by a volume opened after it.
    auto volume = FatVolume::open(open.descriptor());
    ASSERT_TRUE(volume.ok()) << volume.error();

    auto root = volume->list("");
    ASSERT_TRUE(root.ok()) << root.error();
    // The label, the deleted file, the long name and the entry behind the end marker are all
    // absent here.
    EXPECT_EQ(sortedNames(*root), (std::vector<std::string>{"ALONGN~1.TXT", "GAMES", "VEL.EXE"}));
    auto games = volume->list("\\Games\\");
    ASSERT_TRUE(games.ok()) << games.error();
    // Twenty fillers, DATA and KELP.EXE; the two dot entries are not counted. The path mixes case
    // and has a backslash at both ends, which must make no difference.
    EXPECT_EQ(games->size(), 22u);
    // The list keeps the directory's order, and the name comes out in the case in which it is
    // stored.
    EXPECT_EQ(games->back().name, "kelp.exe");

    struct Lookup {
        const char* path;
        const std::vector<uint8_t>* bytes;  // none: no file found
    };
    // The paths without a file are answered with none and not with an error: a deleted file, a
    // label, a directory where a file is asked for, a file used as a directory, a directory that
    // does not exist, and a name whose extension was left off.
    for (const Lookup& lookup : {Lookup{"VEL.EXE", &vel}, Lookup{"vel.exe", &vel}, Lookup{"/Vel.Exe", &vel},
                                 Lookup{"GAMES/KELP.EXE", &kelp}, Lookup{"games\\Kelp.exe", &kelp},
                                 Lookup{"GAMES/DATA/VEL.EXE", &vel}, Lookup{"GHOST.TXT", nullptr},
                                 Lookup{"OLD.TXT", nullptr}, Lookup{"VELMORA", nullptr}, Lookup{"GAMES", nullptr},
                                 Lookup{"VEL.EXE/KELP.EXE", nullptr}, Lookup{"NONE/VEL.EXE", nullptr},
                                 Lookup{"GAMES/DATA/KELP.EXE", nullptr}, Lookup{"VEL", nullptr}}) {
        auto file = volume->openFile(lookup.path);
        ASSERT_TRUE(file.ok()) << lookup.path << ": " << file.error();
        ASSERT_EQ(file->has_value(), lookup.bytes != nullptr) << lookup.path;
        if (lookup.bytes) {
            EXPECT_EQ(readWholeFile(**file), *lookup.bytes) << lookup.path;
        }
    }
    auto lower = volume->openFile("GAMES/KELP.EXE");
    ASSERT_TRUE(lower.ok() && lower->has_value());
    // The path reported is made of the stored names, so it shows kelp.exe though KELP.EXE was
    // asked for.
    EXPECT_EQ((*lower)->path(), "GAMES/kelp.exe");

    // Each breaks one rule of 8.3 names: nine characters before the dot, four after it, a second
    // dot, a dot with nothing behind it, and a wildcard. Such a name is an error, unlike a valid
    // name that is not there.
    for (const char* notDos : {"VELMORA12.EXE", "VEL.EXEC", "A.B.C", "VEL.", "A*.EXE"}) {
        auto file = volume->openFile(notDos);
        ASSERT_FALSE(file.ok()) << notDos;
        EXPECT_EQ(file.error(), std::string("not a DOS file name: ") + notDos);
    }
    // Listing a missing directory is an error, whereas opening a file below one, as in
    // NONE/VEL.EXE above, just finds none.
    auto missing = volume->list("GAMES/NONE");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "no directory GAMES/NONE in the image");
}

// Writes the entry to both copies of the FAT, so that they agree and the damage does not depend on
// which copy is read.
void setBothFats(std::vector<uint8_t>& image, uint32_t cluster, uint16_t value) {
    for (uint64_t fat : floppy144::fatOffset) setFat12Entry(image, fat, cluster, value);
}

// Overwrites one number of a directory entry in place. The fields used below are the first
// cluster, two bytes at 26, and the size, four bytes at 28; the caller gives the right width, as a
// wider one would run into the next field.
void setEntryField(std::vector<uint8_t>& image, uint64_t entry, uint64_t field, uint32_t value, int byteCount) {
    std::vector<uint8_t> bytes = littleEndian(value, byteCount);
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(entry + field));
}

TEST_F(FatImageTest, TakesNoBlankOrControlByteInANameEvenWhereAnEntryHoldsOne) {
    // Entries whose stored names hold what no DOS name may: a blank inside, a control byte. A name given with
    // a trailing blank would match GAMES's blank-padded bytes if it were taken.
    TOOL("mkfs.fat", "-C", image(), "1440");
    TOOL("mmd", "-i", image(), "::/GAMES");
    TOOL("mmd", "-i", image(), "::/GAMES/DATA");
    TOOL("mcopy", "-i", image(), hostFile("vel", {1, 2, 3}), "::/GAMES/VEL.EXE");
    TOOL("mcopy", "-i", image(), hostFile("kelp", {4}), "::/KELP.EXE");
    {
        OpenImage open(image(), O_RDONLY);
        auto volume = FatVolume::open(open.descriptor());
        ASSERT_TRUE(volume.ok()) << volume.error();
        // find gives the entry of a directory as well as of a file; openFile would give none for
        // GAMES/DATA.
        auto data = volume->find("GAMES/DATA");
        auto kelp = volume->find("KELP.EXE");
        ASSERT_TRUE(data.ok() && data->has_value() && kelp.ok() && kelp->has_value());
        // The stored names now match the odd names asked for below, so a lookup that compared
        // without checking the name first would succeed.
        patchFile(image(), (*data)->entryOffset, {'D', 'A', ' ', 'A', ' ', ' ', ' ', ' ', ' ', ' ', ' '});
        patchFile(image(), (*kelp)->entryOffset, {'K', 0x01, 'L', 'P', ' ', ' ', ' ', ' ', 'E', 'X', 'E'});
    }
    OpenImage open(image(), O_RDONLY);
    auto volume = FatVolume::open(open.descriptor());
    ASSERT_TRUE(volume.ok()) << volume.error();
    // The refusal quotes the last part of the path alone: "GAMES/DA A" gives "DA A". Without a
    // slash rfind returns npos, and adding 1 wraps it to 0, which leaves the whole name.
    for (const std::string& given : {std::string("GAMES "), std::string("GAMES/DA A"), std::string(" GAMES"),
                                     std::string("GAMES\t")}) {
        auto listed = volume->list(given);
        ASSERT_FALSE(listed.ok()) << given;
        EXPECT_EQ(listed.error(), "not a DOS file name: " + given.substr(given.rfind('/') + 1));
    }
    // The escape in the first name ends at the L, which is no hexadecimal digit, so the second
    // byte is 01h, just as in the patched entry.
    for (const std::string& given : {std::string("K\x01LP.EXE"), std::string("GAMES/VEL .EXE"), std::string("GAMES/VEL.EX ")}) {
        auto file = volume->openFile(given);
        ASSERT_FALSE(file.ok()) << given;
        EXPECT_EQ(file.error(), "not a DOS file name: " + given.substr(given.rfind('/') + 1));
    }
    // The same directory and file open under their proper names, so the refusals above are due to
    // the names and not to the patched entries beside them.
    auto sound = volume->openFile("GAMES/VEL.EXE");
    ASSERT_TRUE(sound.ok() && sound->has_value());
}

TEST_F(FatImageTest, OpensFilesInTheVolumesLastClusters) {
    // A 1.44 MB floppy's data clusters are 2 to 2848: A.BIN moved into the last one alone, B.BIN into the two
    // before it, its chain running into the last but one. A.BIN's chain ends with FF8h, the lowest end mark.
    TOOL("mkfs.fat", "-C", image(), "1440");
    TOOL("mcopy", "-i", image(), hostFile("a", recognisableBytes(300, 16)), "::/A.BIN");
    TOOL("mcopy", "-i", image(), hostFile("b", recognisableBytes(300, 17)), "::/B.BIN");
    std::vector<uint8_t> a = recognisableBytes(512, 18), b = recognisableBytes(1000, 19);
    std::vector<uint8_t> bytes = fileBytes(image());
    // The root directory's 224 entries fill 14 sectors, so the data area starts at byte 16,896.
    // Cluster numbers start at 2, hence the subtraction in the next step.
    uint64_t dataOffset = floppy144::rootOffset + 14 * 512;
    auto clusterOffset = [&](uint32_t cluster) { return dataOffset + (cluster - 2) * floppy144::bytesPerCluster; };
    // Checks the arithmetic before it is used: cluster 2849 would start at 16,896 + 2,847 * 512 =
    // 1,474,560, the very end of the image, so 2848 is the last one that exists.
    ASSERT_EQ(clusterOffset(2849), bytes.size());
    // The disk is fresh and has no label, so A.BIN is the first entry and B.BIN the second, 32
    // bytes on. Each gets a new first cluster and a size that fits its new chain.
    setEntryField(bytes, floppy144::rootOffset, 26, 2848, 2);
    setEntryField(bytes, floppy144::rootOffset, 28, 512, 4);
    setEntryField(bytes, floppy144::rootOffset + 32, 26, 2846, 2);
    setEntryField(bytes, floppy144::rootOffset + 32, 28, 1000, 4);
    // B.BIN's 1,000 bytes need two clusters: 2846 leads to 2847, which ends the chain.
    setBothFats(bytes, 2846, 2847);
    setBothFats(bytes, 2847, 0xFFF);
    setBothFats(bytes, 2848, 0xFF8);
    std::copy(a.begin(), a.end(), bytes.begin() + static_cast<long>(clusterOffset(2848)));
    std::copy(b.begin(), b.end(), bytes.begin() + static_cast<long>(clusterOffset(2846)));
    // The clusters that mcopy gave the two files stay marked as used, but no entry leads to them
    // any more.
    writeFileBytes(image(), bytes);

    OpenImage open(image(), O_RDONLY);
    auto volume = FatVolume::open(open.descriptor());
    ASSERT_TRUE(volume.ok()) << volume.error();
    // Numbering from 2 makes the highest cluster the count plus 1. A check against the count alone
    // would refuse A.BIN in cluster 2848.
    EXPECT_EQ(volume->layout().clusterCount + 1, 2848u);
    for (auto [name, expected] : {std::pair{"A.BIN", a}, std::pair{"B.BIN", b}}) {
        auto file = volume->openFile(name);
        ASSERT_TRUE(file.ok()) << file.error();
        ASSERT_TRUE(file->has_value());
        EXPECT_EQ(readWholeFile(**file), expected) << name;
    }
}

// ---- Reads and writes through the chain ----

TEST_F(FatImageTest, WritesAFragmentedFileInPlaceAndStampsOnlyItsEntry) {
    // Clusters on this disk are 1,024 bytes, so the three small files take three each and
    // VEL.EXE's 9,000 bytes take nine.
    TOOL("mkfs.fat", "-C", image(), "360");
    std::vector<uint8_t> a = recognisableBytes(3000, 7), c = recognisableBytes(3000, 8);
    std::vector<uint8_t> vel = recognisableBytes(9000, 9);
    TOOL("mcopy", "-i", image(), hostFile("a", a), "::/A.BIN");
    TOOL("mcopy", "-i", image(), hostFile("b", recognisableBytes(3000, 10)), "::/B.BIN");
    TOOL("mcopy", "-i", image(), hostFile("c", c), "::/C.BIN");
    TOOL("mdel", "-i", image(), "::/B.BIN");
    // VEL.EXE fills the hole that B.BIN left and goes on after C.BIN.
    TOOL("mcopy", "-i", image(), hostFile("vel", vel), "::/VEL.EXE");
    // mshowfat names the clusters independently of the code under test. With A.BIN in 2 to 4 and
    // C.BIN in 8 to 10, the chain is 5 to 7 and then 11 to 16.
    std::vector<uint16_t> chain = clustersByMshowfat(runTool("mshowfat", {"-i", image(), "::/VEL.EXE"}).output);
    ASSERT_EQ(chain.size(), 9u);
    // Guards the premise: had mcopy laid the file out in one run, the rest would pass without
    // crossing a gap.
    ASSERT_NE(chain[3], chain[2] + 1) << "the copy is not fragmented";
    std::vector<uint8_t> before = fileBytes(image());

    OpenImage open(image(), O_RDWR);
    auto volume = FatVolume::open(open.descriptor());
    ASSERT_TRUE(volume.ok()) << volume.error();
    auto found = volume->openFile("VEL.EXE");
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(found->has_value());
    FatFile& file = **found;
    EXPECT_EQ(file.clusters(), chain);

    // Bytes 2500 to 4300: the end of the hole's last cluster, across the gap, into the clusters after C.BIN.
    const uint64_t from = 2500, length = 1800;
    // Neighbouring clusters are joined into one piece, so there are two: 572 bytes up to the end
    // of the third cluster at 3,072, and 1,228 after the gap. The boundary at 4,096 falls inside
    // the second piece and does not split it.
    auto pieces = file.pieces(from, length);
    ASSERT_TRUE(pieces.ok()) << pieces.error();
    ASSERT_EQ(pieces->size(), 2u);
    EXPECT_EQ((*pieces)[0].length, 3072 - from);
    // The first piece must end where the third cluster ends, which is where the cluster numbered
    // one higher starts; that one belongs to C.BIN and must not be touched.
    EXPECT_EQ((*pieces)[0].imageOffset + (*pieces)[0].length, volume->layout().clusterOffset(chain[2] + 1));
    EXPECT_EQ((*pieces)[1].imageOffset, volume->layout().clusterOffset(chain[3]));

    std::vector<uint8_t> patch(length);
    // Each new byte differs from the one it replaces, which the exact count of differing bytes at
    // the end of the test relies on.
    for (size_t i = 0; i < length; ++i) patch[i] = static_cast<uint8_t>(vel[from + i] ^ 0xA5);
    auto written = file.write(from, patch.data(), patch.size());
    ASSERT_TRUE(written.ok()) << written.error();
    std::copy(patch.begin(), patch.end(), vel.begin() + from);
    // 1999-12-31 23:58:00, a time no copy made today can have.
    DosTimestamp stamp{(19 << 9) | (12 << 5) | 31, (23 << 11) | (58 << 5)};
    // Writing and stamping are separate steps, and write leaves the entry alone; a caller that
    // wants a new date has to ask for it.
    ASSERT_TRUE(file.setLastWrite(stamp).ok());

    std::vector<uint8_t> rereadBytes(length);
    ASSERT_EQ(file.read(from, rereadBytes.data(), length).value(), length);
    EXPECT_EQ(rereadBytes, patch);
    // With -n the checker reports and changes nothing, so the image can still be compared byte by
    // byte afterwards.
    ToolRun check = runTool("fsck.fat", {"-n", image()});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(extractedFile(image(), "VEL.EXE"), vel);
    // The neighbours on both sides of the gap are read back, as a piece placed one cluster wrong
    // would land in C.BIN.
    EXPECT_EQ(extractedFile(image(), "A.BIN"), a);
    EXPECT_EQ(extractedFile(image(), "C.BIN"), c);
    ToolRun listing = runTool("mdir", {"-i", image(), "::/"});
    EXPECT_NE(listing.output.find("VEL      EXE      9000 1999-12-31  23:58"), std::string::npos) << listing.output;
    // Nothing else changed: the file's bytes and the four bytes of the entry's time and date.
    std::vector<uint8_t> after = fileBytes(image());
    // An entry keeps the time of its last write in bytes 22 and 23 and the date in 24 and 25.
    std::vector<uint8_t> stampBytes(after.begin() + static_cast<long>(file.entry().entryOffset + 22),
                                    after.begin() + static_cast<long>(file.entry().entryOffset + 26));
    // Both are stored low byte first: 23:58 packs to BF40h, and 1999-12-31, year 19 from 1980, to
    // 279Fh.
    EXPECT_EQ(stampBytes, (std::vector<uint8_t>{0x40, 0xBF, 0x9F, 0x27}));
    // The old stamp is the moment of the copy, and one of its bytes may happen to equal the new
    // one. The bytes that really changed are therefore counted instead of taking four.
    size_t stampChanges = 0;
    for (size_t i = 22; i < 26; ++i) {
        stampChanges += before[file.entry().entryOffset + i] != after[file.entry().entryOffset + i];
    }
    EXPECT_EQ(differingBytes(before, after), length + stampChanges);
}

TEST_F(FatImageTest, RefusesWritesPastTheEndToReadOnlyFilesAndToAnImageOpenForReading) {
    TOOL("mkfs.fat", "-C", image(), "1440");
    std::vector<uint8_t> vel = recognisableBytes(1000, 11);
    TOOL("mcopy", "-i", image(), hostFile("vel", vel), "::/VEL.EXE");
    TOOL("mcopy", "-i", image(), hostFile("kelp", vel), "::/KELP.EXE");
    TOOL("mattrib", "-i", image(), "+r", "::/KELP.EXE");
    std::vector<uint8_t> before = fileBytes(image());
    std::vector<uint8_t> bytes(100, 0x77);

    {
        OpenImage open(image(), O_RDWR);
        auto volume = FatVolume::open(open.descriptor());
        ASSERT_TRUE(volume.ok()) << volume.error();
        auto file = volume->openFile("VEL.EXE");
        ASSERT_TRUE(file.ok() && file->has_value());
        // Bytes 950 to 999 would fit, but the write is refused as a whole and not cut short: files
        // keep their size here, as no cluster is added to a chain.
        auto past = (*file)->write(950, bytes.data(), bytes.size());
        ASSERT_FALSE(past.ok());
        EXPECT_EQ(past.error(), "VEL.EXE: bytes 950 to 1050 reach past its end at 1000");
        // Even a write of no bytes is refused when it starts behind the end of the file.
        EXPECT_FALSE((*file)->write(1001, bytes.data(), 0).ok());
        // A read stops at the end of the file.
        std::vector<uint8_t> tail(100);
        // Reads differ from writes here: asked for 100 bytes with 50 left, the read gives the 50,
        // and at the end itself it gives 0 without an error.
        EXPECT_EQ((*file)->read(950, tail.data(), tail.size()).value(), 50u);
        EXPECT_EQ(std::vector<uint8_t>(tail.begin(), tail.begin() + 50), std::vector<uint8_t>(vel.begin() + 950, vel.end()));
        EXPECT_EQ((*file)->read(1000, tail.data(), tail.size()).value(), 0u);

        auto readOnly = volume->openFile("KELP.EXE");
        ASSERT_TRUE(readOnly.ok() && readOnly->has_value());
        // The read-only attribute stops writes alone; the file still opens and reads in full.
        EXPECT_EQ(readWholeFile(**readOnly), vel);
        auto refused = (*readOnly)->write(0, bytes.data(), bytes.size());
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "KELP.EXE is read-only (its read-only attribute is set)");
    }
    {
        OpenImage open(image(), O_RDONLY);
        auto volume = FatVolume::open(open.descriptor());
        ASSERT_TRUE(volume.ok()) << volume.error();
        auto file = volume->openFile("VEL.EXE");
        ASSERT_TRUE(file.ok() && file->has_value());
        auto refused = (*file)->write(0, bytes.data(), bytes.size());
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "the image is open for reading only");
        // Stamping writes to the directory entry, so it is refused on such an image just as a
        // write to the file's bytes is.
        EXPECT_FALSE((*file)->setLastWrite(DosTimestamp{1, 1}).ok());
    }
    // One comparison covers the refusals of both blocks, so none of them may have written part of
    // its bytes before failing.
    EXPECT_EQ(fileBytes(image()), before);
}

TEST(DosTimestamp, PacksTheLocalTimeInTwoSecondStepsWithinDosYears) {
    struct tm local = {};
    local.tm_year = 1994 - 1900;
    local.tm_mon = 6 - 1;
    local.tm_mday = 15;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 59;
    // With -1 mktime finds out for itself whether summer time holds, so the expected clock time
    // comes back whatever time zone the test runs in.
    local.tm_isdst = -1;
    // Years count from 1980, which makes 1994 a 14, and seconds are halved to fit five bits: 59
    // becomes 29, read back as 58.
    EXPECT_EQ(dosTimestamp(mktime(&local)), (DosTimestamp{(14 << 9) | (6 << 5) | 15, (13 << 11) | (45 << 5) | 29}));
    local.tm_year = 1975 - 1900;
    // A time before 1980 becomes the earliest stamp there is, the first of January 1980 at
    // midnight, and does not wrap into a late year.
    EXPECT_EQ(dosTimestamp(mktime(&local)), (DosTimestamp{(0 << 9) | (1 << 5) | 1, 0}));
    local.tm_year = 2110 - 1900;
    // Seven bits of year reach 127, or 2107. A later time becomes the last stamp, 2107-12-31
    // 23:59:58.
    EXPECT_EQ(dosTimestamp(mktime(&local)), (DosTimestamp{(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29}));
}

// ---- Images refused ----

struct ImageRefusal {
    std::string name;
    // Makes the image from a fresh 1.44 MB floppy holding VEL.EXE.
    std::function<void(const std::string& path)> damage;
    // A part is enough, as some lines hold numbers that depend on the layout of the disk, like the
    // byte where a partition ends.
    std::string message;  // a part of the refusal's message
};

// The offsets are those of the FAT boot sector, whose numbers are little-endian; the width must be
// the field's own, or its neighbour is overwritten too.
void patchBootSector(const std::string& path, uint64_t offset, uint32_t value, int byteCount) {
    patchFile(path, offset, littleEndian(value, byteCount));
}

class ImageRefusalTest : public FatImageTest, public ::testing::WithParamInterface<ImageRefusal> {};

// The refused image of the case, at the path: a fresh 1.44 MB floppy holding VEL.EXE, damaged.
void makeRefusedImage(const ImageRefusal& refusal, const std::string& path, const std::string& vel) {
    TOOL("mkfs.fat", "-C", path, "1440");
    TOOL("mcopy", "-i", path, vel, "::/VEL.EXE");
    // The damage comes last and may go as far as deleting the floppy and making another image at
    // the same path.
    refusal.damage(path);
}

TEST_P(ImageRefusalTest, RefusesWithALineNamingWhatWasFound) {
    makeRefusedImage(GetParam(), image(), hostFile("vel", recognisableBytes(2000)));
    // A fatal failure in a helper returns from the helper alone, so the test has to stop by
    // itself; without this it would go on with an image that was not made.
    if (HasFatalFailure()) return;
    std::vector<uint8_t> before = fileBytes(image());
    // Opened for writing too, so that the comparison at the end says something: a stray write
    // would get through and show.
    OpenImage open(image(), O_RDWR);
    auto volume = FatVolume::open(open.descriptor());
    ASSERT_FALSE(volume.ok());
    EXPECT_NE(volume.error().find(GetParam().message), std::string::npos) << volume.error();
    // The refusal is meant to be shown as one line, so it may hold no line break.
    EXPECT_EQ(volume.error().find('\n'), std::string::npos);
    EXPECT_EQ(fileBytes(image()), before);
}

void makeFat32(const std::string& path) {
    // The floppy is removed first because mkfs.fat, told to create an image, does not write over
    // one that exists. Clusters of one sector on 40 MB give some 80,000 of them, too many for
    // FAT16, so the file system is FAT32 by its count as well.
    std::remove(path.c_str());
    TOOL("mkfs.fat", "-C", "-F", "32", "-s", "1", path, "40960");
}

void replaceWithHardDisk(const std::string& path, const std::vector<Partition>& partitions) {
    std::remove(path.c_str());
    makeHardDisk(path, partitions);
}

// The table serves the raw images and the containers alike. The numbers in the messages follow
// from the 2,880 sectors of the floppy. For the FAT of one sector, 1 reserved, 2 FAT and 14 root
// sectors leave 2,863 clusters, and with the two reserved entries the FAT would need 2,865 entries
// of 12 bits, far more than its 512 bytes hold.
const ImageRefusal refusedImages[] = {
        ImageRefusal{"FAT32", makeFat32, "FAT32 file system (only FAT12 and FAT16 are read)"},
        ImageRefusal{"FAT32 partition",
                     [](const std::string& path) { replaceWithHardDisk(path, {{0x0C, 2048, 40000}}); },
                     "no FAT12 or FAT16 partition in the partition table (1: FAT32)"},
        ImageRefusal{"exFAT", [](const std::string& path) { patchFile(path, 3, {'E', 'X', 'F', 'A', 'T', ' ', ' ', ' '}); },
                     "exFAT file system"},
        ImageRefusal{"NTFS", [](const std::string& path) { patchFile(path, 3, {'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '}); },
                     "NTFS file system"},
        ImageRefusal{"truncated", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 1000000), 0); },
                     "truncated image: its file system ends at byte 1474560, the image holds 1000000 bytes"},
        ImageRefusal{"less than a sector", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 300), 0); },
                     "truncated image: 300 bytes, less than one sector"},
        ImageRefusal{"partition past the end",
                     [](const std::string& path) { replaceWithHardDisk(path, {{0x06, 2048, hardDiskSectors}}); },
                     "truncated image: partition 1 ends at byte"},
        ImageRefusal{"partition smaller than its file system",
                     [](const std::string& path) {
                         // The partition gets 8,192 sectors, which is 4,194,304 bytes, while the
                         // file system made in it claims 16,384 KB, four times as much. The disk
                         // itself is long enough, so it is the partition's end that is overrun.
                         replaceWithHardDisk(path, {{0x06, 2048, 8192}});
                         TOOL("mkfs.fat", "-F", "16", "--offset", "2048", path, "16384");
                     },
                     "is larger than partition 1 (4194304 bytes)"},
        ImageRefusal{"no FAT partition",
                     [](const std::string& path) { replaceWithHardDisk(path, {{0x83, 2048, 8192}, {0x82, 10240, 2048}}); },
                     "no FAT12 or FAT16 partition in the partition table (1: Linux, 2: Linux swap)"},
        ImageRefusal{"GPT", [](const std::string& path) { replaceWithHardDisk(path, {{0xEE, 1, hardDiskSectors - 1}}); },
                     "GPT partition table"},
        ImageRefusal{"nothing", [](const std::string& path) { writeFileBytes(path, std::vector<uint8_t>(1474560, 0)); },
                     "no FAT boot sector, partition table or DOS 1.x disk's media byte found"},
        ImageRefusal{"bytes per sector", [](const std::string& path) { patchBootSector(path, 11, 1000, 2); },
                     "impossible boot sector: 1000 bytes per sector"},
        ImageRefusal{"bytes per sector below 512", [](const std::string& path) { patchBootSector(path, 11, 256, 2); },
                     "impossible boot sector: 256 bytes per sector"},
        ImageRefusal{"bytes per sector above 4096", [](const std::string& path) { patchBootSector(path, 11, 8192, 2); },
                     "impossible boot sector: 8192 bytes per sector"},
        ImageRefusal{"sectors per cluster", [](const std::string& path) { patchBootSector(path, 13, 3, 1); },
                     "impossible boot sector: 3 sectors per cluster"},
        ImageRefusal{"reserved sectors", [](const std::string& path) { patchBootSector(path, 14, 0, 2); },
                     "impossible boot sector: no reserved sectors"},
        ImageRefusal{"FAT count", [](const std::string& path) { patchBootSector(path, 16, 0, 1); },
                     "impossible boot sector: no FATs"},
        ImageRefusal{"root entries", [](const std::string& path) { patchBootSector(path, 17, 0, 2); },
                     "impossible boot sector: a root directory of 0 entries"},
        ImageRefusal{"total sectors", [](const std::string& path) { patchBootSector(path, 19, 0, 2); },
                     "impossible boot sector: 0 sectors in all"},
        ImageRefusal{"media byte", [](const std::string& path) { patchBootSector(path, 21, 0x12, 1); },
                     "impossible boot sector: media byte 12h"},
        ImageRefusal{"FAT too small", [](const std::string& path) { patchBootSector(path, 22, 1, 2); },
                     "impossible boot sector: a FAT of 1 sectors (512 bytes) cannot hold the 2865 entries"},
        ImageRefusal{"no data sectors", [](const std::string& path) { patchBootSector(path, 14, 2870, 2); },
                     "leaving none for data"},
        // 2848 reserved sectors, two FATs of 9 and 14 of root directory: exactly the 2880 sectors of the disk.
        ImageRefusal{"system sectors fill the volume", [](const std::string& path) { patchBootSector(path, 14, 2848, 2); },
                     "take 2880 of its 2880 sectors, leaving none for data"},
        ImageRefusal{"FAT32's cluster count",
                     [](const std::string& path) {
                         // A 16-bit count of 0 sends the reader to the 32-bit count at byte 32.
                         // Its 70,000 sectors less 1 reserved, 18 FAT and 14 root sectors leave
                         // 69,967 clusters. The image is far shorter than that, so the message
                         // also shows that the cluster count is judged before the length.
                         patchBootSector(path, 19, 0, 2);
                         patchBootSector(path, 32, 70000, 4);
                     },
                     "impossible boot sector: 69967 data clusters, more than FAT16 numbers"},
};
INSTANTIATE_TEST_SUITE_P(Images, ImageRefusalTest, ::testing::ValuesIn(refusedImages), NameOfCase());

// ---- Files refused ----

struct FileRefusal {
    std::string name;
    // Not always the damaged file: in the cross-linked cases the file opened may be the intact one
    // whose clusters another file has come to share.
    std::string path;  // of the file opened
    // Damages the image; the clusters of A.BIN and B.BIN (three each) and of the directory GAMES (one) given.
    std::function<void(std::vector<uint8_t>& image, const std::vector<uint16_t>& a, const std::vector<uint16_t>& b,
                       uint16_t games, uint64_t aEntry)>
        damage;
    std::string message;
};

class FileRefusalTest : public FatImageTest, public ::testing::WithParamInterface<FileRefusal> {};

// The image of the case at the path: a 1.44 MB floppy with A.BIN, B.BIN, GAMES/KELP.EXE and C.BIN (of the bytes
// c), damaged; hostFile makes the host files that mcopy copies in.
void makeImageOfUnsoundFile(const FileRefusal& refusal, const std::string& path, const std::vector<uint8_t>& c,
                            const std::function<std::string(const std::string&, const std::vector<uint8_t>&)>& hostFile) {
    // The order of the copies is part of the set-up: A.BIN has to be the first entry of the root
    // directory, since its offset is what the cases patch. The 1,500 bytes of A.BIN and of B.BIN
    // take three clusters of 512 bytes each.
    TOOL("mkfs.fat", "-C", path, "1440");
    TOOL("mcopy", "-i", path, hostFile("a", recognisableBytes(1500, 13)), "::/A.BIN");
    TOOL("mcopy", "-i", path, hostFile("b", recognisableBytes(1500, 14)), "::/B.BIN");
    TOOL("mmd", "-i", path, "::/GAMES");
    TOOL("mcopy", "-i", path, hostFile("kelp", {1, 2, 3}), "::/GAMES/KELP.EXE");
    TOOL("mcopy", "-i", path, hostFile("c", c), "::/C.BIN");
    // The clusters are asked for before the damage, while mshowfat can still follow the chains.
    std::vector<uint16_t> a = clustersByMshowfat(runTool("mshowfat", {"-i", path, "::/A.BIN"}).output);
    std::vector<uint16_t> b = clustersByMshowfat(runTool("mshowfat", {"-i", path, "::/B.BIN"}).output);
    std::vector<uint16_t> games = clustersByMshowfat(runTool("mshowfat", {"-i", path, "::/GAMES"}).output);
    // The cases index the clusters up to a[2] and b[2], so fewer than three would read past the
    // end of the list.
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    ASSERT_EQ(games.size(), 1u);
    std::vector<uint8_t> bytes = fileBytes(path);
    // A.BIN's entry is the root directory's first.
    ASSERT_EQ(std::memcmp(&bytes[floppy144::rootOffset], "A       BIN", 11), 0);
    refusal.damage(bytes, a, b, games[0], floppy144::rootOffset);
    writeFileBytes(path, bytes);
}

// The volume refuses the case's file with its line, and opens and reads C.BIN.
void expectFileRefused(const FatVolume& volume, const FileRefusal& refusal, const std::vector<uint8_t>& c) {
    // The volume itself has opened by now: an unsound chain is found when its file is opened and
    // does not make the whole disk unreadable.
    auto refused = volume.openFile(refusal.path);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find(refusal.message), std::string::npos) << refused.error();
    // C.BIN shares nothing with the damaged chains, so it must open and read in full even after
    // the refusal on the same volume.
    auto sound = volume.openFile("C.BIN");
    ASSERT_TRUE(sound.ok()) << sound.error();
    ASSERT_TRUE(sound->has_value());
    EXPECT_EQ(readWholeFile(**sound), c);
}

TEST_P(FileRefusalTest, RefusesAFileWhoseChainIsUnsoundAndOpensTheOthers) {
    std::vector<uint8_t> c = recognisableBytes(600, 12);
    // The helper is a free function shared with the container tests and cannot reach the fixture,
    // so it is handed the fixture's hostFile in a lambda.
    makeImageOfUnsoundFile(GetParam(), image(), c, [this](auto& name, auto& bytes) { return hostFile(name, bytes); });
    if (HasFatalFailure()) return;
    OpenImage open(image(), O_RDWR);
    auto volume = FatVolume::open(open.descriptor());
    ASSERT_TRUE(volume.ok()) << volume.error();
    expectFileRefused(*volume, GetParam(), c);
}

// Each case leaves the rest of the file consistent, so that one check alone can refuse it. Three
// clusters hold 1,536 bytes, so a size of 1,537 is just too short a chain, and 1,024 would need
// two. In the first cross-linked case the chain is still three clusters long and fits the size,
// leaving the shared clusters as the one fault to find.
const FileRefusal unsoundFiles[] = {
        FileRefusal{"loop", "A.BIN", [](auto& image, auto& a, auto&, auto, auto) { setBothFats(image, a[2], a[0]); },
                    "A.BIN: its cluster chain loops back to cluster"},
        FileRefusal{"out of range", "A.BIN", [](auto& image, auto& a, auto&, auto, auto) { setBothFats(image, a[1], 0xF00); },
                    "leads to cluster 3840, outside the data area (the data area's clusters are 2 to 2848)"},
        FileRefusal{"free cluster", "A.BIN", [](auto& image, auto& a, auto&, auto, auto) { setBothFats(image, a[1], 0); },
                    "A.BIN: its cluster chain runs into a free cluster"},
        FileRefusal{"bad cluster", "A.BIN", [](auto& image, auto& a, auto&, auto, auto) { setBothFats(image, a[1], 0xFF7); },
                    "A.BIN: its cluster chain runs into a bad cluster"},
        FileRefusal{"one past the data area", "A.BIN",
                    [](auto& image, auto& a, auto&, auto, auto) { setBothFats(image, a[1], 2849); },
                    "leads to cluster 2849, outside the data area (the data area's clusters are 2 to 2848)"},
        FileRefusal{"first cluster one past the data area", "A.BIN",
                    [](auto& image, auto&, auto&, auto, auto entry) { setEntryField(image, entry, 26, 2849, 2); },
                    "A.BIN: its first cluster 2849 lies outside the data area"},
        FileRefusal{"first cluster out of range", "A.BIN",
                    [](auto& image, auto&, auto&, auto, auto entry) { setEntryField(image, entry, 26, 4000, 2); },
                    "A.BIN: its first cluster 4000 lies outside the data area"},
        FileRefusal{"size without clusters", "A.BIN",
                    [](auto& image, auto&, auto&, auto, auto entry) { setEntryField(image, entry, 26, 0, 2); },
                    "A.BIN: its first cluster 0 lies outside the data area"},
        FileRefusal{"chain too short", "A.BIN",
                    [](auto& image, auto&, auto&, auto, auto entry) { setEntryField(image, entry, 28, 1537, 4); },
                    "A.BIN: its cluster chain is too short: 3 clusters of 512 bytes for its 1537 bytes"},
        FileRefusal{"chain too long", "A.BIN",
                    [](auto& image, auto&, auto&, auto, auto entry) { setEntryField(image, entry, 28, 1024, 4); },
                    "A.BIN: its cluster chain is too long: 3 clusters of 512 bytes for its 1024 bytes"},
        FileRefusal{"cross-linked into another chain", "A.BIN",
                    // A.BIN's first cluster leads into B.BIN's second: both chains end in B.BIN's last two.
                    [](auto& image, auto& a, auto& b, auto, auto) { setBothFats(image, a[0], b[1]); },
                    "is also in the chain of B.BIN (cross-linked)"},
        FileRefusal{"cross-linked from its start", "B.BIN",
                    // A.BIN's entry starts at B.BIN's first cluster: both are the same three clusters.
                    [](auto& image, auto&, auto& b, auto, auto entry) { setEntryField(image, entry, 26, b[0], 2); },
                    "is also the first cluster of A.BIN (cross-linked)"},
        FileRefusal{"chain runs into another's first cluster", "A.BIN",
                    // A.BIN's last cluster leads to B.BIN's first, and its size takes all six clusters.
                    [](auto& image, auto& a, auto& b, auto, auto entry) {
                        // The chain now runs through all six clusters, and the size is raised to 6
                        // * 512 = 3,072 to match. With the old size the file would be refused for
                        // a chain that is too long, before or instead of the cross-link.
                        setBothFats(image, a[2], b[0]);
                        setEntryField(image, entry, 28, 3072, 4);
                    },
                    "is also the first cluster of B.BIN (cross-linked)"},
        FileRefusal{"first cluster reached from another chain", "B.BIN",
                    [](auto& image, auto& a, auto& b, auto, auto entry) {
                        // The same damage as in the case before, seen from the other side: B.BIN's
                        // own entry and chain are unchanged, and it is refused because A.BIN's
                        // chain runs into it.
                        setBothFats(image, a[2], b[0]);
                        setEntryField(image, entry, 28, 3072, 4);
                    },
                    "is also in the chain of A.BIN (cross-linked)"},
        FileRefusal{"directory loops", "GAMES/KELP.EXE",
                    [](auto& image, auto&, auto&, auto games, auto) { setBothFats(image, games, games); },
                    "GAMES: its cluster chain loops back to cluster"},
};
// The cases are named by their first field, which has to stay unique after it is turned into a
// test name, as gtest refuses two tests of one name.
INSTANTIATE_TEST_SUITE_P(Chains, FileRefusalTest, ::testing::ValuesIn(unsoundFiles), NameOfCase());

// ---- The same images and files refused in each container ----

// Each case of the tables above with its image wrapped in each container that qemu-img makes: the volume read
// through the container is refused as the raw image of the container's own disk is, a file refused as in the raw
// image, and not a byte of the container's files changed.
template <class Refusal>
class ContainedTest : public FatImageTest, public ::testing::WithParamInterface<std::tuple<Refusal, ContainerCase>> {
protected:
    void SetUp() override {
        // The skip for a missing mkfs.fat or mtools happens inside this call and returns here, so
        // IsSkipped is asked before qemu-img is looked for.
        FatImageTest::SetUp();
        if (!IsSkipped() && !haveQemuImg()) GTEST_SKIP() << "qemu-img is missing (apt-get install qemu-utils)";
    }
    // The base class depends on the template parameter, so GetParam is found just through this.
    const Refusal& refusal() const { return std::get<0>(this->GetParam()); }
    const ContainerCase& kind() const { return std::get<1>(this->GetParam()); }
    // The container lies in the same scratch directory as the raw image disk.img and differs from
    // it in the extension.
    std::string container() const { return image("disk." + kind().extension); }
};

// A parameter here is a pair of refusal and container, and neither name alone is unique. The call
// is a template so that it serves both tables, whose tuples are of different types.
struct NameOfContainedCase {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return caseName(std::get<0>(info.param).name + " in " + std::get<1>(info.param).name);
    }
};

using ContainedImageRefusalTest = ContainedTest<ImageRefusal>;

TEST_P(ContainedImageRefusalTest, RefusesAsTheRawImageOfItsDiskAndWritesNothing) {
    makeRefusedImage(refusal(), image(), hostFile("vel", recognisableBytes(2000)));
    if (HasFatalFailure()) return;
    ASSERT_EQ(wrapInContainer(image(), kind(), container()), "");
    // Read before anything under test opens the container, and as a list of files, since one
    // container may consist of several.
    std::vector<std::vector<uint8_t>> before = containerFiles(container(), kind());
    std::string refused;
    // Stays 0 when the container itself is refused, which tells the step further down that there
    // is no size to compare with.
    uint64_t diskBytes = 0;
    {
        auto opened = DiskImage::open(container());
        // The refusal may come at two points: from the container, when the disk in it cannot be
        // used at all, or from the volume on that disk. Either line is kept and later held against
        // the raw image's.
        if (opened) {
            diskBytes = opened.value()->sectorDevice()->size();
            auto volume = FatVolume::open(opened.value()->sectorDevice());
            ASSERT_FALSE(volume.ok()) << "a volume opened in the container";
            refused = volume.error();
        } else {
            refused = opened.error();
        }
    }
    // Compared after the block has closed the image, so a write made on closing would be seen as
    // well.
    EXPECT_EQ(containerFiles(container(), kind()), before) << "a refused container was written";
    // The raw image of the disk that the container holds, as qemu-img reads it.
    ASSERT_EQ(diskOutOf(container(), image("back.img")), "");
    // The disk that comes back may be exactly one sector longer than the container says; that
    // sector is cut off so that both sides judge a disk of the same length. Another difference in
    // size is left as it is and shows in the comparison.
    if (diskBytes != 0 && fileBytes(image("back.img")).size() == diskBytes + 512) {
        ASSERT_EQ(truncate(image("back.img").c_str(), static_cast<off_t>(diskBytes)), 0);
    }
    OpenImage back(image("back.img"), O_RDONLY);
    auto raw = FatVolume::open(back.descriptor());
    ASSERT_FALSE(raw.ok());
    // The whole line must agree and not just a part of it, numbers included, so the container may
    // not change what the reader sees of the disk.
    EXPECT_EQ(refused, raw.error());
    // Where the container holds the very disk of the case (qemu-img rounds up what is no whole sector), the line
    // is the case's own.
    if (fileBytes(image("back.img")) == fileBytes(image())) {
        EXPECT_NE(refused.find(refusal().message), std::string::npos) << refused;
    }
}

// Combine pairs each refused image with each container, so a case added to the table is tested in
// all the containers without more code.
INSTANTIATE_TEST_SUITE_P(Containers, ContainedImageRefusalTest,
                         ::testing::Combine(::testing::ValuesIn(refusedImages), ::testing::ValuesIn(qemuContainers())),
                         NameOfContainedCase());

using ContainedFileRefusalTest = ContainedTest<FileRefusal>;

TEST_P(ContainedFileRefusalTest, RefusesTheFileAsInTheRawImageAndWritesNothing) {
    std::vector<uint8_t> c = recognisableBytes(600, 12);
    makeImageOfUnsoundFile(refusal(), image(), c, [this](auto& name, auto& bytes) { return hostFile(name, bytes); });
    if (HasFatalFailure()) return;
    ASSERT_EQ(wrapInContainer(image(), kind(), container()), "");
    std::vector<std::vector<uint8_t>> before = containerFiles(container(), kind());
    {
        auto opened = DiskImage::open(container());
        // Unlike the refused images, these disks have a sound boot sector and length: the
        // container and the volume must both open, and the refusal has to come from the file.
        ASSERT_TRUE(opened.ok()) << opened.error();
        auto volume = FatVolume::open(opened.value()->sectorDevice());
        ASSERT_TRUE(volume.ok()) << volume.error();
        // The same helper as for the raw image, so the messages are held to the same table and
        // C.BIN is read through the container too.
        expectFileRefused(*volume, refusal(), c);
    }
    // Covers the reading of C.BIN as well as the refusal: neither may change the container, not
    // even its own bookkeeping.
    EXPECT_EQ(containerFiles(container(), kind()), before) << "a container with a refused file was written";
}

// Takes the table of unsound files as it stands, so the raw and the contained tests cannot drift
// apart.
INSTANTIATE_TEST_SUITE_P(Containers, ContainedFileRefusalTest,
                         ::testing::Combine(::testing::ValuesIn(unsoundFiles), ::testing::ValuesIn(qemuContainers())),
                         NameOfContainedCase());

}  // namespace
