// The native side of the DOSBox comparisons: runs title or setup on the emulated PC over a disk directory and
// leaves in a bench directory the same result files that a DOSBox run leaves (see run-dosbox).
//
//   native_run title|setup DISK BENCH [--mono]   runs the program with DISK as the current directory of drive C:
//   native_run --encode-keys TYPED_FILE KEYS_FILE  writes the key script of the keys in two files to standard
//                                                  output (files, so that a NUL byte, Ctrl-Break, can be among them);
//                                                  keys between "{" and "}" in KEYS_FILE are typed ahead
//
// BENCH/KEYS.BIN is the key script of the resident feeder: BIOS key words, each typed-ahead one after a word
// FFFFh. BENCH/PRESET.BIN, if there, is the screen to start on, as PRESET.COM sets it up: the video mode, the
// cursor's row and column, then 4000 bytes of text screen. The results: BENCH/SCREEN.BIN (the 80x25 text screen, 4000 bytes), BENCH/CURSOR.BIN (the hardware
// cursor's row and column, one byte each), BENCH/GRAPHICS.BIN (the graphics memory when mode 4 was last left, if
// it was), BENCH/RETURN.TXT (the return code; 99 when the program asked for a key after the script had run
// out, as the feeder ends it) and BENCH/KEYS-LEFT.TXT (how many keys of the script were never taken, which only
// the native run can tell).
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/key_sequences.h"
#include "pc/emulated/console.h"
#include "pc/emulated/emulated_pc.h"
#include "title/title.h"
#ifdef VELMORA_HAS_SETUP
#include "setup/sequence/setup.h"
#endif

namespace {

constexpr uint16_t typedAheadMark = 0xFFFF;
constexpr uint16_t replaceFileMark = 0xFFFE;
// In a key text, the place where the disk's vel.exe is replaced by vel.new.
constexpr std::string_view replaceFileText = "[swap]";
constexpr int scriptEndedCode = 99;
constexpr uint16_t screenBytes = 4000;
constexpr size_t presetBytes = 3 + screenBytes;

// Keys as the feeder hands them out: a typed-ahead key is waiting in the BIOS buffer once every key before it
// has been taken; any other key comes only when the program waits for one with the buffer empty.
class FeederConsole : public Console {
public:
    explicit FeederConsole(std::vector<uint16_t> script) : script_(std::move(script)) {}

    std::optional<uint16_t> typedKey(EmulatedPc&) override {
        if (next_ + 1 < script_.size() && script_[next_] == typedAheadMark) {
            uint16_t key = script_[next_ + 1];
            next_ += 2;
            return key;
        }
        return std::nullopt;
    }

    std::optional<uint16_t> nextKey(EmulatedPc& pc) override {
        while (next_ < script_.size() && script_[next_] == replaceFileMark) {
            replaceVel(pc.files().directory());
            ++next_;
        }
        if (next_ < script_.size() && script_[next_] == typedAheadMark) ++next_;
        if (next_ >= script_.size()) throw ProgramEnded{scriptEndedCode};
        return script_[next_++];
    }

    void wait(EmulatedPc&, uint32_t) override {}

    // Keys of the script that the program never took, typed-ahead ones included.
    size_t keysLeft() const {
        size_t left = 0;
        for (size_t i = next_; i < script_.size(); ++i)
            if (script_[i] != typedAheadMark) ++left;
        return left;
    }

private:
    // As the feeder does with DOS's delete and rename: VEL.EXE goes, VEL.NEW takes its name in capitals.
    static void replaceVel(const std::string& directory) {
        std::error_code error;
        std::filesystem::path replacement;
        for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
            std::string name = entry.path().filename().string();
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (name == "VEL.EXE") std::filesystem::remove(entry.path(), error);
            if (name == "VEL.NEW") replacement = entry.path();
        }
        if (!replacement.empty()) std::filesystem::rename(replacement, std::filesystem::path(directory) / "VEL.EXE", error);
    }

