// The emulated PC: a faithful model of the BIOS, DOS, ports and video memory that the programs use.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/emulated/console.h"
#include "pc/emulated/dos_files.h"
#include "pc/emulated/program_end.h"
#include "pc/pc.h"

enum class Adapter { colour, monochrome };

struct PcOptions {
    Adapter adapter = Adapter::colour;
    // The video mode at start; 0 means the adapter's usual text mode (3 colour, 7 monochrome).
    uint8_t initialMode = 0;
    // The current directory of the default drive.
    std::string directory = ".";
    // The default drive's letter.
    char driveLetter = 'A';
    // The drive that the front end opened (and perhaps locked) for the run; when empty, the host directory is
    // opened by its path.
    std::shared_ptr<Drive> drive = nullptr;
    // Called when a key that answers a disk prompt has put another disk into the drive, with what the drive holds
    // now in words, so that the front end can say which disk is in.
    std::function<void(const std::string& inDrive)> diskChanged = nullptr;
};

// One observable step of the machine, recorded while event logging is on.
struct MachineEvent {
    enum Kind { portIn, portOut, interruptsOff, interruptsOn, videoWrite };
    Kind kind;
    uint32_t address;  // port number, or linear address of the video memory byte
    uint8_t value;
    bool operator==(const MachineEvent&) const = default;
};

// Thrown by the program end (INT 20h) to hand control back to whoever started the program, natively (the page
// leaves a run otherwise: pc/emulated/program_end.h).
struct ProgramEnded {
    int returnCode;
};

class EmulatedPc {
public:
    static constexpr int rows = 25;
    static constexpr int keyboardBufferCapacity = 15;

    EmulatedPc(Console& console, PcOptions options = {});
    ~EmulatedPc();
    EmulatedPc(const EmulatedPc&) = delete;
    EmulatedPc& operator=(const EmulatedPc&) = delete;

    // Runs a program's entry function, or any piece of the programs' code (tests call single operations so),
    // on this PC until it returns or reaches the program end; returns the return code.
    template <class Body> int run(Body body) { return runEntry(&enterBody<Body>, &body); }

    // The PC that the boundary's free functions act on while a program runs.
    static EmulatedPc& current();

    // ---- What tests and the launcher read and arrange ----
    Adapter adapter() const { return options_.adapter; }
    const PcOptions& options() const { return options_; }
    uint8_t mode() const { return mode_; }
    int columns() const;
    bool graphicsMode() const { return mode_ >= 4 && mode_ <= 6; }
    uint16_t textSegment() const { return options_.adapter == Adapter::monochrome ? 0xB000 : 0xB800; }
    uint8_t cursorRow() const { return cursorRow_; }
    uint8_t cursorColumn() const { return cursorColumn_; }
    uint8_t paletteId() const { return palette_; }
    uint8_t backgroundColour() const { return background_; }

    uint8_t memory(uint16_t segment, uint16_t offset) const;
    void setMemory(uint16_t segment, uint16_t offset, uint8_t value);
    // The adapter's whole video memory: 16 KB at B800h (colour) or 4 KB at B000h (monochrome).
    std::vector<uint8_t> videoMemory() const;
    uint8_t textCharacter(int row, int column) const;
    uint8_t textAttribute(int row, int column) const;
    // The characters of one text row, as stored (code page 437).
    std::string textRow(int row) const;
    // Text rows moved off the top of the screen by scrolls, oldest first.
    const std::vector<std::string>& scrolledOffRows() const { return scrolledOffRows_; }
    // The 16 KB of graphics memory as it stood when mode 4 was last left (or at the end, if still in it).
    const std::vector<uint8_t>& lastGraphicsScreen() const { return lastGraphicsScreen_; }
    bool pictureShown() const { return !lastGraphicsScreen_.empty(); }

    // BIOS keyboard buffer.
    bool typeAhead(uint16_t key);  // false when the buffer is full (the key is lost, as on the PC)
    size_t keysWaiting() const { return keyboard_.size(); }
    // The program asked for a key after the console's input had ended (it was handed Ctrl-Break).
    bool inputEnded() const { return inputEnded_; }
    // The last key word the program read (INT 16h function 00h), if it read any.
    std::optional<uint16_t> lastKeyRead() const { return lastKeyRead_; }
    const std::deque<uint16_t>& keyboardBuffer() const { return keyboard_; }

