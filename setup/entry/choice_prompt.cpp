// The choice prompt: one key from a set of allowed keys, confirmed with Enter; and the tone for a rejected key.
#include "machine/machine.h"
#include "setup/console/format.h"
#include "setup/console/keys.h"
#include "setup/console/screen.h"
#include "setup/entry/prompts.h"

int16_t askChoice(const char* suggested, const char* allowed, const char* prompt) {
    int16_t answer = static_cast<uint8_t>(suggested[0]);
    print("\n          ");
    print(prompt);
    print("  ");
    // Keys typed while the question was being written are not answers to it.
    discardWaitingKeys();
    printHighlightedInPlace(suggested);
    for (;;) {
        int16_t key = toUpper(readKey());
        if (indexOfChar(key, allowed) != 0) {
            answer = key;
            printHighlightedChar(key);
            // The cursor stays on the answer, where the next key replaces it.
            --screen.cursorColumn;
            setCursor(screen.cursorRow, screen.cursorColumn);
            delay(75);
        } else if (key == keyEnter && answer != 0) {
            print("\n\n");
            return answer;
        } else {
            errorBeep();
        }
    }
}

void errorBeep() {
    // About 542 Hz from the PC's 1,193,182 Hz timer clock.
    tone(2200, 60);
}
