// The 320x200 four-colour screen saved as an RGB PNG.
#include "host/png_writer.h"

#include <png.h>

#include <cstdio>
#include <cstring>

const std::array<Rgb, 4> paletteZero = {{{0, 0, 0}, {0, 170, 0}, {170, 0, 0}, {170, 85, 0}}};

uint8_t graphicsPixel(const std::vector<uint8_t>& memory, int x, int y) {
    size_t offset = static_cast<size_t>(80 * (y / 2) + 0x2000 * (y % 2) + x / 4);
    return static_cast<uint8_t>((memory[offset] >> (6 - 2 * (x % 4))) & 3);
}

bool writeGraphicsPng(const std::vector<uint8_t>& memory, const std::string& path, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        error = path + ": cannot write the PNG";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, 320, 200, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(320 * 3);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const Rgb& colour = paletteZero[graphicsPixel(memory, x, y)];
            row[3 * x] = colour.red;
            row[3 * x + 1] = colour.green;
            row[3 * x + 2] = colour.blue;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    bool closed = std::fclose(file) == 0;
    if (!closed) error = path + ": " + std::strerror(errno);
    return closed;
}
