// The files a run with arguments writes, as one output set, run as a
// process: outputs that would overwrite the input, the results or each
// other are refused before anything runs; a failing or interrupted run
// leaves every earlier file as it was; a commit is all or nothing, also with
// a rename that fails or a signal that comes in its midst (injected with
// strace); standard output carries data only; text from the input and file
// names reaches the console with its control characters made visible.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/case_dir.h"
#include "support/process.h"
#include "support/worked_example.h"

namespace pelnar {
namespace {

using testing::CaseDir;
using testing::ProcessResult;
using testing::workedExample;

const std::string earlier = "from an earlier run\n";

// The worked example over 10^5 elements, and over 10^6.
const std::string longerPipe = testing::workedExampleWith({{3, "3 1000.0"}, {5, "5 0.01"}});
const std::string longPipe =
    testing::workedExampleWith({{3, "3 10000.0"}, {5, "5 0.01"}, {19, "19 10000.0 10.0"}, {22, "22 10000.0 0.5"}});

// The console bytes of a stop, as a run without arguments shows them, and
// the line that says why on standard error with arguments.
const std::string stopMessage = "Portion of pipeline out of medium. Check its layout\r\nStop - Program terminated.\r\n\r\n";
const std::string stopWhy =
    "pelnar: stopped because node 101 (1010 along the pipe) lies at 1010 on the tables' axis, beyond the ambient "
    "temperature table, which spans 0 to 1000; the tables must reach the pipe's far end (see pelnar --check case)\n";

// Every file of the folder and of the case folder with its content; a link
// by where it leads.
std::map<std::string, std::string> snapshot(const CaseDir& c) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(c.dir.path())) {
        const auto name = std::filesystem::relative(entry.path(), c.dir.path()).string();
        if (entry.is_symlink()) {
            files[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            files[name] = c.read(name);
        }
    }
    return files;
}

// The same folder with the four files a run with all three outputs writes
// there from an earlier run.
std::unique_ptr<CaseDir> withEarlierFiles(const std::string& input) {
    auto c = std::make_unique<CaseDir>(input);
    for (const char* name : {"out.csv", "out.svg", "out.html", "case/pelnarout.txt"}) c->write(name, earlier);
    return c;
}
const std::vector<std::string> allThree = {"case", "--csv", "out.csv", "--plot", "out.svg", "--report", "out.html"};

// An output that is the input, the results file or another output is a
// usage error: nothing runs, nothing is written.
TEST(OutputSet, CollisionsAreRefusedBeforeAnythingRuns) {
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"-q", "case", "--csv", "case/pelnarin.txt"},
         "pelnar: --csv case/pelnarin.txt would overwrite the input file (see pelnar --help)\n"},
        {{"case", "--report", "case/pelnarout.txt"},
         "pelnar: --report case/pelnarout.txt would overwrite the results file (see pelnar --help)\n"},
        {{"case", "--csv", "x.csv", "--plot", "x.csv"},
         "pelnar: --csv x.csv and --plot x.csv are the same file (see pelnar --help)\n"},
        {{"case", "--csv", "out.csv", "--plot", "hard.csv"},
         "pelnar: --csv out.csv and --plot hard.csv are the same file (see pelnar --help)\n"},
        {{"case", "--csv", "out.csv", "--report", "link.html"},
         "pelnar: --csv out.csv and --report link.html are the same file (see pelnar --help)\n"},
        {{"case", "--plot", "input-link.txt"},
         "pelnar: --plot input-link.txt would overwrite the input file (see pelnar --help)\n"},
        {{"case", "--csv", "-", "--report", "-"},
         "pelnar: --csv and --report both go to standard output (-): only one output can (see pelnar --help)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const CaseDir dir(workedExample);
        dir.write("out.csv", earlier);
        ASSERT_EQ(::link(dir.path("out.csv").c_str(), dir.path("hard.csv").c_str()), 0);
        std::filesystem::create_symlink("out.csv", dir.path("link.html"));
        std::filesystem::create_symlink("case/pelnarin.txt", dir.path("input-link.txt"));
        const auto before = snapshot(dir);
        const auto result = dir.run(c.arguments);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(snapshot(dir), before);
    }
}

