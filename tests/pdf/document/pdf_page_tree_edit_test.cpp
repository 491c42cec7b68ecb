// The page tree's walks over resources: an image replaced across pages that
// share their resources (pdfimages lists what each page paints), image usage,
// pages using an object through inherited resources, inherited attributes
// pushed down (pdfinfo -box sees every page as before), the moves of a
// linearised file, and the page order of real files against pikepdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "document/pdf_page_test_support.h"
#include "document/pdf_page_tree.h"
#include "document/pdf_page_tree_internal.h"
#include "test_support.h"

namespace pdf_page_tree_edit_test {

namespace {

using pdftest::PageFile;
using pdftest::StreamObject;

// Edits small hand-built page trees, checks the changed objects in memory, and then, where a peer
// tool is installed, writes the file and compares what that tool sees. Fixtures are lists of
// objects whose position is their number, so the first string is object 1 and the expected numbers
// can be read off the list. Tests whose edit depends on reference counts link the file first. A
// missing tool skips just the remainder of its test, after the checks in memory. The last test
// leaves the fixtures and reads real files instead.
PDF_Dictionary_S* DictionaryOf(PDF_Object_S* object) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_DICTIONARY));
}

// One grey pixel at 8 bits needs one byte, so the single byte is the whole image. The images of a
// fixture are identical, and tests tell them apart by object number alone.
std::string Image() {
    return StreamObject(std::string(1, '\x80'),
                        "/Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray"
                        "/BitsPerComponent 8");
}

// Page number -> the object numbers of the images pdfimages lists on it.
std::map<int, std::vector<int>> ListImages(const std::string& path) {
    // The path stands in single quotes, so it must not contain one itself. Error text is merged
    // into the output and then dropped by the filter below.
    auto run = paperon::test::runCommand("pdfimages -list '" + path + "' 2>&1");
    std::map<int, std::vector<int>> pages;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        // Keeps table rows and drops the heading, the dashes and messages. The word count is
        // tested first, so an empty line never reaches words[0].
        if (words.size() < 12 || words[0].find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Word 0 is the page and word 10 the object number: "1 0 image 1 1 gray 1 8 image no 10 0
        // ..." adds 10 to page 1.
        pages[std::stoi(words[0])].push_back(std::stoi(words[10]));
    }
    // Sorting takes the paint order out of the comparison. Repeats stay, so an image listed twice
    // on a page is seen twice.
    for (auto& [page, images] : pages) std::sort(images.begin(), images.end());
    return pages;
}

// Pages 3 and 4 share resources 5 (Im1 = image 8, Im2 = image 9); page 3
// paints Im1 only, page 4 both. Images 10 and 11 replace image 8.
std::vector<std::string> SharedResources() {
    // Both pages name object 5 by reference, so a change made to it in place would show on both.
    // That is what forces a replacement to separate them.
    return {"<</Type/Catalog/Pages 2 0 R>>",
            "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources 5 0 R/Contents 6 0 R>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources 5 0 R/Contents 7 0 R>>",
            "<</XObject<</Im1 8 0 R/Im2 9 0 R>>>>",
            StreamObject("q 100 0 0 100 0 0 cm /Im1 Do Q"),
            StreamObject("q 50 0 0 50 10 10 cm /Im1 Do Q q 20 0 0 20 150 150 cm /Im2 Do Q"),
            Image(),
            Image(),
            Image(),
            Image()};
}

