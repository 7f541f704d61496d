// Machine services shared by setup and title.
#include "machine/machine.h"

DisplayFields display = {0, 0, 80, 79};

void resetDisplayFields() {
    display.videoSegment = 0;
    display.statusPort = 0;
    display.columns = 80;
    display.windowRight = 79;
}

int16_t isMonochrome() {
    return (pc::equipmentList() & 0x30) == 0x30 ? 1 : 0;
}

int16_t getVideoMode() {
    // The high byte holds the columns and the low byte the mode: 0x5003 gives 80 columns and mode
    // 3.
    uint16_t modeAndColumns = pc::getMode();
    display.columns = static_cast<int16_t>(modeAndColumns >> 8);
    return static_cast<int16_t>(modeAndColumns & 0xFF);
}

void setVideoMode(int16_t mode) {
    pc::setMode(static_cast<uint8_t>(mode));
}

int16_t initScreen(int16_t requestedColumns, int16_t graphics) {
    int16_t monochrome = isMonochrome();
    if (monochrome) {
        display.videoSegment = 0xB000;
        display.statusPort = 0x3BA;
    } else {
        display.videoSegment = 0xB800;
        display.statusPort = 0x3DA;
    }
    // This call also refreshes display.columns, which windowRight and the columnsKept test below
    // rely on, so it must come first.
    int16_t mode = getVideoMode();
    display.windowRight = display.columns - 1;

    if (monochrome) {
        if (mode != 7) setVideoMode(7);
        return 7;
    }

    // A request of 0 columns accepts the present width. Asking for 40 in mode 3 at 80 columns
    // fails this test, so columns becomes 40, windowRight 39 and mode 1 is set.
    bool columnsKept = requestedColumns == 0 || requestedColumns == display.columns;
    bool modeFits = graphics ? mode == 4 : (mode == 1 || mode == 3);
    if (columnsKept && modeFits) return mode;

    if (requestedColumns != 0) display.columns = requestedColumns;
    display.windowRight = display.columns - 1;
    // Graphics takes mode 4 whatever the width; for text, 40 columns gives mode 1 and any other
    // width mode 3.
    int16_t newMode = graphics ? 4 : (display.columns - 1 == 39 ? 1 : 3);
    setVideoMode(newMode);
    return newMode;
}

int16_t keyPressed() {
    return pc::keyboardHasKey() ? 1 : 0;
}

void delay(uint16_t units) {
    // The machine runs the count-down loops, so that a wait of the program is one wait of the machine.
    pc::delayUnits(units);
}

void parseFileName(const char* name, pc::Fcb* fcb) {
    fcb->drive = 0;
    for (int i = 0; i < 8; ++i) fcb->name[i] = ' ';
    for (int i = 0; i < 3; ++i) fcb->extension[i] = ' ';

    // Stops at the first dot or at the terminating zero; without a dot the extension stays blank.
    const char* dot = name;
    while (*dot != 0 && *dot != '.') ++dot;

    // Characters from the ninth up to the dot are dropped, so "longfilename.pic" becomes LONGFILE
    // in lower case, with extension "pic".
    for (int i = 0; name + i < dot && i < 8; ++i) fcb->name[i] = static_cast<uint8_t>(name[i]);
    if (*dot == '.') {
        // An extension longer than three characters is cut to its first three.
        const char* extension = dot + 1;
        for (int i = 0; extension[i] != 0 && i < 3; ++i) fcb->extension[i] = static_cast<uint8_t>(extension[i]);
    }
}
