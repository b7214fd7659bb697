#pragma once

#include <string>
#include <string_view>

namespace pelnar {

// The statement part of a file report names the kind of request that failed.
enum class Statement { Read, Open, Write, Close };

// Exact bytes of a run-time error report:
//   CR LF "run-time error " number [statement part] CR LF "- " message CR LF
std::string fileReport(std::string_view number, Statement statement, std::string_view fileName,
                       std::string_view message);
std::string mathReport(std::string_view number, std::string_view message);
std::string memoryReport(std::string_view number, std::string_view message);

// The report of memory exhausted while the run creates its arrays.
std::string allocatableArrayReport();

// Each of these ends the run by throwing RunEnd{1, report}.
[[noreturn]] void failFile(std::string_view number, Statement statement, std::string_view fileName,
                           std::string_view message);
[[noreturn]] void failMath(std::string_view number, std::string_view message);
// Memory exhausted while the run creates its arrays.
[[noreturn]] void failAllocatableArray();
// Memory exhausted while the profile fit obtains its temporaries.
[[noreturn]] void failAutomaticVariable();

}  // namespace pelnar