TEST(PdfPageTreeEdit, ImageReplacedOnPagesSharingResources) {
    PageFile doc(SharedResources());
    ASSERT_TRUE(doc.ok());
    // Object 5 is shared, and the counts that tell this are complete only after linking.
    doc.Link();
    PDF_File_S* file = doc.File();
    // The call takes object IDs, while the expected texts below show object numbers. The first
    // replacement takes over the name Im1, and the second needs a name of its own, Im001.
    const uint64_t fresh[] = {PDF_Object__ID(doc.Object(10)), PDF_Object__ID(doc.Object(11))};
    ASSERT_STATUS_OK(PDF_Page_Tree__Replace_XObject(
        doc.Object(2), file, PDF_Object__ID(doc.Object(8)), nullptr, fresh, 2));
    // Each page holds its own resources now; the first lost the Im2 it never painted.
    PDF_Dictionary_S* first = DictionaryOf(doc.Object(3));
    PDF_Dictionary_S* second = DictionaryOf(doc.Object(4));
    // Page 3 now has a direct dictionary in place of "5 0 R". Its content names Im1 alone, so Im2
    // is gone, and image 11 has been added beside image 10.
    EXPECT_EQ("<</XObject<</Im1 10 0 R/Im001 11 0 R>>>>",
              doc.Text(PDF_Dictionary__Get_Value(first, "Resources")));
    // The second keeps the object the first split from, left to it alone.
    EXPECT_EQ("5 0 R", doc.Text(PDF_Dictionary__Get_Value(second, "Resources")));
    // The entries are searched for one by one, so the test does not depend on their order in the
    // dictionary.
    std::string other = doc.Text(PDF_Object__Get_Data(doc.Object(5)));
    EXPECT_NE(std::string::npos, other.find("/Im1 10 0 R")) << other;
    EXPECT_NE(std::string::npos, other.find("/Im2 9 0 R")) << other;
    EXPECT_NE(std::string::npos, other.find("/Im001 11 0 R")) << other;

    // The checks above have run by now, and a failure among them still fails the test even when
    // the tools are missing.
    if (!paperon::test::hasTool("pdfimages") || !paperon::test::hasTool("qpdf"))
        GTEST_SKIP() << "pdfimages (poppler-utils) or qpdf missing";
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("replaced.pdf");
    // Writing keeps the numbers the objects had in the file, so the tools' output can be compared
    // with the numbers in the fixture.
    paperon::test::writeFile(path, pdftest::Bytes(doc.Write()));
    auto check = paperon::test::runCommand("qpdf --check '" + path + "' 2>&1");
    EXPECT_EQ(0, check.exitCode) << check.output;
    // Both new images are painted wherever image 8 was; 9 stays where it was.
    auto images = ListImages(path);
    // The index is the page's place in the file, not its object number: page 1 is object 3 and
    // page 2 is object 4.
    EXPECT_EQ((std::vector<int>{10, 11}), images[1]);
    EXPECT_EQ((std::vector<int>{9, 10, 11}), images[2]);
}

// Replacement in a node's resources: the pages below that inherit them paint
// the extra image; a page with resources of its own is left alone.
TEST(PdfPageTreeEdit, ImageReplacedInInheritedResources) {
    PageFile doc({"<</Type/Catalog/Pages 2 0 R>>",
                  "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2/Resources<</XObject<</Im1 7 0 R>>>>>>",
                  "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 5 0 R>>",
                  "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 6 0 R"
                  "/Resources<</XObject<</Im1 8 0 R>>>>>>",
                  StreamObject("q 100 0 0 100 0 0 cm /Im1 Do Q"),
                  StreamObject("q 100 0 0 100 0 0 cm /Im1 Do Q"), Image(), Image(), Image(),
                  Image()});
    ASSERT_TRUE(doc.ok());
    doc.Link();
    // Image 7 is reached through the root's resources, while image 8 belongs to page 4 alone. Both
    // go by the name Im1, so a replacement that went by name instead of by object would hit the
    // wrong page as well.
    const uint64_t fresh[] = {PDF_Object__ID(doc.Object(9)), PDF_Object__ID(doc.Object(10))};
    ASSERT_STATUS_OK(PDF_Page_Tree__Replace_XObject(
        doc.Object(2), doc.File(), PDF_Object__ID(doc.Object(7)), nullptr, fresh, 2));
    if (!paperon::test::hasTool("pdfimages")) GTEST_SKIP() << "pdfimages (poppler-utils) missing";
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("replaced.pdf");
    paperon::test::writeFile(path, pdftest::Bytes(doc.Write()));
    auto images = ListImages(path);
    // The content of page 1 named just Im1, so two listed images show that the second is painted
    // too and not merely listed in the resources.
    EXPECT_EQ((std::vector<int>{9, 10}), images[1]);
    // Page 2 has its own resources, which take the place of the root's, so it must go on painting
    // image 8.
    EXPECT_EQ((std::vector<int>{8}), images[2]);
}

