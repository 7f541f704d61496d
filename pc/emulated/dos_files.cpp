// DOS FCB files on one host directory, with DOS's semantics for open, sequential and random block transfers.
#include "pc/emulated/dos_files.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string upperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The FCB's name and extension as the program wrote them into it, "name.ext".
std::string askedName(const pc::Fcb& fcb) {
    std::string name(reinterpret_cast<const char*>(fcb.name), 8);
    std::string extension(reinterpret_cast<const char*>(fcb.extension), 3);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!extension.empty() && extension.back() == ' ') extension.pop_back();
    return extension.empty() ? name : name + "." + extension;
}

// The FCB's name and extension as DOS compares them: "NAME.EXT" in capitals, blanks dropped.
std::string fcbName(const pc::Fcb& fcb) {
    return upperCase(askedName(fcb));
}

// Only names that DOS can show (8.3, one dot at most) are visible in the directory.
bool dosVisible(const std::string& name) {
    size_t dot = name.find('.');
    size_t stemLength = dot == std::string::npos ? name.size() : dot;
    size_t extensionLength = dot == std::string::npos ? 0 : name.size() - dot - 1;
    if (stemLength == 0 || stemLength > 8 || extensionLength > 3) return false;
    if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) return false;
    return !(dot != std::string::npos && extensionLength == 0);
}

// The DOS date and time words of a host modification time.
void setDateAndTime(pc::Fcb& fcb, time_t modified) {
    struct tm local;
    localtime_r(&modified, &local);
    int year = std::max(0, local.tm_year + 1900 - 1980);
    fcb.date = static_cast<uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    fcb.time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

uint16_t recordSizeOf(pc::Fcb& fcb) {
    // DOS takes a record size of 0 as the default of 128.
    if (fcb.recordSize == 0) fcb.recordSize = 128;
    return fcb.recordSize;
}

uint64_t hostSize(int descriptor) {
    struct stat status;
    if (fstat(descriptor, &status) != 0) return 0;
    return static_cast<uint64_t>(status.st_size);
}

// Whether the host lets bytes up to this end be written at all: a write past the process's file-size limit
// stops part-way (or raises SIGXFSZ), so it is refused before any byte goes.
bool withinFileSizeLimit(uint64_t end) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    return end <= static_cast<uint64_t>(limit.rlim_cur);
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

// The sequential position of an FCB, after a random transfer, follows the random record.
void setSequentialPosition(pc::Fcb& fcb, uint32_t record) {
    fcb.currentBlock = static_cast<uint16_t>(record / 128);
    fcb.currentRecord = static_cast<uint8_t>(record % 128);
}

}  // namespace

bool sameDosName(const std::string& first, const std::string& second) {
    return upperCase(first) == upperCase(second);
}

DosFiles::DosFiles(std::string directory, char driveLetter)
    : directory_(std::move(directory)), driveLetter_(static_cast<char>(std::toupper(driveLetter))) {}

DosFiles::~DosFiles() {
    for (OpenFile& file : files_)
        if (file.descriptor >= 0) ::close(file.descriptor);
    releaseEndingSignals();
}

std::string DosFiles::findFile(const pc::Fcb& fcb) const {
    // DOS matches names without regard to case; a host directory can hold several spellings of one name. The
    // spelling that the program asked for comes first, then the others in the order of their bytes, so that
    // the same directory always gives the same file.
    std::string wanted = fcbName(fcb);
    std::string asked = askedName(fcb);
    std::string chosen;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
        if (!entry.is_regular_file(error)) continue;
        std::string name = entry.path().filename().string();
        if (!dosVisible(name) || upperCase(name) != wanted) continue;
        if (name == asked) return entry.path().string();
        if (chosen.empty() || name < chosen) chosen = name;
    }
    return chosen.empty() ? std::string() : directory_ + "/" + chosen;
}

int DosFiles::openCount(const std::string& name) const {
    auto found = opens_.find(lowerCase(name));
    return found == opens_.end() ? 0 : found->second;
}

