// setup --show: what vel.exe and kelp.exe are set to, in the dialog's own terms, as text or JSON.
#include "host/show.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>

#include "host/json.h"
#include "host/outcome.h"
#include "host/printable.h"
#include "host/settings_table.h"
#include "machine/machine.h"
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

// Why the program's own read of the file failed, found afterwards with the host's own calls so that the cause can
// be named: where the program's read went (the emulated DOS's last block read) is taken from the read itself.
std::string readFailureCause(EmulatedPc& pc, const std::string& path, const char* name) {
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return std::string("cannot be opened: ") + std::strerror(errno);
    std::string error = "cannot be read: it changed while it was read";
    struct stat status;
    uint8_t header[headerBytes];
    const std::optional<DosFiles::BlockRead>& area = pc.files().lastBlockRead();
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "is not a regular file";
    } else if (ssize_t got = pread(descriptor, header, sizeof header, 0); got < 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
    } else if (got < static_cast<ssize_t>(sizeof header)) {
        error = "too short for its header: " + std::to_string(status.st_size) + " bytes, the header takes " +
                std::to_string(headerBytes);
    } else if (!area || !sameDosName(area->name, name)) {
        // The header was read and the program asked for no record of the area: it found the area out of its reach.
        uint16_t initialSs = static_cast<uint16_t>(header[initialSsOffset] | (header[initialSsOffset + 1] << 8));
        error = "its settings' search area (initial SS " + hexWord(initialSs) + " + " +
                std::to_string(headerParagraphs) + " paragraphs) lies past what 16-bit record numbers reach";
    } else if (uint64_t areaEnd = (uint64_t{area->firstRecord} + area->recordCount) * area->recordSize;
               areaEnd > static_cast<uint64_t>(status.st_size)) {
        error = "too short for its settings' search area: " + std::to_string(status.st_size) +
                " bytes, the area ends at byte " + std::to_string(areaEnd);
    }
    close(descriptor);
    return error;
}

}  // namespace

// Whether DOS would open a file of the name in the PC's directory (if not, the sequence would ask for the disk):
// one that it finds and that may at least be read.
bool dosOpens(EmulatedPc& pc, const char* name) {
    pc::Fcb fcb{};
    parseFileName(name, &fcb);
    std::string path = pc.files().findFile(fcb);
    int descriptor = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0) close(descriptor);
    return descriptor >= 0;
}

ShownFile readShownFile(EmulatedPc& pc, const char* name, uint16_t recordCount) {
    ShownFile file;
    file.name = name;
    // The program's own read decides: a file that DOS does not open brings the disk prompt, which meets the end of
    // the keys and ends the run (the screen writer is started as a run of setup starts it, for the prompt).
    int16_t read = -1, position = -1;
    pc.run([&] {
        startScreen();
        read = readExecutable(name, recordCount);
        if (read == 0) position = findBlock();
    });
    if (read == 0) {
        if (position < 0)
            file.error = "has no settings block in its search area";
        else
            std::copy(recordBuffer + position, recordBuffer + position + blockBytes, file.block.begin());
        return file;
    }
    // Then only the cause is looked for.
    pc::Fcb fcb{};
    parseFileName(name, &fcb);
    std::string path = pc.files().findFile(fcb);
    file.error = path.empty() ? missingFileError(pc.files().directory(), name) : readFailureCause(pc, path, name);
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

int showSettings(const std::string& programName, const std::vector<std::string>& directories, char driveLetter,
                 bool json) {
    bool several = directories.size() > 1;
    int exitCode = setup_exit::configured;
    // JSON: one document, an array of the files' objects, one to a line; with several directories an object of
    // such arrays, one member per directory, named by it.
    if (json && several) std::cout << "{";
    for (size_t i = 0; i < directories.size(); ++i) {
        const std::string& directory = directories[i];
        ScriptedConsole console;
        PcOptions options;
        options.directory = directory;
        options.driveLetter = driveLetter;
        EmulatedPc pc(console, options);
        // A write that a stopped run left half done is put back before anything is read.
        for (const std::string& line : pc.files().recoverStoppedWrites())
            std::cerr << programName << ": " << printable(line) << "\n";
        std::vector<std::string> objects;
        for (auto [name, records] : {std::pair{"vel.exe", velSearchRecords}, std::pair{"kelp.exe", kelpSearchRecords}}) {
            ShownFile file = readShownFile(pc, name, records);
            if (!file.error.empty()) {
                std::cout << std::flush;
                std::cerr << programName << ": " << printable(directory) << "/" << name << ": " << file.error << "\n";
                exitCode = std::max(exitCode, setup_exit::fileFailed);
                continue;
            }
            if (json)
                objects.push_back(shownJson(file));
            else
                std::cout << (several ? printable(directory) + "/" : "") << shownText(file);
        }
        if (json) {
            if (several) std::cout << (i ? ",\n" : "\n") << jsonString(directory) << ": ";
            std::cout << "[";
            for (size_t j = 0; j < objects.size(); ++j) std::cout << (j ? ",\n" : "\n") << objects[j];
            std::cout << "\n]";
            if (!several) std::cout << "\n";
        }
    }
    if (json && several) std::cout << "\n}\n";
    std::cout << std::flush;
    return std::cout ? exitCode : setup_exit::transcriptFailed;
}
