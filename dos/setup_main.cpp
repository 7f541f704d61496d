// The DOS entry of setup.com: the startup code calls main, which runs the program to its INT 20h.
#include "setup/sequence/setup.h"

int main() {
    runSetup();
}
