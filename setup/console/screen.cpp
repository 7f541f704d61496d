// The screen writer of setup: cells stored in retraces, "%" highlighting, paced lines and the blanked scroll.
#include "setup/console/screen.h"

#include "machine/machine.h"
#include "pc/pc.h"

ScreenState screen = {0, 0, 24, 24, 0, 1, -1, 0, 0, 0};

namespace {

// The text that printHighlightedChar prints: the character and its terminator.
char oneCharacter[2] = {' ', 0};

constexpr uint16_t colourSegment = 0xB800;
constexpr uint16_t colourStatusPort = 0x3DA;
constexpr uint16_t colourModeControlPort = 0x3D8;
constexpr uint8_t retraceBit = 0x01;
constexpr uint8_t verticalRetraceBit = 0x08;
// Mode control values: 80x25 text and blink, with the video signal off (and colour burst off) or on.
constexpr uint8_t modeControlVideoOff = 0x25;
constexpr uint8_t modeControlVideoOn = 0x29;
constexpr uint8_t blank = 0x20;
constexpr int16_t defaultFillAttribute = 7;

// Stores one byte of video memory inside a horizontal retrace, so that the colour adapter shows no snow.
// Interrupts stay off from the moment the display was seen active until the byte is stored, so that no timer
// or keyboard interrupt can push the store out of the retrace it waited for.
void storeInRetrace(uint16_t offset, uint8_t value) {
    uint16_t statusPort = display.statusPort;
    while (pc::inPort(statusPort) & retraceBit) {
    }
    pc::disableInterrupts();
    while (!(pc::inPort(statusPort) & retraceBit)) {
    }
    pc::writeByte(display.videoSegment, offset, value);
    pc::enableInterrupts();
}

// A scroll blanks the display only where the mode control port is the colour adapter's in 80 columns.
bool blanksAroundScroll() {
    return display.videoSegment == colourSegment && display.columns == 80;
}

}  // namespace

void startScreen() {
    // The start values of the writer fields, as the program image holds them when DOS loads it.
    screen = ScreenState{0, 0, 24, 24, 0, 1, -1, 0, 0, 0};
    oneCharacter[0] = ' ';
    oneCharacter[1] = 0;

    initScreen(80, 0);
    uint16_t cursor = getCursor();
    screen.cursorColumn = static_cast<int16_t>(cursor & 0xFF);
    screen.cursorRow = static_cast<int16_t>(cursor >> 8);
    setCursor(screen.cursorRow, screen.cursorColumn);

    screen.fillAttribute = readAttribute(screen.cursorRow, screen.cursorColumn);
    int16_t foreground = screen.fillAttribute & 0x0F;
    // Black or bright white text would vanish or glare: such screens get light grey text.
    if (foreground == 0 || foreground == 15) foreground = 7;
    screen.normalAttribute = static_cast<int16_t>((screen.fillAttribute & 0xF0) + foreground);
    // A background of brown, grey or with the blink bit set is replaced by blue.
    if (screen.normalAttribute > 0x60) screen.normalAttribute = static_cast<int16_t>(0x10 + foreground);
    screen.highlightAttribute = static_cast<int16_t>((screen.normalAttribute & 0xF0) + 0x0F);
}

void print(const char* text) {
    for (const char* next = text; *next != 0; ++next) {
        uint8_t byte = static_cast<uint8_t>(*next);
        if (byte == '%') {
            screen.highlightFlag = screen.highlightFlag ? 0 : 1;
        } else if (byte == '\n') {
            setCursor(screen.cursorRow, screen.cursorColumn);
            delay(75);
            newLine();
        } else {
            // A filled line wraps only when a further character comes, so a full line and "\n" break once.
            if (screen.cursorColumn > display.windowRight) newLine();
            int16_t attribute = screen.highlightFlag ? screen.highlightAttribute : screen.normalAttribute;
            putCell(static_cast<uint8_t>(attribute), byte);
            ++screen.cursorColumn;
        }
    }
    setCursor(screen.cursorRow, screen.cursorColumn);
}

void printHighlighted(const char* text) {
    screen.highlightFlag = 1;
    print(text);
    screen.highlightFlag = 0;
}

void printHighlightedChar(int16_t character) {
    oneCharacter[0] = static_cast<char>(character & 0xFF);
    screen.highlightFlag = 1;
    print(oneCharacter);
    screen.highlightFlag = 0;
}

void printHighlightedInPlace(const char* text) {
    screen.highlightFlag = 1;
    int16_t column = screen.cursorColumn;
    print(text);
    screen.cursorColumn = column;
    setCursor(screen.cursorRow, screen.cursorColumn);
    screen.highlightFlag = 0;
}

void newLine() {
    if (screen.cursorRow < screen.windowBottom) {
        ++screen.cursorRow;
    } else if (screen.scrollFlag) {
        bool blanking = blanksAroundScroll();
        if (blanking) videoOff();
        scrollUp(1, screen.windowTop, screen.windowLeft, screen.windowBottom, display.windowRight);
        int16_t fill = screen.fillAttribute < 0 ? defaultFillAttribute : screen.fillAttribute;
        blankArea(fill, screen.windowBottom, screen.windowLeft, screen.windowBottom, display.windowRight);
        if (blanking) videoOn();
    }
    screen.cursorColumn = screen.windowLeft;
}

void putCell(uint8_t attribute, uint8_t character) {
    uint16_t offset = cellOffset(screen.cursorRow, screen.cursorColumn);
    storeInRetrace(static_cast<uint16_t>(offset + 1), attribute);
    storeInRetrace(offset, character);
}

uint16_t cellOffset(int16_t row, int16_t column) {
    // Row and columns are both below 256, so the product is formed from their low bytes.
    uint16_t rowStart = static_cast<uint16_t>(static_cast<uint8_t>(row) * static_cast<uint8_t>(display.columns));
    return static_cast<uint16_t>((rowStart + column) * 2);
}

int16_t readAttribute(int16_t row, int16_t column) {
    return pc::readByte(display.videoSegment, static_cast<uint16_t>(cellOffset(row, column) + 1));
}

void blankArea(int16_t attribute, int16_t top, int16_t left, int16_t bottom, int16_t right) {
    uint16_t cell = static_cast<uint16_t>(((attribute & 0xFF) << 8) | blank);
    for (int16_t row = top; row <= bottom; ++row) {
        uint16_t offset = cellOffset(row, left);
        for (int16_t column = left; column <= right; ++column) {
            pc::writeWord(display.videoSegment, offset, cell);
            offset = static_cast<uint16_t>(offset + 2);
        }
    }
}

void scrollUp(int16_t lines, int16_t top, int16_t left, int16_t bottom, int16_t right) {
    uint16_t cellsPerRow = static_cast<uint16_t>(right - left + 1);
    for (int16_t row = top; row <= bottom - lines; ++row) {
        pc::moveWords(display.videoSegment, cellOffset(row, left), cellOffset(static_cast<int16_t>(row + lines), left),
                      cellsPerRow);
    }
}

void videoOff() {
    // Switching the signal off inside a vertical retrace keeps the blanking from tearing the picture.
    while (!(pc::inPort(colourStatusPort) & verticalRetraceBit)) {
    }
    pc::outPort(colourModeControlPort, modeControlVideoOff);
}

void videoOn() {
    pc::outPort(colourModeControlPort, modeControlVideoOn);
}

uint16_t getCursor() {
    return pc::getCursorPosition();
}

void setCursor(int16_t row, int16_t column) {
    pc::setCursorPosition(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}
