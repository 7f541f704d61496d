// The containers that qemu-img makes, for tests over each kind.
#include "tests/emulated/containers.h"

#include "tests/support/disk_images.h"
#include "tests/support/fixtures.h"

// Runs the qemu-img program to wrap a raw image in a container and to unpack a container into a
// raw image. One table drives it: a row carries the format and creation options that the wrapping
// passes on, and the name by which the file collector knows which container has a second file.
// Both conversions return an empty string on success and the tool's output, with a prefix, on
// failure.
const std::vector<ContainerCase>& qemuContainers() {
    static const std::vector<ContainerCase> kinds = {
        {"fixed VHD", "vpc", {"-o", "subformat=fixed,force_size=on"}, "vhd", "fixed VHD", false, false},
        {"dynamic VHD", "vpc", {"-o", "subformat=dynamic,force_size=on"}, "vhd", "dynamic VHD", true, false},
        {"static VDI", "vdi", {"-o", "static=on"}, "vdi", "static VDI", false, true},
        {"dynamic VDI", "vdi", {}, "vdi", "dynamic VDI", true, true},
        {"qcow2 version 2", "qcow2", {"-o", "compat=0.10"}, "qcow2", "qcow2 version 2", true, true},
        {"qcow2 version 3", "qcow2", {"-o", "compat=1.1"}, "qcow2", "qcow2 version 3", true, true},
        {"VMDK monolithic sparse", "vmdk", {"-o", "subformat=monolithicSparse"}, "vmdk", "monolithic sparse VMDK",
         true, true},
        {"VMDK monolithic flat", "vmdk", {"-o", "subformat=monolithicFlat"}, "vmdk", "monolithic flat VMDK", false,
         true},
    };
    return kinds;
}

// The path is tested first, so nothing is run when the tool is not found. A tool that is found but
// fails its --version counts as absent too.
bool haveQemuImg() { return !toolPath("qemu-img").empty() && runTool("qemu-img", {"--version"}).exitCode == 0; }

std::string wrapInContainer(const std::string& raw, const ContainerCase& kind, const std::string& out) {
    // The input format is named, so that qemu-img does not guess it from what the raw disk happens
    // to contain.
    std::vector<std::string> convert = {"convert", "-f", "raw", "-O", kind.format};
    // A row without options, such as the dynamic VDI, adds nothing here.
    convert.insert(convert.end(), kind.options.begin(), kind.options.end());
    convert.push_back(raw);
    convert.push_back(out);
    ToolRun made = runTool("qemu-img", convert);
    return made.exitCode == 0 ? "" : "qemu-img convert: " + made.output;
}

std::string diskOutOf(const std::string& container, const std::string& out) {
    // No -f is given, so qemu-img works out the container's format from its content.
    ToolRun converted = runTool("qemu-img", {"convert", "-O", "raw", container, out});
    return converted.exitCode == 0 ? "" : "qemu-img convert: " + converted.output;
}

std::vector<std::vector<uint8_t>> containerFiles(const std::string& container, const ContainerCase& kind) {
    std::vector<std::vector<uint8_t>> files = {fileBytes(container)};
    // The match is on name, not on kind, so renaming the table's row would drop the data file
    // here. For disk.vmdk the second file is disk-flat.vmdk.
    if (kind.name == "VMDK monolithic flat")
        files.push_back(fileBytes(container.substr(0, container.rfind('.')) + "-flat.vmdk"));
    return files;
}
