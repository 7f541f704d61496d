// DOS FCB files over a drive, with DOS's semantics for open, sequential and random block transfers and close.
#include "pc/emulated/dos_files.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "pc/emulated/host_drive.h"

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

DosName dosNameOf(const pc::Fcb& fcb) {
    DosName name;
    std::memcpy(name.name, fcb.name, sizeof name.name);
    std::memcpy(name.extension, fcb.extension, sizeof name.extension);
    return name;
}

uint16_t recordSizeOf(pc::Fcb& fcb) {
    // DOS takes a record size of 0 as the default of 128.
    if (fcb.recordSize == 0) fcb.recordSize = 128;
    return fcb.recordSize;
}

// The sequential position of an FCB, after a random transfer, follows the random record.
void setSequentialPosition(pc::Fcb& fcb, uint32_t record) {
    fcb.currentBlock = static_cast<uint16_t>(record / 128);
    fcb.currentRecord = static_cast<uint8_t>(record % 128);
}

uint32_t fcbFileSize(uint64_t size) {
    return static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
}

// How many EndingSignalsHeld live: while any does, the signals are held already.
int endingSignalsHeldAround = 0;

sigset_t endingSignals() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, number);
    return ending;
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
    sigset_t ending = endingSignals();
    held_ = sigprocmask(SIG_BLOCK, &ending, &before_) == 0;
    endingSignalsHeldAround += held_;
}

EndingSignalsHeld::~EndingSignalsHeld() {
    if (!held_) return;
    --endingSignalsHeldAround;
    sigprocmask(SIG_SETMASK, &before_, nullptr);
}

bool sameDosName(const std::string& first, const std::string& second) {
    if (first.size() != second.size()) return false;
    for (size_t i = 0; i < first.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(first[i])) != std::toupper(static_cast<unsigned char>(second[i])))
            return false;
    return true;
}

DosFiles::DosFiles(std::string directory, char driveLetter, std::shared_ptr<HostDirectory> opened)
    : DosFiles(hostDriveAt(directory, std::move(opened)), driveLetter) {}

DosFiles::DosFiles(std::shared_ptr<Drive> drive, char driveLetter)
    : drive_(std::move(drive)), driveLetter_(static_cast<char>(std::toupper(driveLetter))) {}

DosFiles::~DosFiles() {
    // The files close with the drive's file objects; a signal held for a write takes effect once they have.
    files_.clear();
    releaseEndingSignals();
}

std::string DosFiles::findFile(const pc::Fcb& fcb) const {
    std::optional<std::string> entry = drive_->find(dosNameOf(fcb));
    return entry ? drive_->location() + "/" + *entry : std::string();
}

ErrorOr<std::unique_ptr<DriveFile>> DosFiles::openToLookAt(const pc::Fcb& fcb) const {
    std::optional<std::string> entry = drive_->find(dosNameOf(fcb));
    if (!entry) return Failure{"not found"};
    return drive_->open(*entry);
}

int DosFiles::openCount(const std::string& name) const {
    auto found = opens_.find(lowerCase(name));
    return found == opens_.end() ? 0 : found->second;
}

std::vector<std::string> DosFiles::recoverStoppedWrites(const std::vector<std::string>& names) {
    return drive_->recoverStoppedWrites(names, writeFaults());
}

WriteFaults DosFiles::writeFaults() const {
    WriteFaults faults;
    faults.flushFails = faults_.flushFails;
    faults.atStep = faults_.atWriteStep;
    return faults;
}

void DosFiles::noteFailure(const OpenFile& file, const std::string& cause) {
    for (const auto& [name, earlier] : writeFailures_)
        if (name == file.name) return;
    writeFailures_.emplace_back(file.name, cause);
}

