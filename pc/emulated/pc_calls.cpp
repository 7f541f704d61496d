// The boundary's free functions, acting on the emulated PC that runs the program.
#include "pc/emulated/emulated_pc.h"
#include "pc/pc.h"

namespace pc {
namespace {
// Passes the boundary's calls on to the machine that EmulatedPc::current() returns. The FCB calls,
// the transfer address and the current drive go to that machine's DosFiles, the rest to the
// machine itself. No state is held here, and the machine is looked up anew on every call, so a
// transfer address set by one call and used by a later read lives in the machine's files.
EmulatedPc& machine() { return EmulatedPc::current(); }
DosFiles& dos() { return machine().files(); }
}  // namespace

uint16_t equipmentList() { return machine().equipmentList(); }
void setMode(uint8_t mode) { machine().setMode(mode); }
uint16_t getMode() { return machine().getMode(); }
void setCursorPosition(uint8_t row, uint8_t column) { machine().setCursorPosition(row, column); }
uint16_t getCursorPosition() { return machine().getCursorPosition(); }
void setPalette(uint8_t id, uint8_t value) { machine().setPalette(id, value); }
uint16_t readKeyboard() { return machine().readKeyboard(); }
uint8_t keyboardHasKey() { return machine().keyboardHasKey(); }

uint8_t openFcb(Fcb* fcb) { return dos().open(fcb); }
uint8_t closeFcb(Fcb* fcb) { return dos().close(fcb); }
uint8_t readSequential(Fcb* fcb) { return dos().readSequential(fcb); }
void setTransferAddress(void* transferArea) { dos().setTransferAddress(transferArea); }
uint8_t readRandomBlock(Fcb* fcb, uint16_t& recordCount) { return dos().readRandomBlock(fcb, recordCount); }
uint8_t writeRandomBlock(Fcb* fcb, uint16_t& recordCount) { return dos().writeRandomBlock(fcb, recordCount); }
uint8_t currentDrive() { return dos().currentDrive(); }
// pc.h declares this [[noreturn]], so the machine's endProgram must not come back here; returning
// would be undefined behaviour.
void endProgram() { machine().endProgram(); }

uint8_t inPort(uint16_t port) { return machine().inPort(port); }
void outPort(uint16_t port, uint8_t value) { machine().outPort(port, value); }
void disableInterrupts() { machine().disableInterrupts(); }
void enableInterrupts() { machine().enableInterrupts(); }
uint8_t readByte(uint16_t segment, uint16_t offset) { return machine().readByte(segment, offset); }
void writeByte(uint16_t segment, uint16_t offset, uint8_t value) { machine().writeByte(segment, offset, value); }
uint16_t readWord(uint16_t segment, uint16_t offset) { return machine().readWord(segment, offset); }
void writeWord(uint16_t segment, uint16_t offset, uint16_t value) { machine().writeWord(segment, offset, value); }
void moveWords(uint16_t segment, uint16_t destination, uint16_t source, uint16_t count) {
    machine().moveWords(segment, destination, source, count);
}
void copyBytes(uint16_t segment, uint16_t destination, const uint8_t* source, uint16_t count) {
    // The cast keeps the offset within 16 bits, so a copy wraps inside its segment: destination
    // 0xFFFF puts source[0] at 0xFFFF and source[1] at 0x0000. A count of 0 writes nothing.
    for (uint16_t i = 0; i < count; ++i) machine().writeByte(segment, static_cast<uint16_t>(destination + i), source[i]);
}
void delayUnits(uint16_t units) { machine().delayUnits(units); }

}  // namespace pc
