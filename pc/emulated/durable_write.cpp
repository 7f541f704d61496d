// The whole-or-nothing write of a host file through a rollback journal beside it, and the recovery that a later
// run makes from a journal a stopped run left.
#include "pc/emulated/durable_write.h"

#include "base/error_or.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace {

constexpr char journalMagic[8] = {'V', 'E', 'L', 'J', 'R', 'N', 'L', '1'};
constexpr size_t journalHeaderBytes = 8 + 8 + 8 + 8 + 4 + 4;
// The host's page, the unit in which the kernel copies a write into the file: a kill can fall between two.
constexpr uint64_t pageBytes = 4096;

void putNumber(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> journalBytes(const Journal& journal, bool withChecksum) {
    std::vector<uint8_t> out(journalMagic, journalMagic + sizeof journalMagic);
    putNumber(out, journal.inode, 8);
    putNumber(out, journal.sizeBefore, 8);
    putNumber(out, journal.sizeAfter, 8);
    putNumber(out, journal.fileName.size(), 4);
    putNumber(out, journal.pieces.size(), 4);
    out.insert(out.end(), journal.fileName.begin(), journal.fileName.end());
    for (const JournalPiece& piece : journal.pieces) {
        putNumber(out, piece.offset, 8);
        putNumber(out, piece.oldBytes.size(), 4);
        out.insert(out.end(), piece.oldBytes.begin(), piece.oldBytes.end());
        out.insert(out.end(), piece.newBytes.begin(), piece.newBytes.end());
    }
    if (withChecksum) putNumber(out, journalChecksum(out.data(), out.size()), 8);
    return out;
}

uint64_t journalChecksum(const uint8_t* bytes, size_t count) {
    // FNV-1a, 64 bits.
    uint64_t hash = 0xcbf29ce484222325u;
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3u;
    return hash;
}

namespace {

// Reads the journal's numbers and bytes in order; any read past the end marks the whole journal as not whole.
class JournalReader {
public:
    explicit JournalReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint64_t number(int count) {
        uint64_t value = 0;
        if (!has(count)) return 0;
        for (int i = 0; i < count; ++i) value |= static_cast<uint64_t>(bytes_[position_ + i]) << (8 * i);
        position_ += count;
        return value;
    }
    std::vector<uint8_t> bytes(uint64_t count) {
        if (!has(count)) return {};
        std::vector<uint8_t> out(bytes_.begin() + static_cast<long>(position_),
                                 bytes_.begin() + static_cast<long>(position_ + count));
        position_ += count;
        return out;
    }
    bool good() const { return good_; }
    size_t position() const { return position_; }

private:
    bool has(uint64_t count) {
        good_ = good_ && count <= bytes_.size() - position_;
        return good_;
    }
    const std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
    bool good_ = true;
};

// What the bytes of a file of a journal's name are.
enum class JournalKind {
    whole,    // one of ours, whole, its checksum right
    torn,     // one of ours cut short: its write never finished, so no byte of its file was touched yet
    damaged,  // our magic and length, but the checksum does not match: changed since, or garbled
    foreign,  // not one of ours
};

// The journal in these bytes, and what they are. A journal is created empty and then written in order, so one
// that a kill stopped is a start of a whole one: empty, a part of the magic, or one whose numbers run past its end.
std::pair<JournalKind, Journal> decoded(const std::vector<uint8_t>& bytes) {
    Journal journal;
    size_t compared = std::min(bytes.size(), sizeof journalMagic);
    if (!std::equal(bytes.begin(), bytes.begin() + static_cast<long>(compared), journalMagic))
        return {JournalKind::foreign, journal};
    if (bytes.size() < journalHeaderBytes + 8) return {JournalKind::torn, journal};
    JournalReader reader(bytes);
    reader.bytes(8);
    journal.inode = reader.number(8);
    journal.sizeBefore = reader.number(8);
    journal.sizeAfter = reader.number(8);
    uint64_t nameBytes = reader.number(4);
    uint64_t pieceCount = reader.number(4);
    std::vector<uint8_t> name = reader.bytes(nameBytes);
    journal.fileName.assign(name.begin(), name.end());
    for (uint64_t i = 0; reader.good() && i < pieceCount; ++i) {
        JournalPiece piece;
        piece.offset = reader.number(8);
        uint64_t count = reader.number(4);
        piece.oldBytes = reader.bytes(count);
        piece.newBytes = reader.bytes(count);
        if (reader.good()) journal.pieces.push_back(std::move(piece));
    }
    size_t summed = reader.position();
    uint64_t sum = reader.number(8);
    if (!reader.good()) return {JournalKind::torn, journal};
    if (reader.position() != bytes.size()) return {JournalKind::foreign, journal};
    if (sum != journalChecksum(bytes.data(), summed)) return {JournalKind::damaged, journal};
    return {JournalKind::whole, journal};
}

// Why the journal does not fit the target, or empty when every byte it would put back is one that the run itself
// could have written there: a piece inside the target's ranges (or anywhere within a host file's length), and a
// length that only a write of these pieces could have made.
std::string whyNotFitting(const Journal& journal, const JournalTarget& target, uint64_t size) {
    if (!target.wholeFile) {
        if (journal.sizeBefore != size || journal.sizeAfter != size)
            return "it would change the length of " + target.path + ", which a run never does";
        std::vector<ByteRange> ranges = target.ranges;
        std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
        for (const JournalPiece& piece : journal.pieces) {
            // The ranges side by side count as one: a piece inside their whole.
            uint64_t from = piece.offset, to = piece.offset + piece.oldBytes.size();
            bool inside = to >= from;
            for (const ByteRange& range : ranges)
                if (inside && range.offset <= from && from <= range.offset + range.length)
                    from = std::max(from, range.offset + range.length);
            if (!inside || from < to)
                return "it covers bytes of " + target.path + " that a run never writes (from byte " +
                       std::to_string(piece.offset) + " on)";
        }
        return "";
    }
    // A write only ever lengthens a file, and then over bytes that it writes.
    if (journal.sizeBefore > journal.sizeAfter) return "its lengths are not those of a write to " + target.path;
    std::vector<ByteRange> covered;
    for (const JournalPiece& piece : journal.pieces) {
        if (piece.offset > journal.sizeAfter || piece.oldBytes.size() > journal.sizeAfter - piece.offset)
            return "it reaches past the length it gives " + target.path;
        covered.push_back({piece.offset, piece.oldBytes.size()});
    }
    std::sort(covered.begin(), covered.end(), [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    uint64_t reached = journal.sizeBefore;
    for (const ByteRange& range : covered)
        if (range.offset <= reached) reached = std::max(reached, range.offset + range.length);
    if (reached < journal.sizeAfter) return "it would cut " + target.path + " short by bytes that it never wrote";
    return "";
}

// The process's file-size limit (none: no limit), asked once: a write past it stops part-way (or raises SIGXFSZ).
// A child process asks again, since it may have set its own.
std::optional<uint64_t> fileSizeLimit() {
    static bool asked = false;
    static std::optional<uint64_t> limitBytes;
#if defined(__linux__)
    static const bool askedAgainInAChild = pthread_atfork(nullptr, nullptr, [] { asked = false; }) == 0;
    (void)askedAgainInAChild;
#endif
    if (asked) return limitBytes;
    struct rlimit limit;
    limitBytes.reset();
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        limitBytes = static_cast<uint64_t>(limit.rlim_cur);
    asked = true;
    return limitBytes;
}

// Whether the host lets files of these lengths be written at all: a write that the limit would stop is refused
// before any byte goes.
bool withinFileSizeLimit(uint64_t fileEnd, uint64_t journalEnd) {
    std::optional<uint64_t> limit = fileSizeLimit();
    return !limit || std::max(fileEnd, journalEnd) <= *limit;
}

// The kind of file system on a device, as its status names it (statfs's f_type), asked once for each device
// through a descriptor of a file on it; 0 where it cannot be told.
long fileSystemKind(int descriptor, uint64_t device) {
    static std::map<uint64_t, long> kinds;
    if (auto known = kinds.find(device); known != kinds.end()) return known->second;
    long kind = 0;
#if defined(__linux__)
    struct statfs system;
    if (fstatfs(descriptor, &system) == 0) kind = static_cast<long>(system.f_type);
#else
    (void)descriptor;
#endif
    kinds[device] = kind;
    return kind;
}

// The file systems' own numbers in their status (linux/magic.h).
constexpr long ext4Kind = 0xEF53, xfsKind = 0x58465342, tmpfsKind = 0x01021994;

// Whether the file system puts a new file's name on the disk with the file's own flush: ext4 and XFS do (the name
// is in the journal transaction that the flush commits, and ext4 without a journal flushes the parent itself),
// and nothing on tmpfs outlives a power cut anyway. Elsewhere the directory is flushed as well.
bool flushKeepsNewNames(long kind) {
    return kind == ext4Kind || kind == xfsKind || kind == tmpfsKind;
}

// Whether bytes written over a file's own bytes take no new space: so on ext4 and tmpfs, which write in place
// (unlike a file system that copies on write, or XFS with its shared extents), when the file has no holes.
bool overwritesInPlace(long kind, const struct stat& status) {
    uint64_t allocated = static_cast<uint64_t>(status.st_blocks) * 512;
    return (kind == ext4Kind || kind == tmpfsKind) && S_ISREG(status.st_mode) &&
           allocated >= static_cast<uint64_t>(status.st_size);
}

// Takes the disk space for the bytes before they are written, so that a full disk or a sparse area that finds
// no room fails before any byte goes: 0, or the errno. A file system that cannot reserve space goes ahead.
int reserveSpace(int descriptor, uint64_t position, size_t count) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    // The file keeps its size: a write that then fails leaves no longer file behind.
    if (fallocate(descriptor, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(position), static_cast<off_t>(count)) == 0)
        return 0;
    if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return 0;
    return errno;
#else
    (void)descriptor;
    (void)position;
    (void)count;
    return 0;
#endif
}

// Writes the bytes at the offset: the number written, with error set when the host stopped short. room: the
// bytes the host still takes (the full-disk fault). With a step hook the bytes go one page at a time, the hook
// called at each page boundary between two of them.
size_t writeAt(int descriptor, const uint8_t* bytes, size_t count, uint64_t offset, size_t room,
               const WriteFaults& faults, WriteStep between, int& error) {
    size_t done = 0;
    while (done < count) {
        if (done >= room) {
            error = ENOSPC;
            break;
        }
        uint64_t position = offset + done;
        size_t part = std::min(count - done, room - done);
        if (faults.atStep) part = static_cast<size_t>(std::min<uint64_t>(part, pageBytes - position % pageBytes));
        ssize_t n = pwrite(descriptor, bytes + done, part, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
        if (faults.atStep && done < count && (offset + done) % pageBytes == 0) faults.atStep(between, offset + done);
    }
    return done;
}

// Reads up to count bytes at the offset (fewer at the end of the file): the bytes, or nothing on a read error.
std::optional<std::vector<uint8_t>> readAt(int descriptor, uint64_t offset, size_t count) {
    std::vector<uint8_t> bytes(count);
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(descriptor, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

int flushFile(int descriptor, const WriteFaults& faults) {
    if (faults.flushFails) return EIO;
    return fsync(descriptor) == 0 ? 0 : errno;
}

// Whether the journal's name still stands for the journal that the place keeps open.
bool stillNamed(const JournalPlace& place) {
    struct stat status;
    return fstatat(place.directory, place.journalName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           static_cast<uint64_t>(status.st_dev) == place.kept->device &&
           static_cast<uint64_t>(status.st_ino) == place.kept->inode;
}

void forgetKeptJournal(const JournalPlace& place) {
    if (place.kept == nullptr) return;
    if (place.kept->descriptor >= 0) close(place.kept->descriptor);
    place.kept->descriptor = -1;
    place.kept->kept = false;
}

void removeJournal(const JournalPlace& place) {
    // Not flushed: should the removal not reach the disk, the journal that comes back finds the file whole, with
    // its new bytes, and only goes.
    unlinkat(place.directory, place.journalName.c_str(), 0);
    forgetKeptJournal(place);
}

// The journal that this run's last whole write left, for the next one: -1 when there is none, or when its name no
// longer stands for it (then what is there is another's, and in the way).
int keptJournal(const JournalPlace& place) {
    if (place.kept == nullptr || !place.kept->kept) return -1;
    if (stillNamed(place)) return place.kept->descriptor;
    forgetKeptJournal(place);
    return -1;
}

std::string journalInTheWay(const JournalPlace& place) {
    return "the journal of an earlier write that was stopped is still there (" + place.journalName +
           "); nothing here is written until it is put back or removed";
}

// Creates the journal (or takes over the one this run kept, emptied first, so that a kill while it is written
// leaves a start of the new one, which a later run knows as cut short), writes it whole and flushes it and its
// name to the disk: empty, or the cause.
ErrorOr<void> writeJournal(const JournalPlace& place, const std::vector<uint8_t>& bytes, const WriteFaults& faults) {
    int descriptor = keptJournal(place);
    bool named = descriptor >= 0;
    if (named && ftruncate(descriptor, 0) != 0) {
        int error = errno;
        removeJournal(place);
        return Failure{"its journal cannot be written: " + hostErrorCause(error), error};
    }
    if (!named)
        descriptor = openat(place.directory, place.journalName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return Failure{errno == EEXIST ? journalInTheWay(place)
                                       : "its journal " + place.journalName + " cannot be created beside it: " +
                                             hostErrorCause(errno),
                       errno};
    // The journal by its identity: kept open for the writes after this one, and known so.
    struct stat status;
    bool known = !named && fstat(descriptor, &status) == 0;
    if (!named && place.kept != nullptr) place.kept->descriptor = descriptor;
    if (known && place.kept != nullptr) {
        place.kept->device = static_cast<uint64_t>(status.st_dev);
        place.kept->inode = static_cast<uint64_t>(status.st_ino);
    }
    int error = 0;
    size_t first = faults.atStep ? bytes.size() / 2 : bytes.size();
    if (writeAt(descriptor, bytes.data(), first, 0, SIZE_MAX, WriteFaults{}, WriteStep::betweenPages, error) == first) {
        if (faults.atStep) faults.atStep(WriteStep::journalPartWritten, first);
        writeAt(descriptor, bytes.data() + first, bytes.size() - first, first, SIZE_MAX, WriteFaults{},
                WriteStep::betweenPages, error);
    }
    if (error == 0 && fsync(descriptor) != 0) error = errno;
    // The journal's name must be on the disk too, or a power cut could leave a half-written file and no journal;
    // a journal taken over has its name there already.
    bool nameOnDisk =
        named || (known && flushKeepsNewNames(fileSystemKind(descriptor, static_cast<uint64_t>(status.st_dev))));
    if (place.kept == nullptr && close(descriptor) != 0 && error == 0) error = errno;
    if (error == 0 && !nameOnDisk && fsync(place.directory) != 0) error = errno;
    if (error != 0) {
        removeJournal(place);
        return Failure{"its journal cannot be written: " + hostErrorCause(error), error};
    }
    return {};
}

// The length of the file of this status (its descriptor's).
uint64_t hostSize(int descriptor, const struct stat& status) {
    // A block device has no length of its own in its status: the disk's is the kernel's.
    uint64_t bytes = 0;
    if (S_ISBLK(status.st_mode)) return ioctl(descriptor, BLKGETSIZE64, &bytes) == 0 ? bytes : 0;
    return static_cast<uint64_t>(status.st_size);
}

uint64_t hostSize(int descriptor) {
    struct stat status;
    return fstat(descriptor, &status) == 0 ? hostSize(descriptor, status) : 0;
}

// Puts the old bytes back over the first written[i] bytes of each piece, gives the file its old length if it
// grew, and flushes it: 0 once all of that is on the disk, or the errno of what failed.
int putBack(int descriptor, const std::vector<JournalPiece>& pieces, const std::vector<size_t>& written,
            uint64_t sizeBefore, const WriteFaults& faults) {
    int error = 0;
    for (size_t i = 0; i < pieces.size() && error == 0; ++i) {
        size_t count = std::min(written[i], pieces[i].oldBytes.size());
        writeAt(descriptor, pieces[i].oldBytes.data(), count, pieces[i].offset, SIZE_MAX, faults,
                WriteStep::putBackBetweenPages, error);
    }
    if (error == 0 && hostSize(descriptor) > sizeBefore && ftruncate(descriptor, static_cast<off_t>(sizeBefore)) != 0)
        error = errno;
    return error != 0 ? error : flushFile(descriptor, faults);
}

}  // namespace

void removeKeptJournal(const JournalPlace& place) {
    if (place.kept == nullptr) return;
    if (place.kept->kept && stillNamed(place))
        removeJournal(place);
    else
        forgetKeptJournal(place);
}

std::string hostErrorCause(int error) {
    std::string words = std::strerror(error);
    if (error == EFBIG) words += " (past the file-size limit)";
    return words;
}

namespace {

// The journal of a write of these pieces into the file of this status: the bytes there now (past the file's end,
// zeros: the put-back then gives the file its old length) and the new ones.
ErrorOr<Journal> journalOf(int file, const struct stat& status, const std::string& fileName,
                           const std::vector<WritePiece>& pieces) {
    size_t total = 0;
    for (const WritePiece& piece : pieces) total += piece.count;
    if (total > largestDurableWriteBytes)
        return Failure{"a write of " + std::to_string(total) + " bytes at once is more than the " +
                       std::to_string(largestDurableWriteBytes) + " that one write takes"};
    Journal journal;
    journal.inode = static_cast<uint64_t>(status.st_ino);
    journal.sizeBefore = hostSize(file, status);
    journal.sizeAfter = journal.sizeBefore;
    journal.fileName = fileName;
    for (const WritePiece& piece : pieces) {
        journal.sizeAfter = std::max<uint64_t>(journal.sizeAfter, piece.offset + piece.count);
        std::optional<std::vector<uint8_t>> old = readAt(file, piece.offset, piece.count);
        if (!old) return Failure{"it cannot be read back: " + hostErrorCause(errno), errno};
        old->resize(piece.count, 0);
        journal.pieces.push_back({piece.offset, std::move(*old), std::vector<uint8_t>(piece.bytes, piece.bytes + piece.count)});
    }
    return journal;
}

// Takes the space for the pieces before any byte goes, only where the write may need new space: beyond the
// file's end, or anywhere but over a file without holes on a file system that writes in place. 0, or the errno.
int reserveSpaceFor(int file, const struct stat& status, uint64_t sizeBefore, const std::vector<WritePiece>& pieces) {
    bool inPlace = overwritesInPlace(fileSystemKind(file, static_cast<uint64_t>(status.st_dev)), status);
    int error = 0;
    for (const WritePiece& piece : pieces)
        if (error == 0 && !(inPlace && piece.offset + piece.count <= sizeBefore))
            error = reserveSpace(file, piece.offset, piece.count);
    return error;
}

// Writes the pieces and flushes them: 0 once they are on the disk, or the errno of what failed, with written
// holding how many bytes of each piece went.
int writePieces(int file, const std::vector<WritePiece>& pieces, const WriteFaults& faults, std::vector<size_t>& written) {
    int error = 0;
    size_t room = faults.roomBytes;
    for (size_t i = 0; i < pieces.size() && error == 0; ++i) {
        written[i] = writeAt(file, pieces[i].bytes, pieces[i].count, pieces[i].offset, room, faults,
                             WriteStep::betweenPages, error);
        room -= std::min(room, written[i]);
    }
    if (error == 0 && faults.atStep) faults.atStep(WriteStep::fileWritten, 0);
    // Only bytes on the disk count as written: a flush that fails is a failed write.
    return error != 0 ? error : flushFile(file, faults);
}

Failure hostFailure(int error) { return Failure{hostErrorCause(error), error}; }

}  // namespace

ErrorOr<void> writeDurably(int file, const std::string& fileName, const JournalPlace& place,
                           const std::vector<WritePiece>& pieces, const WriteFaults& faults) {
    struct stat status;
    if (fstat(file, &status) != 0) return hostFailure(errno);
    Journal journal = TRY(journalOf(file, status, fileName, pieces));
    // A write that changes no byte (the same settings again, or a program putting back what it read) has nothing
    // to tear and takes no room: the bytes that are there only have to be on the disk.
    bool changes = journal.sizeAfter != journal.sizeBefore;
    for (const JournalPiece& piece : journal.pieces) changes = changes || piece.oldBytes != piece.newBytes;
    if (!changes) {
        if (int error = flushFile(file, faults); error != 0) return hostFailure(error);
        return {};
    }
    std::vector<uint8_t> encodedBytes = journalBytes(journal);
    if (encodedBytes.size() > largestJournalBytes) return Failure{"the write is in too many pieces for its journal"};
    if (!withinFileSizeLimit(journal.sizeAfter, encodedBytes.size())) return hostFailure(EFBIG);
    TRY(writeJournal(place, encodedBytes, faults));
    if (faults.atStep) faults.atStep(WriteStep::journalOnDisk, 0);
    if (int error = reserveSpaceFor(file, status, journal.sizeBefore, pieces); error != 0) {
        removeJournal(place);
        return hostFailure(error);
    }
    std::vector<size_t> written(pieces.size(), 0);
    int error = writePieces(file, pieces, faults, written);
    if (error == 0) {
        if (faults.atStep) faults.atStep(WriteStep::fileOnDisk, 0);
        if (place.kept != nullptr)
            place.kept->kept = true;
        else
            removeJournal(place);
        return {};
    }
    // The old bytes go back over the part that was written; should that not reach the disk either, the journal
    // stays for a later run to finish it.
    if (putBack(file, journal.pieces, written, journal.sizeBefore, faults) != 0) {
        forgetKeptJournal(place);
        return Failure{hostErrorCause(error) + "; the old bytes wait in the journal " + place.journalName +
                           " for the next run",
                       error};
    }
    removeJournal(place);
    return hostFailure(error);
}

std::vector<std::string> recoveryLines(const JournalRecovery& recovery, const std::string& journalPath) {
    switch (recovery.outcome) {
        case JournalRecovery::putBack:
            return {recovery.filePath + ": a run was stopped in the middle of writing it; its old bytes were put back "
                                        "from the journal"};
        case JournalRecovery::kept:
            return {journalPath + ": left by a run that was stopped in the middle of writing " + recovery.filePath +
                    ", and not used: " + recovery.cause + "; no file here is written while it stays (remove it once " +
                    recovery.filePath + " is as it should be)"};
        case JournalRecovery::refused:
            return {journalPath + ": not used, and left as it is: " + recovery.cause +
                    "; no file here is written while it stays (remove it if you know that no stopped run of setup "
                    "left it)"};
        default: return {};
    }
}

namespace {

// A file of the journal's name as it was read: its bytes and the device it lies on.
struct JournalFile {
    std::vector<uint8_t> bytes;
    uint64_t device = 0;
};

// The file of the journal's name, read whole when it is a regular file no larger than any journal written here
// (never read otherwise). A failure with ENOENT when there is none; otherwise the cause of its refusal.
ErrorOr<JournalFile> readJournalFile(const JournalPlace& place) {
    int descriptor = openat(place.directory, place.journalName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return Failure{errno == ELOOP ? "it is a symbolic link" : "it cannot be opened: " + hostErrorCause(errno), errno};
    struct stat status;
    bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    uint64_t size = regular ? static_cast<uint64_t>(status.st_size) : 0;
    std::optional<std::vector<uint8_t>> bytes;
    if (regular && size <= largestJournalBytes) bytes = readAt(descriptor, 0, static_cast<size_t>(size));
    close(descriptor);
    if (!regular) return Failure{"it is not a regular file"};
    if (size > largestJournalBytes)
        return Failure{"it is " + std::to_string(size) + " bytes, more than any journal holds (" +
                       std::to_string(largestJournalBytes) + ")"};
    if (!bytes) return Failure{"it cannot be read"};
    return JournalFile{std::move(*bytes), static_cast<uint64_t>(status.st_dev)};
}

// The file the journal is for, among those the run opened: by its inode, on the journal's device (they lie in
// one directory). The name it stores is never used as a path.
const JournalTarget* targetOf(const Journal& journal, uint64_t device, const std::vector<JournalTarget>& targets) {
    struct stat status;
    for (const JournalTarget& each : targets)
        // A disk image may be a block device (a floppy drive) that the run opened, its node beside the journal.
        if (fstat(each.file, &status) == 0 && (S_ISREG(status.st_mode) || (!each.wholeFile && S_ISBLK(status.st_mode))) &&
            static_cast<uint64_t>(status.st_dev) == device && static_cast<uint64_t>(status.st_ino) == journal.inode)
            return &each;
    return nullptr;
}

// What the file holds against its journal: each byte old or new, and which of the old ones must go back.
struct Comparison {
    bool wholeNew = false;                // every byte new, and the new length
    std::vector<JournalPiece> toPutBack;  // the runs of bytes that differ from the old ones, with the old ones
};

// Compares the file of this size with the journal. A stopped write leaves each byte either old or new, and a
// length between the two: anything else (the failure) means the file was changed since, and putting the old
// bytes back would damage that.
ErrorOr<Comparison> compared(int file, uint64_t size, const Journal& journal) {
    Failure changed{"it was changed since, by something else"};
    if (size < journal.sizeBefore || size > journal.sizeAfter) return changed;
    Comparison comparison;
    comparison.wholeNew = size == journal.sizeAfter;
    for (const JournalPiece& piece : journal.pieces) {
        std::optional<std::vector<uint8_t>> now = readAt(file, piece.offset, piece.oldBytes.size());
        if (!now) return changed;
        size_t first = now->size(), last = 0;
        for (size_t i = 0; i < now->size(); ++i) {
            if ((*now)[i] != piece.oldBytes[i] && (*now)[i] != piece.newBytes[i]) return changed;
            if ((*now)[i] != piece.newBytes[i]) comparison.wholeNew = false;
            if ((*now)[i] != piece.oldBytes[i]) {
                first = std::min(first, i);
                last = i + 1;
            }
        }
        if (now->size() < piece.oldBytes.size() && piece.offset + now->size() < journal.sizeAfter)
            comparison.wholeNew = false;
        // Only the bytes that differ go back, so that no new block is taken for them.
        if (first < last)
            comparison.toPutBack.push_back({piece.offset + first,
                                            std::vector<uint8_t>(piece.oldBytes.begin() + static_cast<long>(first),
                                                                 piece.oldBytes.begin() + static_cast<long>(last)),
                                            {}});
    }
    return comparison;
}

// Puts the file back as the whole journal of it says: nothing when it holds its old or new bytes whole, else the
// old bytes that differ. The journal goes once that is on the disk; it stays (kept, with the cause) otherwise.
JournalRecovery putBackWhole(const JournalPlace& place, const Journal& journal, const JournalTarget& target,
                             const WriteFaults& faults) {
    JournalRecovery recovery{JournalRecovery::kept, target.path, ""};
    uint64_t size = hostSize(target.file);
    if (std::string why = whyNotFitting(journal, target, size); !why.empty())
        return {JournalRecovery::refused, "", why};
    ErrorOr<Comparison> comparison = compared(target.file, size, journal);
    if (!comparison) {
        recovery.cause = comparison.error();
        return recovery;
    }
    if (comparison->wholeNew || (comparison->toPutBack.empty() && size == journal.sizeBefore)) {
        removeJournal(place);
        recovery.outcome = JournalRecovery::wasWhole;
        return recovery;
    }
    std::vector<size_t> whole;
    for (const JournalPiece& piece : comparison->toPutBack) whole.push_back(piece.oldBytes.size());
    if (int error = putBack(target.file, comparison->toPutBack, whole, journal.sizeBefore, faults); error != 0) {
        recovery.cause = "its old bytes could not be put back: " + hostErrorCause(error);
        return recovery;
    }
    removeJournal(place);
    recovery.outcome = JournalRecovery::putBack;
    return recovery;
}

}  // namespace

JournalRecovery recoverJournal(const JournalPlace& place, const std::vector<JournalTarget>& targets,
                               const WriteFaults& faults) {
    ErrorOr<JournalFile> file = readJournalFile(place);
    if (!file)
        return {file.code() == ENOENT ? JournalRecovery::noJournal : JournalRecovery::refused, "", file.error()};
    auto [kind, journal] = decoded(file->bytes);
    if (kind == JournalKind::torn) {
        // The journal is flushed whole before any byte of its file changes: one that is not whole belongs to a
        // write that never reached the file.
        removeJournal(place);
        return {JournalRecovery::discarded, "", ""};
    }
    if (kind != JournalKind::whole)
        return {JournalRecovery::refused, "",
                kind == JournalKind::damaged ? "its checksum does not match its bytes (it was damaged)"
                                             : "it is not a journal that a run writes"};
    const JournalTarget* target = targetOf(journal, file->device, targets);
    if (target == nullptr) return {JournalRecovery::refused, "", "it is for no file that a run writes here"};
    return putBackWhole(place, journal, *target, faults);
}
