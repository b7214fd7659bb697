#include "io/record_writer.h"

namespace pelnar {

namespace {

constexpr std::string_view crlf = "\r\n";

}  // namespace

RecordWriter::RecordWriter(int consoleFd, int inputFd) : consoleFd_(consoleFd), inputFd_(inputFd) {}

// A new results file not yet renamed goes with the writer: the results file
// stays as it was.
RecordWriter::~RecordWriter() {
    if (resultsFd_ >= 0 && !replacement_.pending()) ::close(resultsFd_);
}

// ---- Write steps -------------------------------------------------------

void RecordWriter::beginWrite(Channel channel) {
    current_ = channel == Channel::Console ? &console_ : &results_;
    if (channel == Channel::Results) shortenResultsOnce();
    current_->begin();
}

void RecordWriter::writeText(std::string_view text) { current_->text(text); }

void RecordWriter::writeReal32(float value) { current_->number(value, RealKind::Real32); }

void RecordWriter::writeReal64(double value) { current_->number(value, RealKind::Real64); }

void RecordWriter::endWrite() { current_->end(); }

// ---- Sinks -------------------------------------------------------------

void RecordWriter::ResultsSink::takeRecord(std::string_view record) {
    writer.appendToResults(record);
    writer.appendToResults(crlf);
}

}  // namespace pelnar
