#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/input_file.h"
#include "app/run_sequence.h"
#include "model/diagnosis.h"
#include "model/run_state.h"

namespace pelnar {

// A record of a run with arguments, as it goes: every input line read, in
// file order, with what it is, its values as read and what was passed over
// unread; the figures each step derives; the warnings of model/diagnosis,
// each at the moment its figures are known; and, for a stop, the figures
// that decided it. A listener (the --check account, the warnings of a run)
// hears each item as it is recorded; the calculation sheet reads them all
// afterwards.
class RunRecord final : public RunHooks, public InputObserver {
public:
    struct Line {
        std::int64_t number;
        std::string meaning;
        std::string unread;
    };
    struct Figure {
        std::string name;
        std::string value;
        std::string unit;  // empty for a number without a unit
    };

    class Listener {
    public:
        virtual void line(const Line&) {}
        virtual void figure(const Figure&) {}
        virtual void warning(const Warning&) {}
        // The pause of the zero-row matrix, which a check does not wait at.
        virtual void paused() {}
        // A stop, with the figures that decided it; a check shows it, a
        // run has shown its message on the console already.
        virtual void stopped(std::string_view, const std::vector<std::string>&) {}

    protected:
        ~Listener() = default;
    };

    enum class Mode {
        Check,  // --check: nothing written, no wait at the pause, the stop not shown on the console
        Run,    // a run: the pause and the stop as always
    };
    RunRecord(const RunState& state, Mode mode, Listener* listener = nullptr);

    // The input's text as the run read it, kept as it reads it (InputSource).
    std::string* keptInput() { return &inputText_; }
    std::string_view inputText() const { return inputText_; }

    const std::vector<Line>& lines() const { return lines_; }
    const std::vector<Figure>& figures() const { return figures_; }
    const std::vector<Warning>& warnings() const { return warnings_; }
    std::size_t mistakeCount() const;
    // The last line the run read.
    std::int64_t lastLine() const;
    void keepVelocities() { keepsVelocities_ = true; }

    // The run ended normally: the figures of its end.
    void finished();

    InputObserver* inputObserver() override { return this; }
    void recordRead(const InputRecord& record) override;
    void beforeStep() override { showInput(); }
    void pipeRead(const RunState& state) override;
    void elementCountFormed(const RunState& state) override;
    void layersRead(const RunState& state) override;
    void wallBuilt(const RunState& state) override;
    void fluidRead(const RunState& state) override;
    void innerFlowComputed(const RunState& state) override;
    void mediumRead(const RunState& state) override;
    void tableRead(InputTable table, std::span<const double> positions, std::span<const double> values) override;
    void profileFitted(InputTable table, const RunState& state, std::span<const double> positions,
                       std::span<const double> values) override;
    void elementsComputed(const RunState& state) override;
    void marched(const RunState& state) override;
    void pause(RecordWriter& writer) override;
    [[noreturn]] void stop(RecordWriter& writer, std::string_view message) override;
    bool keepsVelocities() const override { return keepsVelocities_; }
    bool writesResults() const override { return false; }

private:
    void surfacesFigures(const RunState& state);
    void regimeFigures(const RunState& state);
    void figure(std::string name, std::string value, std::string unit = {});
    void warn(std::optional<Warning> warning);
    void warn(std::vector<Warning> warnings);
    void showInput();
    void showRecord(const InputRecord& record);
    std::int64_t lineOf(const std::string& what) const;

    const RunState& state_;
    Mode mode_;
    Listener* listener_;
    bool keepsVelocities_ = false;
    std::map<std::int64_t, std::vector<InputRecord>> pending_;  // read, not yet shown, by line
    std::set<std::int64_t> shownLines_;
    std::set<std::pair<std::int64_t, std::string>> shown_;  // the line and what of every record shown
    std::map<std::string, std::int64_t> linesByWhat_;
    std::map<InputTable, std::vector<std::int64_t>> rowLines_;
    std::map<InputTable, std::int32_t> countedRows_;
    InputTable tableInHand_ = InputTable::Layers;
    std::vector<double> positionsInHand_;
    std::string inputText_;
    std::vector<Line> lines_;
    std::vector<Figure> figures_;
    std::vector<Warning> warnings_;
};

}  // namespace pelnar
