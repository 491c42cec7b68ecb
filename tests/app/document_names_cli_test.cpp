// Names given to `scan`, `open`, `rename` and `delete` in separate processes:
// one rule for every command that takes a name (refused with exit 2 before
// any work, every file left as it was), names kept precomposed, a save name
// that never makes one kind look like the other, and `list --json` that
// Python's json module reads whatever bytes a file name holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <string>

#include "command_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using paperon::test::CommandResult;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

const std::string kComposed = "caf\xc3\xa9";     // é as one code point
const std::string kDecomposed = "cafe\xcc\x81";  // e and a combining acute

class DocumentNames : public ::testing::Test {
  protected:
    // "P", a PDF of one page, and "S", a series of two.
    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            std::string file = photos_.file("p" + std::to_string(i) + ".png");
            cv::imwrite(file, cv::Mat(24 + 8 * i, 16, CV_8UC3, cv::Scalar(40.0 * i, 200, 90)));
            photoList_ += " '" + file + "'";
        }
        ASSERT_EQ(0, paperon("scan --name P '" + photos_.file("p0.png") + "'").exitCode);
        ASSERT_EQ(0, paperon("scan --images --name S" + photoList_).exitCode);
    }

    CommandResult paperon(std::string const& args) {
        return runCommand("PAPERON_HOME='" + home_.path().string() + "' '" +
                          paperon::test::toolPath() + "' " + args);
    }
    fs::path documents() const { return home_.path() / "Documents"; }
    std::set<std::string> names() const {
        std::set<std::string> all;
        for (auto const& e : fs::recursive_directory_iterator(documents()))
            all.insert(fs::relative(e.path(), documents()).string());
        return all;
    }
    int pdfPages(fs::path const& pdf) {
        return std::stoi(paperon::test::pdfInfoFields(pdf.string())["Pages"]);
    }

    ScopedTempDir home_, photos_;
    std::string photoList_;
};

TEST_F(DocumentNames, OneRuleForEveryCommandRefusedBeforeAnyWork) {
    const auto before = names();
    struct Case {
        std::string name;
        const char* says;
    } const cases[] = {
        {"con:pipe|star*?", "the name holds \":\""}, {"a|b", "the name holds \"|\""},
        {" lead", "starts or ends with a blank"},    {"trail ", "starts or ends with a blank"},
        {"   ", "the name is only blanks"},          {"caf\xe9", "the name is not UTF-8 text"},
    };
    for (Case const& c : cases) {
        for (std::string const& command :
             {"scan --name '" + c.name + "'" + photoList_, "open S --save '" + c.name + "'",
              "rename P '" + c.name + "'"}) {
            auto run = paperon(command);
            EXPECT_EQ(2, run.exitCode) << command << '\n' << run.output;
            EXPECT_NE(std::string::npos, run.output.find(c.says)) << command << '\n' << run.output;
            // Refused before any work: no page read, nothing loaded.
            EXPECT_EQ(std::string::npos, run.output.find("page 1")) << run.output;
            EXPECT_EQ(std::string::npos, run.output.find("loading")) << run.output;
        }
    }
    EXPECT_EQ(before, names());
}

TEST_F(DocumentNames, NamesAreKeptPrecomposed) {
    auto first = paperon("scan --name '" + kDecomposed + "'" + photoList_);
    ASSERT_EQ(0, first.exitCode) << first.output;
    EXPECT_TRUE(fs::exists(documents() / (kComposed + ".pdf")));
    // The same name typed the other way is the same name: taken.
    auto second = paperon("scan --name '" + kComposed + "'" + photoList_);
    EXPECT_EQ(1, second.exitCode) << second.output;
    EXPECT_NE(std::string::npos, second.output.find("another document holds that name"));
    auto renamed = paperon("rename S '" + kDecomposed + "'");
    EXPECT_EQ(1, renamed.exitCode) << renamed.output;
    // Either spelling finds the document.
    auto opened = paperon("open '" + kDecomposed + "' --delete 1 --save '" + kDecomposed + "'");
    ASSERT_EQ(0, opened.exitCode) << opened.output;
    EXPECT_EQ(1, pdfPages(documents() / (kComposed + ".pdf")));
    auto deleted = paperon("delete '" + kDecomposed + "'");
    EXPECT_EQ(0, deleted.exitCode) << deleted.output;
    EXPECT_EQ((std::set<std::string>{"P.pdf", "S", "S/S_page_001.jpg", "S/S_page_002.jpg"}),
              names());
}

