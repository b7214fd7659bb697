#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace pelnar {

// Files the run is writing under temporary names, to take their targets'
// names once complete. While any is registered, SIGINT, SIGTERM, SIGHUP and
// SIGQUIT remove them all before they end the process (signals the process
// ignores stay ignored), and so does the arithmetic-fault stop: an
// interrupted run leaves no half-written file behind.

// Holds those four signals on this thread while it lives. The run has no
// other thread at the moments it is used (creating and committing files).
class CleaningSignalsHeld {
public:
    CleaningSignalsHeld();
    ~CleaningSignalsHeld();
    CleaningSignalsHeld(const CleaningSignalsHeld&) = delete;
    CleaningSignalsHeld& operator=(const CleaningSignalsHeld&) = delete;

private:
    sigset_t earlier_;
};

// Creates the file `name` of the directory `directoryFd`, which must not
// exist yet, for writing (mode 0666 less the umask), and registers it, with
// the signals held so that none can come between the two. Gives the
// descriptor, or -1 with errno set: a file that cannot be registered is
// removed again and fails with EMFILE. `slot` names the registration.
int createTemporaryFile(int directoryFd, const char* name, int& slot);
// The file is gone or has its final name. When none is left, the signals get
// back their earlier dispositions.
void forgetTemporaryFile(int slot);
// Removes every registered file. Safe in a signal handler.
void removeTemporaryFiles();

// Whether a file, as lstat describes it, can be replaced by renaming a new
// file over it: a plain file of this user with no other name. Renaming over
// anything else would replace the wrong thing (a link, a device, a pipe) or
// take a file from its other names or its owner.
bool replaceableByRenaming(const struct stat& file);

// The system's rename between two names of directories, with its flags.
using RenameCall = int (*)(int, const char*, int, const char*, unsigned int);

// A new file written beside its target under a temporary name, registered
// for removal by the signals above, and put in the target's place by
// commitPendingFiles once complete; removed unless committed.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile() { abandon(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the new file beside `target`, open for writing. Where `earlier`
    // describes the file it is to replace (as lstat gave it), the new file
    // takes its permission bits and group. False, with errno set, when none
    // can be made, registered or given them.
    bool create(const std::string& target, const struct stat* earlier = nullptr);
    // The same where `target` may be replaced by renaming: no such file yet,
    // or one that replaceableByRenaming allows and this user may write (one
    // that may not be written is left to be refused where it is opened).
    // False where it may not be, or no new file can be made beside it.
    bool createReplacing(const std::string& target);
    bool pending() const { return !name_.empty(); }
    int fd() const { return fd_; }
    // Closes the new file's descriptor; false, with errno set, on failure.
    bool close();
    // Puts this one file in its target's place (commitPendingFiles of one).
    bool commit();
    // Closes and removes the new file, if it is still pending.
    void abandon();

private:
    enum class Placed { No, OverNothing, Exchanged, SetAside };
    friend struct PendingFileCommit;

    int directoryFd_ = -1;
    std::string targetName_;  // in that directory
    std::string name_;        // the temporary name in that directory
    bool targetExisted_ = false;
    int fd_ = -1;
    int slot_ = -1;
    Placed placed_ = Placed::No;
};

struct CommitFailure {
    std::size_t index;  // of the file that could not be put in place
    int error;
};

// Puts every pending file in its target's place, all or none, with the four
// signals held throughout. Each new file is exchanged with its target, so
// that the earlier content stays under the temporary name until all are in
// place, or takes a name nobody holds; where the file system cannot exchange,
// the earlier file is set aside under the temporary name and a tilde. When a
// step fails, those done are undone in reverse order and the failure is
// given; the new files are then still pending. `rename` is the system's
// renameat2 outside tests.
std::optional<CommitFailure> commitPendingFiles(std::span<PendingFile* const> files, RenameCall rename = ::renameat2);

}  // namespace pelnar
