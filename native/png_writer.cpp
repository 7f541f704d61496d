// The 320x200 four-colour screen saved as an RGB PNG.
#include "native/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// The line for a failed call on the path: the system's words for errno, which the failure carries, or the words
// given where the call set none.
Failure failureOf(const std::string& path, int error, const char* otherwise = "") {
    return Failure{path + ": " + (error != 0 ? std::strerror(error) : otherwise), error};
}

// Writes the PNG to an open stdio file; when libpng or the file reports a failure, the system's words for it (libpng
// gives up on the first failed write, and errno still tells why: a full disk, a limit).
ErrorOr<void> writePng(const std::vector<uint8_t>& memory, FILE* file, const std::string& path) {
    errno = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        int cause = errno;
        png_destroy_write_struct(&png, &info);
        return failureOf(path, cause, "cannot write the PNG");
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
    return {};
}

// Writes the PNG into the open descriptor, flushes it to the disk and closes it, however it goes.
ErrorOr<void> writeAndFlush(const std::vector<uint8_t>& memory, int descriptor, const std::string& path) {
    FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        Failure failure = failureOf(path, errno);
        close(descriptor);
        return failure;
    }
    ErrorOr<void> written = writePng(memory, file, path);
    if (written && (std::fflush(file) != 0 || fsync(fileno(file)) != 0))
        written = failureOf(path, errno, "cannot write the PNG");
    if (std::fclose(file) != 0 && written) written = failureOf(path, errno, "cannot write the PNG");
    return written;
}

}  // namespace

ErrorOr<void> pngCanBeSaved(const std::string& path) {
    struct stat status;
    bool exists = stat(path.c_str(), &status) == 0;
    int statError = exists ? 0 : errno;
    // A link that leads nowhere would be refused by the exclusive create below as a file that exists: its own
    // words name it instead, and the PNG is not made at a place that the link points to.
    if (statError == ENOENT && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        std::string target(4096, '\0');
        ssize_t length = readlink(path.c_str(), target.data(), target.size());
        target.resize(length > 0 ? static_cast<size_t>(length) : 0);
        return Failure{path + ": a symbolic link to " + target + ", which does not exist"};
    }
    if (statError != 0 && statError != ENOENT) {
        return failureOf(path, statError);
    }
    if (exists && !S_ISREG(status.st_mode)) {
        return Failure{path + ": not a regular file"};
    }
    int descriptor = ::open(path.c_str(), exists ? O_WRONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) return failureOf(path, errno);
    ::close(descriptor);
    if (!exists) unlink(path.c_str());
    return {};
}

ErrorOr<void> writeGraphicsPng(const std::vector<uint8_t>& memory, const std::string& path) {
    // The PNG goes to a new file beside the one it replaces, which takes its name only once it is whole on the
    // disk: a full disk or a limit on the way leaves the old file as it was. A link is followed to its file.
    std::error_code noTarget;
    std::filesystem::path target = std::filesystem::exists(path, noTarget)
                                       ? std::filesystem::canonical(path, noTarget)
                                       : std::filesystem::path(path);
    if (noTarget) target = path;
    std::filesystem::path directory = target.parent_path().empty() ? "." : target.parent_path();
    std::string temporary = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    // A file-size limit then fails the write instead of ending the program with the temporary file left behind.
    signal(SIGXFSZ, SIG_IGN);
    int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) return failureOf(path, errno);
    // The mode of the file replaced, or of a new file as the umask makes it.
    struct stat status;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, stat(target.c_str(), &status) == 0 ? status.st_mode & 07777 : 0666 & ~mask);
    ErrorOr<void> written = writeAndFlush(memory, descriptor, path);
    if (written && rename(temporary.c_str(), target.c_str()) != 0) written = failureOf(path, errno);
    if (!written) unlink(temporary.c_str());
    return written;
}