TEST(PdfPageTreeEdit, ReplacementRefusals) {
    PageFile doc(SharedResources());
    ASSERT_TRUE(doc.ok());
    doc.Link();
    PDF_File_S* file = doc.File();
    uint64_t old = PDF_Object__ID(doc.Object(8));
    // The first ID is valid and the second belongs to no object. Calls that pass a count of 2 meet
    // the bad one, and calls that pass 1 see just the good one.
    const uint64_t missing[] = {PDF_Object__ID(doc.Object(10)), 999999};
    EXPECT_STATUS(PDF_ERR_NO_OBJECT,
                  PDF_Page_Tree__Replace_XObject(doc.Object(2), file, old, nullptr, missing, 2));
    // With a count of 1 the replacement list is in order, so the refusal must come from the null
    // node.
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Page_Tree__Replace_XObject(nullptr, file, old, nullptr, missing, 1));
    // Object 5 is the resource dictionary, neither a page nor a node of the tree.
    EXPECT_STATUS(PDF_ERR_PAGE_TREE,
                  PDF_Page_Tree__Replace_XObject(doc.Object(5), file, old, nullptr, missing, 1));
    // The refused calls leave no half-made edit: even the valid first replacement of the first
    // call has not reached the resources.
    EXPECT_EQ("<</XObject<</Im1 8 0 R/Im2 9 0 R>>>>",
              doc.Text(PDF_Object__Get_Data(doc.Object(5))));
}

TEST(PdfPageTreeEdit, ImageUsageAndPagesUsingAnObject) {
    // Root resources list image 9; page 3 inherits them and paints Im1, page 4
    // lists image 10 without painting it, page 5 paints image 10.
    PageFile doc({"<</Type/Catalog/Pages 2 0 R>>",
                  "<</Type/Pages/Kids[3 0 R 6 0 R]/Count 3/Resources<</XObject<</Im1 9 0 R>>>>>>",
                  "<</Type/Page/Parent 2 0 R/Contents 7 0 R>>",
                  "<</Type/Page/Parent 6 0 R/Contents 8 0 R/Resources<</XObject<</A 10 0 R>>>>>>",
                  "<</Type/Page/Parent 6 0 R/Contents 7 0 R/Resources<</XObject<</Im1 10 0 R>>>>>>",
                  "<</Type/Pages/Parent 2 0 R/Kids[4 0 R 5 0 R]/Count 2>>", StreamObject("/Im1 Do"),
                  StreamObject("0 g"), Image(), Image(), Image(),
                  "<</Type/Pages/Kids[4 0 R]/Count 1/Resources 99>>"});
    ASSERT_TRUE(doc.ok());
    // Each row names a node and an image by object number, then the expected status and the
    // expected flag. Object 12 is a second root outside the catalog's tree, so its Resources
    // entry, a number where a dictionary belongs, cannot disturb the rows that start from node 2.
    const struct {
        uint64_t node, image;
        long status;
        bool used;
    } cases[] = {
        {2, 9, 0, true},    // the root's resources list it
        {3, 9, 0, true},    // inherited and painted
        {4, 10, 0, false},  // listed, never painted
        {5, 10, 0, true},
        {6, 10, 0, true},   // a node without resources: its pages decide
        {4, 11, 0, false},  // listed nowhere
        {2, 11, 0, false},
        {12, 10, PDF_ERR_PAGE_RESOURCE_KIND, false},
        {7, 10, PDF_ERR_PAGE_TREE, false},  // neither node nor page
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.node) + " " + std::to_string(c.image));
        // Starts as false, so the two rows that expect an error also show that a failing call does
        // not report the image as used.
        bool used = false;
        EXPECT_STATUS(c.status,
                      PDF_Page_Tree__Image_Usage(doc.Object(c.node), doc.Object(c.image), &used));
        EXPECT_EQ(c.used, used);
    }
    // Pages 3 (inherited resources) and 5 refer to image 9 and 10 respectively.
    EXPECT_EQ(1u, PDF_Page_Tree__Pages_Using_Object(doc.Object(2), PDF_Object__ID(doc.Object(9))));
    // Pages 4 and 5 both list image 10. Page 4 never paints it but is counted all the same, unlike
    // in the usage check above, where it gives false.
    EXPECT_EQ(2u, PDF_Page_Tree__Pages_Using_Object(doc.Object(2), PDF_Object__ID(doc.Object(10))));
    // Object 7 is the content stream of pages 3 and 5, so the search covers more than resources.
    EXPECT_EQ(2u, PDF_Page_Tree__Pages_Using_Object(doc.Object(2), PDF_Object__ID(doc.Object(7))));
    // A start that is no part of a page tree gives 0 pages.
    EXPECT_EQ(0u, PDF_Page_Tree__Pages_Using_Object(doc.Object(7), PDF_Object__ID(doc.Object(7))));
    // A single page is also a valid start and counts itself.
    EXPECT_EQ(1u, PDF_Page_Tree__Pages_Using_Object(doc.Object(3), PDF_Object__ID(doc.Object(7))));
}

