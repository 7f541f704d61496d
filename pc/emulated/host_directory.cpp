// A host directory opened once for a run, with its lock.
#include "pc/emulated/host_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "pc/emulated/host_drive.h"

ErrorOr<std::shared_ptr<HostDirectory>> HostDirectory::open(const std::string& path) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return Failure{hostErrorCause(errno), errno};
    std::shared_ptr<HostDirectory> directory(new HostDirectory());
    if (int error = directory->held_.take(descriptor, path); error != 0) return Failure{hostErrorCause(error), error};
    return directory;
}

HostDirectory::~HostDirectory() {
    // Still under the lock, which goes with the descriptor.
    removeKeptJournal(JournalPlace{descriptor(), hostJournalName, &keptJournal_});
}

void HostDirectory::unlock() {
    removeKeptJournal(JournalPlace{descriptor(), hostJournalName, &keptJournal_});
    held_.unlock();
}
