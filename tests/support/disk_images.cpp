// Disk images for tests, through dosfstools and mtools.
#include "tests/support/disk_images.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Inside single quotes the shell takes every character literally except the single quote itself.
// Each of those closes the quotes, adds an escaped quote and opens them again, so it's becomes
// 'it'\''s'.
std::string quoted(const std::string& word) {
    std::string text = "'";
    for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

constexpr const char* imageTools[] = {"mkfs.fat", "fsck.fat", "mcopy", "mmd", "mdel", "mdir", "mshowfat", "mattrib"};

}  // namespace

std::string toolPath(const std::string& name) {
    std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The system folders come last, so a tool found on PATH wins over one of the same name there.
    folders += ":/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string candidate = folders.substr(start, end - start) + "/" + name;
        // An empty entry is skipped, as when PATH is unset and the text starts with a colon;
        // otherwise the candidate would be a file in the root folder.
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

std::string missingImageTool() {
    for (const char* tool : imageTools)
        if (toolPath(tool).empty()) return tool;
    return "";
}

ToolRun runTool(const std::string& tool, const std::vector<std::string>& arguments) {
    // The assignment before the command sets the variable for this one run only.
    std::string command = "MTOOLS_SKIP_CHECK=1 " + quoted(toolPath(tool));
    for (const std::string& argument : arguments) command += " " + quoted(argument);
    // popen hands over standard output alone, so the error text has to be joined to it here.
    command += " 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    // The run still has its starting exit code of -1, so a command that could not be started does
    // not pass for a success.
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
    // The pipe has been read to its end by now, so pclose waits for a command that has nothing
    // left to write.
    int status = pclose(pipe);
    // An exit status lies between 0 and 255, so -1 stands apart as the mark of a command that did
    // not exit normally.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives no bytes, just as an empty file does.
    if (file == nullptr) return bytes;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    return bytes;
}

void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    // There is no return value to carry the failure, so the whole test program stops instead of
    // going on with an old or absent image.
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Reads the whole image, changes it in memory and writes it back. A patch may not make the image
// longer, and since an unreadable file counts as empty, patching one with at least one byte aborts
// too.
void patchFile(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> image = fileBytes(path);
    if (offset + bytes.size() > image.size()) {
        std::fprintf(stderr, "patch past the end of %s\n", path.c_str());
        std::abort();
    }
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(offset));
    writeFileBytes(path, image);
}

// The lowest byte comes first: 2048 in four bytes is 0x00, 0x08, 0x00, 0x00. byteCount may be at
// most 4, because shifting a 32-bit value by 32 or more is undefined.
std::vector<uint8_t> littleEndian(uint32_t value, int byteCount) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < byteCount; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return bytes;
}

void setFat12Entry(std::vector<uint8_t>& image, uint64_t fatOffset, uint32_t cluster, uint16_t value) {
    // Two 12-bit entries share three bytes, so entry n starts at byte n * 1.5, rounded down.
    // Cluster 2 starts at byte 3 and cluster 3 at byte 4, which holds a half of each.
    uint64_t at = fatOffset + cluster * 3 / 2;
    uint16_t pair = static_cast<uint16_t>(image[at] | image[at + 1] << 8);
    // An even entry is the low 12 bits of the pair, an odd one the high 12, and the other four
    // bits belong to the neighbour and stay. Setting cluster 3 to 0xFFF in the pair 0xABCD gives
    // 0xFFFD. The value must fit in 12 bits, or an even entry would spill into its neighbour.
    pair = cluster % 2 == 0 ? static_cast<uint16_t>((pair & 0xF000) | value)
                            : static_cast<uint16_t>((pair & 0x000F) | value << 4);
    image[at] = static_cast<uint8_t>(pair);
    image[at + 1] = static_cast<uint8_t>(pair >> 8);
}

