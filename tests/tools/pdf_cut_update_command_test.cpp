// Files whose last update lost its cross-reference section, mutated until the
// repair that takes the update's objects where they stand met objects that
// references already held (found by the PDF document fuzzer; the hostile
// folder's README says how). Every command that opens a PDF, run under the
// sanitizers, either does its work or refuses the file in a sentence that
// names it; no run reads memory the repair gave back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace pdf_cut_update_command_test {

using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::testdata;
using paperon::test::toolPath;

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

bool SanitizerSpoke(const std::string& output) {
    return output.find("Sanitizer") != std::string::npos ||
           output.find("runtime error:") != std::string::npos;
}

}  // namespace

TEST(PdfCutUpdateCommand, EveryCommandReadsOrRefusesInWords) {
    ScopedTempDir dir;
    const std::string out = dir.file("out.pdf");
    const std::vector<std::string> commands = {
        "pdf show IN 7",
        "pdf show IN 1",
        "pdf pages IN",
        "pdf attachments IN",
        "pdf rewrite IN OUT",
        "pdf rewrite --linearize IN OUT",
        "pdf rewrite --compress IN OUT",
        "pdf rewrite --decompress IN OUT",
        "render IN 1 OUT.png",
        "recompress IN OUT",
    };
    for (const char* name :
         {"update-repair-freed-1.pdf", "update-repair-freed-2.pdf", "update-repair-freed-3.pdf"}) {
        const std::string in = testdata("hostile/" + std::string(name)).string();
        for (std::string command : commands) {
            SCOPED_TRACE(std::string(name) + ": " + command);
            command.replace(command.find("IN"), 2, Quoted(in));
            if (size_t at = command.find("OUT"); at != std::string::npos)
                command.replace(at, 3, Quoted(out));
            std::filesystem::remove(out);
            std::filesystem::remove(out + ".png");
            auto run = runCommand(toolPath() + " " + command);
            EXPECT_FALSE(SanitizerSpoke(run.output)) << run.output;
            EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << run.output;
            // A refusal names the file read, a failed write the input too.
            if (run.exitCode == 1)
                EXPECT_NE(std::string::npos, run.output.find(name)) << run.output;
        }
    }
}

}  // namespace pdf_cut_update_command_test
