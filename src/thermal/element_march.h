#pragma once

#include "records/record_writer.h"
#include "run/run_state.h"

namespace pelnar {

// Per node: the outer term, the inner term and the layer terms summed in this
// order into the resistance per unit length, its reciprocal as the node's
// coefficient, and the running single-precision sum of the coefficients.
void computeElementCoefficients(RunState& state, RecordWriter& writer);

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

}  // namespace pelnar