uint8_t DosFiles::open(pc::Fcb* fcb) {
    std::string name = lowerCase(fcbName(*fcb));
    int opened = ++opens_[name];
    if (faults_.beforeOpen) {
        std::string found = findFile(*fcb);
        faults_.beforeOpen(found.empty() ? directory_ + "/" + name : found, opened);
    }
    std::string path = findFile(*fcb);
    if (path.empty()) {
        missingFile_ = name;
        return 0xFF;
    }
    bool readOnly = false;
    for (const std::string& readOnlyName : faults_.readOnly)
        if (lowerCase(readOnlyName) == name) readOnly = true;
    // The file is opened once, here, and every transfer of this FCB goes through this descriptor: the write goes
    // into the very file that was read and compared, whatever takes its name in the meantime. Not blocking: the
    // name may have become a FIFO since the directory was looked at.
    int descriptor = readOnly ? -1 : ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        // A file that may not be written opens as a read-only file does on DOS; its writes then fail.
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        readOnly = true;
    }
    struct stat status;
    if (descriptor >= 0 && (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(descriptor);
        descriptor = -1;
    }
    if (descriptor < 0) {
        missingFile_ = name;
        return 0xFF;
    }
    missingFile_.clear();
    // Without any write permission bit it is read-only, even for a user who could write it anyway.
    if ((status.st_mode & 0222) == 0) readOnly = true;
    files_.push_back(OpenFile{path, name, readOnly, descriptor});
    uint16_t handle = static_cast<uint16_t>(files_.size());
    std::memset(fcb->reserved, 0, sizeof fcb->reserved);
    fcb->reserved[0] = static_cast<uint8_t>(handle);
    fcb->reserved[1] = static_cast<uint8_t>(handle >> 8);
    // DOS puts the actual drive in place of "default drive" once the file is open.
    if (fcb->drive == 0) fcb->drive = static_cast<uint8_t>(currentDrive() + 1);
    fcb->currentBlock = 0;
    fcb->recordSize = 128;
    fcb->fileSize = static_cast<uint32_t>(std::min<uint64_t>(status.st_size, 0xFFFFFFFFu));
    setDateAndTime(*fcb, status.st_mtime);
    return 0;
}

DosFiles::OpenFile* DosFiles::fileOf(const pc::Fcb* fcb) {
    uint16_t handle = static_cast<uint16_t>(fcb->reserved[0] | (fcb->reserved[1] << 8));
    if (handle == 0 || handle > files_.size()) return nullptr;
    return &files_[handle - 1];
}

uint8_t DosFiles::close(pc::Fcb* fcb) {
    OpenFile* file = fileOf(fcb);
    uint8_t result = file == nullptr || faults_.closeFails ? 0xFF : 0;
    // Every write was flushed to the disk before it reported success; the close gives the descriptor back.
    if (file != nullptr && file->descriptor >= 0) {
        if (::close(file->descriptor) != 0) result = 0xFF;
        file->descriptor = -1;
    }
    // A signal that came while the file was written takes effect now.
    releaseEndingSignals();
    return result;
}

void DosFiles::holdEndingSignals() {
    if (holdingSignals_) return;
    sigset_t ending;
    sigemptyset(&ending);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, number);
    holdingSignals_ = sigprocmask(SIG_BLOCK, &ending, &maskBeforeHold_) == 0;
}

void DosFiles::releaseEndingSignals() {
    if (!holdingSignals_) return;
    holdingSignals_ = false;
    sigprocmask(SIG_SETMASK, &maskBeforeHold_, nullptr);
}

uint64_t DosFiles::readableSize(const OpenFile& file) const {
    uint64_t size = file.descriptor < 0 ? 0 : hostSize(file.descriptor);
    for (const auto& [name, from] : faults_.unreadableFrom)
        if (lowerCase(name) == file.name) size = std::min(size, from);
    return size;
}

uint32_t DosFiles::readRecord(const OpenFile& file, uint64_t position, uint16_t recordSize,
                              uint8_t* destination) const {
    uint64_t size = readableSize(file);
    uint32_t available = position >= size ? 0 : static_cast<uint32_t>(std::min<uint64_t>(size - position, recordSize));
    uint32_t got = 0;
    if (available > 0) {
        ssize_t n = pread(file.descriptor, destination, available, static_cast<off_t>(position));
        got = n > 0 ? static_cast<uint32_t>(n) : 0;
    }
    // DOS fills the rest of a partial record with zeros; a missing record leaves the area untouched.
    if (got > 0) std::memset(destination + got, 0, recordSize - got);
    return got;
}

uint8_t DosFiles::readSequential(pc::Fcb* fcb) {
    OpenFile* file = fileOf(fcb);
    if (file == nullptr || transferArea_ == nullptr) return 1;
    uint16_t recordSize = recordSizeOf(*fcb);
    uint32_t record = static_cast<uint32_t>(fcb->currentBlock) * 128 + fcb->currentRecord;
    uint32_t got = readRecord(*file, static_cast<uint64_t>(record) * recordSize, recordSize, transferArea_);
    if (got == 0) return 1;
    setSequentialPosition(*fcb, record + 1);
    return got == recordSize ? 0 : 3;
}

