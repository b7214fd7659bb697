#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app/case_reader.h"
#include "app/input_file.h"
#include "io/record_writer.h"
#include "model/run_state.h"

namespace pelnar {

// pi of the run: 4 × arctangent(1.0) formed in single precision,
// 3.1415927410125732 (not the double pi).
float formPi();

// What a run does besides computing its results and writing its results
// file: the plain run needs none of it; the account of --check takes every
// record and every step's figures, and an account written before a step
// survives whatever the step does, a trapped fault included.
class RunHooks {
public:
    virtual ~RunHooks() = default;

    virtual InputObserver* inputObserver() { return nullptr; }
    virtual void beforeStep() {}
    // Records 1 to 5 are read.
    virtual void pipeRead(const RunState&) {}
    virtual void elementCountFormed(const RunState&) {}
    virtual void layersRead(const RunState&) {}
    virtual void wallBuilt(const RunState&) {}
    virtual void fluidRead(const RunState&) {}
    virtual void innerFlowComputed(const RunState&) {}
    // The medium and the inlet temperature are read.
    virtual void mediumRead(const RunState&) {}
    // An ambient table is read again, before its fit.
    virtual void tableRead(InputTable, std::span<const double>, std::span<const double>) {}
    virtual void profileFitted(InputTable, const RunState&, std::span<const double>, std::span<const double>) {}
    virtual void elementsComputed(const RunState&) {}
    virtual void marched(const RunState&) {}

    // The zero-row pause: shown on the console, the run waits for a line.
    virtual void pause(RecordWriter& writer);
    // A fatal stop: shown on the console, the run ends with status 3.
    [[noreturn]] virtual void stop(RecordWriter& writer, std::string_view message);
    // Whether the velocities are still wanted after the coefficients; if not,
    // their array takes the fluid temperatures.
    virtual bool keepsVelocities() const { return false; }
    // Whether the results file is written.
    virtual bool writesResults() const { return true; }
};

// The whole run, from forming pi to writing the results file, with `hooks`,
// on the input `source` names. Returns after a normal end, `state` holding
// every result; every other end travels as RunEnd.
void runCase(RecordWriter& writer, RunHooks& hooks, RunState& state, const InputSource& source = {});
// The same on any case reader: the legacy input file, or a case file.
void runCase(RecordWriter& writer, RunHooks& hooks, RunState& state, CaseReader& input);

// The plain run of the program without arguments.
void runPelnar(RecordWriter& writer);

#ifdef PELNAR_FUZZ
// The fuzz build ends a run with HarnessLimit where its size goes beyond what
// the fuzzer can afford per input: more elements than this, right after the
// count is formed; or a profile fit whose normal equations take more than
// this many terms (order x order x points), right after the degree checks.
// Such runs are legitimate, only too slow and too large for the fuzzer's time
// and memory limits; nothing but the counts is looked at.
inline constexpr std::int32_t harnessElementLimit = 1000000;
inline constexpr std::int64_t harnessFitLimit = 20000000;
struct HarnessLimit {};
#endif

}  // namespace pelnar