uint8_t DosFiles::open(pc::Fcb* fcb) {
    DosName dosName = dosNameOf(*fcb);
    std::string name = lowerCase(dosName.written());
    int opened = ++opens_[name];
    lastBlockRead_.reset();
    if (faults_.beforeOpen) {
        std::string found = findFile(*fcb);
        faults_.beforeOpen(found.empty() ? drive_->location() + "/" + name : found, opened);
    }
    std::optional<std::string> entry = drive_->find(dosName);
    // The file is opened once, here, and every transfer of this FCB goes through it: the write goes into the
    // very file that was read and compared, whatever takes its name in the meantime.
    auto found = entry ? drive_->open(*entry) : ErrorOr<std::unique_ptr<DriveFile>>(Failure{"not found"});
    std::unique_ptr<DriveFile> file = found ? std::move(found.value()) : nullptr;
    if (!file) {
        missingFile_ = name;
        return 0xFF;
    }
    missingFile_.clear();
    std::string notWritable = file->notWritable();
    for (const std::string& readOnlyName : faults_.readOnly)
        if (notWritable.empty() && sameDosName(readOnlyName, name)) notWritable = "it is read-only";
    uint64_t size = file->sizeAtOpen();
    DosTimestamp timestamp = file->timestamp();
    files_.push_back(OpenFile{std::move(file), name, drive_->location() + "/" + *entry, notWritable});
    uint16_t handle = static_cast<uint16_t>(files_.size());
    std::memset(fcb->reserved, 0, sizeof fcb->reserved);
    fcb->reserved[0] = static_cast<uint8_t>(handle);
    fcb->reserved[1] = static_cast<uint8_t>(handle >> 8);
    // DOS puts the actual drive in place of "default drive" once the file is open.
    if (fcb->drive == 0) fcb->drive = static_cast<uint8_t>(currentDrive() + 1);
    fcb->currentBlock = 0;
    fcb->recordSize = 128;
    fcb->fileSize = fcbFileSize(size);
    fcb->date = timestamp.date;
    fcb->time = timestamp.time;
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
    if (file != nullptr && file->file) {
        // Every write was flushed to the disk before it reported success; DOS then brings the directory entry of
        // a written file up to date, and the close gives the file back.
        ErrorOr<void> updated = file->written ? file->file->updateEntry(writeFaults()) : ErrorOr<void>();
        ErrorOr<void> closed = file->file->close();
        std::string cause = !updated ? updated.error() : !closed ? closed.error() : "";
        if (cause.empty() && faults_.closeFails) cause = "closing it failed";
        if (!cause.empty()) {
            result = 0xFF;
            if (file->written) noteFailure(*file, cause);
        }
        file->file.reset();
    }
    // A signal that came while the file was written takes effect now.
    releaseEndingSignals();
    return result;
}

void DosFiles::holdEndingSignals() {
    if (holdingSignals_ || endingSignalsHeldAround > 0) return;
    sigset_t ending = endingSignals();
    holdingSignals_ = sigprocmask(SIG_BLOCK, &ending, &maskBeforeHold_) == 0;
}

void DosFiles::releaseEndingSignals() {
    if (!holdingSignals_) return;
    holdingSignals_ = false;
    sigprocmask(SIG_SETMASK, &maskBeforeHold_, nullptr);
}

uint64_t DosFiles::readableSize(OpenFile& file) const {
    uint64_t size = file.file ? file.file->size() : 0;
    for (const auto& [name, from] : faults_.unreadableFrom)
        if (sameDosName(name, file.name)) size = std::min(size, from);
    return size;
}

uint32_t DosFiles::readRecords(OpenFile& file, uint64_t position, uint16_t recordSize, uint32_t recordCount,
                               uint64_t& bytes) {
    bytes = 0;
    uint64_t size = readableSize(file);
    if (position >= size) return 0;
    uint64_t wanted = std::min<uint64_t>(size - position, uint64_t{recordSize} * recordCount);
    auto got = file.file->read(position, transferArea_, static_cast<size_t>(wanted));
    if (!got || *got == 0) return 0;
    bytes = *got;
    uint32_t records = static_cast<uint32_t>((bytes + recordSize - 1) / recordSize);
    // DOS fills the rest of a partial last record with zeros; records past the data leave the area untouched.
    size_t filled = static_cast<size_t>(records) * recordSize;
    std::memset(transferArea_ + bytes, 0, filled - static_cast<size_t>(bytes));
    return records;
}

