// Machine services shared by setup and title: adapter test, video mode choice, key-waiting test, delay, FCB name.
#pragma once

#include <stdint.h>

#include "pc/pc.h"

// The display fields of the program-wide screen state: the display that initScreen chose.
// The screen writer of setup adds its own fields beside these (setup/console/screen.h).
struct DisplayFields {
    uint16_t videoSegment;  // 0xB800 colour, 0xB000 monochrome
    uint16_t statusPort;    // 0x3DA colour, 0x3BA monochrome
    int16_t columns;        // characters per text row
    int16_t windowRight;    // last column of the writer's window: columns - 1
};

extern DisplayFields display;

// The start values of the display fields, before any initScreen.
void resetDisplayFields();

// 1 when bits 4 and 5 of the equipment list are both set (80x25 monochrome), else 0.
int16_t isMonochrome();

// The current BIOS video mode; sets display.columns to the column count the BIOS reports.
int16_t getVideoMode();

// Sets the BIOS video mode (the BIOS clears the screen).
void setVideoMode(int16_t mode);

// Chooses the display fields and sets or keeps the video mode; returns the mode in effect afterwards.
int16_t initScreen(int16_t requestedColumns, int16_t graphics);

// 1 if a key is waiting in the BIOS keyboard buffer; the key stays there.
int16_t keyPressed();

// Busy-waits the given number of delay units (0 runs 65,536 units).
void delay(uint16_t units);

// Puts a bare file name into an FCB: drive 0, name part cut to 8 and extension, blank-padded, unchanged case.
void parseFileName(const char* name, pc::Fcb* fcb);
