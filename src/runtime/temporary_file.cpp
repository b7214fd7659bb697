/*
 * Creates output files under temporary names beside their targets and later moves them into place
 * together, keeping each name registered in ProcessState so that SIGINT, SIGTERM, SIGHUP or
 * SIGQUIT removes it. Registering the first name installs handlers for those signals, and
 * forgetting the last gives back the earlier dispositions. PendingFile::create picks a free name
 * and copies an earlier file's group and permission bits; commitPendingFiles places each file by
 * rename, undoes the placed ones if any fails, and removes earlier contents only when all succeed.
 */
#include "runtime/temporary_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "runtime/process_state.h"

namespace pelnar {

namespace {

constexpr int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
static_assert(std::size(cleanedSignals) == cleaningSignalCount);

// Unlinks every used slot, whose directory and name were complete before used was set.
void onEndingSignal(int signal) {
    removeTemporaryFiles();
    // The signal's own ending: the default action, raised again once the
    // handler returns and unblocks it.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installHandlers() {
    ProcessState& process = processState();
    for (std::size_t k = 0; k < std::size(cleanedSignals); ++k) {
        ::sigaction(cleanedSignals[k], nullptr, &process.earlierActions[k]);
        // An ignored signal stays ignored, so a process that would have survived it is not ended;
        // its earlier action is still saved, so restoring it later changes nothing.
        if (process.earlierActions[k].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onEndingSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(cleanedSignals[k], &action, nullptr);
    }
}

void restoreHandlers() {
    const ProcessState& process = processState();
    for (std::size_t k = 0; k < std::size(cleanedSignals); ++k) {
        ::sigaction(cleanedSignals[k], &process.earlierActions[k], nullptr);
    }
}

// A free slot holding the name, or -1 when none is free or the name too long.
int registerName(int directoryFd, const char* name) {
    const std::size_t length = std::strlen(name);
    // A name of exactly NAME_MAX bytes still fits: the slot holds it and its terminating zero.
    if (length > NAME_MAX) return -1;
    ProcessState& process = processState();
    for (std::size_t slot = 0; slot < temporaryFileSlots; ++slot) {
        TemporaryFileSlot& entry = process.temporaryFiles[slot];
        if (entry.used != 0) continue;
        entry.directoryFd = directoryFd;
        std::memcpy(entry.name, name, length + 1);
        // used is set only after the directory and name are stored, so a handler never unlinks a
        // half-written name.
        entry.used = 1;
        // The count, not the slots, decides: the first registration installs the handlers.
        if (process.temporaryFilesUsed++ == 0) installHandlers();
        return static_cast<int>(slot);
    }
    return -1;
}

// The temporary name of attempt `attempt` for the file `base`: the base, cut
// short where it must be, then ".<process>-<attempt>.tmp", so that it fits
// wherever the base does, with room for a tilde.
std::string temporaryName(std::string_view base, unsigned attempt) {
    const std::string suffix = "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    // Example: process 4321, attempt 7 gives the suffix ".4321-7.tmp" of 11 bytes; with NAME_MAX
    // 255, room is 243, so a 300-byte base is cut to 243 and the name has 254 bytes, leaving the
    // byte for the "~" of the aside name.
    const std::size_t room = NAME_MAX - 1 - suffix.size();
    return std::string(base.substr(0, room)) + suffix;
}

// The folder part of a path, and its last name.
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // A bare name lives in the current folder; a name right under the root gets "/" rather than an
    // empty folder.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
std::string lastNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CleaningSignalsHeld::CleaningSignalsHeld() {
    sigset_t held;
    // Only this thread's mask changes; the destructor puts back exactly the mask saved in
    // earlier_.
    sigemptyset(&held);
    for (const int signal : cleanedSignals) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &earlier_);
}

CleaningSignalsHeld::~CleaningSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &earlier_, nullptr); }

