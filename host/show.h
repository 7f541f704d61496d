// setup --show: what vel.exe and kelp.exe are set to, in the dialog's own terms, as text or JSON; nothing written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pc/emulated/emulated_pc.h"

// One executable as setup reads it: its block and the answers that the dialog suggests for it, or the error.
struct ShownFile {
    std::string name;
    std::string error;  // empty when the file was read and has a block
    int code = 0;       // with an error: ENOENT when nothing in the directory has the name, else the errno or 0
    std::array<uint8_t, 45> block{};
};

// Reads the executable as the setup sequence does (the same location rule, search and name matching), on the
// emulated PC over its directory; a missing file is an error, not a disk prompt.
ShownFile readShownFile(EmulatedPc& pc, const char* name, uint16_t recordCount);

// Whether DOS would open a file of the name in the PC's directory (if not, the sequence would ask for the disk):
// one that it finds and that may at least be read.
bool dosOpens(EmulatedPc& pc, const char* name);

// Why DOS's writes to a file of the name would fail (no write permission, the read-only attribute inside an image,
// an image that may not be written), or empty (also when DOS would not open it).
std::string whyNotWritable(EmulatedPc& pc, const char* name);

// The settings of a file that was read, as lines of text, or as one JSON object on one line (no line break).
std::string shownText(const ShownFile& file);
std::string shownJson(const ShownFile& file);
// The members of that JSON object in order: each key with its value as JSON text.
std::vector<std::pair<std::string, std::string>> shownJsonFields(const ShownFile& file);
// What differs between two reads of a file in --show's words, a line for each setting that --show shows
// differently: "label: old → new", a value with its words as "H (hard disk)", and "not asked" for a line that
// --show leaves out (a parallel printer's serial line).
std::vector<std::string> shownChanges(const ShownFile& before, const ShownFile& after);

// Shows both files of each directory or disk image (IMAGE:/DIR; partition: that of a hard-disk image, 0 for the
// first FAT one), with json as one JSON array of the files' objects: exit code 0 when all were read, 1 when one was
// not or an image cannot be read (its error on standard error, the others still shown). With several directories
// each file is shown under its directory's name (DIR/vel.exe), and the JSON is one object of an array for each
// directory, named by it.
int showSettings(const std::string& programName, const std::vector<std::string>& directories, char driveLetter,
                 bool json, int partition = 0);
