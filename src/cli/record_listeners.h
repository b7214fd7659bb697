#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/run_record.h"
#include "runtime/raw_output.h"

namespace pelnar {

// A warning as one line of text: "warning: line 12: ..." for a likely
// mistake, "advisory: ..." for a limit of the model's accuracy.
std::string warningLine(const Warning& warning);

// The account that --check gives, written as the run goes: every input line,
// every figure, every warning and advisory, the pause, and a stop with the
// figures that decided it. Text from the input comes out with its control
// characters made visible.
class CheckAccount final : public RunRecord::Listener {
public:
    CheckAccount(CheckedText& out, const std::string& inputPath);
    ~CheckAccount();
    CheckAccount(const CheckAccount&) = delete;
    CheckAccount& operator=(const CheckAccount&) = delete;

    void line(const RunRecord::Line& line) override;
    void figure(const RunRecord::Figure& figure) override;
    void warning(const Warning& warning) override;
    void paused() override;
    void stopped(std::string_view message, const std::vector<std::string>& figures) override;

    // The run ended normally, with this many nodes and warnings: its end, or,
    // with --strict and a likely mistake among them, the end --strict gives.
    void finished(std::int64_t nodes, const std::vector<Warning>& warnings, bool strict);
    // The run ended with a run-time error report; `location` says where in
    // the input, when it was a read report.
    void reported(std::string_view report, int status, std::string_view location);

private:
    void write(std::string_view text);

    CheckedText& out_;
};

// The warnings of a run with arguments: each likely mistake on standard
// error as it is found; for a stop, one line on standard error with the
// figures that decided it and where to look further.
class RunWarnings final : public RunRecord::Listener {
public:
    explicit RunWarnings(std::string checkCommand) : checkCommand_(std::move(checkCommand)) {}
    void warning(const Warning& warning) override;
    void stopped(std::string_view message, const std::vector<std::string>& figures) override;

private:
    std::string checkCommand_;  // "pelnar --check CASE"
};

}  // namespace pelnar
