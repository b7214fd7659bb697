/*
 * Writes a fatal message to the writer's console as one closed write, then stops the run.
 */
#include "records/stop.h"

#include "records/fault_trap.h"

namespace pelnar {

void fatalStop(RecordWriter& writer, std::string_view message) {
    faultCheckpoint();
    writer.beginWrite(Channel::Console);
    writer.writeText(message);
    writer.endWrite();
    // Stopping comes last, after the message's write is ended.
    writer.stopRun();
}

}  // namespace pelnar
