// Whether a file needed repairs, as two commands tell it: `pdf info` says
// "repaired: yes" exactly when `pdf rewrite`, plain or linearised, warns that
// the file was repaired as it was read, also where the damage is found only
// once an object is read (a stream without a usable Length) or the page tree
// walked. qpdf checks every output and pdftotext reads its text back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace pdf_repairs_agree_command_test {

using paperon::test::quoted;
using paperon::test::runCommand;

namespace {

namespace fs = std::filesystem;

const std::string kTool = paperon::test::toolPath();
const char kRepaired[] = "is damaged and was repaired as it was read";

struct Case {
    const char* name;    // the test's
    const char* file;    // in tests/data; nullptr: qpdf's rewrite of the first shape
    const char* length;  // for qpdf's rewrite: its stream's Length, written over qpdf's
    const char* repair;  // the words of the one repair; nullptr: a sound file
    const char* text;    // what pdftotext finds in the output; nullptr: not asked
};

const Case kCases[] = {
    {"NoLength", "shapes/stream-without-length.pdf", nullptr,
     "The stream at offset 268 has no Length; its data ends after 36 bytes, where endstream "
     "follows.",
     "Hello"},
    {"LengthReferringToNoObject", "shapes/stream-length-dangling.pdf", nullptr,
     "The stream at offset 283 has a Length that refers to no object; its data ends after 36 "
     "bytes, where endstream follows.",
     "Hello"},
    {"SoundTwinQpdfWrites", nullptr, nullptr, nullptr, "Hello"},
    {"TwinWithALengthTooShort", nullptr, "30", "ends after 36 bytes, not after its Length 30.",
     "Hello"},
    {"PageTreeNodeAmongItsKids", "pdf-corpus/pages-loop.pdf", nullptr,
     "Page tree node 2 lists itself among its Kids; the entry is dropped.", nullptr},
};

// qpdf's rewrite of the stream without a Length: sound, its stream's Length
// written directly (given `length`, that many bytes are said instead).
fs::path QpdfTwin(const paperon::test::ScopedTempDir& dir, const char* length) {
    const fs::path twin = dir.file("twin.pdf");
    runCommand("qpdf --compress-streams=n --object-streams=disable " +
               quoted(paperon::test::testdata("shapes/stream-without-length.pdf")) + " " +
               quoted(twin));
    std::string bytes = paperon::test::readText(twin);
    const size_t at = bytes.find("/Length 37 ");
    EXPECT_NE(std::string::npos, at) << "qpdf wrote the stream otherwise";
    if (length && at != std::string::npos) bytes.replace(at + 8, 2, length);
    paperon::test::writeText(twin, bytes);
    return twin;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class PdfRepairsAgree : public ::testing::TestWithParam<Case> {
  protected:
    paperon::test::ScopedTempDir dir;
};

TEST_P(PdfRepairsAgree, InfoSaysRepairedExactlyWhenRewriteWarns) {
    for (const char* tool : {"qpdf", "pdftotext"})
        if (!paperon::test::hasTool(tool)) GTEST_SKIP() << tool << " is not installed";
    const Case& c = GetParam();
    const fs::path in = c.file ? paperon::test::testdata(c.file) : QpdfTwin(dir, c.length);
    if (!c.file && !c.length) {
        auto check = runCommand("qpdf --check " + quoted(in));
        ASSERT_EQ(0, check.exitCode) << check.output;
    }
    auto info = runCommand(kTool + " pdf info " + quoted(in));
    ASSERT_EQ(0, info.exitCode) << info.output;
    EXPECT_NE(std::string::npos, info.output.find(c.repair ? "repaired: yes\n" : "repaired: no\n"))
        << info.output;
    auto json = runCommand(kTool + " pdf info --json " + quoted(in));
    EXPECT_NE(std::string::npos,
              json.output.find(c.repair ? "\"repaired\": true" : "\"repaired\": false"))
        << json.output;
    for (const char* mode : {"", "--linearize"}) {
        SCOPED_TRACE(std::string("mode '") + mode + "'");
        const fs::path out = dir.file(std::string("out") + mode + ".pdf");
        auto run =
            runCommand(kTool + " pdf rewrite " + quoted(in) + " " + quoted(out) + " " + mode);
        ASSERT_EQ(0, run.exitCode) << run.output;
        EXPECT_EQ(c.repair ? 1u : 0u, Count(run.output, kRepaired)) << run.output;
        if (c.repair) EXPECT_NE(std::string::npos, run.output.find(c.repair)) << run.output;
        auto check = runCommand("qpdf --check " + quoted(out));
        EXPECT_EQ(0, check.exitCode) << check.output;
        if (*mode) {
            auto linear = runCommand("qpdf --check-linearization " + quoted(out));
            EXPECT_EQ(0, linear.exitCode) << linear.output;
        }
        if (!c.text) continue;
        auto text = runCommand("pdftotext " + quoted(out) + " - 2>/dev/null");
        EXPECT_NE(std::string::npos, text.output.find(c.text)) << text.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PdfRepairsAgree, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

}  // namespace pdf_repairs_agree_command_test
