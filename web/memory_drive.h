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
    std::unique_ptr<DriveFile> open(const std::string& entry, std::string& why) override;
    std::vector<std::string> recoverStoppedWrites(const std::vector<std::string>&, const WriteFaults&) override {
        return {};
    }
    const std::string& location() const override { return directory_; }

private:
    std::string directory_;
};
