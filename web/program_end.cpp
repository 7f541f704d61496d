// The program end in the page, whose build catches no C++ exceptions: each call that one could pass through would
// be one more that the page's Asyncify has to instrument as a possible wait. The end leaves the run by longjmp,
// past the frames of the programs' code, which own nothing that needs destroying.
#include "pc/emulated/program_end.h"

#include <csetjmp>

namespace {

// The innermost run's jump buffer, and the return code that the jump carries.
std::jmp_buf* programEndJump = nullptr;
int programEndCode = 0;

}  // namespace

int runToProgramEnd(ProgramEntry entry, void* body) {
    std::jmp_buf programEnd;
    std::jmp_buf* outerProgramEnd = programEndJump;
    programEndJump = &programEnd;
    int returnCode = 0;
    if (setjmp(programEnd) == 0) entry(body, 0);
    else returnCode = programEndCode;
    programEndJump = outerProgramEnd;
    return returnCode;
}

void leaveAtProgramEnd(int returnCode) {
    programEndCode = returnCode;
    std::longjmp(*programEndJump, 1);
}
