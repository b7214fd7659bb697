/*
 * Turns the CASE argument into a CasePlace (the folder, the input file and the results file beside
 * it) or into a RunEnd that carries a report and an exit status. placeOf chooses by what the path
 * is: an existing folder goes to placeInFolder, which looks for case.toml and pelnarin.txt, and a
 * NAME.toml or pelnarin.txt path goes to placeOfFile. The input found must then pass
 * unreadableText. Paths are examined with stat and errno. inFolder and resultsNameOf join the
 * names. readCaseText reads a whole input file and throws a RunEnd when it cannot.
 */
#include "cli/case_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/input_file.h"
#include "app/results_file.h"
#include "cli/input_encoding.h"
#include "runtime/visible_text.h"

namespace pelnar {

namespace {

// True only when stat succeeds and the path is a directory. stat follows symbolic links, so a link
// to a folder counts as a folder.
bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Why the path cannot be looked at: 0 when it exists.
int whyMissing(const std::string& path) {
    struct stat status {};
    // errno is read right after the failed stat, before another call can change it. Callers take
    // ENOENT and ENOTDIR to mean "not there".
    return ::stat(path.c_str(), &status) == 0 ? 0 : errno;
}

// Every report starts with "pelnar: " and ends with a newline, so a caller can write it as it is.
RunEnd failure(int status, const std::string& text) { return RunEnd{status, "pelnar: " + text + "\n"}; }

// The length must be over five so that a bare ".toml" is not taken for a case file. resultsNameOf
// strips the same five-character suffix.
bool isCaseFileName(std::string_view name) { return name.size() > 5 && name.ends_with(".toml"); }

// The input file of a folder: its case.toml or its pelnarin.txt, not both.
std::variant<CasePlace, RunEnd> placeInFolder(const std::string& folder) {
    const std::string caseFile = inFolder(folder, defaultCaseFileName);
    const std::string legacy = inFolder(folder, inputFileName);
    const bool hasCaseFile = whyMissing(caseFile) == 0;
    const bool hasLegacy = whyMissing(legacy) == 0;
    // When both files are present, it is a usage error: the user must name one file instead of the
    // folder.
    if (hasCaseFile && hasLegacy) {
        return failure(usageErrorStatus, "both " + visibleText(caseFile) + " and " + visibleText(legacy) +
                                             " are there: name the one to run (see pelnar --help)");
    }
    if (!hasCaseFile && !hasLegacy) {
        // Neither file exists, so stat the legacy name again to get its errno. A reason other than
        // not-found, such as a folder that cannot be searched, is reported as it is.
        const int missing = whyMissing(legacy);
        if (missing != ENOENT && missing != ENOTDIR) {
            return failure(runTimeErrorStatus, "cannot read " + visibleText(legacy) + ": " + std::strerror(missing));
        }
        return failure(runTimeErrorStatus, "no pelnarin.txt or case.toml in " + visibleText(folder));
    }
    const CaseKind kind = hasCaseFile ? CaseKind::CaseFile : CaseKind::Legacy;
    const std::string input = hasCaseFile ? caseFile : legacy;
    return CasePlace{kind, folder, input,
                     inFolder(folder, resultsNameOf(kind, hasCaseFile ? defaultCaseFileName : inputFileName))};
}

// A file named on the command line, in its folder.
std::variant<CasePlace, RunEnd> placeOfFile(const std::string& typed, CaseKind kind) {
    const std::filesystem::path path(typed);
    const std::string parent = path.parent_path().string();
    // A bare file name has no parent, so its folder is the current one: "a.toml" gives folder "."
    // and results "./a.pelnarout.txt".
    const std::string folder = parent.empty() ? "." : parent;
    // The folder is checked before the file, so a path through a missing folder reports the
    // folder.
    if (whyMissing(folder) != 0) return failure(runTimeErrorStatus, "no such folder: " + visibleText(folder));
    const int missing = whyMissing(typed);
    if (missing != 0) {
        // A named pelnarin.txt that is not there gets the same message as a folder without one.
        if (kind == CaseKind::Legacy && (missing == ENOENT || missing == ENOTDIR)) {
            return failure(runTimeErrorStatus, "no pelnarin.txt in " + visibleText(folder));
        }
        return failure(runTimeErrorStatus, "cannot read " + visibleText(typed) + ": " + std::strerror(missing));
    }
    const std::string name = path.filename().string();
    return CasePlace{kind, folder, typed, inFolder(folder, resultsNameOf(kind, name))};
}

}  // namespace

std::string readCaseText(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // failure builds a RunEnd, which is thrown here rather than returned.
    if (fd < 0) throw failure(runTimeErrorStatus, "cannot read " + visibleText(path) + ": " + std::strerror(errno));
    std::string text;
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        // A read interrupted by a signal is retried, not reported.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // errno is saved before close, because close may change it.
            const int error = errno;
            ::close(fd);
            throw failure(runTimeErrorStatus, "cannot read " + visibleText(path) + ": " + std::strerror(error));
        }
        if (got == 0) break;
        text.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::string inFolder(const std::string& folder, std::string_view name) {
    // A slash is added only when the folder lacks one: "runs" and "runs/" both give
    // "runs/case.toml".
    return folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
}

std::string resultsNameOf(CaseKind kind, std::string_view inputName) {
    if (kind == CaseKind::Legacy) return resultsFileName;
    // Drops the last five characters, the ".toml" that isCaseFileName requires: "pipe.toml" gives
    // "pipe.pelnarout.txt".
    return std::string(inputName.substr(0, inputName.size() - 5)) + ".pelnarout.txt";
}

std::variant<CasePlace, RunEnd> placeOf(const std::optional<std::string>& typed) {
    // An absent or empty argument means the current folder.
    const std::string place = typed && !typed->empty() ? *typed : ".";
    std::variant<CasePlace, RunEnd> found;
    const std::string name = std::filesystem::path(place).filename().string();
    // The folder test comes first, so a folder named like "x.toml" is taken as a folder.
    if (isFolder(place)) {
        found = placeInFolder(place);
    } else if (isCaseFileName(name)) {
        found = placeOfFile(place, CaseKind::CaseFile);
    } else if (name == inputFileName) {
        found = placeOfFile(place, CaseKind::Legacy);
    } else if (whyMissing(place) != 0) {
        return failure(runTimeErrorStatus, "no such folder: " + visibleText(place));
    } else {
        return failure(usageErrorStatus, visibleText(place) +
                                             " is not a folder, a case file (NAME.toml) or a pelnarin.txt "
                                             "(see pelnar --help)");
    }
    if (const auto* named = std::get_if<CasePlace>(&found)) {
        // Only an input that was found is checked for readable text. Any reason returned turns the
        // place into a run-time failure that names the input.
        if (const auto unreadable = unreadableText(named->inputPath)) {
            return failure(runTimeErrorStatus, visibleText(named->inputPath) + " " + *unreadable);
        }
    }
    return found;
}

}  // namespace pelnar
