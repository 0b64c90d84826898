// main.cpp - turns the arguments into the command tail and starts the run.
#include "run/run.h"

#include <string>

int main(int argc, char** argv)
{
    // The program knows no quoting: the words are the arguments joined by blanks.
    std::string command_tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            command_tail += ' ';
        command_tail += argv[i];
    }
    run::run_program(command_tail);
}
