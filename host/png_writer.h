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

// The PNG file that title saves: made sure of before the reveal starts, written when it has ended, and left
// as it was (or not made at all) when no picture was shown.
class PngOutput {
public:
    PngOutput() = default;
    ~PngOutput();
    PngOutput(const PngOutput&) = delete;
    PngOutput& operator=(const PngOutput&) = delete;

    // Opens the file for writing, creating it if it is not there, without changing it yet; false with a message.
    bool open(const std::string& path, std::string& error);
    // Replaces the file's contents with the 16 KB of mode-4 graphics memory as a 320x200 RGB PNG.
    bool write(const std::vector<uint8_t>& graphicsMemory, std::string& error);
    // Nothing to save: a file that open created goes again; one that was there stays untouched.
    void discard();

private:
    std::string path_;
    int descriptor_ = -1;
    bool created_ = false;
};
