// The answers that the dialogs suggest, derived from a block: each question's own rule.
#pragma once

#include <stdint.h>

#include "setup/core/config_block.h"

// The drive-count answer that an earlier run's sets match: "1", "H", "2", or "C" for any other block.
const char* driveCountSuggestion(const ConfigBlock& block);

// The customized entry's starting set, as shown: the characters of the codes up to the first without one.
void driveSetSuggestion(const ConfigBlock& block, uint16_t offset, char text[5]);

const char* clockSuggestion(const ConfigBlock& block);        // "Y" or "N"
const char* printerTypeSuggestion(const ConfigBlock& block);  // "1", "2" or "3"
const char* interfaceSuggestion(const ConfigBlock& block);    // "S" or "P"
// The block's port byte shown as it is, "1" + the byte, even when it is neither 0 nor 1.
void portSuggestion(const ConfigBlock& block, char text[2]);
// The rate text of the block's serial setting; "1200" when it has none.
const char* baudRateSuggestion(const ConfigBlock& block);
// The line setting that stands when the suggested rate is taken: the block's, or the compact printer's.
uint16_t lineSettingOf(const ConfigBlock& block);
// The data bits, stop bits and parity of a line setting, as the line questions suggest them.
const char* dataBitsSuggestion(uint16_t serialParams);  // "7" or "8"
const char* stopBitsSuggestion(uint16_t serialParams);  // "1" or "2"
const char* paritySuggestion(uint16_t serialParams);    // "E", "O" or "N"
const char* pauseSuggestion(const ConfigBlock& block);  // "Y" or "N"
// The earlier setup's page length: the printed lines plus both margins.
int16_t pageLengthSuggestion(const ConfigBlock& block);
int16_t topMarginSuggestion(const ConfigBlock& block);
int16_t bottomMarginSuggestion(const ConfigBlock& block);
