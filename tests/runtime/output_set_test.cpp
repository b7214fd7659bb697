// The pieces of a safe output set, in process: the commit of several new
// files, all or nothing, with a rename that fails at each step in turn; text
// made visible for the console; and the memory a process may use, read from
// the system's files as a container or a batch job would have them.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/temporary_file.h"
#include "runtime/usable_memory.h"
#include "runtime/visible_text.h"
#include "support/process.h"

namespace pelnar {
namespace {

using testing::TempDir;

// ---- The commit ------------------------------------------------------------

// The system's rename, failing with EIO from call `failAt` on (counted from 1).
int failAt = 0;
int renameCalls = 0;
int renameFailingAt(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    if (++renameCalls == failAt) {
        errno = EIO;
        return -1;
    }
    return ::renameat2(fromDir, from, toDir, to, flags);
}

// Three targets: two with earlier content, one new. Each commit that fails
// at some rename leaves every target as it was and, once the new files are
// abandoned, nothing else; one that does not fail puts every new file in
// place and leaves nothing else either.
TEST(PendingFileCommit, AllOrNothingWhateverStepFails) {
    for (int failing = 1; failing <= 4; ++failing) {
        SCOPED_TRACE("rename " + std::to_string(failing) + " fails");
        TempDir dir;
        dir.write("a.csv", "old a");
        dir.write("b.svg", "old b");
        const std::vector<std::string> names = {"a.csv", "b.svg", "c.html"};
        std::vector<std::unique_ptr<PendingFile>> files;
        std::vector<PendingFile*> pending;
        for (const auto& name : names) {
            const std::string path = (dir.path() / name).string();
            struct stat earlier {};
            const bool exists = ::lstat(path.c_str(), &earlier) == 0;
            auto& file = files.emplace_back(std::make_unique<PendingFile>());
            ASSERT_TRUE(file->create(path, exists ? &earlier : nullptr));
            const std::string content = "new " + name.substr(0, 1);
            ASSERT_EQ(::write(file->fd(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
            ASSERT_TRUE(file->close());
            pending.push_back(file.get());
        }
        failAt = failing;
        renameCalls = 0;
        const auto failure = commitPendingFiles(pending, renameFailingAt);
        // Three files take three renames; a fourth never comes.
        if (failing <= 3) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->index, static_cast<std::size_t>(failing - 1));
            EXPECT_EQ(failure->error, EIO);
            files.clear();
            EXPECT_EQ(dir.read("a.csv"), "old a");
            EXPECT_EQ(dir.read("b.svg"), "old b");
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.csv", "b.svg"}));
        } else {
            EXPECT_FALSE(failure.has_value());
            EXPECT_EQ(dir.read("a.csv"), "new a");
            EXPECT_EQ(dir.read("b.svg"), "new b");
            EXPECT_EQ(dir.read("c.html"), "new c");
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.csv", "b.svg", "c.html"}));
        }
    }
}

// A file system that cannot exchange two names: the earlier file is set
// aside for the commit, and put back when a later step fails.
int renameWithoutExchange(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    if (flags != 0) {
        errno = EINVAL;
        return -1;
    }
    return renameFailingAt(fromDir, from, toDir, to, flags);
}

TEST(PendingFileCommit, WithoutExchangeTheEarlierFileIsSetAside) {
    for (const bool fails : {false, true}) {
        TempDir dir;
        dir.write("a.csv", "old a");
        dir.write("b.svg", "old b");
        std::vector<std::unique_ptr<PendingFile>> files;
        std::vector<PendingFile*> pending;
        for (const std::string name : {"a.csv", "b.svg"}) {
            const std::string path = (dir.path() / name).string();
            struct stat earlier {};
            ASSERT_EQ(::lstat(path.c_str(), &earlier), 0);
            auto& file = files.emplace_back(std::make_unique<PendingFile>());
            ASSERT_TRUE(file->create(path, &earlier));
            ASSERT_EQ(::write(file->fd(), "new", 3), 3);
            pending.push_back(file.get());
        }
        // The second file's setting aside fails: the first is put back.
        failAt = fails ? 3 : 0;
        renameCalls = 0;
        EXPECT_EQ(commitPendingFiles(pending, renameWithoutExchange).has_value(), fails);
        files.clear();
        EXPECT_EQ(dir.read("a.csv"), fails ? "old a" : "new");
        EXPECT_EQ(dir.read("b.svg"), fails ? "old b" : "new");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.csv", "b.svg"}));
    }
}

// A target whose name is as long as a name can be still gets a temporary
// file; a replaced one keeps its permission bits.
TEST(PendingFileCommit, LongNamesAndModes) {
    TempDir dir;
    const std::string name(255, 'x');
    dir.write(name, "old");
    const std::string path = (dir.path() / name).string();
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    struct stat earlier {};
    ASSERT_EQ(::lstat(path.c_str(), &earlier), 0);
    PendingFile file;
    ASSERT_TRUE(file.create(path, &earlier)) << std::strerror(errno);
    ASSERT_EQ(::write(file.fd(), "new", 3), 3);
    ASSERT_TRUE(file.close());
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(dir.read(name), "new");
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, 0604U);
    EXPECT_EQ(dir.names(), std::vector<std::string>{name});
}

// ---- Text for the console ----------------------------------------------------

TEST(VisibleText, ControlCharactersAndStrayBytesAreShown) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Steel", "Steel"},
        {"St\x1b[31meel", "St\\x1b[31meel"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {"a\nb\rc\x7f", "a\\x0ab\\x0dc\\x7f"},
        {"tab\tstays", "tab\tstays"},
        {"K\xc3\xbchlwasser \xe2\x82\xac", "K\xc3\xbchlwasser \xe2\x82\xac"},  // ü and € stay
        {"\xc2\x9b" "31m", "\\u009b31m"},                                  // the C1 CSI
        {"K\xfchl", "K\\xfchl"},                                           // Latin-1, no UTF-8
        {"\xe2\x82", "\\xe2\\x82"},                                        // cut short
        {std::string("nul\0byte", 8), "nul\\x00byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(visibleText(c.text), c.shown) << c.shown;
    EXPECT_EQ(visibleLines("line \x1b\nnext\n"), "line \\x1b\nnext\n");
}

// ---- The memory a process may use -------------------------------------------

constexpr std::uint64_t gib = std::uint64_t{1} << 30;

// A /proc and a /sys/fs/cgroup of our own making.
struct FakeSystem {
    TempDir dir;
    FakeSystem(const std::string& cgroupLines, std::uint64_t availableKib, std::uint64_t swapKib) {
        std::filesystem::create_directories(dir.path() / "proc/self");
        dir.write("proc/self/cgroup", cgroupLines);
        dir.write("proc/meminfo", "MemTotal:       24683612 kB\nMemFree:  1000 kB\nMemAvailable:   " +
                                      std::to_string(availableKib) + " kB\nSwapFree:    " + std::to_string(swapKib) +
                                      " kB\n");
    }
    void limit(const std::string& group, const std::string& file, const std::string& value) const {
        std::filesystem::create_directories(dir.path() / "cgroup" / group);
        dir.write("cgroup/" + group + "/" + file, value + "\n");
    }
    std::uint64_t usable() const {
        return usableMemoryBytes({(dir.path() / "proc").string(), (dir.path() / "cgroup").string()});
    }
};

TEST(UsableMemory, TheLeastOfKernelGroupsAndTheirParents) {
    {
        // No control group limit: what the kernel has available, and free swap.
        const FakeSystem system("0::/user.slice/session\n", 8 * 1024 * 1024, 1024 * 1024);
        EXPECT_EQ(system.usable(), 9 * gib);
    }
    {
        // A batch job's group (second version) under a parent with a higher
        // limit, and a step below with none ("max").
        const FakeSystem system("0::/slurm/job_7/step_0\n", 16 * 1024 * 1024, 0);
        system.limit("slurm", "memory.max", std::to_string(8 * gib));
        system.limit("slurm/job_7", "memory.max", std::to_string(2 * gib));
        system.limit("slurm/job_7/step_0", "memory.max", "max");
        EXPECT_EQ(system.usable(), 2 * gib);
    }
    {
        // A container in the first version of control groups; other
        // controllers' lines are passed over.
        const FakeSystem system("5:cpu,cpuacct:/docker/abc\n4:memory:/docker/abc\n", 16 * 1024 * 1024, 0);
        system.limit("memory/docker/abc", "memory.limit_in_bytes", std::to_string(gib / 2));
        system.limit("memory", "memory.limit_in_bytes", "9223372036854771712");
        EXPECT_EQ(system.usable(), gib / 2);
    }
    {
        // Nothing readable says anything.
        TempDir empty;
        EXPECT_EQ(usableMemoryBytes({(empty.path() / "proc").string(), (empty.path() / "cgroup").string()}),
                  UINT64_MAX);
    }
}

}  // namespace
}  // namespace pelnar
