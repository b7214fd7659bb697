// The folders under src/ are layers: each includes only itself and the
// folders below it, as docs/architecture.md draws them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "support/process.h"

namespace pelnar {
namespace {

// Each layer's allowed set lists itself, and only cli may include report, so report's own set
// holds nothing but report.
TEST(Layers, NoFolderIncludesOneAboveIt) {
    const std::map<std::string, std::set<std::string>> mayInclude = {
        {"cli", {"cli", "app", "report", "model", "numeric", "io", "runtime"}},
        {"app", {"app", "model", "numeric", "io", "runtime"}},
        {"report", {"report"}},
        {"model", {"model", "numeric", "io", "runtime"}},
        {"numeric", {"numeric", "runtime"}},
        {"io", {"io", "runtime"}},
        {"runtime", {"runtime"}},
    };
    // The capture is the first folder of a quoted include, so "model/diagnosis.h" yields model;
    // angle-bracket includes and quoted names without a slash do not match and are not checked.
    const std::regex include(R"re(^\s*#\s*include\s+"(\w+)/)re");
    std::size_t files = 0;
    for (const auto& [layer, allowed] : mayInclude) {
        // The iterator is not recursive: only files lying directly in each layer's folder are
        // read.
        for (const auto& entry : std::filesystem::directory_iterator(testing::sourcePath("src") / layer)) {
            ++files;
            std::ifstream file(entry.path());
            for (std::string line; std::getline(file, line);) {
                std::smatch found;
                if (!std::regex_search(line, found, include)) continue;
                EXPECT_TRUE(allowed.contains(found[1].str())) << entry.path().filename() << ": " << line;
            }
        }
    }
    // A wrong source path reads no files and checks nothing, so the count must show the folders
    // were really found.
    EXPECT_GT(files, 50U);
}

}  // namespace
}  // namespace pelnar
