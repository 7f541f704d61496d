// The disks under a FAT volume: each container kind made by qemu-img from a raw floppy image read as the raw image
// is, a file written in place giving, converted back by qemu-img, the raw image that the same write gives, and
// qemu-img check clean after it; writes that the container does not hold in place refused with nothing written;
// containers and files that are no disk refused by name. Skipped (reported as such) without qemu-img.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/emulated/disk_image.h"
#include "pc/emulated/fat_volume.h"
#include "tests/emulated/containers.h"
#include "tests/support/case_names.h"
#include "tests/support/disk_images.h"
#include "tests/support/fixtures.h"

namespace {

class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string tool = missingImageTool(); !tool.empty())
            GTEST_SKIP() << tool << " is missing (apt-get install dosfstools mtools)";
        if (!haveQemuImg())
            GTEST_SKIP() << "qemu-img is missing (apt-get install qemu-utils)";
        // A 16 MB volume with VEL.EXE, and ZERO.BIN of 5 MB of zeros, whose middle lies in a block (of 2 MB at
        // most) that a sparse container does not hold.
        TOOL("mkfs.fat", "-F", "16", "-C", raw(), "16384");
        directory.write("vel", vel);
        directory.write("zero", std::vector<uint8_t>(5 << 20, 0));
        TOOL("mcopy", "-i", raw(), directory.file("vel"), "::/VEL.EXE");
        TOOL("mcopy", "-i", raw(), directory.file("zero"), "::/ZERO.BIN");
    }
    std::string raw() const { return directory.file("disk.img"); }

    // Opens the image as a run does, and its volume.
    std::shared_ptr<DiskImage> open(const std::string& path, std::string& why) {
        auto image = DiskImage::open(path);
        why = image ? "" : image.error();
        return image ? image.value() : nullptr;
    }

    // Writes bytes into a file of the volume through the image's device: empty, or the refusal.
    std::string write(const std::string& path, const std::string& name, uint64_t offset, const std::vector<uint8_t>& bytes) {
        std::string why;
        auto image = open(path, why);
        if (!image) return "not opened: " + why;
        auto volume = FatVolume::open(image->sectorDevice());
        if (!volume) return "no volume: " + volume.error();
        auto file = volume->openFile(name);
        if (!file || !file->has_value()) return "no file " + name;
        auto written = (*file)->write(offset, bytes.data(), bytes.size());
        return written ? "" : written.error();
    }

    ScratchDirectory directory;
    std::vector<uint8_t> vel = recognisableBytes(9000, 21);
};

class ContainerKindTest : public ContainerTest, public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(ContainerKindTest, ReadsAndWritesInPlaceAsTheRawImageAndRefusesWhatItDoesNotHold) {
    const ContainerCase& kind = GetParam();
    std::string container = directory.file("disk." + kind.extension);
    ASSERT_EQ(wrapInContainer(raw(), kind, container), "");

    std::string why;
    auto image = open(container, why);
    ASSERT_TRUE(image) << why;
    EXPECT_EQ(image->sectorDevice()->kind(), kind.kind);
    // The disk ends where the raw image does: nothing is read or placed past it (a container's own bytes follow).
    const uint64_t diskBytes = fileBytes(raw()).size();
    EXPECT_EQ(image->sectorDevice()->size(), diskBytes);
    uint8_t tail[2];
    EXPECT_TRUE(image->sectorDevice()->read(diskBytes - 2, tail, 2).ok());
    EXPECT_FALSE(image->sectorDevice()->read(diskBytes - 1, tail, 2).ok());
    EXPECT_FALSE(image->sectorDevice()->filePieces(diskBytes - 1, 2).ok());
    auto volume = FatVolume::open(image->sectorDevice());
    ASSERT_TRUE(volume.ok()) << volume.error();
    auto file = volume->openFile("VEL.EXE");
    ASSERT_TRUE(file.ok() && file->has_value());
    std::vector<uint8_t> read(vel.size());
    ASSERT_TRUE((*file)->read(0, read.data(), read.size()).ok());
    EXPECT_EQ(read, vel);
    image.reset();