    std::vector<uint16_t> script_;
    size_t next_ = 0;
};

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The key words of a text, decoded as build/setup decodes its piped standard input (CR then LF is one Enter,
// byte 03h is Ctrl-C as 2E03h, and a NUL byte is the word 0000h that the BIOS stores for Ctrl-Break).
std::vector<uint16_t> keysOfText(const std::string& text) {
    std::vector<uint16_t> keys;
    std::string_view rest(text);
    bool lastWasCarriageReturn = false;
    while (!rest.empty()) {
        size_t used = 1;
        std::optional<uint16_t> key = decodeKey(rest, true, used);
        bool lineFeedAfterReturn = rest[0] == '\n' && lastWasCarriageReturn;
        lastWasCarriageReturn = rest[0] == '\r';
        if (key && !lineFeedAfterReturn) keys.push_back(*key);
        rest.remove_prefix(used == 0 ? 1 : used);
    }
    return keys;
}

int encodeKeys(const std::string& typedFile, const std::string& keysFile) {
    std::vector<uint8_t> typedBytes = readFile(typedFile), keyBytes = readFile(keysFile);
    const std::string typed(typedBytes.begin(), typedBytes.end()), keys(keyBytes.begin(), keyBytes.end());
    std::vector<uint8_t> bytes;
    auto put = [&bytes](uint16_t word) {
        bytes.push_back(static_cast<uint8_t>(word));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
    };
    for (uint16_t key : keysOfText(typed)) {
        put(typedAheadMark);
        put(key);
    }
    // In the keys, the keys between "{" and "}" are typed ahead: each is waiting in the buffer once the keys before
    // it have been taken, so that a prompt which empties the buffer first discards them. "[swap]" replaces the
    // disk's vel.exe when the program comes to it.
    bool typedAhead = false;
    size_t start = 0;
    for (size_t end = 0; end <= keys.size(); ++end) {
        bool swap = keys.compare(end, replaceFileText.size(), replaceFileText) == 0;
        if (end < keys.size() && keys[end] != '{' && keys[end] != '}' && !swap) continue;
        for (uint16_t key : keysOfText(keys.substr(start, end - start))) {
            if (typedAhead) put(typedAheadMark);
            put(key);
        }
        if (swap) {
            put(replaceFileMark);
            end += replaceFileText.size() - 1;
        } else if (end < keys.size()) {
            typedAhead = keys[end] == '{';
        }
        start = end + 1;
    }
    std::cout.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return std::cout ? 0 : 1;
}

int usage() {
    std::cerr << "usage: native_run title|setup DISK BENCH [--mono]\n"
                 "       native_run --encode-keys TYPED_FILE KEYS_FILE\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "--encode-keys") return encodeKeys(arguments[1], arguments[2]);
    if (arguments.size() < 3 || arguments.size() > 4) return usage();

    void (*entry)() = nullptr;
    if (arguments[0] == "title") entry = runTitle;
#ifdef VELMORA_HAS_SETUP
    if (arguments[0] == "setup") entry = runSetup;
#endif
    if (entry == nullptr) {
        std::cerr << "native_run: no program " << arguments[0] << " in this build\n";
        return 2;
    }
    PcOptions options;
    options.directory = arguments[1];
    // DOSBox runs the programs on drive C:, the mounted disk directory.
    options.driveLetter = 'C';
    if (arguments.size() == 4) {
        if (arguments[3] != "--mono") return usage();
        options.adapter = Adapter::monochrome;
    }
    const std::string bench = arguments[2];

    std::vector<uint8_t> scriptBytes = readFile(bench + "/KEYS.BIN");
    std::vector<uint16_t> script;
    for (size_t i = 0; i + 1 < scriptBytes.size(); i += 2)
        script.push_back(static_cast<uint16_t>(scriptBytes[i] | scriptBytes[i + 1] << 8));

    std::vector<uint8_t> preset = readFile(bench + "/PRESET.BIN");
    if (!preset.empty() && preset.size() != presetBytes) {
        std::cerr << "native_run: " << bench << "/PRESET.BIN is not " << presetBytes << " bytes\n";
        return 2;
    }
    if (!preset.empty()) options.initialMode = preset[0];

    FeederConsole console(std::move(script));
    EmulatedPc pc(console, options);
    if (!preset.empty()) {
        // As PRESET.COM: the mode is set (the screen cleared), then the text memory filled and the cursor placed.
        uint16_t textSegment = pc.mode() == 7 ? 0xB000 : 0xB800;
        for (uint16_t offset = 0; offset < screenBytes; ++offset) pc.setMemory(textSegment, offset, preset[3 + offset]);
        pc.setCursorPosition(preset[1], preset[2]);
    }
    int returnCode = pc.run(entry);

    // As the feeder and SCREEN.COM capture them: graphics only when mode 4 was left, text from the mode's segment.
    if (pc.pictureShown() && pc.mode() != 4 && !writeFile(bench + "/GRAPHICS.BIN", pc.lastGraphicsScreen()))
        return 1;
    uint16_t segment = pc.mode() == 7 ? 0xB000 : 0xB800;
    std::vector<uint8_t> screen;
    for (uint16_t offset = 0; offset < screenBytes; ++offset) screen.push_back(pc.memory(segment, offset));
    if (!writeFile(bench + "/SCREEN.BIN", screen)) return 1;
    if (!writeFile(bench + "/CURSOR.BIN", {pc.cursorRow(), pc.cursorColumn()})) return 1;
    std::string code = std::to_string(returnCode) + "\n";
    if (!writeFile(bench + "/RETURN.TXT", std::vector<uint8_t>(code.begin(), code.end()))) return 1;
    std::string left = std::to_string(console.keysLeft()) + "\n";
    if (!writeFile(bench + "/KEYS-LEFT.TXT", std::vector<uint8_t>(left.begin(), left.end()))) return 1;
    return 0;
}
