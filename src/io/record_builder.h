#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "io/real_text.h"

namespace pelnar {

// Takes the records a RecordBuilder completes.
class RecordSink {
public:
    virtual void takeRecord(std::string_view record) = 0;

protected:
    ~RecordSink() = default;
};

// Builds the records of one write step at a time by the line rules: 79
// columns after the leading blank, blanks owed before the next characters, a
// number right-aligned in its field (one column more directly after another
// number), texts split at the end of the columns. Each completed record goes
// to the sink.
class RecordBuilder {
public:
    explicit RecordBuilder(RecordSink& sink) : sink_(sink) {}

    void begin();
    void text(std::string_view text);
    void number(double value, RealKind kind);
    void end();

private:
    // The characters of one record: the leading blank and 79 columns.
    class Record {
    public:
        void clear() { length_ = 0; }
        void append(std::string_view text) {
            std::memcpy(bytes_.data() + length_, text.data(), text.size());
            length_ += text.size();
        }
        void appendBlanks(std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) bytes_[length_ + i] = ' ';
            length_ += count;
        }
        std::string_view view() const { return {bytes_.data(), length_}; }

    private:
        std::array<char, 96> bytes_{};
        std::size_t length_ = 0;
    };

    void putPending();
    void endRecord();

    RecordSink& sink_;
    Record record_;
    int columnsLeft_ = 79;
    int pendingBlanks_ = 1;
    bool numberLast_ = false;
};

}  // namespace pelnar
