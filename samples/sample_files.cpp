// The bundled sample files, made by the same code wherever they are made: the build (make_samples) writes them
// into build/samples/, and the page makes them in the browser when the user asks for them.
#include "samples/sample_files.h"

#include <cstring>

namespace {

// ---- The title picture: 320x200 at two bits a pixel, stored line after line, band then window ----

class Picture {
public:
    Picture(int width, int height) : width_(width), height_(height), pixels_(width * height, 0) {}
    void set(int x, int y, int colour) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[y * width_ + x] = static_cast<uint8_t>(colour);
    }
    int get(int x, int y) const { return pixels_[y * width_ + x]; }
    // Lines [first, first + count) packed four pixels a byte, leftmost in the high bits.
    void appendPacked(std::vector<uint8_t>& out, int first, int count) const {
        for (int y = first; y < first + count; ++y)
            for (int x = 0; x < width_; x += 4)
                out.push_back(static_cast<uint8_t>(get(x, y) << 6 | get(x + 1, y) << 4 | get(x + 2, y) << 2 |
                                                   get(x + 3, y)));
    }

private:
    int width_, height_;
    std::vector<uint8_t> pixels_;
};

// 5x7 letters of the product name.
struct Glyph {
    char letter;
    const char* rows[7];
};
const Glyph glyphs[] = {
    {'V', {"10001", "10001", "10001", "10001", "10001", "01010", "00100"}},
    {'E', {"11111", "10000", "10000", "11110", "10000", "10000", "11111"}},
    {'L', {"10000", "10000", "10000", "10000", "10000", "10000", "11111"}},
    {'M', {"10001", "11011", "10101", "10101", "10001", "10001", "10001"}},
    {'O', {"01110", "10001", "10001", "10001", "10001", "10001", "01110"}},
    {'R', {"11110", "10001", "10001", "11110", "10100", "10010", "10001"}},
    {'A', {"01110", "10001", "10001", "11111", "10001", "10001", "10001"}},
};

const Glyph& glyphOf(char letter) {
    for (const Glyph& g : glyphs)
        if (g.letter == letter) return g;
    return glyphs[0];
}

// The band, 320x68: "VELMORA" in red letters with a black shadow on brown, a black rule above and below.
Picture makeBand() {
    Picture band(320, 68);
    for (int y = 0; y < 68; ++y)
        for (int x = 0; x < 320; ++x) band.set(x, y, (y < 2 || y > 64) ? 0 : 3);
    const char* name = "VELMORA";
    const int scale = 7;
    const int left = (320 - (7 * 6 - 1) * scale) / 2;
    const int top = (67 - 7 * scale) / 2;
    for (int shadow = 1; shadow >= 0; --shadow) {
        for (int i = 0; name[i] != 0; ++i) {
            const Glyph& g = glyphOf(name[i]);
            for (int row = 0; row < 7; ++row)
                for (int column = 0; column < 5; ++column) {
                    if (g.rows[row][column] != '1') continue;
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx)
                            band.set(left + (i * 6 + column) * scale + dx + 2 * shadow,
                                     top + row * scale + dy + 2 * shadow, shadow ? 0 : 2);
                }
        }
    }
    return band;
}

// The window, 152x120: a night scene of green hills under a red moon, with a few stars.
Picture makeWindow() {
    Picture window(152, 120);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 152; ++x) {
            int hill1 = 78 + (x - 40) * (x - 40) / 90;
            int hill2 = 92 + (x - 120) * (x - 120) / 70;
            int colour = 0;
            if (y >= hill1 || y >= hill2) colour = 1;
            if (y >= 104 && (x + y) % 6 < 3) colour = 3;  // a furrowed field in front
            int dx = x - 108, dy = y - 32;
            if (dx * dx + dy * dy <= 14 * 14) colour = 2;
            if (colour == 0 && ((x * 37 + y * 91) % 211) == 0) colour = 3;
            window.set(x, y, colour);
        }
    // A frame of brown.
    for (int x = 0; x < 152; ++x) window.set(x, 0, 3), window.set(x, 118, 3);
    for (int y = 0; y < 119; ++y) window.set(0, y, 3), window.set(151, y, 3);
    return window;
}

std::vector<uint8_t> titlePicture() {
    std::vector<uint8_t> file;
    makeBand().appendPacked(file, 0, 68);
    makeWindow().appendPacked(file, 0, 120);
    return file;  // 5,440 + 4,560 = 10,000 bytes
}