    // Ports.
    uint8_t speakerPort() const { return port61_; }
    void setSpeakerPort(uint8_t value) { port61_ = value; }
    uint16_t timerDivisor() const { return timerDivisor_; }
    const std::vector<uint8_t>& modeControlWrites() const { return modeControlWrites_; }
    bool interruptsEnabled() const { return interruptsEnabled_; }
    const std::vector<Tone>& tones() const { return tones_; }

    // Every delay unit the program has waited, in all.
    uint64_t delayUnitsWaited() const { return delayUnitsWaited_; }

    void setEventLogging(bool on) { eventLogging_ = on; }
    const std::vector<MachineEvent>& events() const { return events_; }
    void clearEvents() { events_.clear(); }

    DosFiles& files() { return files_; }
    const DosFiles& files() const { return files_; }

    // ---- The services behind pc/pc.h ----
    uint16_t equipmentList();
    void setMode(uint8_t mode);
    uint16_t getMode();
    void setCursorPosition(uint8_t row, uint8_t column);
    uint16_t getCursorPosition();
    void setPalette(uint8_t id, uint8_t value);
    uint16_t readKeyboard();
    uint8_t keyboardHasKey();
    uint8_t inPort(uint16_t port);
    void outPort(uint16_t port, uint8_t value);
    void disableInterrupts();
    void enableInterrupts();
    uint8_t readByte(uint16_t segment, uint16_t offset);
    void writeByte(uint16_t segment, uint16_t offset, uint8_t value);
    uint16_t readWord(uint16_t segment, uint16_t offset);
    void writeWord(uint16_t segment, uint16_t offset, uint16_t value);
    void moveWords(uint16_t segment, uint16_t destination, uint16_t source, uint16_t count);
    void delayUnits(uint16_t units);
    [[noreturn]] void endProgram();

private:
    // The run calls its body through a function made for the body's type, which calls the body directly. In the
    // page, the program's waits are under that call, and the page's Asyncify list takes an indirect call to reach
    // every function of the module's table of its wasm type (web/asyncify_list.py): so the entry's type is one
    // that nothing else in the module has, (i32, f64), its second argument unused. Through a std::function it was
    // (i32), the type of every virtual destructor, each of which would then count as one that can wait.
    template <class Body> static void enterBody(void* body, double) { (*static_cast<Body*>(body))(); }
    int runEntry(ProgramEntry entry, void* body);

    static uint32_t linear(uint16_t segment, uint16_t offset) {
        return ((static_cast<uint32_t>(segment) << 4) + offset) & 0xFFFFF;
    }
    void collectTypeAhead();
    uint16_t takeKey();
    void clearVideoMemory();
    void recordScrollOff(uint16_t destination, uint16_t source);
    void keepGraphicsScreen();
    void log(MachineEvent::Kind kind, uint32_t address, uint8_t value);

    Console& console_;
    PcOptions options_;
    DosFiles files_;
    std::vector<uint8_t> memory_;
    uint8_t mode_;
    uint8_t cursorRow_ = 0;
    uint8_t cursorColumn_ = 0;
    uint8_t palette_ = 0;
    uint8_t background_ = 0;
    std::deque<uint16_t> keyboard_;
    bool inputEnded_ = false;
    std::optional<uint16_t> lastKeyRead_;
    uint8_t port61_ = 0x30;
    uint16_t timerDivisor_ = 0;
    bool timerLowByteNext_ = true;
    bool speakerOn_ = false;
    uint64_t toneStartUnits_ = 0;
    uint32_t statusReads_ = 0;
    std::vector<uint8_t> modeControlWrites_;
    bool interruptsEnabled_ = true;
    std::vector<Tone> tones_;
    uint64_t delayUnitsWaited_ = 0;
    bool eventLogging_ = false;
    std::vector<MachineEvent> events_;
    std::vector<std::string> scrolledOffRows_;
    std::vector<uint8_t> lastGraphicsScreen_;
};
