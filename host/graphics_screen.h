// The 320x200 four-colour screen of mode 4: its pixels in graphics memory and the colours of palette 0.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct Rgb {
    uint8_t red, green, blue;
};

// Palette 0 on a black background: 0 black, 1 green, 2 red, 3 brown.
extern const std::array<Rgb, 4> paletteZero;

// The colour index (0 to 3) of pixel (x, y) in mode-4 graphics memory (even lines at 0000h, odd at 2000h).
uint8_t graphicsPixel(const std::vector<uint8_t>& graphicsMemory, int x, int y);
