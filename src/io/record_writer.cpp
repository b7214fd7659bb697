/*
 * Sends each write step to the console's or the results file's record builder, whose finished
 * records go to that channel's sink.
 */
#include "io/record_writer.h"

namespace pelnar {

RecordWriter::RecordWriter(int consoleFd, int inputFd) : console_(consoleFd, inputFd) {}

void RecordWriter::beginWrite(Channel channel) {
    current_ = channel == Channel::Console ? &consoleRecords_ : &resultsRecords_;
    // The results file's old content goes at its first write step.
    if (channel == Channel::Results) results_.shortenOnce();
    current_->begin();
}

void RecordWriter::writeText(std::string_view text) { current_->text(text); }

void RecordWriter::writeReal32(float value) { current_->number(value, RealKind::Real32); }

void RecordWriter::writeReal64(double value) { current_->number(value, RealKind::Real64); }

void RecordWriter::endWrite() { current_->end(); }

void RecordWriter::ResultsSink::takeRecord(std::string_view record) {
    // Each results record ends with CR LF.
    results.append(record);
    results.append("\r\n");
}

}  // namespace pelnar
