// The hint table readers against qpdf: linearised files of the corpus (made by
// other writers) and files qpdf linearises here are read by our readers, and
// every value must be the one `qpdf --show-linearization` prints. Files whose
// hint tables qpdf refuses as out of bounds are refused by our readers too.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "document/pdf_linear_hints.h"
#include "document/pdf_page_test_support.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace {

using pdftest::PageFile;

// What qpdf prints, by table: "page", "page N", "shared", "shared N", "outlines".
struct QpdfLinearization {
    // Values printed before the first table heading, such as file_size, npages and H_offset.
    std::map<std::string, uint64_t> top;
    std::map<std::string, std::map<std::string, uint64_t>> tables;
    // Kept in printed order, since Compare checks the list as a sequence. A page without shared
    // objects has an empty list, not a missing one.
    std::map<uint64_t, std::vector<uint64_t>> identifiers;  // per page
};

// "key: digits" with the key's leading blanks dropped; false for other lines.
bool KeyValue(const std::string& line, std::string* key, uint64_t* value) {
    // Splits at the last colon and blank, so "  min_nobjects: 3" gives min_nobjects and 3. A line
    // with nothing before that colon has no key and is rejected by first >= colon.
    size_t colon = line.rfind(": ");
    size_t first = line.find_first_not_of(' ');
    if (colon == std::string::npos || first >= colon) return false;
    std::string digits = line.substr(colon + 2);
    // std::stoull would throw on text that is no number and would accept a sign, so anything but
    // plain digits is turned away before it.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    *key = line.substr(first, colon - first);
    *value = std::stoull(digits);
    return true;
}

// The number in "Prefix N:" lines, or false.
bool Numbered(const std::string& line, const std::string& prefix, uint64_t* number) {
    // rfind with position 0 tests whether the line starts with the prefix. The two further
    // characters are at least one digit and the closing colon, so "Page 12:" passes and "Page
    // Offsets Hint Table" fails for want of the colon.
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 2 || line.back() != ':')
        return false;
    // For "Page 12:" this takes 8 - 5 - 1 = 2 characters from position 5.
    std::string digits = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    *number = std::stoull(digits);
    return true;
}

// Reads the output line by line with table as the state: a heading sets it, and the numbers that
// follow belong to that table until the next heading. The exit code is not looked at, so callers
// must check for H_offset and the page table before they use the result.
QpdfLinearization ShowLinearization(const std::string& path) {
    auto result = paperon::test::runCommand("qpdf --show-linearization '" + path + "' 2>/dev/null");
    QpdfLinearization out;
    std::istringstream lines(result.output);
    std::string line, table = "top", key;
    uint64_t page = 0, number = 0, value = 0;
    while (std::getline(lines, line)) {
        if (line == "Page Offsets Hint Table") {
            table = "page";
        } else if (line == "Shared Objects Hint Table") {
            table = "shared";
        } else if (line == "Outlines Hint Table") {
            table = "outlines";
        } else if (Numbered(line, "Page ", &number)) {
            page = number;
            table = "page " + std::to_string(number);
            // Creates the list even if no identifier follows; without it identifiers.at would
            // throw in Compare for a page that shares nothing.
            out.identifiers[page];
        } else if (Numbered(line, "Shared Object ", &number)) {
            table = "shared " + std::to_string(number);
        } else if (KeyValue(line, &key, &value)) {
            // Identifiers go to the page last announced, and only their values are kept. Other
            // numbers are stored under their key, at the top until a heading has been seen.
            if (key.rfind("identifier ", 0) == 0)
                out.identifiers[page].push_back(value);
            else
                (table == "top" ? out.top : out.tables[table])[key] = value;
        }
    }
    return out;
}

