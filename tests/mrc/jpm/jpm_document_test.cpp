// The JPM document handle: tag checks, a scan compressed through the
// compression handle's JPM route and opened again, metadata at file and
// page scope, and page edits (rotation, copies, references, removal,
// thumbnail and preview deletion, one page exported) whose files the
// independent reader tests/tools/jpm_boxes.py finds consistent.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "jpm/jpm_document_fixture.h"

namespace {

using jpm_document_test::ByteReader;
using jpm_document_test::Bytes;
using jpm_document_test::ByteWriter;
using jpm_document_test::DumpField;
using jpm_document_test::ImageRows;
using jpm_document_test::JpmDocumentTest;
using jpm_document_test::Occurrences;

// A row sink for calls whose pixels don't matter. It answers 0 for each row, the same value
// Rows::Take gives for a row it accepts, so a decompression is never stopped from this side and
// only its status counts.
long IgnoreLine(const unsigned char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, void*) {
    return 0;
}

// Reports the full length as written, so an export sees a sink that takes each block whole.
// Returning less would look like a short write.
uint64_t IgnoreWrite(const unsigned char*, uint64_t, uint64_t length, const char*, void*) {
    return length;
}

long NoRows(unsigned char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, void*) { return 0; }

// Delivers no bytes at any offset, as a reader over an empty file would. It is for calls that need
// a non-null reader but are expected to fail before its content matters.
uint64_t NoRead(unsigned char*, uint64_t, uint64_t, const char*, void*) { return 0; }

// The main file (location null) and "other.jpm".
struct Files {
    // The two files are held by value, so the bytes given at construction may change or go away
    // without affecting what Read serves.
    Bytes main, other;
    static uint64_t Read(unsigned char* buffer, uint64_t offset, uint64_t length,
                         const char* location, void* param) {
        auto* self = static_cast<Files*>(param);
        // The location string is compared exactly with "other.jpm". A document that stores a
        // reference under another name would get no file here, and so zero bytes.
        const Bytes* file = location == nullptr                    ? &self->main
                            : std::string(location) == "other.jpm" ? &self->other
                                                                   : nullptr;
        // This test has to come before the subtraction below. With an offset past the end, size
        // minus offset would wrap to a huge unsigned number and the copy would run off the buffer.
        if (file == nullptr || offset >= file->size()) return 0;
        // A request reaching past the end is cut short: with 100 bytes in the file, offset 90 and
        // length 64, n is 10, and the return value tells the caller so.
        const uint64_t n = std::min<uint64_t>(length, file->size() - offset);
        std::memcpy(buffer, file->data() + offset, n);
        return n;
    }
};

// Top-level boxes of a type in the tool's dump (their lines start with '@').
int TopLevel(const std::string& dump, const std::string& type) {
    int n = 0;
    size_t line = 0;
    while (line < dump.size()) {
        // find gives npos for a last line without a newline. The min turns that into the dump's
        // size, so the row is still taken whole and the next start, size + 1, ends the loop.
        const size_t end = std::min(dump.find('\n', line), dump.size());
        const std::string row = dump.substr(line, end - line);
        // The type is searched for anywhere in the row, so callers pass it with its quotes, as in
        // "'page'", to avoid matching the same letters in other text.
        if (!row.empty() && row[0] == '@' && row.find(type) != std::string::npos) ++n;
        line = end + 1;
    }
    return n;
}

bool HaveTools() { return paperon::test::hasTool("python3"); }

// Every public function of the handle, on a null handle and on one whose tag
// is gone, answers -1 and touches nothing.
TEST_F(JpmDocumentTest, EveryFunctionRefusesANullOrUntaggedHandle) {
    const cv::Mat page = pdfdoc_test::Plain(cv::Scalar(250, 250, 240), 160, 120);
    SetPage(page, 100, false, false);
    JPM_Handle_Document_S* good = Compress(page);
    ASSERT_NE(nullptr, good);
    JPM_Handle_Document_S* bad = nullptr;
    // The bad handle is a clone, so it shares its file with good. If an untagged call did change
    // something, the checks on good after the loop could see it.
    ASSERT_STATUS_OK(JPM_Document_Clone(good, &bad));
    Track(bad);
    // A clone's record with its tag cleared stands for any foreign block.
    const uint64_t tag = *reinterpret_cast<uint64_t*>(bad);
    uint64_t value = 0;
    unsigned char buffer[16] = {};
    JPM_DPM_Resolution resolution{};
    unsigned long flags = 0;
    JPM_Handle_PDF_Document_S* pdf = nullptr;
    JPM_Handle_Document_S* out = nullptr;
    using Call = std::function<long(JPM_Handle_Document_S*)>;
    // Each entry pairs a name for the failure message with a lambda that takes the handle under
    // test. The other arguments are mostly plausible ones, so that the handle is what gets
    // refused. Results are captured by reference, which lets the test check afterwards that out
    // and pdf were never filled.
    const std::vector<std::pair<const char*, Call>> calls = {
        {"Clone", [&](auto* d) { return JPM_Document_Clone(d, &out); }},
        {"Use_External_Cache",
         [&](auto* d) {
             return JPM_Document_Use_External_Cache(d, IgnoreWrite, nullptr, NoRead, nullptr);
         }},
        {"Set_Property", [&](auto* d) { return JPM_Document_Set_Property(d, 78, 1); }},
        {"Get_Property", [&](auto* d) { return JPM_Document_Get_Property(d, 70, &value); }},
        {"Get_Preview_Property",
         [&](auto* d) { return JPM_Document_Get_Preview_Property(d, 81, &value); }},
        {"Set_Page_Property", [&](auto* d) { return JPM_Document_Set_Page_Property(d, 8003, 1); }},
        {"Get_Page_Property",
         [&](auto* d) { return JPM_Document_Get_Page_Property(d, 10, &value); }},
        {"Get_Page_Resolution",
         [&](auto* d) { return JPM_Document_Get_Page_Resolution(d, &resolution, 0); }},
        {"Get_Preview_Resolution",
         [&](auto* d) { return JPM_Document_Get_Preview_Resolution(d, &resolution, 0); }},
        {"Get_Layout_Property",
         [&](auto* d) { return JPM_Document_Get_Layout_Property(d, 0, 111, &value); }},
        {"Set_Layout_Render_Mode",
         [&](auto* d) { return JPM_Document_Set_Layout_Render_Mode(d, 0, 2); }},
        {"Set_Page", [&](auto* d) { return JPM_Document_Set_Page(d, 0); }},
        {"Set_Page_To_Next", [&](auto* d) { return JPM_Document_Set_Page_To_Next(d); }},
        {"Set_Page_To_Previous", [&](auto* d) { return JPM_Document_Set_Page_To_Previous(d); }},
        {"Delete_Page", [&](auto* d) { return JPM_Document_Delete_Page(d, 0); }},
        {"Rotate_Page", [&](auto* d) { return JPM_Document_Rotate_Page(d, 1); }},
        {"Copy as target",
         [&](auto* d) { return JPM_Document_Add_External_Page_As_Copy(d, good, 0, 0); }},
        {"Copy as source",
         [&](auto* d) { return JPM_Document_Add_External_Page_As_Copy(good, d, 0, 0); }},
        {"Reference",
         [&](auto* d) {
             // Here d is the source and good the target. The copy function is tried with d in both
             // positions, since each of its two handles needs its own check.
             return JPM_Document_Add_External_Page_As_Reference(good, d, "x.jpm", 0, 0);
         }},
        {"Decompress_Page",
         [&](auto* d) {
             return JPM_Document_Decompress_Page(d, 1, 1, IgnoreLine, nullptr, 0, 0, 0, 0);
         }},
        {"Decompress_Page_Thumbnail",
         [&](auto* d) { return JPM_Document_Decompress_Page_Thumbnail(d, IgnoreLine, nullptr); }},
        {"Decompress_Preview",
         [&](auto* d) { return JPM_Document_Decompress_Preview(d, 1, 1, IgnoreLine, nullptr); }},
        {"Meta_Data_Get_UUID",
         [&](auto* d) { return JPM_Document_Meta_Data_Get_UUID(d, 1, 0, buffer); }},
        {"Meta_Data_Get_Length",
         [&](auto* d) { return JPM_Document_Meta_Data_Get_Length(d, 1, 1, 0, &value); }},
        {"Meta_Data_Get",
         [&](auto* d) { return JPM_Document_Meta_Data_Get(d, 1, 1, 0, 0, 1, buffer, &value); }},
        {"Add_XML", [&](auto* d) { return JPM_Document_Meta_Data_Add_XML(d, 1, buffer, 1); }},
        {"Add_Label", [&](auto* d) { return JPM_Document_Meta_Data_Add_Label(d, 1, buffer, 1); }},
        {"Add_IPR", [&](auto* d) { return JPM_Document_Meta_Data_Add_IPR(d, 1, buffer, 1); }},
        {"Add_UUID",
         [&](auto* d) { return JPM_Document_Meta_Data_Add_UUID(d, 1, buffer, buffer, 1); }},
        {"Add_IPTC", [&](auto* d) { return JPM_Document_Meta_Data_Add_IPTC(d, 1, buffer, 1); }},
        {"Meta_Data_Delete", [&](auto* d) { return JPM_Document_Meta_Data_Delete(d, 1, 1, 0); }},
        {"Delete_Preview", [&](auto* d) { return JPM_Document_Delete_Preview(d); }},
        {"Delete_Thumbnail", [&](auto* d) { return JPM_Document_Delete_Thumbnail(d); }},
        {"Export_Document",
         [&](auto* d) { return JPM_Document_Export_Document(d, IgnoreWrite, nullptr); }},
        {"Export_Page",
         [&](auto* d) { return JPM_Document_Export_Page(d, 0, IgnoreWrite, nullptr); }},
        {"Export_PDF_Document",
         [&](auto* d) { return JPM_Document_Export_PDF_Document(d, &pdf, &flags); }},
        {"Compress_Add_To_Page",
         [&](auto* d) {
             // The compression handle comp_ is the fixture's own, so the -1 has to come from the
             // check on the document argument.
             return JPM_Compress_Add_To_Page(comp_, d, NoRows, nullptr, nullptr, nullptr, 0, 0);
         }},
    };
    *reinterpret_cast<uint64_t*>(bad) = 0;
    // Each function runs twice: first with null, then with a real record whose tag is zero. The
    // second run catches a function that tests only for null.
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(-1L, call(nullptr)) << name;
        EXPECT_EQ(-1L, call(bad)) << name;
    }
    // End takes the address of the handle variable. A second variable is passed so that bad still
    // points to the record when its tag is put back, even if End were to clear what it was given.
    JPM_Handle_Document_S* untagged = bad;
    EXPECT_EQ(-1L, JPM_Document_End(&untagged));
    // A refused End leaves the caller's pointer as it was; it neither frees the record nor clears
    // the variable.
    EXPECT_EQ(bad, untagged);
    EXPECT_EQ(-1L, JPM_Document_End(nullptr));
    *reinterpret_cast<uint64_t*>(bad) = tag;
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(nullptr, pdf);
    // The untagged calls changed nothing of the shared file.
    EXPECT_EQ(1u, Property(good, JPM_DOCUMENT_PROP_PAGES));
    EXPECT_EQ(0u, Property(good, JPM_ROOT_PROPERTY_XML_COUNT));
    EXPECT_EQ(0u, PageProperty(good, JPM_PAGE_PROPERTY_QUARTER_TURNS));
    // Creators check their own arguments.
    JPM_Handle_Document_S* made = nullptr;
    // The missing place for the handle is reported as -1 even though a reader is given. The next
    // call has the place but no reader, and gets -82 instead.
    EXPECT_EQ(-1L,
              JPM_Document_Start(nullptr, nullptr, nullptr, nullptr, nullptr, NoRead, nullptr));
    EXPECT_EQ(-82L,
              JPM_Document_Start(&made, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, made);
    EXPECT_EQ(
        0L, JPM_Document_New(&made, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // New answers 0 here and yet makes no handle, so a caller can't take the status alone as proof
    // that it has a document.
    EXPECT_EQ(nullptr, made);
}

// A 600 x 700 piece of a 300 dpi scan through JPM_Compress_Page: the
// document answers the page's properties, writes a file the tool reads as
// the boxes the page was coded into, and that file opens again with the
// same answers.
TEST_F(JpmDocumentTest, CompressedScanAnswersItsPropertiesAndOpensAgain) {
    if (!HaveTools()) GTEST_SKIP() << "python3 missing";
    const cv::Mat scan = pdfdoc_test::Scan("dev07_huckfinn_c02-22.jpg", 600, 700);
    ASSERT_FALSE(scan.empty());
    SetPage(scan);
    JPM_Handle_Document_S* made = Compress(scan);
    ASSERT_NE(nullptr, made);
    // The bytes are kept for three uses: the outside check by the tool, the reopening below, and
    // the comparison with what the reopened document writes.
    const Bytes bytes = Export(made);
    CheckedFile(bytes, "page.jpm", 1);
    // Dumps are looked up by the name given to CheckedFile. A missing name would yield an empty
    // string, in which the search below finds nothing, so the test fails rather than passing
    // silently.
    const std::string dump = VerifyFiles()["page.jpm"];
    EXPECT_NE(std::string::npos, dump.find("entry 0 flag 3")) << dump;

    ByteReader reader{bytes};
    JPM_Handle_Document_S* opened = Open(&reader);
    ASSERT_NE(nullptr, opened);
    struct Row {
        long id;
        uint64_t value;
    };
    // Thumbnail 1/16 (38 x 44), background and mask layouts besides it.
    // The thumbnail's displayed size is the layout's size times 1/16, truncated.
    const std::vector<Row> pageRows = {{10, 600}, {11, 700}, {12, 40},  {13, 8},   {14, 0},
                                       {100, 2},  {101, 1},  {102, 37}, {103, 43}, {104, 0},
                                       {120, 0},  {121, 0},  {8005, 1}};
    const std::vector<Row> documentRows = {{70, 1}, {71, 1}, {74, 1}, {75, 0}, {76, 3}, {77, 1}};
    // The same rows are checked on the document still in memory and on the one read back, so a
    // value that is right only before writing shows up as a failure of the second pass.
    for (JPM_Handle_Document_S* document : {made, opened}) {
        for (const Row& row : pageRows)
            EXPECT_EQ(row.value, PageProperty(document, row.id)) << "page property " << row.id;
        for (const Row& row : documentRows)
            EXPECT_EQ(row.value, Property(document, row.id)) << "property " << row.id;
        uint64_t width = 0, height = 0;
        EXPECT_STATUS_OK(JPM_Document_Get_Preview_Property(document, 81, &width));
        EXPECT_STATUS_OK(JPM_Document_Get_Preview_Property(document, 82, &height));
        // The preview is an eighth of the page, rounded up: 600 / 8 = 75 and 700 / 8 = 87.5, which
        // gives 88. The thumbnail's displayed size is truncated instead, so the two can't share
        // one rule.
        EXPECT_EQ(75u, width);
        EXPECT_EQ(88u, height);
        JPM_DPM_Resolution resolution{};
        EXPECT_STATUS_OK(JPM_Document_Get_Page_Resolution(document, &resolution, 0));
        // The resolution is a fraction times a power of ten, in pixels per metre: 15000 / 127 *
        // 10^2 = 11811.02, which is 300 / 0.0254, or 300 dpi exactly.
        EXPECT_EQ(15000u, resolution.horizontal_numerator);
        EXPECT_EQ(127u, resolution.horizontal_denominator);
        EXPECT_EQ(2, resolution.horizontal_exponent);
        // The last argument accepts 0, as above, but 2 is refused with -15, a code of its own and
        // not the one for an unknown property.
        EXPECT_EQ(-15L, JPM_Document_Get_Page_Resolution(document, &resolution, 2));
        EXPECT_EQ(-3L, JPM_Document_Get_Page_Property(document, 99, &width));
        EXPECT_EQ(-2L, JPM_Document_Get_Property(document, 70, nullptr));
        // Property 77 was read above but can't be set, so the id is refused with -3. Property 78
        // can be set, but not to 3, so there the value is refused with -4.
        EXPECT_EQ(-3L, JPM_Document_Set_Property(document, 77, 1));
        EXPECT_EQ(-4L, JPM_Document_Set_Property(document, 78, 3));
    }
    // Written again, the opened file is the same bytes.
    EXPECT_EQ(bytes, Export(opened));

    // The thumbnail and the preview render at their own sizes.
    struct Rows {
        // rows is both the count so far and the number of the row expected next; width keeps the
        // pixel count of the latest row.
        uint64_t rows = 0, width = 0;
        static long Take(const unsigned char*, uint64_t, uint64_t, uint64_t row, uint64_t,
                         uint64_t count, void* param) {
            auto* self = static_cast<Rows*>(param);
            // Rows must arrive in order from 0 without gaps or repeats. Otherwise the sink answers
            // -1234, a value picked to stand out from the library's own codes in this test, and
            // the row isn't counted.
            if (row != self->rows) return -1234;
            ++self->rows;
            self->width = count;
            return 0;
        }
    };
    // One counter for each rendering, because rows is never reset: a second rendering into the
    // same object would have its row 0 refused.
    Rows thumbnail, preview, page;
    EXPECT_STATUS_OK(JPM_Document_Decompress_Page_Thumbnail(opened, Rows::Take, &thumbnail));
    // 600 / 16 = 37.5 and 700 / 16 = 43.75 are cut to 37 and 43. The sink must see the same size
    // that properties 102 and 103 reported.
    EXPECT_EQ(37u, thumbnail.width);
    EXPECT_EQ(43u, thumbnail.rows);
    EXPECT_STATUS_OK(JPM_Document_Decompress_Preview(opened, 1, 1, Rows::Take, &preview));
    EXPECT_EQ(75u, preview.width);
    EXPECT_EQ(88u, preview.rows);
    // The pair 1, 2 is a scale of one half, so the 600 x 700 page comes out as 300 rows of width
    // no more but 350 rows of 300 pixels.
    EXPECT_STATUS_OK(JPM_Document_Decompress_Page(opened, 1, 2, Rows::Take, &page, 0, 0, 0, 0));
    EXPECT_EQ(300u, page.width);
    EXPECT_EQ(350u, page.rows);
    // A zero numerator is refused with -35 before any row is sent, so reusing the page counter
    // here does no harm.
    EXPECT_EQ(-35L, JPM_Document_Decompress_Page(opened, 0, 1, Rows::Take, &page, 0, 0, 0, 0));
    EXPECT_EQ(-85L, JPM_Document_Decompress_Preview(opened, 1, 1, nullptr, nullptr));
}

// Five kinds at two scopes: added, counted, read back with the edges of the
// offset rules, deleted (never an IPR box), and still there after the file
// is written and opened again.
TEST_F(JpmDocumentTest, MetadataOfFiveKindsAtFileAndPageScope) {
    if (!HaveTools()) GTEST_SKIP() << "python3 missing";
    const cv::Mat page = pdfdoc_test::Plain(cv::Scalar(240, 240, 250), 200, 150);
    SetPage(page, 150, false, false);
    JPM_Handle_Document_S* document = Compress(page);
    ASSERT_NE(nullptr, document);
    const std::string xml = "<meta>scan</meta>";
    const std::string label = "first page";
    const std::string ipr = "rights";
    const std::string custom = "custom payload";
    const std::string iptc = "iptc block";
    const unsigned char uuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The pointer leads into the string's own storage, so the string has to live through the call.
    // The length is passed separately, and no terminating zero is counted.
    auto bytes = [](const std::string& text) {
        return reinterpret_cast<const unsigned char*>(text.data());
    };
    // Scope 1 is the file and scope 2 the current page. The boxes are added in the same order at
    // both, which fixes the indexes used below: the custom UUID box comes before the IPTC one.
    for (long scope : {1L, 2L}) {
        ASSERT_STATUS_OK(JPM_Document_Meta_Data_Add_XML(document, scope, bytes(xml), xml.size()));
        ASSERT_STATUS_OK(
            JPM_Document_Meta_Data_Add_Label(document, scope, bytes(label), label.size()));
        ASSERT_STATUS_OK(JPM_Document_Meta_Data_Add_IPR(document, scope, bytes(ipr), ipr.size()));
        ASSERT_STATUS_OK(
            JPM_Document_Meta_Data_Add_UUID(document, scope, uuid, bytes(custom), custom.size()));
        ASSERT_STATUS_OK(
            JPM_Document_Meta_Data_Add_IPTC(document, scope, bytes(iptc), iptc.size()));
    }
    EXPECT_EQ(1u, Property(document, JPM_DOCUMENT_PROP_IPR));
    const Bytes written = Export(document);
    CheckedFile(written, "meta.jpm", 1);
    ByteReader reader{written};
    JPM_Handle_Document_S* opened = Open(&reader);
    ASSERT_NE(nullptr, opened);
    struct Kind {
        long kind;
        // The property that counts this kind. The same id is asked of the document for scope 1 and
        // of the page for scope 2.
        long countId;
        uint64_t count;  // boxes of the kind's count property
        std::string payload;
    };
    // The IPTC box is a UUID box too: 122 counts both.
    const std::vector<Kind> kinds = {{1, 121, 1, xml},
                                     {2, 122, 2, custom},
                                     {3, 120, 1, label},
                                     {4, 123, 1, ipr},
                                     {5, 124, 1, iptc}};
    for (JPM_Handle_Document_S* d : {document, opened}) {
        for (long scope : {1L, 2L}) {
            for (const Kind& k : kinds) {
                const std::string where =
                    "scope " + std::to_string(scope) + " kind " + std::to_string(k.kind);
                uint64_t count = 0;
                EXPECT_STATUS_OK(scope == 1 ? JPM_Document_Get_Property(d, k.countId, &count)
                                            : JPM_Document_Get_Page_Property(d, k.countId, &count));
                EXPECT_EQ(k.count, count) << where;
                uint64_t length = 0;
                EXPECT_STATUS_OK(JPM_Document_Meta_Data_Get_Length(d, scope, k.kind, 0, &length))
                    << where;
                EXPECT_EQ(k.payload.size(), length) << where;
                // The 64 bytes exceed the longest payload, the 17 of the XML text. The buffer is
                // reused by the reads below and keeps old bytes, so only the first got bytes may
                // be compared.
                std::vector<unsigned char> out(64, 0);
                uint64_t got = 0;
                EXPECT_STATUS_OK(
                    JPM_Document_Meta_Data_Get(d, scope, k.kind, 0, 0, 64, out.data(), &got));
                EXPECT_EQ(k.payload, std::string(out.begin(), out.begin() + got)) << where;
                // From offset 3, two bytes; at the end none; past it -95.
                EXPECT_STATUS_OK(
                    JPM_Document_Meta_Data_Get(d, scope, k.kind, 0, 3, 2, out.data(), &got));
                // For the XML text "<meta>scan</meta>" this is "ta", the characters at 3 and 4.
                EXPECT_EQ(k.payload.substr(3, 2), std::string(out.begin(), out.begin() + got));
                EXPECT_STATUS_OK(
                    JPM_Document_Meta_Data_Get(d, scope, k.kind, 0, length, 9, out.data(), &got));
                // An offset equal to the length is valid and reads nothing. For "first page", 10
                // characters long, offset 10 gives zero bytes with a good status, while offset 11
                // gives -95.
                EXPECT_EQ(0u, got) << where;
                EXPECT_EQ(-95L, JPM_Document_Meta_Data_Get(d, scope, k.kind, 0, length + 1, 9,
                                                           out.data(), &got))
                    << where;
                EXPECT_EQ(-70L, JPM_Document_Meta_Data_Get_Length(d, scope, k.kind, 5, &length))
                    << where;
            }
            unsigned char read[16] = {};
            EXPECT_STATUS_OK(JPM_Document_Meta_Data_Get_UUID(d, scope, 0, read));
            EXPECT_EQ(0, std::memcmp(uuid, read, 16));
            // Two UUID boxes exist in each scope, the custom one at 0 and the IPTC one at 1, so 2
            // is the first index out of range. This call reports it as -5, where the length call
            // above uses -70.
            EXPECT_EQ(-5L, JPM_Document_Meta_Data_Get_UUID(d, scope, 2, read));
        }
    }
    // Argument checks, then deletion.
    uint64_t length = 0;
    // Kinds run from 1 to 5, so 6 gives -6, and scopes are 1 and 2, so 3 gives -7. The codes tell
    // the caller which argument was wrong.
    EXPECT_EQ(-6L, JPM_Document_Meta_Data_Get_Length(opened, 1, 6, 0, &length));
    EXPECT_EQ(-7L, JPM_Document_Meta_Data_Get_Length(opened, 3, 1, 0, &length));
    EXPECT_EQ(-2L, JPM_Document_Meta_Data_Add_XML(opened, 1, nullptr, 0));
    EXPECT_EQ(-7L, JPM_Document_Meta_Data_Add_XML(opened, 0, bytes(xml), 1));
    EXPECT_EQ(-160L, JPM_Document_Meta_Data_Delete(opened, 1, 4, 0));
    EXPECT_EQ(-6L, JPM_Document_Meta_Data_Delete(opened, 1, 0, 0));
    // The page has one XML box, at index 0, so index 1 is refused and nothing is deleted.
    EXPECT_EQ(-5L, JPM_Document_Meta_Data_Delete(opened, 2, 1, 1));
    EXPECT_STATUS_OK(JPM_Document_Meta_Data_Delete(opened, 2, 5, 0));
    EXPECT_STATUS_OK(JPM_Document_Meta_Data_Delete(opened, 1, 1, 0));
    // Deleting the page's IPTC box lowers two counts, since it was also counted as a UUID box: 122
    // drops from 2 to 1 and 124 from 1 to 0.
    EXPECT_EQ(1u, PageProperty(opened, 122));
    EXPECT_EQ(0u, PageProperty(opened, 124));
    EXPECT_EQ(0u, Property(opened, 121));
    CheckedFile(Export(opened), "deleted.jpm", 1);
    const auto dumps = VerifyFiles();
    const std::string dump = dumps.at("deleted.jpm");
    // One XML box was added in each scope and the file's was deleted, which leaves the page's.
    // Both IPR boxes remain, because deleting one was refused.
    EXPECT_EQ(1, Occurrences(dump, "'xml '")) << dump;
    EXPECT_EQ(2, Occurrences(dump, "'jp2i'")) << dump;
}

// Page edits on a three-page document: a quarter-turn rotation, copies and
// a reference into it, a page removed, the thumbnail and the preview
// deleted, and one page exported alone. After each, the file the document
// writes is one the tool reads without a gap or a stray pointer, with NP
// equal to its pages.
TEST_F(JpmDocumentTest, PageEditsKeepTheFileConsistent) {
    if (!HaveTools()) GTEST_SKIP() << "python3 missing";
    const cv::Mat first = pdfdoc_test::Scan("dev07_huckfinn_c02-22.jpg", 300, 400);
    const cv::Mat second = pdfdoc_test::Plain(cv::Scalar(250, 240, 230), 220, 160);
    ASSERT_FALSE(first.empty());
    SetPage(first);
    JPM_Handle_Document_S* document = Compress(first);
    SetPage(second, 150, false, false);
    JPM_Handle_Document_S* other = Compress(second);
    ASSERT_NE(nullptr, document);
    ASSERT_NE(nullptr, other);

    // Rotation: 3 turns make OR 4; 0 does nothing; 4 is refused.
    EXPECT_STATUS_OK(JPM_Document_Rotate_Page(document, 3));
    EXPECT_EQ(3u, PageProperty(document, JPM_PAGE_PROPERTY_QUARTER_TURNS));
    // An odd number of quarter turns swaps the sides: the 300 x 400 scan now reports 400 x 300.
    EXPECT_EQ(400u, PageProperty(document, JPM_PAGE_PROPERTY_WIDTH));
    EXPECT_EQ(300u, PageProperty(document, JPM_PAGE_PROPERTY_HEIGHT));
    EXPECT_STATUS_OK(JPM_Document_Rotate_Page(document, 0));
    EXPECT_EQ(-4L, JPM_Document_Rotate_Page(document, 4));
    EXPECT_EQ(3u, PageProperty(document, JPM_PAGE_PROPERTY_QUARTER_TURNS));

    // Two copies of the other document's page: after the first page and at the end.
    ASSERT_STATUS_OK(JPM_Document_Add_External_Page_As_Copy(document, other, 0, 1));
    ASSERT_STATUS_OK(JPM_Document_Add_External_Page_As_Copy(document, other, 0, 2));
    EXPECT_EQ(-5L, JPM_Document_Add_External_Page_As_Copy(document, other, 0, 9));
    EXPECT_EQ(3u, Property(document, JPM_DOCUMENT_PROP_PAGES));
    // A copy in front of the current page moves its number along.
    ASSERT_STATUS_OK(JPM_Document_Set_Page(document, 2));
    // The order is now copy, rotated scan, copy, copy. Later steps rely on it when they pick the
    // scan as page 1.
    ASSERT_STATUS_OK(JPM_Document_Add_External_Page_As_Copy(document, other, 0, 0));
    EXPECT_EQ(4u, Property(document, JPM_DOCUMENT_PROP_PAGES));
    EXPECT_EQ(220u, PageProperty(document, JPM_PAGE_PROPERTY_WIDTH));
    // These bytes hold the four-page state with thumbnail and preview still in place. They are
    // used again below, after the document itself has lost both.
    Bytes bytes = Export(document);
    CheckedFile(bytes, "copies.jpm", 4);

    // A reference to a page of a document read from a file, into a document
    // read from a file whose reader also serves the referenced one.
    ByteReader otherFile{Export(other)};
    JPM_Handle_Document_S* source = Open(&otherFile);
    ASSERT_NE(nullptr, source);
    // The target is read from main, and its reference is resolved through other. The name given
    // when the reference is added has to be the one that Files::Read knows.
    Files files{bytes, otherFile.bytes};
    JPM_Handle_Document_S* target = nullptr;
    ASSERT_STATUS_OK(
        JPM_Document_Start(&target, nullptr, nullptr, nullptr, nullptr, Files::Read, &files));
    Track(target);
    JPM_File_Set_Follow_References(JPM_Document_Get_File(target), 1);
    EXPECT_EQ(-2L, JPM_Document_Add_External_Page_As_Reference(target, source, nullptr, 0, 0));
    // Position 4 is just past the four existing pages, so the reference becomes the fifth page.
    ASSERT_STATUS_OK(
        JPM_Document_Add_External_Page_As_Reference(target, source, "other.jpm", 0, 4));
    EXPECT_EQ(5u, Property(target, JPM_DOCUMENT_PROP_PAGES));
    CheckedFile(Export(target), "referenced.jpm", 5);

    // The first page (rotated, with thumbnail and preview) removed from a
    // copy of the file; the current page keeps its page.
    ByteReader copyFile{Export(document)};
    JPM_Handle_Document_S* copy = Open(&copyFile);
    ASSERT_NE(nullptr, copy);
    // A page behind the one to be removed is made current, so the removal has to move the current
    // number down by one to stay on the same page.
    ASSERT_STATUS_OK(JPM_Document_Set_Page(copy, 2));
    const uint64_t width = PageProperty(copy, JPM_PAGE_PROPERTY_WIDTH);
    ASSERT_STATUS_OK(JPM_Document_Delete_Page(copy, 0));
    EXPECT_EQ(width, PageProperty(copy, JPM_PAGE_PROPERTY_WIDTH));
    EXPECT_EQ(3u, Property(copy, JPM_DOCUMENT_PROP_PAGES));
    CheckedFile(Export(copy), "removed.jpm", 3);

    // Thumbnail and preview deleted: the page's kind becomes 1, the layouts one fewer.
    ASSERT_STATUS_OK(JPM_Document_Set_Page(document, 1));
    EXPECT_EQ(1u, PageProperty(document, 101));
    ASSERT_STATUS_OK(JPM_Document_Delete_Thumbnail(document));
    EXPECT_EQ(0u, PageProperty(document, 101));
    // A second deletion is an error, not a silent success: -60 for the thumbnail, and -61 below
    // for the preview, which is also what asking for a preview property then gives.
    EXPECT_EQ(-60L, JPM_Document_Delete_Thumbnail(document));
    ASSERT_STATUS_OK(JPM_Document_Delete_Preview(document));
    EXPECT_EQ(0u, Property(document, JPM_DOCUMENT_PROP_HAS_PREVIEW));
    EXPECT_EQ(-61L, JPM_Document_Delete_Preview(document));
    uint64_t value = 0;
    EXPECT_EQ(-61L, JPM_Document_Get_Preview_Property(document, 81, &value));
    CheckedFile(Export(document), "trimmed.jpm", 4);

    // One page alone: page 1 of a three-page document (with its thumbnail
    // again) keeps its kind 3 entry, and NP is 1.
    ByteReader fresh{bytes};
    JPM_Handle_Document_S* three = Open(&fresh);
    ASSERT_NE(nullptr, three);
    ASSERT_STATUS_OK(JPM_Document_Delete_Page(three, 3));
    ASSERT_STATUS_OK(JPM_Document_Set_Page(three, 2));
    ByteWriter single;
    ASSERT_STATUS_OK(JPM_Document_Export_Page(three, 1, ByteWriter::Write, &single));
    CheckedFile(single.bytes, "alone.jpm", 1);
    // Exporting page 1 must not move the handle, which stays on page 2, where it was set.
    EXPECT_EQ(2u, JPM_Page_Get_Current(JPM_Document_Get_Page(three)));
    ByteReader aloneFile{single.bytes};
    JPM_Handle_Document_S* reopened = Open(&aloneFile);
    ASSERT_NE(nullptr, reopened);
    EXPECT_EQ(1u, Property(reopened, JPM_DOCUMENT_PROP_PAGES));
    // The width is 400 and the turns are 3 after reopening, so the rotation made at the start has
    // travelled through two written files.
    EXPECT_EQ(400u, PageProperty(reopened, JPM_PAGE_PROPERTY_WIDTH));
    EXPECT_EQ(3u, PageProperty(reopened, JPM_PAGE_PROPERTY_QUARTER_TURNS));
    // Page 0 exists, so the missing writer is what gives -83. The next call has a writer but asks
    // for page 7 of three, which gives -5.
    EXPECT_EQ(-83L, JPM_Document_Export_Page(three, 0, nullptr, nullptr));
    EXPECT_EQ(-5L, JPM_Document_Export_Page(three, 7, ByteWriter::Write, &single));

    auto dumps = VerifyFiles();
    EXPECT_NE(std::string::npos, dumps["referenced.jpm"].find("other.jpm"))
        << dumps["referenced.jpm"];
    // The preview was deleted from this document, and no 'jp2h' box may be left at the top level
    // of its file.
    EXPECT_EQ(0, TopLevel(dumps["trimmed.jpm"], "'jp2h'")) << dumps["trimmed.jpm"];
    EXPECT_NE(std::string::npos, dumps["alone.jpm"].find("entry 0 flag 3")) << dumps["alone.jpm"];
    EXPECT_EQ(1, TopLevel(dumps["alone.jpm"], "'page'")) << dumps["alone.jpm"];
}

// Cut and byte-flipped files either refuse to open or go through every
// reading operation with a status: nothing crashes, nothing is left allocated.
TEST_F(JpmDocumentTest, DamagedFilesGiveStatuses) {
    const cv::Mat page = pdfdoc_test::Plain(cv::Scalar(230, 240, 250), 96, 64);
    SetPage(page, 150, true, true);
    JPM_Handle_Document_S* made = Compress(page);
    ASSERT_NE(nullptr, made);
    const Bytes whole = Export(made);
    auto exercise = [&](const Bytes& bytes) {
        ByteReader reader{bytes};
        JPM_Handle_Document_S* document = nullptr;
        // A refused open must leave the variable null, so there is nothing to end. The fixture's
        // counting allocator serves the handle's memory, which is how leftovers can be noticed.
        if (JPM_Document_Start(&document, paperon::test::CountingAllocator::alloc, &allocator_,
                               paperon::test::CountingAllocator::free, &allocator_,
                               ByteReader::Read, &reader) != 0) {
            EXPECT_EQ(nullptr, document);
            return;
        }
        uint64_t value = 0;
        // The statuses of the reading calls are ignored on purpose, because a damaged file may
        // fail in any of them or in none. What counts is that they return and that End still
        // succeeds.
        JPM_Document_Get_Property(document, JPM_DOCUMENT_PROP_PAGES, &value);
        JPM_Document_Decompress_Page(document, 1, 1, IgnoreLine, nullptr, 0, 0, 0, 0);
        JPM_Document_Decompress_Preview(document, 1, 1, IgnoreLine, nullptr);
        JPM_Handle_PDF_Document_S* pdf = nullptr;
        unsigned long flags = 0;
        if (JPM_Document_Export_PDF_Document(document, &pdf, &flags) == 0) {
            EXPECT_STATUS_OK(JPM_PDF_Document_End(&pdf));
        }
        // Holds on both paths: a failed export must leave pdf null, and after a good one its End
        // must have cleared it.
        EXPECT_EQ(nullptr, pdf);
        JPM_Document_Export_Page(document, 0, IgnoreWrite, nullptr);
        EXPECT_STATUS_OK(JPM_Document_End(&document));
    };
    // The + 1 keeps the step above zero for a tiny file and limits the loop to 23 cuts. With 2300
    // bytes the step is 101 and the cuts are 0, 101 and so on up to 2222; the first is an empty
    // file.
    for (size_t cut = 0; cut < whole.size(); cut += whole.size() / 23 + 1)
        exercise(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    // The masks flip the lowest bit, the highest bit or the whole byte. None is zero, so the
    // chosen byte does change.
    const unsigned char masks[] = {0x01, 0x80, 0xFF};
    for (size_t at = 0; at < whole.size(); at += whole.size() / 70 + 1) {
        // A fresh copy for each position, so exactly one byte differs from the good file and
        // damage doesn't add up.
        Bytes flipped = whole;
        flipped[at] ^= masks[at % 3];
        exercise(flipped);
    }
}

// Every allocation of opening a file, adding metadata, rotating and writing
// one page alone, refused in turn, gives a status and leaves nothing behind.
TEST_F(JpmDocumentTest, RefusedAllocationsLeaveNothingBehind) {
    const cv::Mat page = pdfdoc_test::Plain(cv::Scalar(230, 240, 250), 48, 32);
    SetPage(page, 100, false, false);
    JPM_Handle_Document_S* made = Compress(page);
    ASSERT_NE(nullptr, made);
    const Bytes whole = Export(made);
    const unsigned char xml[] = "<a/>";
    // The lambda is one complete run, from opening to ending, and builds its own reader and
    // writer. It returns its status so that the sweep can tell a refused run from one that went
    // through.
    paperon::test::SweepAllocationFailures([&](paperon::test::CountingAllocator& allocator) {
        ByteReader reader{whole};
        JPM_Handle_Document_S* document = nullptr;
        long status = JPM_Document_Start(&document, paperon::test::CountingAllocator::alloc,
                                         &allocator, paperon::test::CountingAllocator::free,
                                         &allocator, ByteReader::Read, &reader);
        if (status != 0) {
            EXPECT_EQ(nullptr, document);
            return status;
        }
        // Four bytes are passed although the array holds five, since the terminating zero is not
        // part of the XML.
        status = JPM_Document_Meta_Data_Add_XML(document, 2, xml, 4);
        if (status == 0) status = JPM_Document_Rotate_Page(document, 1);
        ByteWriter writer;
        if (status == 0) status = JPM_Document_Export_Page(document, 0, ByteWriter::Write, &writer);
        // End runs whatever happened before it, since an early failure still leaves an open
        // handle. The first failure is the status returned, and End's own counts only if the steps
        // succeeded.
        const long ended = JPM_Document_End(&document);
        return status != 0 ? status : ended;
    });
}

// A clone shares the file and keeps its own current page; the memory
// context and the file outlive the first handle.
TEST_F(JpmDocumentTest, ClonesShareTheFile) {
    const cv::Mat page = pdfdoc_test::Plain(cv::Scalar(200, 220, 240), 120, 90);
    SetPage(page, 100, false, false);
    JPM_Handle_Document_S* document = Compress(page);
    JPM_Handle_Document_S* second = Compress(page);
    ASSERT_NE(nullptr, document);
    ASSERT_STATUS_OK(JPM_Document_Add_External_Page_As_Copy(document, second, 0, 1));
    JPM_Handle_Document_S* clone = nullptr;
    ASSERT_STATUS_OK(JPM_Document_Clone(document, &clone));
    ASSERT_STATUS_OK(JPM_Document_Set_Page(clone, 1));
    ASSERT_STATUS_OK(JPM_Document_Rotate_Page(clone, 1));
    // The document is still on page 0, while the clone rotated page 1. Once the document moves to
    // page 1 it sees the turn, because both handles work on one file.
    EXPECT_EQ(0u, PageProperty(document, JPM_PAGE_PROPERTY_QUARTER_TURNS));
    ASSERT_STATUS_OK(JPM_Document_Set_Page(document, 1));
    EXPECT_EQ(1u, PageProperty(document, JPM_PAGE_PROPERTY_QUARTER_TURNS));
    const Bytes before = Export(document);
    // The first handle is ended through the fixture's own slot and not through the local variable,
    // which must not be used from here on.
    ASSERT_STATUS_OK(JPM_Document_End(&documents_[0]));
    EXPECT_EQ(before, Export(clone));
    EXPECT_EQ(2u, Property(clone, JPM_DOCUMENT_PROP_PAGES));
    // The clone was never passed to Track, so the test has to end it itself.
    ASSERT_STATUS_OK(JPM_Document_End(&clone));
}

}  // namespace
