// The 320x200 four-colour screen of mode 4: pixels and palette 0.
#include "host/graphics_screen.h"

#include <cstddef>

const std::array<Rgb, 4> paletteZero = {{{0, 0, 0}, {0, 170, 0}, {170, 0, 0}, {170, 85, 0}}};

uint8_t graphicsPixel(const std::vector<uint8_t>& memory, int x, int y) {
    size_t offset = static_cast<size_t>(80 * (y / 2) + 0x2000 * (y % 2) + x / 4);
    return static_cast<uint8_t>((memory[offset] >> (6 - 2 * (x % 4))) & 3);
}
