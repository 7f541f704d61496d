// The page's memory drive: the user's files in a directory of the page's files (web/page_files.h), found by
// DOS's rules and read and written in place. Each write is whole at once in memory: no journal, and nothing to
// recover, since each page load starts with no files.
#pragma once

#include <string>

#include "pc/emulated/drive.h"

class MemoryDrive : public Drive {
public:
    // The drive over the page's files in the directory ("/disk"), which messages name as its location.
    explicit MemoryDrive(std::string directory);

    std::optional<std::string> find(const DosName& name) override;
    ErrorOr<std::unique_ptr<DriveFile>> open(const std::string& entry) override;
    std::vector<std::string> recoverStoppedWrites(const std::vector<std::string>&, const WriteFaults&) override {
        return {};
    }
    const std::string& location() const override { return directory_; }
    // The page's files are all regular files, and nothing but the page's one run at a time reaches them: nothing
    // to lock, no identity to keep, and nothing that moves them away.
    Failure whyNotFound(const std::string&) override { return Failure{"not found", ENOENT}; }
    ErrorOr<void> lock() override { return {}; }
    std::pair<uint64_t, uint64_t> identity() const override { return {0, 0}; }
    std::string movedAway() const override { return {}; }

private:
    std::string directory_;
};
