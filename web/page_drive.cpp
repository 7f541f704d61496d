// The page's drive, and what the page's script asks of disk images: whether a file is one, what its folders hold,
// which image is in the drive, the next one put in at a disk prompt, a file copied out of one.
#include "web/page_drive.h"

#include <emscripten.h>

#include <functional>
#include <string>
#include <vector>

#include "host/json.h"
#include "pc/emulated/fat_volume.h"
#include "pc/emulated/image_drive.h"
#include "web/memory_drive.h"
#include "web/page_files.h"

namespace {

// The directory that the page fills with the user's files: the current directory of the default drive, unless
// an image is in the drive.
constexpr const char* diskDirectory = "/disk";

// The image in the drive (its path among the page's files), and the folder inside it; no path: the files.
std::string imagePath;
std::string imageFolder;

std::string report;

// The page names an image by its file's name; the page's files keep it under /images/.
std::string shownName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

ImageDisk diskOf(std::shared_ptr<DiskImage> image, const std::string& folder) {
    std::string location = shownName(image->path()) + ":" + (folder.empty() ? "" : "/" + folder);
    return ImageDisk{std::move(image), 0, folder, location};
}

EM_JS(void, pageDiskChanged, (const char* inDrive), { Module.velmoraPage.diskChanged(UTF8ToString(inDrive)); });

// Every folder of a volume, from the root down, with the listing of each.
void walkFolders(const FatVolume& volume, const std::string& folder, std::vector<std::string>& folders, int depth) {
    folders.push_back(folder);
    auto entries = volume.list(folder);
    if (!entries || depth > 16) return;
    for (const FatEntry& entry : *entries)
        if (entry.isDirectory()) walkFolders(volume, pathInImage(folder, entry.name), folders, depth + 1);
}

}  // namespace

PcOptions pagePcOptions(int driveLetter) {
    PcOptions options;
    options.directory = diskDirectory;
    options.driveLetter = static_cast<char>(driveLetter);
    if (imagePath.empty()) {
        options.drive = std::make_shared<MemoryDrive>(diskDirectory);
        return options;
    }
    auto opened = DiskImage::open(imagePath);
    std::shared_ptr<DiskImage> image = opened ? opened.value() : nullptr;
    // An image that the page cannot open (the page wrote it, so it always can) leaves a drive that finds nothing.
    if (image)
        options.drive = std::make_shared<ImageDrive>(std::vector<ImageDisk>{diskOf(image, imageFolder)});
    else
        options.drive = std::make_shared<MemoryDrive>(imagePath);
    options.diskChanged = [](const std::string& inDrive) { pageDiskChanged(inDrive.c_str()); };
    return options;
}

extern "C" {

// Where the page puts the texts it passes to the functions below: the page calls them while a run sleeps too, so
// they take nothing from the stack that the sleeping run will come back to.
EMSCRIPTEN_KEEPALIVE char* velmora_argument(int index) {
    static char texts[4][4096];
    return texts[index & 3];
}

// The drive of the runs from now on: the image at the path with the folder inside it, or, with no path, the files
// in the page's directory.
EMSCRIPTEN_KEEPALIVE void velmora_use_image(const char* path, const char* folder) {
    imagePath = path;
    imageFolder = folder;
}

// What the image at the path holds, as JSON: "error" when it is no FAT12 or FAT16 disk image the programs read;
// otherwise its "format", its "folders" (every folder from the root, "" for the root) and the "entries" of the
// folder asked for (name, size, whether a directory; an unreadable folder gives "folderError").
EMSCRIPTEN_KEEPALIVE const char* velmora_image_listing(const char* path, const char* folder) {
    auto opened = DiskImage::open(path);
    if (!opened) {
        report = "{\"error\":" + jsonString(opened.error()) + "}";
        return report.c_str();
    }
    std::shared_ptr<DiskImage> image = opened.value();
    auto volume = FatVolume::open(image->descriptor());
    if (!volume) {
        report = "{\"error\":" + jsonString(volume.error()) + "}";
        return report.c_str();
    }
    const FatLayout& layout = volume->layout();
    std::string format = std::string(layout.type == FatType::fat12 ? "FAT12" : "FAT16") +
                         (layout.partitionNumber != 0 ? ", partition " + std::to_string(layout.partitionNumber) : "");
    std::vector<std::string> folders;
    walkFolders(*volume, "", folders, 0);
    std::string entries;
    auto listed = volume->list(folder);
    if (listed) {
        for (const FatEntry& entry : *listed) {
            if ((entry.attributes & (FatEntry::hiddenAttribute | FatEntry::systemAttribute)) != 0) continue;
            entries += std::string(entries.empty() ? "" : ",") + "{\"name\":" + jsonString(entry.name) +
                       ",\"size\":" + std::to_string(entry.size) +
                       ",\"directory\":" + (entry.isDirectory() ? "true" : "false") + "}";
        }
    }
    report = "{\"format\":" + jsonString(format) + ",\"folders\":" + jsonList(folders) + ",\"entries\":[" + entries +
             "]" + (listed ? "" : ",\"folderError\":" + jsonString(listed.error())) + "}";
    return report.c_str();
}

// At a disk prompt of a run on an image: the image at the path (and the folder inside it) goes in with the key
// that answers the prompt. 0 when it was taken; -1 when no run on an image is waiting.
EMSCRIPTEN_KEEPALIVE int velmora_put_in_image(const char* path, const char* folder) {
    EmulatedPc* pc = nullptr;
    try {
        pc = &EmulatedPc::current();
    } catch (...) {
        return -1;
    }
    auto* drive = pc->files().drive().imageDrive();
    auto image = DiskImage::open(path);
    if (drive == nullptr || !image) return -1;
    drive->putInNext(diskOf(image.value(), folder));
    return 0;
}

// Copies the file of the name in the folder of the image out to the path among the page's files: 0, or -1 when
// there is no such file.
EMSCRIPTEN_KEEPALIVE int velmora_copy_out(const char* path, const char* folder, const char* name, const char* to) {
    auto image = DiskImage::open(path);
    if (!image) return -1;
    auto volume = FatVolume::open(image.value()->descriptor());
    if (!volume) return -1;
    auto file = volume->openFile(pathInImage(folder, name));
    if (!file || !file->has_value()) return -1;
    std::vector<uint8_t> bytes((*file)->size());
    auto read = (*file)->read(0, bytes.data(), bytes.size());
    if (!read) return -1;
    putPageFile(to, std::move(bytes));
    return 0;
}

}  // extern "C"
