// The program end, natively: an exception, caught where the run started, so that every frame between is unwound.
#include "pc/emulated/program_end.h"

#include "pc/emulated/emulated_pc.h"

int runToProgramEnd(ProgramEntry entry, void* body) {
    try {
        entry(body, 0);
    } catch (const ProgramEnded& ended) {
        return ended.returnCode;
    }
    return 0;
}

void leaveAtProgramEnd(int returnCode) { throw ProgramEnded{returnCode}; }
