#pragma once

#include <string>
#include <string_view>

#include "runtime/catalogue.h"

namespace pelnar {

// The statement part of a file report names the kind of request that failed.
enum class Statement { Read, Open, Write, Close };

// Exact bytes of a run-time error report:
//   CR LF "run-time error " number [statement part] CR LF "- " message CR LF
std::string fileReport(ReportText text, Statement statement, std::string_view fileName);
std::string mathReport(ReportText text);
std::string memoryReport(ReportText text);

// Each of these ends the run by throwing RunEnd{1, report}.
[[noreturn]] void failFile(ReportText text, Statement statement, std::string_view fileName);
[[noreturn]] void failMath(ReportText text);
// Memory exhausted while the run creates its arrays.
[[noreturn]] void failAllocatableArray();
// Memory exhausted while the profile fit obtains its temporaries.
[[noreturn]] void failAutomaticVariable();

}  // namespace pelnar
