// The public entries over a started document: its Info entries in each
// encoding, and one object printed in PDF syntax, decoded on request.
#include <zlib.h>

#include <string>
#include <vector>

#include "classic_pdf.h"
#include "pdf_open_support.h"

using pdftest::OpenedDocument;

namespace {

// Small documents are built in memory, opened through OpenedDocument and read back through the
// public calls, with statuses and exact bytes compared. The first two tests cover the Info
// entries, where the caller selects entries by bit flags and passes a buffer and its size for
// each, and the call replaces the size with the length written. The last test prints objects into
// byte sinks and uses a zlib-compressed stream to compare the decoded and the stored form.
std::string Deflated(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
    // compressBound gives only an upper limit; compress has since set size to the bytes really
    // written, and the unused tail would otherwise end up inside the stream.
    out.resize(size);
    return out;
}

// Octal 351 is byte E9, the e with an acute accent, stored as a single byte, while Subject is
// UTF-16BE. Keywords is a number where a text string belongs.
const std::vector<std::string> kObjects = {
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [] /Count 0 >>",
    "<< /Title (Caf\\351) /Subject <FEFF20AC> /Keywords 12 >>",
};

}  // namespace

TEST(PdfInfoDocument, EntriesReadInEachEncoding) {
    OpenedDocument opened(pdftest::ClassicFile(kObjects, " /Info 3 0 R"), 0);
    ASSERT_EQ(0L, opened.status);
    PDF_Info_Content_S content{};
    content.selection = 0xFF;
    ASSERT_EQ(0L, PDF_Document_Get_Info_Content_Lengths(opened.document, &content, PDF_INFO_UTF8));
    // In UTF-8 the accented letter takes two bytes, so Title is 3 + 2 = 5, and the euro sign takes
    // three. The numeric Keywords counts as 0, like the absent entries.
    const uint64_t lengths[8] = {5, 0, 3, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(lengths[i], content.entries[i].length) << i;
    std::string title(16, '\0'), subject(16, '\0');
    content.selection = PDF_INFO_TITLE | PDF_INFO_SUBJECT;
    content.entries[0] = {reinterpret_cast<unsigned char*>(title.data()), title.size()};
    content.entries[2] = {reinterpret_cast<unsigned char*>(subject.data()), subject.size()};
    ASSERT_EQ(0L, PDF_Document_Get_Info_Content(opened.document, &content, PDF_INFO_UTF16));
    // The explicit 10 is needed because the text holds zero bytes, at which a plain literal would
    // be cut off: two bytes of byte order mark plus four characters of two bytes each.
    EXPECT_EQ(std::string("\xFE\xFF\0C\0a\0f\0\xE9", 10),
              title.substr(0, content.entries[0].length));
    EXPECT_EQ(std::string("\xFE\xFF\x20\xAC"), subject.substr(0, content.entries[2].length));
    EXPECT_EQ(PDF_ERR_INFO_SINGLE_BYTE,
              PDF_Document_Get_Info_Content(opened.document, &content, PDF_INFO_AS_STORED));
}

TEST(PdfInfoDocument, MissingInfoAndBadArguments) {
    OpenedDocument opened(pdftest::ClassicFile(kObjects, ""), 0);
    ASSERT_EQ(0L, opened.status);
    PDF_Info_Content_S content{};
    content.selection = PDF_INFO_TITLE;
    // The 77 is a stale value that must come back as 0: the trailer names no Info here, although
    // object 3 is still in the file.
    content.entries[0] = {nullptr, 77};
    EXPECT_EQ(0L, PDF_Document_Get_Info_Content_Lengths(opened.document, &content, PDF_INFO_UTF8));
    EXPECT_EQ(0u, content.entries[0].length);
    // The previous call has zeroed the length, so it is set again to show that this call clears it
    // as well.
    content.entries[0].length = 77;
    EXPECT_EQ(0L, PDF_Document_Get_Info_Content(opened.document, &content, PDF_INFO_UTF8));
    EXPECT_EQ(0u, content.entries[0].length);
    EXPECT_EQ(PDF_ERR_ENCODING, PDF_Document_Get_Info_Content(opened.document, &content, 3));
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_Document_Get_Info_Content(opened.document, nullptr, PDF_INFO_UTF8));
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Get_Info_Content(nullptr, &content, PDF_INFO_UTF8));
    EXPECT_EQ(PDF_ERR_BAD_HANDLE,
              PDF_Document_Get_Info_Content_Lengths(nullptr, &content, PDF_INFO_UTF8));
    pdftest::ByteSink printed;
    EXPECT_EQ(PDF_ERR_BAD_HANDLE,
              PDF_Document_Print_Object(nullptr, 1, 0, pdftest::WriteBytes, &printed));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Print_Object(opened.document, 1, 0, nullptr, nullptr));
    EXPECT_EQ(PDF_ERR_NO_OBJECT,
              PDF_Document_Print_Object(opened.document, 9, 0, pdftest::WriteBytes, &printed));
    // Object 0 heads the free list of a classic table, so it is refused just like number 9, which
    // lies beyond the three objects.
    EXPECT_EQ(PDF_ERR_NO_OBJECT,
              PDF_Document_Print_Object(opened.document, 0, 0, pdftest::WriteBytes, &printed));
}

TEST(PdfInfoDocument, PrintsObjectsAndDecodedStreamsLeavingTheFileAsRead) {
    const std::string content = "BT /F1 12 Tf (Hello) Tj ET";
    const std::string deflated = Deflated(content);
    std::vector<std::string> objects = kObjects;
    // Appended after the three shared objects, this becomes object 4. Its Length counts the
    // compressed bytes.
    objects.push_back("<< /Length " + std::to_string(deflated.size()) +
                      " /Filter /FlateDecode >>\nstream\n" + deflated + "\nendstream");
    OpenedDocument opened(pdftest::ClassicFile(objects, ""), 0);
    ASSERT_EQ(0L, opened.status);
    pdftest::ByteSink catalog;
    ASSERT_EQ(0L, PDF_Document_Print_Object(opened.document, 1, 0, pdftest::WriteBytes, &catalog));
    EXPECT_EQ("1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n", catalog.text());
    pdftest::ByteSink decoded, raw;
    ASSERT_EQ(0L, PDF_Document_Print_Object(opened.document, 4, PDF_PRINT_DECODED,
                                            pdftest::WriteBytes, &decoded));
    // The decoded print drops Filter and states the decoded size, here 26; the line break before
    // endstream is not counted.
    EXPECT_EQ("4 0 obj\n<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content +
                  "\nendstream\nendobj\n",
              decoded.text());
    // This print must follow the decoded one: finding the filter and the compressed bytes again
    // shows that decoding left the document's own stream unchanged.
    ASSERT_EQ(0L, PDF_Document_Print_Object(opened.document, 4, 0, pdftest::WriteBytes, &raw));
    EXPECT_NE(std::string::npos, raw.text().find("/Filter/FlateDecode")) << raw.text();
    EXPECT_NE(std::string::npos, raw.text().find(deflated));
}
