/*
 * Checks a set of output targets before a run and writes them after it. collisionAmong compares
 * each target with the input file and with the earlier targets, using device and inode or a
 * resolved path. unwritableAmong checks permissions. writeOutputs produces each output: a file
 * that can be renamed over is written through a PendingFile, and standard output is written next.
 * Then the pending files are committed together, and last the remaining files are truncated and
 * written in place. A failed write throws RunEnd with the cannot-write report.
 */
#include "runtime/output_set.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/raw_output.h"
#include "runtime/run_end.h"
#include "runtime/temporary_file.h"
#include "runtime/visible_text.h"

namespace pelnar {

namespace {

// For example, "out.txt" gives ".", "/x" gives "/", and "a/b/c" gives "a/b".
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// ---- Which file a name stands for ----------------------------------------

// An existing file by its device and inode, whatever the links that lead to
// it; a name not taken yet by the path it would be created at.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;

    // Defaulted equality compares all four fields. For an existing file path stays empty, so
    // device and inode decide. For a missing one they are zero, so the resolved path decides.
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a link to the input file has the input file's identity.
    if (::stat(path.c_str(), &status) == 0) return {true, status.st_dev, status.st_ino, {}};
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The folder goes through realpath, so "a/../out" and "out" compare equal; the file name is
    // kept as written. If the folder cannot be resolved, the path as given is used.
    char* folder = ::realpath(folderOf(path).c_str(), nullptr);
    if (folder == nullptr) return {false, 0, 0, path};
    FileIdentity identity{false, 0, 0, std::string(folder) + "/" + name};
    std::free(folder);
    return identity;
}

std::string described(const OutputTarget& target) {
    // An empty option marks the main results file, as in "the results file out.txt"; otherwise the
    // option text comes before the name.
    return (target.option.empty() ? "the results file " : target.option + " ") + visibleText(target.shown);
}

// ---- How a target is written ----------------------------------------------

enum class Way { Replace, InPlace };

struct TargetPlan {
    Way way = Way::Replace;
    bool exists = false;
    // The lstat result for an existing target, passed to PendingFile::create when it is replaced.
    struct stat earlier {};
};

bool folderTakesNewFiles(const std::string& path) {
    return ::faccessat(AT_FDCWD, folderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// A file is replaced by renaming a new one over it where it can be and its
// folder takes new files; otherwise it is written in place.
TargetPlan planFor(const OutputTarget& target) {
    TargetPlan plan;
    // lstat judges a symbolic link itself, not the file it leads to.
    plan.exists = ::lstat(target.path.c_str(), &plan.earlier) == 0;
    if (!plan.exists) return plan;
    // Renaming a new file into place also needs write and search permission on the folder. Without
    // that, or when replaceableByRenaming rejects the file, the target is truncated and written in
    // place.
    const bool replaceable = replaceableByRenaming(plan.earlier) && folderTakesNewFiles(target.path);
    plan.way = replaceable ? Way::Replace : Way::InPlace;
    return plan;
}

// Why the target cannot be written, or 0.
int whyUnwritable(const OutputTarget& target) {
    if (target.toStandardOutput()) return 0;
    const char* path = target.path.c_str();
    struct stat status {};
    if (::lstat(path, &status) != 0) {
        // Only a missing name goes on to the folder check; any other lstat error is returned as it
        // is.
        if (errno != ENOENT) return errno;
        // A new file: its folder must take one.
        struct stat folder {};
        if (::stat(folderOf(target.path).c_str(), &folder) != 0) return errno;
        if (!S_ISDIR(folder.st_mode)) return ENOTDIR;
        return folderTakesNewFiles(target.path) ? 0 : errno;
    }
    // lstat succeeded but stat failed, so the name is a link that leads nowhere, and its errno is
    // returned.
    if (::stat(path, &status) != 0) return errno;  // a link that leads nowhere
    if (S_ISDIR(status.st_mode)) return EISDIR;
    // A socket cannot be opened for writing, so it is reported with ENXIO, the error open gives
    // for one.
    if (S_ISSOCK(status.st_mode)) return ENXIO;
    // AT_EACCESS checks with the effective user and group IDs, the ones open will use.
    if (::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return errno;
    return 0;
}

// ---- Writing ---------------------------------------------------------------

[[noreturn]] void failTarget(const OutputTarget& target, int error) {
    throw RunEnd{runTimeErrorStatus, cannotWriteReport(target.shown, error)};
}

// A target written in place: opened (without creating anything), written and
// closed.
void writeInPlace(const Output& output) {
    // There is no O_CREAT here: the file existed when planFor ran. O_TRUNC drops its old contents
    // only once the open succeeds.
    const int fd = ::open(output.target.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) failTarget(output.target, errno);
    OutputStream stream(fd, output.target.shown, false);
    // The descriptor is closed before any exception from produce passes on.
    try {
        output.produce(stream);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // An interrupted close is not treated as a write failure.
    if (::close(fd) != 0 && errno != EINTR) failTarget(output.target, errno);
}

}  // namespace

std::string cannotWriteReport(std::string_view shown, int error) {
    return "pelnar: cannot write " + visibleText(shown) + ": " + std::strerror(error) + "\n";
}

// Targets are checked in order, and the first clash found is returned. A standard output target
// gets an empty identity at its index, so identities[j] stays aligned with targets[j].
std::optional<std::string> collisionAmong(const std::vector<OutputTarget>& targets, const std::string& inputPath) {
    const FileIdentity input = identityOf(inputPath);
    std::vector<FileIdentity> identities;
    for (std::size_t k = 0; k < targets.size(); ++k) {
        const OutputTarget& target = targets[k];
        if (target.toStandardOutput()) {
            identities.emplace_back();
            continue;
        }
        const FileIdentity identity = identityOf(target.path);
        if (identity == input) return described(target) + " would overwrite the input file";
        for (std::size_t j = 0; j < k; ++j) {
            if (targets[j].toStandardOutput() || !(identities[j] == identity)) continue;
            // The target with an empty option is the results file; a clash with it is worded from
            // the later target's side.
            if (targets[j].option.empty()) return described(target) + " would overwrite the results file";
            return described(targets[j]) + " and " + described(target) + " are the same file";
        }
        identities.push_back(identity);
    }
    return std::nullopt;
}

std::optional<std::string> unwritableAmong(const std::vector<OutputTarget>& targets) {
    for (const OutputTarget& target : targets) {
        const int error = whyUnwritable(target);
        if (error != 0) return cannotWriteReport(target.shown, error);
    }
    return std::nullopt;
}

void OutputStream::write(std::string_view bytes) {
    // Once the reader of standard output has gone (EPIPE), later writes are dropped instead of
    // ending the run.
    if (readerGone_) return;
    const int error = writeFully(fd_, bytes);
    if (error == 0) return;
    if (standardOutput_ && error == EPIPE) {
        readerGone_ = true;
        return;
    }
    fail(error);
}

void OutputStream::fail(int error) const { throw RunEnd{runTimeErrorStatus, cannotWriteReport(shown_, error)}; }

void writeOutputs(const std::vector<Output>& outputs) {
    std::vector<std::unique_ptr<PendingFile>> files;
    std::vector<const Output*> replaced;
    std::vector<const Output*> inPlace;
    const Output* toStandardOutput = nullptr;
    for (const Output& output : outputs) {
        if (output.target.toStandardOutput()) {
            toStandardOutput = &output;
            continue;
        }
        const TargetPlan plan = planFor(output.target);
        if (plan.way == Way::InPlace) {
            inPlace.push_back(&output);
            continue;
        }
        // The PendingFile objects are held by unique_ptr so their addresses stay fixed while the
        // vector grows; pending holds raw pointers to them.
        auto& file = files.emplace_back(std::make_unique<PendingFile>());
        if (!file->create(output.target.path, plan.exists ? &plan.earlier : nullptr)) {
            failTarget(output.target, errno);
        }
        OutputStream stream(file->fd(), output.target.shown, false);
        output.produce(stream);
        if (!file->close()) failTarget(output.target, errno);
        replaced.push_back(&output);
    }
    // Standard output is written after every replacement file is fully produced but before any of
    // them is committed.
    if (toStandardOutput != nullptr) {
        OutputStream stream(STDOUT_FILENO, toStandardOutput->target.shown, true);
        toStandardOutput->produce(stream);
    }
    std::vector<PendingFile*> pending;
    for (const auto& file : files) pending.push_back(file.get());
    // The failure index counts within pending, which matches replaced because both are filled in
    // the same order.
    if (const auto failure = commitPendingFiles(pending)) failTarget(replaced[failure->index]->target, failure->error);
    // In-place targets come last, after all renamed files are committed.
    for (const Output* output : inPlace) writeInPlace(*output);
}

}  // namespace pelnar