uint8_t DosFiles::readRandomBlock(pc::Fcb* fcb, uint16_t& recordCount) {
    OpenFile* file = fileOf(fcb);
    uint16_t wanted = recordCount;
    recordCount = 0;
    if (file == nullptr || transferArea_ == nullptr) return 1;
    uint16_t recordSize = recordSizeOf(*fcb);
    uint8_t result = 0;
    uint32_t record = fcb->randomRecord;
    while (recordCount < wanted) {
        uint32_t got = readRecord(*file, static_cast<uint64_t>(record) * recordSize, recordSize,
                                  transferArea_ + static_cast<size_t>(recordCount) * recordSize);
        if (got == 0) {
            result = 1;
            break;
        }
        ++recordCount;
        ++record;
        if (got < recordSize) {
            result = 3;
            break;
        }
    }
    fcb->randomRecord = record;
    setSequentialPosition(*fcb, record);
    return result;
}

int DosFiles::flush(const OpenFile& file) {
    if (faults_.flushFails) {
        errno = EIO;
        return -1;
    }
    return fsync(file.descriptor);
}

ssize_t DosFiles::hostWrite(const OpenFile& file, const uint8_t* bytes, size_t count, uint64_t position,
                            size_t room) {
    if (room == 0) {
        errno = ENOSPC;
        return -1;
    }
    return pwrite(file.descriptor, bytes, std::min(count, room), static_cast<off_t>(position));
}

int DosFiles::writeWhole(const OpenFile& file, const uint8_t* bytes, size_t count, uint64_t position, size_t room) {
    if (!withinFileSizeLimit(position + count)) return EFBIG;
    if (int error = reserveSpace(file.descriptor, position, count); error != 0) return error;
    // The bytes that are there now, to be put back should the write still stop part-way.
    uint64_t sizeBefore = hostSize(file.descriptor);
    std::vector<uint8_t> before(count);
    ssize_t had = pread(file.descriptor, before.data(), count, static_cast<off_t>(position));
    size_t existing = had > 0 ? static_cast<size_t>(had) : 0;

    size_t written = 0;
    int error = 0;
    while (written < count) {
        ssize_t n = hostWrite(file, bytes + written, count - written, position + written, room - std::min(room, written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // Only bytes on the disk count as written: a flush that fails is a failed write.
    if (error == 0 && flush(file) != 0) error = errno != 0 ? errno : EIO;
    if (error == 0) return 0;

    // The old bytes go back over the part that was written, and a file that grew gets its old length, so that the
    // file holds its old bytes whole. They go where the file already had its own blocks, so they find room.
    size_t restore = std::min(written, existing);
    for (size_t done = 0; done < restore;) {
        ssize_t n = pwrite(file.descriptor, before.data() + done, restore - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (hostSize(file.descriptor) > sizeBefore) {
        if (ftruncate(file.descriptor, static_cast<off_t>(sizeBefore)) != 0) {
            // Nothing more can be done; the failure is reported all the same.
        }
    }
    if (!faults_.flushFails) fsync(file.descriptor);
    return error;
}

uint8_t DosFiles::writeRandomBlock(pc::Fcb* fcb, uint16_t& recordCount) {
    OpenFile* file = fileOf(fcb);
    uint16_t wanted = recordCount;
    recordCount = 0;
    ++writeCalls_;
    if (file == nullptr || transferArea_ == nullptr) return 1;
    uint16_t recordSize = recordSizeOf(*fcb);
    if (file->readOnly || file->descriptor < 0) return 1;
    uint8_t result = 0;
    uint64_t position = static_cast<uint64_t>(fcb->randomRecord) * recordSize;
    // From the first write to the close, the signals that end the program wait, so that a kill cannot leave
    // half a block in the file.
    holdEndingSignals();
    if (wanted == 0) {
        // A write of no records sets the file's length to the random record's position.
        if (ftruncate(file->descriptor, static_cast<off_t>(position)) != 0) result = 1;
    }
    uint32_t records = wanted;
    if (faults_.nextWriteStopsAfterRecords) {
        records = std::min<uint32_t>(wanted, *faults_.nextWriteStopsAfterRecords);
        faults_.nextWriteStopsAfterRecords.reset();
    }
    size_t room = SIZE_MAX;
    if (faults_.recordsUntilDiskFull)
        room = *faults_.recordsUntilDiskFull > recordsWritten_
                   ? static_cast<size_t>(*faults_.recordsUntilDiskFull - recordsWritten_) * recordSize
                   : 0;
    if (faults_.duringWrite) faults_.duringWrite(file->path);
    if (records > 0) {
        // The block goes to the file whole, with one host write, or not at all.
        if (writeWhole(*file, transferArea_, static_cast<size_t>(records) * recordSize, position, room) != 0)
            records = 0;
        recordsWritten_ += records;
        recordCount = static_cast<uint16_t>(records);
    }
    if (records < wanted) result = 1;
    fcb->randomRecord += recordCount;
    setSequentialPosition(*fcb, fcb->randomRecord);
    fcb->fileSize = static_cast<uint32_t>(std::min<uint64_t>(hostSize(file->descriptor), 0xFFFFFFFFu));
    return result;
}
