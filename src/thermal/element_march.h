#pragma once

#include <functional>
#include <future>

#include "records/record_writer.h"
#include "run/run_state.h"

namespace pelnar {

// Per node: the outer term, the inner term and the layer terms summed in this
// order into the resistance per unit length, its reciprocal as the node's
// coefficient, and the running single-precision sum of the coefficients.
// `resistancesKnown`, if given, is called once every node's resistance is
// final, before what is left of the running sum, so that work that needs the
// resistances alone can start beside it.
void computeElementCoefficients(RunState& state, RecordWriter& writer,
                                const std::function<void()>& resistancesKnown = {});

// Mean and population standard deviation of the node coefficients.
void computeStatistics(RunState& state);

// Mass flow rate, and the fluid temperature marched explicitly from the inlet
// with every value taken at the upstream node of each element.
void marchTemperature(RunState& state);

// The statistics, then the march, as if they ran in that order on this
// thread. Neither reads what the other writes, so on a long pipe the march
// runs meanwhile on a second thread with the traps held; should a trapped
// flag have been raised there, it runs again after the statistics, where the
// trap then acts as it would have.
void computeStatisticsAndMarch(RunState& state);
// The same with the march started beside them already, by startMarchBeside.
void computeStatisticsAndMarch(RunState& state, std::future<bool> march);
// The march of a long pipe on a second thread with the traps held: whether
// it came back clean, or no future for a short pipe or where no second
// thread starts.
std::future<bool> startMarchBeside(RunState& state);

}  // namespace pelnar
