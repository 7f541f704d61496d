// What a run of setup came to: what became of each file and how the run ended, kept for the front ends to read
// once the program has ended (the DOS program keeps it too, and ends with return code 0 all the same).
#pragma once

#include <stdint.h>

// What became of one executable in the run.
enum SetupFileResult : uint8_t {
    fileNotReached = 0,  // the run ended before the file's turn
    fileConfigured,      // "Configured %s"
    fileNotRead,         // "Error reading %s": too short for its header or its search area, or the area lies past
                         // what 16-bit record numbers reach
    fileNoBlock,         // "Error reading %s": read, but no usable block in its search area
    fileNotWritten,      // "Error writing %s": the write was tried and failed, or the file was no longer the one read
};

// How the run ended.
enum SetupRunEnd : uint8_t {
    runInterrupted = 0,  // by Ctrl-C or Ctrl-Break at a key read (the end of piped keys among them)
    runComplete,         // "Setup complete."
    runVelUnreadable,    // vel.exe could not be read or had no block: nothing was asked or written
};

struct SetupRunOutcome {
    uint8_t files[2];  // vel.exe, kelp.exe: a SetupFileResult each
    uint8_t end;       // a SetupRunEnd
};

// Set back at the start of every run and filled in as the run goes.
extern SetupRunOutcome setupRunOutcome;
