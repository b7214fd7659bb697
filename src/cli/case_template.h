#pragma once

#include <string>
#include <string_view>

namespace pelnar {

// The case file `pelnar new` writes: the worked example (water in a coated
// steel pipe on the sea bed), with a comment on every key, its unit and a
// typical range, in the order and the words of the key table. Its first line
// names the schema for editors (`#:schema <schemaPath>`).
std::string caseTemplate(std::string_view schemaPath);

}  // namespace pelnar