// pdfinfo -box, page by page: boxes and rotation.
std::string Boxes(const std::string& path) {
    // Pages beyond the hundredth are not compared. If the tool fails, the result may be empty, so
    // a caller should check for an expected line before it compares two results.
    auto run = paperon::test::runCommand("pdfinfo -box -f 1 -l 100 '" + path + "' 2>&1");
    std::string boxes;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Page ", 0) == 0) boxes += line + "\n";
    return boxes;
}

TEST(PdfPageTreeEdit, InheritedAttributesPushedDown) {
    // Root: MediaBox, Rotate 90, Resources. Node 3: Rotate 0 (upright) and a
    // CropBox over page 4. Page 5 has its own MediaBox, page 7 (below node 6)
    // its own Rotate.
    std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R 5 0 R 6 0 R]/Count 3/MediaBox[0 0 300 400]/Rotate 90"
        "/Resources<</XObject<</Im1 9 0 R/Im2 9 0 R>>>>>>",
        "<</Type/Pages/Parent 2 0 R/Kids[4 0 R]/Count 1/Rotate 0/CropBox[10 10 200 200]>>",
        "<</Type/Page/Parent 3 0 R/Contents 8 0 R>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Contents 8 0 R>>",
        "<</Type/Pages/Parent 2 0 R/Kids[7 0 R]/Count 1>>",
        "<</Type/Page/Parent 6 0 R/Rotate 180/Contents 8 0 R>>",
        StreamObject("q 10 0 0 10 0 0 cm /Im1 Do Q"),
        Image()};
    PageFile doc(objects);
    ASSERT_TRUE(doc.ok());
    // The edit has to move each inherited value down to the pages that need it, without overriding
    // a value that a page or a nearer node has set.
    ASSERT_STATUS_OK(PDF_Page_Tree__Pass_Inheritables(doc.Object(2), doc.File(), nullptr, nullptr,
                                                      nullptr, nullptr));
    // All four keys must be gone from all three nodes. Any left behind would still be inherited by
    // the pages below.
    for (uint64_t node : {2, 3, 6}) {
        SCOPED_TRACE(node);
        for (const char* key : {"Resources", "MediaBox", "CropBox", "Rotate"})
            EXPECT_EQ(nullptr, PDF_Dictionary__Get_Value(DictionaryOf(doc.Object(node)), key));
    }
    EXPECT_EQ(0, PDF_Page__Get_Rotation(doc.Object(4)));  // the upright node cancelled 90
    // Upright is the default, so the page needs no Rotate entry once no node above it turns it.
    EXPECT_EQ(nullptr, PDF_Dictionary__Get_Value(DictionaryOf(doc.Object(4)), "Rotate"));
    // Rotation is counted in quarter turns, so the root's 90 degrees arrives at page 5 as 1.
    EXPECT_EQ(1, PDF_Page__Get_Rotation(doc.Object(5)));
    // The page's own 180 degrees wins and is not added to the root's 90: the result is 2, where a
    // sum would give 3.
    EXPECT_EQ(2, PDF_Page__Get_Rotation(doc.Object(7)));
    // The copied resources keep what the content paints.
    EXPECT_EQ("<</XObject<</Im1 9 0 R>>>>",
              doc.Text(PDF_Dictionary__Get_Value(DictionaryOf(doc.Object(4)), "Resources")));

    if (!paperon::test::hasTool("pdfinfo")) GTEST_SKIP() << "pdfinfo (poppler-utils) missing";
    paperon::test::ScopedTempDir dir;
    std::string before = dir.file("before.pdf"), after = dir.file("after.pdf");
    // The reference file is made from the fixture's strings, not from the opened document, so it
    // still has the inherited entries as they were before the edit.
    paperon::test::writeFile(before, pdftest::Bytes(pdftest::ClassicFile(objects)));
    paperon::test::writeFile(after, pdftest::Bytes(doc.Write()));
    std::string expected = Boxes(before);
    // Page 2 is object 5, turned 90 degrees by the root. Finding this line also proves that the
    // tool gave real output, since two empty results would compare as equal.
    EXPECT_NE(std::string::npos, expected.find("Page    2 rot:   90")) << expected;
    EXPECT_EQ(expected, Boxes(after));
}

