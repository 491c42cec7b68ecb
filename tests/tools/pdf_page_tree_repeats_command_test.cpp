// One verdict for page trees that name a page or node more than once or hold
// themselves: `paperon pdf rewrite` writes the same pages plainly, linearised,
// compressed and decompressed, each place of a page becoming an object of its
// own and an entry leading back up the tree dropped, told in the one repair
// warning line; `pdf pdfa` judges the same tree. qpdf checks every output
// (structure, linearisation, page count) and poppler draws each as the plain
// rewrite.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "test_support.h"

namespace pdf_page_tree_repeats_command_test {

using paperon::test::runCommand;

namespace {

namespace fs = std::filesystem;

const std::string kTool = paperon::test::toolPath();
// The test wants this wording exactly once in each run's output, so a missing warning and a
// repeated one both fail.
const char kRepaired[] = "is damaged and was repaired as it was read";

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

void Write(const fs::path& path, const std::string& text) {
    paperon::test::writeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// The search resumes one character past the start of a hit, not past its end, so overlapping
// matches count too: "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Both numbers are object numbers of generation 0, and they must match the places of the objects
// in the list given to ClassicFile, since nothing here checks them. The text in extra lands inside
// the dictionary, just before it closes.
std::string Page(int parent, int contents, const std::string& extra = "") {
    return "<</Type/Page/Parent " + std::to_string(parent) + " 0 R/MediaBox[0 0 300 300]" +
           "/Contents " + std::to_string(contents) + " 0 R" + extra + ">>";
}

// The colour is three RGB operands for the rg operator, so "1 0 0" fills in red. The square runs
// from 50 to 250 both ways, which leaves an even 50 unit margin in the 300 by 300 MediaBox of
// Page.
std::string Square(const std::string& colour) {
    return pdftest::StreamObject(colour + " rg 50 50 200 200 re f");
}

// One damaged page tree and what the rewrite must say and write about it. A row fills either
// corpus or bytes and leaves the other empty; the test takes corpus when it is not empty.
struct Case {
    // It also becomes the suffix of the test's name, so two rows must still differ once every
    // character but letters and digits has turned into an underscore.
    const char* name;
    std::string corpus;  // a corpus file, or
    std::string bytes;   // a file built here
    // Places in the tree count, not distinct page objects: Kids [3 0 R 4 0 R 3 0 R] gives 3 pages
    // from two objects, while an entry that leads back up the tree adds none.
    int pages;           // as qpdf counts what we write
    const char* repair;  // the first repair the warning line names
    // The full number of repairs, of which the field above holds only the first. The node listed
    // twice has 3: the second place of node 3, and with it the second places of pages 4 and 5.
    int repairs;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it, it
// would dump the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::vector<Case> Cases() {
    using pdftest::ClassicFile;
    // Objects are numbered by their place in the list, from 1: in the row with a page twice in one
    // Kids array, Page(2, 5) stands third, so it is object 3, its parent is object 2 and its
    // content is object 5. Adding an object in the middle of a list shifts all later numbers, in
    // the references and in the repair text alike.
    return {
        {"a corpus file listing a page twice in a node below the root",
         "duplicate-page-inherited.pdf", "", 2,
         "Page 2 of the page tree is page 1 again (object 4); it becomes a copy of its own.", 1},
        {"a corpus file listing its first page twice", "page_api_2.pdf", "", 3,
         "Page 2 of the page tree is page 1 again (object 4); it becomes a copy of its own.", 1},
        {"a corpus file whose root lists itself", "pages-loop.pdf", "", 1,
         "Page tree node 2 lists itself among its Kids; the entry is dropped.", 1},
        {"a page twice in one Kids array", "",
         ClassicFile({"<</Type/Catalog/Pages 2 0 R>>",
                      "<</Type/Pages/Kids[3 0 R 4 0 R 3 0 R]/Count 3>>", Page(2, 5), Page(2, 6),
                      Square("1 0 0"), Square("0 0 1")}),
         3, "Page 3 of the page tree is page 1 again (object 3); it becomes a copy of its own.", 1},
        {"a page in two nodes, each with its own rotation", "",
         ClassicFile({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
                      "<</Type/Pages/Parent 2 0 R/Kids[5 0 R]/Count 1>>",
                      "<</Type/Pages/Parent 2 0 R/Kids[5 0 R]/Count 1/Rotate 90>>", Page(3, 6),
                      Square("0 1 0")}),
         2, "Page 2 of the page tree is page 1 again (object 5); it becomes a copy of its own.", 1},
        {"a node that holds itself", "",
         ClassicFile({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 2 0 R]/Count 1>>",
                      Page(2, 4), Square("1 0 0")}),
         1, "Page tree node 2 lists itself among its Kids; the entry is dropped.", 1},
        {"a node listing the node above it", "",
         ClassicFile({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 2>>",
                      "<</Type/Pages/Parent 2 0 R/Kids[4 0 R 2 0 R]/Count 2>>", Page(3, 5),
                      Square("1 0 0")}),
         1,
         "Page tree node 3 lists node 2, which holds it, so the page tree would hold itself; the "
         "entry is dropped.",
         1},
        {"a node listed twice", "",
         ClassicFile({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 3 0 R]/Count 4>>",
                      "<</Type/Pages/Parent 2 0 R/Kids[4 0 R 5 0 R]/Count 2>>", Page(3, 6),
                      Page(3, 7), Square("1 0 0"), Square("0 0 1")}),
         4, "Page tree node 3 is listed again in node 2; that place becomes a copy of its own.", 3},
    };
}

class PdfPageTreeRepeats : public ::testing::TestWithParam<Case> {
  protected:
    paperon::test::ScopedTempDir dir;
};

// Each row is rewritten in four modes from the same input, and each output is checked on its own
// by qpdf before its rendering is compared with that of the first mode. The input itself is then
// judged by pdf pdfa.
TEST_P(PdfPageTreeRepeats, EveryModeWritesTheSamePagesAndQpdfFindsNothing) {
    const Case& c = GetParam();
    fs::path in = c.corpus.empty() ? fs::path(dir.file("in.pdf"))
                                   : paperon::test::testdata("pdf-corpus/" + c.corpus);
    if (c.corpus.empty()) Write(in, c.bytes);
    std::string plainPixels;
    // The empty mode must stay first, because its rendering becomes the reference for the other
    // three.
    for (const char* mode : {"", "--linearize", "--compress", "--decompress"}) {
        SCOPED_TRACE(std::string("mode '") + mode + "'");
        fs::path out = dir.file(std::string("out") + mode + ".pdf");
        auto run = runCommand(kTool + " pdf rewrite " + Quote(in) + " " + Quote(out) + " " + mode);
        ASSERT_EQ(0, run.exitCode) << run.output;
        EXPECT_EQ(1u, Count(run.output, kRepaired)) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.repair)) << run.output;
        // The opening parenthesis and the comma pin the whole number: "(3 repairs," does not match
        // inside "(13 repairs,". A single repair takes the singular, "(1 repair,".
        EXPECT_NE(std::string::npos, run.output.find("(" + std::to_string(c.repairs) +
                                                     (c.repairs == 1 ? " repair," : " repairs,")))
            << run.output;
        auto check = runCommand("qpdf --check " + Quote(out));
        EXPECT_EQ(0, check.exitCode) << check.output;
        EXPECT_NE(std::string::npos, check.output.find("No syntax or stream encoding errors"))
            << check.output;
        EXPECT_EQ(std::to_string(c.pages) + "\n",
                  runCommand("qpdf --show-npages " + Quote(out)).output);
        if (std::string(mode) == "--linearize") {
            auto linear = runCommand("qpdf --check-linearization " + Quote(out));
            EXPECT_EQ(0, linear.exitCode) << linear.output;
            EXPECT_NE(std::string::npos, linear.output.find("no linearization errors"))
                << linear.output;
        }
        std::string pixels = paperon::test::popplerPages(out.string(), dir);
        // An empty rendering would leave plainPixels empty as well, and the next mode would then
        // quietly become the reference, so it has to fail here.
        EXPECT_FALSE(pixels.empty());
        // The strings are compared inside EXPECT_TRUE, so a mismatch prints the short message and
        // not two whole renderings.
        if (plainPixels.empty())
            plainPixels = pixels;
        else
            EXPECT_TRUE(pixels == plainPixels) << "renders unlike the plain rewrite";
    }
    // The PDF/A check walks the same mended tree to its verdict: it does not
    // stop at the tree (exit 5), nor call the file unreadable (exit 1).
    auto judged = runCommand(kTool + " pdf pdfa " + Quote(in) + " --level 2b");
    EXPECT_EQ(4, judged.exitCode) << judged.output;
    EXPECT_EQ(std::string::npos, judged.output.find("stopped")) << judged.output;
    EXPECT_EQ(1u, Count(judged.output, kRepaired)) << judged.output;
}

INSTANTIATE_TEST_SUITE_P(Shapes, PdfPageTreeRepeats, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "a node listed twice" becomes "a_node_listed_twice". The
                             // cast matters because isalnum is undefined for negative char values.
                             std::string name;
                             for (char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

}  // namespace

}  // namespace pdf_page_tree_repeats_command_test
