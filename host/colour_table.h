// PC screen colours as terminal colours: text attributes of the CGA and the MDA, and the mode-4 palette.
#pragma once

#include <cstdint>

#include "host/graphics_screen.h"
#include "pc/emulated/emulated_pc.h"

// What the terminal can show, from its terminfo entry.
enum class TerminalColours {
    none,        // a monochrome terminal: bold, underline, reverse and blink only
    eight,       // colours 0 to 7; bright foregrounds as bold
    sixteen,     // colours 0 to 15
    palette256,  // the xterm palette: 0 to 15 as the terminal's own, then a 6x6x6 cube and greys
    direct,      // colour numbers are 0xRRGGBB values
};

// How one screen cell is drawn. Colour numbers are the terminal's; -1 is the terminal's default colour.
struct CellStyle {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool underline = false;
    bool reverse = false;
    bool blink = false;
    bool hidden = false;  // the PC shows nothing of the character (drawn as a blank)
    bool operator==(const CellStyle&) const = default;
};

// The style of a text attribute byte on the adapter. The colour adapter's bits 0-3 are the foreground,
// 4-6 the background and 7 blink (the BIOS leaves blink enabled); the monochrome adapter knows normal, bright,
// underline, reverse and blank, each of them blinking with bit 7, in the terminal's own colours.
CellStyle styleOfAttribute(uint8_t attribute, Adapter adapter, TerminalColours colours);

// The terminal colour nearest to a colour of the PC's screen (-1 on a monochrome terminal).
int terminalColourOf(const Rgb& colour, TerminalColours colours);

// The 16 colours of the colour adapter's text modes, in the PC's order (0 black, 1 blue, ... 15 white).
extern const Rgb textColours[16];
