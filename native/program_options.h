// Each native program's command line: its own options' table beside the shared one, and its rules between them.
#pragma once

#include "native/command_line.h"

extern const CommandLineProgram setupCommandLine;
extern const CommandLineProgram titleCommandLine;
