// setup --show: what vel.exe and kelp.exe are set to, in the dialog's own terms, as text or JSON.
#include "host/show.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

#include "host/cp437.h"
#include "host/drive_place.h"
#include "host/json.h"
#include "host/printable.h"
#include "host/settings_table.h"
#include "machine/machine.h"
#include "pc/emulated/image_drive.h"
#include "pc/emulated/scripted_console.h"
#include "setup/console/screen.h"
#include "setup/sequence/setup.h"

namespace {

const ConfigBlock& blockOf(const ShownFile& file) {
    return *reinterpret_cast<const ConfigBlock*>(file.block.data());
}

// Why the directory holds no file of this name that DOS could open: the directory cannot be listed, the name is
// something other than a regular file, or there is nothing of the name.
std::string missingFileError(const std::string& directory, const char* name) {
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return std::string("the directory cannot be read: ") + std::strerror(errno);
    closedir(listing);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
        if (sameDosName(entry.path().filename().string(), name)) return "is not a regular file";
    return "not found";
}

// What keeps a file of size bytes from being read as setup reads it, through read(offset, bytes, count) (the
// bytes read, or -1 with errno set): empty when nothing does.
std::string unreadableBytesError(uint64_t size, const std::function<int64_t(uint64_t, uint8_t*, size_t)>& read,
                                 uint16_t recordCount) {
    uint8_t header[headerBytes];
    std::vector<uint8_t> area(static_cast<size_t>(recordCount) * recordBytes);
    int64_t got = read(0, header, sizeof header);
    if (got < 0) return std::string("cannot be read: ") + std::strerror(errno);
    if (got < static_cast<int64_t>(sizeof header))
        return "too short for its header: " + std::to_string(size) + " bytes, the header takes " +
               std::to_string(headerBytes);
    unsigned initialSs = header[initialSsOffset] | (header[initialSsOffset + 1] << 8);
    uint64_t areaStart = uint64_t{recordBytes} * (initialSs + headerParagraphs);
    if (initialSs > 0xFFFFu - headerParagraphs)
        return "its settings' search area (initial SS " + hexWord(static_cast<uint16_t>(initialSs)) + " + " +
               std::to_string(headerParagraphs) + " paragraphs) lies past what 16-bit record numbers reach";
    if (areaStart + area.size() > size)
        return "too short for its settings' search area: " + std::to_string(size) + " bytes, the area ends at byte " +
               std::to_string(areaStart + area.size());
    int64_t gotArea = read(areaStart, area.data(), area.size());
    if (gotArea != static_cast<int64_t>(area.size()))
        return std::string("cannot be read: ") + (gotArea < 0 ? std::strerror(errno) : "it changed while it was read");
    return "";
}

// The same for a host file, found with the host's own calls so that the cause can be named.
std::string unreadableFileError(const std::string& path, uint16_t recordCount) {
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return std::string("cannot be opened: ") + std::strerror(errno);
    std::string error;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "is not a regular file";
    } else {
        error = unreadableBytesError(
            static_cast<uint64_t>(status.st_size),
            [descriptor](uint64_t offset, uint8_t* bytes, size_t count) {
                return static_cast<int64_t>(pread(descriptor, bytes, count, static_cast<off_t>(offset)));
            },
            recordCount);
    }
    close(descriptor);
    return error;
}

// The same for a file of a disk image, opened by DOS's rules.
std::string unreadableImageFileError(EmulatedPc& pc, const pc::Fcb& fcb, uint16_t recordCount) {
    std::string why;
    std::unique_ptr<DriveFile> file = pc.files().openToLookAt(fcb, why);
    if (!file) return "cannot be opened: " + why;
    errno = EIO;
    return unreadableBytesError(
        file->size(), [&file](uint64_t offset, uint8_t* bytes, size_t count) { return file->read(offset, bytes, count); },
        recordCount);
}

}  // namespace

// Whether DOS would open a file of the name in the PC's directory (if not, the sequence would ask for the disk):
// one that it finds and that may at least be read.
bool dosOpens(EmulatedPc& pc, const char* name) {
    pc::Fcb fcb{};
    parseFileName(name, &fcb);
    std::string why;
    return pc.files().openToLookAt(fcb, why) != nullptr;
}

