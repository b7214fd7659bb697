#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelnar {

// A file that a run with arguments writes: the results file or a file the
// user asked for, or standard output.
struct OutputTarget {
    std::string option;  // the option that asked for it ("--csv"); empty for the results file
    std::string shown;   // its name in messages, as the user knows it
    std::string path;    // where it is written, "-" for standard output

    bool toStandardOutput() const { return path == "-"; }
};

inline constexpr std::string_view standardOutputName = "standard output";

// "pelnar: cannot write <shown>: <reason>" with a line end, its name made
// visible.
std::string cannotWriteReport(std::string_view shown, int error);

// Before anything is computed: the first target that is the input file, the
// results file (the target without an option) or another target (standard
// output aside: one output at most may take it, which the command line
// sees to), following
// symbolic links and comparing device and inode where the file exists, as a
// usage error's text.
std::optional<std::string> collisionAmong(const std::vector<OutputTarget>& targets, const std::string& inputPath);

// Before anything is computed: the report of the first target that cannot
// be written, found by looking at the file and its folder, never by opening
// it (a pipe would wait for a reader). A read-only file is refused, not
// replaced; so is a symbolic link that leads nowhere.
std::optional<std::string> unwritableAmong(const std::vector<OutputTarget>& targets);

// Where a target's bytes go while it is written.
class OutputStream {
public:
    OutputStream(int fd, std::string shown, bool standardOutput)
        : fd_(fd), shown_(std::move(shown)), standardOutput_(standardOutput) {}

    // Writes all bytes, or ends the run with the target's report. On standard
    // output a reader that has gone (a closed pipe) is no failure: the rest
    // is dropped.
    void write(std::string_view bytes);
    bool readerGone() const { return readerGone_; }
    [[noreturn]] void fail(int error) const;

private:
    int fd_;
    std::string shown_;
    bool standardOutput_;
    bool readerGone_ = false;
};

// A target with what writes its bytes.
struct Output {
    OutputTarget target;
    std::function<void(OutputStream&)> produce;
};

// Writes every output, all or nothing:
//   1. each target that can be replaced by renaming (a plain file of this
//      user with one name, in a folder that takes new files, or a name not
//      taken yet) is written to a new file beside it, which keeps the earlier
//      file's permission bits and group;
//   2. the output for standard output, if any, is written;
//   3. the new files take their targets' names together (commitPendingFiles);
//   4. only then are the targets that cannot be replaced by renaming (a
//      device, a pipe, a symbolic link, a file with further names or of
//      another owner, or one in a folder that takes no new file) written in
//      place. They are the one exception to all or nothing: a failure there
//      leaves the others written.
// A failure ends the run with the target's report (RunEnd, status 1); up to
// step 3 it leaves every file as it was and no new file behind.
void writeOutputs(const std::vector<Output>& outputs);

}  // namespace pelnar
