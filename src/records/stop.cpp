#include "records/stop.h"

namespace pelnar {

void fatalStop(RecordWriter& writer, std::string_view message) {
    writer.beginWrite(Channel::Console);
    writer.writeText(message);
    writer.endWrite();
    writer.stopRun();
}

}  // namespace pelnar
