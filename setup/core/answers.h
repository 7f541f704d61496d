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

// The answers at the start of a run: one set of the default drive each, the clock on, the printer written, an
// empty setup string.
void startAnswers(SetupAnswers& answers);

// Copies the answers into a block: the first three codes of each set and the clock always, the printer fields
// only when writePrinter is set; every other byte stays.
void putAnswersInto(const SetupAnswers& answers, ConfigBlock& block);
