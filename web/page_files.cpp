// The page's files in the module's memory, by path.
#include "web/page_files.h"

namespace {

// Goes up by one with each file put in, and describe() reports it as st_ino, so a replacement
// under the same path shows a new inode.
uint64_t nextSerial = 1;

}  // namespace

std::set<std::string>& pageDirectories() {
    static std::set<std::string> made{"/"};
    return made;
}

std::string absolutePagePath(const std::string& path) {
    // A relative name counts from the root: "disk/" becomes "/disk", and an empty path becomes
    // "/".
    std::string out = path.empty() || path[0] != '/' ? "/" + path : path;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::map<std::string, std::shared_ptr<PageFile>>& pageFiles() {
    static std::map<std::string, std::shared_ptr<PageFile>> files;
    return files;
}

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // The slash at 0 is a case of its own so that "/disk" gives "/", not an empty string.
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::shared_ptr<PageFile> putPageFile(const std::string& path, std::vector<uint8_t> bytes) {
    auto file = std::make_shared<PageFile>(PageFile{std::move(bytes), time(nullptr), nextSerial++});
    pageFiles()[absolutePagePath(path)] = file;
    // Climbs until a directory is already in the set: "/images/a.img" adds "/images", then stops
    // at "/", which is there from the start.
    for (std::string directory = directoryOf(absolutePagePath(path)); pageDirectories().insert(directory).second;)
        directory = directoryOf(directory);
    return file;
}

