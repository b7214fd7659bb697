#include "io/record_builder.h"

#include <algorithm>

#include "runtime/fault_trap.h"

namespace pelnar {

namespace {

constexpr int recordColumns = 79;

}  // namespace

void RecordBuilder::begin() {
    record_.clear();
    columnsLeft_ = recordColumns;
    pendingBlanks_ = 1;
    numberLast_ = false;
}

void RecordBuilder::putPending() {
    record_.appendBlanks(static_cast<std::size_t>(pendingBlanks_));
    pendingBlanks_ = 0;
}

void RecordBuilder::text(std::string_view text) {
    // A text is never separated from what stands before it, except by the
    // record's leading blank.
    pendingBlanks_ = pendingBlanks_ == 1 ? 1 : 0;
    for (;;) {
        const auto columns = static_cast<std::size_t>(columnsLeft_);
        if (text.size() < columns) {
            putPending();
            record_.append(text);
            columnsLeft_ -= static_cast<int>(text.size());
            break;
        }
        putPending();
        record_.append(text.substr(0, columns));
        text.remove_prefix(columns);
        endRecord();
        columnsLeft_ = recordColumns;
        pendingBlanks_ = 1;
        if (text.empty()) break;
    }
    numberLast_ = false;
}

void RecordBuilder::number(double value, RealKind kind) {
    faultCheckpoint();
    char text[renderedRealCapacity];
    const auto length = static_cast<int>(renderReal(value, kind, text));
    // A number directly after another gets one more column. A text wider than
    // its field widens the field instead of losing a digit.
    const int need = std::max(formatOf(kind).width + (numberLast_ ? 1 : 0), length);
    const int blanks = need - length;
    pendingBlanks_ += blanks;
    numberLast_ = true;
    if (need < columnsLeft_) {
        putPending();
    } else {
        // The number goes alone into a new record that gets no leading blank.
        pendingBlanks_ = 0;
        endRecord();
        columnsLeft_ = recordColumns;
        record_.appendBlanks(static_cast<std::size_t>(blanks));
    }
    record_.append({text, static_cast<std::size_t>(length)});
    columnsLeft_ -= need;
}

void RecordBuilder::end() { endRecord(); }

void RecordBuilder::endRecord() {
    putPending();
    sink_.takeRecord(record_.view());
    record_.clear();
}

}  // namespace pelnar
