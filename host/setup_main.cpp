// build/setup: the setup program on an emulated PC.
#include "host/launcher.h"
#include "setup/sequence/setup.h"

int main(int argc, char** argv) {
    static const ProgramInfo program = {
        "setup", "Asks the disk and printer questions and patches vel.exe and kelp.exe in the directory.", runSetup,
        false, true};
    return launch(program, argc, argv);
}
