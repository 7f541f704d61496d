// Disk images as the emulated DOS's drive: DOS's lookup in a directory inside the image, transfers through the
// files' clusters, each write whole through the journal beside the image, the entry's time stamp at the close.
#include "pc/emulated/image_drive.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

namespace {

// One file of the image, open for the FCB from its open to its close. Its clusters were read and checked at the
// open; it never grows or shrinks, and no cluster is taken or given back.
class ImageFile : public DriveFile {
public:
    ImageFile(FatFile file, std::shared_ptr<DiskImage> image, std::shared_ptr<FatVolume> volume, std::string notWritable)
        : file_(std::move(file)), image_(std::move(image)), volume_(std::move(volume)),
          notWritable_(std::move(notWritable)) {}

    uint64_t sizeAtOpen() const override { return file_.size(); }
    DosTimestamp timestamp() const override { return file_.entry().lastWrite; }
    uint64_t size() override { return file_.size(); }
    ErrorOr<size_t> read(uint64_t offset, uint8_t* bytes, size_t count) override { return file_.read(offset, bytes, count); }
    const std::string& notWritable() const override { return notWritable_; }
    ErrorOr<void> write(uint64_t offset, const uint8_t* bytes, size_t count, const WriteFaults& faults) override {
        TRY(mayBeWritten());
        if (offset > file_.size() || count > file_.size() - offset)
            return Failure{"the write would make it longer than its " + std::to_string(file_.size()) +
                           " bytes, and a file in a disk image is written only within its own clusters"};
        return writeImage(TRY(file_.placed(offset, bytes, count)), faults);
    }
    ErrorOr<void> setSize(uint64_t size) override {
        TRY(mayBeWritten());
        if (size == file_.size()) return {};
        return Failure{"a file in a disk image keeps its length (" + std::to_string(file_.size()) + " bytes)"};
    }
    ErrorOr<void> flush(const WriteFaults& faults) override {
        if (faults.flushFails) return Failure{hostErrorCause(EIO), EIO};
        if (fsync(image_->descriptor()) != 0) return Failure{hostErrorCause(errno), errno};
        return {};
    }
    // DOS stamps a written file's entry with its clock's date and time when the file is closed: the host's local
    // time, which is what DOS's clock shows on a PC set to the same time. The entry's size and first cluster stay,
    // since the file never changes length.
    ErrorOr<void> updateEntry(const WriteFaults& faults) override {
        TRY(mayBeWritten());
        return writeImage({file_.lastWriteBytes(dosTimestamp(time(nullptr)))}, faults);
    }
    ErrorOr<void> close() override { return {}; }

private:
    ErrorOr<void> mayBeWritten() const {
        if (!notWritable_.empty()) return Failure{notWritable_};
        if (std::string moved = image_->movedAway(); !moved.empty()) return Failure{moved};
        return {};
    }
    // The bytes go to the image whole, flushed to the disk, or not at all: a journal beside the image holds the
    // old bytes of every piece until the new ones are on the disk. The pieces are the image file's own bytes:
    // a container's are where it holds the disk's sectors, and a sector it does not hold in place is refused
    // before any byte goes.
    ErrorOr<void> writeImage(const std::vector<ImageBytes>& writes, const WriteFaults& faults) {
        std::vector<ImageBytes> inFile = TRY(volume_->device()->placedInFile(writes));
        std::vector<WritePiece> pieces;
        for (const ImageBytes& write : inFile) pieces.push_back({write.imageOffset, write.bytes.data(), write.bytes.size()});
        TRY(writeDurably(image_->descriptor(), image_->fileName(), image_->journal(), pieces, faults));
        volume_->noteWritten(writes);
        return {};
    }

    FatFile file_;
    std::shared_ptr<DiskImage> image_;
    std::shared_ptr<FatVolume> volume_;
    std::string notWritable_;
};

}  // namespace

std::string pathInImage(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "/" + name;
}

ImageDrive::ImageDrive(std::vector<ImageDisk> disks) : disks_(std::move(disks)) {}

ErrorOr<std::shared_ptr<FatVolume>> ImageDrive::volume() { return volumeOf(disk()); }

ErrorOr<std::shared_ptr<FatVolume>> ImageDrive::volumeOf(const ImageDisk& disk) {
    for (const OpenVolume& open : volumes_)
        if (open.image == disk.image.get() && open.partition == disk.partition) return open.volume;
    auto volume = std::make_shared<FatVolume>(TRY(FatVolume::open(disk.image->sectorDevice(), disk.partition)));
    volumes_.push_back({disk.image.get(), disk.partition, volume});
    return volume;
}

