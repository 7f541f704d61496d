// The emulated PC: BIOS video and keyboard, ports, video memory, delay units and the program end.
#include "pc/emulated/emulated_pc.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "pc/emulated/console_waits.h"
#include "pc/emulated/default_drive.h"

namespace {

EmulatedPc* currentPc = nullptr;

constexpr uint32_t timerClockHz = 1193182;
constexpr uint32_t colourMemory = 0xB8000;
constexpr uint32_t colourMemoryBytes = 0x4000;
constexpr uint32_t monochromeMemory = 0xB0000;
constexpr uint32_t monochromeMemoryBytes = 0x1000;

std::shared_ptr<Drive> driveOf(const PcOptions& options) {
    if (options.drive) return options.drive;
    return defaultDrive(options);
}

int columnsOfMode(uint8_t mode) {
    switch (mode) {
        case 0: case 1: case 4: case 5: return 40;
        default: return 80;
    }
}

}  // namespace

EmulatedPc::EmulatedPc(Console& console, PcOptions options)
    : console_(console),
      options_(options),
      files_(driveOf(options), options.driveLetter),
      memory_(0x100000, 0) {
    if (options_.initialMode == 0) options_.initialMode = options_.adapter == Adapter::monochrome ? 7 : 3;
    mode_ = options_.initialMode;
    // The screen at start: blank, attribute 07h (or an empty graphics screen), cursor at the top left.
    clearVideoMemory();
}

EmulatedPc::~EmulatedPc() {
    if (currentPc == this) currentPc = nullptr;
}

EmulatedPc& EmulatedPc::current() {
    if (currentPc == nullptr) throw std::logic_error("no program is running on an emulated PC");
    return *currentPc;
}

int EmulatedPc::runEntry(ProgramEntry entry, void* body) {
    // The PC that ran before is current again however the run is left (a console may throw).
    struct Current {
        EmulatedPc* previous;
        ~Current() { currentPc = previous; }
    } current{currentPc};
    currentPc = this;
    console_.starting(*this);
    int returnCode = runToProgramEnd(entry, body);
    if (mode_ == 4) keepGraphicsScreen();
    return returnCode;
}

int EmulatedPc::columns() const { return columnsOfMode(mode_); }

uint8_t EmulatedPc::memory(uint16_t segment, uint16_t offset) const { return memory_[linear(segment, offset)]; }

void EmulatedPc::setMemory(uint16_t segment, uint16_t offset, uint8_t value) {
    memory_[linear(segment, offset)] = value;
}

std::vector<uint8_t> EmulatedPc::videoMemory() const {
    uint32_t start = options_.adapter == Adapter::monochrome ? monochromeMemory : colourMemory;
    uint32_t size = options_.adapter == Adapter::monochrome ? monochromeMemoryBytes : colourMemoryBytes;
    return std::vector<uint8_t>(memory_.begin() + start, memory_.begin() + start + size);
}

uint8_t EmulatedPc::textCharacter(int row, int column) const {
    return memory(textSegment(), static_cast<uint16_t>((row * columns() + column) * 2));
}

uint8_t EmulatedPc::textAttribute(int row, int column) const {
    return memory(textSegment(), static_cast<uint16_t>((row * columns() + column) * 2 + 1));
}

std::string EmulatedPc::textRow(int row) const {
    std::string text;
    for (int column = 0; column < columns(); ++column) text += static_cast<char>(textCharacter(row, column));
    return text;
}

void EmulatedPc::clearVideoMemory() {
    if (options_.adapter == Adapter::monochrome) {
        for (uint32_t i = 0; i < monochromeMemoryBytes; i += 2) {
            memory_[monochromeMemory + i] = 0x20;
            memory_[monochromeMemory + i + 1] = 0x07;
        }
    } else if (graphicsMode()) {
        std::memset(&memory_[colourMemory], 0, colourMemoryBytes);
    } else {
        for (uint32_t i = 0; i < colourMemoryBytes; i += 2) {
            memory_[colourMemory + i] = 0x20;
            memory_[colourMemory + i + 1] = 0x07;
        }
    }
    cursorRow_ = 0;
    cursorColumn_ = 0;
}

