// build/title: the title program on an emulated PC.
#include "native/launcher.h"
#include "title/title.h"

int main(int argc, char** argv) {
    static const ProgramInfo program = {"title", "Shows veltitle.pic with its timed reveal, then returns to text mode.",
                                        runTitle, true, false};
    return launch(program, argc, argv);
}
