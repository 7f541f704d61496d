// The DOS entry of title.com: the startup code calls main, which runs the program to its INT 20h.
#include "title/title.h"

int main() {
    runTitle();
}
