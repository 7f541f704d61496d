// The drive of an emulated PC whose options give none.
#pragma once

#include <memory>

#include "pc/emulated/drive.h"

struct PcOptions;

// Natively the host directory of the options' directory, opened by its path unless the front end opened it
// (pc/emulated/default_drive.cpp); the page, which has no host directories, links its own (web/default_drive.cpp).
std::shared_ptr<Drive> defaultDrive(const PcOptions& options);
