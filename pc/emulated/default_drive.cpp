// The drive of an emulated PC whose options give none, natively: the host directory.
#include "pc/emulated/default_drive.h"

#include "pc/emulated/emulated_pc.h"
#include "pc/emulated/host_drive.h"

std::shared_ptr<Drive> defaultDrive(const PcOptions& options) { return hostDriveAt(options.directory); }
