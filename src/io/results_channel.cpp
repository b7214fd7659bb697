#include "io/results_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "io/file_name.h"
#include "runtime/catalogue.h"
#include "runtime/fault_trap.h"
#include "runtime/reports.h"
#include "runtime/temporary_file.h"

namespace pelnar {

namespace {

// The results file behaves as if written through a store of 1024 bytes that
// goes to the file whenever it is full and at the close: a failure on a byte
// before the file's last 1024-byte boundary shows in a write step, one on a
// byte after it only at the close. The bytes go to the file in much larger
// runs of such whole blocks, which costs the system far less and leaves every
// report as it would be.
constexpr std::size_t resultsBlockSize = 1024;
constexpr std::size_t resultsStoreSize = std::size_t{1} << 20;

[[noreturn]] void failResultsOpen(int error, std::string_view name) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: failFile(reports::fileNotFound, Statement::Open, name);
    case EMFILE:
    case ENFILE: failFile(reports::tooManyOpenFiles, Statement::Open, name);
    default: failFile(reports::accessNotAllowed, Statement::Open, name);
    }
}

[[noreturn]] void failResultsWrite(int error, Statement statement, std::string_view name) {
    switch (error) {
    case EBADF:
    case EINVAL:
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: failFile(reports::readOnly, statement, name);
    default: failFile(reports::diskFull, statement, name);
    }
}

}  // namespace

void ResultsChannel::open(std::string_view fileName) {
    faultCheckpoint();
    name_ = std::string(trimFileName(fileName));
    shortened_ = false;
    store_.clear();
    store_.reserve(resultsStoreSize);
    if (openReplacement()) return;
    openInPlace();
}

void ResultsChannel::openOn(OutputStream& stream) {
    faultCheckpoint();
    stream_ = &stream;
    shortened_ = true;
    store_.clear();
    store_.reserve(resultsStoreSize);
}

// Where it can, the run writes a new file beside the results file and gives
// it the results file's name only once it is complete, so that a write that
// fails part-way leaves an earlier results file as it was. A results file
// that this user may not write, or that is not a plain file of its own (a
// device, a link, a file with further names or another owner), is written in
// place instead, as is any file where no new one can be made beside it.
bool ResultsChannel::openReplacement() {
    if (!replacement_.createReplacing(name_)) return false;
    fd_ = replacement_.fd();
    shortened_ = true;  // new and empty
    return true;
}

void ResultsChannel::openInPlace() {
    const char* name = name_.c_str();
    // Reading and writing, else reading only, else writing only; a missing
    // file is created empty. Nothing is changed until the first write step.
    int fd = ::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    const int firstError = errno;
    readOnly_ = false;
    if (fd < 0) {
        fd = ::open(name, O_RDONLY | O_CLOEXEC);
        readOnly_ = fd >= 0;
    }
    if (fd < 0) fd = ::open(name, O_WRONLY | O_CLOEXEC);
    if (fd < 0) failResultsOpen(firstError, name_);
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        failResultsOpen(EISDIR, name_);
    }
    fd_ = fd;
}

void ResultsChannel::shortenOnce() {
    if (shortened_) return;
    // The old content goes only when something is written. Only a regular
    // file with content has any to lose; a device is written as it is. An
    // empty file that can be written is not truncated: some file systems take
    // a truncation to zero as a file being replaced and write all of it out
    // on close, which costs a long pipe as much as writing its records. One
    // open for reading only is, so that its failure shows here.
    struct stat status {};
    const bool regular = ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
    if (regular && (status.st_size > 0 || readOnly_) && ::ftruncate(fd_, 0) != 0) {
        failResultsWrite(errno, Statement::Write, name_);
    }
    shortened_ = true;
}

void ResultsChannel::takeRecords(std::string_view records) {
    shortenOnce();
    if (records.size() < resultsStoreSize / 2) {
        // A small run joins the store, whose whole blocks are written first
        // if the run would not fit.
        if (store_.size() + records.size() > resultsStoreSize) writeWholeBlocks();
        store_.append(records);
        return;
    }
    // A large run tops the store up to a whole block and goes to the file as
    // it is, all but what is left over beyond its last whole block.
    const std::size_t topUp =
        std::min(records.size(), (resultsBlockSize - store_.size() % resultsBlockSize) % resultsBlockSize);
    store_.append(records.substr(0, topUp));
    records.remove_prefix(topUp);
    writeWholeBlocks();
    const std::size_t whole = records.size() / resultsBlockSize * resultsBlockSize;
    writeToFile(records.substr(0, whole), Statement::Write);
    store_.append(records.substr(whole));
}

void ResultsChannel::append(std::string_view bytes) {
    store_.append(bytes);
    if (store_.size() >= resultsStoreSize) writeWholeBlocks();
}

// What the file holds already ends on a block boundary, so the store starts
// on one.
void ResultsChannel::writeWholeBlocks() {
    const std::size_t whole = store_.size() / resultsBlockSize * resultsBlockSize;
    writeToFile({store_.data(), whole}, Statement::Write);
    store_.erase(0, whole);
}

void ResultsChannel::writeToFile(std::string_view bytes, Statement statement) {
    if (stream_ != nullptr) {
        stream_->write(bytes);
        return;
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) failResultsWrite(errno, statement, name_);
        if (written == 0) failResultsWrite(ENOSPC, statement, name_);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void ResultsChannel::close() {
    if (fd_ < 0 && stream_ == nullptr) return;
    writeWholeBlocks();
    writeToFile(store_, Statement::Close);
    store_.clear();
    if (stream_ != nullptr) {
        stream_ = nullptr;
        return;
    }
    const int fd = fd_;
    fd_ = -1;
    const bool closed = replacement_.pending() ? replacement_.close() : ::close(fd) == 0 || errno == EINTR;
    if (!closed) failResultsWrite(errno, Statement::Close, name_);
    // A rename that fails is reported as a failed close is.
    if (!replacement_.commit()) failResultsWrite(errno, Statement::Close, name_);
}

// A new results file not yet renamed goes with the channel: the results file
// stays as it was.
ResultsChannel::~ResultsChannel() {
    if (fd_ >= 0 && !replacement_.pending()) ::close(fd_);
}

}  // namespace pelnar
