// Embedded files through the engine PDF document handle: MIME types as PDF
// names, files listed and given back by pdfdetach, real attachments of
// corpus files, the PDF/A-1, -2 and -3 rules, the count growing only with a
// file embedded, replacing, and portfolios.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "metadata/metadata_fixture.h"

namespace attachments_test {

namespace {

using metadata_test::AsBytes;
using metadata_test::AsText;
using metadata_test::ByteReader;
using metadata_test::Bytes;
using metadata_test::MetadataTest;
using metadata_test::Quote;
using metadata_test::RunTool;

// Views the string's own bytes without copying, so the result is good only while text lives
// unchanged. Callers pass the size separately.
const unsigned char* Name(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The script stands between single quotes on the command line, so it must use double quotes only.
// The arguments are appended as they are, and callers quote paths themselves.
std::string Pikepdf(const std::string& script, const std::string& arguments) {
    const std::string python = paperon::test::pythonWith("pikepdf");
    EXPECT_FALSE(python.empty()) << "pikepdf is needed";
    return RunTool(python + " -c '" + script + "' " + arguments);
}

// Names pdfdetach lists, one per line after the count.
std::vector<std::string> Listed(const std::string& path) {
    // The first line holds the count, so reading starts behind its line break. From "1: notes.txt"
    // the text after the first ": " is kept, which leaves a later ": " inside a name intact. Entry
    // n of the result has number n + 1 for pdfdetach -save.
    const std::string out = RunTool("pdfdetach -list " + Quote(path));
    std::vector<std::string> names;
    size_t start = out.find('\n');
    while (start != std::string::npos && start + 1 < out.size()) {
        // On a last line without a line break this is npos: substr then runs to the end of the
        // text and the loop stops.
        const size_t end = out.find('\n', start + 1);
        const std::string line = out.substr(start + 1, end - start - 1);
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) names.push_back(line.substr(colon + 2));
        start = end;
    }
    return names;
}

// Saves one attachment to `out` and returns its bytes. Numbers start at 1 here, while the handle's
// indexes start at 0.
Bytes Detached(const std::string& pdf, int number, const std::string& out) {
    RunTool("pdfdetach -save " + std::to_string(number) + " -o " + Quote(out) + " " + Quote(pdf));
    return paperon::test::readFile(out);
}

// Embeds all bytes of the source with encoding 0 and the reserved argument 0; tests that vary
// those two call the library directly. A null mime is passed on as null with length 0.
long Embed(JPM_Handle_PDF_Document_S* handle, ByteReader* source, const std::string& name,
           const char* mime, long relationship) {
    return JPM_PDF_Document_Embed_File(handle, ByteReader::Read, source, source->bytes.size(),
                                       Name(name), name.size(), 0, mime,
                                       mime != nullptr ? std::strlen(mime) : 0, relationship, 0);
}

uint64_t Count(JPM_Handle_PDF_Document_S* handle) {
    // 99 is a count that no test here expects, so a call that succeeds without setting it shows
    // up.
    uint64_t count = 99;
    EXPECT_STATUS_OK(JPM_PDF_Document_Get_Number_Of_Attachments(handle, &count));
    return count;
}

TEST(MetadataMime, TypesBecomeNamesOrAreRefused) {
    struct Row {
        std::string mime;
        long status;
        const char* name;
    };
    // A null name in an accepted row means that only the length is compared. The two long rows sit
    // on either side of the limit: 126 + 1 + 126 = 253 characters pass, 254 are refused.
    const std::vector<Row> rows = {
        {"text/xml", 0, "text#2Fxml"},
        {"application/pdf", 0, "application#2Fpdf"},
        {"application/vnd.a+b_c-d.e", 0, "application#2Fvnd.a+b_c-d.e"},
        {std::string(126, 'a') + "/" + std::string(126, 'b'), 0, nullptr},  // 253 characters
        {std::string(127, 'a') + "/" + std::string(126, 'b'), -400, nullptr},
        {"text/plain/x", -400, nullptr},
        {"textxml", -400, nullptr},
        {"/", 0, "#2F"},
        {"", -400, nullptr},
        {"text/x ml", -400, nullptr},
        {"text/x:ml", -400, nullptr},
        {"text/x@ml", -400, nullptr},
        {"text/x<ml", -400, nullptr},
        {"text/\"x\"", -400, nullptr},
        {"text/(x)", -400, nullptr},
        {"text/x,y", -400, nullptr},
        {"text/[x]", -400, nullptr},
        {"text\\x/y", -400, nullptr},
        {"text/x\x7F", -400, nullptr},
        {"text/\xC3\xA9t\xC3\xA9", -400, nullptr},
        {"text/x\ty", -400, nullptr},
        // Allowed in a MIME type, but a PDF name holds them only escaped.
        {"text/a#b", 0, "text#2Fa#23b"},
        {"text/50%{x}", 0, "text#2F50#25#7Bx#7D"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mime);
        // Room for the longest accepted type, 253 characters, with each one written as a
        // three-character escape such as #2F, and one byte more.
        char name[3 * 253 + 1];
        uint64_t length = 0;
        EXPECT_STATUS(row.status,
                      JPM_PDF_Handle_Mime_To_Name(row.mime.data(), row.mime.size(), name, &length));
        if (row.status == 0 && row.name != nullptr) {
            EXPECT_EQ(std::string(row.name), std::string(name, length));
        }
        if (row.status == 0 && row.name == nullptr) {
            // The only escaped character in the long row is its slash, which grows from one
            // character to three: 253 becomes 255.
            EXPECT_EQ(row.mime.size() + 2, length);
        }
    }
}

// The argument checks of embedding, each refusal leaving the count alone.
TEST_F(MetadataTest, EmbeddingChecksItsArgumentsAndCountsOnlyEmbeddedFiles) {
    JPM_Handle_PDF_Document_S* handle = OnePage(0);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(0u, Count(handle));
    ByteReader* source = Source(AsBytes("hello"));
    const std::string name = "a.txt";
    struct Row {
        const char* what;
        long encoding;
        const char* mime;
        long relationship;
        long reserved;
        long status;
    };
    // Each row departs in one argument from the call that succeeds after the loop, so its status
    // can be put down to that argument alone.
    const Row rows[] = {
        {"encoding 3", 3, "text/plain", 0, 0, -330},
        {"relationship 6", 0, "text/plain", 6, 0, -401},
        {"relationship -1", 0, "text/plain", -1, 0, -401},
        {"two slashes", 0, "text/plain/x", 0, 0, -400},
        {"reserved flag", 0, "text/plain", 0, 1, -99},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_STATUS(row.status, JPM_PDF_Document_Embed_File(handle, ByteReader::Read, source, 5,
                                                              Name(name), name.size(), row.encoding,
                                                              row.mime, std::strlen(row.mime),
                                                              row.relationship, row.reserved));
        EXPECT_EQ(0u, Count(handle));
    }
    ASSERT_STATUS_OK(Embed(handle, source, name, "text/plain", 0));
    EXPECT_EQ(1u, Count(handle));
    // The library refuses a name listed already; the count stays.
    EXPECT_STATUS(-314, Embed(handle, source, name, "text/plain", 0));
    EXPECT_EQ(1u, Count(handle));
    uint64_t* none = nullptr;
    EXPECT_STATUS(-2, JPM_PDF_Document_Get_Number_Of_Attachments(handle, none));
}

// Two files embedded, one with a relationship: pdfdetach lists both and
// gives their bytes back, pikepdf reads their MIME types and the /AF entry,
// qpdf accepts the file; the reopened file answers the same through the handle.
TEST_F(MetadataTest, EmbeddedFilesReadBackInPdfdetachAndThroughTheHandle) {
    JPM_Handle_PDF_Document_S* handle = OnePage(0);
    ASSERT_NE(nullptr, handle);
    // Lower bound for the modification times read back below, taken before the first embedding.
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const Bytes notes = AsBytes("first line\nsecond line\n");
    const Bytes data = paperon::test::randomBytes(5000, 41);
    ASSERT_STATUS_OK(Embed(handle, Source(notes), "notes.txt", "text/plain", 0));
    // No MIME type, but relationship 3, which pikepdf later reads as /Data. The other file has it
    // the other way round, so each optional part is tested both present and absent.
    ASSERT_STATUS_OK(Embed(handle, Source(data), "data.bin", nullptr, 3));
    const std::string path = Save(handle, "attached.pdf");
    RunTool("qpdf --check " + Quote(path));
    const std::vector<std::string> listed = Listed(path);
    ASSERT_EQ(2u, listed.size());
    // The test does not rely on the order in which pdfdetach lists the files: the listed name
    // picks the expected bytes.
    for (int i = 0; i < 2; ++i) {
        const Bytes saved = Detached(path, i + 1, dir_.file("out" + std::to_string(i)));
        EXPECT_EQ(listed[i] == "notes.txt" ? notes : data, saved) << listed[i];
    }
    const std::string seen = Pikepdf(
        "import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
        "print(p.attachments[\"notes.txt\"].get_file().mime_type); "
        "print([(str(f.F), str(f.AFRelationship)) for f in p.Root.AF])",
        Quote(path));
    // Only data.bin appears in /AF, because notes.txt was embedded with relationship 0.
    EXPECT_EQ("text/plain\n[('data.bin', '/Data')]\n", seen);

    JPM_Handle_PDF_Document_S* reopened = Open(paperon::test::readFile(path));
    ASSERT_NE(nullptr, reopened);
    ASSERT_EQ(2u, Count(reopened));
    // A set makes the comparison independent of index order. With exactly two entries, equality
    // with the two expected names also shows that neither name came back twice.
    std::set<std::string> names;
    for (uint64_t i = 0; i < 2; ++i) {
        int is_pdf = -1;
        const unsigned char* name = nullptr;
        uint64_t length = 0;
        int64_t modified = -1;
        ASSERT_STATUS_OK(
            JPM_PDF_Document_Get_Attachment_Info(reopened, i, &is_pdf, &name, &length, &modified));
        const std::string text(reinterpret_cast<const char*>(name), length);
        names.insert(text);
        EXPECT_EQ(0, is_pdf);
        // One second of slack at either end allows for clock readings in whole seconds.
        EXPECT_GE(modified, before - 1);
        EXPECT_LE(modified, static_cast<int64_t>(std::time(nullptr)) + 1);
        const unsigned char* bytes = nullptr;
        uint64_t size = 0;
        ASSERT_STATUS_OK(JPM_PDF_Document_Get_Attachment(reopened, i, &bytes, &size));
        EXPECT_EQ(text == "notes.txt" ? notes : data, Bytes(bytes, bytes + size)) << text;
    }
    EXPECT_EQ((std::set<std::string>{"data.bin", "notes.txt"}), names);
    const unsigned char* bytes = nullptr;
    uint64_t size = 0;
    // Indexes start at 0, so 2 is the first one past the end. Both calls must refuse it, the
    // second one even though it asks for no result at all.
    EXPECT_STATUS(-301, JPM_PDF_Document_Get_Attachment(reopened, 2, &bytes, &size));
    EXPECT_STATUS(-301, JPM_PDF_Document_Get_Attachment_Info(reopened, 2, nullptr, nullptr, nullptr,
                                                             nullptr));
}

// Corpus files with attachments: the count, names and bytes equal what
// pdfdetach finds.
TEST_F(MetadataTest, CorpusAttachmentsMatchPdfdetach) {
    for (const char* file :
         {"pdf-corpus/add-attachments-1.pdf", "pdf-corpus/attachment-fields.pdf"}) {
        SCOPED_TRACE(file);
        const std::string path = paperon::test::testdata(file).string();
        JPM_Handle_PDF_Document_S* handle = OpenCorpus(file);
        ASSERT_NE(nullptr, handle);
        const std::vector<std::string> listed = Listed(path);
        // Stops the test on a mismatch, since the search below uses the listed size as the bound
        // for the handle's indexes.
        ASSERT_EQ(listed.size(), Count(handle));
        for (size_t n = 0; n < listed.size(); ++n) {
            const Bytes expected = Detached(path, static_cast<int>(n + 1), dir_.file("peer"));
            // The engine counts in object order: find the entry with these bytes.
            bool found = false;
            // The match is by content alone; the listed name serves only to label a failure. Two
            // attachments with the same bytes would both match the first such entry.
            for (uint64_t i = 0; i < listed.size() && !found; ++i) {
                const unsigned char* data = nullptr;
                uint64_t size = 0;
                ASSERT_STATUS_OK(JPM_PDF_Document_Get_Attachment(handle, i, &data, &size));
                found = Bytes(data, data + size) == expected;
            }
            EXPECT_TRUE(found) << listed[n];
        }
    }
}

// Two lower-case digits a byte, as Python's bytes.hex() prints them: 0x2F becomes "2f". The time
// test compares the two texts directly.
std::string Hex(const unsigned char* data, uint64_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint64_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

// Modification times of corpus attachments are what pikepdf reads from
// /Params /ModDate (0 without one), with the time zone applied.
TEST_F(MetadataTest, AttachmentTimesMatchPikepdf) {
    for (const char* file :
         {"pdf-corpus/add-attachments-1.pdf", "pdf-corpus/attachment-fields.pdf"}) {
        SCOPED_TRACE(file);
        // Prints one line for each attachment: its bytes in hex, a space, and the modification
        // time in seconds since 1970, or 0 without a date. The handle's results are put into the
        // same form below, so bytes and time are checked as a pair and the order does not matter.
        const std::string seen = Pikepdf(
            "import pikepdf,sys\n"
            "p=pikepdf.open(sys.argv[1])\n"
            "for k,v in p.attachments.items():\n"
            "  f=v.get_file()\n"
            "  print(f.read_bytes().hex(), int(f.mod_date.timestamp()) if f.mod_date else 0)",
            Quote(paperon::test::testdata(file).string()));
        JPM_Handle_PDF_Document_S* handle = OpenCorpus(file);
        ASSERT_NE(nullptr, handle);
        const uint64_t count = Count(handle);
        // Without this, a handle that reports no attachments would pass with the loop never run.
        ASSERT_GT(count, 0u);
        for (uint64_t i = 0; i < count; ++i) {
            int64_t modified = -1;
            ASSERT_STATUS_OK(JPM_PDF_Document_Get_Attachment_Info(handle, i, nullptr, nullptr,
                                                                  nullptr, &modified));
            const unsigned char* data = nullptr;
            uint64_t size = 0;
            ASSERT_STATUS_OK(JPM_PDF_Document_Get_Attachment(handle, i, &data, &size));
            const std::string line = Hex(data, size) + " " + std::to_string(modified) + "\n";
            // The line break put before both texts makes the match start at a line's beginning.
            // Without it "61 0" would also be found at the end of "6161 0", the line of a
            // different file.
            EXPECT_NE(std::string::npos, ("\n" + seen).find("\n" + line)) << line << seen;
        }
    }
}

// A PDF file attached with its MIME type is flagged as PDF; replacing its
// bytes is what pdfdetach then gives back.
TEST_F(MetadataTest, PdfAttachmentIsFlaggedAndReplaced) {
    JPM_Handle_PDF_Document_S* inner = OnePage(0);
    ASSERT_NE(nullptr, inner);
    // A complete PDF made by the engine itself serves as the attachment, so its content and its
    // MIME type agree.
    const Bytes pdf = Export(inner);
    JPM_Handle_PDF_Document_S* handle = OnePage(0);
    ASSERT_NE(nullptr, handle);
    ASSERT_STATUS_OK(Embed(handle, Source(pdf), "inner.pdf", "application/pdf", 0));
    ASSERT_STATUS_OK(Embed(handle, Source(AsBytes("x")), "plain.txt", "text/plain", 0));
    ASSERT_EQ(2u, Count(handle));
    // Adds up the flags because the check by name expects 0 for any name other than inner.pdf. If
    // that name came back wrong with no flag set, the loop would pass, and only the sum of 1 would
    // fail.
    int flags = 0;
    for (uint64_t i = 0; i < 2; ++i) {
        int is_pdf = 0;
        const unsigned char* name = nullptr;
        uint64_t length = 0;
        ASSERT_STATUS_OK(
            JPM_PDF_Document_Get_Attachment_Info(handle, i, &is_pdf, &name, &length, nullptr));
        const std::string text(reinterpret_cast<const char*>(name), length);
        EXPECT_EQ(text == "inner.pdf" ? 1 : 0, is_pdf) << text;
        flags += is_pdf;
    }
    EXPECT_EQ(1, flags);

    const Bytes replacement = AsBytes("replaced bytes, longer than the one before");
    ByteReader* source = Source(replacement);
    // The index is looked up by name, because embedding second does not promise index 1.
    uint64_t plain = 0;
    for (uint64_t i = 0; i < 2; ++i) {
        const unsigned char* name = nullptr;
        uint64_t length = 0;
        ASSERT_STATUS_OK(
            JPM_PDF_Document_Get_Attachment_Info(handle, i, nullptr, &name, &length, nullptr));
        if (std::string(reinterpret_cast<const char*>(name), length) == "plain.txt") plain = i;
    }
    // Fewer bytes than announced: refused, the old bytes stay.
    EXPECT_STATUS(-2, JPM_PDF_Document_Replace_Attachment(handle, plain, replacement.size() + 5,
                                                          ByteReader::Read, source));
    // Index 2 is one past the two attachments. This refusal has its own status, different from
    // that of the short source above.
    EXPECT_STATUS(-301,
                  JPM_PDF_Document_Replace_Attachment(handle, 2, 1, ByteReader::Read, source));
    ASSERT_STATUS_OK(JPM_PDF_Document_Replace_Attachment(handle, plain, replacement.size(),
                                                         ByteReader::Read, source));
    const unsigned char* data = nullptr;
    uint64_t size = 0;
    // Reads the new bytes from the open handle before saving; the pdfdetach checks below then show
    // that they also reached the file.
    ASSERT_STATUS_OK(JPM_PDF_Document_Get_Attachment(handle, plain, &data, &size));
    EXPECT_EQ(replacement, Bytes(data, data + size));
    const std::string path = Save(handle, "replaced.pdf");
    RunTool("qpdf --check " + Quote(path));
    const std::vector<std::string> listed = Listed(path);
    ASSERT_EQ(2u, listed.size());
    // pdfdetach numbers the two files 1 and 2, so 3 - number is the other one: 1 gives 2 and 2
    // gives 1. The inner PDF is checked as well, to show that replacing one file left its
    // neighbour alone.
    const int number = listed[0] == "plain.txt" ? 1 : 2;
    EXPECT_EQ(replacement, Detached(path, number, dir_.file("plain.txt")));
    EXPECT_EQ(pdf, Detached(path, 3 - number, dir_.file("inner.pdf")));
}

// PDF/A-1 documents take no attachments and show none, even when the file
// holds some; its other operations are refused too.
TEST_F(MetadataTest, PdfA1RefusesAttachmentsAndCountsNone) {
    // Level 2 is the PDF/A-1 document here; the same 2 is read back from the reopened file below.
    JPM_Handle_PDF_Document_S* handle = OnePage(2);
    ASSERT_NE(nullptr, handle);
    ByteReader* source = Source(AsBytes("hello"));
    EXPECT_STATUS(-336, Embed(handle, source, "a.txt", "text/plain", 0));
    EXPECT_STATUS(-336, JPM_PDF_Document_Make_Collection(handle, 0, 0));
    // Put a file in behind the handle's back, as another program might have.
    PDF_Document_S* pdf = nullptr;
    ASSERT_STATUS_OK(JPM_PDF_Document_Get_Handle(handle, &pdf));
    // The library underneath takes a single user pointer, so this struct carries the read function
    // and its source together. It must stay alive during the call below.
    JPM_PDF_Callback_Data_S data{ByteReader::Read, source};
    ASSERT_EQ(0L, PDF_Document_Embed_File(pdf, JPM_PDF_Callback_Data_Read, &data, 5, Name("a.txt"),
                                          5, 0, nullptr, 0, 0, 1, nullptr));
    const std::string path = Save(handle, "pdfa1.pdf");
    // Shows that the file really is in the saved PDF, so the count of 0 after reopening comes from
    // the PDF/A-1 rule and not from an empty file.
    EXPECT_EQ(1u, Listed(path).size());
    JPM_Handle_PDF_Document_S* reopened = Open(paperon::test::readFile(path));
    ASSERT_NE(nullptr, reopened);
    EXPECT_EQ(2L, JPM_PDF_Document_Get_PDF_A_Conform(reopened));
    EXPECT_EQ(0u, Count(reopened));
    const unsigned char* bytes = nullptr;
    uint64_t size = 0;
    // Index 0 is refused like one past the end, in line with the count of 0, although pdfdetach
    // finds a file there.
    EXPECT_STATUS(-301, JPM_PDF_Document_Get_Attachment(reopened, 0, &bytes, &size));
    EXPECT_STATUS(-301, JPM_PDF_Document_Get_Attachment_Info(reopened, 0, nullptr, nullptr, nullptr,
                                                             nullptr));
    EXPECT_STATUS(-301,
                  JPM_PDF_Document_Replace_Attachment(reopened, 0, 5, ByteReader::Read, source));
}

// PDF/A-2 takes only files that claim PDF/A themselves, without a relationship.
TEST_F(MetadataTest, PdfA2TakesOnlyPdfAFiles) {
    // The first two documents serve as attachments, one with a PDF/A claim and one without; the
    // third, level 5, is the PDF/A-2 document that receives them and is read back as 2B.
    JPM_Handle_PDF_Document_S* pdfa1 = OnePage(2);
    JPM_Handle_PDF_Document_S* plain = OnePage(0);
    JPM_Handle_PDF_Document_S* handle = OnePage(5);
    ASSERT_NE(nullptr, pdfa1);
    ASSERT_NE(nullptr, plain);
    ASSERT_NE(nullptr, handle);
    // A second acceptable attachment, taken from the corpus and not made by OnePage, so that the
    // claim check also meets a file from elsewhere.
    const Bytes corpus_2b = paperon::test::readFile(paperon::test::testdata(
        "pdfa-corpus/PDF_A-2b/6.6 Metadata/6.6.6 File provenance information/"
        "veraPDF test suite 6-6-6-t01-pass-a.pdf"));
    EXPECT_EQ(0u, Count(handle));
    // A valid PDF without a claim and bytes that are no PDF at all get the same status, and
    // neither may raise the count.
    EXPECT_STATUS(-342, Embed(handle, Source(Export(plain)), "plain.pdf", "application/pdf", 2));
    EXPECT_STATUS(-342, Embed(handle, Source(AsBytes("no pdf at all")), "x.txt", "text/plain", 0));
    EXPECT_EQ(0u, Count(handle));
    // Asks for relationship 2 on purpose: the call must still succeed, and the /AF check on the
    // saved file shows what became of the request.
    ASSERT_STATUS_OK(Embed(handle, Source(Export(pdfa1)), "pdfa1b.pdf", "application/pdf", 2));
    ASSERT_STATUS_OK(Embed(handle, Source(corpus_2b), "pdfa2b.pdf", "application/pdf", 0));
    EXPECT_EQ(2u, Count(handle));
    const std::string path = Save(handle, "pdfa2.pdf");
    RunTool("qpdf --check " + Quote(path));
    EXPECT_EQ(2u, Listed(path).size());
    // The relationship asked for is dropped: nothing in /AF, and the claim stays.
    EXPECT_EQ("False 2B\n", Pikepdf("import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
                                    "print(\"/AF\" in p.Root, p.open_metadata().pdfa_status)",
                                    Quote(path)));
}

// PDF/A-3 takes any file with a relationship; the file keeps its claim and
// lists the file in /AF.
TEST_F(MetadataTest, PdfA3NeedsARelationship) {
    // Level 8 is the PDF/A-3 document, read back as 3B below.
    JPM_Handle_PDF_Document_S* handle = OnePage(8);
    ASSERT_NE(nullptr, handle);
    ByteReader* source = Source(AsBytes("a,b\n1,2\n"));
    // The same file and MIME type are embedded again below with relationship 2, so the missing
    // relationship is the only reason for this refusal.
    EXPECT_STATUS(-402, Embed(handle, source, "table.csv", "text/csv", 0));
    EXPECT_EQ(0u, Count(handle));
    ASSERT_STATUS_OK(Embed(handle, source, "table.csv", "text/csv", 2));
    EXPECT_EQ(1u, Count(handle));
    const std::string path = Save(handle, "pdfa3.pdf");
    RunTool("qpdf --check " + Quote(path));
    // One line holds three answers: the claim kept after embedding, the /AF entry in which
    // relationship 2 reads as /Source, and the MIME type with its slash restored from the escaped
    // PDF name.
    EXPECT_EQ("3B [('table.csv', '/Source')] text/csv\n",
              Pikepdf("import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
                      "print(p.open_metadata().pdfa_status, "
                      "[(str(f.F), str(f.AFRelationship)) for f in p.Root.AF], "
                      "p.attachments[\"table.csv\"].get_file().mime_type)",
                      Quote(path)));
}

// A plain document with one attachment is turned into a portfolio. The saved file must pass qpdf
// and hold a /Collection entry in its catalog; the test looks only for the presence of that entry,
// not at its content.
TEST_F(MetadataTest, CollectionMarksThePortfolio) {
    JPM_Handle_PDF_Document_S* handle = OnePage(0);
    ASSERT_NE(nullptr, handle);
    ASSERT_STATUS_OK(Embed(handle, Source(AsBytes("x")), "x.txt", "text/plain", 0));
    ASSERT_STATUS_OK(JPM_PDF_Document_Make_Collection(handle, 0, 0));
    const std::string path = Save(handle, "portfolio.pdf");
    RunTool("qpdf --check " + Quote(path));
    EXPECT_EQ("True\n", Pikepdf("import pikepdf,sys; "
                                "print(\"/Collection\" in pikepdf.open(sys.argv[1]).Root)",
                                Quote(path)));
}

}  // namespace

}  // namespace attachments_test