ErrorOr<std::optional<FatEntry>> ImageDrive::lookUp(const std::string& name) {
    const ImageDisk& current = disk();
    std::shared_ptr<FatVolume> volume = TRY(this->volume());
    lookedUp_ = true;
    if (!shortNameBytes(name)) return std::optional<FatEntry>();
    std::optional<FatEntry> entry = TRY(volume->find(pathInImage(current.directory, name)));
    // An FCB open finds only files: not a directory, and not a hidden or system file, which it passes over.
    constexpr uint8_t unseen = FatEntry::directoryAttribute | FatEntry::hiddenAttribute | FatEntry::systemAttribute;
    if (!entry || (entry->attributes & unseen) != 0) return std::optional<FatEntry>();
    return entry;
}

std::optional<std::string> ImageDrive::find(const DosName& name) {
    auto entry = lookUp(name.written());
    if (!entry || !entry->has_value()) return std::nullopt;
    return (*entry)->name;
}

ErrorOr<std::unique_ptr<DriveFile>> ImageDrive::open(const std::string& entry) {
    auto volume = this->volume();
    if (!lookedUp_ || !volume) return Failure{"the disk in the drive cannot be read"};
    auto file = TRY((*volume)->openFile(pathInImage(disk().directory, entry)));
    if (!file) return Failure{"it is no longer there"};
    std::string notWritable = disk().image->notWritable();
    if (notWritable.empty() && file->entry().isReadOnly()) notWritable = "it is read-only (its read-only attribute is set)";
    // A container is written only where it already holds the file's sectors and its entry's: known at the open,
    // so that such a file is refused before any byte goes.
    if (notWritable.empty()) {
        const FatFile& opened = *file;
        auto bytes = opened.pieces(0, opened.size());
        for (const ImagePiece& piece : bytes ? *bytes : std::vector<ImagePiece>{}) {
            auto held = (*volume)->device()->filePieces(piece.imageOffset, piece.length);
            if (!held) notWritable = held.error();
            if (!held) break;
        }
        ImageBytes stamp = opened.lastWriteBytes(DosTimestamp{});
        auto held = (*volume)->device()->filePieces(stamp.imageOffset, stamp.bytes.size());
        if (notWritable.empty() && !held) notWritable = held.error();
    }
    return std::unique_ptr<DriveFile>(std::make_unique<ImageFile>(std::move(*file), disk().image, *volume, notWritable));
}

std::vector<ByteRange> ImageDrive::writableRanges(const DiskImage& image, const std::vector<std::string>& names) {
    // What a run writes: the bytes of the named files of each directory that the drive has on this image, and
    // their entries' date and time, as the volume maps them now (a run never moves a cluster or changes an
    // entry's first cluster or size, so a stopped write leaves the map as it was). A journal holds the offsets of
    // the file that holds the disk, so these are too: a container's, where it holds those sectors in place; a
    // sector it does not hold so is never written by a run, and so is no place a journal may write.
    std::vector<ByteRange> ranges;
    auto inFile = [&ranges](SectorDevice& device, uint64_t offset, uint64_t length) {
        auto held = device.filePieces(offset, length);
        if (!held) return;
        for (const ImagePiece& piece : *held) ranges.push_back({piece.imageOffset, piece.length});
    };
    for (const ImageDisk& each : disks_) {
        if (each.image.get() != &image) continue;
        auto volume = volumeOf(each);
        if (!volume) continue;
        SectorDevice& device = *(*volume)->device();
        for (const std::string& name : names) {
            auto file = (*volume)->openFile(pathInImage(each.directory, name));
            // An FCB open passes over a hidden or system file: no run writes one.
            constexpr uint8_t unseen = FatEntry::hiddenAttribute | FatEntry::systemAttribute;
            if (!file || !file->has_value() || ((*file)->entry().attributes & unseen) != 0) continue;
            auto pieces = (*file)->pieces(0, (*file)->size());
            if (!pieces) continue;
            for (const ImagePiece& piece : *pieces) inFile(device, piece.imageOffset, piece.length);
            inFile(device, (*file)->entry().entryOffset + FatEntry::lastWriteOffset, 4);
        }
    }
    return ranges;
}

