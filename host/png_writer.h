// The 320x200 four-colour screen saved as an RGB PNG.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    uint8_t red, green, blue;
};

// Palette 0 on a black background: 0 black, 1 green, 2 red, 3 brown.
extern const std::array<Rgb, 4> paletteZero;

// The colour index (0 to 3) of pixel (x, y) in mode-4 graphics memory (even lines at 0000h, odd at 2000h).
uint8_t graphicsPixel(const std::vector<uint8_t>& graphicsMemory, int x, int y);

// Whether a PNG can be saved at the path, found out before the reveal starts: an existing file must be a
// regular file open to writing (it is not changed), a new one creatable (it is made and removed again, so that
// a run that ends early leaves nothing behind). False with a message.
bool pngCanBeSaved(const std::string& path, std::string& error);

// Writes the 16 KB of mode-4 graphics memory as a 320x200 RGB PNG; false (with errno-style message) on failure.
bool writeGraphicsPng(const std::vector<uint8_t>& graphicsMemory, const std::string& path, std::string& error);