// Object number at each offset, from qpdf's view of the cross-reference table
// ("N/G: uncompressed; offset = X").
std::map<uint64_t, uint64_t> ObjectsByOffset(const std::string& path) {
    auto result = paperon::test::runCommand("qpdf --show-xref '" + path + "' 2>/dev/null");
    std::map<uint64_t, uint64_t> out;
    std::istringstream lines(result.output);
    std::string line;
    const std::string marker = ": uncompressed; offset = ";
    while (std::getline(lines, line)) {
        size_t at = line.find(marker);
        size_t slash = line.find('/');
        // The slash must come before the marker, as in "8/0: uncompressed; offset = 1234", which
        // is stored as 1234 to 8. Objects held in object streams have no offset of their own and
        // lack the marker, so they are passed over.
        if (at == std::string::npos || slash == std::string::npos || slash > at) continue;
        out[std::stoull(line.substr(at + marker.size()))] = std::stoull(line.substr(0, slash));
    }
    return out;
}

// Our readers over the file's hint stream, opened through the library: the
// parameter dictionary is the file's first object, /H names the hint stream.
struct OurTables {
    // Stays -1 if ReadOurs gives up before the tables are read, so callers see neither success nor
    // the refusal code -93.
    long status = -1;
    PDF_Linear_Params_S params{};
    PDF_Hint_Tables_S tables;
};

// EXPECT followed by a return stands in for ASSERT, which googletest allows only in functions
// returning void. A repairLevel above 0 also permits the hint stream's bytes to come from qpdf.
OurTables ReadOurs(const std::string& path, int8_t repairLevel = 0) {
    OurTables ours;
    auto objects = ObjectsByOffset(path);
    EXPECT_FALSE(objects.empty()) << path;
    if (objects.empty()) return ours;
    auto bytes = paperon::test::readFile(path);
    PageFile doc(std::string(bytes.begin(), bytes.end()), repairLevel);
    EXPECT_TRUE(doc.ok()) << path;
    if (!doc.ok()) return ours;
    // The map is ordered by offset, so begin() is the object nearest the start of the file, where
    // a linearised file has its parameter dictionary.
    EXPECT_STATUS_OK(
        PDF_Linear_Params_Object__Get_Params(doc.Object(objects.begin()->second), &ours.params))
        << path;
    // The lookup is exact: /H must give the very offset at which qpdf lists an object, or there is
    // no match.
    auto found = objects.find(ours.params.hintOffset);
    EXPECT_NE(objects.end(), found) << path << ": no object at H";
    if (found == objects.end()) return ours;
    auto* stream = static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Object__Get_Data(doc.Object(found->second)), PDF_DATA_STREAM));
    EXPECT_NE(nullptr, stream) << path;
    if (!stream) return ours;
    PDF_Hint_Offsets_S offsets{};
    EXPECT_STATUS_OK(PdfHintOffsetsRead(PDF_Stream__Dictionary(stream), &offsets)) << path;
    std::vector<unsigned char> decoded;
    // A null buffer means the library gives no decoded data. At repair level 0 that fails the
    // test, though the reader is still tried on qpdf's bytes.
    if (unsigned char* data = PDF_Stream__Get_Buffer(stream)) {
        decoded.assign(data, data + stream->dataLength);
    } else {
        // Streams only qpdf's recovery decodes: take its bytes.
        EXPECT_GT(repairLevel, 0) << path << ": hint stream not decoded";
        paperon::test::ScopedTempDir dir;
        auto made = paperon::test::runCommand(
            "qpdf --show-object=" + std::to_string(found->second) + " --filtered-stream-data '" +
            path + "' > '" + dir.file("hint") + "' 2>/dev/null");
        // qpdf ends with 3 when it succeeded with warnings, which damaged files can cause.
        EXPECT_TRUE(made.exitCode == 0 || made.exitCode == 3) << path;
        decoded = paperon::test::readFile(dir.file("hint"));
    }
    // The page count comes from the parameter dictionary because the hint tables do not state it;
    // offsets tells where the later tables start in the decoded bytes.
    ours.status = PdfHintTablesRead(decoded.data(), decoded.size(), ours.params.pageCount, &offsets,
                                    &ours.tables);
    return ours;
}

