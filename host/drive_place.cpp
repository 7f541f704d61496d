// The place of a run as -C names it, and that place opened, locked, recovered and checked for a run.
#include "host/drive_place.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "host/printable.h"
#include "pc/emulated/host_directory.h"
#include "pc/emulated/host_drive.h"
#include "pc/emulated/image_drive.h"
#include "setup/core/config_block.h"

namespace {

// The directory inside an image in one spelling: "/" between its parts, none at its ends.
std::string normalDirectory(const std::string& text) {
    std::string directory;
    for (char c : text) {
        char separated = c == '\\' ? '/' : c;
        // Skipping a separator at the start or after another one means that at most one is left at
        // the end for the loop below: "\VEL//SUB/" becomes "VEL/SUB", and "/" alone becomes "",
        // the root.
        if (separated == '/' && (directory.empty() || directory.back() == '/')) continue;
        directory += separated;
    }
    while (!directory.empty() && directory.back() == '/') directory.pop_back();
    return directory;
}

bool statOf(const std::string& path, struct stat& status) { return stat(path.c_str(), &status) == 0; }

}  // namespace

const std::vector<std::string>& setupFiles() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const ConfiguredExecutable& executable : configuredExecutables) all.push_back(executable.name);
        return all;
    }();
    return names;
}

std::string DrivePlace::location() const {
    // An image keeps its colon even for the root, so that a caller adding "/" and a file name gets
    // "disk.img:/vel.exe" or "disk.img:/VEL/vel.exe".
    if (!image) return path;
    return path + ":" + (directory.empty() ? "" : "/" + directory);
}

ErrorOr<DrivePlace> drivePlaceOf(const std::string& given) {
    DrivePlace place;
    place.given = given;
    place.path = given;
    struct stat status;
    if (statOf(given, status)) {
        if (S_ISDIR(status.st_mode)) return place;
        if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
            place.image = true;
            return place;
        }
        return Failure{given + " is neither a directory nor a disk image file"};
    }
    // "disk.img:/VEL": the last colon before a separator (or at the end) after which the rest is a directory in the
    // image that the part before it names.
    for (size_t colon = given.rfind(':'); colon != std::string::npos && colon > 0; colon = given.rfind(':', colon - 1)) {
        bool separated = colon + 1 == given.size() || given[colon + 1] == '/' || given[colon + 1] == '\\';
        std::string imagePath = given.substr(0, colon);
        if (separated && statOf(imagePath, status) && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))) {
            place.path = imagePath;
            place.image = true;
            place.directory = normalDirectory(given.substr(colon + 1));
            return place;
        }
        if (colon == 0) break;
    }
    // An image named with a folder in another form: "disk.img:VEL", or mtools' "disk.img::/VEL". The form that
    // names the folder is said; the first colon after which the part before names an image is taken.
    for (size_t colon = given.find(':'); colon != std::string::npos; colon = given.find(':', colon + 1)) {
        std::string imagePath = given.substr(0, colon);
        if (!statOf(imagePath, status) || !S_ISREG(status.st_mode)) continue;
        std::string inside = given.substr(colon + 1);
        while (!inside.empty() && (inside[0] == ':' || inside[0] == '/' || inside[0] == '\\')) inside.erase(0, 1);
        std::string folder = normalDirectory(inside);
        // The form to write is said whole, never clipped.
        return Failure{"no such directory or disk image: " + clipped(given) + "; for " +
                       (folder.empty() ? std::string("the root of") : "the folder " + printable(folder) + " inside") +
                       " the disk image " + printable(imagePath) + ", write " + printable(imagePath + ":/" + folder)};
    }
    return Failure{"no such directory or disk image: " + clipped(given)};
}

std::string absolutePlace(const std::string& path) {
    std::error_code error;
    std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
    if (error) return path;
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    return absolute;
}

std::string elsewhereOnTheImage(const DrivePlace& place, int partition, const std::string& fileName) {
    if (!place.image) return "";
    // The name as DOS looks it up: eight and three characters, blank-padded, in capitals.
    DosName name;
    std::fill(std::begin(name.name), std::end(name.name), ' ');
    std::fill(std::begin(name.extension), std::end(name.extension), ' ');
    size_t dot = fileName.find('.');
    for (size_t i = 0; i < dot && i < fileName.size() && i < 8; ++i)
        name.name[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(fileName[i])));
    for (size_t i = 0; dot != std::string::npos && dot + 1 + i < fileName.size() && i < 3; ++i)
        name.extension[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(fileName[dot + 1 + i])));
    for (int other = 1; other <= 4; ++other) {
        if (other == partition) continue;
        ErrorOr<OpenedPlace> opened = OpenedPlace::open(place, {}, other);
        if (!opened || !opened->drive_ || !opened->drive_->check({})) continue;
        if (opened->drive_->find(name))
            return "; " + fileName + " is on partition " + std::to_string(other) + " of the image: give --partition " +
                   std::to_string(other);
    }
    return "";
}

