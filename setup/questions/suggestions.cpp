// The answers that the dialogs suggest, derived from a block.
#include "setup/questions/suggestions.h"

namespace {

// The rate texts by baud rate index, bits 7 to 5 of the serial initialisation byte.
const char* const rateTexts[8] = {"110", "150", "300", "600", "1200", "2400", "4800", "9600"};

// The 66-line preset page of takePrinterType less its two 3-line margins; change one without the
// other and a preset printer is suggested as "3".
constexpr uint8_t presetLinesPerPage = 60;

// The display character of a drive code: "0", a letter from "A" on, or 0 (no character) for 128 to 255.
int16_t driveChar(int8_t code) {
    if (code == 0) return '0';
    // Undoes putDriveKey's 'A' = 1 coding, so code 3 gives 'C'.
    if (code > 0) return static_cast<int16_t>('A' + code - 1);
    // 128 to 255, 0xFF (no entry) among them: no character.
    return 0;
}

}  // namespace

// Recognises the fixed sets that takeDriveCount writes for 1, H and 2, so the patterns here must
// change along with it. Whatever matches none of them falls to "C", which keeps the block's own
// sets for editing.
const char* driveCountSuggestion(const ConfigBlock& block) {
    const uint8_t* db = block.bytes + dbSetOffset;
    const uint8_t* chp = block.bytes + chpSetOffset;
    if (chp[0] == 0 && chp[1] == noDrive && db[0] == 0 && db[1] == noDrive) return "1";
    if (chp[0] == 0 && chp[1] == noDrive && db[0] == 0 && db[1] == 1) return "H";
    if (db[0] == 1 && db[1] == 2 && db[2] == noDrive && chp[0] == 2 && chp[1] == 1 && chp[2] == noDrive) return "2";
    return "C";
}

// Text needs all five places: four characters and the terminator. Codes 1, 2, 0xFF give "AB", and
// a first code without a character gives an empty text.
void driveSetSuggestion(const ConfigBlock& block, uint16_t offset, char text[5]) {
    uint16_t length = 0;
    for (uint16_t i = 0; i < 4; ++i) {
        int16_t character = driveChar(static_cast<int8_t>(block.bytes[offset + i]));
        if (character == 0) break;
        text[length++] = static_cast<char>(character);
    }
    text[length] = 0;
}

const char* clockSuggestion(const ConfigBlock& block) {
    return block.bytes[clockOnOffset] != 0 ? "Y" : "N";
}

const char* printerTypeSuggestion(const ConfigBlock& block) {
    uint16_t serialParams = blockWord(block, serialParamsOffset);
    // A port, pause or line count that differs from the preset rules out choices 1 and 2, whatever
    // the serial setting is.
    if (block.bytes[serialPortOffset] != 0 || block.bytes[pauseEachPageOffset] != 0 ||
        block.bytes[linesPerPageOffset] != presetLinesPerPage)
        return "3";
    if (serialParams == 0) return "2";
    if (serialParams == compactPrinterSerial) return "1";
    return "3";
}

const char* interfaceSuggestion(const ConfigBlock& block) {
    return blockWord(block, serialParamsOffset) != 0 ? "S" : "P";
}

void portSuggestion(const ConfigBlock& block, char text[2]) {
    text[0] = static_cast<char>('1' + block.bytes[serialPortOffset]);
    text[1] = 0;
}

const char* baudRateSuggestion(const ConfigBlock& block) {
    uint16_t blockSerial = blockWord(block, serialParamsOffset);
    // Masking to the low byte keeps the index within 0 to 7 even if the word's high byte is set.
    // For example, 0x9A >> 5 is 4, "1200".
    return blockSerial != 0 ? rateTexts[(blockSerial & 0xFF) >> 5] : "1200";
}

uint16_t lineSettingOf(const ConfigBlock& block) {
    uint16_t blockSerial = blockWord(block, serialParamsOffset);
    return blockSerial != 0 ? blockSerial : compactPrinterSerial;
}

const char* dataBitsSuggestion(uint16_t serialParams) {
    return (serialParams & serialEightDataBits) ? "8" : "7";
}

const char* stopBitsSuggestion(uint16_t serialParams) {
    return (serialParams & serialTwoStopBits) ? "2" : "1";
}

const char* paritySuggestion(uint16_t serialParams) {
    // The even bit counts only while parity is on, so the on bit is tested first.
    if (!(serialParams & serialParityOn)) return "N";
    return (serialParams & serialParityEven) ? "E" : "O";
}

const char* pauseSuggestion(const ConfigBlock& block) {
    return block.bytes[pauseEachPageOffset] != 0 ? "Y" : "N";
}

int16_t pageLengthSuggestion(const ConfigBlock& block) {
    // The preset gives 60 + 3 + 3 = 66. Three bytes add up to 765 at most, which still fits
    // askNumber's three-digit field.
    return static_cast<int16_t>(block.bytes[linesPerPageOffset] + block.bytes[topMarginOffset] +
                                block.bytes[bottomMarginOffset]);
}

int16_t topMarginSuggestion(const ConfigBlock& block) {
    return block.bytes[topMarginOffset];
}

int16_t bottomMarginSuggestion(const ConfigBlock& block) {
    return block.bytes[bottomMarginOffset];
}
