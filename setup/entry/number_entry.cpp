// Number entry: a two-digit number strictly between two bounds, and a code of up to three digits or none.
#include "setup/console/format.h"
#include "setup/console/keys.h"
#include "setup/console/screen.h"
#include "setup/entry/prompts.h"

int16_t askNumber(int16_t value, int16_t low, int16_t high, const char* prompt) {
    // The field starts as the suggested value and keeps the entry of a rejected attempt, which the next attempt
    // then suggests. Typed entries have at most two digits; a suggestion from a block whose page length is over
    // 99 keeps all its digits, so that Enter draws "Value too large." instead of accepting a different number.
    char field[4];
    int16_t shown = value < 0 ? 0 : (value > 999 ? 999 : value);
    int16_t length = 0;
    if (shown / 100 != 0) field[length++] = static_cast<char>('0' + shown / 100);
    if (shown / 10 != 0) field[length++] = static_cast<char>('0' + shown / 10 % 10);
    field[length++] = static_cast<char>('0' + shown % 10);
    field[length] = 0;

    for (;;) {
        int16_t count = 0;
        int16_t shownLength = stringLength(field);
        print("\n\n          ");
        print(prompt);
        print("  ");
        printHighlightedInPlace(field);
        discardWaitingKeys();
        for (;;) {
            int16_t key = toUpper(readKey());
            if (isDigit(key)) {
                field[count++] = static_cast<char>(key);
                field[count] = 0;
                // The blank after the digit clears the second digit of a two-digit suggestion (and the first
                // digit typed also clears the third of a three-digit one).
                printHighlightedChar(key);
                int16_t blanks = (count == 1 && shownLength == 3) ? 2 : 1;
                for (int16_t i = 0; i < blanks; ++i) printHighlightedChar(' ');
                screen.cursorColumn = static_cast<int16_t>(screen.cursorColumn - blanks);
                setCursor(screen.cursorRow, screen.cursorColumn);
                if (count == 2) break;
            } else if (key == keyEnter) {
                break;
            } else {
                errorBeep();
            }
        }
        int16_t entered = parseInteger(field);
        if (entered <= low) {
            print("\n          Value too ");
            print("small.");
        } else if (entered >= high) {
            print("\n          Value too ");
            print("large.");
        } else {
            print("\n\n");
            return entered;
        }
    }
}

int16_t askCode(int16_t low, int16_t high, const char* format, int16_t number) {
    // The one format of setup, "Character code %d:", gives at most 23 characters and the terminator (the
    // number as "-32,768"), well inside these 40 bytes.
    char promptText[40];
    formatText(promptText, format, number);

    for (;;) {
        char digits[4];  // at most three digits and the terminator
        int16_t count = 0;
        // No line break first: the text before the first code ends with one, and so does a rejection.
        print("          ");
        print(promptText);
        print("  ");
        discardWaitingKeys();
        for (;;) {
            int16_t key = toUpper(readKey());
            if (isDigit(key)) {
                digits[count++] = static_cast<char>(key);
                printHighlightedChar(key);
                if (count == 3) break;
            } else if (key == keyEnter || key == keySpace) {
                // An empty entry ends the caller's list; the cursor stays after the prompt.
                if (count == 0) return -1;
                break;
            } else {
                errorBeep();
            }
        }
        digits[count] = 0;
        int16_t entered = parseInteger(digits);
        if (entered < low) {
            print("\n          Value too small.\n");
        } else if (entered > high) {
            print("\n          Value too large.\n");
        } else {
            print("\n");
            return entered;
        }
    }
}
