// The boundary's free functions as real-mode calls: BIOS and DOS interrupts, ports and far memory.
//
// The code runs in a .COM program with CS = DS = ES = SS; gcc's 16-bit code relies on DS = ES, so other
// segments are reached through FS or through an ES that is pushed and popped around the one instruction.
// Pointers into the program are 16-bit offsets in DS.
#include "pc/pc.h"

#include "pc/dos/timer_wait.h"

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

// Latches and reads channel 0's count (port 43h command 00h, then low and high byte from port 40h) and the BIOS
// tick count at 0040h:006Ch in one 32-bit load, with interrupts off so that no handler comes between the latch
// and its two reads; the interrupt flag is then as it was. INT 1Ah is not used: it would clear the BIOS's
// midnight flag, and DOS would miss the change of date.
TimerReading readTimer() {
    uint16_t count;
    uint32_t ticks;
    asm volatile(
        "pushfw\n\t"
        "cli\n\t"
        "movb $0, %%al\n\t"
        "outb %%al, $0x43\n\t"
        "inb $0x40, %%al\n\t"
        "movb %%al, %%ah\n\t"
        "inb $0x40, %%al\n\t"
        "xchgb %%al, %%ah\n\t"
        "movw $0x40, %w1\n\t"
        "movw %w1, %%fs\n\t"
        "movl %%fs:0x6C, %1\n\t"
        "popfw"
        : "=&a"(count), "=&r"(ticks)
        :
        : "memory", "cc");
    return TimerReading{count, ticks};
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

// Far bytes and words go through FS, which neither gcc nor DOS uses. The offset is a 16-bit base register (BX, SI
// or DI), so that the address wraps within the segment as on the 8086. These touch no memory of the program's own,
// so gcc may keep its values in registers across them.
uint8_t readByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%w2), %0" : "=q"(value) : "r"(segment), "bSD"(offset));
    return value;
}

void writeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%w1)" : : "r"(segment), "bSD"(offset), "q"(value));
}

uint16_t readWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%w2), %0" : "=r"(value) : "r"(segment), "bSD"(offset));
    return value;
}

void writeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%w1)" : : "r"(segment), "bSD"(offset), "r"(value));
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

void copyBytes(uint16_t segment, uint16_t destination, const uint8_t* source, uint16_t count) {
    // REP MOVSB writes ES:DI: ES is the destination segment for the one instruction, then the program's again.
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "rep movsb\n\t"
        "popw %%es"
        : "+S"(source), "+D"(destination), "+c"(count)
        : "r"(segment)
        : "memory");
}

void delayUnits(uint16_t units) {
    TimerWait wait = startTimerWait(units, readTimer());
    while (!timerWaitOver(wait, readTimer())) {
    }
    // Without a working timer the rest is the count-down loop of the 4.77 MHz PC: 98 turns of LOOP a unit.
    for (uint32_t left = unitsLeft(wait); left != 0; --left) {
        uint16_t turns = 98;
        asm volatile("1:\n\tloop 1b" : "+c"(turns));
    }
}

}  // namespace pc
