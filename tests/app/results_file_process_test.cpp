// A results file that cannot be written: the run ends with the report of the
// failing request, exit status 1 and nothing on standard output, and leaves
// the directory as it was. Run as the unprivileged user when the tests run as
// root, whom file modes do not bind.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/worked_example.h"

namespace pelnar {
namespace {

using testing::earlierResults;
using testing::ProcessResult;

std::string resultsReport(const std::string& number, const std::string& statement, const std::string& message) {
    return "\r\nrun-time error " + number + ": " + statement + "(pelnarout.txt)\r\n- " + message + "\r\n";
}

const std::string accessNotAllowed = resultsReport("F6414", "OPEN", "access not allowed");

class ResultsFileFailures : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write("pelnarin.txt", testing::workedExample);
        setDirectoryMode(0755);
    }
    void setDirectoryMode(mode_t mode) { ASSERT_EQ(::chmod(dir_.path().c_str(), mode), 0); }
    std::optional<ProcessResult> run() const {
        return testing::runProgramUnprivileged(testing::pelnarExecutable(), dir_.path());
    }
    static void expectEnd(const ProcessResult& result, const std::string& report) {
        EXPECT_EQ(result.err, report);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 1);
    }

    testing::TempDir dir_;
};

constexpr const char* noDrop = "running as root and cannot drop privileges";

TEST_F(ResultsFileFailures, ReadOnlyResultsFileIsReportedAndLeftUnchanged) {
    dir_.write("pelnarout.txt", earlierResults);
    ASSERT_EQ(::chmod((dir_.path() / "pelnarout.txt").c_str(), 0444), 0);
    const auto result = run();
    if (!result) GTEST_SKIP() << noDrop;
    expectEnd(*result, resultsReport("F6421", "WRITE", "file read-only or locked against writing"));
    EXPECT_EQ(dir_.read("pelnarout.txt"), earlierResults);
}

// An empty file too is shortened by the first write step, which is where
// a file open for reading only fails.
TEST_F(ResultsFileFailures, EmptyReadOnlyResultsFileFailsInTheWriteStep) {
    dir_.write("pelnarout.txt", "");
    ASSERT_EQ(::chmod((dir_.path() / "pelnarout.txt").c_str(), 0444), 0);
    const auto result = run();
    if (!result) GTEST_SKIP() << noDrop;
    expectEnd(*result, resultsReport("F6421", "WRITE", "file read-only or locked against writing"));
    EXPECT_EQ(dir_.read("pelnarout.txt"), "");
}

// Under a limit on the size of the files it writes, the run fails where a
// store of 1024 bytes would: in a write step for a block that fills during
// the run, at the close for the last, partly filled block. The results go to
// a new file that is renamed into place only once complete, so an earlier
// results file survives byte for byte, a missing one is not created, and no
// other file is left behind.
TEST_F(ResultsFileFailures, FileSizeLimitLeavesEarlierResultsAlone) {
    const std::filesystem::path limiter = "/usr/bin/prlimit";
    if (!std::filesystem::exists(limiter)) GTEST_SKIP() << "no prlimit to limit the file size";
    const std::string results = testing::runPelnarOn(testing::workedExample).results.value_or("");
    ASSERT_EQ(results.size() / 1024, 5U) << "the worked example's results no longer end in their sixth block";
    const struct {
        std::size_t limit;
        const char* statement;
    } cases[] = {{4096, "WRITE"}, {5120, "CLOSE"}};
    for (const auto& c : cases) {
        for (const bool earlier : {true, false}) {
            SCOPED_TRACE(std::to_string(c.limit) + (earlier ? " over earlier results" : " without"));
            std::filesystem::remove(dir_.path() / "pelnarout.txt");
            if (earlier) dir_.write("pelnarout.txt", earlierResults);
            expectEnd(testing::runProgram(limiter, dir_.path(),
                                          {"--fsize=" + std::to_string(c.limit), testing::pelnarExecutable().string()}),
                      resultsReport("F6422", c.statement, "no space left on device"));
            if (earlier) {
                EXPECT_EQ(dir_.read("pelnarout.txt"), earlierResults);
                EXPECT_EQ(dir_.names(), (std::vector<std::string>{"pelnarin.txt", "pelnarout.txt"}));
            } else {
                EXPECT_EQ(dir_.names(), std::vector<std::string>{"pelnarin.txt"});
            }
        }
    }
}

// A replaced results file keeps its permission bits; a new one gets 0666
// less the umask.
TEST_F(ResultsFileFailures, ReplacedResultsKeepTheirMode) {
    const std::string results = testing::runPelnarOn(testing::workedExample).results.value_or("");
    const auto modeOf = [this] {
        struct stat status {};
        ::stat((dir_.path() / "pelnarout.txt").c_str(), &status);
        return status.st_mode & 07777;
    };
    dir_.write("pelnarout.txt", earlierResults);
    ASSERT_EQ(::chmod((dir_.path() / "pelnarout.txt").c_str(), 0640), 0);
    EXPECT_EQ(testing::runProgram(testing::pelnarExecutable(), dir_.path()).status, 0);
    EXPECT_EQ(dir_.read("pelnarout.txt"), results);
    EXPECT_EQ(modeOf(), 0640U);

    std::filesystem::remove(dir_.path() / "pelnarout.txt");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(testing::runProgram(testing::pelnarExecutable(), dir_.path()).status, 0);
    EXPECT_EQ(modeOf(), 0666U & ~mask);
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"pelnarin.txt", "pelnarout.txt"}));
}

