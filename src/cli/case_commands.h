#pragma once

#include "cli/command_line.h"

namespace pelnar {

// pelnar new FOLDER: writes FOLDER/case.toml, the worked example as a case
// file with a comment on every key, never over an existing file.
int runNewCommand(const NewCase& command);

// pelnar convert FILE [-o OUT]: a legacy pelnarin.txt as a case file, or a
// case file as a legacy pelnarin.txt, to standard output or to OUT.
int runConvertCommand(const ConvertCase& command);

// Where the schema of the case file is, as the template's first line names
// it: beside the installed program (share/pelnar), or in the source tree
// it was built from.
std::string caseSchemaPath();

}  // namespace pelnar
