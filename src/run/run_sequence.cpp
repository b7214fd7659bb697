#include "run/run_sequence.h"

namespace pelnar {

void runPelnar(RecordWriter& writer) { static_cast<void>(writer); }

}  // namespace pelnar
