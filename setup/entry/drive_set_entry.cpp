// Drive-set entry: up to three drive characters typed into the answer field, with Backspace and Enter.
#include "setup/console/keys.h"
#include "setup/console/screen.h"
#include "setup/entry/prompts.h"

namespace {

constexpr int16_t codesEntered = 3;  // the fourth code of a set is never touched

}  // namespace

bool isDriveKey(int16_t key) {
    return key == '0' || (key >= 'A' && key <= 'Z');
}

bool putDriveKey(DriveSet& set, int16_t count, int16_t key) {
    if (count == codesEntered) return false;
    // The first drive key starts a new set in place of the suggested one.
    if (count == 0)
        for (int16_t i = 0; i < codesEntered; ++i) set.code[i] = noDrive;
    set.code[count] = key == '0' ? 0 : static_cast<uint8_t>(key - 'A' + 1);
    return true;
}

void askDriveSet(const char* suggested, DriveSet& set) {
    discardWaitingKeys();
    // The suggested set, with the writer and the hardware cursor left on its first character: the field's start.
    printHighlightedInPlace(suggested);
    int16_t count = 0;
    for (;;) {
        int16_t key = toUpper(readKey());
        if (isDriveKey(key)) {
            if (!putDriveKey(set, count, key)) {
                errorBeep();
                continue;
            }
            ++count;
            // The key, and two blanks after it: the first key clears the field's first three places.
            printHighlightedChar(key);
            printHighlightedChar(' ');
            printHighlightedChar(' ');
            screen.cursorColumn = static_cast<int16_t>(screen.cursorColumn - 2);
            setCursor(screen.cursorRow, screen.cursorColumn);
        } else if (key == keyBackspace && count > 0) {
            --count;
            set.code[count] = noDrive;
            // Back onto the last typed character, blank it and the two places after it, and stand there.
            --screen.cursorColumn;
            printHighlightedChar(' ');
            printHighlightedChar(' ');
            printHighlightedChar(' ');
            screen.cursorColumn = static_cast<int16_t>(screen.cursorColumn - 3);
            setCursor(screen.cursorRow, screen.cursorColumn);
        } else if (key == keyEnter) {
            print("\n\n");
            return;
        } else {
            errorBeep();
        }
    }
}
