// The boundary between the programs and the PC: every BIOS, DOS, port and video-memory service they use.
//
// Values cross it as the PC has them: AL result codes, AH:AL pairs in one word, 16-bit counts.
// The build links exactly one implementation: pc/dos/ (real-mode calls) or pc/emulated/.
#pragma once

#include <stdint.h>

namespace pc {

// The standard DOS File Control Block, 37 bytes, without extended header.
struct Fcb {
    uint8_t drive;          // 0 = default drive, 1 = A, ...
    uint8_t name[8];        // blank-padded
    uint8_t extension[3];   // blank-padded
    uint16_t currentBlock;  // set to 0 by open
    uint16_t recordSize;    // set to 128 by open
    uint32_t fileSize;      // set by open
    uint16_t date;          // set by open
    uint16_t time;          // set by open
    uint8_t reserved[8];    // DOS's own
    uint8_t currentRecord;  // record within the current block, for sequential transfers
    uint32_t randomRecord;  // record number of random transfers
} __attribute__((packed));
static_assert(sizeof(Fcb) == 37, "a DOS FCB is 37 bytes");

// ---- BIOS ----

// INT 11h: the equipment list word (bits 4-5: initial video mode, 11 = 80x25 monochrome).
uint16_t equipmentList();

// INT 10h AH=00h: set the video mode AL (the BIOS clears the screen).
void setMode(uint8_t mode);

// INT 10h AH=0Fh: AH = columns, AL = current video mode.
uint16_t getMode();

// INT 10h AH=02h, BH=0: put the page-0 cursor at DH = row, DL = column.
void setCursorPosition(uint8_t row, uint8_t column);

// INT 10h AH=03h, BH=0: the page-0 cursor, DH = row in the high byte, DL = column in the low byte.
uint16_t getCursorPosition();

// INT 10h AH=0Bh: BH = id (0 background and border colour, 1 palette), BL = value.
void setPalette(uint8_t id, uint8_t value);

// INT 16h AH=00h: wait for a key and take it from the buffer; AH = scan code, AL = character code.
uint16_t readKeyboard();

// INT 16h AH=01h: 1 when a key is waiting (zero flag clear), else 0; the key stays in the buffer.
uint8_t keyboardHasKey();

// ---- DOS, INT 21h ----

// AH=0Fh Open File: AL = 0 opened, FFh not found.
uint8_t openFcb(Fcb* fcb);

// AH=10h Close File: AL = 0 closed, FFh failure.
uint8_t closeFcb(Fcb* fcb);

// AH=14h Sequential Read: AL = 0 full record, 1 end of file, 2 DTA too small, 3 partial record (zero-filled).
uint8_t readSequential(Fcb* fcb);

// AH=1Ah Set Disk Transfer Address: DS:DX.
void setTransferAddress(void* transferArea);

// AH=27h Random Block Read: CX records in, CX records read out; AL = 0 all, 1 end of file, 2 DTA too small,
// 3 partial last record (zero-filled).
uint8_t readRandomBlock(Fcb* fcb, uint16_t& recordCount);

// AH=28h Random Block Write: CX records in, CX records written out; AL = 0 all, 1 disk full, 2 DTA too small.
uint8_t writeRandomBlock(Fcb* fcb, uint16_t& recordCount);

// AH=19h Get Current Default Drive: AL = drive, 0 = A.
uint8_t currentDrive();

// INT 20h: end the program with return code 0.
[[noreturn]] void endProgram();

// ---- Ports, interrupts, memory ----

// IN AL, DX.
uint8_t inPort(uint16_t port);

// OUT DX, AL.
void outPort(uint16_t port, uint8_t value);

// CLI and STI.
void disableInterrupts();
void enableInterrupts();

// Bytes and words at segment:offset (video memory).
uint8_t readByte(uint16_t segment, uint16_t offset);
void writeByte(uint16_t segment, uint16_t offset, uint8_t value);
uint16_t readWord(uint16_t segment, uint16_t offset);
void writeWord(uint16_t segment, uint16_t offset, uint16_t value);

// REP MOVSW within one segment, ascending: count words from source to destination offset.
void moveWords(uint16_t segment, uint16_t destination, uint16_t source, uint16_t count);

// REP MOVSB from the program's memory (DS:SI) to segment:destination (ES:DI), ascending: count bytes.
void copyBytes(uint16_t segment, uint16_t destination, const uint8_t* source, uint16_t count);

// A busy wait of units delay units of 0.4 ms, the time that 98 turns of an empty count-down loop take on a 4.77 MHz
// PC, on a machine of any speed; 0 waits 65,536 units. The keyboard is not looked at.
void delayUnits(uint16_t units);

}  // namespace pc