// A run that fails leaves every earlier file byte for byte, the linked ones
// included, whether it fails before it computes (a target that cannot be
// written) or while it writes (a file-size limit on the CSV table, the first
// file written): the targets that are written in place (here the results
// file, a link) come only after all others are in place.
TEST(OutputSet, AFailingRunLeavesEveryEarlierFile) {
    const std::filesystem::path limiter = "/usr/bin/prlimit";
    const struct {
        std::string what;
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {"an unwritable second target",
         {"case", "--csv", "out.csv", "--plot", "link.svg", "--report", "missing/out.html"},
         "pelnar: cannot write missing/out.html: No such file or directory\n"},
        {"a file-size limit",
         {"--fsize=4096", testing::pelnarExecutable().string(), "case", "--csv", "out.csv", "--plot", "link.svg",
          "--report", "out.html"},
         "pelnar: cannot write out.csv: File too large\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto dir = withEarlierFiles(longerPipe);
        dir->write("real.svg", earlier);
        dir->write("real-results.txt", earlier);
        std::filesystem::create_symlink("real.svg", dir->path("link.svg"));
        std::filesystem::remove(dir->path("case/pelnarout.txt"));
        std::filesystem::create_symlink("../real-results.txt", dir->path("case/pelnarout.txt"));
        const auto before = snapshot(*dir);
        const bool limited = c.arguments.front().starts_with("--fsize");
        if (limited && !std::filesystem::exists(limiter)) GTEST_SKIP() << "no prlimit to limit the file size";
        const auto result = limited ? testing::runProgram(limiter, dir->dir.path(), c.arguments) : dir->run(c.arguments);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(snapshot(*dir), before);
    }
}

// Every replaced output keeps its permission bits and its group, as the
// results file always has; a new one gets 0666 less the umask.
TEST(OutputSet, ModesAndGroupsAreKept) {
    const auto dir = withEarlierFiles(workedExample);
    const std::map<std::string, mode_t> modes = {
        {"out.csv", 0600}, {"out.svg", 0640}, {"out.html", 0604}, {"case/pelnarout.txt", 0660}};
    // Any group this process may give a file: root may give any.
    const gid_t group = ::geteuid() == 0 ? testing::unprivilegedId : ::getegid();
    for (const auto& [name, mode] : modes) {
        ASSERT_EQ(::chmod(dir->path(name).c_str(), mode), 0);
        ASSERT_EQ(::chown(dir->path(name).c_str(), static_cast<uid_t>(-1), group), 0);
    }
    const auto result = dir->run(allThree);
    ASSERT_EQ(result.status, 0) << result.err;
    for (const auto& [name, mode] : modes) {
        EXPECT_NE(dir->read(name), earlier) << name;
        EXPECT_EQ(dir->modeOf(name), mode) << name;
        struct stat status {};
        ASSERT_EQ(::stat(dir->path(name).c_str(), &status), 0);
        EXPECT_EQ(status.st_gid, group) << name;
    }
}

// A read-only output is refused before the run computes, and stays as it
// was; so is one in a folder the user may not write.
TEST(OutputSet, ReadOnlyOutputIsRefused) {
    const auto dir = withEarlierFiles(workedExample);
    ASSERT_EQ(::chmod(dir->dir.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir->path("case").c_str(), 0777), 0);
    for (const char* name : {"out.csv", "out.svg", "out.html", "case/pelnarout.txt"}) {
        ASSERT_EQ(::chown(dir->path(name).c_str(), testing::unprivilegedId, testing::unprivilegedId), 0);
    }
    ASSERT_EQ(::chmod(dir->path("out.html").c_str(), 0444), 0);
    const auto before = snapshot(*dir);
    const auto result = testing::runProgramUnprivileged(testing::pelnarExecutable(), dir->dir.path(), allThree);
    if (!result) GTEST_SKIP() << "running as root and cannot drop privileges";
    EXPECT_EQ(result->err, "pelnar: cannot write out.html: Permission denied\n");
    EXPECT_EQ(result->status, 1);
    EXPECT_EQ(snapshot(*dir), before);
    EXPECT_EQ(dir->modeOf("out.html"), 0444U);
}

using testing::golden;

// "-" sends any one output to standard output, which then holds that output
// alone: the summary and a stop go to standard error.
TEST(OutputSet, StandardOutputHoldsDataOnly) {
    const CaseDir dir(workedExample);
    const auto summary = dir.run({"case"}).out;
    ASSERT_TRUE(summary.starts_with("results: case/pelnarout.txt\n"));
    const struct {
        const char* option;
        const char* golden;
    } cases[] = {{"--csv", "seawater-line.csv"}, {"--plot", "seawater-line.svg"}, {"--report", "seawater-line.html"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const auto result = dir.run({"case", c.option, "-"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, golden(c.golden));
        EXPECT_EQ(result.err, summary);
        EXPECT_EQ(testing::TempDir::namesIn(dir.dir.path()), std::vector<std::string>{"case"});
    }
    const CaseDir stopping(testing::workedExampleWith(3, "3 1010.0"));
    const auto stopped = stopping.run({"case", "--csv", "-"});
    EXPECT_EQ(stopped.status, 3);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(stopped.err, stopWhy + stopMessage);
}

// A reader that closes the pipe early is no failure: the run commits its
// files and ends with the status it earned. A write error on standard output
// is, and commits nothing; a summary that cannot be written is reported
// after the files are in place.
TEST(OutputSet, StandardOutputFailures) {
    {
        const auto dir = withEarlierFiles(longerPipe);
        const auto result =
            dir->shell("{ \"$PELNAR\" case --csv - --plot out.svg; echo \"pelnar: exit $?\" >&2; } | head -1");
        EXPECT_EQ(result.out,
                  "node,location,ambient_temperature,ambient_velocity,coefficient,fluid_temperature,heat_flow,"
                  "surface_temperature,inner_share,wall_share,outer_share\n");
        EXPECT_TRUE(result.err.starts_with("results: case/pelnarout.txt\nnodes: 100001\n")) << result.err;
        EXPECT_TRUE(result.err.ends_with("pelnar: exit 0\n")) << result.err;
        EXPECT_NE(dir->read("out.svg"), earlier);
        EXPECT_NE(dir->read("case/pelnarout.txt"), earlier);
    }
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    {
        const auto dir = withEarlierFiles(workedExample);
        const auto before = snapshot(*dir);
        const auto result = dir->shell("\"$PELNAR\" case --csv - --plot out.svg > /dev/full");
        EXPECT_EQ(result.err, "pelnar: cannot write standard output: No space left on device\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(snapshot(*dir), before);
    }
    {
        const auto dir = withEarlierFiles(workedExample);
        const auto result = dir->shell("\"$PELNAR\" case --plot out.svg > /dev/full");
        EXPECT_EQ(result.err, "pelnar: cannot write standard output: No space left on device\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(dir->read("out.svg"), golden("seawater-line.svg"));
        const auto checked = dir->shell("\"$PELNAR\" --check case > /dev/full");
        EXPECT_EQ(checked.err, "pelnar: cannot write standard output: No space left on device\n");
        EXPECT_EQ(checked.status, 1);
    }
}

// A run interrupted while it computes or writes leaves no temporary file and
// every earlier file as it was.
TEST(OutputSet, InterruptedRunLeavesNothingBehind) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        const auto dir = withEarlierFiles(longPipe);
        const auto before = snapshot(*dir);
        const pid_t child = testing::startSilent(testing::pelnarExecutable(), dir->dir.path(), allThree);
        // Wait for the first new file to appear, then interrupt the run.
        bool writing = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!writing && std::chrono::steady_clock::now() < deadline) {
            for (const auto& name : testing::TempDir::namesIn(dir->dir.path())) writing = writing || name.ends_with(".tmp");
        }
        ASSERT_TRUE(writing) << "no new file was seen";
        ::kill(child, signal);
        const int status = testing::waitForEnd(child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal came";
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(snapshot(*dir), before);
    }
}

// strace, where it can trace here. CI must have it (CI_REQUIRE_STRACE=1).
bool straceUsable() {
    static const bool usable = [] {
        const testing::TempDir dir;
        return testing::runProgram("/bin/sh", dir.path(), {"-c", "strace -o /dev/null true"}).status == 0;
    }();
    return usable;
}

// A commit that a failing rename or a signal meets in its midst: whichever
// of the four renames it meets, every file ends all old (a rename fails) or
// all new (the signal waits for the commit to end), and no temporary file is
// left.
TEST(OutputSet, CommitIsAllOrNothingWhateverMeetsIt) {
    if (!straceUsable()) {
        if (std::getenv("CI_REQUIRE_STRACE") != nullptr) FAIL() << "strace is required (CI_REQUIRE_STRACE=1)";
        GTEST_SKIP() << "strace cannot trace here";
    }
    const std::string arguments = "case --csv out.csv --plot out.svg --report out.html";
    const CaseDir fresh(workedExample);
    ASSERT_EQ(fresh.run(allThree).status, 0);
    const auto newFiles = snapshot(fresh);
    for (int step = 1; step <= 4; ++step) {
        for (const std::string injected : {"error=EIO", "signal=SIGTERM"}) {
            SCOPED_TRACE(injected + " at rename " + std::to_string(step));
            const auto dir = withEarlierFiles(workedExample);
            const auto before = snapshot(*dir);
            // (The leak check of a sanitized build cannot run under a tracer.)
            const auto result = dir->shell("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                                           "exec strace -f -o /dev/null -e trace=renameat2 -e inject=renameat2:" +
                                           injected + ":when=" + std::to_string(step) + " \"$PELNAR\" -q " + arguments);
            if (injected == "error=EIO") {
                EXPECT_EQ(result.status, 1);
                EXPECT_TRUE(result.err.starts_with("pelnar: cannot write ")) << result.err;
                EXPECT_TRUE(result.err.ends_with(": Input/output error\n")) << result.err;
                EXPECT_EQ(snapshot(*dir), before);
            } else {
                EXPECT_EQ(result.status, 128 + SIGTERM);
                EXPECT_EQ(snapshot(*dir), newFiles);
            }
        }
    }
}

// Text of the input and names of files reach the console with their control
// characters shown, in --check, in a report's location and in the summary.
TEST(OutputSet, ControlCharactersAreShownEscaped) {
    const std::string input = testing::workedExampleWith({{9, "9 'St\x1b[31meel' 45.0 0.006 \x1b]0;owned\x07"}});
    const CaseDir dir(input);
    const auto checked = dir.run({"--check", "case"});
    EXPECT_EQ(checked.status, 0);
    EXPECT_NE(checked.out.find("layer 1 (St\\x1b[31meel)"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("not read: \\x1b]0;owned\\x07"), std::string::npos) << checked.out;
    EXPECT_EQ(checked.out.find('\x1b'), std::string::npos);

    const CaseDir broken(testing::workedExampleWith({{1, "1 0.1x \x1b[2J"}}));
    const auto reported = broken.run({"case"});
    EXPECT_EQ(reported.status, 1);
    EXPECT_NE(reported.err.find("  at line 1 of case/pelnarin.txt: 1 0.1x \\x1b[2J\r\n"), std::string::npos)
        << reported.err;

    const testing::TempDir odd;
    std::filesystem::create_directory(odd.path() / "new\nline");
    odd.write("new\nline/pelnarin.txt", workedExample);
    const auto summary = testing::runProgram(testing::pelnarExecutable(), odd.path(), {"new\nline"});
    EXPECT_EQ(summary.status, 0);
    EXPECT_TRUE(summary.out.starts_with("results: new\\x0aline/pelnarout.txt\nnodes: 101\n")) << summary.out;
}

// A report about line 1 reads line 1: an input of 4 GiB (text at its start,
// then sparse) whose first line is wrong is reported at once.
TEST(OutputSet, AReportReadsTheInputOnlyUpToItsLine) {
    std::string start = "1 0.1x\n";
    while (start.size() < 70000) start += "2 4.5E-5\n";
    const CaseDir dir(start);
    std::filesystem::resize_file(dir.path("case/pelnarin.txt"), std::uintmax_t{4} << 30);
    const auto started = std::chrono::steady_clock::now();
    const auto result = dir.run({"case"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.starts_with("\r\nrun-time error F6103: READ(pelnarin.txt)\r\n- invalid REAL\r\n"
                                       "  at line 1 of case/pelnarin.txt: 1 0.1x\r\n"))
        << result.err;
}

// An output named as long as a name can be is written like any other.
TEST(OutputSet, NamesAtTheLengthLimit) {
    const CaseDir dir(workedExample);
    const std::string name = std::string(251, 'c') + ".csv";
    const auto result = dir.run({"-q", "case", "--csv", name});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(dir.read(name), golden("seawater-line.csv"));
}

}  // namespace
}  // namespace pelnar

namespace pelnar {
namespace {

// A control group of the memory controller, made for one test and removed
// after it: in the first version of control groups, or the second where this
// process's group lets it make one. Needs root.
class MemoryGroup {
public:
    explicit MemoryGroup(std::uint64_t limit) {
        if (::geteuid() != 0) return;
        const std::string name = "pelnar-test-" + std::to_string(::getpid());
        const std::filesystem::path first = "/sys/fs/cgroup/memory";
        if (std::filesystem::exists(first / "memory.limit_in_bytes")) {
            tryMake(first / name, "memory.limit_in_bytes", limit);
            return;
        }
        if (std::filesystem::exists("/sys/fs/cgroup/cgroup.controllers")) {
            tryMake(std::filesystem::path("/sys/fs/cgroup") / name, "memory.max", limit);
        }
    }
    ~MemoryGroup() {
        if (!path_.empty()) ::rmdir(path_.c_str());
    }
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;

    bool made() const { return !path_.empty(); }
    // A shell command that joins the group and then becomes `command`.
    std::string joining(const std::string& command) const {
        return "echo $$ > " + (path_ / "cgroup.procs").string() + " && exec " + command;
    }

private:
    void tryMake(const std::filesystem::path& path, const char* file, std::uint64_t limit) {
        if (::mkdir(path.c_str(), 0755) != 0) return;
        std::ofstream(path / file) << limit;
        std::ifstream check(path / file);
        std::uint64_t set = 0;
        if (check >> set && set == limit) {
            path_ = path;
        } else {
            ::rmdir(path.c_str());
        }
    }

    std::filesystem::path path_;
};

// A case whose node arrays need more memory than its control group allows (a
// container's or a batch job's limit) is refused with the memory report at
// the start, rather than killed by the system when it touches them.
TEST(MemoryGuard, ACaseTooBigForItsGroupIsRefused) {
    const MemoryGroup group(std::uint64_t{64} << 20);
    if (!group.made()) GTEST_SKIP() << "no memory control group can be made here";
    // 10^7 elements: five arrays of 80 MB.
    const CaseDir dir(testing::workedExampleWith(
        {{3, "3 100000.0"}, {5, "5 0.01"}, {19, "19 100000.0 10.0"}, {22, "22 100000.0 0.5"}}));
    const auto result = dir.shell(group.joining("\"$PELNAR\" case"));
    EXPECT_EQ(result.err, "\r\nrun-time error F6772\r\n- cannot ALLOCATE ALLOCATABLE array - out of memory\r\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(testing::TempDir::namesIn(dir.path("case")), std::vector<std::string>{"pelnarin.txt"});
}

// The extended model keeps five arrays more of its nodes' terms: a case whose
// ten arrays do not fit is refused the same way, though its first five would.
TEST(MemoryGuard, TheExtendedModelCountsItsOwnArrays) {
    const MemoryGroup group(std::uint64_t{64} << 20);
    if (!group.made()) GTEST_SKIP() << "no memory control group can be made here";
    // 10^6 elements: five arrays of 8 MB each fit, ten with the terms' do not.
    const CaseDir dir(testing::workedExample);
    dir.write("still.toml",
              "inlet_temperature = 60.0\n"
              "[pipe]\nbore = 0.1\nroughness = 4.5e-5\nlength = 10000.0\nangle = 0.0\nelement_length = 0.01\n"
              "[[layers]]\nname = \"Steel\"\nconductivity = 45.0\nthickness = 0.006\n"
              "[fluid]\nname = \"Water\"\ndensity = 983.0\nviscosity = 0.00047\nconductivity = 0.65\n"
              "specific_heat = 4185.0\nflow_rate = 0.01\n"
              "[surroundings]\nkind = \"still\"\n"
              "[medium]\nname = \"Air\"\ndensity = 1.204\nviscosity = 1.825e-05\nconductivity = 0.02587\n"
              "specific_heat = 1006.0\nexpansion_coefficient = 0.00341122\n"
              "[ambient.temperature]\ndegree = 0\npoints = [[0.0, 10.0], [10000.0, 10.0]]\n");
    const auto result = dir.shell(group.joining("\"$PELNAR\" still.toml"));
    EXPECT_TRUE(result.err.ends_with("\r\nrun-time error F6772\r\n- cannot ALLOCATE ALLOCATABLE array - out of memory\r\n"))
        << result.err;
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path("still.pelnarout.txt")));
}

}  // namespace
}  // namespace pelnar
