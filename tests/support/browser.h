#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelnar::testing {

// Headless Chromium (the `chromium` on PATH) for the tests that look at a
// page as a reader would. Nothing when it is not installed: such a test then
// skips, or fails where CI_REQUIRE_BROWSER=1 says the browser must be there.
std::optional<std::filesystem::path> findChromium();
bool browserRequired();

struct BrowserRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
    bool timedOut = false;
    bool succeeded() const { return !timedOut && status == 0; }
    std::string describe() const;  // for failure messages
};

// Each run has a fresh profile, no network use of its own, and at most
// `timeout`: then it and every process it started are killed.
inline constexpr std::chrono::seconds browserTimeout{60};

// A screenshot of a page (HTML or SVG file) in a window of the given size.
BrowserRun screenshot(const std::filesystem::path& chromium, const std::filesystem::path& page,
                      const std::filesystem::path& png, int width, int height,
                      std::chrono::seconds timeout = browserTimeout);
// The page's DOM after loading, serialised, in `out`.
BrowserRun dumpDom(const std::filesystem::path& chromium, const std::filesystem::path& page,
                   std::chrono::seconds timeout = browserTimeout);

// A PNG's size as its IHDR chunk gives it; nothing for a file that is not a PNG.
struct ImageSize {
    std::uint32_t width;
    std::uint32_t height;
};
std::optional<ImageSize> pngSize(const std::string& bytes);

// A PNG decoded to 8-bit RGB rows; nothing when it cannot be read.
struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width × height × 3
};
std::optional<RgbImage> decodePng(const std::filesystem::path& file);

// The share of pixels that are not near white: some channel below 235.
double inkShare(const RgbImage& image);

}  // namespace pelnar::testing
