#pragma once

namespace pelnar {

// Files the run is writing under temporary names, to be renamed into place
// once complete. While any is registered, SIGINT, SIGTERM and SIGHUP remove
// them all before they end the process (signals the process ignores stay
// ignored), and so does the arithmetic-fault stop: an interrupted run leaves
// no half-written file behind.

// Creates the file, which must not exist yet, for writing (mode 0666 less the
// umask) and registers it; the three signals are held meanwhile, so that none
// can come between the two. Gives the descriptor, or -1 with errno as open
// leaves it; `slot` names the registration.
int createTemporaryFile(const char* path, int& slot);
// The file is gone or has its final name. When none is left, the signals get
// back their earlier dispositions.
void forgetTemporaryFile(int slot);
// Removes every registered file. Safe in a signal handler.
void removeTemporaryFiles();

}  // namespace pelnar

#include <string>

namespace pelnar {

// A new file written beside its target under a temporary name, registered
// for removal by the signals above, and renamed over the target once
// complete; removed unless renamed.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile() { abandon(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the new file beside `target`, open for writing; false, with
    // errno set, when none can be made.
    bool create(const std::string& target);
    bool pending() const { return !name_.empty(); }
    int fd() const { return fd_; }
    // Closes the new file's descriptor; false, with errno set, on failure.
    bool close();
    // Renames the new file over its target; false, with errno set, when the
    // rename fails (the new file is then still pending).
    bool commit();
    // Closes and removes the new file, if it is still pending.
    void abandon();

private:
    std::string target_;
    std::string name_;
    int fd_ = -1;
    int slot_ = -1;
};

}  // namespace pelnar
