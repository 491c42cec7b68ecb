// An object stream of more than 65,535 members, listed by a cross-reference
// stream whose index field has two bytes (W [1 3 2]) as some writers leave
// it: the indices above 65,535 are cut to their low 16 bits, so the entries
// of the last members (the page, its tree and the catalog) name pairs 3, 4
// and 5 of the head. Peers find each member by the number its pair gives;
// qpdf checks the file clean. Read whole, it rewrites to the one page with
// every annotation, as qpdf judges it and pdftoppm draws it. Poppler takes
// the index as given and cannot read the cut file; it draws the same file
// with a 3-byte index field as the reference.
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf_open_support.h"
#include "test_support.h"

namespace pdf_wide_object_stream_test {

using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

namespace {

constexpr uint64_t kPage = 65559, kTree = 65560, kCatalog = 65561, kContent = 65557,
                   kObjstm = 65562, kXref = 65563;

std::string Deflated(const std::string& data) {
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    std::string out(length, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &length,
             reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
    out.resize(length);
    return out;
}

std::string Field(uint64_t value, int bytes) {
    std::string out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out += static_cast<char>(value >> shift & 0xFF);
    return out;
}

// Members in head order: link annotations 1..65535 and 65552..65555, then
// the page, the page tree and the catalog (65,542 in all).
std::vector<uint64_t> Members() {
    std::vector<uint64_t> members;
    for (uint64_t n = 1; n <= 65535; ++n) members.push_back(n);
    for (uint64_t n = 65552; n <= 65555; ++n) members.push_back(n);
    members.insert(members.end(), {kPage, kTree, kCatalog});
    return members;
}

// The annotations are named by the catalog (poppler refuses a page of
// 65,539 annotations), two of them by the page.
std::string MemberValue(uint64_t number, const std::vector<uint64_t>& members) {
    if (number == kCatalog) {
        std::string all;
        for (uint64_t n : members)
            if (n < kPage) all += std::to_string(n) + " 0 R ";
        return "<</Type/Catalog/Pages " + std::to_string(kTree) + " 0 R/Extra[" + all + "]>>";
    }
    if (number == kTree) return "<</Type/Pages/Kids[" + std::to_string(kPage) + " 0 R]/Count 1>>";
    if (number == kPage)
        return "<</Type/Page/Parent " + std::to_string(kTree) +
               " 0 R/MediaBox[0 0 60 60]/Contents " + std::to_string(kContent) +
               " 0 R/Annots[1 0 R 2 0 R]>>";
    return "<</Type/Annot/Subtype/Link/Rect[0 0 1 1]/Border[0 0 0]/A<</S/URI/URI(x)>>>>";
}

std::string WideObjectStreamFile(int indexBytes) {
    const std::vector<uint64_t> members = Members();
    std::string head, body;
    std::vector<uint64_t> index(kXref + 1, UINT64_MAX);
    for (size_t k = 0; k < members.size(); ++k) {
        index[members[k]] = k;
        head += std::to_string(members[k]) + " " + std::to_string(body.size()) + " ";
        body += MemberValue(members[k], members) + "\n";
    }
    std::string pdf = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
    std::vector<uint64_t> offsets(kXref + 1, 0);
    auto object = [&](uint64_t number, const std::string& dictionary, const std::string& data) {
        offsets[number] = pdf.size();
        pdf += std::to_string(number) + " 0 obj\n<<" + dictionary + "/Length " +
               std::to_string(data.size()) + ">>stream\n" + data + "\nendstream\nendobj\n";
    };
    object(kContent, "", "1 0 0 rg 5 5 30 30 re f");
    object(kObjstm,
           "/Type/ObjStm/N " + std::to_string(members.size()) + "/First " +
               std::to_string(head.size()) + "/Filter/FlateDecode",
           Deflated(head + body));
    offsets[kXref] = pdf.size();
    std::string rows;
    for (uint64_t n = 0; n <= kXref; ++n) {
        if (index[n] != UINT64_MAX)
            rows += Field(2, 1) + Field(kObjstm, 3) + Field(index[n], indexBytes);
        else if (offsets[n])
            rows += Field(1, 1) + Field(offsets[n], 3) + Field(0, indexBytes);
        else
            rows += Field(0, 1) + Field(0, 3) + Field(n == 0 ? 65535 : 0, indexBytes);
    }
    const size_t xref = pdf.size();
    object(kXref,
           "/Type/XRef/Size " + std::to_string(kXref + 1) + "/W[1 3 " + std::to_string(indexBytes) +
               "]/Root " + std::to_string(kCatalog) + " 0 R/Filter/FlateDecode",
           Deflated(rows));
    return pdf + "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

size_t Count(const std::string& bytes, const std::string& what) {
    size_t count = 0;
    for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1))
        ++count;
    return count;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

TEST(PdfWideObjectStream, IsReadWholeAndRewrittenClean) {
    ScopedTempDir dir;
    const std::string in = dir.file("in.pdf"), reference = dir.file("reference.pdf");
    paperon::test::writeFile(in, pdftest::Bytes(WideObjectStreamFile(2)));
    paperon::test::writeFile(reference, pdftest::Bytes(WideObjectStreamFile(3)));
    auto judged = runCommand("qpdf --check " + Quoted(in));
    ASSERT_EQ(0, judged.exitCode) << judged.output;
    EXPECT_EQ("1\n", runCommand("qpdf --show-npages " + Quoted(in)).output);
    const std::string pixels = paperon::test::popplerPages(reference, dir);
    ASSERT_FALSE(pixels.empty());
    // Through the command, which rewrites this file several times faster
    // than the test's counting allocator lets the library do in process.
    const struct {
        const char* name;
        const std::string& input;
        const char* mode;
    } rows[] = {{"index cut to 16 bits", in, ""},
                {"index cut to 16 bits, linearised", in, " --linearize"},
                {"index of 24 bits", reference, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = dir.file("out.pdf");
        std::filesystem::remove(out);
        auto run = runCommand(paperon::test::toolPath() + " pdf rewrite" + row.mode + " " +
                              Quoted(row.input) + " " + Quoted(out));
        ASSERT_EQ(0, run.exitCode) << run.output;
        const std::string written = pdftest::Text(paperon::test::readFile(out));
        EXPECT_EQ(1u, Count(written, "/Type /Catalog") + Count(written, "/Type/Catalog"));
        EXPECT_EQ(Members().size() - 3, Count(written, "/Link"));
        auto check = runCommand("qpdf --check " + Quoted(out));
        EXPECT_EQ(0, check.exitCode) << check.output;
        EXPECT_EQ("1\n", runCommand("qpdf --show-npages " + Quoted(out)).output);
        EXPECT_TRUE(pixels == paperon::test::popplerPages(out, dir)) << "renders differently";
    }
}

}  // namespace pdf_wide_object_stream_test
