#include "cli/command_line.h"
#include "app/process.h"
#include "app/run_sequence.h"

// Without arguments, the run it has always been; with them, the command line.
int main(int argc, char** argv) {
    if (argc <= 1) return pelnar::runProcess(pelnar::runPelnar);
    return pelnar::runCommandLine(argc, argv);
}
