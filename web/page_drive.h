// The page's drive: the files the user gave in the page's directory, or a disk image the user gave, with the
// folder chosen inside it.
#pragma once

#include "pc/emulated/emulated_pc.h"

// The emulated PC's options for a run (or the settings form) over the page's drive as it is now.
PcOptions pagePcOptions(int driveLetter);
// The same for a run of a program, whose drive takes the disks that the page puts in at its disk prompts.
PcOptions pageRunOptions(int driveLetter);