void EmulatedPc::keepGraphicsScreen() {
    lastGraphicsScreen_.assign(memory_.begin() + colourMemory, memory_.begin() + colourMemory + colourMemoryBytes);
}

void EmulatedPc::log(MachineEvent::Kind kind, uint32_t address, uint8_t value) {
    if (eventLogging_) events_.push_back(MachineEvent{kind, address, value});
}

// ---- Time and keys ----

void EmulatedPc::delayUnits(uint16_t count) {
    uint32_t units = count == 0 ? 0x10000 : count;
    delayUnitsWaited_ += units;
    console_.show(*this);
    consoleWait(console_, *this, units);
    collectTypeAhead();
}

void EmulatedPc::collectTypeAhead() {
    while (auto key = console_.typedKey(*this)) typeAhead(*key);
}

bool EmulatedPc::typeAhead(uint16_t key) {
    if (static_cast<int>(keyboard_.size()) >= keyboardBufferCapacity) return false;
    keyboard_.push_back(key);
    return true;
}

uint16_t EmulatedPc::readKeyboard() {
    uint16_t key = takeKey();
    // A key read while the last open found no file answers the disk prompt: a drive of several disks puts the
    // next one in, as the user does before pressing it. Ctrl-C and Ctrl-Break end the program instead.
    bool endsProgram = key == 0x0000 || (key & 0xFF) == 0x03;
    if (!files_.missingFile().empty() && !endsProgram) {
        std::string inDrive = files_.changeDisk();
        if (!inDrive.empty() && options_.diskChanged) options_.diskChanged(inDrive);
    }
    return key;
}

uint16_t EmulatedPc::takeKey() {
    collectTypeAhead();
    if (keyboard_.empty()) {
        console_.show(*this);
        if (inputEnded_) {
            // Input ended before and the program asks again: nothing can ever come, so the program ends.
            endProgram();
        }
        if (auto key = consoleNextKey(console_, *this)) {
            lastKeyRead_ = *key;
            return *key;
        }
        // End of input acts as Ctrl-Break, which the BIOS hands over as the key word 0000h.
        inputEnded_ = true;
        lastKeyRead_ = 0x0000;
        return 0x0000;
    }
    uint16_t key = keyboard_.front();
    keyboard_.pop_front();
    lastKeyRead_ = key;
    return key;
}

uint8_t EmulatedPc::keyboardHasKey() {
    collectTypeAhead();
    return keyboard_.empty() ? 0 : 1;
}

void EmulatedPc::endProgram() { leaveAtProgramEnd(0); }

// ---- Video BIOS ----

uint16_t EmulatedPc::equipmentList() {
    // One diskette drive, and the initial video mode switches: 10 = 80x25 colour, 11 = 80x25 monochrome.
    return options_.adapter == Adapter::monochrome ? 0x0031 : 0x0021;
}

void EmulatedPc::setMode(uint8_t mode) {
    bool supported = options_.adapter == Adapter::monochrome ? mode == 7 : mode <= 6;
    if (!supported) return;
    if (mode_ == 4 && mode != 4) keepGraphicsScreen();
    mode_ = mode;
    clearVideoMemory();
}

uint16_t EmulatedPc::getMode() {
    return static_cast<uint16_t>((columns() << 8) | mode_);
}

void EmulatedPc::setCursorPosition(uint8_t row, uint8_t column) {
    cursorRow_ = row;
    cursorColumn_ = column;
}

uint16_t EmulatedPc::getCursorPosition() {
    return static_cast<uint16_t>((cursorRow_ << 8) | cursorColumn_);
}

void EmulatedPc::setPalette(uint8_t id, uint8_t value) {
    if (id == 0) background_ = value & 0x1F;
    else if (id == 1) palette_ = value & 0x01;
}

// ---- Ports ----

