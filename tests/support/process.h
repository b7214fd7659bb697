#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelnar {
class RecordWriter;
}

namespace pelnar::testing {

struct ProcessResult {
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error, byte for byte
    int status = -1;  // exit status, or 128 + signal number
};

// Runs a program in `directory` with the given arguments, and the given
// NAME=value settings added to the environment. Standard input is the given
// bytes through a pipe that then ends, or /dev/null without them.
ProcessResult runProgram(const std::filesystem::path& program, const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments = {},
                         const std::optional<std::string>& input = std::nullopt,
                         const std::vector<std::string>& environment = {});

// Starts a program in `directory` with its standard streams on /dev/null and
// gives its process id, for tests that signal it; waitForEnd then gives its
// raw wait status.
pid_t startSilent(const std::filesystem::path& program, const std::filesystem::path& directory,
                  const std::vector<std::string>& arguments = {});
int waitForEnd(pid_t child);

// Runs `run` in a forked child, in a fresh directory, through the same
// process ending as pelnar itself (traps armed, reports, the console's owed
// line end, the exit status).
ProcessResult runForked(void (*run)(RecordWriter& writer), const std::optional<std::string>& input = std::nullopt);

// File modes do not bind root. Started as root, these run their work as the
// unprivileged user and group 65534 (in a forked child that drops its
// privileges), otherwise as they are. They give nothing when the privileges
// cannot be dropped; the test then cannot check file modes and skips.
// The directories the work uses must let that user in.
std::optional<ProcessResult> runProgramUnprivileged(const std::filesystem::path& program,
                                                    const std::filesystem::path& directory,
                                                    const std::vector<std::string>& arguments = {});
// Runs `work` unprivileged and gives back the text it returns.
std::optional<std::string> runUnprivileged(const std::function<std::string()>& work);
inline constexpr unsigned unprivilegedId = 65534;

// A file's bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// A golden file of tests/app/fixtures/golden.
std::string golden(const std::string& name);

// The bytes of a MATH report, as a test expects them: spelled out here, not
// taken from the program's catalogue.
inline std::string mathReportText(const std::string& number, const std::string& message) {
    return "\r\nrun-time error " + number + ": MATH\r\n- " + message + "\r\n";
}

// The built pelnar.
std::filesystem::path pelnarExecutable();
// A file of the source tree, such as an example input.
std::filesystem::path sourcePath(const std::filesystem::path& relative);

// A fresh working directory, removed again when the test ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // The names the directory holds, sorted; and those of any directory.
    std::vector<std::string> names() const;
    static std::vector<std::string> namesIn(const std::filesystem::path& directory);

private:
    std::filesystem::path path_;
};

// Runs pelnar in a fresh directory holding `input` as pelnarin.txt.
struct PelnarRun {
    ProcessResult result;
    std::optional<std::string> results;  // pelnarout.txt afterwards, if any
};
PelnarRun runPelnarOn(const std::string& input, const std::optional<std::string>& stdinBytes = std::nullopt);

// The same over a results file left by an earlier run, whose content
// `results` then holds unless the run replaced it.
inline const std::string earlierResults = "results of an earlier run\r\n";
PelnarRun runPelnarOverEarlierResults(const std::string& input,
                                      const std::optional<std::string>& stdinBytes = std::nullopt);

}  // namespace pelnar::testing