ErrorOr<OpenedPlace> OpenedPlace::open(const DrivePlace& place, const std::vector<DrivePlace>& nextImages,
                                       int partition) {
    // The one place where the kind of drive is chosen, by what the path names.
    OpenedPlace opened;
    opened.place_ = place;
    opened.places_ = {place};
    if (!place.image) {
        auto directory = HostDirectory::open(place.path);
        if (!directory)
            return Failure{printable(place.path) + ": the directory cannot be opened: " + directory.error(),
                           directory.code()};
        opened.drive_ = hostDriveAt(place.path, std::move(directory.value()));
        return opened;
    }
    opened.places_.insert(opened.places_.end(), nextImages.begin(), nextImages.end());
    std::vector<ImageDisk> disks;
    std::vector<std::shared_ptr<DiskImage>> images;  // each once
    for (const DrivePlace& each : opened.places_) {
        std::shared_ptr<DiskImage> image;
        struct stat status;
        if (statOf(each.path, status))
            for (const std::shared_ptr<DiskImage>& earlier : images)
                if (earlier->identity() == std::pair<uint64_t, uint64_t>(status.st_dev, status.st_ino)) image = earlier;
        if (!image) {
            auto file = DiskImage::open(each.path);
            if (!file) return Failure{printable(each.path) + ": the disk image cannot be opened: " + file.error(), file.code()};
            image = file.value();
            images.push_back(image);
        }
        disks.push_back(ImageDisk{image, partition, each.directory, each.location()});
    }
    opened.drive_ = std::make_shared<ImageDrive>(std::move(disks));
    return opened;
}

ErrorOr<void> OpenedPlace::lock() {
    if (ErrorOr<void> locked = drive_->lock(); !locked) return Failure{printable(locked.error()), locked.code()};
    return {};
}

std::vector<std::string> OpenedPlace::recoverStoppedWrites() { return drive_->recoverStoppedWrites(setupFiles(), {}); }

ErrorOr<void> OpenedPlace::acceptsWrites() const {
    if (ErrorOr<void> accepted = drive_->acceptsWrites(); !accepted) return Failure{printable(accepted.error())};
    return {};
}

ErrorOr<void> OpenedPlace::journalCanBeMade() const {
    // The journal goes beside what is written: in the directory, or beside the image (where a link leads).
    std::optional<Drive::JournalHome> home = drive_->journalHome();
    if (!home || faccessat(home->directory, ".", W_OK, AT_EACCESS) == 0) return {};
    int code = errno;
    std::string cause = std::strerror(code);
    const std::string& journal = home->path;
    std::string holder = journal.find('/') == std::string::npos ? "." : journal.substr(0, journal.rfind('/'));
    return Failure{"the journal " + printable(journal) + " cannot be made: its directory " +
                       printable(holder.empty() ? "/" : holder) + " cannot be written (" + cause + ")",
                   code};
}

ErrorOr<void> OpenedPlace::check(const std::vector<std::string>& names) {
    // A directory inside an image is not bounded in length as a host path is: the line shows it clipped.
    std::vector<std::string> given;
    for (const DrivePlace& each : places_) {
        given.push_back(each.directory);
        given.push_back(each.path);
    }
    ErrorOr<void> checked = drive_->check(names);
    if (!checked) return Failure{withNamesClipped(checked.error(), given)};
    return {};
}

PcOptions OpenedPlace::pcOptions(char driveLetter) const {
    PcOptions options;
    options.directory = place_.location();
    options.drive = drive_;
    options.driveLetter = driveLetter;
    return options;
}

std::pair<dev_t, ino_t> OpenedPlace::identity() const {
    auto [device, inode] = drive_->identity();
    return {static_cast<dev_t>(device), static_cast<ino_t>(inode)};
}

std::string OpenedPlace::movedAway() const { return drive_->movedAway(); }
