#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/input_file.h"
#include "app/run_sequence.h"
#include "runtime/raw_output.h"
#include "runtime/run_end.h"

namespace pelnar {

// An account of a run: every input line read, in file order, with what it
// is, its values as read and what was passed over unread; the figures each
// step derives; and warnings with plain criteria. It is kept for the
// calculation sheet and, for --check, shown on standard output as it goes.
//
// Checking (--check), the run writes no file, does not wait at the pause, and
// the account ends with how the run would end. Every line is written out at
// once, before the step that follows: a step that ends the process at the
// arithmetic-fault trap finds the account up to it on the screen, and the
// trap then adds how the run would end. Otherwise (keeping) the run is the
// plain run and the account is only kept, but the results file is left to
// the caller, who writes it with the files that take the account.
class RunAccount final : public RunHooks, public InputObserver {
public:
    enum class Mode { Check, Keep };
    // `inputPath` names the input file in the account, as the user gave it;
    // checking, the account is written to `out`.
    RunAccount(std::string inputPath, Mode mode, CheckedText* out = nullptr);
    ~RunAccount() override;
    RunAccount(const RunAccount&) = delete;
    RunAccount& operator=(const RunAccount&) = delete;

    // An input line as the account shows it: its number, what it is with its
    // values, and what was not read.
    struct Line {
        std::int64_t number;
        std::string meaning;
        std::string unread;
    };
    struct Figure {
        std::string name;
        std::string value;
    };
    const std::vector<Line>& lines() const { return lines_; }
    const std::vector<Figure>& figures() const { return figures_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    void keepVelocities() { keepsVelocities_ = true; }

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
    bool keepsVelocities() const override { return keepsVelocities_; }
    bool writesResults() const override { return false; }

    // The run ended normally.
    void finished(const RunState& state);
    // The run ended with a run-time error report; `location` says where in
    // the input, when it was a read report.
    void reported(const RunEnd& end, std::string_view location);

private:
    void write(std::string_view text) const;
    void figure(std::string_view name, std::string_view value);
    void warn(std::string_view text);
    void showInput();
    void showRecord(const InputRecord& record);
    void checkBeyondTable(std::string_view name, const RunState& state, const ProfileFit& fit);

    std::string inputPath_;
    Mode mode_;
    CheckedText* out_;
    bool keepsVelocities_ = false;
    std::map<std::int64_t, InputRecord> pending_;  // read, not yet shown, by line
    std::int64_t shownThrough_ = 0;                // the last line shown
    std::map<InputTable, std::vector<std::int64_t>> rowLines_;
    std::vector<Line> lines_;
    std::vector<Figure> figures_;
    std::vector<std::string> warnings_;
};

}  // namespace pelnar
