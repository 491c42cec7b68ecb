// Article threads lose the beads of a deleted page: the neighbours are
// joined, a deleted first bead hands F and T to the next one, rings that
// never close end at a bead met before, and malformed threads are refused
// before anything changes. The result read back by pikepdf.
#include "document/pdf_threads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/pdf_catalog.h"
#include "document/pdf_page_test_support.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"

namespace pdf_threads_test {

namespace {

using pdftest::PageFile;
using pdftest::PageTree;

// Catalog 1, root 2, pages 3 4 5, Threads array 6, thread 7, beads 8 9 10
// (bead 8 on page 3, 9 on 4, 10 on 5 unless `beads` says otherwise).
PageFile ThreadFile(const std::string& thread, const std::vector<std::string>& beads,
                    const std::string& threads = "[7 0 R]") {
    std::vector<std::string> more = {threads, thread};
    more.insert(more.end(), beads.begin(), beads.end());
    std::vector<std::string> objects =
        PageTree("/MediaBox[0 0 200 200]", {"/Mark 0", "/Mark 1", "/Mark 2"}, more);
    objects[0] = "<</Type/Catalog/Pages 2 0 R/Threads 6 0 R>>";
    return PageFile(objects);
}

std::string Bead(int next, int previous, int page, const std::string& extra = "") {
    return "<</Type/Bead/N " + std::to_string(next) + " 0 R/V " + std::to_string(previous) +
           " 0 R/P " + std::to_string(page) + " 0 R" + extra + ">>";
}

// Three beads in a ring 8 -> 9 -> 10 -> 8, one per page.
std::vector<std::string> Ring() {
    return {Bead(9, 10, 3, "/T 7 0 R"), Bead(10, 8, 4), Bead(8, 9, 5)};
}

std::string Key(PageFile& file, uint64_t number, const char* key) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(file.Dictionary(number), key);
    return value ? file.Text(value) : "-";
}

// F of the thread, then N V T of each bead.
std::string Links(PageFile& file) {
    std::string text = "F " + Key(file, 7, "F");
    for (uint64_t bead : {8u, 9u, 10u})
        text += " | " + std::to_string(bead) + ": " + Key(file, bead, "N") + " " +
                Key(file, bead, "V") + " " + Key(file, bead, "T");
    return text;
}

TEST(PdfThreads, DeletedPagesLoseTheirBeads) {
    struct Case {
        const char* name;
        std::vector<std::string> beads;
        uint64_t page;  // index of the deleted page
        const char* links;
    };
    const Case cases[] = {
        {"first bead", Ring(), 0,
         "F 9 0 R | 8: 9 0 R 10 0 R 7 0 R | 9: 10 0 R 10 0 R 7 0 R | 10: 9 0 R 9 0 R -"},
        {"middle bead", Ring(), 1,
         "F 8 0 R | 8: 10 0 R 10 0 R 7 0 R | 9: 10 0 R 8 0 R - | 10: 8 0 R 8 0 R -"},
        {"last bead", Ring(), 2,
         "F 8 0 R | 8: 9 0 R 9 0 R 7 0 R | 9: 8 0 R 8 0 R - | 10: 8 0 R 9 0 R -"},
        {"first two beads on one page",
         {Bead(9, 10, 3, "/T 7 0 R"), Bead(10, 8, 3), Bead(8, 9, 5)},
         0,
         "F 10 0 R | 8: 9 0 R 10 0 R 7 0 R | 9: 10 0 R 10 0 R 7 0 R | 10: 10 0 R 10 0 R 7 0 R"},
        // 10 leads back to 9, not to the first bead: the walk ends at 9.
        {"ring that never closes",
         {Bead(9, 10, 3, "/T 7 0 R"), Bead(10, 8, 4), Bead(9, 9, 5)},
         0,
         "F 9 0 R | 8: 9 0 R 10 0 R 7 0 R | 9: 10 0 R 10 0 R 7 0 R | 10: 9 0 R 9 0 R -"},
        {"a page without beads", Ring(), 1, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> beads = c.beads;
        if (!c.links)  // every bead on the first page but the deleted one holds none
            beads = {Bead(9, 10, 3, "/T 7 0 R"), Bead(10, 8, 3), Bead(8, 9, 3)};
        PageFile file = ThreadFile("<</F 8 0 R>>", beads);
        ASSERT_TRUE(file.ok()) << c.name;
        std::string before = Links(file);
        ASSERT_STATUS_OK(PDF_Document_Delete_Page(file.opened.document, c.page)) << c.name;
        EXPECT_EQ(c.links ? c.links : before, Links(file)) << c.name;
        EXPECT_EQ(2u, PDF_Page_Tree__Number_Of_Pages(file.Object(2))) << c.name;
    }
}

// A malformed thread anywhere in the array refuses the deletion before any
// thread or the page tree changes.
TEST(PdfThreads, MalformedThreadsRefused) {
    struct Case {
        const char* name;
        std::string thread;
        std::vector<std::string> beads;
    };
    const Case cases[] = {
        {"thread without F", "<</Type/Thread>>", Ring()},
        {"F no dictionary", "<</F 6 0 R>>", Ring()},
        {"bead without N",
         "<</F 8 0 R>>",
         {Bead(9, 10, 3, "/T 7 0 R"), "<</V 8 0 R/P 4 0 R>>", Bead(8, 9, 5)}},
        {"bead without V",
         "<</F 8 0 R>>",
         {Bead(9, 10, 3, "/T 7 0 R"), "<</N 10 0 R/P 4 0 R>>", Bead(8, 9, 5)}},
        {"N not a reference",
         "<</F 8 0 R>>",
         {Bead(9, 10, 3, "/T 7 0 R"), "<</N 10/V 8 0 R/P 4 0 R>>", Bead(8, 9, 5)}},
    };
    for (const Case& c : cases) {
        // A good thread first (11 over beads 12 13), which must stay untouched too.
        std::vector<std::string> beads = c.beads;
        beads.push_back("<</F 12 0 R>>");
        beads.push_back(Bead(13, 13, 3, "/T 11 0 R"));
        beads.push_back(Bead(12, 12, 4));
        PageFile file = ThreadFile(c.thread, beads, "[11 0 R 7 0 R]");
        ASSERT_TRUE(file.ok()) << c.name;
        std::string before = Links(file);
        EXPECT_STATUS(-77, PDF_Document_Delete_Page(file.opened.document, 0)) << c.name;
        EXPECT_EQ(before, Links(file)) << c.name;
        EXPECT_EQ("12 0 R", Key(file, 11, "F")) << c.name;
        EXPECT_EQ("13 0 R", Key(file, 12, "N")) << c.name;
        EXPECT_EQ(3u, PDF_Page_Tree__Number_Of_Pages(file.Object(2))) << c.name;
        EXPECT_TRUE(file.opened.Logged("article thread") || file.opened.Logged("bead")) << c.name;
    }
}

TEST(PdfThreads, ArgumentsAndOtherValues) {
    PageFile file = ThreadFile("<</F 8 0 R>>", Ring(), "<</NotAnArray true>>");
    ASSERT_TRUE(file.ok());
    PDF_File_S* f = file.File();
    EXPECT_STATUS(-500, PDF_Threads__Delete_Page(nullptr, f, file.Object(3)));
    EXPECT_STATUS_OK(PDF_Threads__Delete_Page(file.Object(6), f, file.Object(3)));  // no array
    // Elements that are no thread dictionaries are passed over.
    PageFile mixed = ThreadFile("<</F 8 0 R>>", Ring(), "[null 3 (text) 7 0 R]");
    ASSERT_TRUE(mixed.ok());
    EXPECT_STATUS(-500, PDF_Threads__Delete_Page(mixed.Object(6), mixed.File(), nullptr));
    ASSERT_STATUS_OK(PDF_Document_Delete_Page(mixed.opened.document, 0));
    EXPECT_EQ("9 0 R", Key(mixed, 7, "F"));
}

std::string Python() {
    for (const char* candidate : {"/usr/bin/python3", "python3"})
        if (paperon::test::runCommand(std::string(candidate) + " -c 'import pikepdf' 2>/dev/null")
                .exitCode == 0)
            return candidate;
    return "";
}

// pikepdf walks the thread of the written file: the first bead is the one
// on the old second page, with T, and the ring closes over two beads.
TEST(PdfThreads, PikepdfReadsTheRingAfterDeletingTheFirstBeadsPage) {
    std::string python = Python();
    if (python.empty()) GTEST_SKIP() << "pikepdf is not installed (Debian package python3-pikepdf)";
    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    PageFile file = ThreadFile("<</Type/Thread/F 8 0 R>>", Ring());
    ASSERT_TRUE(file.ok());
    ASSERT_STATUS_OK(PDF_Document_Delete_Page(file.opened.document, 0));
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("threads.pdf");
    pdftest::ByteSink sink;
    ASSERT_STATUS_OK(
        PDF_Document_Export_Document(file.opened.document, pdftest::WriteBytes, &sink));
    paperon::test::writeFile(path, sink.bytes);
    auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    std::string script = dir.file("walk.py");
    paperon::test::writeFile(script, pdftest::Bytes(R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
pages = [p.obj.objgen for p in pdf.pages]
for thread in pdf.Root.Threads:
    first = bead = thread.F
    print('T' if bead.T.objgen == thread.objgen else 'no T', end='')
    for _ in range(10):
        print(' page', pages.index(bead.P.objgen) + 1, 'mark', int(bead.P.Mark), end='')
        assert bead.N.V.objgen == bead.objgen
        bead = bead.N
        if bead.objgen == first.objgen:
            break
    print()
)"));
    auto walk = paperon::test::runCommand(python + " '" + script + "' '" + path + "'");
    EXPECT_EQ("T page 1 mark 1 page 2 mark 2\n", walk.output);
}

}  // namespace

}  // namespace pdf_threads_test
