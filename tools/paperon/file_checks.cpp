/*
 * Tests input and output paths through the file system before a command starts its work. Two
 * functions return a sentence, empty for no problem, and the checks built on them print it with
 * the command's name and turn it into an exit code. The answers describe the moment of the check:
 * nothing is held open or locked afterwards, so a later open or write can still fail and needs its
 * own handling.
 */
#include "file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "printable_text.h"

namespace paperon::tools {

std::string InputProblem(const std::string& path) {
    if (path.empty()) return "an input file name is empty";
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return path + " does not exist";
        return "cannot open " + path + ": " + std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode)) return path + " is a folder, not a file";
    // Settled before the open below, because opening a named pipe for reading would wait for a
    // writer.
    if (!S_ISREG(info.st_mode)) return path + " is not a regular file";
    // Actually opening the file tests the right to read it; the descriptor has no other use and is
    // closed at once.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
    close(fd);
    if (info.st_size == 0) return path + " is empty";
    return {};
}

std::string OutputProblem(const std::string& output) {
    const std::string parent = std::filesystem::path(output).parent_path().string();
    // A bare name such as "a.png" has no parent path, so the current folder is tested.
    const std::string folder = parent.empty() ? "." : parent;
    const std::string start = "cannot write " + output + ": ";
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0)
        return start + (errno == ENOENT ? "the folder " + folder + " does not exist"
                                        : folder + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return start + folder + " is not a folder";
    // Making a file in a folder takes both write and search permission on it.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return start + "the folder " + folder + " takes no new files: " + std::strerror(errno);
    if (stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return start + "it is a folder";
    return {};
}

bool SameFile(const std::string& input, const std::string& output) {
    struct stat in {
    }, out{};
    // A failed stat on either side counts as different files, which also covers an output still to
    // be made.
    if (stat(input.c_str(), &in) != 0 || stat(output.c_str(), &out) != 0) return false;
    return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

int RefuseOutputOverInput(const std::string& command, const std::vector<std::string>& inputs,
                          const std::string& output) {
    for (const std::string& input : inputs) {
        if (!SameFile(input, output)) continue;
        std::cerr << "paperon " << command << ": " << Printable(output) << " is the input file "
                  << Printable(input) << "; write the output to another file\n";
        return kExitUsage;
    }
    return kExitOk;
}

int CheckInputsAndOutput(const std::string& command, const std::vector<std::string>& inputs,
                         const std::string& output) {
    for (const std::string& input : inputs)
        if (std::string problem = InputProblem(input); !problem.empty()) {
            std::cerr << "paperon " << command << ": " << Printable(problem) << '\n';
            return kExitFailure;
        }
    // Runs ahead of the test for an empty output, which is harmless: stat fails on an empty name,
    // so it matches no input.
    if (int code = RefuseOutputOverInput(command, inputs, output)) return code;
    if (output.empty()) return kExitOk;
    if (std::string problem = OutputProblem(output); !problem.empty()) {
        std::cerr << "paperon " << command << ": " << Printable(problem) << '\n';
        return kExitFailure;
    }
    return kExitOk;
}

int CheckWritableFolder(const std::string& command, const std::string& folder,
                        const std::string& what) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::string reason;
    // The folder's presence decides, not the error from creating it; that error merely supplies
    // the reason when there is no folder.
    if (!std::filesystem::is_directory(folder))
        reason = error ? error.message() : "it is not a folder";
    else if (access(folder.c_str(), W_OK | X_OK) != 0)
        reason = std::strerror(errno);
    if (reason.empty()) return kExitOk;
    std::cerr << "paperon " << command << ": cannot write into " << what << ' ' << Printable(folder)
              << ": " << reason << '\n';
    return kExitFailure;
}

}  // namespace paperon::tools