// map::at throws when qpdf did not print a key, so a missing value fails the test and cannot pass
// as zero.
void CompareParams(const std::string& name, const QpdfLinearization& q,
                   const PDF_Linear_Params_S& p) {
    EXPECT_EQ(q.top.at("file_size"), p.fileLength) << name;
    EXPECT_EQ(q.top.at("first_page_object"), p.firstPageObject) << name;
    EXPECT_EQ(q.top.at("first_page_end"), p.firstPageEnd) << name;
    EXPECT_EQ(q.top.at("npages"), p.pageCount) << name;
    EXPECT_EQ(q.top.at("xref_zero_offset"), p.mainTableOffset) << name;
    EXPECT_EQ(q.top.at("first_page"), p.firstPageIndex) << name;
    EXPECT_EQ(q.top.at("H_offset"), p.hintOffset) << name;
    EXPECT_EQ(q.top.at("H_length"), p.hintLength) << name;
}

void Compare(const std::string& name, const QpdfLinearization& q, const PDF_Hint_Tables_S& t) {
    // qpdf prints locations as file offsets, with the hint stream counted back in.
    const uint64_t hOffset = q.top.at("H_offset"), hLength = q.top.at("H_length");
    // With H at 500 and a length of 120, a stored 700 means 820 and a stored 300 stays 300. The
    // comparison has to be >=, because an object right behind the hint stream is stored as exactly
    // 500 and really begins at 620.
    auto adjusted = [&](uint64_t v) { return v >= hOffset ? v + hLength : v; };
    // Listed in the order of pageHeader, because the loop pairs the two by index; a moved name
    // would compare the wrong fields.
    const char* pageKeys[13] = {"min_nobjects",
                                "first_page_offset",
                                "nbits_delta_nobjects",
                                "min_page_length",
                                "nbits_delta_page_length",
                                "min_content_offset",
                                "nbits_delta_content_offset",
                                "min_content_length",
                                "nbits_delta_content_length",
                                "nbits_nshared_objects",
                                "nbits_shared_identifier",
                                "nbits_shared_numerator",
                                "shared_denominator"};
    const auto& page = q.tables.at("page");
    for (int i = 0; i < 13; ++i) {
        // Entry 1 is the location of the first page and needs the correction; the others are
        // compared as stored.
        uint64_t ours = i == 1 ? adjusted(t.pageHeader[i]) : t.pageHeader[i];
        EXPECT_EQ(page.at(pageKeys[i]), ours) << name << " " << pageKeys[i];
    }
    // ASSERT is needed because the loop runs over this size. In a void helper it ends only
    // Compare, and the calling test goes on.
    ASSERT_EQ(q.top.at("npages"), t.pages.size()) << name;
    for (uint64_t i = 0; i < t.pages.size(); ++i) {
        const auto& p = q.tables.at("page " + std::to_string(i));
        EXPECT_EQ(p.at("nobjects"), t.pages[i].objectCount) << name << " page " << i;
        EXPECT_EQ(p.at("length"), t.pages[i].pageLength) << name << " page " << i;
        EXPECT_EQ(p.at("content_length"), t.pages[i].contentLength) << name << " page " << i;
        EXPECT_EQ(p.at("nshared_objects"), t.pages[i].sharedIdentifiers.size())
            << name << " page " << i;
        EXPECT_EQ(q.identifiers.at(i), t.pages[i].sharedIdentifiers) << name << " page " << i;
    }
    ASSERT_TRUE(t.hasShared) << name;
    const char* sharedKeys[7] = {
        "first_shared_obj", "first_shared_offset", "nshared_first_page",      "nshared_total",
        "nbits_nobjects",   "min_group_length",    "nbits_delta_group_length"};
    const auto& shared = q.tables.at("shared");
    for (int i = 0; i < 7; ++i) {
        // Entry 1 is again a location, that of the first shared object.
        uint64_t ours = i == 1 ? adjusted(t.sharedHeader[i]) : t.sharedHeader[i];
        EXPECT_EQ(shared.at(sharedKeys[i]), ours) << name << " " << sharedKeys[i];
    }
    ASSERT_EQ(shared.at("nshared_total"), t.shared.size()) << name;
    for (uint64_t k = 0; k < t.shared.size(); ++k) {
        const auto& e = q.tables.at("shared " + std::to_string(k));
        EXPECT_EQ(e.at("group length"), t.shared[k].groupLength) << name << " shared " << k;
        // Where qpdf prints no nobjects line the group counts as one object, and our reader must
        // report 1.
        uint64_t objects = e.count("nobjects") ? e.at("nobjects") : 1;
        EXPECT_EQ(objects, t.shared[k].objectCount) << name << " shared " << k;
    }
    auto outlines = q.tables.find("outlines");
    // Both sides must agree on whether there is an outline table; its values are compared only
    // where both have one, since the iterator may be end().
    EXPECT_EQ(outlines != q.tables.end(), t.hasOutlines) << name;
    if (outlines != q.tables.end() && t.hasOutlines) {
        EXPECT_EQ(outlines->second.at("first_object"), t.outlines.firstObject) << name;
        EXPECT_EQ(outlines->second.at("first_object_offset"), adjusted(t.outlines.location))
            << name;
        EXPECT_EQ(outlines->second.at("nobjects"), t.outlines.objectCount) << name;
        EXPECT_EQ(outlines->second.at("group_length"), t.outlines.length) << name;
    }
}

