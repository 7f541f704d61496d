// What the tests need to plant journals.
#include "tests/support/journals.h"

#include <sys/stat.h>

uint64_t inodeOf(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_ino) : 0;
}
