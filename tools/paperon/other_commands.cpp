// `paperon` itself runs the codec commands, the pdf commands, `--help` and
// `--version`, which need nothing but the codecs, the PDF library and a few C
// libraries. Every other command runs in the program paperon-commands beside
// it (the same host with every command), which links OpenCV, the MRC engine
// and the app framework: loading those takes longer than many a codec
// command's or a page listing's whole work.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

namespace paperon::tools {
namespace {

int runInCommandsProgram(const char* command, const Arguments& args) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail("cannot find the paperon program's folder: " + error.message());
    const std::string program = (self.parent_path() / "paperon-commands").string();
    std::vector<std::string> words = {program, command};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::cout.flush();
    ::execv(program.c_str(), argv.data());
    return fail("cannot run " + program + ": " + std::strerror(errno));
}

}  // namespace

#define PAPERON_OTHER_COMMAND(run, name) \
    int run(const Arguments& args) { return runInCommandsProgram(name, args); }

PAPERON_OTHER_COMMAND(runInfo, "info")
PAPERON_OTHER_COMMAND(runDetect, "detect")
PAPERON_OTHER_COMMAND(runStraighten, "straighten")
PAPERON_OTHER_COMMAND(runMrc, "mrc")
PAPERON_OTHER_COMMAND(runJpm, "jpm")
PAPERON_OTHER_COMMAND(runLive, "live")
PAPERON_OTHER_COMMAND(runCompress, "compress")
PAPERON_OTHER_COMMAND(runRecompress, "recompress")
PAPERON_OTHER_COMMAND(runRender, "render")
PAPERON_OTHER_COMMAND(runScan, "scan")
PAPERON_OTHER_COMMAND(runList, "list")
PAPERON_OTHER_COMMAND(runRename, "rename")
PAPERON_OTHER_COMMAND(runDelete, "delete")
PAPERON_OTHER_COMMAND(runOpen, "open")
PAPERON_OTHER_COMMAND(runScreens, "screens")

// The codec commands throw nothing of the layers below.
std::string ExceptionText(const std::exception& e) { return e.what(); }

}  // namespace paperon::tools
