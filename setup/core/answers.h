// The working answers of one run of setup: filled by the dialogs, copied into each executable's block.
#pragma once

#include <stdint.h>

#include "setup/core/config_block.h"

// The working answers of one run, copied into each executable's block.
struct SetupAnswers {
    DriveSet dbSet;
    DriveSet chpSet;
    uint8_t clockOn;
    uint8_t writePrinter;    // nonzero: the printer fields below are written
    uint16_t serialParams;
    uint16_t serialPort;
    uint16_t pauseEachPage;
    uint16_t pageLength;     // not stored: linesPerPage = pageLength - topMargin - bottomMargin
    uint16_t topMargin;
    uint16_t bottomMargin;
    uint16_t setupCodes[16];  // slots 1 to 16; the low byte of each goes into setupString
};