int createTemporaryFile(int directoryFd, const char* name, int& slot) {
    const CleaningSignalsHeld held;
    // O_EXCL makes a taken name fail with EEXIST, which create answers with the next attempt; the
    // umask narrows 0666.
    const int fd = ::openat(directoryFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        slot = -1;
        return -1;
    }
    slot = registerName(directoryFd, name);
    // With all eight slots taken, the file just made is closed and removed again, and the failure
    // reads as EMFILE.
    if (slot < 0) {
        ::close(fd);
        ::unlinkat(directoryFd, name, 0);
        errno = EMFILE;
        return -1;
    }
    return fd;
}

void forgetTemporaryFile(int slot) {
    ProcessState& process = processState();
    // A slot of -1 from a failed creation, any other out-of-range slot and a slot already free are
    // all ignored, so forgetting twice does not miscount.
    if (slot < 0 || static_cast<std::size_t>(slot) >= temporaryFileSlots) return;
    TemporaryFileSlot& entry = process.temporaryFiles[slot];
    if (entry.used == 0) return;
    entry.used = 0;
    if (--process.temporaryFilesUsed == 0) restoreHandlers();
}

void removeTemporaryFiles() {
    // Also runs inside onEndingSignal, so it uses only unlinkat and plain stores, and leaves the
    // counter and the handlers as they are.
    for (TemporaryFileSlot& entry : processState().temporaryFiles) {
        if (entry.used != 0) ::unlinkat(entry.directoryFd, entry.name, 0);
        entry.used = 0;
    }
}

bool replaceableByRenaming(const struct stat& file) {
    // Example: a regular file of this user with st_nlink 2 is refused, since a rename would leave
    // its other name on the old content.
    return S_ISREG(file.st_mode) && file.st_nlink == 1 && file.st_uid == ::geteuid();
}

// ---- PendingFile ---------------------------------------------------------

bool PendingFile::create(const std::string& target, const struct stat* earlier) {
    // Whatever pending file this object held before is dropped first.
    abandon();
    directoryFd_ = ::open(folderOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd_ < 0) return false;
    targetName_ = lastNameOf(target);
    targetExisted_ = earlier != nullptr;
    constexpr unsigned attempts = 100;
    // Up to 100 names are tried; only EEXIST moves on to the next attempt, and any other error
    // stops at once.
    for (unsigned attempt = 0; attempt < attempts && fd_ < 0; ++attempt) {
        const std::string name = temporaryName(targetName_, attempt);
        fd_ = createTemporaryFile(directoryFd_, name.c_str(), slot_);
        if (fd_ >= 0) name_ = name;
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        // abandon closes descriptors and may change errno, so the cause is saved and given back.
        const int error = errno;
        abandon();
        errno = error;
        return false;
    }
    if (earlier == nullptr) return true;
    // A replaced file keeps its permission bits and its group.
    const bool sameGroup =
        earlier->st_gid == ::getegid() || ::fchown(fd_, static_cast<uid_t>(-1), earlier->st_gid) == 0;
    // 07777 keeps the permission, set-id and sticky bits and drops the file-type bits.
    if (sameGroup && ::fchmod(fd_, earlier->st_mode & 07777) == 0) return true;
    const int error = errno;
    abandon();
    errno = error;
    return false;
}

bool PendingFile::createReplacing(const std::string& target) {
    struct stat earlier {};
    const bool exists = ::lstat(target.c_str(), &earlier) == 0;
    // A missing target is accepted, since a new file will take its name; any other lstat failure
    // refuses.
    if (!exists && errno != ENOENT) return false;
    if (exists) {
        if (!replaceableByRenaming(earlier)) return false;
        // Opening for writing and closing at once checks the permission without writing; a
        // read-only target fails here and is not replaced.
        const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) return false;
        ::close(probe);
    }
    return create(target, exists ? &earlier : nullptr);
}

bool PendingFile::close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    // EINTR counts as closed: the descriptor is released either way and must not be closed again.
    return ::close(fd) == 0 || errno == EINTR;
}

bool PendingFile::commit() {
    if (!pending()) return true;
    // A single file goes through the same commit as a group, with the same undo and cleanup.
    PendingFile* const self[] = {this};
    const auto failure = commitPendingFiles(self);
    if (failure) errno = failure->error;
    return !failure;
}

