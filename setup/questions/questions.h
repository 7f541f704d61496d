// The two dialogs of setup: disks and clock, then the printer.
#pragma once

#include <stdint.h>

#include "setup/core/answers.h"
#include "setup/core/config_block.h"

// Asks the drive count (and the customized sets) and the clock, suggesting from vel.exe's block.
void askDiskAndClock(const ConfigBlock& block, SetupAnswers& answers);

// Asks the printer type and, for a customized printer, its settings.
void askPrinter(const ConfigBlock& block, SetupAnswers& answers);
