// The containers of emulators and virtual machines as qemu-img makes them from a raw image, for the tests that
// run their cases over each kind: the kinds, a raw image wrapped in one, and the disk back out of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ContainerCase {
    std::string name;
    std::string format;            // qemu-img's -O
    std::vector<std::string> options;
    std::string extension;
    std::string kind;              // the device's kind()
    bool sparse;                   // its zero clusters not held, so a write there is refused
    bool checked;                  // qemu-img check supports the format
};

// Each kind and subformat that setup reads: VHD fixed and dynamic, VDI static and dynamic, qcow2 versions 2 and
// 3, VMDK monolithic sparse and monolithic flat.
const std::vector<ContainerCase>& qemuContainers();

// Whether qemu-img runs here.
bool haveQemuImg();

// Makes the container of the kind at out from the raw image: empty, or what qemu-img said.
std::string wrapInContainer(const std::string& raw, const ContainerCase& kind, const std::string& out);

// The disk that the container holds, as qemu-img reads it, written as a raw image at out: empty, or what it said.
// (qemu-img gives a fixed VHD's footer sector as the disk's last.)
std::string diskOutOf(const std::string& container, const std::string& out);

// The bytes of every file the container is made of (a flat VMDK's extent beside its descriptor), to tell that
// nothing was written.
std::vector<std::vector<uint8_t>> containerFiles(const std::string& container, const ContainerCase& kind);