uint8_t DosFiles::readSequential(pc::Fcb* fcb) {
    OpenFile* file = fileOf(fcb);
    if (file == nullptr || !file->file || transferArea_ == nullptr) return 1;
    uint16_t recordSize = recordSizeOf(*fcb);
    uint32_t record = static_cast<uint32_t>(fcb->currentBlock) * 128 + fcb->currentRecord;
    uint64_t bytes = 0;
    if (readRecords(*file, static_cast<uint64_t>(record) * recordSize, recordSize, 1, bytes) == 0) return 1;
    setSequentialPosition(*fcb, record + 1);
    return bytes == recordSize ? 0 : 3;
}

uint8_t DosFiles::readRandomBlock(pc::Fcb* fcb, uint16_t& recordCount) {
    OpenFile* file = fileOf(fcb);
    uint16_t wanted = recordCount;
    recordCount = 0;
    if (file == nullptr || !file->file || transferArea_ == nullptr) return 1;
    uint16_t recordSize = recordSizeOf(*fcb);
    uint32_t record = fcb->randomRecord;
    lastBlockRead_ = BlockRead{file->name, record, wanted, recordSize};
    uint64_t bytes = 0;
    recordCount = static_cast<uint16_t>(
        readRecords(*file, static_cast<uint64_t>(record) * recordSize, recordSize, wanted, bytes));
    // All records whole: 0; the data ended at a record's end before the last: 1; in the middle of one: 3.
    uint8_t result = bytes == uint64_t{recordSize} * wanted ? 0 : bytes % recordSize != 0 ? 3 : 1;
    fcb->randomRecord = record + recordCount;
    setSequentialPosition(*fcb, fcb->randomRecord);
    return result;
}

uint8_t DosFiles::writeRandomBlock(pc::Fcb* fcb, uint16_t& recordCount) {
    OpenFile* file = fileOf(fcb);
    uint16_t wanted = recordCount;
    recordCount = 0;
    ++writeCalls_;
    if (file == nullptr || !file->file || transferArea_ == nullptr) return 1;
    uint16_t recordSize = recordSizeOf(*fcb);
    if (!file->notWritable.empty()) {
        noteFailure(*file, file->notWritable);
        return 1;
    }
    uint8_t result = 0;
    uint64_t position = static_cast<uint64_t>(fcb->randomRecord) * recordSize;
    // From the first write to the close, the signals that end the program wait, so that they cannot end it in
    // the middle of a write (a kill, which cannot wait, is what the drive's journal is for).
    holdEndingSignals();
    WriteFaults faults = writeFaults();
    if (wanted == 0) {
        // A write of no records sets the file's length to the random record's position.
        ErrorOr<void> sized = file->file->setSize(position);
        if (sized) sized = file->file->flush(faults);
        if (!sized) {
            noteFailure(*file, sized.error());
            result = 1;
        } else {
            fcb->fileSize = fcbFileSize(position);
        }
    }
    uint32_t records = wanted;
    if (faults_.nextWriteStopsAfterRecords) {
        records = std::min<uint32_t>(wanted, *faults_.nextWriteStopsAfterRecords);
        faults_.nextWriteStopsAfterRecords.reset();
        if (records < wanted) noteFailure(*file, "the disk stopped the write part-way");
    }
    if (faults_.recordsUntilDiskFull)
        faults.roomBytes = *faults_.recordsUntilDiskFull > recordsWritten_
                               ? static_cast<size_t>(*faults_.recordsUntilDiskFull - recordsWritten_) * recordSize
                               : 0;
    if (faults_.duringWrite) faults_.duringWrite(file->path);
    if (records > 0) {
        // The records go to the drive whole, flushed to the disk, or not at all.
        auto written = file->file->write(position, transferArea_, static_cast<size_t>(records) * recordSize, faults);
        if (!written) {
            noteFailure(*file, written.error());
            records = 0;
        } else {
            file->written = true;
            // DOS keeps the file's size in the FCB itself: a write past its end makes the file that long.
            fcb->fileSize = std::max(fcb->fileSize, fcbFileSize(position + uint64_t{records} * recordSize));
        }
        recordsWritten_ += records;
        recordCount = static_cast<uint16_t>(records);
    }
    if (records < wanted) result = 1;
    fcb->randomRecord += recordCount;
    setSequentialPosition(*fcb, fcb->randomRecord);
    return result;
}