// ---- The executables: MZ files whose initial stack segment holds the settings block ----

void putWord(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

struct ExecutableLayout {
    uint16_t initialSs;        // paragraphs from the load module's start
    size_t fileBytes;
    size_t blockOffset;        // of the signature, within the search area
    uint32_t fillerSeed;
};

// A settings block: hard disk drive sets, clock on, a parallel printer with 66-line pages and margins 3 and 3.
std::vector<uint8_t> sampleBlock(uint8_t productByte) {
    std::vector<uint8_t> block(45, 0);
    const uint8_t dbSet[4] = {0, 1, 0xFF, 0xFF};
    const uint8_t chpSet[4] = {0, 0xFF, 0xFF, 0xFF};
    std::memcpy(&block[0], dbSet, 4);
    std::memcpy(&block[4], chpSet, 4);
    putWord(block, 8, 0);       // serialParams: parallel
    putWord(block, 10, 0);      // serialPort
    block[12] = 0;              // pauseEachPage
    block[13] = 60;             // linesPerPage
    block[14] = productByte;    // bytes the product owns, carried over unchanged
    block[15] = static_cast<uint8_t>(productByte + 1);
    putWord(block, 16, 3);      // topMargin
    putWord(block, 18, 3);      // bottomMargin
    for (int i = 20; i <= 26; ++i) block[i] = static_cast<uint8_t>(productByte + i);
    block[43] = static_cast<uint8_t>(productByte ^ 0x5A);
    block[44] = 1;              // clockOn
    return block;
}

std::vector<uint8_t> makeExecutable(const ExecutableLayout& layout, uint8_t productByte) {
    const size_t headerBytes = 512;
    std::vector<uint8_t> file(layout.fileBytes);
    // Recognisable filler that never holds the signature pair.
    uint32_t state = layout.fillerSeed;
    for (size_t i = headerBytes; i < file.size(); ++i) {
        state = state * 1103515245u + 12345u;
        file[i] = static_cast<uint8_t>(state >> 16);
        if (file[i] == 0x53 && file[i - 1] == 0xCA) file[i] = 0x52;
    }
    std::fill(file.begin(), file.begin() + headerBytes, 0);
    // The MZ header: 32 paragraphs long, no relocations.
    file[0] = 'M';
    file[1] = 'Z';
    putWord(file, 2, static_cast<uint16_t>(file.size() % 512));
    putWord(file, 4, static_cast<uint16_t>((file.size() + 511) / 512));
    putWord(file, 6, 0);                     // relocation entries
    putWord(file, 8, headerBytes / 16);      // header paragraphs
    putWord(file, 10, 0x0010);               // minimum extra paragraphs
    putWord(file, 12, 0xFFFF);               // maximum extra paragraphs
    putWord(file, 14, layout.initialSs);
    putWord(file, 16, 0x0800);               // initial SP
    putWord(file, 20, 0);                    // initial IP
    putWord(file, 22, 0);                    // initial CS
    putWord(file, 24, 0x1C);                 // relocation table offset
    // The entry point ends the program at once: mov ax,4C00h / int 21h.
    const uint8_t code[] = {0xB8, 0x00, 0x4C, 0xCD, 0x21};
    std::memcpy(&file[headerBytes], code, sizeof code);

    size_t searchArea = 16 * (static_cast<size_t>(layout.initialSs) + 32);
    size_t signature = searchArea + layout.blockOffset;
    file[signature] = 0xCA;
    file[signature + 1] = 0x53;
    std::vector<uint8_t> block = sampleBlock(productByte);
    std::memcpy(&file[signature + 2], block.data(), block.size());
    return file;
}

// A search area of 2,560 bytes at 16 x (0x0400 + 32).
std::vector<uint8_t> velExe() { return makeExecutable({0x0400, 24000, 0x1A0, 0x5EED1234u}, 0x20); }

// A search area of 768 bytes at 16 x (0x0200 + 32).
std::vector<uint8_t> kelpExe() { return makeExecutable({0x0200, 12000, 0x040, 0x0BADF00Du}, 0x40); }

}  // namespace

const SampleFile sampleFiles[sampleFileCount] = {{"vel.exe", velExe}, {"kelp.exe", kelpExe},
                                                 {"veltitle.pic", titlePicture}};
