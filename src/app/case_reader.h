#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "model/run_state.h"

namespace pelnar {

// The tables of a case.
enum class InputTable { Layers, AmbientTemperature, AmbientVelocity };

// A table's name in messages ("ambient temperature table"), and that of one
// of its rows ("ambient temperature row"; a layer's is "layer").
std::string_view tableName(InputTable table);
std::string_view rowName(InputTable table);

// A case's input, taken in the order the run takes it. The legacy input file
// reads its records as the run goes, so that a read report comes at its
// moment among the steps (InputFile); a case file has been read whole
// before the run, and gives its values (cli/case_file).
class CaseReader {
public:
    virtual ~CaseReader() = default;

    // Bore, roughness, pipe length, layout angle, element length.
    virtual void readPipe(Pipe& pipe) = 0;
    // The two polynomial degrees (and the layer table's heading).
    virtual void readDegrees(Pipe& pipe) = 0;
    // A table's rows: counted first, then, once their arrays are made, read.
    virtual std::int32_t countRows(InputTable table) = 0;
    virtual void readLayers(std::span<Layer> layers) = 0;
    virtual void readAmbientRows(InputTable table, std::span<double> positions, std::span<double> values) = 0;
    // A table is done with: the wall is built, or its fit made.
    virtual void tableDone(InputTable) {}
    virtual void readFluid(ConveyedFluid& fluid) = 0;
    // The medium and the inlet temperature (and the headings around it).
    virtual void readMediumAndInlet(Fluid& medium, float& inletTemperature) = 0;
    // What the case adds to the legacy model; the legacy input file adds
    // nothing.
    virtual void readExtensions(ModelExtensions&) {}
    // Whether the case has a velocity table; still surroundings may go
    // without, a buried pipe has none.
    virtual bool hasVelocityTable() const { return true; }
};

}  // namespace pelnar
