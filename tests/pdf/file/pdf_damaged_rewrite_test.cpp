// Damaged files rewritten as `paperon pdf rewrite` writes them (in this
// process): each comes out whole, or without a page that cannot be read and
// with a Count that says so. Peers judge the output, not our own reader,
// which would hide a table that disagrees with its objects: qpdf checks it
// and counts its pages, and pdftoppm must draw them as it draws the undamaged
// file they were made from.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "classic_pdf.h"
#include "pdf_open_support.h"
#include "pdf_rewrite_support.h"
#include "test_support.h"

namespace pdf_damaged_rewrite_test {

using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using pdftest::FileBuilder;

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string Content(const std::string& data) {
    return "<</Length " + std::to_string(data.size()) + ">>stream\n" + data + "\nendstream";
}

std::string Page(uint64_t contents) {
    return "<</Type/Page/Parent 2 0 R/MediaBox[0 0 60 60]/Contents " + std::to_string(contents) +
           " 0 R>>";
}

const char kRed[] = "1 0 0 rg 5 5 30 30 re f";
const char kBlue[] = "0 0 1 rg 20 20 30 30 re f";

// One page, then an update that adds a second one (objects 5 and 6) and a
// new page tree; `damage` makes what stands of the update's section.
std::string WithUpdate(std::string (*damage)(const std::string& section)) {
    FileBuilder b;
    b.Object(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.Object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.Object(3, Page(4));
    b.Object(4, Content(kRed));
    auto entries = b.InUse({1, 2, 3, 4});
    entries[0] = {'f', 0, 65535};
    b.Table(entries, "/Size 5/Root 1 0 R");
    b.Object(2, "<</Type/Pages/Kids[3 0 R 5 0 R]/Count 2>>");
    b.Object(5, Page(6));
    b.Object(6, Content(kBlue));
    const size_t before = b.bytes.size();
    b.Table(b.InUse({2, 5, 6}), "/Size 7/Root 1 0 R");
    return b.bytes.substr(0, before) + damage(b.bytes.substr(before));
}

// The same update written as cross-reference streams do: the new page tree
// and page in an object stream, the page's content beside it, and the
// cross-reference stream cut off.
std::string WithObjectStreamUpdateCut() {
    FileBuilder b;
    b.Object(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.Object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.Object(3, Page(4));
    b.Object(4, Content(kRed));
    auto entries = b.InUse({1, 2, 3, 4});
    entries[0] = {'f', 0, 65535};
    b.Table(entries, "/Size 5/Root 1 0 R");
    b.Object(6, Content(kBlue));
    const std::string tree = "<</Type/Pages/Kids[3 0 R 5 0 R]/Count 2>>";
    const std::string members = tree + " " + Page(6);
    const std::string head = "2 0 5 " + std::to_string(tree.size() + 1) + " ";
    b.Object(7, "<</Type/ObjStm/N 2/First " + std::to_string(head.size()) + "/Length " +
                    std::to_string(head.size() + members.size()) + ">>stream\n" + head + members +
                    "\nendstream");
    auto update = b.InUse({6, 7});
    update[2] = {'c', 7, 0};
    update[5] = {'c', 7, 1};
    const size_t before = b.bytes.size();
    b.Stream(8, update, "/Size 9/Root 1 0 R");
    return b.bytes.substr(0, before + 30);
}

// One page whose content's Length is object 5, then an update that replaces
// the content and gives object 5 its new length inside an object stream;
// `cut` cuts the update's cross-reference stream off. Reading the new
// content resolves its Length to the older object 5, whose record the update's
// member then takes over (the new content is as long as the old one, so the
// Length stays a reference rather than being set to what the data holds).
std::string LengthInObjectStreamUpdate(bool cut) {
    const std::string blue = "0 0 1 rg 5 5 30 30 re f";
    static_assert(sizeof "0 0 1 rg 5 5 30 30 re f" == sizeof kRed);
    FileBuilder b;
    b.Object(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.Object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.Object(3, Page(4));
    b.Object(4, "<</Length 5 0 R>>stream\n" + std::string(kRed) + "\nendstream");
    b.Object(5, std::to_string(std::strlen(kRed)));
    auto entries = b.InUse({1, 2, 3, 4, 5});
    entries[0] = {'f', 0, 65535};
    b.Table(entries, "/Size 6/Root 1 0 R");
    b.Object(4, "<</Length 5 0 R>>stream\n" + blue + "\nendstream");
    const std::string member = std::to_string(blue.size());
    const std::string head = "5 0 ";
    b.Object(7, "<</Type/ObjStm/N 1/First " + std::to_string(head.size()) + "/Length " +
                    std::to_string(head.size() + member.size()) + ">>stream\n" + head + member +
                    "\nendstream");
    auto update = b.InUse({4, 7});
    update[5] = {'c', 7, 0};
    const size_t before = b.bytes.size();
    b.Stream(8, update, "/Size 9/Root 1 0 R");
    return cut ? b.bytes.substr(0, before + 30) : b.bytes;
}

// One page, then an update that replaces objects 4 to 10 and adds a second
// page. With `oneOff` the first table is headed "1 7" although its first
// entry is the free head of object 0, so each entry is labelled one above its
// object's number, and lines end in CR alone (qpdf warns of a stream keyword
// before a bare CR, so the sound file keeps LF).
std::string OneOffTableThenUpdate(bool oneOff) {
    const auto page = [](uint64_t contents) {
        return "<</Type/Page/Parent 4 0 R/MediaBox[0 0 60 60]/Contents " +
               std::to_string(contents) + " 0 R/Resources<</Font<</F1 2 0 R>>>>>>";
    };
    const std::string text = "BT /F1 12 Tf 5 40 Td (one) Tj ET ";
    FileBuilder b;
    b.Object(1, "<</Producer(hand)>>");
    b.Object(2, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    b.Object(3, page(5));
    b.Object(4, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.Object(5, Content(text + kRed));
    b.Object(6, "<</Type/Catalog/Pages 4 0 R>>");
    auto entries = b.InUse({1, 2, 3, 4, 5, 6});
    entries[0] = {'f', 0, 65535};
    const size_t table = b.bytes.size();
    b.Table(entries, "/Size 7/Root 6 0 R/Info 1 0 R");
    if (oneOff) b.bytes.replace(b.bytes.find("0 7\n", table), 3, "1 7");
    b.Object(4, "<</Type/Pages/Kids[3 0 R 8 0 R]/Count 2>>");
    b.Object(5, Content(text + kRed));
    b.Object(6, "<</Unused true>>");
    b.Object(7, "<</Unused false>>");
    b.Object(8, page(9));
    b.Object(9, Content(kBlue));
    b.Object(10, "<</Type/Catalog/Pages 4 0 R>>");
    auto update = b.InUse({4, 5, 6, 7, 8, 9, 10});
    update[0] = {'f', 0, 65535};
    b.Table(update, "/Size 11/Root 10 0 R/Info 1 0 R");
    if (oneOff) std::replace(b.bytes.begin(), b.bytes.end(), '\n', '\r');  // offsets stay
    return b.bytes;
}

std::string Whole(const std::string& section) { return section; }
std::string CutInTable(const std::string& section) { return section.substr(0, 30); }
std::string XrefKeywordLost(const std::string& section) { return "xrfe" + section.substr(4); }
std::string StartxrefLost(const std::string& section) {
    std::string out = section;
    out.replace(out.find("startxref"), 9, "startxrfe");
    return out;
}

// Generation 1 in the table for "1 0 obj", as one flipped bit makes it.
std::string GenerationFlipped(const std::string& file) {
    std::string out = file;
    size_t entry = out.find(" 00000 n");
    out.replace(entry + 1, 5, "00001");
    return out;
}

std::string Deflated(const std::string& data) {
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    std::string out(length, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &length,
             reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
    out.resize(length);
    return out;
}

// One page drawn by a content stream whose Length is `length` ("" the true one).
std::string OnePage(const std::string& filter, const std::string& data,
                    const std::string& length = "") {
    return pdftest::ClassicFile(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>", Page(4),
         "<<" + filter + "/Length " + (length.empty() ? std::to_string(data.size()) : length) +
             ">>stream\n" + data + "\nendstream"});
}

// Two pages over one content stream, the second page's object missing from
// the table (`missing`) or cut before its dictionary ends.
std::string SecondPageLost(bool missing) {
    FileBuilder b;
    b.Object(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.Object(2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>");
    b.Object(3, Page(5));
    b.Object(4, missing ? Page(5) : Page(5).substr(0, 30));
    b.Object(5, Content(kRed));
    auto entries = b.InUse({1, 2, 3, 4, 5});
    entries[0] = {'f', 0, 65535};
    if (missing) entries[4] = {'f', 0, 0};
    b.Table(entries, "/Size 6/Root 1 0 R");
    return b.bytes;
}

void Write(const std::string& path, const std::string& bytes) {
    paperon::test::writeFile(path, pdftest::Bytes(bytes));
}

}  // namespace

TEST(PdfDamagedRewrite, ComesOutWholeForThePeers) {
    const std::string updated = WithUpdate(Whole);
    const std::string numbered = OneOffTableThenUpdate(false);
    const std::string lengthUpdated = LengthInObjectStreamUpdate(false);
    const std::string single = OnePage("", kRed);
    const std::string flate = Deflated(kRed);
    const std::string deflated = OnePage("/Filter/FlateDecode", flate);
    const struct {
        const char* name;
        std::string bytes;
        const std::string* undamaged;
        const char* pages;
    } rows[] = {
        {"update whose table is cut", WithUpdate(CutInTable), &updated, "2"},
        {"update whose xref keyword is lost", WithUpdate(XrefKeywordLost), &updated, "2"},
        {"update whose startxref keyword is lost", WithUpdate(StartxrefLost), &updated, "2"},
        {"update in an object stream whose cross-reference stream is cut",
         WithObjectStreamUpdateCut(), &updated, "2"},
        {"update in an object stream holding the Length of the content it replaces, its "
         "cross-reference stream cut",
         LengthInObjectStreamUpdate(true), &lengthUpdated, "1"},
        {"first table numbered one off, then a sound update", OneOffTableThenUpdate(true),
         &numbered, "2"},
        {"generation of the table not the header's", GenerationFlipped(single), &single, "1"},
        {"Kids entry whose page is not in the table", SecondPageLost(true), &single, "1"},
        {"Kids entry whose page cannot be read", SecondPageLost(false), &single, "1"},
        {"Length too short", OnePage("", kRed, "9"), &single, "1"},
        {"Length too long", OnePage("", kRed, "400"), &single, "1"},
        {"Length beyond the end of the file", OnePage("", kRed, "90000"), &single, "1"},
        {"Length 0 before a filter chain", OnePage("/Filter[/FlateDecode]", flate, "0"), &deflated,
         "1"},
        {"Length 0 before two filters",
         OnePage("/Filter[/FlateDecode/FlateDecode]", Deflated(flate), "0"), &deflated, "1"},
    };
    ScopedTempDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string reference = dir.file("reference.pdf");
        Write(reference, *row.undamaged);
        ASSERT_EQ(0, runCommand("qpdf --check " + Quoted(reference)).exitCode);
        std::string pixels = paperon::test::popplerPages(reference, dir);
        ASSERT_FALSE(pixels.empty());
        for (bool linear : {false, true}) {
            pdftest::Rewritten written = pdftest::RewriteInProcess(row.bytes, "", linear);
            ASSERT_LE(0, written.status) << written.sentence;
            std::string out = dir.file("out.pdf");
            Write(out, written.bytes);
            auto check = runCommand("qpdf --check " + Quoted(out));
            EXPECT_EQ(0, check.exitCode) << check.output;
            auto pages = runCommand("qpdf --show-npages " + Quoted(out));
            EXPECT_EQ(std::string(row.pages) + "\n", pages.output) << linear;
            EXPECT_TRUE(pixels == paperon::test::popplerPages(out, dir))
                << "renders differently " << linear;
        }
    }
}

}  // namespace pdf_damaged_rewrite_test
