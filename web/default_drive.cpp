// The drive of an emulated PC whose options give none, in the page: the page's memory drive over the options'
// directory among the page's files (the page has no host directories, and so links no host drive).
#include "pc/emulated/default_drive.h"

#include "pc/emulated/emulated_pc.h"
#include "web/memory_drive.h"

std::shared_ptr<Drive> defaultDrive(const PcOptions& options) {
    return std::make_shared<MemoryDrive>(options.directory);
}
