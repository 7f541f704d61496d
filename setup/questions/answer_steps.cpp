// What each question's answer does to the working answers.
#include "setup/questions/answer_steps.h"

#include "setup/questions/suggestions.h"

namespace {

constexpr uint16_t presetPageLength = 66;
constexpr uint16_t presetMargin = 3;

void setDrives(DriveSet& set, uint8_t first, uint8_t second) {
    set.code[0] = first;
    set.code[1] = second;
    set.code[2] = noDrive;
    set.code[3] = noDrive;
}

void copySet(const ConfigBlock& block, uint16_t offset, DriveSet& set) {
    for (uint16_t i = 0; i < 4; ++i) set.code[i] = block.bytes[offset + i];
}

}  // namespace

int16_t marginBound(uint16_t pageLength) {
    // Each margin below half the page, so at least four lines of a page are printed.
    return static_cast<int16_t>(pageLength / 2 - 1);
}

void takeDriveCount(int16_t key, const ConfigBlock& block, SetupAnswers& answers) {
    // 1, H and 2 stand for fixed sets; nothing of the block's sets is kept for them.
    setDrives(answers.dbSet, 0, noDrive);
    setDrives(answers.chpSet, 0, noDrive);
    if (key == 'H') {
        setDrives(answers.dbSet, 0, 1);
    } else if (key == '2') {
        setDrives(answers.dbSet, 1, 2);
        // Chapters are looked for on B first, then on A.
        setDrives(answers.chpSet, 2, 1);
    } else if (key == 'C') {
        copySet(block, chpSetOffset, answers.chpSet);
        copySet(block, dbSetOffset, answers.dbSet);
    }
}

void takeClock(int16_t key, SetupAnswers& answers) {
    answers.clockOn = key == 'N' ? 0 : 1;
}

void takePrinterType(int16_t key, SetupAnswers& answers) {
    // The compact printer's settings, which choices 1 and 2 take.
    answers.writePrinter = 1;
    answers.serialParams = compactPrinterSerial;
    answers.serialPort = 0;
    answers.pauseEachPage = 0;
    answers.pageLength = presetPageLength;
    answers.topMargin = presetMargin;
    answers.bottomMargin = presetMargin;
    if (key == '2') answers.serialParams = 0;
    if (key == '4') answers.writePrinter = 0;
}

void takeInterface(int16_t key, SetupAnswers& answers) {
    if (key == 'P') {
        answers.serialParams = 0;
        answers.serialPort = 0;
    }
}

void takePort(int16_t key, SetupAnswers& answers) {
    answers.serialPort = key == '2' ? 1 : 0;
}

uint16_t lineSettingAfterRate(const ConfigBlock& block, uint16_t typedRate) {
    // No new rate typed: the block's setting stands, or the compact printer's when the block had none.
    return typedRate != 0 ? typedRate : lineSettingOf(block);
}

uint16_t withDataBits(uint16_t serialParams, int16_t key) {
    serialParams &= static_cast<uint16_t>(~serialEightDataBits);
    return key == '8' ? static_cast<uint16_t>(serialParams | serialEightDataBits) : serialParams;
}

uint16_t withStopBits(uint16_t serialParams, int16_t key) {
    serialParams &= static_cast<uint16_t>(~serialTwoStopBits);
    return key == '2' ? static_cast<uint16_t>(serialParams | serialTwoStopBits) : serialParams;
}

uint16_t withParity(uint16_t serialParams, int16_t key) {
    serialParams &= static_cast<uint16_t>(~(serialParityOn | serialParityEven));
    if (key == 'O') serialParams |= serialParityOn;
    if (key == 'E') serialParams |= serialParityOn | serialParityEven;
    return serialParams;
}

void takePause(int16_t key, SetupAnswers& answers) {
    answers.pauseEachPage = key == 'Y' ? 1 : 0;
}

void takeSetupCode(int16_t number, int16_t code, SetupAnswers& answers) {
    answers.setupCodes[number - 1] = static_cast<uint16_t>(code);
}