// In a folder where no new file can be made, a results file the user may
// write is written in place.
TEST_F(ResultsFileFailures, ReadOnlyFolderWithAWritableResultsFile) {
    const std::string results = testing::runPelnarOn(testing::workedExample).results.value_or("");
    dir_.write("pelnarout.txt", earlierResults);
    const auto path = dir_.path() / "pelnarout.txt";
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), testing::unprivilegedId, testing::unprivilegedId), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    setDirectoryMode(0555);
    const auto result = run();
    if (!result) GTEST_SKIP() << noDrop;
    EXPECT_EQ(result->status, 0);
    EXPECT_EQ(result->err, "");
    EXPECT_EQ(dir_.read("pelnarout.txt"), results);
}

TEST_F(ResultsFileFailures, ResultsNameTakenByADirectory) {
    const auto taken = dir_.path() / "pelnarout.txt";
    ASSERT_EQ(::mkdir(taken.c_str(), 0777), 0);
    const auto result = run();
    if (!result) GTEST_SKIP() << noDrop;
    expectEnd(*result, accessNotAllowed);
    EXPECT_TRUE(std::filesystem::is_directory(taken));
    EXPECT_TRUE(std::filesystem::is_empty(taken));
}

TEST_F(ResultsFileFailures, DirectoryWithoutWritePermissionGetsNoResultsFile) {
    setDirectoryMode(0555);
    const auto result = run();
    if (!result) GTEST_SKIP() << noDrop;
    expectEnd(*result, accessNotAllowed);
    EXPECT_FALSE(dir_.exists("pelnarout.txt"));
    EXPECT_EQ(dir_.read("pelnarin.txt"), testing::workedExample);
}

// A device that fills up while the records of a long pipe are still being
// built on two threads: the first failing write ends the run with its report.
TEST_F(ResultsFileFailures, DeviceFullWhileWritingALongPipe) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::ifstream longPipe(testing::sourcePath("tests/app/fixtures/long-pipe.pelnarin.txt"), std::ios::binary);
    dir_.write("pelnarin.txt", {std::istreambuf_iterator<char>(longPipe), std::istreambuf_iterator<char>()});
    std::filesystem::create_symlink("/dev/full", dir_.path() / "pelnarout.txt");
    expectEnd(testing::runProgram(testing::pelnarExecutable(), dir_.path()),
              resultsReport("F6422", "WRITE", "no space left on device"));
}

// A run ended by SIGINT, SIGTERM or SIGHUP while it writes its results
// removes the new file before it ends: the folder holds what it held before.
TEST(ResultsFileSignals, InterruptedWriteLeavesNothingBehind) {
    const std::string input = testing::workedExampleWith(
        {{3, "3 10000.0"}, {5, "5 0.01"}, {19, "19 10000.0 10.0"}, {22, "22 10000.0 0.5"}});
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        testing::TempDir dir;
        dir.write("pelnarin.txt", input);
        dir.write("pelnarout.txt", earlierResults);
        const pid_t child = testing::startSilent(testing::pelnarExecutable(), dir.path());
        // Wait for the new file to appear, then interrupt the run.
        bool writing = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!writing && std::chrono::steady_clock::now() < deadline) {
            for (const auto& name : dir.names()) writing = writing || name.ends_with(".tmp");
        }
        ASSERT_TRUE(writing) << "no new results file was seen";
        ::kill(child, signal);
        const int status = testing::waitForEnd(child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal came";
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"pelnarin.txt", "pelnarout.txt"}));
        EXPECT_EQ(dir.read("pelnarout.txt"), earlierResults);
    }
}

// Where the system will not start a second thread, a long pipe runs on one
// and gives the same results file.
TEST(LongPipe, RunsOnOneThreadWhenNoOtherCanStart) {
    const std::filesystem::path limiter = "/usr/bin/prlimit";
    if (!std::filesystem::exists(limiter)) GTEST_SKIP() << "no prlimit to limit the processes";
    std::ifstream longPipe(testing::sourcePath("tests/app/fixtures/long-pipe.pelnarin.txt"), std::ios::binary);
    const std::string input{std::istreambuf_iterator<char>(longPipe), std::istreambuf_iterator<char>()};
    testing::TempDir dir;
    dir.write("pelnarin.txt", input);
    // The program is run from the directory itself, which the unprivileged
    // user can reach whatever the modes above the source tree.
    const auto program = dir.path() / "pelnar";
    std::filesystem::copy_file(testing::pelnarExecutable(), program);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
#ifdef __SANITIZE_ADDRESS__
    // The leak check at exit needs a thread of its own.
    const char* earlier = std::getenv("ASAN_OPTIONS");
    const std::string options = earlier == nullptr ? std::string() : earlier;
    ::setenv("ASAN_OPTIONS", (options + ":detect_leaks=0").c_str(), 1);
#endif
    // One process for the user: the process itself, and no thread beside it.
    const auto result = testing::runProgramUnprivileged(limiter, dir.path(), {"--nproc=1", program.string()});
#ifdef __SANITIZE_ADDRESS__
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
    if (!result) GTEST_SKIP() << noDrop;
    EXPECT_EQ(result->err, "");
    EXPECT_EQ(result->out, "");
    EXPECT_EQ(result->status, 0);
    EXPECT_TRUE(dir.read("pelnarout.txt") == testing::runPelnarOn(input).results)
        << "the results file differs from that of a run with two threads";
}

}  // namespace
}  // namespace pelnar