std::string Corpus(const std::string& name) {
    return paperon::test::testdata("pdf-corpus/" + name).string();
}

TEST(LinearHintsOracle, ReadersAgreeWithQpdfOnLinearisedFilesOfOtherWriters) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    const std::vector<std::string> files = {"lin1.pdf",
                                            "lin2.pdf",
                                            "lin3.pdf",
                                            "lin4.pdf",
                                            "lin5.pdf",
                                            "lin6.pdf",
                                            "lin7.pdf",
                                            "lin8.pdf",
                                            "lin9.pdf",
                                            "c-linearized.pdf",
                                            "minimal-linearized.pdf",
                                            "linearize-duplicate-page.pdf",
                                            "linearized-and-warnings.pdf",
                                            "long-id-linearized.pdf",
                                            "short-id-linearized.pdf",
                                            "extra-header-lin-newline.pdf"};
    for (const auto& name : files) {
        const std::string path = Corpus(name);
        QpdfLinearization q = ShowLinearization(path);
        // Guards the at calls in CompareParams and Compare: if qpdf printed nothing usable, the
        // test stops here with the file's name and not with an exception.
        ASSERT_TRUE(q.top.count("H_offset") && q.tables.count("page")) << name;
        OurTables ours = ReadOurs(path);
        ASSERT_STATUS_OK(ours.status) << name;
        CompareParams(name, q, ours.params);
        Compare(name, q, ours.tables);
    }
}

TEST(LinearHintsOracle, ReadersAgreeWithQpdfOnFilesItLinearisesHere) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    paperon::test::ScopedTempDir dir;
    // Pages sharing resources (shared identifiers), and outlines (an outline table).
    for (const std::string name : {"11-pages-with-labels.pdf", "outlines-with-actions.pdf",
                                   "page-labels-and-outlines.pdf", "c-pages.pdf"}) {
        const std::string out = dir.file("lin-" + name);
        // With object streams disabled each object has its own offset, so ObjectsByOffset can list
        // them all.
        auto made = paperon::test::runCommand("qpdf --linearize --object-streams=disable '" +
                                              Corpus(name) + "' '" + out + "'");
        ASSERT_TRUE(made.exitCode == 0 || made.exitCode == 3) << made.output;
        QpdfLinearization q = ShowLinearization(out);
        ASSERT_TRUE(q.top.count("H_offset") && q.tables.count("page")) << name;
        OurTables ours = ReadOurs(out);
        ASSERT_STATUS_OK(ours.status) << name;
        CompareParams(name, q, ours.params);
        Compare(name, q, ours.tables);
    }
}

