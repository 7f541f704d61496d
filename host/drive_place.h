// The place a run works on, as -C names it: a host directory, or a FAT disk image with a directory inside it
// ("disk.img:/VEL"); and that place opened for a run: its lock, the recovery of a write that a stopped run left
// half done, the checks that refuse an image before anything is done, the drive for the emulated PC.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pc/emulated/drive.h"
#include "pc/emulated/emulated_pc.h"
#include "base/error_or.h"

// The files that setup writes: the only ones a journal left by a stopped run is ever put back into.
const std::vector<std::string>& setupFiles();

struct DrivePlace {
    std::string given;      // as typed
    std::string path;       // the host directory, or the image file
    bool image = false;
    std::string directory;  // inside the image: "" for its root, "VEL", "GAMES/VEL"

    // Where its files are, as messages put it before a file's name: the directory, "disk.img:" or "disk.img:/VEL".
    std::string location() const;
    // What it is, as messages name it: "directory" or "disk image".
    std::string kind() const { return image ? "disk image" : "directory"; }
};

// What a -C argument names. A path that names a directory or a file is taken whole, so that any name works as it
// is (a colon in it too); otherwise the path of an image followed by ":/DIR" (or ":\DIR", or ":" alone) names DIR
// inside that image, split at the last such colon whose left part names a file. Nothing, and why, otherwise.
ErrorOr<DrivePlace> drivePlaceOf(const std::string& given);

// A host path made absolute and plain ("." and ".." resolved, no "/" at its end), as messages name the place a
// drive is; the path as given when it cannot be.
std::string absolutePlace(const std::string& path);

// Where a file that a hard-disk image's partition (0: the first FAT one) does not hold in the place's directory is
// found instead: "; vel.exe is on partition 2 of the image: give --partition 2", or empty.
std::string elsewhereOnTheImage(const DrivePlace& place, int partition, const std::string& fileName);

class OpenedPlace {
public:
    // Opens the place, and for an image the images that the disk prompt puts in after it (each image opened once,
    // however often given); partition chooses the volume of a hard-disk image (0: the first FAT12 or FAT16
    // partition). The line that says why when one cannot be opened, with the errno of the open where a directory
    // could not be.
    static ErrorOr<OpenedPlace> open(const DrivePlace& place, const std::vector<DrivePlace>& nextImages = {},
                                     int partition = 0);

    const DrivePlace& place() const { return place_; }
    // Takes the lock of the directory, or of every image; when another setup or program holds one, the line that
    // says who holds which (Drive::lock), its paths made printable.
    ErrorOr<void> lock();
    // Puts back what a stopped run left half written (the directory's journal, or each image's) into setup's
    // files there, and nowhere else; one line for each journal found, saying what was done.
    std::vector<std::string> recoverStoppedWrites();
    // Whether a run that writes may start; the failure says why not (an image that may not be written).
    ErrorOr<void> acceptsWrites() const;
    // Whether the journal of a write can be made; the failure names the journal and its directory that cannot
    // be written, with the errno of the check.
    ErrorOr<void> journalCanBeMade() const;
    // Checks each image as a run uses it: a sound FAT12 or FAT16 volume with the directory in it, and each of the
    // named files there with a sound chain; the failure is the line that says what was found. Never fails for a
    // directory, whose files the run itself finds.
    ErrorOr<void> check(const std::vector<std::string>& names);
    // The emulated PC's options for a run over the place.
    PcOptions pcOptions(char driveLetter) const;
    // The directory, or the first image, by its device and inode.
    std::pair<dev_t, ino_t> identity() const;
    // Empty while the path given still names what was opened; otherwise what became of it.
    std::string movedAway() const;

private:
    friend std::string elsewhereOnTheImage(const DrivePlace& place, int partition, const std::string& fileName);
    OpenedPlace() = default;
    DrivePlace place_;
    std::vector<DrivePlace> places_;  // the place and the images that follow it
    std::shared_ptr<Drive> drive_;
};
