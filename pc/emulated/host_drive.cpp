// The host directory as the emulated DOS's drive: lookups by DOS's rules, opens through the directory's
// descriptor, the durable write, and the recovery of a write that a stopped run left half done.
#include "pc/emulated/host_drive.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "pc/emulated/durable_write.h"

namespace {

// The directory's entries from its start, through a second descriptor of the same open directory (a directory
// that may be read but not searched has no "." to open), or why it cannot be listed.
class Listing {
public:
    static ErrorOr<std::unique_ptr<Listing>> of(int directory) {
        int listed = fcntl(directory, F_DUPFD_CLOEXEC, 0);
        DIR* entries = listed < 0 ? nullptr : fdopendir(listed);
        if (entries == nullptr) {
            int error = errno;
            if (listed >= 0) ::close(listed);
            return Failure{hostErrorCause(error), error};
        }
        rewinddir(entries);
        return std::unique_ptr<Listing>(new Listing(entries));
    }
    ~Listing() { closedir(entries_); }
    const struct dirent* next() { return readdir(entries_); }

private:
    explicit Listing(DIR* entries) : entries_(entries) {}
    DIR* entries_;
};

std::string upperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// One file of the directory, open for the FCB from its open to its close.
class HostFile : public DriveFile {
public:
    HostFile(int descriptor, std::string entry, const struct stat& status, std::string notWritable,
             std::shared_ptr<HostDirectory> directory, std::shared_ptr<HostDrive::KeptFiles> kept, std::string openReason)
        : descriptor_(descriptor),
          entry_(std::move(entry)),
          sizeAtOpen_(static_cast<uint64_t>(status.st_size)),
          size_(sizeAtOpen_),
          timestamp_(dosTimestamp(status.st_mtime)),
          notWritable_(std::move(notWritable)),
          directory_(std::move(directory)),
          kept_(std::move(kept)),
          keptFile_{descriptor, static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                    std::move(openReason)} {}
    ~HostFile() override {
        if (descriptor_ >= 0) static_cast<void>(close());
    }