uint8_t EmulatedPc::inPort(uint16_t port) {
    uint8_t value = 0xFF;
    uint16_t statusPort = options_.adapter == Adapter::monochrome ? 0x3BA : 0x3DA;
    if (port == statusPort) {
        // Bit 0 (retrace) changes at every read and bit 3 (vertical retrace) every eighth, so every wait ends.
        ++statusReads_;
        value = static_cast<uint8_t>(0xF0 | (statusReads_ & 1) | (((statusReads_ >> 3) & 1) << 3));
    } else if (port == 0x61) {
        value = port61_;
    } else if (port != 0x3DA && port != 0x3BA) {
        // No device of this PC answers the port, and the programs poll ports only to wait for a change: a read of
        // one (the screen writer's status port before the screen was started is 0) would be a wait without end.
        throw std::logic_error("the program read port " + std::to_string(port) +
                               ", which no device of the emulated PC answers");
    }
    log(MachineEvent::portIn, port, value);
    return value;
}

void EmulatedPc::outPort(uint16_t port, uint8_t value) {
    log(MachineEvent::portOut, port, value);
    if (port == 0x42) {
        if (timerLowByteNext_) timerDivisor_ = static_cast<uint16_t>((timerDivisor_ & 0xFF00) | value);
        else timerDivisor_ = static_cast<uint16_t>((timerDivisor_ & 0x00FF) | (value << 8));
        timerLowByteNext_ = !timerLowByteNext_;
    } else if (port == 0x43) {
        // A command to the timer restarts the low-then-high byte order of its next load.
        timerLowByteNext_ = true;
    } else if (port == 0x61) {
        port61_ = value;
        bool on = (value & 0x03) == 0x03;
        if (on && !speakerOn_) {
            toneStartUnits_ = delayUnitsWaited_;
        } else if (!on && speakerOn_) {
            uint32_t divisor = timerDivisor_ == 0 ? 0x10000 : timerDivisor_;
            Tone tone{timerDivisor_, timerClockHz / divisor,
                      static_cast<uint32_t>(delayUnitsWaited_ - toneStartUnits_)};
            tones_.push_back(tone);
            console_.tone(*this, tone);
        }
        speakerOn_ = on;
    } else if (port == 0x3D8 && options_.adapter == Adapter::colour) {
        modeControlWrites_.push_back(value);
    }
}

void EmulatedPc::disableInterrupts() {
    interruptsEnabled_ = false;
    log(MachineEvent::interruptsOff, 0, 0);
}

void EmulatedPc::enableInterrupts() {
    interruptsEnabled_ = true;
    log(MachineEvent::interruptsOn, 0, 0);
}

// ---- Memory ----

uint8_t EmulatedPc::readByte(uint16_t segment, uint16_t offset) {
    return memory_[linear(segment, offset)];
}

void EmulatedPc::writeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    uint32_t address = linear(segment, offset);
    memory_[address] = value;
    if (address >= 0xA0000) log(MachineEvent::videoWrite, address, value);
}

uint16_t EmulatedPc::readWord(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(memory_[linear(segment, offset)] |
                                 (memory_[linear(segment, static_cast<uint16_t>(offset + 1))] << 8));
}

void EmulatedPc::writeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    writeByte(segment, offset, static_cast<uint8_t>(value));
    writeByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void EmulatedPc::recordScrollOff(uint16_t destination, uint16_t source) {
    // A block move onto the top text row from k whole rows further down is a scroll by k rows:
    // the rows it is about to cover leave the screen.
    if (graphicsMode() || destination != 0) return;
    uint16_t stride = static_cast<uint16_t>(columns() * 2);
    if (source == 0 || source % stride != 0 || source / stride >= rows) return;
    for (int row = 0; row < source / stride; ++row) scrolledOffRows_.push_back(textRow(row));
}

void EmulatedPc::moveWords(uint16_t segment, uint16_t destination, uint16_t source, uint16_t count) {
    if (segment == textSegment()) recordScrollOff(destination, source);
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t word = readWord(segment, static_cast<uint16_t>(source + 2 * i));
        writeWord(segment, static_cast<uint16_t>(destination + 2 * i), word);
    }
}
