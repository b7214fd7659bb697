#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/case_reader.h"
#include "app/input_file.h"

namespace pelnar {

// Where a value stands in its file: line and column, counted from 1
// (columns in characters, as TOML counts them).
struct SourcePosition {
    std::int64_t line = 0;
    std::int64_t column = 0;
};

// Where a value stands in its file's text: bytes begin to end, counted from
// the first byte of the file.
struct TextSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// A number of a case file: the value the run uses, in the model's unit, and
// how it was written.
struct CaseNumber {
    double value = 0.0;
    // The number as written, its digit separators taken out, where it had no
    // unit: the run takes its value from this text exactly as it would from
    // the legacy input file. Empty where a unit converted it.
    std::string digits;
    std::string written;  // the whole value as written ("100 mm", "0.1")
    SourcePosition at;
    // Where its text stands, to change it there; none where no text of its
    // own holds it (a value the legacy file left as it was, or one of a
    // repeat count r*c).
    std::optional<TextSpan> span;
};

struct CaseLayer {
    std::string name;
    CaseNumber conductivity;
    CaseNumber thickness;
    SourcePosition at;
};

// A point of the conveyed fluid's viscosity against its temperature.
struct CaseViscosityPoint {
    CaseNumber temperature;  // degC
    CaseNumber viscosity;    // Pa s
};

struct CaseFluid {
    std::string name;
    CaseNumber density;
    CaseNumber viscosity;  // none where a viscosity table gives it (no span, value 0)
    CaseNumber conductivity;
    CaseNumber specificHeat;
    CaseNumber flowRate;  // the conveyed fluid's only
    SourcePosition at;
    // The conveyed fluid's only: its viscosity against its temperature, in
    // place of `viscosity`; empty where that is given.
    std::vector<CaseViscosityPoint> viscosityTable;
    SourcePosition viscosityTableAt;
    // The medium's only, where given; still and mixed surroundings need it.
    std::optional<CaseNumber> expansionCoefficient;
};

// What surrounds the pipe, where the case has a [surroundings] table. Each
// number is there where the case gives it; the reader has checked which
// the kind needs and which it refuses.
struct CaseSurroundings {
    SurroundingsKind kind = SurroundingsKind::Flowing;
    bool kindGiven = false;  // flowing, the default, where not
    SourcePosition at;      // of the table
    SourcePosition kindAt;
    std::optional<CaseNumber> emissivity;        // none: 0, no radiation
    std::optional<CaseNumber> depth;             // of the pipe's axis: buried only
    std::optional<CaseNumber> soilConductivity;  // buried only
};

struct CasePoint {
    CaseNumber position;
    CaseNumber value;
};

struct CaseTable {
    std::int32_t degree = 0;
    SourcePosition degreeAt;
    std::optional<TextSpan> degreeSpan;
    std::vector<CasePoint> points;
};

// A case, read whole from a case file or from the legacy input file.
struct CaseData {
    std::string title;
    CaseNumber bore;
    CaseNumber roughness;
    CaseNumber length;
    CaseNumber angle;
    CaseNumber elementLength;
    std::vector<CaseLayer> layers;
    CaseFluid fluid;
    CaseFluid medium;
    CaseNumber inletTemperature;
    CaseTable temperature;
    CaseTable velocity;
    std::optional<CaseSurroundings> surroundings;  // none: a flowing medium, as a legacy case has
    bool hasMedium = true;    // false for a buried pipe: `medium` holds nothing
    bool hasVelocity = true;  // false for a buried pipe, and still surroundings may go without

    SurroundingsKind surroundingsKind() const {
        return surroundings ? surroundings->kind : SurroundingsKind::Flowing;
    }
};

// Reads and checks a case file's text: its form, never the legacy model's
// values (a zero or negative value reaches the model and gets the model's
// own stop). A fault ends the run with "pelnar: <shownName>:LINE:COLUMN:
// <what>" and exit status 1: a TOML syntax error, a missing or an unknown
// key, a value of the wrong type, a unit of the wrong quantity, points that
// are not pairs, no layer, a name longer than the model holds; a key the
// kind of surroundings refuses or needs; an emissivity outside 0 to 1; a
// viscosity table of fewer than two points, of temperatures that do not
// rise or of a viscosity that is not positive, or one given beside the one
// viscosity.
CaseData readCaseFile(std::string_view text, std::string_view shownName);

// A case read whole, given to the run step by step; the observer is told of
// every value as the run takes it, with the line of the file it stands on.
class CaseFileReader final : public CaseReader {
public:
    CaseFileReader(const CaseData& data, InputObserver* observer) : data_(data), observer_(observer) {}

    void readPipe(Pipe& pipe) override;
    void readDegrees(Pipe& pipe) override;
    std::int32_t countRows(InputTable table) override;
    void readLayers(std::span<Layer> layers) override;
    void readAmbientRows(InputTable table, std::span<double> positions, std::span<double> values) override;
    void readFluid(ConveyedFluid& fluid) override;
    void readMediumAndInlet(Fluid& medium, float& inletTemperature) override;
    void readExtensions(ModelExtensions& extensions) override;
    bool hasVelocityTable() const override { return data_.hasVelocity; }

private:
    void tell(InputRecord record, SourcePosition at) const;
    const CaseTable& tableOf(InputTable table) const;

    const CaseData& data_;
    InputObserver* observer_;
};

}  // namespace pelnar