    uint64_t sizeAtOpen() const override { return sizeAtOpen_; }
    DosTimestamp timestamp() const override { return timestamp_; }
    // The length as the open found it and this file's own writes made it, as DOS keeps it in the FCB: one fstat
    // an open, not one a read. A file that another process shortens meanwhile reads short all the same.
    uint64_t size() override { return size_; }
    ErrorOr<size_t> read(uint64_t offset, uint8_t* bytes, size_t count) override {
        size_t done = 0;
        while (done < count) {
            ssize_t n = pread(descriptor_, bytes + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && done == 0) return Failure{hostErrorCause(errno), errno};
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        return done;
    }
    const std::string& notWritable() const override { return notWritable_; }
    ErrorOr<void> write(uint64_t offset, const uint8_t* bytes, size_t count, const WriteFaults& faults) override {
        TRY(mayBeWritten());
        TRY(writeDurably(descriptor_, entry_,
                         JournalPlace{directory_->descriptor(), hostJournalName, directory_->keptJournal()},
                         {WritePiece{offset, bytes, count}}, faults));
        size_ = std::max(size_, offset + count);
        return {};
    }
    ErrorOr<void> setSize(uint64_t size) override {
        TRY(mayBeWritten());
        if (ftruncate(descriptor_, static_cast<off_t>(size)) != 0) return Failure{hostErrorCause(errno), errno};
        size_ = size;
        return {};
    }
    ErrorOr<void> flush(const WriteFaults& faults) override {
        if (faults.flushFails) return Failure{hostErrorCause(EIO), EIO};
        if (fsync(descriptor_) != 0) return Failure{hostErrorCause(errno), errno};
        return {};
    }
    // The host file system keeps the file's size and modification time in its directory entry itself.
    ErrorOr<void> updateEntry(const WriteFaults&) override { return {}; }
    // The descriptor stays open, kept by the drive for the file's next open (every write is on the disk already).
    ErrorOr<void> close() override {
        HostDrive::KeptFile& slot = (*kept_)[entry_];
        if (slot.descriptor >= 0 && slot.descriptor != descriptor_) ::close(slot.descriptor);
        slot = keptFile_;
        descriptor_ = -1;
        return {};
    }

private:
    // A file that may not be written, or a directory that the user's name for it no longer names, is not written.
    ErrorOr<void> mayBeWritten() const {
        if (!notWritable_.empty()) return Failure{notWritable_};
        if (std::string moved = directory_->movedAway(); !moved.empty()) return Failure{moved};
        return {};
    }

    int descriptor_;
    std::string entry_;
    uint64_t sizeAtOpen_;
    uint64_t size_;
    DosTimestamp timestamp_;
    std::string notWritable_;
    std::shared_ptr<HostDirectory> directory_;
    std::shared_ptr<HostDrive::KeptFiles> kept_;
    HostDrive::KeptFile keptFile_;
};

}  // namespace

std::shared_ptr<HostDrive> hostDriveAt(const std::string& directory, std::shared_ptr<HostDirectory> opened) {
    if (opened) return std::make_shared<HostDrive>(std::move(opened), directory);
    auto open = HostDirectory::open(directory);
    if (!open) return std::make_shared<HostDrive>(nullptr, directory, open.failure());
    return std::make_shared<HostDrive>(std::move(open.value()), directory);
}

HostDrive::HostDrive(std::shared_ptr<HostDirectory> directory, std::string location, Failure notOpened)
    : directory_(std::move(directory)), location_(std::move(location)), notOpened_(std::move(notOpened)) {}

HostDrive::~HostDrive() {
    for (const auto& [entry, file] : *keptFiles_) ::close(file.descriptor);
}

ErrorOr<void> HostDrive::lock() {
    if (!directory_) return Failure{HeldPlace::anotherSetupOn(location_), EBADF};
    if (ErrorOr<void> locked = directory_->lock(); !locked)
        return Failure{HeldPlace::anotherSetupOn(location_), locked.code()};
    return {};
}

std::pair<uint64_t, uint64_t> HostDrive::identity() const {
    if (!directory_) return {0, 0};
    return directory_->identity();
}

std::string HostDrive::movedAway() const {
    return directory_ ? directory_->movedAway() : "the directory could not be opened";
}

bool HostDrive::isRegularFile(const std::string& entry) const {
    // A link to a regular file counts, as the file it leads to (it is then opened for reading only).
    struct stat status;
    bool regular = fstatat(directory_->descriptor(), entry.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode);
    if (regular) lastFound_.emplace(entry, status);
    return regular;
}

std::optional<std::string> HostDrive::find(const DosName& name) {
    // DOS matches names without regard to case; a host directory can hold several spellings of one name. The
    // spelling that the program asked for comes first, then the others in the order of their bytes, so that
    // the same directory always gives the same file.
    std::string asked = name.written();
    lastFound_.reset();
    if (!directory_ || !dosVisible(asked)) return std::nullopt;
    if (isRegularFile(asked)) return asked;
    std::string wanted = name.canonical();
    auto listing = Listing::of(directory_->descriptor());
    if (!listing) return std::nullopt;
    std::optional<std::string> chosen;
    while (const struct dirent* entry = (*listing)->next()) {
        std::string candidate = entry->d_name;
        if (!dosVisible(candidate) || upperCase(candidate) != wanted) continue;
        if (chosen && candidate >= *chosen && candidate != asked) continue;
        // The listing's own word for the kind of entry, where it gives one: a directory that may be listed but
        // not searched gives no status, and its files are still found (their open then says why it fails).
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) regular = isRegularFile(candidate);
        if (!regular) continue;
        chosen = candidate;
        if (candidate == asked) break;
    }
    return chosen;
}

Failure HostDrive::whyNotFound(const std::string& name) {
    // No descriptor to look through: the directory's own open said why.
    if (!directory_) return Failure{"the directory cannot be read: " + notOpened_.message, notOpened_.code};
    auto listing = Listing::of(directory_->descriptor());
    if (!listing) return Failure{"the directory cannot be read: " + listing.error(), listing.code()};
    // The name stands for something that DOS does not open (a directory, a device, a link to neither).
    std::string wanted = upperCase(name);
    while (const struct dirent* entry = (*listing)->next())
        if (upperCase(entry->d_name) == wanted) return Failure{"is not a regular file"};
    return Failure{"not found", ENOENT};
}

