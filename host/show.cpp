// setup --show: what vel.exe and kelp.exe are set to, in the dialog's own terms, as text or JSON.
#include "host/show.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

#include "host/drive_place.h"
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

// Why the program's own read of a file of size bytes failed, read again through read(offset, bytes, count) (the
// bytes read, or -1 with errno set) so that the cause can be named: where the program's read went (the emulated
// DOS's last block read) is taken from the read itself.
std::string readFailureCause(EmulatedPc& pc, uint64_t size, const std::function<int64_t(uint64_t, uint8_t*, size_t)>& read,
                             const char* name) {
    uint8_t header[headerBytes];
    const std::optional<DosFiles::BlockRead>& area = pc.files().lastBlockRead();
    int64_t got = read(0, header, sizeof header);
    if (got < 0) return std::string("cannot be read: ") + std::strerror(errno);
    // A file of another kind under the name (a text, a picture): said plainly, not as an executable's faults.
    if (got < 2 || !((header[0] == 'M' && header[1] == 'Z') || (header[0] == 'Z' && header[1] == 'M')))
        return "is not a VEL executable: it does not begin with MZ, as a DOS executable does";
    if (got < static_cast<int64_t>(sizeof header))
        return "too short for its header: " + std::to_string(size) + " bytes, the header takes " +
               std::to_string(headerBytes);
    if (!area || !sameDosName(area->name, name)) {
        // The header was read and the program asked for no record of the area: it found the area out of its reach.
        uint16_t initialSs = static_cast<uint16_t>(header[initialSsOffset] | (header[initialSsOffset + 1] << 8));
        return "its settings' search area (initial SS " + hexWord(initialSs) + " + " + std::to_string(headerParagraphs) +
               " paragraphs) lies past what 16-bit record numbers reach";
    }
    if (uint64_t areaEnd = (uint64_t{area->firstRecord} + area->recordCount) * area->recordSize; areaEnd > size)
        return "too short for its settings' search area: " + std::to_string(size) + " bytes, the area ends at byte " +
               std::to_string(areaEnd);
    return "cannot be read: it changed while it was read";
}

// The same for the file that DOS opens under the name, on any drive, opened again by DOS's rules.
std::string readFailureCauseOf(EmulatedPc& pc, const pc::Fcb& fcb, const char* name) {
    auto file = pc.files().openToLookAt(fcb);
    if (!file) return "cannot be opened: " + file.error();
    auto read = [&file](uint64_t offset, uint8_t* bytes, size_t count) -> int64_t {
        auto got = (*file)->read(offset, bytes, count);
        // A drive's read that fails without a host error of its own (a disk image's) is an input/output error.
        if (!got) errno = got.code() != 0 ? got.code() : EIO;
        return got ? static_cast<int64_t>(*got) : -1;
    };
    return readFailureCause(pc, (*file)->size(), read, name);
}

}  // namespace

// Whether DOS would open a file of the name in the PC's directory (if not, the sequence would ask for the disk):
// one that it finds and that may at least be read.
bool dosOpens(EmulatedPc& pc, const char* name) {
    pc::Fcb fcb{};
    parseFileName(name, &fcb);
    return pc.files().openToLookAt(fcb).ok();
}

std::string whyNotWritable(EmulatedPc& pc, const char* name) {
    pc::Fcb fcb{};
    parseFileName(name, &fcb);
    auto file = pc.files().openToLookAt(fcb);
    return file ? (*file)->notWritable() : "";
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
            file.error = "is not a VEL executable: it has no settings block in its search area";
        else
            std::copy(recordBuffer + position, recordBuffer + position + blockBytes, file.block.begin());
        return file;
    }
    // Then only the cause is looked for.
    pc::Fcb fcb{};
    parseFileName(name, &fcb);
    std::string path = pc.files().findFile(fcb);
    if (path.empty()) {
        Failure missing = pc.files().drive().whyNotFound(name);
        file.error = missing.message;
        file.code = missing.code;
    } else {
        file.error = readFailureCauseOf(pc, fcb, name);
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

namespace {

// --show's text of a value as words of a line: the value, then its words in brackets ("H (hard disk)").
std::string valueInWords(const std::optional<std::string>& text) {
    if (!text) return "not asked";
    size_t gap = text->find("  ");
    if (gap == std::string::npos) return *text;
    return text->substr(0, gap) + " (" + text->substr(text->find_first_not_of(' ', gap)) + ")";
}

}  // namespace

std::vector<std::string> shownChanges(const ShownFile& before, const ShownFile& after) {
    std::vector<std::string> changes;
    for (const Setting& setting : settingsTable()) {
        std::optional<std::string> old = shownTextIn(setting, blockOf(before));
        std::optional<std::string> now = shownTextIn(setting, blockOf(after));
        if (old != now)
            changes.push_back(std::string(setting.label) + ": " + valueInWords(old) + " \u2192 " + valueInWords(now));
    }
    return changes;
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
                 bool json, int partition) {
    bool several = directories.size() > 1;
    int exitCode = setup_exit::configured;
    // JSON: one document, an array of the files' objects, one to a line; with several directories an object of
    // such arrays, one member per directory, named by it.
    if (json && several) std::cout << "{";
    for (size_t i = 0; i < directories.size(); ++i) {
        const std::string& directory = directories[i];
        ScriptedConsole console;
        // The place is opened first, what a stopped run left half written put back before anything is read, and
        // a disk image checked: one that cannot be read is refused with what was found in it.
        ErrorOr<DrivePlace> place = drivePlaceOf(directory);
        ErrorOr<OpenedPlace> opened =
            place ? OpenedPlace::open(*place, {}, partition) : ErrorOr<OpenedPlace>(place.failure());
        std::string refused = opened ? "" : opened.error();
        if (opened) {
            for (const std::string& line : opened->recoverStoppedWrites())
                std::cerr << programName << ": " << printable(line) << "\n";
            ErrorOr<void> checked = opened->check({});
            refused = checked ? "" : checked.error();
            if (!refused.empty() && place->image)
                refused += elsewhereOnTheImage(*place, partition, configuredExecutables[0].name);
        }
        if (!refused.empty()) {
            std::cout << std::flush;
            std::cerr << programName << ": " << refused << "\n";
            exitCode = std::max(exitCode, setup_exit::fileFailed);
            continue;
        }
        std::string location = place->location();
        EmulatedPc pc(console, opened->pcOptions(driveLetter));
        std::vector<std::string> objects;
        for (auto [name, records] : configuredExecutables) {
            ShownFile file = readShownFile(pc, name, records);
            if (!file.error.empty()) {
                std::cout << std::flush;
                std::cerr << programName << ": " << printable(location) << "/" << name << ": " << file.error
                          << (place && file.code == ENOENT ? elsewhereOnTheImage(*place, partition, name) : "")
                          << "\n";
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
