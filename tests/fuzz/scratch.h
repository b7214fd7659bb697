#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/memory_file.h"

namespace pelnar::fuzz {

using testing::MemoryFile;

// Makes a fresh directory under the temporary directory, removed with
// everything in it when the process exits. Inputs run in it, while the
// fuzzer's own files (corpus, crash inputs) stay where the fuzzer was started.
void createScratchDirectory();

// The scratch directory is the working directory while this lives.
class InScratchDirectory {
public:
    InScratchDirectory();
    ~InScratchDirectory();
    InScratchDirectory(const InScratchDirectory&) = delete;
    InScratchDirectory& operator=(const InScratchDirectory&) = delete;

private:
    int earlier_;
};

// Replaces the file `name` of the working directory by the given bytes.
void writeFile(const char* name, const std::uint8_t* data, std::size_t size);
// The bytes of a file, or nothing when there is no such file.
bool readFile(const char* name, std::string& bytes);

// A broken harness invariant: the message on standard error, then abort, so
// that the fuzzer keeps the input.
[[noreturn]] void harnessFault(const std::string& what);

}  // namespace pelnar::fuzz
