// The 320x200 four-colour screen saved as an RGB PNG.
#include "host/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Writes the PNG to an open stdio file; false when libpng or the file reports a failure.
bool writePng(const std::vector<uint8_t>& memory, FILE* file) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // With null handlers libpng reports an error in the calls below by jumping back to this
    // setjmp, which then returns nonzero; failed creation and failed writing so share one cleanup.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, 320, 200, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One row of 960 bytes serves all 200 lines; pixel 319 fills bytes 957 to 959.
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
    return true;
}

}  // namespace

bool pngCanBeSaved(const std::string& path, std::string& error) {
    struct stat status;
    bool exists = stat(path.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    // An existing file is opened without O_TRUNC, which keeps its contents. O_EXCL makes the open
    // fail if something has appeared at the path since stat, so the unlink below is reached only
    // for a file that this call created.
    int descriptor = ::open(path.c_str(), exists ? O_WRONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    ::close(descriptor);
    if (!exists) unlink(path.c_str());
    return true;
}

// Opening with "wb" empties an existing file at once, so a failure after that does not bring the
// old picture back.
bool writeGraphicsPng(const std::vector<uint8_t>& memory, const std::string& path, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bool written = writePng(memory, file);
    // stdio may still hold bytes that writePng counted as written; flushing brings out an error
    // such as a full disk.
    bool flushed = std::fflush(file) == 0;
    int flushError = errno;
    // Closed whatever the earlier results were, so a failed write does not leak the stream.
    bool closed = std::fclose(file) == 0;
    if (!written || !flushed || !closed) {
        error = path + ": " + (flushed && closed ? std::string("cannot write the PNG") : std::strerror(flushError));
        return false;
    }
    return true;
}