// A series saved as "X.pdf" would be a folder that the list takes for a PDF;
// the other kind is saved only when asked for.
TEST_F(DocumentNames, ASaveNameNeverMakesOneKindLookLikeTheOther) {
    const auto before = names();
    for (std::string const& command :
         {std::string("open S --save S2.pdf"), std::string("open S --save S.PDF"),
          std::string("rename S S.pdf"), "scan --images --name X.pdf" + photoList_}) {
        auto run = paperon(command);
        EXPECT_EQ(2, run.exitCode) << command << '\n' << run.output;
        EXPECT_NE(std::string::npos, run.output.find("names a PDF, but the document is saved as "
                                                     "images; give --pdf"))
            << run.output;
    }
    EXPECT_EQ(before, names());

    // The kind's own extension is dropped: the file gets it anyway.
    auto series = paperon("open S --save S2.jpg");
    ASSERT_EQ(0, series.exitCode) << series.output;
    EXPECT_TRUE(fs::is_directory(documents() / "S2"));
    auto pdf = paperon("open P --save P2.pdf");
    ASSERT_EQ(0, pdf.exitCode) << pdf.output;
    EXPECT_TRUE(fs::is_regular_file(documents() / "P2.pdf"));
    EXPECT_FALSE(fs::exists(documents() / "P2.pdf.pdf"));

    // Asked for, the series becomes a PDF that takes its place.
    auto asPdf = paperon("open S2 --pdf --save S2");
    ASSERT_EQ(0, asPdf.exitCode) << asPdf.output;
    EXPECT_FALSE(fs::exists(documents() / "S2"));
    EXPECT_EQ(2, pdfPages(documents() / "S2.pdf"));
    auto asImages = paperon("open P2 --images --save P2");
    ASSERT_EQ(0, asImages.exitCode) << asImages.output;
    EXPECT_FALSE(fs::exists(documents() / "P2.pdf"));
    EXPECT_EQ(16, cv::imread((documents() / "P2.jpg").string()).cols);
    auto list = paperon("list");
    EXPECT_EQ(0, list.exitCode);
    for (std::string const& line : {"P2\timage\t1\t", "S2\tpdf\t2\t"})
        EXPECT_NE(std::string::npos, list.output.find(line)) << list.output;
}

// The longest name a document may have gets its thumbnail too, and under
// umask 077 the thumbnail is as private as the document.
TEST_F(DocumentNames, TheLongestNameGetsAThumbnailAsPrivateAsTheDocument) {
    const std::string name(251, 'n');
    auto scan = runCommand("umask 077; PAPERON_HOME='" + home_.path().string() + "' '" +
                           paperon::test::toolPath() + "' scan --name " + name + photoList_ +
                           " && PAPERON_HOME='" + home_.path().string() + "' '" +
                           paperon::test::toolPath() + "' list --wait");
    ASSERT_EQ(0, scan.exitCode) << scan.output;
    std::string thumbnail;
    for (std::string const& line : paperon::test::linesOf(scan.output))
        if (line.rfind(name + "\tpdf\t2\t", 0) == 0) thumbnail = line.substr(name.size() + 7);
    ASSERT_FALSE(thumbnail.empty()) << scan.output;
    ASSERT_NE("-", thumbnail);
    EXPECT_FALSE(cv::imread(thumbnail).empty()) << thumbnail;
    const auto document = fs::status(documents() / (name + ".pdf")).permissions();
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, document & fs::perms::all);
    EXPECT_EQ(document & fs::perms::all, fs::status(thumbnail).permissions() & fs::perms::all);
}

// The file system takes any bytes for a name; list --json stays JSON.
TEST_F(DocumentNames, ListJsonIsJsonWhateverTheFileNames) {
    fs::copy_file(documents() / "P.pdf", documents() / "caf\xe9.pdf");
    fs::copy_file(documents() / "P.pdf", documents() / "quote\".pdf");
    auto json = paperon("list --json > '" + home_.file("list.json") + "'");
    ASSERT_EQ(0, json.exitCode) << json.output;
    std::string python = paperon::test::pythonWith("json");
    ASSERT_FALSE(python.empty());
    auto parsed = runCommand(python +
                             " -c 'import json,sys; d=json.load(open(sys.argv[1], "
                             "encoding=\"utf-8\")); print(ascii([x[\"name\"] for x in d]))' '" +
                             home_.file("list.json") + "'");
    EXPECT_EQ("['P', 'S', 'caf\\ufffd', 'quote\"']\n", parsed.output);
}

}  // namespace
