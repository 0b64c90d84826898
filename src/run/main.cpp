// main.cpp - hands the program's arguments to the run.
#include "run/run.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Each argument is one word: the shell has already split the line, so a
    // quoted name with blanks stays one name.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    run::run_program(arguments);
}
