#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/input_file.h"
#include "app/run_sequence.h"
#include "runtime/run_end.h"

namespace pelnar {

// The account --check gives of a run, on standard output as it goes: every
// input line read, in file order, with what it is, its values as read and
// what was passed over unread; the figures each step derives; warnings with
// plain criteria; and how the run would end. It writes no file: the results
// file is not written, and at the pause it does not wait.
//
// Every line is written out at once, before the step that follows: a step
// that ends the process at the arithmetic-fault trap finds the account up to
// it on the screen, and the trap then adds how the run would end.
class CheckAccount final : public RunHooks, public InputObserver {
public:
    // `inputPath` names the input file in the account, as the user gave it.
    explicit CheckAccount(std::string inputPath);
    ~CheckAccount() override;
    CheckAccount(const CheckAccount&) = delete;
    CheckAccount& operator=(const CheckAccount&) = delete;

    InputObserver* inputObserver() override { return this; }
    void recordRead(const InputRecord& record) override;
    void beforeStep() override { showInput(); }
    void elementCountFormed(const RunState& state) override;
    void wallBuilt(const RunState& state) override;
    void innerFlowComputed(const RunState& state) override;
    void profileFitted(InputTable table, const RunState& state, std::span<const double> positions,
                       std::span<const double> values) override;
    void elementsComputed(const RunState& state) override;
    void marched(const RunState& state) override;
    void pause(RecordWriter& writer) override;
    [[noreturn]] void stop(RecordWriter& writer, std::string_view message) override;
    bool writesResults() const override { return false; }

    // The run ended normally.
    void finished(const RunState& state);
    // The run ended with a run-time error report; `location` says where in
    // the input, when it was a read report.
    void reported(const RunEnd& end, std::string_view location);

private:
    void write(std::string_view text) const;
    void figure(std::string_view name, std::string_view value) const;
    void warn(std::string_view text);
    void showInput();
    void showRecord(const InputRecord& record);
    void checkBeyondTable(std::string_view name, const RunState& state, const ProfileFit& fit);

    std::string inputPath_;
    std::map<std::int64_t, InputRecord> pending_;  // read, not yet shown, by line
    std::int64_t shownThrough_ = 0;                // the last line shown
    std::map<InputTable, std::vector<std::int64_t>> rowLines_;
    int warnings_ = 0;
};

}  // namespace pelnar
