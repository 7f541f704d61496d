// The host directory as the emulated DOS's drive: its regular files under their 8.3 names, each opened through
// the directory's one descriptor, each write whole or not at all through the journal beside the files.
#pragma once

#include <sys/stat.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/emulated/drive.h"
#include "pc/emulated/host_directory.h"

// The name of the journal that a host directory's writes keep beside the files, one write at a time. The dot
// keeps it out of DOS's sight.
constexpr const char* hostJournalName = ".velmora-journal";

class HostDrive;

// The drive over the host directory at the path: the one given opened (and perhaps locked) by the caller, or else
// the path opened here. Where the PC is given no drive of a front end's, this is the one it makes.
std::shared_ptr<HostDrive> hostDriveAt(const std::string& directory, std::shared_ptr<HostDirectory> opened = nullptr);

class HostDrive : public Drive {
public:
    // The drive over an open directory, named in messages as location; without one (a directory that could not
    // be opened, notOpened saying why) no file is ever found.
    HostDrive(std::shared_ptr<HostDirectory> directory, std::string location, Failure notOpened = {});
    ~HostDrive() override;

    std::optional<std::string> find(const DosName& name) override;
    ErrorOr<std::unique_ptr<DriveFile>> open(const std::string& entry) override;
    Failure whyNotFound(const std::string& name) override;
    std::vector<std::string> recoverStoppedWrites(const std::vector<std::string>& names,
                                                  const WriteFaults& faults) override;
    const std::string& location() const override { return location_; }
    ErrorOr<void> lock() override;
    std::pair<uint64_t, uint64_t> identity() const override;
    std::string movedAway() const override;
    std::optional<JournalHome> journalHome() const override;

    // A file's descriptor that its close keeps for the next open of the same entry, used again while the entry
    // still names that file: one host open of a file for all of a run's opens of it (to check, read and write).
    struct KeptFile {
        int descriptor = -1;
        uint64_t device = 0;
        uint64_t inode = 0;
        std::string notWritable;  // the open's own reason (a link, no permission); the mode is looked at anew
    };
    using KeptFiles = std::map<std::string, KeptFile>;

private:
    bool isRegularFile(const std::string& entry) const;

    std::shared_ptr<HostDirectory> directory_;
    std::string location_;
    Failure notOpened_;
    std::shared_ptr<KeptFiles> keptFiles_ = std::make_shared<KeptFiles>();
    // The entry that find last looked at, with its status then: an open of it right after needs no other look.
    mutable std::optional<std::pair<std::string, struct stat>> lastFound_;
};
