// The boundary's free functions as real-mode calls: BIOS and DOS interrupts, ports and far memory.
//
// The code runs in a .COM program with CS = DS = ES = SS; gcc's 16-bit code relies on DS = ES, so other
// segments are reached through FS or through an ES that is pushed and popped around the one instruction.
// Pointers into the program are 16-bit offsets in DS.
#include "pc/pc.h"

namespace pc {
namespace {

uint16_t offsetOf(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

// INT 21h with an FCB at DS:DX: AL is the result; DOS keeps every other register of these functions.
uint8_t fcbCall(uint8_t function, Fcb* fcb) {
    uint16_t ax = static_cast<uint16_t>(function << 8);
    asm volatile("int $0x21" : "+a"(ax) : "d"(offsetOf(fcb)) : "memory", "cc");
    return static_cast<uint8_t>(ax);
}

// INT 21h function 27h or 28h: CX records from the random record field on, through the DTA.
// DOS sets the random record field to the record after the last one moved, but DOSBox never returns the count
// in CX, so the count is taken from how far the random record field moved; on DOS both agree.
uint8_t randomBlockCall(uint8_t function, Fcb* fcb, uint16_t& recordCount) {
    uint32_t firstRecord = fcb->randomRecord;
    uint16_t ax = static_cast<uint16_t>(function << 8);
    uint16_t cx = recordCount;
    asm volatile("int $0x21" : "+a"(ax), "+c"(cx) : "d"(offsetOf(fcb)) : "memory", "cc");
    recordCount = static_cast<uint16_t>(fcb->randomRecord - firstRecord);
    return static_cast<uint8_t>(ax);
}

}  // namespace

// ---- BIOS ----

uint16_t equipmentList() {
    uint16_t ax;
    asm volatile("int $0x11" : "=a"(ax) : : "cc");
    return ax;
}

void setMode(uint8_t mode) {
    uint16_t ax = mode;
    // Early BIOSes do not keep BP, SI and DI across a mode set; gcc may not lose them, so they are saved here.
    asm volatile("push %%bp\n\tpush %%si\n\tpush %%di\n\tint $0x10\n\tpop %%di\n\tpop %%si\n\tpop %%bp"
                 : "+a"(ax) : : "bx", "cx", "dx", "memory", "cc");
}

uint16_t getMode() {
    uint16_t ax = 0x0F00;
    asm volatile("int $0x10" : "+a"(ax) : : "bx", "cc");
    return ax;
}

void setCursorPosition(uint8_t row, uint8_t column) {
    uint16_t ax = 0x0200;
    asm volatile("int $0x10"
                 : "+a"(ax)
                 : "b"(static_cast<uint16_t>(0)), "d"(static_cast<uint16_t>(row << 8 | column))
                 : "memory", "cc");
}

uint16_t getCursorPosition() {
    uint16_t ax = 0x0300;
    uint16_t dx;
    asm volatile("int $0x10" : "+a"(ax), "=d"(dx) : "b"(static_cast<uint16_t>(0)) : "cx", "cc");
    return dx;
}

void setPalette(uint8_t id, uint8_t value) {
    uint16_t ax = 0x0B00;
    asm volatile("int $0x10" : "+a"(ax) : "b"(static_cast<uint16_t>(id << 8 | value)) : "memory", "cc");
}

uint16_t readKeyboard() {
    uint16_t ax = 0x0000;
    asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
    return ax;
}

uint8_t keyboardHasKey() {
    uint16_t ax = 0x0100;
    bool noKey;
    // The BIOS answers in the zero flag: set when the buffer is empty. AX then holds the waiting key.
    asm volatile("int $0x16" : "+a"(ax), "=@ccz"(noKey) : : "memory");
    return noKey ? 0 : 1;
}

// ---- DOS ----

uint8_t openFcb(Fcb* fcb) { return fcbCall(0x0F, fcb); }
uint8_t closeFcb(Fcb* fcb) { return fcbCall(0x10, fcb); }
uint8_t readSequential(Fcb* fcb) { return fcbCall(0x14, fcb); }

void setTransferAddress(void* transferArea) {
    uint16_t ax = 0x1A00;
    asm volatile("int $0x21" : "+a"(ax) : "d"(offsetOf(transferArea)) : "memory", "cc");
}

uint8_t readRandomBlock(Fcb* fcb, uint16_t& recordCount) { return randomBlockCall(0x27, fcb, recordCount); }
uint8_t writeRandomBlock(Fcb* fcb, uint16_t& recordCount) { return randomBlockCall(0x28, fcb, recordCount); }

uint8_t currentDrive() {
    uint16_t ax = 0x1900;
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
    return static_cast<uint8_t>(ax);
}

void endProgram() {
    // INT 20h needs CS at the PSP, which a .COM program has throughout.
    asm volatile("int $0x20" : : : "memory");
    __builtin_unreachable();
}

// ---- Ports, interrupts, memory ----

uint8_t inPort(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "d"(port));
    return value;
}

void outPort(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "d"(port));
}

void disableInterrupts() { asm volatile("cli" : : : "memory"); }
void enableInterrupts() { asm volatile("sti" : : : "memory"); }

// Far bytes and words go through FS, which neither gcc nor DOS uses, with the offset zero-extended so that a
// 32-bit address stays inside the segment.
uint8_t readByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value) : "r"(segment), "r"(static_cast<uint32_t>(offset)) : "memory");
    return value;
}

void writeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
                 : : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value) : "memory");
}

uint16_t readWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(value) : "r"(segment), "r"(static_cast<uint32_t>(offset)) : "memory");
    return value;
}

void writeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%1)"
                 : : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value) : "memory");
}

void moveWords(uint16_t segment, uint16_t destination, uint16_t source, uint16_t count) {
    // REP MOVSW reads DS:SI and writes ES:DI: both point at the segment for the move, and the program's own DS
    // and ES come back from the stack (SS is still the program's) before gcc's code touches memory again.
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %w3, %%ds\n\t"
        "movw %w3, %%es\n\t"
        "rep movsw\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+S"(source), "+D"(destination), "+c"(count)
        : "r"(segment)
        : "memory");
}

void delayUnits(uint16_t units) {
    do {
        // One unit: LOOP counts CX down from 98; the asm keeps the compiler from removing or shortening it.
        uint16_t turns = 98;
        asm volatile("1:\n\tloop 1b" : "+c"(turns));
        --units;
    } while (units != 0);
}

}  // namespace pc