void PendingFile::abandon() {
    close();
    // A file still pending loses its temporary name on disk and its slot.
    if (pending()) {
        ::unlinkat(directoryFd_, name_.c_str(), 0);
        forgetTemporaryFile(slot_);
        name_.clear();
    }
    if (directoryFd_ >= 0) ::close(directoryFd_);
    directoryFd_ = -1;
    placed_ = Placed::No;
}

// The steps of a commit for one file, in the file's directory.
struct PendingFileCommit {
    PendingFile& file;
    RenameCall rename;

    const char* name() const { return file.name_.c_str(); }
    const char* target() const { return file.targetName_.c_str(); }
    // The target's temporary name with "~" added, the byte temporaryName keeps free.
    std::string asideName() const { return file.name_ + "~"; }
    bool move(const char* from, const char* to, unsigned int flags) const {
        return rename(file.directoryFd_, from, file.directoryFd_, to, flags) == 0;
    }

    // The new file takes the target's name.
    bool placeNew() {
        if (!file.targetExisted_) {
            // Where the file system has no flags, a plain rename.
            if (move(name(), target(), RENAME_NOREPLACE) || (errno == EINVAL && move(name(), target(), 0))) {
                file.placed_ = PendingFile::Placed::OverNothing;
                return true;
            }
            return false;
        }
        // An atomic swap: the target's name gets the new file and the earlier one takes the
        // temporary name, to be removed by finish or swapped back by undo.
        if (move(name(), target(), RENAME_EXCHANGE)) {
            file.placed_ = PendingFile::Placed::Exchanged;
            return true;
        }
        if (errno != EINVAL) return false;
        const std::string aside = asideName();
        // Without exchange, the earlier file moves to the aside name first; if the new file then
        // cannot take the target's name, the earlier one moves back and the failing rename's error
        // is kept.
        if (!move(target(), aside.c_str(), 0)) return false;
        if (!move(name(), target(), 0)) {
            const int error = errno;
            move(aside.c_str(), target(), 0);
            errno = error;
            return false;
        }
        file.placed_ = PendingFile::Placed::SetAside;
        return true;
    }

    // Undoes placeNew: the new file is pending again, the earlier one back.
    void undo() {
        // Each case reverses its branch of placeNew, by name, in the same directory.
        switch (file.placed_) {
        case PendingFile::Placed::No: return;
        case PendingFile::Placed::OverNothing: move(target(), name(), 0); break;
        case PendingFile::Placed::Exchanged: move(target(), name(), RENAME_EXCHANGE); break;
        case PendingFile::Placed::SetAside:
            move(target(), name(), 0);
            move(asideName().c_str(), target(), 0);
            break;
        }
        file.placed_ = PendingFile::Placed::No;
    }

    // Every file is in place: what is left under the temporary names is the
    // earlier content, which goes.
    void finish() {
        // After an exchange the earlier content sits under the temporary name; after setting
        // aside, under the aside name.
        if (file.placed_ == PendingFile::Placed::Exchanged) ::unlinkat(file.directoryFd_, name(), 0);
        if (file.placed_ == PendingFile::Placed::SetAside) ::unlinkat(file.directoryFd_, asideName().c_str(), 0);
        forgetTemporaryFile(file.slot_);
        // The name is cleared first so that abandon does not unlink it: it now belongs to the
        // target.
        file.name_.clear();
        file.abandon();
    }
};

std::optional<CommitFailure> commitPendingFiles(std::span<PendingFile* const> files, RenameCall rename) {
    const CleaningSignalsHeld held;
    for (std::size_t k = 0; k < files.size(); ++k) {
        // A file that is not pending counts as a failure, with EBADF.
        if (files[k]->pending() && PendingFileCommit{*files[k], rename}.placeNew()) continue;
        const int error = files[k]->pending() ? errno : EBADF;
        // Only the files before k were placed; they are undone in reverse order, so every target
        // is as it was before the call.
        for (std::size_t j = k; j-- > 0;) PendingFileCommit{*files[j], rename}.undo();
        return CommitFailure{k, error};
    }
    // Earlier contents are removed only once every file is in place, so any failure before this
    // point loses nothing.
    for (PendingFile* file : files) PendingFileCommit{*file, rename}.finish();
    return std::nullopt;
}

}  // namespace pelnar
