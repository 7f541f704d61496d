// Fuzzes the journal that a run finds beside its files: whatever its bytes, it is refused, or it replays only
// into its own file's range. Input: a byte of choices, then the journal's bytes. Choice bit 0: its checksum is
// put after them (so that the parser's deeper paths are reached); bit 1: the file is one of a disk image (the
// length fixed, two ranges writable) rather than a host file; bit 2: its inode field is set to the file's.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/emulated/durable_write.h"
#include "pc/emulated/host_drive.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/fixtures.h"
#include "tests/support/journals.h"

namespace {

constexpr size_t fileBytes = 4096;
// The ranges of a disk image's file that its writes may change: a run of its clusters, and its entry's stamp.
const std::vector<ByteRange> imageRanges = {{512, 1024}, {2000, 4}};

bool inRanges(size_t offset) {
    for (const ByteRange& range : imageRanges)
        if (offset >= range.offset && offset < range.offset + range.length) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static ScratchDirectory directory;
    const std::vector<uint8_t> vel = recognisableBytes(fileBytes, 1), kelp = recognisableBytes(2048, 2),
                               other = recognisableBytes(3000, 3);
    directory.write("vel.exe", vel);
    directory.write("kelp.exe", kelp);
    directory.write("other.bin", other);
    uint8_t choices = data[0];
    std::vector<uint8_t> journal(data + 1, data + size);
    if ((choices & 4) != 0 && journal.size() >= 16) {
        uint64_t inode = inodeOf(directory.file("vel.exe"));
        for (int i = 0; i < 8; ++i) journal[8 + i] = static_cast<uint8_t>(inode >> (8 * i));
    }
    if ((choices & 1) != 0) {
        uint64_t sum = journalChecksum(journal.data(), journal.size());
        for (int i = 0; i < 8; ++i) journal.push_back(static_cast<uint8_t>(sum >> (8 * i)));
    }
    bool image = (choices & 2) != 0;
    std::string journalName = image ? ".vel.exe.velmora-journal" : hostJournalName;
    directory.write(journalName, journal);

    int folder = open(directory.path().c_str(), O_RDONLY | O_DIRECTORY);
    int file = open(directory.file("vel.exe").c_str(), O_RDWR);
    JournalTarget target{file, directory.file("vel.exe"), !image, image ? imageRanges : std::vector<ByteRange>{}};
    JournalRecovery recovery = recoverJournal(JournalPlace{folder, journalName}, {target}, WriteFaults{});
    close(file);
    close(folder);

    if (directory.read("kelp.exe") != kelp || directory.read("other.bin") != other)
        invariantBroken("a file that the journal was not for changed");
    std::vector<uint8_t> after = directory.read("vel.exe");
    bool stays = directory.exists(journalName);
    bool written = recovery.outcome == JournalRecovery::putBack;
    if (!written && after != vel) invariantBroken("the file changed, yet no old bytes were said to be put back");
    if (written && stays) invariantBroken("old bytes were put back, yet the journal stays");
    if (stays && directory.read(journalName) != journal) invariantBroken("the journal that stays was changed");
    // Ours: the magic, or a start of it (a journal that a kill stopped as it was being written).
    const std::string magic = "VELJRNL1";
    size_t compared = std::min(journal.size(), magic.size());
    bool ours = std::string(journal.begin(), journal.begin() + static_cast<long>(compared)) == magic.substr(0, compared);
    if (!ours && !stays) invariantBroken("a file that is not a journal was removed");
    if (image) {
        if (after.size() != vel.size()) invariantBroken("the image's length changed");
        for (size_t i = 0; i < after.size() && i < vel.size(); ++i)
            if (after[i] != vel[i] && !inRanges(i)) invariantBroken("a byte outside the image's files changed");
    } else if (after.size() > vel.size()) {
        invariantBroken("the put-back made the file longer");
    }
    return 0;
}
