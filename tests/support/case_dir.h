#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace pelnar::testing {

// A fresh folder holding the case folder "case" with the given input; pelnar
// runs in the fresh folder, so that "case" is its argument and the files it
// is asked for are named from there.
struct CaseDir {
    TempDir dir;
    explicit CaseDir(const std::string& input) {
        std::filesystem::create_directory(dir.path() / "case");
        dir.write("case/pelnarin.txt", input);
    }
    ProcessResult run(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {}) const {
        return runProgram(pelnarExecutable(), dir.path(), arguments, std::nullopt, environment);
    }
    // A shell command line in the folder, with $PELNAR the built pelnar.
    ProcessResult shell(const std::string& script) const {
        return runProgram("/bin/sh", dir.path(), {"-c", script}, std::nullopt,
                          {"PELNAR=" + pelnarExecutable().string()});
    }
    std::string read(const std::string& name) const { return dir.read(name); }
    void write(const std::string& name, const std::string& bytes) const { dir.write(name, bytes); }
    std::filesystem::path path(const std::string& name) const { return dir.path() / name; }
    mode_t modeOf(const std::string& name) const {
        struct stat status {};
        ::lstat(path(name).c_str(), &status);
        return status.st_mode & 07777;
    }
};

}  // namespace pelnar::testing
