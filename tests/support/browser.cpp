/*
 * Runs headless Chromium as a child process for tests that check a page's rendering or DOM, and
 * reads the PNG files it writes. runBrowser forks the browser into a process group of its own with
 * its output in files, polls for its end up to a deadline, then kills the whole group and reaps
 * it; screenshot and dumpDom only choose its arguments. findChromium searches PATH for an
 * executable named chromium. pngSize takes the size from the header bytes alone, decodePng uses
 * libpng's simplified reader, and inkShare counts the pixels that are not near white.
 */
#include "support/browser.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/process.h"

extern char** environ;

namespace pelnar::testing {

namespace {

// Folds a wait status into one number: the exit code, or 128 plus the signal number, so a SIGKILL
// gives 137.
int statusOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// Runs the browser in a process group of its own, its output into files (the
// helpers it forks may hold pipes open after it ends); the whole group is
// killed at the deadline, or once the browser has ended.
BrowserRun runBrowser(const std::filesystem::path& chromium, std::vector<std::string> arguments,
                      std::chrono::seconds timeout) {
    // The scratch folder holds both output files and the profile, and is removed when the run
    // returns, so each run starts from a fresh profile.
    const TempDir scratch;
    const auto outPath = scratch.path() / "stdout";
    const auto errPath = scratch.path() / "stderr";
    std::vector<std::string> argv{chromium.string(),
                                  "--headless",
                                  "--no-sandbox",  // root has no user namespace sandbox
                                  "--disable-gpu",
                                  "--disable-quic",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--hide-scrollbars",
                                  "--user-data-dir=" + (scratch.path() / "profile").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // argp points into argv's strings, so argv must stay unchanged until execve in the child.
    std::vector<char*> argp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        ::setpgid(0, 0);
        // If any of the three files cannot be opened, the child exits with 127 without starting
        // the browser, and the parent sees that status.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) ::_exit(127);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execve(argp[0], argp.data(), environ);
        ::_exit(127);
    }
    ::setpgid(child, child);  // as the child does: whichever runs first

    BrowserRun run;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Not reaped yet: while the browser is a zombie its pid, the group's
        // id, cannot be reused, so the group kill below reaches only its own.
        siginfo_t info{};
        // WNOHANG makes this a poll, and WNOWAIT reports the end without reaping; after an EINTR,
        // info stays zeroed and the loop simply tries again.
        if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno != EINTR) {
            throw std::runtime_error("waitid");
        }
        // si_pid is set only once the child has ended; otherwise it stays 0 because info is zeroed
        // each round.
        if (info.si_pid == child) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            run.timedOut = true;
            break;
        }
        // Polling every 50 ms means the end of a run is noticed at most that late.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(-child, SIGKILL);  // the browser at the deadline, and any helper left behind
    int waitStatus = 0;
    // Reaps the browser after the group kill, retrying on EINTR; after a timeout its status is the
    // kill's, 137.
    while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    run.status = statusOf(waitStatus);
    // The files are read only after the group has been killed and the browser reaped.
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

std::string fileUrl(const std::filesystem::path& page) {
    // A file URL needs a full path, so a relative page is made absolute against the current
    // directory.
    return "file://" + std::filesystem::absolute(page).string();
}

}  // namespace

std::optional<std::filesystem::path> findChromium() {
    const char* path = std::getenv("PATH");
    // An unset PATH is treated as empty, so nothing is found.
    std::string_view directories = path != nullptr ? path : "";
    while (!directories.empty()) {
        const auto colon = directories.find(':');
        const std::string_view directory = directories.substr(0, colon);
        // Drops the entry and its colon; at the last entry npos removes the rest, which ends the
        // loop.
        directories.remove_prefix(colon == std::string_view::npos ? directories.size() : colon + 1);
        // Empty entries, as from a doubled colon, are skipped rather than taken as the current
        // directory.
        if (directory.empty()) continue;
        const auto candidate = std::filesystem::path(directory) / "chromium";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

bool browserRequired() {
    const char* value = std::getenv("CI_REQUIRE_BROWSER");
    // Only the exact value 1 makes the browser required; any other value, or none, lets browser
    // tests skip.
    return value != nullptr && std::string(value) == "1";
}

std::string BrowserRun::describe() const {
    return (timedOut ? std::string("timed out") : "exit status " + std::to_string(status)) + "\nstderr:\n" + err;
}

BrowserRun screenshot(const std::filesystem::path& chromium, const std::filesystem::path& page,
                      const std::filesystem::path& png, int width, int height, std::chrono::seconds timeout) {
    return runBrowser(chromium,
                      {"--screenshot=" + png.string(),
                       "--window-size=" + std::to_string(width) + "," + std::to_string(height), fileUrl(page)},
                      timeout);
}

BrowserRun dumpDom(const std::filesystem::path& chromium, const std::filesystem::path& page,
                   std::chrono::seconds timeout) {
    return runBrowser(chromium, {"--dump-dom", fileUrl(page)}, timeout);
}

std::optional<ImageSize> pngSize(const std::string& bytes) {
    // Signature, then the IHDR chunk: length, type, width, height (big-endian).
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes reach the end of the height field: 8 signature, 4 length, 4 type, 4 width, 4
    // height. Shorter input, another signature or another first chunk gives nothing.
    if (bytes.size() < 24 || bytes.compare(0, 8, reinterpret_cast<const char*>(signature), 8) != 0 ||
        bytes.compare(12, 4, "IHDR") != 0) {
        return std::nullopt;
    }
    const auto bigEndian = [&](std::size_t at) {
        std::uint32_t value = 0;
        // Assembles four bytes most significant first, so 00 00 03 20 gives 800.
        for (std::size_t k = 0; k < 4; ++k) value = (value << 8U) | static_cast<unsigned char>(bytes[at + k]);
        return value;
    };
    return ImageSize{bigEndian(16), bigEndian(20)};
}

std::optional<RgbImage> decodePng(const std::filesystem::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0) return std::nullopt;
    // The format is set after the header is read, so finish_read converts any PNG colour type to 3
    // bytes a pixel, which PNG_IMAGE_SIZE then sizes for.
    image.format = PNG_FORMAT_RGB;
    RgbImage decoded;
    decoded.width = image.width;
    decoded.height = image.height;
    decoded.pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return decoded;
}

double inkShare(const RgbImage& image) {
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    // An empty image, or a buffer too short for width × height × 3 bytes, counts as no ink and is
    // never indexed.
    if (pixels == 0 || image.pixels.size() < pixels * 3) return 0.0;
    std::size_t inked = 0;
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::uint8_t* rgb = &image.pixels[p * 3];
        // One channel under 235 is enough: 240,240,240 is not ink, but 240,240,200 is.
        if (rgb[0] < 235 || rgb[1] < 235 || rgb[2] < 235) ++inked;
    }
    // For example, 50 inked pixels out of 200 give 0.25.
    return static_cast<double>(inked) / static_cast<double>(pixels);
}

}  // namespace pelnar::testing
