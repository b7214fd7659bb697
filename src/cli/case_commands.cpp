/*
 * Implements the new and convert commands, each run through runProcess, with every failure thrown
 * as a RunEnd that carries an exit status and a "pelnar: " message. new creates the folder and
 * writes the case template, which names the schema path, into a fresh case file it never writes
 * over, then prints that file's path. convert locates its input with placeOf, turns a case file
 * into legacy input text or a legacy case into case-file text, and writes the result to standard
 * output or to an -o file. Before writing, the -o target is checked for a collision with the input
 * and for writability. The schema path prefers an installed copy found beside the program and
 * falls back to the source tree's.
 */
#include "cli/case_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/process.h"
#include "cli/case_convert.h"
#include "cli/case_file.h"
#include "cli/case_place.h"
#include "cli/case_template.h"
#include "runtime/output_set.h"
#include "runtime/raw_output.h"
#include "runtime/run_end.h"
#include "runtime/visible_text.h"

#ifndef PELNAR_SOURCE_SCHEMA
#error "PELNAR_SOURCE_SCHEMA names the schema in the source tree (CMakeLists.txt)"
#endif

namespace pelnar {

namespace {

[[noreturn]] void fail(int status, const std::string& text) { throw RunEnd{status, "pelnar: " + text + "\n"}; }

// A new file holding `text`, never over one that is there; a failure leaves
// no part of it behind.
void writeNewFile(const std::string& path, std::string_view text) {
    // O_EXCL makes the open fail if the file exists, so no file is written over; the 0666 mode is
    // narrowed by the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        fail(runTimeErrorStatus, visibleText(path) + " is there already: pelnar new writes over no file");
    }
    if (fd < 0) fail(runTimeErrorStatus, "cannot write " + visibleText(path) + ": " + std::strerror(errno));
    int error = writeFully(fd, text);
    // A close error counts only if the write succeeded, and EINTR from close is not treated as a
    // failure.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) {
        ::unlink(path.c_str());
        fail(runTimeErrorStatus, "cannot write " + visibleText(path) + ": " + std::strerror(error));
    }
}

std::string startFolderPath(const std::string& path) {
    // Absolute paths are kept. Relative ones are joined to the current folder, or kept as given
    // when that folder cannot be found, so the collision test compares full paths.
    if (path.starts_with('/')) return path;
    std::error_code error;
    const auto here = std::filesystem::current_path(error);
    return error ? path : (here / path).string();
}

// The case in the other form, from the case FILE names.
std::string convertedText(const std::string& file) {
    const auto placed = placeOf(file);
    // A failure to locate the case ends the command with that failure's own status and text.
    if (const auto* end = std::get_if<RunEnd>(&placed)) throw *end;
    const CasePlace& place = std::get<CasePlace>(placed);
    if (place.kind == CaseKind::CaseFile) {
        const std::string text = readCaseText(place.inputPath);
        return legacyInputText(readCaseFile(text, place.inputPath));
    }
    std::string text;
    return caseFileText(readLegacyCase({place.folder, &text}), place.inputPath);
}

// The converted case to OUT, as an output of its own: never over the file
// it was converted from, and all or nothing.
void writeConverted(const ConvertCase& command, const std::string& text) {
    // With no -o, or "-", the text goes to standard output; EPIPE is ignored, so a reader that
    // closes early is not an error.
    if (!command.out || *command.out == "-") {
        const int error = writeFully(STDOUT_FILENO, text);
        if (error != 0 && error != EPIPE) throw RunEnd{runTimeErrorStatus, cannotWriteReport(standardOutputName, error)};
        return;
    }
    const auto placed = placeOf(command.file);
    const std::string input = std::get<CasePlace>(placed).inputPath;
    const std::vector<OutputTarget> targets = {{"-o", *command.out, startFolderPath(*command.out)}};
    if (const auto collision = collisionAmong(targets, input)) fail(usageErrorStatus, *collision + " (see pelnar --help)");
    if (const auto unwritable = unwritableAmong(targets)) throw RunEnd{runTimeErrorStatus, *unwritable};
    writeOutputs({{targets.front(), [&text](OutputStream& stream) { stream.write(text); }}});
}

}  // namespace

std::string caseSchemaPath() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        // A program installed as prefix/bin/pelnar finds prefix/share/pelnar/case.schema.json.
        const auto installed = program.parent_path().parent_path() / "share" / "pelnar" / "case.schema.json";
        if (std::filesystem::exists(installed, error)) return installed.lexically_normal().string();
    }
    return PELNAR_SOURCE_SCHEMA;
}

int runNewCommand(const NewCase& command) {
    return runProcess([&](RecordWriter&) {
        std::error_code error;
        // An existing folder is not an error here; an existing case file is caught by
        // writeNewFile.
        std::filesystem::create_directories(command.folder, error);
        if (error) fail(runTimeErrorStatus, "cannot make the folder " + visibleText(command.folder) + ": " +
                                                error.message());
        const std::string path = inFolder(command.folder, defaultCaseFileName);
        writeNewFile(path, caseTemplate(caseSchemaPath()));
        writeAll(STDOUT_FILENO, "case file: " + visibleText(path) + "\n");
    });
}

int runConvertCommand(const ConvertCase& command) {
    return runProcess([&](RecordWriter&) { writeConverted(command, convertedText(command.file)); });
}

}  // namespace pelnar
