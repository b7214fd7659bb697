#include "app/process.h"
#include "app/run_sequence.h"

int main() { return pelnar::runProcess(pelnar::runPelnar); }
