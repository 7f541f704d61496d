// Disk images for tests, made by mkfs.fat (dosfstools) and filled by mtools: the tools found and run, partition
// tables, image bytes read, patched and checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where a tool is: on PATH, or in the system folders that a user's PATH may lack (mkfs.fat is in /usr/sbin).
std::string toolPath(const std::string& name);
// The first of the image tools that is missing, or empty when all are there.
std::string missingImageTool();

struct ToolRun {
    int exitCode = -1;
    std::string output;  // standard output and error
};

// Runs one of the image tools; mtools is told not to hold the images to a floppy drive's geometry.
ToolRun runTool(const std::string& tool, const std::vector<std::string>& arguments);

// Runs a tool that must succeed.
#define TOOL(tool, ...)                                              \
    do {                                                             \
        ToolRun run_ = runTool(tool, {__VA_ARGS__});                 \
        ASSERT_EQ(run_.exitCode, 0) << tool << ": " << run_.output;  \
    } while (0)

std::vector<uint8_t> fileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void patchFile(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> littleEndian(uint32_t value, int byteCount);

// Sets a FAT12 entry in an image's bytes, in the FAT that starts at the offset.
void setFat12Entry(std::vector<uint8_t>& image, uint64_t fatOffset, uint32_t cluster, uint16_t value);

struct Partition {
    uint8_t type;
    uint32_t firstSector;
    uint32_t sectorCount;
};

// An MBR of up to four primary partitions, without boot code.
std::vector<uint8_t> masterBootRecord(const std::vector<Partition>& partitions);

constexpr uint32_t hardDiskSectors = 49152;  // 24 MB
constexpr uint32_t firstPartitionSector = 2048;

// A 24 MB hard disk with the partition table, its partitions not yet formatted.
void makeHardDisk(const std::string& path, const std::vector<Partition>& partitions);
// The name by which mtools reaches the volume of a partition: "disk.img@@1048576".
std::string partitionForMtools(const std::string& image, uint32_t firstSector);

// A disk image for a test, made by mkfs.fat and filled by mtools, and where its volume starts in it.
struct TestImage {
    std::string path;
    uint64_t volumeOffset = 0;

    // A floppy image of so many kilobytes, in the PC's format of that size; or a hard disk of hardDiskSectors with
    // one FAT16 partition from firstPartitionSector. Empty, or what the tool said.
    static std::string makeFloppy(TestImage& image, const std::string& path, int kilobytes);
    static std::string makeHardDisk(TestImage& image, const std::string& path);

    // The name by which mtools reaches the volume.
    std::string forMtools() const;
    // Copies the bytes into the image at the path inside it ("VEL/VEL.EXE"), making its directories first: empty,
    // or what the tool said.
    std::string put(const std::vector<uint8_t>& bytes, const std::string& pathInImage) const;
    // The file at the path inside it, as mcopy copies it out.
    std::vector<uint8_t> file(const std::string& pathInImage) const;
    // fsck.fat -n on its volume.
    ToolRun check() const;
};

// A file copied out of an image with mcopy ("VEL/VEL.EXE"; mtools' image name may carry a partition's offset).
std::vector<uint8_t> extractedFile(const std::string& mtoolsImage, const std::string& path);
// fsck.fat -n on the volume that starts at the byte offset of the image (a partition is copied out first, as
// fsck.fat reads a whole file): what it said, and exit code 0 when it found nothing to repair.
ToolRun checkVolume(const std::string& image, uint64_t volumeOffset = 0);
