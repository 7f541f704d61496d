// The exports through which the page's script puts the page's files in and takes them out, and the C library's
// file calls over those files, for the code that reaches a disk image through a descriptor (the image, its volume,
// its journal): the module is linked without emscripten's file system.
#include <emscripten.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/json.h"
#include "web/page_files.h"

namespace {

// An open descriptor: of a file (the file it opened, whatever takes its name later) or of a directory.
struct Open {
    std::string path;
    std::shared_ptr<PageFile> file;
    int flags = 0;
    uint64_t position = 0;
};
std::map<int, Open> descriptors;
int nextDescriptor = 3;

int failed(int error) {
    errno = error;
    return -1;
}

// The path that a name given relative to a directory descriptor stands for; empty for a descriptor that is none.
std::string pathAt(int directory, const char* name) {
    if (name[0] == '/' || directory == AT_FDCWD) return absolutePagePath(name);
    auto open = descriptors.find(directory);
    if (open == descriptors.end() || open->second.file) return {};
    return absolutePagePath(open->second.path + "/" + name);
}

void describe(const std::string& path, const PageFile* file, struct stat* status) {
    std::memset(status, 0, sizeof *status);
    status->st_dev = 1;
    status->st_nlink = 1;
    if (file == nullptr) {
        status->st_mode = S_IFDIR | 0755;
        status->st_ino = std::hash<std::string>{}(path);
        return;
    }
    status->st_mode = S_IFREG | 0644;
    status->st_ino = file->serial;
    status->st_size = static_cast<off_t>(file->bytes.size());
    status->st_mtime = file->modified;
}

int describePath(const std::string& path, struct stat* status) {
    if (path.empty()) return failed(EBADF);
    auto found = pageFiles().find(path);
    if (found != pageFiles().end()) {
        describe(path, found->second.get(), status);
        return 0;
    }
    if (pageDirectories().count(path) == 0) return failed(ENOENT);
    describe(path, nullptr, status);
    return 0;
}

Open* openFile(int descriptor) {
    auto open = descriptors.find(descriptor);
    return open == descriptors.end() ? nullptr : &open->second;
}

// Where the page passes texts and bytes: the page calls the exports while a run sleeps too.
std::vector<uint8_t> given;
std::string listing;

}  // namespace

extern "C" {

// The page puts a file in: velmora_file_buffer(size) gives the bytes' place, the page fills it, and
// velmora_file_put(path) puts them under the path.
EMSCRIPTEN_KEEPALIVE uint8_t* velmora_file_buffer(int size) {
    given.assign(static_cast<size_t>(size), 0);
    return given.data();
}

EMSCRIPTEN_KEEPALIVE void velmora_file_put(const char* path) {
    putPageFile(path, std::move(given));
    given.clear();
}

// The bytes of the file at the path: their place, and their count (-1 when there is no such file).
EMSCRIPTEN_KEEPALIVE const uint8_t* velmora_file_bytes(const char* path) {
    auto found = pageFiles().find(absolutePagePath(path));
    return found == pageFiles().end() ? nullptr : found->second->bytes.data();
}

EMSCRIPTEN_KEEPALIVE int velmora_file_size(const char* path) {
    auto found = pageFiles().find(absolutePagePath(path));
    return found == pageFiles().end() ? -1 : static_cast<int>(found->second->bytes.size());
}

EMSCRIPTEN_KEEPALIVE void velmora_file_remove(const char* path) {
    pageFiles().erase(absolutePagePath(path));
}

// The names of the files in the directory, as JSON.
EMSCRIPTEN_KEEPALIVE const char* velmora_file_list(const char* directory) {
    std::vector<std::string> names;
    for (const auto& [path, file] : pageFiles())
        if (directoryOf(path) == absolutePagePath(directory)) names.push_back(nameOf(path));
    listing = jsonList(names);
    return listing.c_str();
}

// The C library's file calls over the page's files. One run at a time uses them, so a lock is always taken.

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    int mode = (flags & O_CREAT) != 0 ? va_arg(arguments, int) : 0;
    va_end(arguments);
    return openat(AT_FDCWD, path, flags, mode);
}

int openat(int directory, const char* name, int flags, ...) {
    std::string path = pathAt(directory, name);
    if (path.empty()) return failed(EBADF);
    auto found = pageFiles().find(path);
    std::shared_ptr<PageFile> file;
    if (found != pageFiles().end()) {
        if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) return failed(EEXIST);
        if ((flags & O_DIRECTORY) != 0) return failed(ENOTDIR);
        file = found->second;
        if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY) file->bytes.clear();
    } else if (pageDirectories().count(path) != 0) {
        if ((flags & O_ACCMODE) != O_RDONLY) return failed(EISDIR);
    } else if ((flags & O_CREAT) != 0 && (flags & O_DIRECTORY) == 0) {
        if (pageDirectories().count(directoryOf(path)) == 0) return failed(ENOENT);
        file = putPageFile(path, {});
    } else {
        return failed(ENOENT);
    }
    descriptors[nextDescriptor] = Open{path, file, flags, 0};
    return nextDescriptor++;
}

