// Block devices (a USB or internal floppy drive, a loop device, a memory card): the disk is the device's bytes,
// its length and sector size asked of the kernel.
#include <sys/mount.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "pc/emulated/sector_device.h"

namespace {

Failure kernelRefused(const std::string& what) {
    return Failure{"cannot ask the kernel the device's " + what + ": " + std::strerror(errno), errno};
}

}  // namespace

ErrorOr<std::shared_ptr<SectorDevice>> openBlockDevice(int descriptor) {
    uint64_t bytes = 0;
    int sectorBytes = 0;
    if (ioctl(descriptor, BLKGETSIZE64, &bytes) != 0) return kernelRefused("size");
    if (ioctl(descriptor, BLKSSZGET, &sectorBytes) != 0) return kernelRefused("sector size");
    if (bytes == 0) return Failure{"the device holds no disk (no medium in the drive?)"};
    return std::shared_ptr<SectorDevice>(std::make_shared<RawDevice>(
        descriptor, bytes, "block device of " + std::to_string(sectorBytes) + "-byte sectors"));
}
