// Writes that a kill stops at a chosen step.
#include "tests/support/stopped_write.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pc/emulated/dos_files.h"
#include "tests/support/fixtures.h"

bool killedAt(const std::function<void()>& body) {
    pid_t child = fork();
    if (child == 0) {
        body();
        // _exit ends the child without flushing the stdio buffers or running the exit handlers it
        // inherited from the test process.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A body that returns, or that dies of another signal, gives false.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::function<void(WriteStep, uint64_t)> killAt(WriteStep step, uint64_t offset) {
    return [step, offset](WriteStep reached, uint64_t at) {
        if (reached == step && (offset == 0 || at == offset)) raise(SIGKILL);
    };
}

void writeThroughDos(const std::string& directory, const char* name, const char* extension, uint64_t offset,
                     const std::vector<uint8_t>& bytes, std::function<void(WriteStep, uint64_t)> atStep,
                     bool flushFails) {
    DosFiles files(directory, 'A');
    files.faults().flushFails = flushFails;
    files.faults().atWriteStep = std::move(atStep);
    pc::Fcb fcb = fcbFor(name, extension);
    if (files.open(&fcb) != 0) return;
    std::vector<uint8_t> records = bytes;
    // Under DOS, opening an FCB sets its record size to 128, so the 16 is put in after the open.
    fcb.recordSize = 16;
    // Counted in records: offset 4096 is record 256. The count below is in records too, so bytes
    // after the last full 16 are not written.
    fcb.randomRecord = static_cast<uint32_t>(offset / 16);
    files.setTransferAddress(records.data());
    uint16_t count = static_cast<uint16_t>(records.size() / 16);
    files.writeRandomBlock(&fcb, count);
    files.close(&fcb);
}
