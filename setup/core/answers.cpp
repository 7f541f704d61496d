// The working answers: their start values, and how they go into a block.
#include "setup/core/answers.h"

// Gives the answers a complete starting state and later lays them over the bytes of a block.
// startAnswers assigns every field, so putAnswersInto has defined values to copy even where
// nothing was changed in between. The copy only reads the answers, so one set can go into several
// blocks.
void startAnswers(SetupAnswers& answers) {
    for (uint16_t i = 0; i < 4; ++i) {
        answers.dbSet.code[i] = i == 0 ? 0 : noDrive;
        answers.chpSet.code[i] = i == 0 ? 0 : noDrive;
    }
    answers.clockOn = 1;
    answers.writePrinter = 1;
    answers.serialParams = 0;
    answers.serialPort = 0;
    answers.pauseEachPage = 0;
    answers.pageLength = 0;
    answers.topMargin = 0;
    answers.bottomMargin = 0;
    for (uint16_t i = 0; i < 16; ++i) answers.setupCodes[i] = 0;
}

// The block must already hold its old contents, because bytes not written here, such as 14, 15 and
// 43, keep their values.
void putAnswersInto(const SetupAnswers& answers, ConfigBlock& block) {
    // The fourth code of each set belongs to the block and stays.
    for (uint16_t i = 0; i < 3; ++i) {
        block.bytes[dbSetOffset + i] = answers.dbSet.code[i];
        block.bytes[chpSetOffset + i] = answers.chpSet.code[i];
    }
    block.bytes[clockOnOffset] = answers.clockOn;
    if (answers.writePrinter) {
        setBlockWord(block, serialParamsOffset, answers.serialParams);
        setBlockWord(block, serialPortOffset, answers.serialPort);
        block.bytes[pauseEachPageOffset] = static_cast<uint8_t>(answers.pauseEachPage);
        // Length 66 with margins of 6 and 6 stores 54; only the low byte is kept, so margins
        // exceeding the length wrap around.
        block.bytes[linesPerPageOffset] =
            static_cast<uint8_t>(answers.pageLength - answers.topMargin - answers.bottomMargin);
        setBlockWord(block, topMarginOffset, answers.topMargin);
        setBlockWord(block, bottomMarginOffset, answers.bottomMargin);
        // All 16 slots are copied, zeros included, so a shorter string leaves no tail of the old
        // one.
        for (uint16_t i = 0; i < setupStringBytes; ++i)
            block.bytes[setupStringOffset + i] = static_cast<uint8_t>(answers.setupCodes[i]);
    }
}