ShownFile readShownFile(EmulatedPc& pc, const char* name, uint16_t recordCount) {
    ShownFile file;
    file.name = name;
    pc::Fcb fcb{};
    parseFileName(name, &fcb);
    std::string path = pc.files().findFile(fcb);
    if (auto* image = dynamic_cast<ImageDrive*>(&pc.files().drive()))
        file.error = path.empty() ? image->whyNotFound(name) : unreadableImageFileError(pc, fcb, recordCount);
    else
        file.error = path.empty() ? missingFileError(pc.files().directory(), name) : unreadableFileError(path, recordCount);
    if (!file.error.empty()) return file;
    int16_t read = -1, position = -1;
    pc.run([&] {
        // The screen writer is started as a run of setup starts it: should the file go or change after the checks
        // above, the disk prompt is shown on a screen that was set up, meets the end of the keys and ends the run.
        startScreen();
        read = readExecutable(name, recordCount);
        if (read == 0) position = findBlock();
    });
    if (read != 0) {
        file.error = "cannot be read: it changed while it was read";
    } else if (position < 0) {
        file.error = "has no settings block in its search area";
    } else {
        std::copy(recordBuffer + position, recordBuffer + position + blockBytes, file.block.begin());
    }
    return file;
}

std::string shownText(const ShownFile& file) {
    const ConfigBlock& block = blockOf(file);
    std::string out = file.name + "\n";
    bool marked = false;
    for (const Setting& setting : settingsTable()) {
        marked = marked || (setting.unshowableIn != nullptr && setting.unshowableIn(block));
        std::optional<std::string> text = shownTextIn(setting, block);
        if (!text) continue;
        std::string label = setting.label;
        out += "  " + label + std::string(17 - label.size(), ' ') + *text + "\n";
    }
    if (marked) out += "  * a value that the dialog cannot show, shown as it is in the file\n";
    return out;
}

std::vector<std::pair<std::string, std::string>> shownJsonFields(const ShownFile& file) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const Setting& setting : settingsTable())
        fields.push_back({setting.key, jsonIn(setting, file.name, blockOf(file))});
    return fields;
}

std::string shownJson(const ShownFile& file) {
    std::string out = "{";
    for (const auto& [key, value] : shownJsonFields(file))
        out += (out.size() > 1 ? "," : "") + jsonString(key) + ":" + value;
    return out + "}";
}

int showSettings(const std::string& programName, const std::string& directory, char driveLetter, bool json,
                 int partition) {
    ScriptedConsole console;
    PcOptions options;
    options.directory = directory;
    options.driveLetter = driveLetter;
    // A disk image is opened and checked first: one that cannot be read is refused with what was found in it.
    ErrorOr<DrivePlace> place = drivePlaceOf(directory);
    std::string location = directory;
    if (place && place->image) {
        ErrorOr<OpenedPlace> opened = OpenedPlace::open(*place, {}, partition);
        std::string refused = opened ? "" : opened.error();
        if (opened) {
            for (const std::string& line : opened->recoverStoppedWrites())
                std::cerr << programName << ": " << printable(line) << "\n";
            refused = opened->check({});
        }
        if (!refused.empty()) {
            std::cerr << programName << ": " << refused << "\n";
            return 1;
        }
        options = opened->pcOptions(driveLetter);
        location = place->location();
    }
    EmulatedPc pc(console, options);
    // A write that a stopped run left half done is put back before anything is read.
    for (const std::string& line : pc.files().recoverStoppedWrites()) std::cerr << programName << ": " << printable(line) << "\n";
    int exitCode = 0;
    // JSON: one document, an array of the files' objects, one to a line.
    std::vector<std::string> objects;
    for (auto [name, records] : {std::pair{"vel.exe", velSearchRecords}, std::pair{"kelp.exe", kelpSearchRecords}}) {
        ShownFile file = readShownFile(pc, name, records);
        if (!file.error.empty()) {
            std::cerr << programName << ": " << printable(location) << "/" << name << ": " << file.error << "\n";
            exitCode = 1;
            continue;
        }
        if (json)
            objects.push_back(shownJson(file));
        else
            std::cout << shownText(file);
    }
    if (json) {
        std::cout << "[";
        for (size_t i = 0; i < objects.size(); ++i) std::cout << (i ? ",\n" : "\n") << objects[i];
        std::cout << "\n]\n";
    }
    std::cout << std::flush;
    return std::cout ? exitCode : 6;
}