std::vector<std::string> ImageDrive::recoverStoppedWrites(const std::vector<std::string>& names,
                                                      const WriteFaults& faults) {
    std::vector<std::string> lines;
    std::vector<const DiskImage*> done;
    bool journalFound = false;
    for (const ImageDisk& each : disks_) {
        DiskImage& image = *each.image;
        bool seen = false;
        for (const DiskImage* earlier : done) seen = seen || earlier == &image;
        done.push_back(&image);
        struct stat status;
        JournalPlace place = image.journal();
        if (seen || fstatat(place.directory, place.journalName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A journal beside a live write belongs to the setup that holds the image's lock; one that a stopped run
        // left can be used only under the lock, taken for the while if the caller does not hold it.
        bool lockedHere = !image.locked();
        if (lockedHere && !image.lock()) continue;
        journalFound = true;
        // Only the image that the run opened and locked, and only what a run writes in it.
        JournalTarget target{image.descriptor(), image.path(), false, writableRanges(image, names)};
        JournalRecovery recovery = recoverJournal(place, {target}, faults);
        if (lockedHere) image.unlock();
        for (const std::string& line : recoveryLines(recovery, image.journalPath())) lines.push_back(line);
    }
    // Old bytes put back may lie in what a volume read before.
    if (journalFound) volumes_.clear();
    return lines;
}

std::vector<DiskImage*> ImageDrive::images() const {
    std::vector<DiskImage*> images;
    for (const ImageDisk& each : disks_)
        if (std::find(images.begin(), images.end(), each.image.get()) == images.end()) images.push_back(each.image.get());
    return images;
}

ErrorOr<void> ImageDrive::lock() {
    std::vector<DiskImage*> all = images();
    for (DiskImage* image : all) {
        ErrorOr<void> locked = image->lock();
        if (locked) continue;
        for (DiskImage* taken : all) taken->unlock();
        return locked;
    }
    return {};
}

ErrorOr<void> ImageDrive::acceptsWrites() const {
    for (const DiskImage* image : images())
        if (!image->notWritable().empty()) return Failure{image->path() + ": " + image->notWritable()};
    return {};
}

std::pair<uint64_t, uint64_t> ImageDrive::identity() const {
    return disks_.front().image->identity();
}

std::string ImageDrive::movedAway() const {
    for (const DiskImage* image : images())
        if (std::string moved = image->movedAway(); !moved.empty()) return moved;
    return "";
}

std::string ImageDrive::changeDisk() {
    if (disks_.size() < 2) return "";
    inDrive_ = (inDrive_ + 1) % disks_.size();
    lookedUp_ = false;
    return inDrive();
}

std::string ImageDrive::inDrive() const {
    if (disks_.size() < 2) return "";
    return disk().image->path() + " (image " + std::to_string(inDrive_ + 1) + " of " + std::to_string(disks_.size()) + ")";
}

void ImageDrive::putInNext(ImageDisk next) {
    disks_.insert(disks_.begin() + static_cast<long>(inDrive_ + 1), std::move(next));
}

ErrorOr<void> ImageDrive::check(const std::vector<std::string>& names) {
    size_t inDrive = inDrive_;
    ErrorOr<void> found;
    for (inDrive_ = 0; inDrive_ < disks_.size() && found; ++inDrive_) {
        found = checkDisk(names);
        if (!found) found = Failure{disk().image->path() + ": " + found.error(), found.code()};
    }
    inDrive_ = inDrive;
    lookedUp_ = false;
    return found;
}

ErrorOr<void> ImageDrive::checkDisk(const std::vector<std::string>& names) {
    const ImageDisk& current = disk();
    std::shared_ptr<FatVolume> volume = TRY(this->volume());
    if (!current.directory.empty()) TRY(volume->list(current.directory));
    for (const std::string& name : names) {
        std::optional<FatEntry> entry = TRY(lookUp(name));
        if (entry) TRY(volume->openFile(pathInImage(current.directory, entry->name)));
    }
    return {};
}

Failure ImageDrive::whyNotFound(const std::string& name) {
    const ImageDisk& current = disk();
    auto volume = this->volume();
    if (!volume) return Failure{"the disk image cannot be read: " + volume.error(), volume.code()};
    auto entry = (*volume)->find(pathInImage(current.directory, name));
    if (!entry) return Failure{"cannot be looked up: " + entry.error(), entry.code()};
    if (entry->has_value()) {
        if ((*entry)->isDirectory()) return Failure{"is a directory", EISDIR};
        if (((*entry)->attributes & (FatEntry::hiddenAttribute | FatEntry::systemAttribute)) != 0)
            return Failure{"is a hidden or system file, which DOS's FCB open passes over"};
    }
    return Failure{"not found", ENOENT};
}

// The journal goes beside the first image (where a link leads).
std::optional<Drive::JournalHome> ImageDrive::journalHome() const {
    const auto& image = disks_.front().image;
    return JournalHome{image->journal().directory, image->journalPath()};
}
