// build/setup: the setup program on an emulated PC.
#include "host/show.h"
#include "native/apply.h"
#include "native/launcher.h"
#include "setup/sequence/setup.h"

namespace {

int show(const char* programName, const LaunchOptions& options) {
    return showSettings(programName, options.directory, options.driveLetter, options.json);
}

int apply(const char* programName, const LaunchOptions& options) {
    return applySettings(programName, options);
}

}  // namespace

int main(int argc, char** argv) {
    static const ProgramInfo program = {
        "setup", "Asks the disk and printer questions, then patches vel.exe and kelp.exe.", runSetup, false, true, show,
        apply};
    return launch(program, argc, argv);
}
