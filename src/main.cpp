#include "records/process_end.h"
#include "run/run_sequence.h"

int main() { return pelnar::runProcess(pelnar::runPelnar); }
