// qpdf as the oracle for stream data: raw bytes as stored, and bytes after the
// Flate, LZW and predictor stages, for every stream object of a set of corpus
// files (Flate, LZW with and without predictors, xref streams, damaged data).
#include "pdf_filter.h"
#include "pdf_stream.h"
#include "pdf_test_support.h"
#include "pdf_xref_trailer.h"

#include "test_support.h"

#include <string>

using pdftest::PdfTest;

namespace {

// Bytes above 0x7F fall outside this range whether char is signed or not, so binary stream data
// can be passed in uncast.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The offsets of every "N G obj" header.
std::vector<size_t> Headers(const std::string& bytes) {
    std::vector<size_t> headers;
    // The leading space in the pattern keeps "endobj" from matching; the numbers are then read
    // backwards from each hit. A hit inside stream data may still pass, so callers drop whatever
    // does not parse as an object.
    for (size_t at = bytes.find(" obj"); at != std::string::npos; at = bytes.find(" obj", at + 1)) {
        size_t i = at;
        while (i > 0 && IsDigit(bytes[i - 1])) --i;
        // In "12 0 obj" at offset 0, the hit is at 4, i stops at 3 on the generation, and start
        // walks from 2 back to 0. An i below 2 leaves no room for a number and a space, and
        // testing it first keeps the index in range.
        if (i == at || i < 2 || bytes[i - 1] != ' ') continue;
        size_t start = i - 1;
        while (start > 0 && IsDigit(bytes[start - 1])) --start;
        // Equality means no digit stood before the space, as in "x 0 obj".
        if (start < i - 1) headers.push_back(start);
    }
    return headers;
}

// Only Flate and LZW stages: what our decoder fully undoes.
bool DecodableByUs(PDF_Stream_S* stream) {
    uint64_t count = 0;
    // The count is checked before the filters are fetched because the array below holds eight. A
    // stream with no filters passes the loop and counts as decodable.
    if (PDF_Stream__Number_Of_Filters(stream, &count) != 0 || count > 8) return false;
    PDF_Filter_S d[8] = {};
    if (PDF_Stream__Get_Filters(stream, d) != 0) return false;
    for (uint64_t i = 0; i < count; ++i)
        if (d[i].filter != PDF_FILTER_FLATE && d[i].filter != PDF_FILTER_LZW) return false;
    return true;
}

}  // namespace

TEST_F(PdfTest, StreamBytesMatchQpdfRawAndFiltered) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    size_t raw = 0, decoded = 0;
    for (const char* name : {"copy-foreign-objects-in.pdf", "minimal-9.pdf", "issue-150.pdf", "numeric-and-string-1.pdf",
                             "11-pages.pdf", "broken-lzw.pdf"}) {
        auto path = paperon::test::testdata(std::string("pdf-corpus/") + name).string();
        auto bytes = paperon::test::readFile(path);
        // A new record per corpus file keeps the previous file's objects out of the section;
        // source stays valid because it reads through the fixture's input, whose bytes are
        // replaced next.
        ASSERT_STATUS_OK(PDF_File__Delete(&file));
        ASSERT_STATUS_OK(PDF_File__New_Record(&file, memory, sink));
        input.bytes.assign(bytes.begin(), bytes.end());
        for (size_t header : Headers(input.bytes)) {
            PDF_Object_S* object = nullptr;
            if (PDF_Object__New_Read(&object, file, source, header) > 0)
                ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, object));
        }
        for (size_t i = 0; i < file->mainSection->count; ++i) {
            PDF_Object_S* object = file->mainSection->objects[i];
            auto* stream = static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
            if (!stream) continue;
            std::string show = "qpdf --show-object=" + std::to_string(PDF_Object__Number(object)) + " ";
            auto expectedRaw = paperon::test::runCommand("{ " + show + "--raw-stream-data '" + path + "' 2>/dev/null; }");
            // Streams qpdf will not show without complaint, or that do not load, are left out of
            // both counts.
            if (expectedRaw.exitCode != 0 || PDF_Stream__Load(stream) != 0) continue;
            // Copied by explicit length, since stream data may hold zero bytes, and before
            // Decompress changes the same fields.
            std::string ours(reinterpret_cast<char*>(stream->data), stream->dataLength);
            EXPECT_EQ(expectedRaw.output, ours) << name << " object " << PDF_Object__Number(object);
            ++raw;
            if (!DecodableByUs(stream)) continue;
            auto expected = paperon::test::runCommand("{ " + show + "--filtered-stream-data '" + path + "' 2>/dev/null; }");
            long status = PDF_Stream__Decompress(stream, true);
            // The raw bytes were already shown without error, so a failure here comes from
            // decoding, and our decoder must report one too.
            if (expected.exitCode != 0) {
                EXPECT_NE(0L, status) << name << " object " << PDF_Object__Number(object) << ": qpdf refuses it";
                continue;
            }
            ASSERT_STATUS_OK(status) << name << " object " << PDF_Object__Number(object);
            EXPECT_EQ(expected.output, std::string(reinterpret_cast<char*>(stream->data), stream->dataLength))
                << name << " object " << PDF_Object__Number(object);
            ++decoded;
        }
    }
    // The loop skips streams in several places; these floors stop the test from passing with
    // little compared.
    EXPECT_GT(raw, 20u);
    EXPECT_GT(decoded, 20u);
}

TEST_F(PdfTest, TruncatedFilesNeverBreakTheReaders) {
    // Every prefix of a small file: objects, streams and filters fail cleanly.
    auto raw = paperon::test::readFile(paperon::test::testdata("pdf-corpus/minimal-9.pdf"));
    const std::string whole(raw.begin(), raw.end());
    // Both ends are included: the empty file and the whole one.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        ASSERT_STATUS_OK(PDF_File__Delete(&file));
        ASSERT_STATUS_OK(PDF_File__New_Record(&file, memory, sink));
        // Successive cuts cycle through levels 0 to 4, so cut 7 runs at level 2; each prefix is
        // tried at one level only.
        PDF_File__Set_Repair_Level(file, static_cast<int8_t>(cut % 5));
        input.bytes = whole.substr(0, cut);
        for (size_t header : Headers(input.bytes)) {
            PDF_Object_S* object = nullptr;
            if (PDF_Object__New_Read(&object, file, source, header) > 0)
                ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, object));
        }
        for (size_t i = 0; i < file->mainSection->count; ++i) {
            PDF_Object_S* object = file->mainSection->objects[i];
            // Emptied in place because output holds the address of written, and each object is
            // written from offset 0.
            written = pdftest::MemoryOutput{};
            uint64_t length = 0;
            // The status is ignored, as is Decompress's below: a cut object may fail, and what
            // leaks shows in TearDown's allocator check.
            PDF_Object__Write(object, file, output, 0, &length);
            auto* stream = static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
            if (stream) PDF_Stream__Decompress(stream, true);
        }
    }
}