// qpdf stops on these hint tables (an /S past the data; counts the bit stream
// cannot hold); our readers refuse them with -93 and keep nothing.
TEST(LinearHintsOracle, ReadersRefuseTheTablesQpdfRefuses) {
    for (const std::string name : {"linearization-bounds-1.pdf", "linearization-bounds-2.pdf",
                                   "linearization-large-vector-alloc.pdf"}) {
        const std::string path = Corpus(name);
        auto check = paperon::test::runCommand("qpdf --check-linearization '" + path + "'");
        // Confirms that qpdf does refuse the file; otherwise the refusal expected below would have
        // nothing to agree with.
        ASSERT_NE(std::string::npos, check.output.find("error encountered while checking"))
            << name << ": " << check.output;
        // Their hint streams are damaged too; read them as tolerantly as qpdf does.
        OurTables ours = ReadOurs(path, 4);
        // The exact code matters: the -1 from an early return in ReadOurs fails here.
        EXPECT_STATUS(PDF_ERR_XREF_OBJECT, ours.status) << name;
        EXPECT_TRUE(ours.tables.pages.empty() && ours.tables.shared.empty()) << name;
    }
}

}  // namespace

namespace {

// Our own linearised output: qpdf finds no fault in it, and its page offset
// and shared object tables as qpdf prints them are the ones our readers find.
TEST(LinearHintsOracle, OurLinearisedFilesReadAsQpdfReadsThem) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    paperon::test::ScopedTempDir dir;
    for (const std::string name : {"11-pages.pdf", "outlines-with-actions.pdf", "c-pages.pdf"}) {
        SCOPED_TRACE(name);
        auto input = paperon::test::readFile(Corpus(name));
        pdftest::OpenedDocument opened(std::string(input.begin(), input.end()), 0);
        ASSERT_STATUS_OK(opened.status);
        // Set before the export, which is the step that writes the linearised file.
        ASSERT_STATUS_OK(PDF_Document_Set_Property(opened.document, PDF_PROPERTY_LINEARISE, 1));
        paperon::test::ByteSink sink;
        ASSERT_STATUS_OK(PDF_Document_Export_Document(opened.document, pdftest::WriteBytes, &sink));
        const std::string out = dir.file("ours-" + name);
        paperon::test::writeFile(out, sink.bytes);
        auto check = paperon::test::runCommand("qpdf --check-linearization '" + out + "'");
        // Stricter than the 0 or 3 accepted elsewhere: our own output may not cause even a
        // warning.
        EXPECT_EQ(0, check.exitCode) << check.output;
        EXPECT_NE(std::string::npos, check.output.find("no linearization errors")) << check.output;
        // The check above applies qpdf's rules; this comparison goes further and shows that our
        // reader and qpdf find the same numbers in what our writer put out.
        QpdfLinearization q = ShowLinearization(out);
        ASSERT_TRUE(q.top.count("H_offset") && q.tables.count("page"));
        OurTables ours = ReadOurs(out);
        ASSERT_STATUS_OK(ours.status);
        CompareParams(name, q, ours.params);
        Compare(name, q, ours.tables);
        // The first page's objects are the first entries of the shared table.
        EXPECT_EQ(ours.tables.pages.at(0).objectCount, ours.tables.sharedHeader[2]);
        // The length recorded in the parameter dictionary must cover every byte that the export
        // wrote.
        EXPECT_EQ(sink.bytes.size(), ours.params.fileLength);
    }
}

}  // namespace
