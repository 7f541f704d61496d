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
#include "machine/machine.h"
#include "pc/emulated/image_drive.h"
#include "pc/emulated/scripted_console.h"
#include "setup/console/screen.h"
#include "setup/questions/suggestions.h"
#include "setup/sequence/setup.h"

namespace {

const ConfigBlock& blockOf(const ShownFile& file) {
    return *reinterpret_cast<const ConfigBlock*>(file.block.data());
}

// A drive code that the dialog cannot show: 128 to 254 (255 is no entry).
bool unshowableDrive(uint8_t code) {
    return code >= 128 && code != noDrive;
}

bool unshowableSet(const ConfigBlock& block, uint16_t offset) {
    for (uint16_t i = 0; i < 4; ++i)
        if (unshowableDrive(block.bytes[offset + i])) return true;
    return false;
}

// The dialog takes the rate and line from the low byte of the serial setting, and shows its word length as 7 or 8
// data bits from bit 0 alone: bit 1 clear (5 or 6 data bits) is a length it cannot show.
bool unshowableSerial(const ConfigBlock& block) {
    uint16_t setting = blockWord(block, serialParamsOffset);
    return (setting >> 8) != 0 || (setting & 0x02) == 0;
}

// The dialog offers ports 1 and 2, from a port word of 0 or 1.
bool unshowablePort(const ConfigBlock& block) {
    return blockWord(block, serialPortOffset) > 1;
}

// The port that the dialog suggests: 1 + the port byte ("1" or "2" for the bytes it knows).
int portNumber(const ConfigBlock& block) {
    return 1 + block.bytes[serialPortOffset];
}

// The setup string's codes, without the zeros that fill it after the last.
std::vector<uint8_t> setupCodes(const ConfigBlock& block) {
    std::vector<uint8_t> codes(block.bytes + setupStringOffset, block.bytes + setupStringOffset + setupStringBytes);
    while (!codes.empty() && codes.back() == 0) codes.pop_back();
    return codes;
}

std::string hexWord(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

const char* driveCountName(char answer) {
    switch (answer) {
        case '1': return "one disk drive";
        case '2': return "two disk drives";
        case 'H': return "hard disk";
        default: return "customized disk setup";
    }
}

const char* printerTypeName(char answer) {
    switch (answer) {
        case '1': return "IBM compact printer";
        case '2': return "IBM graphics or standard parallel printer";
        default: return "serial printer or customized printing";
    }
}

const char* parityName(char answer) {
    return answer == 'E' ? "even" : answer == 'O' ? "odd" : "none";
}

std::string codesText(const ConfigBlock& block, uint16_t offset) {
    std::string text;
    for (uint16_t i = 0; i < 4; ++i) {
        uint8_t code = block.bytes[offset + i];
        text += (i ? " " : "") + std::to_string(code) + (unshowableDrive(code) ? "*" : "");
    }
    return text;
}

std::string jsonCodes(const uint8_t* codes, size_t count) {
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(codes[i]);
    return text + "]";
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
    Suggestions s;
    suggestAnswers(block, s);
    std::ostringstream out;
    bool marked = false;
    auto line = [&out](const char* label, const std::string& value) {
        out << "  " << label << std::string(17 - std::string(label).size(), ' ') << value << "\n";
    };
    out << file.name << "\n";
    line("drives", std::string(s.driveCount) + "   " + driveCountName(s.driveCount[0]));
    bool oddChp = unshowableSet(block, chpSetOffset), oddDb = unshowableSet(block, dbSetOffset);
    line("chp-set", cp437Text(s.chpSet) + std::string(4 - std::string(s.chpSet).size(), ' ') + "codes " +
                        codesText(block, chpSetOffset));
    line("db-set", cp437Text(s.dbSet) + std::string(4 - std::string(s.dbSet).size(), ' ') + "codes " +
                       codesText(block, dbSetOffset));
    marked = oddChp || oddDb;
    line("clock", std::string(s.clock) + (s.clock[0] == 'Y' ? "   on" : "   off"));
    line("printer", std::string(s.printerType) + "   " + printerTypeName(s.printerType[0]));
    if (s.interface[0] == 'S') {
        bool oddSerial = unshowableSerial(block), oddPort = unshowablePort(block);
        marked = marked || oddSerial || oddPort;
        line("interface", std::string("S   serial, setting ") + hexWord(blockWord(block, serialParamsOffset)) +
                              (oddSerial ? "*" : ""));
        line("port", std::to_string(portNumber(block)) +
                         (oddPort ? "*  port word " + hexWord(blockWord(block, serialPortOffset)) : ""));
        line("baud rate", s.baudRate);
        line("data bits", s.dataBits);
        line("stop bits", s.stopBits);
        line("parity", std::string(s.parity) + "   " + parityName(s.parity[0]));
    } else {
        line("interface", "P   parallel");
    }
    line("pause each page", std::string(s.pause) + (s.pause[0] == 'Y' ? "   yes" : "   no"));
    line("page length", std::to_string(s.pageLength));
    line("top margin", std::to_string(s.topMargin));
    line("bottom margin", std::to_string(s.bottomMargin));
    std::string codes;
    for (int code : setupCodes(block)) codes += (codes.empty() ? "" : " ") + std::to_string(code);
    line("setup string", codes.empty() ? "none" : codes);
    if (marked) out << "  * a value that the dialog cannot show, shown as it is in the file\n";
    return out.str();
}

std::vector<std::pair<std::string, std::string>> shownJsonFields(const ShownFile& file) {
    const ConfigBlock& block = blockOf(file);
    Suggestions s;
    suggestAnswers(block, s);
    bool serial = s.interface[0] == 'S';
    std::vector<std::string> unshowable;
    if (unshowableSet(block, chpSetOffset)) unshowable.push_back("chpSetCodes");
    if (unshowableSet(block, dbSetOffset)) unshowable.push_back("dbSetCodes");
    if (serial && unshowableSerial(block)) unshowable.push_back("serialSetting");
    if (serial && unshowablePort(block)) unshowable.push_back("port");
    auto serialValue = [serial](const std::string& value) { return serial ? value : std::string("null"); };
    std::vector<uint8_t> codes = setupCodes(block);
    return {
        {"file", jsonString(file.name)},
        {"driveChoice", jsonString(s.driveCount)},
        {"chpSet", jsonString(cp437Text(s.chpSet))},
        {"dbSet", jsonString(cp437Text(s.dbSet))},
        {"chpSetCodes", jsonCodes(block.bytes + chpSetOffset, 4)},
        {"dbSetCodes", jsonCodes(block.bytes + dbSetOffset, 4)},
        {"clock", s.clock[0] == 'Y' ? "true" : "false"},
        {"printerChoice", jsonString(s.printerType)},
        {"interface", serial ? "\"serial\"" : "\"parallel\""},
        {"serialSetting", std::to_string(blockWord(block, serialParamsOffset))},
        {"port", serialValue(std::to_string(portNumber(block)))},
        {"baudRate", serialValue(s.baudRate)},
        {"dataBits", serialValue(s.dataBits)},
        {"stopBits", serialValue(s.stopBits)},
        {"parity", serialValue(jsonString(parityName(s.parity[0])))},
        {"pauseEachPage", s.pause[0] == 'Y' ? "true" : "false"},
        {"pageLength", std::to_string(s.pageLength)},
        {"topMargin", std::to_string(s.topMargin)},
        {"bottomMargin", std::to_string(s.bottomMargin)},
        {"setupString", jsonCodes(codes.data(), codes.size())},
        {"unshowable", jsonList(unshowable)},
    };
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