    // The same write, across clusters, into the raw image and into the container.
    std::vector<uint8_t> patch = recognisableBytes(2500, 22);
    ASSERT_EQ(write(raw(), "VEL.EXE", 1000, patch), "");
    ASSERT_EQ(write(container, "VEL.EXE", 1000, patch), "");
    if (kind.checked) {
        ToolRun check = runTool("qemu-img", {"check", container});
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
    std::string back = directory.file("back.img");
    ASSERT_EQ(diskOutOf(container, back), "");
    std::vector<uint8_t> expected = fileBytes(raw());
    std::vector<uint8_t> got = fileBytes(back);
    // qemu-img converts a fixed VHD back with its footer's sector as the disk's last.
    if (kind.format == "vpc" && got.size() == expected.size() + 512) got.resize(expected.size());
    EXPECT_TRUE(got == expected) << "the container's disk differs from the raw image after the same write";

    // ZERO.BIN's clusters: a sparse container holds none of them.
    std::vector<uint8_t> before = fileBytes(container);
    std::string refused = write(container, "ZERO.BIN", 5 << 19, patch);
    if (kind.sparse) {
        EXPECT_NE(refused.find("yet (a write there would need a new"), std::string::npos) << refused;
        EXPECT_NE(refused.find("qemu-img convert -O raw disk." + kind.extension + " disk.img"), std::string::npos) << refused;
        std::vector<uint8_t> after = fileBytes(container);
        size_t first = 0;
        while (first < after.size() && first < before.size() && after[first] == before[first]) ++first;
        EXPECT_TRUE(after == before) << "a refused write changed the container at byte " << first << " of "
                                     << after.size() << " (" << before.size() << " before)";
    } else {
        EXPECT_EQ(refused, "");
    }
}

INSTANTIATE_TEST_SUITE_P(QemuImg, ContainerKindTest, ::testing::ValuesIn(qemuContainers()), NameOfCase());

struct Refused {
    std::string name;
    // Makes the container at the path from the raw image; an empty result, or what the tool said.
    std::vector<std::vector<std::string>> commands;  // qemu-img's arguments; RAW and OUT stand for the paths
    std::string refusal;  // a part of the line, at the open or at the write
    bool atOpen;
    // Bytes changed after the tools made it, for what qemu-img does not make: (path)
    std::function<void(const std::string&)> patch = nullptr;
};

// The big-endian bytes of a value, as VHD and qcow2 store numbers.
std::vector<uint8_t> bigEndian(uint64_t value, int byteCount) {
    std::vector<uint8_t> bytes(byteCount);
    for (int i = 0; i < byteCount; ++i) bytes[byteCount - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

// Sets a dynamic VHD's disk type in its footer (and in the copy of the footer at its start).
void setVhdType(const std::string& path, uint32_t type) {
    uint64_t size = fileBytes(path).size();
    patchFile(path, size - 512 + 60, bigEndian(type, 4));
    patchFile(path, 60, bigEndian(type, 4));
}

// Puts a line into a VMDK descriptor after its extent lines.
void addExtentLine(const std::string& path, const std::string& line) {
    std::vector<uint8_t> bytes = fileBytes(path);
    std::string text(bytes.begin(), bytes.end());
    size_t at = text.find("# The Disk Data Base");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, line);
    writeFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class ContainerRefusalTest : public ContainerTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(ContainerRefusalTest, RefusesBeforeAnyByteGoesWithWhatToDo) {
    std::string container = directory.file("disk.c");
    for (std::vector<std::string> command : GetParam().commands) {
        for (std::string& argument : command) {
            if (argument == "RAW") argument = raw();
            if (argument == "OUT") argument = container;
            if (argument == "OUT.base") argument = container + ".base";
        }
        ToolRun made = runTool("qemu-img", command);
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    if (GetParam().patch) GetParam().patch(container);
    std::vector<uint8_t> before = fileBytes(container), rawBefore = fileBytes(raw());
    std::string why;
    auto image = open(container, why);
    std::string refusal = why;
    if (image) {
        ASSERT_FALSE(GetParam().atOpen) << "opened";
        image.reset();
        refusal = write(container, "VEL.EXE", 0, {1, 2, 3});
    }
    EXPECT_NE(refusal.find(GetParam().refusal), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find('\n'), std::string::npos);
    EXPECT_TRUE(fileBytes(container) == before);
    EXPECT_TRUE(fileBytes(raw()) == rawBefore) << "the backing file changed";
}

INSTANTIATE_TEST_SUITE_P(
    QemuImg, ContainerRefusalTest,
    ::testing::Values(
        Refused{"qcow2 with a snapshot",
                {{"convert", "-f", "raw", "-O", "qcow2", "RAW", "OUT"}, {"snapshot", "-c", "before", "OUT"}},
                "is shared with a snapshot (reference count 2), so writing it would change the snapshot too: make a raw "
                "image of it first, e.g. qemu-img convert -O raw",
                false},
        Refused{"qcow2 over a backing file",
                {{"create", "-f", "qcow2", "-b", "RAW", "-F", "raw", "OUT"}},
                "qcow2 with a backing file: its sectors may lie there", true},
        Refused{"compressed qcow2", {{"convert", "-c", "-f", "raw", "-O", "qcow2", "RAW", "OUT"}},
                "the qcow2 file holds a compressed cluster", false},
        Refused{"stream-optimized VMDK",
                {{"convert", "-f", "raw", "-O", "vmdk", "-o", "subformat=streamOptimized", "RAW", "OUT"}},
                "stream-optimized VMDK (compressed grains), which setup neither reads nor writes", true},
        Refused{"VMDK with a parent",
                {{"convert", "-f", "raw", "-O", "vmdk", "RAW", "OUT.base"},
                 {"create", "-f", "vmdk", "-b", "OUT.base", "-F", "vmdk", "OUT"}},
                "VMDK with a parent disk: its sectors may lie there", true},
        Refused{"flat VMDK of two extents",
                {{"convert", "-f", "raw", "-O", "vmdk", "-o", "subformat=monolithicFlat", "RAW", "OUT"}},
                "VMDK of 2 flat extents (one is read)", true,
                [](const std::string& path) { addExtentLine(path, "RW 100 FLAT \"other-flat.vmdk\" 0\n"); }},
        Refused{"flat VMDK whose extent lies in another directory",
                {{"convert", "-f", "raw", "-O", "vmdk", "-o", "subformat=monolithicFlat", "RAW", "OUT"}},
                "VMDK whose extent lies in another directory (sub/", true,
                [](const std::string& path) {
                    std::vector<uint8_t> bytes = fileBytes(path);
                    std::string text(bytes.begin(), bytes.end());
                    size_t at = text.find("FLAT \"");
                    ASSERT_NE(at, std::string::npos);
                    text.insert(at + 6, "sub/");
                    writeFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
                }},
        Refused{"differencing VHD", {{"convert", "-f", "raw", "-O", "vpc", "RAW", "OUT"}},
                "differencing VHD: its sectors may lie in its parent disk", true,
                [](const std::string& path) { setVhdType(path, 4); }},
        Refused{"encrypted qcow2", {{"convert", "-f", "raw", "-O", "qcow2", "RAW", "OUT"}},
                "encrypted qcow2, which setup does not read", true,
                [](const std::string& path) { patchFile(path, 32, bigEndian(1, 4)); }},
        Refused{"qcow2 marked corrupt", {{"convert", "-f", "raw", "-O", "qcow2", "RAW", "OUT"}},
                "qcow2 marked corrupt by QEMU", true,
                [](const std::string& path) { patchFile(path, 72, bigEndian(2, 8)); }},
        Refused{"qcow2 of impossible reference counts", {{"convert", "-f", "raw", "-O", "qcow2", "RAW", "OUT"}},
                "qcow2 with an impossible header", true,
                [](const std::string& path) { patchFile(path, 96, bigEndian(7, 4)); }},
        Refused{"VDI of more than 2 TB", {{"convert", "-f", "raw", "-O", "vdi", "RAW", "OUT"}},
                "VDI with an impossible block map", true,
                // A disk of 4 TB, its block count grown to fit.
                [](const std::string& path) {
                    patchFile(path, 368, littleEndian(0, 4));
                    patchFile(path, 372, littleEndian(1024, 4));
                    patchFile(path, 384, littleEndian(4u << 20, 4));
                }},
        Refused{"qcow2 left dirty", {{"convert", "-f", "raw", "-O", "qcow2", "RAW", "OUT"}},
                "the qcow2 file was left dirty by QEMU (its reference counts may be stale): repair it first with "
                "qemu-img check -r all",
                false, [](const std::string& path) { patchFile(path, 72, bigEndian(1, 8)); }}),
    NameOfCase());

// ---- Files that are no disk ----

struct Foreign {
    std::string name;
    uint64_t offset;
    std::vector<uint8_t> magic;
    std::string line;
};

class ForeignFileTest : public ::testing::TestWithParam<Foreign> {};

TEST_P(ForeignFileTest, IsNamedByItsMagic) {
    ScratchDirectory directory;
    std::vector<uint8_t> bytes(65536, 0x5A);
    std::copy(GetParam().magic.begin(), GetParam().magic.end(), bytes.begin() + static_cast<long>(GetParam().offset));
    directory.write("disk.img.x", bytes);
    auto image = DiskImage::open(directory.file("disk.img.x"));
    std::string why = image ? "" : image.error();
    if (image) {
        auto volume = FatVolume::open(image.value()->sectorDevice());
        ASSERT_FALSE(volume.ok());
        why = volume.error();
    }
    EXPECT_EQ(why, GetParam().line);
    EXPECT_TRUE(directory.read("disk.img.x") == bytes);
}

// An ext superblock's magic at 1024 + 56, its feature words at 1024 + 92 (compatible) and 1024 + 96.
std::vector<uint8_t> extSuperblock(uint32_t compatible, uint32_t incompatible) {
    std::vector<uint8_t> bytes(1024 + 100, 0);
    bytes[1024 + 56] = 0x53;
    bytes[1024 + 57] = 0xEF;
    for (int i = 0; i < 4; ++i) {
        bytes[1024 + 92 + i] = static_cast<uint8_t>(compatible >> (8 * i));
        bytes[1024 + 96 + i] = static_cast<uint8_t>(incompatible >> (8 * i));
    }
    return bytes;
}

std::vector<uint8_t> fatBootSector(const char* type, uint64_t at) {
    std::vector<uint8_t> bytes(512, 0);
    bytes[0] = 0xEB;
    std::copy(type, type + 8, bytes.begin() + static_cast<long>(at));
    bytes[510] = 0x55;
    bytes[511] = 0xAA;
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Magic, ForeignFileTest,
    ::testing::Values(
        Foreign{"gzip", 0, {0x1F, 0x8B, 0x08}, "compressed with gzip: unpack it first, e.g. gunzip -k disk.img.x"},
        Foreign{"xz", 0, {0xFD, '7', 'z', 'X', 'Z', 0}, "compressed with xz: unpack it first, e.g. unxz -k disk.img.x"},
        Foreign{"bzip2", 0, {'B', 'Z', 'h', '9'}, "compressed with bzip2: unpack it first, e.g. bunzip2 -k disk.img.x"},
        Foreign{"zstd", 0, {0x28, 0xB5, 0x2F, 0xFD},
                "compressed with zstd: unpack it first, e.g. unzstd disk.img.x -o disk.img"},
        Foreign{"zip", 0, {'P', 'K', 3, 4}, "a zip archive: unpack the disk image from it first, e.g. unzip disk.img.x"},
        Foreign{"7z", 0, {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C},
                "a 7z archive: unpack the disk image from it first, e.g. 7z x disk.img.x"},
        Foreign{"ISO 9660", 32769, {'C', 'D', '0', '0', '1'}, "an ISO 9660 CD image, not a FAT disk"},
        Foreign{"ext2", 0, extSuperblock(0, 0), "ext2 file system (only FAT12 and FAT16 are read)"},
        Foreign{"ext3", 0, extSuperblock(4, 0), "ext3 file system (only FAT12 and FAT16 are read)"},
        Foreign{"ext4", 0, extSuperblock(4, 0x40), "ext4 file system (only FAT12 and FAT16 are read)"},
        // A partition table's signature is a boot sector's: ext's magic behind it is no ext file system.
        Foreign{"MBR before ext's magic", 0,
                [] {
                    std::vector<uint8_t> bytes = extSuperblock(0, 0);
                    bytes[510] = 0x55;
                    bytes[511] = 0xAA;
                    return bytes;
                }(),
                "no FAT boot sector, partition table or DOS 1.x disk's media byte found"},
        // NTFS, exFAT and FAT32 are named by the FAT volume's own boot-sector checks (fat_volume_test).
        Foreign{"NTFS", 0, fatBootSector("NTFS    ", 3), "NTFS file system (only FAT12 and FAT16 are read)"},
        Foreign{"exFAT", 0, fatBootSector("EXFAT   ", 3), "exFAT file system (only FAT12 and FAT16 are read)"}),
    NameOfCase());

TEST(BlockDevice, IsAskedOfTheKernelItsSizeThenItsSectorSize) {
    ScratchDirectory directory;
    directory.write("disk.img", std::vector<uint8_t>(1 << 20, 0xF6));
    // A file that is no device: the kernel's refusal of the first question, with its errno.
    int descriptor = open(directory.file("disk.img").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    auto refused = openBlockDevice(descriptor);
    close(descriptor);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "cannot ask the kernel the device's size: Inappropriate ioctl for device");
    EXPECT_EQ(refused.code(), ENOTTY);
    // Loop devices of two sector sizes over it: each device's own length and sector size.
    for (const char* sectorBytes : {"512", "4096"}) {
        SCOPED_TRACE(sectorBytes);
        ToolRun attached = runTool("losetup", {"--show", "-f", "-b", sectorBytes, directory.file("disk.img")});
        if (attached.exitCode != 0) GTEST_SKIP() << "no loop device here: " << attached.output;
        std::string loop = attached.output.substr(0, attached.output.find('\n'));
        descriptor = open(loop.c_str(), O_RDONLY | O_CLOEXEC);
        auto device = descriptor >= 0 ? openBlockDevice(descriptor) : ErrorOr<std::shared_ptr<SectorDevice>>(Failure{"not opened"});
        if (descriptor >= 0) close(descriptor);
        runTool("losetup", {"-d", loop});
        ASSERT_TRUE(device.ok()) << device.error();
        EXPECT_EQ(device.value()->size(), 1u << 20);
        EXPECT_EQ(device.value()->kind(), std::string("block device of ") + sectorBytes + "-byte sectors");
    }
}

TEST(RawDevice, ReadsAndPlacesNothingPastTheDisksEnd) {
    // A raw device shorter than its file, as a fixed VHD's disk is: its footer is no sector of the disk.
    ScratchDirectory directory;
    directory.write("disk", std::vector<uint8_t>(2048, 7));
    int descriptor = ::open(directory.file("disk").c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    RawDevice device(descriptor, 1536, "fixed VHD", 0);
    std::vector<uint8_t> bytes(512);
    EXPECT_TRUE(device.read(1024, bytes.data(), 512).ok());
    for (auto [offset, count] : {std::pair<uint64_t, size_t>{1025, 512}, {1536, 1}, {4096, 0}}) {
        EXPECT_FALSE(device.read(offset, bytes.data(), count).ok()) << offset;
        EXPECT_FALSE(device.filePieces(offset, count).ok()) << offset;
    }
    close(descriptor);
}

}  // namespace
