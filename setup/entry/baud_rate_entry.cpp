// Baud-rate entry: a rate picked by its first one or two digits, completed in the answer field.
#include "setup/console/keys.h"
#include "setup/console/screen.h"
#include "setup/entry/prompts.h"

namespace {

// One rate: the keys that pick it (second 0 for a one-key pick), the text that completes it in the field, and
// its BIOS serial initialisation byte with even parity and 7 data bits (and two stop bits at 110 baud).
// Every completion fills four places, so a three-digit rate clears the last digit of a four-digit one.
struct RatePick {
    char first;
    char second;
    const char* completion;
    uint8_t serialParams;
};

const RatePick ratePicks[] = {
    {'1', '1', "0 ", 0x1E},   // 110
    {'1', '5', "0 ", 0x3A},   // 150
    {'3', 0, "00 ", 0x5A},    // 300
    {'6', 0, "00 ", 0x7A},    // 600
    {'1', '2', "00", 0x9A},   // 1200
    {'2', 0, "400", 0xBA},    // 2400
    {'4', 0, "800", 0xDA},    // 4800
    {'9', 0, "600", 0xFA},    // 9600
};

const RatePick* findPick(int8_t first, int8_t second) {
    for (const RatePick& pick : ratePicks)
        if (pick.first == first && pick.second == second) return &pick;
    return nullptr;
}

// Whether the text is the rate that the pick completes: its keys, then its completion up to the blank.
bool isRateOf(const RatePick& pick, const char* rate) {
    if (*rate++ != pick.first) return false;
    if (pick.second != 0 && *rate++ != pick.second) return false;
    for (const char* c = pick.completion; *c != 0 && *c != ' '; ++c)
        if (*rate++ != *c) return false;
    return *rate == 0;
}

}  // namespace

int16_t typedRateSetting(const char* rate) {
    for (const RatePick& pick : ratePicks)
        if (isRateOf(pick, rate)) return pick.serialParams;
    return 0;
}

int8_t readBaudKey() {
    int16_t key = readKey();
    if (key == keySpace || isDigit(key)) printHighlightedChar(key);
    return static_cast<int8_t>(key & 0xFF);
}

int16_t askBaudRate(const char* suggested) {
    // Keys typed before the call are taken as input: the caller discards what is left afterwards.
    int16_t fieldStart = screen.cursorColumn;
    int16_t result = 0;
    printHighlightedInPlace(suggested);
    for (;;) {
        // Every pick starts at the field's first place.
        screen.cursorColumn = fieldStart;
        setCursor(screen.cursorRow, screen.cursorColumn);
        int8_t first = readBaudKey();
        if (first == keyEnter) return result;
        const RatePick* pick = first == '1' ? findPick(first, readBaudKey()) : findPick(first, 0);
        if (pick == nullptr) {
            // A rejected digit or space stays shown until a later key writes over it.
            errorBeep();
            continue;
        }
        printHighlighted(pick->completion);
        result = pick->serialParams;
    }
}
