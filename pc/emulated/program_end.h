// The program end (INT 20h): how a run of the programs' code is left there, back to the run that started it.
#pragma once

// A run's body, entered through a function made for the body's type (EmulatedPc::run).
using ProgramEntry = void (*)(void* body, double unused);

// Each front end links its own way to leave a run at the program end: natively by throwing ProgramEnded
// (pc/emulated/program_end.cpp), which a console may throw too; in the page, which catches no C++ exceptions, by
// longjmp (web/program_end.cpp).
// Calls entry(body, 0): 0 when it returns, or the return code that the program end carried.
int runToProgramEnd(ProgramEntry entry, void* body);
// Leaves the innermost run of runToProgramEnd with the return code.
[[noreturn]] void leaveAtProgramEnd(int returnCode);