TEST(PdfPageTreeEdit, NodesMovedToAnotherSection) {
    // Root 2 [node 3 [page 5], page 4, node 6 [node 7 [page 8]]].
    PageFile doc({"<</Type/Catalog/Pages 2 0 R>>",
                  "<</Type/Pages/Kids[3 0 R 4 0 R 6 0 R]/Count 3>>",
                  "<</Type/Pages/Parent 2 0 R/Kids[5 0 R]/Count 1>>", "<</Type/Page/Parent 2 0 R>>",
                  "<</Type/Page/Parent 3 0 R>>", "<</Type/Pages/Parent 2 0 R/Kids[7 0 R]/Count 1>>",
                  "<</Type/Pages/Parent 6 0 R/Kids[8 0 R]/Count 1>>", "<</Type/Page/Parent 7 0 R>>",
                  "<</Type/Pages/Kids[4 0 R 99 0 R]/Count 2>>"});
    ASSERT_TRUE(doc.ok());
    doc.Link();
    PDF_File_S* file = doc.File();
    PDF_Xref_Trailer_S* target = nullptr;
    ASSERT_STATUS_OK(PDF_Xref_Trailer__New_Empty(&target, file, nullptr, true));
    // The pointers are taken before the move because the lookup by number searches the main
    // section, where these nodes will no longer be found.
    std::vector<PDF_Object_S*> nodes = {doc.Object(2), doc.Object(3), doc.Object(6), doc.Object(7)};
    uint64_t counter = 10;
    EXPECT_STATUS_OK(
        PDF_Page_Tree__Move_Page_Tree(doc.Object(2), file->mainSection, target, &counter));
    // The counter goes up by one for each node moved: 2, 3, 6 and 7 take it from 10 to 14.
    EXPECT_EQ(14u, counter);
    std::string left;
    // Collects the numbers that the main section still resolves. Nodes 2, 3, 6 and 7 drop out,
    // which leaves the three pages.
    for (uint64_t n = 2; n <= 8; ++n)
        if (doc.Object(n)) left += std::to_string(n) + " ";
    EXPECT_EQ("4 5 8 ", left);  // the pages stay
    for (PDF_Object_S* node : nodes) {
        EXPECT_TRUE(PDF_Object__Access(node));
        // A moved node may be in the target's list of loose objects or in its table under its
        // number, and either place counts as arrived.
        EXPECT_TRUE(PdfXrefTrailerContains(target, node) ||
                    PDF_Xref_Trailer__Get_Object(target, PDF_Object__Number(node)) == node);
    }
    // Node 9 names page 4 and also object 99, which the fixture does not have.
    EXPECT_STATUS(PDF_ERR_PAGE_TREE, PDF_Page_Tree__Move_Page_Tree(doc.Object(9), file->mainSection,
                                                                   target, &counter));
    // The same node now gives the argument error instead of the tree error, so the missing counter
    // is noticed before the tree is judged.
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Page_Tree__Move_Page_Tree(doc.Object(9), file->mainSection, target, nullptr));
    // The test made the target section and must delete it while the file is still open, because
    // the deletion needs the file.
    EXPECT_STATUS_OK(PDF_Xref_Trailer__Delete(&target, file));
}

