/*
 * Writes a fatal stop's message as one console write after a fault checkpoint, then stops the run.
 */
#include "app/show_stop.h"

#include "runtime/fault_trap.h"

namespace pelnar {

void showStop(RecordWriter& writer, std::string_view message) {
    faultCheckpoint();
    writer.beginWrite(Channel::Console);
    writer.writeText(message);
    writer.endWrite();
    writer.stopRun();
}

}  // namespace pelnar
