// Drives one way of ending a run, named by the first argument, through the
// same process ending as pelnar itself.
#include <cstring>
#include <string>
#include <string_view>

#include "numeric/checked_math.h"
#include "app/process.h"
#include "app/stop.h"

namespace {

// Points into argv, which lasts for the whole process; with no argument it is empty and drive
// takes no way.
std::string_view path;
// volatile keeps each fault from being folded at compile time, so it happens while drive runs.
volatile double zero = 0.0;
volatile double huge = 1.0e308;
// Beyond the largest float, so the conversion in real32-store overflows single precision.
volatile double beyondSingle = 1.0e39;
volatile float keptSingle = 0.0F;
volatile double kept = 0.0;

// The message for fatal-long, with 15 spaces and 4 tabs between its two sentences.
const std::string divergenceMessage = std::string("Divergence in internal friction factor.") +
                                      std::string(15, ' ') + std::string(4, '\t') +
                                      "Check innermost surface parameters";

// A name that matches none of the checks leaves drive doing nothing, just as normal does.
void drive(pelnar::RecordWriter& writer) {
    using namespace pelnar;
    if (path == "normal") return;
    if (path == "fatal-short") fatalStop(writer, "Error in inner flow parameters");
    if (path == "fatal-long") fatalStop(writer, divergenceMessage);
    if (path == "pause") writer.pauseRun("singular matrix in ludcmp");
    if (path == "pause-then-divide") {
        writer.pauseRun("singular matrix in ludcmp");
        kept = 1.0 / zero;
    }
    if (path == "fatal-then-divide") {
        // Writes the message to the console directly, without fatalStop, then divides by zero.
        writer.beginWrite(Channel::Console);
        writer.writeText("Error in inner flow parameters");
        writer.endWrite();
        kept = 1.0 / zero;
    }
    if (path == "divide") kept = 1.0 / zero;
    if (path == "invalid") kept = zero / zero;
    if (path == "overflow") kept = huge * 10.0;
    if (path == "real32-store") keptSingle = static_cast<float>(beyondSingle);
    if (path == "sqrt-domain") kept = mathSqrt(-1.0);
    if (path == "log-domain") kept = mathLog(-1.0);
    if (path == "log-sing") kept = mathLog(zero);
    if (path == "log10-domain") kept = mathLog10(-2.0);
    if (path == "log10-sing") kept = mathLog10(zero);
    if (path == "power-domain") kept = realPower(-8.0, 0.5);
    if (path == "power-sing") kept = realPower(zero, -2.0);
    if (path == "power-overflow") kept = realPower(10.0, 400.0);
    if (path == "power-negative-integral") kept = realPower(-2.0, -2.0);
}

}  // namespace

int main(int argc, char** argv) {
    path = argc > 1 ? argv[1] : "";
    // The exit status is whatever runProcess makes of how drive ended.
    return pelnar::runProcess(drive);
}