// The pages of real files in pikepdf's order, each by its object number.
TEST(PdfPageTreeEdit, CorpusPageOrderAgreesWithPikepdf) {
    std::string python = paperon::test::pythonWith("pikepdf");
    if (python.empty()) GTEST_SKIP() << "pikepdf is not installed (Debian package python3-pikepdf)";
    auto folder = paperon::test::testdata("pdf-corpus");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".pdf") names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order. Sorting first makes the choice of every third file
    // (0, 3, 6 and so on) the same on each run.
    std::sort(names.begin(), names.end());
    std::vector<std::string> chosen;
    for (size_t i = 0; i < names.size(); i += 3) chosen.push_back(names[i]);
    // Prints one line per file, such as "a.pdf:3 4" for pages that are objects 3 and 4. A file
    // that raises an exception or brings warnings prints nothing and so is not compared.
    std::string script =
        "import sys, pikepdf\n"
        "for name in sys.argv[1:]:\n"
        "    try:\n"
        "        pdf = pikepdf.open(name)\n"
        "        numbers = [str(p.objgen[0]) for p in pdf.pages]\n"
        "        if not pdf.get_warnings(): print(name + ':' + ' '.join(numbers))\n"
        "    except Exception:\n"
        "        pass\n";
    paperon::test::ScopedTempDir dir;
    std::string scriptPath = dir.file("pages.py");
    paperon::test::writeFile(scriptPath, pdftest::Bytes(script));
    // Running inside the folder keeps the names bare, so the line returned for a file starts with
    // the same name that is used to open it below.
    std::string command = "cd '" + folder.string() + "' && " + python + " '" + scriptPath + "'";
    for (const auto& name : chosen) command += " '" + name + "'";
    auto run = paperon::test::runCommand(command + " 2>/dev/null");
    std::istringstream lines(run.output);
    size_t files = 0, pages = 0, unread = 0;
    for (std::string line; std::getline(lines, line);) {
        // The name ends at the first colon, so a file name must not contain one.
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        SCOPED_TRACE(name);
        auto bytes = paperon::test::readFile(folder / name);
        // Read with repairs, at the level the repeats tests call tolerant, because real files are
        // often not strictly correct.
        PageFile doc(std::string(bytes.begin(), bytes.end()), 4);
        if (!doc.ok()) continue;  // encrypted files, for one
        auto* catalog = DictionaryOf(PDF_Xref_Trailer__Get_Catalog_Object(doc.File()->mainSection));
        PDF_Object_S* root =
            PDF_Data_Object__Get_Referenced_Object(PDF_Dictionary__Get_Value(catalog, "Pages"));
        // A tree our reader cannot reach at all is the reader's matter.
        if (!PdfPageTreeDictionary(root)) {
            ++unread;
            continue;
        }
        std::string ours;
        uint64_t count = PDF_Page_Tree__Number_Of_Pages(root);
        for (uint64_t i = 0; i < count; ++i) {
            PDF_Object_S* page = PDF_Page_Tree__Get_Page(root, i);
            // A page that cannot be fetched becomes "-", which matches no object number and so
            // fails the comparison instead of shortening the list.
            ours += (i ? " " : "") + (page ? std::to_string(PDF_Object__Number(page)) : "-");
        }
        EXPECT_EQ(line.substr(colon + 1), ours);
        ++files;
        pages += count;
    }
    // These bounds keep the test from passing on nothing, for instance when the script fails, as
    // its error text is discarded. More than 100 compared files at every third name needs a folder
    // of at least 301.
    EXPECT_GT(files, 100u);
    EXPECT_LT(unread, 5u);
    EXPECT_GT(pages, 300u);
}

}  // namespace

}  // namespace pdf_page_tree_edit_test
