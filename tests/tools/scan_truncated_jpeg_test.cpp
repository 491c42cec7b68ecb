// `paperon scan` on real JPEGs cut short (a scanned page and a receipt photo
// from the shared test data): the run ends with exit 1 and one line on
// standard error naming the file, alone or after a good page, as a PDF, as
// images or through --to, and no document, thumbnail or page file is made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using paperon::test::linesOf;
using paperon::test::namesIn;
using paperon::test::runCommand;

class ScanTruncatedJpeg : public ::testing::Test {
  protected:
    // The cut files, once for the suite.
    static void SetUpTestSuite() {
        inputs_ = new paperon::test::ScopedTempDir();
        const std::vector<unsigned char> page =
            paperon::test::readFile(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg"));
        const std::vector<unsigned char> receipt =
            paperon::test::readFile(paperon::test::testdata("receipt-photos/contrast_low_02.jpeg"));
        ASSERT_GT(page.size(), 1000u);
        ASSERT_GT(receipt.size(), 1000u);
        paperon::test::writeFile(inputs_->file("good.jpg"), page);
        cut(page, 400, "header.jpg");
        cut(page, page.size() / 2, "half.jpg");
        cut(page, page.size() - 2, "no-end.jpg");
        cut(receipt, receipt.size() * 2 / 3, "receipt.jpeg");
        fs::create_directories(inputs_->path() / "folder");
        paperon::test::writeFile(inputs_->path() / "folder" / "1.jpg", page);
        cut(page, page.size() / 3, "folder/2.jpg");
    }
    static void TearDownTestSuite() { delete inputs_; }

    static void cut(std::vector<unsigned char> bytes, size_t size, std::string const& name) {
        bytes.resize(size);
        paperon::test::writeFile(inputs_->file(name), bytes);
    }

    // Standard error alone, with the exit code; standard output is dropped.
    paperon::test::CommandResult scanErrors(std::string const& arguments) {
        return runCommand("{ PAPERON_HOME='" + home_.path().string() + "' '" +
                          paperon::test::toolPath() + "' scan " + arguments + " >/dev/null; }");
    }
    fs::path documents() const { return home_.path() / "Documents"; }

    static paperon::test::ScopedTempDir* inputs_;
    paperon::test::ScopedTempDir home_;
};

paperon::test::ScopedTempDir* ScanTruncatedJpeg::inputs_ = nullptr;

TEST_F(ScanTruncatedJpeg, IsRefusedInOneLineAndNoDocumentIsMade) {
    std::string const to = (home_.path() / "host.pdf").string();
    struct Case {
        std::string options;
        const char* input;  // under the inputs folder
        const char* named;  // the file the line names
    } const cases[] = {
        {"--name Cut", "half.jpg", "half.jpg"},
        {"--name Cut", "header.jpg", "header.jpg"},
        {"--name Cut", "no-end.jpg", "no-end.jpg"},
        {"--name Cut --mode 3", "receipt.jpeg", "receipt.jpeg"},
        {"--name Cut --images", "half.jpg", "half.jpg"},
        // After a good page, the whole document is dropped.
        {"--name Cut", "folder", "folder/2.jpg"},
        {"--name Cut --images", "folder", "folder/2.jpg"},
        {"--to '" + to + "'", "folder", "folder/2.jpg"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.options + " " + c.input);
        auto run = scanErrors(c.options + " '" + inputs_->file(c.input) + "'");
        EXPECT_EQ(1, run.exitCode) << run.output;
        auto lines = linesOf(run.output);
        ASSERT_EQ(1u, lines.size()) << run.output;
        std::string const named = inputs_->file(c.named);
        EXPECT_NE(std::string::npos,
                  lines[0].find("cannot read " + named + ": the JPEG data ends early"))
            << lines[0];
        EXPECT_EQ(std::vector<std::string>{}, namesIn(documents()));
        EXPECT_EQ(std::vector<std::string>{}, namesIn(home_.path() / "Caches" / "thumbnails"));
        EXPECT_TRUE(paperon::test::temporaryFilesIn(home_.path() / "tmp").empty());
        EXPECT_FALSE(fs::exists(to));
    }
    // The good page alone is saved: the refusals left nothing in its way.
    auto good =
        runCommand("PAPERON_HOME='" + home_.path().string() + "' '" + paperon::test::toolPath() +
                   "' scan --name Cut '" + inputs_->file("good.jpg") + "'");
    EXPECT_EQ(0, good.exitCode) << good.output;
    EXPECT_EQ(std::vector<std::string>{"Cut.pdf"}, namesIn(documents()));
}

}  // namespace
