// PC screen colours as terminal colours.
#include "host/colour_table.h"

namespace {

// The terminal's colour number (ANSI order: black, red, green, yellow, blue, magenta, cyan, white) of each of
// the PC's eight base colours (black, blue, green, cyan, red, magenta, brown, light grey).
constexpr int ansiOfPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int rgbValue(const Rgb& colour) { return (colour.red << 16) | (colour.green << 8) | colour.blue; }

int distance(const Rgb& a, const Rgb& b) {
    int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

// Brightness in 0 to 255, for telling on a monochrome terminal which of two colours is the lighter.
int luminance(const Rgb& colour) { return (299 * colour.red + 587 * colour.green + 114 * colour.blue) / 1000; }

// The entries 16 to 255 of the xterm palette: a cube of six levels per primary, then 24 greys.
Rgb xtermColour(int number) {
    static const uint8_t levels[6] = {0, 95, 135, 175, 215, 255};
    if (number >= 232) {
        uint8_t grey = static_cast<uint8_t>(8 + 10 * (number - 232));
        return {grey, grey, grey};
    }
    int cube = number - 16;
    return {levels[cube / 36], levels[(cube / 6) % 6], levels[cube % 6]};
}

CellStyle monochromeAdapterStyle(uint8_t attribute) {
    CellStyle style;
    bool intense = (attribute & 0x08) != 0;
    bool blinking = (attribute & 0x80) != 0;
    if ((attribute & 0x77) == 0x00) {
        // Black on black (00, 08, 80, 88): the MDA shows nothing.
        style.hidden = true;
    } else if ((attribute & 0x77) == 0x70) {
        // Black on the background colour 7: reverse video (70, 78, F0, F8).
        style.reverse = true;
        style.blink = blinking;
    } else {
        // Foreground 1 draws the underline (01, 09, 81, 89, ...); every other combination is normal text.
        style.underline = (attribute & 0x07) == 0x01;
        style.bold = intense;
        style.blink = blinking;
    }
    return style;
}

CellStyle monochromeTerminalStyle(uint8_t attribute) {
    CellStyle style;
    const Rgb& foreground = textColours[attribute & 0x0F];
    const Rgb& background = textColours[(attribute >> 4) & 0x07];
    style.blink = (attribute & 0x80) != 0;
    if (rgbValue(foreground) == rgbValue(background)) {
        style.hidden = true;
        style.blink = false;
    } else if (luminance(background) > luminance(foreground)) {
        style.reverse = true;
    } else {
        // Bright colours (8 to 15) stand out as bold, except dark grey, which is dimmer than the normal grey.
        style.bold = (attribute & 0x08) != 0 && (attribute & 0x0F) != 0x08;
    }
    return style;
}

}  // namespace

const Rgb textColours[16] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},  {170, 0, 0},     {170, 0, 170},
    {170, 85, 0},    {170, 170, 170}, {85, 85, 85},    {85, 85, 255},  {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};

CellStyle styleOfAttribute(uint8_t attribute, Adapter adapter, TerminalColours colours) {
    if (adapter == Adapter::monochrome) return monochromeAdapterStyle(attribute);
    if (colours == TerminalColours::none) return monochromeTerminalStyle(attribute);

    CellStyle style;
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    style.blink = (attribute & 0x80) != 0;
    switch (colours) {
        case TerminalColours::direct:
            // Colour numbers 8 to 15 of a direct-colour terminal are tiny RGB values, so every colour is RGB.
            style.foreground = rgbValue(textColours[foreground]);
            style.background = rgbValue(textColours[background]);
            break;
        case TerminalColours::eight:
            style.foreground = ansiOfPcColour[foreground & 0x07];
            style.bold = (foreground & 0x08) != 0;
            style.background = ansiOfPcColour[background];
            break;
        default:
            style.foreground = ansiOfPcColour[foreground & 0x07] + (foreground & 0x08);
            style.background = ansiOfPcColour[background];
            break;
    }
    return style;
}

int terminalColourOf(const Rgb& colour, TerminalColours colours) {
    switch (colours) {
        case TerminalColours::none:
            return -1;
        case TerminalColours::direct:
            return rgbValue(colour);
        case TerminalColours::palette256: {
            // The cube and the greys have fixed values; 0 to 15 follow the terminal's theme and are not used.
            int best = 16;
            for (int number = 17; number < 256; ++number)
                if (distance(xtermColour(number), colour) < distance(xtermColour(best), colour)) best = number;
            return best;
        }
        default: {
            int count = colours == TerminalColours::eight ? 8 : 16;
            int best = 0;
            for (int index = 1; index < count; ++index)
                if (distance(textColours[index], colour) < distance(textColours[best], colour)) best = index;
            return ansiOfPcColour[best & 0x07] + (best & 0x08);
        }
    }
}
