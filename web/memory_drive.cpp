// The page's memory drive: DOS's lookup among the page's files of a directory, and transfers in place.
#include "web/memory_drive.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "web/page_files.h"

namespace {

// One file of the drive, open for the FCB from its open to its close: the file that was opened, whatever the page
// puts under its name meanwhile.
class MemoryFile : public DriveFile {
public:
    explicit MemoryFile(std::shared_ptr<PageFile> file)
        : file_(std::move(file)), sizeAtOpen_(file_->bytes.size()), timestamp_(dosTimestamp(file_->modified)) {}

    uint64_t sizeAtOpen() const override { return sizeAtOpen_; }
    DosTimestamp timestamp() const override { return timestamp_; }
    uint64_t size() override { return file_->bytes.size(); }
    ErrorOr<size_t> read(uint64_t offset, uint8_t* bytes, size_t count) override {
        const std::vector<uint8_t>& held = file_->bytes;
        if (offset >= held.size()) return size_t{0};
        size_t got = std::min<uint64_t>(count, held.size() - offset);
        std::memcpy(bytes, held.data() + offset, got);
        return got;
    }
    const std::string& notWritable() const override { return writable_; }
    ErrorOr<void> write(uint64_t offset, const uint8_t* bytes, size_t count, const WriteFaults&) override {
        std::vector<uint8_t>& held = file_->bytes;
        if (held.size() < offset + count) held.resize(offset + count);
        std::memcpy(held.data() + offset, bytes, count);
        file_->modified = time(nullptr);
        return {};
    }
    ErrorOr<void> setSize(uint64_t size) override {
        file_->bytes.resize(size);
        file_->modified = time(nullptr);
        return {};
    }
    // The page's memory is where the files end up: nothing to flush them to, and no entry apart from the file.
    ErrorOr<void> flush(const WriteFaults&) override { return {}; }
    ErrorOr<void> updateEntry(const WriteFaults&) override { return {}; }
    ErrorOr<void> close() override { return {}; }

private:
    std::shared_ptr<PageFile> file_;
    uint64_t sizeAtOpen_;
    DosTimestamp timestamp_;
    const std::string writable_;
};

}  // namespace

MemoryDrive::MemoryDrive(std::string directory) : directory_(std::move(directory)) {}

std::optional<std::string> MemoryDrive::find(const DosName& name) {
    // As in a host directory: the spelling that the program asked for first, then the others that DOS takes for
    // the same name in the order of their bytes, so that the same files always give the same file.
    std::string asked = name.written();
    if (!dosVisible(asked)) return std::nullopt;
    std::optional<std::string> chosen;
    for (const auto& [path, file] : pageFiles()) {
        if (directoryOf(path) != directory_) continue;
        std::string candidate = nameOf(path);
        if (candidate == asked) return asked;
        if (!dosVisible(candidate) || strcasecmp(candidate.c_str(), asked.c_str()) != 0) continue;
        if (!chosen || candidate < *chosen) chosen = candidate;
    }
    return chosen;
}

ErrorOr<std::unique_ptr<DriveFile>> MemoryDrive::open(const std::string& entry) {
    auto found = pageFiles().find(directory_ + "/" + entry);
    if (found == pageFiles().end()) return Failure{"it is no longer there"};
    return std::unique_ptr<DriveFile>(std::make_unique<MemoryFile>(found->second));
}
