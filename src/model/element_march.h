#pragma once

#include <cstdint>
#include <functional>
#include <future>

#include "io/record_writer.h"
#include "model/run_state.h"

namespace pelnar {

// Per node: the outer term, the inner term and the layer terms summed in this
// order into the resistance per unit length, its reciprocal as the node's
// coefficient, and the running single-precision sum of the coefficients.
// `resistancesKnown`, if given, is called once every node's resistance is
// final, before what is left of the running sum, so that work that needs the
// resistances alone can start beside it.
void computeElementCoefficients(RunState& state, RecordWriter& writer,
                                const std::function<void()>& resistancesKnown = {});

// From this many elements on, the running sum of the coefficients and the
// sum of squares are held in double: over hundreds of thousands of nodes a
// single-precision sum loses whole percents of the mean.
inline constexpr std::int32_t wideStatisticsElements = 65536;

// Mean and population standard deviation of the node coefficients.
void computeStatistics(RunState& state);

// Mass flow rate, and the fluid temperature marched explicitly from the inlet
// with every value taken at the upstream node of each element. A step whose
// denominator is below 1 would carry the fluid past the medium's temperature:
// before the first step, the first such step ends the run with a fatal stop.
void marchTemperature(RunState& state, RecordWriter& writer);

// The statistics, then the march, as if they ran in that order on this
// thread. Neither reads what the other writes, so on a long pipe the march
// runs meanwhile on a second thread with the traps held; should a trapped
// flag have been raised there, or a step be unstable, it runs again after the
// statistics, where the trap or the stop then acts as it would have.
void computeStatisticsAndMarch(RunState& state, RecordWriter& writer);
// The same with the march started beside them already, by startMarchBeside.
void computeStatisticsAndMarch(RunState& state, RecordWriter& writer, std::future<bool> march);
// The march of a long pipe on a second thread with the traps held: whether
// it came back clean, or no future for a short pipe or where no second
// thread starts.
std::future<bool> startMarchBeside(RunState& state);

}  // namespace pelnar