int close(int descriptor) {
    return descriptors.erase(descriptor) != 0 ? 0 : failed(EBADF);
}

ssize_t pread(int descriptor, void* bytes, size_t count, off_t offset) {
    Open* open = openFile(descriptor);
    if (open == nullptr) return failed(EBADF);
    if (!open->file) return failed(EISDIR);
    const std::vector<uint8_t>& held = open->file->bytes;
    if (offset < 0) return failed(EINVAL);
    if (static_cast<uint64_t>(offset) >= held.size()) return 0;
    size_t got = std::min(count, held.size() - static_cast<size_t>(offset));
    std::memcpy(bytes, held.data() + offset, got);
    return static_cast<ssize_t>(got);
}

ssize_t pwrite(int descriptor, const void* bytes, size_t count, off_t offset) {
    Open* open = openFile(descriptor);
    if (open == nullptr || (open->flags & O_ACCMODE) == O_RDONLY) return failed(EBADF);
    if (!open->file) return failed(EISDIR);
    if (offset < 0) return failed(EINVAL);
    std::vector<uint8_t>& held = open->file->bytes;
    if (held.size() < static_cast<size_t>(offset) + count) held.resize(static_cast<size_t>(offset) + count);
    std::memcpy(held.data() + offset, bytes, count);
    open->file->modified = time(nullptr);
    return static_cast<ssize_t>(count);
}

off_t lseek(int descriptor, off_t offset, int whence) {
    Open* open = openFile(descriptor);
    if (open == nullptr) return failed(EBADF);
    off_t base = whence == SEEK_SET ? 0
                 : whence == SEEK_CUR ? static_cast<off_t>(open->position)
                 : open->file ? static_cast<off_t>(open->file->bytes.size()) : 0;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return failed(EINVAL);
    if (base + offset < 0) return failed(EINVAL);
    open->position = static_cast<uint64_t>(base + offset);
    return base + offset;
}

int fstat(int descriptor, struct stat* status) {
    Open* open = openFile(descriptor);
    if (open == nullptr) return failed(EBADF);
    describe(open->path, open->file.get(), status);
    return 0;
}

int fstatat(int directory, const char* name, struct stat* status, int) {
    return describePath(pathAt(directory, name), status);
}

int stat(const char* path, struct stat* status) {
    return describePath(absolutePagePath(path), status);
}

int lstat(const char* path, struct stat* status) {
    return describePath(absolutePagePath(path), status);
}

int fcntl(int descriptor, int command, ...) {
    Open* open = openFile(descriptor);
    if (open == nullptr) return failed(EBADF);
    if (command == F_GETFL) return open->flags;
    if (command == F_GETFD || command == F_SETFD) return 0;
    return failed(EINVAL);
}

int flock(int descriptor, int) {
    return openFile(descriptor) != nullptr ? 0 : failed(EBADF);
}

// The page's memory is where its files end up: there is nothing further to flush them to.
int fsync(int descriptor) {
    return openFile(descriptor) != nullptr ? 0 : failed(EBADF);
}

int fdatasync(int descriptor) {
    return fsync(descriptor);
}

int ftruncate(int descriptor, off_t size) {
    Open* open = openFile(descriptor);
    if (open == nullptr || !open->file || (open->flags & O_ACCMODE) == O_RDONLY) return failed(EBADF);
    if (size < 0) return failed(EINVAL);
    open->file->bytes.resize(static_cast<size_t>(size));
    return 0;
}

int unlinkat(int directory, const char* name, int) {
    std::string path = pathAt(directory, name);
    if (path.empty()) return failed(EBADF);
    return pageFiles().erase(path) != 0 ? 0 : failed(ENOENT);
}

int unlink(const char* path) {
    return unlinkat(AT_FDCWD, path, 0);
}

int mkdir(const char* path, mode_t) {
    return pageDirectories().insert(absolutePagePath(path)).second ? 0 : failed(EEXIST);
}

// The page's files hold no links: a path that names a file or a directory is its own real path.
char* realpath(const char* path, char* resolved) {
    std::string real = absolutePagePath(path);
    if (pageFiles().count(real) == 0 && pageDirectories().count(real) == 0) {
        errno = ENOENT;
        return nullptr;
    }
    if (resolved == nullptr) return strdup(real.c_str());
    std::strncpy(resolved, real.c_str(), PATH_MAX - 1);
    resolved[PATH_MAX - 1] = '\0';
    return resolved;
}

}  // extern "C"
