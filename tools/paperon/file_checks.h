// Checks a command makes before it works: that each input is a file it can
// read, and that its output is none of its inputs, so a run never replaces
// what it reads.
#pragma once

#include <string>
#include <vector>

namespace paperon::tools {

// Empty when `path` is a non-empty file this process can read; else why not,
// as a sentence naming the file ("a.png does not exist").
std::string InputProblem(const std::string& path);

// True when `output` is the very file `input` is: the same device and inode
// after links are followed, so "./a.pdf", a hard link or a symbolic link to
// the input all count. An output that does not exist yet is never the input.
bool SameFile(const std::string& input, const std::string& output);

// Reports "paperon COMMAND: OUTPUT is the input file INPUT; ..." and returns
// kExitUsage when `output` is one of `inputs`, else returns kExitOk.
int RefuseOutputOverInput(const std::string& command, const std::vector<std::string>& inputs,
                          const std::string& output);

// Empty when a file can be made as `output`: its folder exists and takes new
// files, and it is no folder itself; else why not, as a sentence naming it
// ("cannot write out/a.png: the folder out does not exist").
std::string OutputProblem(const std::string& output);

// The three checks: each input must be readable (kExitFailure otherwise, the
// reason reported), then the output must be none of them (kExitUsage), then
// it must be a file that can be written (kExitFailure), all before any work.
// An empty `output` is not checked.
int CheckInputsAndOutput(const std::string& command, const std::vector<std::string>& inputs,
                         const std::string& output);

// Makes `folder` when missing and checks that files can be made in it, so a
// command finds out before its work. kExitOk, or kExitFailure with
// "paperon COMMAND: cannot write into WHAT FOLDER: reason" reported.
int CheckWritableFolder(const std::string& command, const std::string& folder,
                        const std::string& what);

}  // namespace paperon::tools