ErrorOr<std::unique_ptr<DriveFile>> HostDrive::open(const std::string& entry) {
    if (!directory_) return Failure{"the directory cannot be opened"};
    // The file that the run opened before, when find has just found the entry to be that file still: its length,
    // date and mode as find saw them.
    auto kept = keptFiles_->find(entry);
    if (kept != keptFiles_->end() && lastFound_ && lastFound_->first == entry &&
        static_cast<uint64_t>(lastFound_->second.st_dev) == kept->second.device &&
        static_cast<uint64_t>(lastFound_->second.st_ino) == kept->second.inode) {
        KeptFile file = kept->second;
        keptFiles_->erase(kept);
        std::string notWritable = file.notWritable;
        if (notWritable.empty() && (lastFound_->second.st_mode & 0222) == 0)
            notWritable = "it is read-only (no write permission)";
        return std::unique_ptr<DriveFile>(std::make_unique<HostFile>(file.descriptor, entry, lastFound_->second,
                                                                     notWritable, directory_, keptFiles_,
                                                                     file.notWritable));
    }
    // Through the directory's descriptor, so that the file is one of the directory that was locked whatever its
    // name stands for by now. Not following a link, so that nothing outside the directory is written; not
    // blocking, since the name may have become a FIFO since the directory was looked at.
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int descriptor = openat(directory_->descriptor(), entry.c_str(), O_RDWR | O_NOFOLLOW | flags);
    std::string notWritable;
    if (descriptor < 0 && errno == ELOOP) {
        // A link is read as the file it leads to, which may lie outside the directory: it is never written.
        descriptor = openat(directory_->descriptor(), entry.c_str(), O_RDONLY | flags);
        notWritable = "it is a symbolic link, and only files in the directory itself are written";
    } else if (descriptor < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        // A file that may not be written opens as a read-only file does on DOS; its writes then fail.
        notWritable = hostErrorCause(errno);
        descriptor = openat(directory_->descriptor(), entry.c_str(), O_RDONLY | O_NOFOLLOW | flags);
    }
    if (descriptor < 0) return Failure{hostErrorCause(errno), errno};
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return Failure{"it is not a regular file"};
    }
    // Without any write permission bit it is read-only, even for a user who could write it anyway.
    std::string openReason = notWritable;
    if (notWritable.empty() && (status.st_mode & 0222) == 0) notWritable = "it is read-only (no write permission)";
    return std::unique_ptr<DriveFile>(
        std::make_unique<HostFile>(descriptor, entry, status, notWritable, directory_, keptFiles_, openReason));
}

std::vector<std::string> HostDrive::recoverStoppedWrites(const std::vector<std::string>& names,
                                                     const WriteFaults& faults) {
    struct stat status;
    if (!directory_ || fstatat(directory_->descriptor(), hostJournalName, &status, AT_SYMLINK_NOFOLLOW) != 0) return {};
    // A journal beside a live write belongs to the setup that holds the directory's lock; one that a stopped run
    // left can be used only under the lock, taken for the while if the caller does not hold it.
    bool lockedHere = !directory_->locked();
    if (lockedHere && !directory_->lock()) return {};
    // Only the files of these names as DOS finds them in the locked directory, each a regular file opened through
    // its descriptor, never through a link: what the journal names is not looked at.
    std::vector<JournalTarget> targets;
    for (const std::string& name : names) {
        std::optional<std::string> entry = find(DosName::of(name));
        if (!entry) continue;
        int file = openat(directory_->descriptor(), entry->c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (file < 0) continue;
        if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(file);
            continue;
        }
        targets.push_back({file, location_ + "/" + *entry, true, {}});
    }
    JournalRecovery recovery = recoverJournal(JournalPlace{directory_->descriptor(), hostJournalName}, targets, faults);
    for (const JournalTarget& target : targets) ::close(target.file);
    if (lockedHere) directory_->unlock();
    return recoveryLines(recovery, location_ + "/" + hostJournalName);
}

std::optional<Drive::JournalHome> HostDrive::journalHome() const {
    if (!directory_) return std::nullopt;
    return JournalHome{directory_->descriptor(), location_ + "/" + hostJournalName};
}
