// DOS FCB files on one host directory, with DOS's semantics for open, sequential and random block transfers.
#include "pc/emulated/dos_files.h"

#include <fcntl.h>
#include <signal.h>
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

uint64_t hostSize(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return 0;
    return static_cast<uint64_t>(status.st_size);
}

// The sequential position of an FCB, after a random transfer, follows the random record.
void setSequentialPosition(pc::Fcb& fcb, uint32_t record) {
    fcb.currentBlock = static_cast<uint16_t>(record / 128);
    fcb.currentRecord = static_cast<uint8_t>(record % 128);
}

}  // namespace

DosFiles::DosFiles(std::string directory, char driveLetter)
    : directory_(std::move(directory)), driveLetter_(static_cast<char>(std::toupper(driveLetter))) {}

DosFiles::~DosFiles() {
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
    struct stat status;
    if (path.empty() || stat(path.c_str(), &status) != 0) {
        missingFile_ = name;
        return 0xFF;
    }
    missingFile_.clear();

    // A file without write permission opens as a read-only file does on DOS; its writes then fail.
    bool readOnly = (status.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0;
    for (const std::string& readOnlyName : faults_.readOnly)
        if (lowerCase(readOnlyName) == name) readOnly = true;
    files_.push_back(OpenFile{path, name, readOnly, true});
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
    if (file != nullptr) file->open = false;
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
    uint64_t size = hostSize(file.path);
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
        int descriptor = ::open(file.path.c_str(), O_RDONLY);
        if (descriptor >= 0) {
            ssize_t n = pread(descriptor, destination, available, static_cast<off_t>(position));
            got = n > 0 ? static_cast<uint32_t>(n) : 0;
            ::close(descriptor);
        }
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

uint8_t DosFiles::writeRandomBlock(pc::Fcb* fcb, uint16_t& recordCount) {
    OpenFile* file = fileOf(fcb);
    uint16_t wanted = recordCount;
    recordCount = 0;
    ++writeCalls_;
    if (file == nullptr || transferArea_ == nullptr) return 1;
    uint16_t recordSize = recordSizeOf(*fcb);
    if (file->readOnly) return 1;
    int descriptor = ::open(file->path.c_str(), O_WRONLY);
    if (descriptor < 0) return 1;
    uint8_t result = 0;
    uint64_t position = static_cast<uint64_t>(fcb->randomRecord) * recordSize;
    // From the first write to the close, the signals that end the program wait, so that a kill cannot leave
    // half a block in the file; the whole block goes to the file in one call.
    holdEndingSignals();
    if (wanted == 0) {
        // A write of no records sets the file's length to the random record's position.
        if (ftruncate(descriptor, static_cast<off_t>(position)) != 0) result = 1;
    }
    uint32_t writable = wanted;
    if (faults_.recordsUntilDiskFull)
        writable = *faults_.recordsUntilDiskFull > recordsWritten_
                       ? std::min<uint32_t>(wanted, *faults_.recordsUntilDiskFull - recordsWritten_)
                       : 0;
    if (writable < wanted) result = 1;
    if (faults_.duringWrite) faults_.duringWrite(file->path);
    if (writable > 0) {
        size_t bytes = static_cast<size_t>(writable) * recordSize;
        ssize_t n = pwrite(descriptor, transferArea_, bytes, static_cast<off_t>(position));
        uint32_t whole = n > 0 ? static_cast<uint32_t>(static_cast<size_t>(n) / recordSize) : 0;
        if (static_cast<size_t>(n) != bytes) result = 1;
        recordsWritten_ += whole;
        recordCount = static_cast<uint16_t>(whole);
    }
    ::close(descriptor);
    fcb->randomRecord += recordCount;
    setSequentialPosition(*fcb, fcb->randomRecord);
    fcb->fileSize = static_cast<uint32_t>(std::min<uint64_t>(hostSize(file->path), 0xFFFFFFFFu));
    return result;
}