std::vector<uint8_t> masterBootRecord(const std::vector<Partition>& partitions) {
    std::vector<uint8_t> sector(512, 0);
    for (size_t i = 0; i < partitions.size(); ++i) {
        // The table has room for four entries of 16 bytes, from byte 446 up to the signature at
        // 510; a fifth would overwrite the signature. The bytes not set below stay zero, so no
        // partition is marked active.
        uint8_t* entry = &sector[446 + 16 * i];
        entry[4] = partitions[i].type;
        std::vector<uint8_t> first = littleEndian(partitions[i].firstSector, 4);
        std::vector<uint8_t> count = littleEndian(partitions[i].sectorCount, 4);
        std::copy(first.begin(), first.end(), entry + 8);
        std::copy(count.begin(), count.end(), entry + 12);
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

void makeHardDisk(const std::string& path, const std::vector<Partition>& partitions) {
    writeFileBytes(path, masterBootRecord(partitions));
    // Only the first sector was written; this stretches the file to 49152 * 512 = 25165824 bytes,
    // and the added part reads as zeros.
    if (truncate(path.c_str(), off_t{hardDiskSectors} * 512) != 0) std::abort();
}

std::string partitionForMtools(const std::string& image, uint32_t firstSector) {
    // Widened before the multiplication, as a 32-bit product would wrap from sector 8388608 on.
    return image + "@@" + std::to_string(uint64_t{firstSector} * 512);
}

std::vector<uint8_t> extractedFile(const std::string& mtoolsImage, const std::string& path) {
    char name[] = "/tmp/velmora-extracted-XXXXXX";
    int descriptor = mkstemp(name);
    if (descriptor < 0) return {};
    // Only the unique name is needed; mcopy opens the file itself.
    close(descriptor);
    // mkstemp has already created the target, so mcopy must replace it without asking, which -n
    // allows.
    ToolRun run = runTool("mcopy", {"-o", "-n", "-i", mtoolsImage, "::/" + path, name});
    // A failed copy gives no bytes, the same result as an empty file in the image.
    std::vector<uint8_t> bytes = run.exitCode == 0 ? fileBytes(name) : std::vector<uint8_t>();
    std::remove(name);
    return bytes;
}

ToolRun checkVolume(const std::string& image, uint64_t volumeOffset) {
    if (volumeOffset == 0) return runTool("fsck.fat", {"-n", image});
    std::vector<uint8_t> bytes = fileBytes(image);
    std::string partition = image + ".partition";
    // The copy runs from the volume's start to the end of the image, not to the end of the
    // partition. The offset is held to the image's size, so one past the end gives an empty copy
    // instead of an invalid iterator.
    writeFileBytes(partition, std::vector<uint8_t>(bytes.begin() + static_cast<long>(std::min<uint64_t>(volumeOffset, bytes.size())), bytes.end()));
    ToolRun run = runTool("fsck.fat", {"-n", partition});
    std::remove(partition.c_str());
    return run;
}

std::string TestImage::makeFloppy(TestImage& image, const std::string& path, int kilobytes) {
    // Set before the tool runs, so image names the path even when formatting fails.
    image = TestImage{path, 0};
    // mkfs.fat -C will not create an image over a file that exists.
    std::remove(path.c_str());
    ToolRun run = runTool("mkfs.fat", {"-C", path, std::to_string(kilobytes)});
    return run.exitCode == 0 ? "" : run.output;
}

std::string TestImage::makeHardDisk(TestImage& image, const std::string& path) {
    image = TestImage{path, uint64_t{firstPartitionSector} * 512};
    ::makeHardDisk(path, {{0x06, firstPartitionSector, hardDiskSectors - firstPartitionSector}});
    // The offset is given in sectors but the size in blocks of 1024 bytes, hence the halving:
    // (49152 - 2048) / 2 = 23552. Four sectors per cluster make fewer than 11776 clusters, within
    // the range of FAT16. The disk file must exist already, as -C is not given.
    ToolRun run = runTool("mkfs.fat", {"-F", "16", "-s", "4", "--offset", std::to_string(firstPartitionSector), path,
                                       std::to_string((hardDiskSectors - firstPartitionSector) / 2)});
    return run.exitCode == 0 ? "" : run.output;
}

std::string TestImage::forMtools() const {
    return volumeOffset == 0 ? path : path + "@@" + std::to_string(volumeOffset);
}

std::string TestImage::put(const std::vector<uint8_t>& bytes, const std::string& pathInImage) const {
    // mmd needs the parent to be there, so the directories are made from the outermost inwards:
    // for "A/B/C.TXT" first "A", then "A/B".
    for (size_t slash = pathInImage.find('/'); slash != std::string::npos; slash = pathInImage.find('/', slash + 1)) {
        // A directory that is there already is no failure.
        ToolRun made = runTool("mmd", {"-D", "s", "-i", forMtools(), "::/" + pathInImage.substr(0, slash)});
        (void)made;
    }
    std::string host = path + ".put";
    writeFileBytes(host, bytes);
    // With -o a file of that name in the image is replaced without a question, so a test can put
    // the same path twice.
    ToolRun run = runTool("mcopy", {"-o", "-i", forMtools(), host, "::/" + pathInImage});
    std::remove(host.c_str());
    return run.exitCode == 0 ? "" : run.output;
}

std::vector<uint8_t> TestImage::file(const std::string& pathInImage) const {
    return extractedFile(forMtools(), pathInImage);
}

ToolRun TestImage::check() const {
    return checkVolume(path, volumeOffset);
}
