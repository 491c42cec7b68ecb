// Electronic invoices through the engine PDF document handle: only PDF/A-3
// documents take one; a minimal invoice embedded is listed by pdfdetach,
// announced in the XMP packet, and extracted byte for byte before and after
// a round trip through a file; the announcement is recognised under both
// namespaces with the exact type and file name only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata/metadata_fixture.h"

namespace invoice_test {

namespace {

using metadata_test::AsBytes;
using metadata_test::ByteReader;
using metadata_test::Bytes;
using metadata_test::ByteWriter;
using metadata_test::MetadataTest;
using metadata_test::Quote;
using metadata_test::RunTool;

// The smallest invoice the embedding accepts: the document context with its
// profile and the header with number and issue date.
const std::string kInvoice =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rsm:CrossIndustryDocument xmlns:rsm=\"urn:ferd:CrossIndustryDocument:invoice:1p0\"\n"
    "    xmlns:ram=\"urn:un:unece:uncefact:data:standard:"
    "ReusableAggregateBusinessInformationEntity:12\"\n"
    "    xmlns:udt=\"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:15\">\n"
    "  <rsm:SpecifiedExchangedDocumentContext>\n"
    "    <ram:GuidelineSpecifiedDocumentContextParameter>\n"
    "      <ram:ID>urn:ferd:CrossIndustryDocument:invoice:1p0:basic</ram:ID>\n"
    "    </ram:GuidelineSpecifiedDocumentContextParameter>\n"
    "  </rsm:SpecifiedExchangedDocumentContext>\n"
    "  <rsm:HeaderExchangedDocument>\n"
    "    <ram:ID>RE-2026-041</ram:ID>\n"
    "    <ram:Name>RECHNUNG</ram:Name>\n"
    "    <ram:TypeCode>380</ram:TypeCode>\n"
    "    <ram:IssueDateTime>\n"
    "      <udt:DateTimeString format=\"102\">20261217</udt:DateTimeString>\n"
    "    </ram:IssueDateTime>\n"
    "  </rsm:HeaderExchangedDocument>\n"
    "  <rsm:SpecifiedSupplyChainTradeTransaction/>\n"
    "</rsm:CrossIndustryDocument>\n";

// Replaces only the first occurrence, on a copy, so kInvoice itself stays intact for the next row.
// The searched text must be present: find would otherwise give npos and replace would throw
// std::out_of_range.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The reader travels as the callback's user pointer and its byte count is announced up front. The
// status is returned unchecked, so accepted and refused invoices both go through here.
long EmbedInvoice(JPM_Handle_PDF_Document_S* handle, ByteReader* source) {
    return JPM_PDF_Document_Embed_Zugferd(handle, ByteReader::Read, source, source->bytes.size());
}

uint64_t Count(JPM_Handle_PDF_Document_S* handle) {
    // Starts at a number no test expects, so a call that reports success without writing the count
    // cannot pass for 0 or 1.
    uint64_t count = 99;
    EXPECT_STATUS_OK(JPM_PDF_Document_Get_Number_Of_Attachments(handle, &count));
    return count;
}

// Expects success even when the document holds no invoice; an empty result then means the writer
// was handed no bytes.
Bytes Extracted(JPM_Handle_PDF_Document_S* handle) {
    ByteWriter writer;
    EXPECT_STATUS_OK(JPM_PDF_Document_Extract_Zugferd(handle, ByteWriter::Write, &writer));
    return writer.bytes;
}

// A write callback that reports one byte fewer than it was offered, which the engine has to treat
// as a failed write. For a length of 0 the subtraction wraps to the largest uint64_t, which still
// differs from the length.
uint64_t ShortWrite(const unsigned char*, uint64_t, uint64_t length, const char*, void*) {
    return length - 1;
}

// Walks the conformance numbers 0 to 8, each on a fresh document without pages, so an invoice
// needs no page to be embedded and no row sees the result of another.
TEST_F(MetadataTest, InvoiceStatusesFollowTheConformance) {
    // Pairs of conformance and expected status. The refusals are told apart: 0 answers -343, 1 and
    // 2 answer -336, 3 to 5 answer -342; only 6, 7 and 8 accept.
    const std::vector<std::pair<long, long>> rows = {
        {0, -343}, {1, -336}, {2, -336}, {3, -342}, {4, -342}, {5, -342}, {6, 0}, {7, 0}, {8, 0}};
    for (const auto& [conformance, status] : rows) {
        SCOPED_TRACE(conformance);
        JPM_Handle_PDF_Document_S* handle = Empty(conformance);
        ASSERT_NE(nullptr, handle);
        EXPECT_STATUS(status, EmbedInvoice(handle, Source(AsBytes(kInvoice))));
        // The check answers 1 or 0 rather than a status, so a refused embedding must also leave no
        // announcement behind.
        EXPECT_EQ(status == 0 ? 1L : 0L, JPM_PDF_Document_Check_Zugferd(handle));
    }
    // A null handle counts as a document without an invoice and gives 0, not an error status.
    EXPECT_EQ(0L, JPM_PDF_Document_Check_Zugferd(nullptr));
}

// The invoice file of a PDF/A-3b document: counted, announced, extracted
// byte for byte, listed and saved by pdfdetach, and again after the file is
// written (its stream then Flate-compressed) and opened.
TEST_F(MetadataTest, InvoiceIsExtractedByteExact) {
    const std::string xml_path = dir_.file("invoice.xml");
    paperon::test::writeFile(xml_path, AsBytes(kInvoice));
    // xmllint parses the sample before the engine sees it; --noout keeps the document itself out
    // of the output.
    RunTool("xmllint --noout " + Quote(xml_path));

    JPM_Handle_PDF_Document_S* handle = OnePage(8);
    ASSERT_NE(nullptr, handle);
    // The state before embedding: no attachment, no announcement, and an extraction that succeeds
    // with nothing written.
    EXPECT_EQ(0u, Count(handle));
    EXPECT_EQ(0L, JPM_PDF_Document_Check_Zugferd(handle));
    EXPECT_TRUE(Extracted(handle).empty());
    ASSERT_STATUS_OK(EmbedInvoice(handle, Source(AsBytes(kInvoice))));
    EXPECT_EQ(1u, Count(handle));
    EXPECT_EQ(1L, JPM_PDF_Document_Check_Zugferd(handle));
    EXPECT_EQ(AsBytes(kInvoice), Extracted(handle));
    // Both calls come after a successful extraction, so the invoice is known to be there and the
    // statuses concern the writer alone: -71 for a short write, -83 for a null callback.
    EXPECT_STATUS(-71, JPM_PDF_Document_Extract_Zugferd(handle, ShortWrite, nullptr));
    EXPECT_STATUS(-83, JPM_PDF_Document_Extract_Zugferd(handle, nullptr, nullptr));

    const std::string path = Save(handle, "invoice.pdf");
    RunTool("qpdf --check " + Quote(path));
    // The 1 before the name is the number that -save takes below.
    EXPECT_NE(std::string::npos,
              RunTool("pdfdetach -list " + Quote(path)).find("1: ZUGFeRD-invoice.xml"));
    RunTool("pdfdetach -save 1 -o " + Quote(dir_.file("detached.xml")) + " " + Quote(path));
    EXPECT_EQ(AsBytes(kInvoice), paperon::test::readFile(dir_.file("detached.xml")));
    const std::string meta = RunTool("pdfinfo -meta " + Quote(path));
    EXPECT_NE(std::string::npos, meta.find("ZUGFeRD-invoice.xml</zf:DocumentFileName>")) << meta;
    const std::string python = paperon::test::pythonWith("pikepdf");
    ASSERT_FALSE(python.empty());
    // Embedding must not cost the file its PDF/A claim: conformance 8 reads back as 3B.
    EXPECT_EQ("3B\n", RunTool(python +
                              " -c 'import pikepdf,sys; "
                              "print(pikepdf.open(sys.argv[1]).open_metadata().pdfa_status)' " +
                              Quote(path)));

    JPM_Handle_PDF_Document_S* reopened = Open(paperon::test::readFile(path));
    ASSERT_NE(nullptr, reopened);
    // Open passes conformance 0, so the 8 can only come from the claim in the file.
    EXPECT_EQ(8L, JPM_PDF_Document_Get_PDF_A_Conform(reopened));
    EXPECT_EQ(1u, Count(reopened));
    EXPECT_EQ(1L, JPM_PDF_Document_Check_Zugferd(reopened));
    EXPECT_EQ(AsBytes(kInvoice), Extracted(reopened));
    // The lower-level call takes the inner PDF handle and a memory object of its own. The inner
    // handle is not released here; the memory object is, because TearDown expects the allocator to
    // have no live blocks.
    PDF_Document_S* pdf = nullptr;
    ASSERT_STATUS_OK(JPM_PDF_Document_Get_Handle(reopened, &pdf));
    uint64_t length = 0;
    JPM_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(JPM_Memory_New(&memory, Alloc(), &allocator_, Free(), &allocator_));
    ASSERT_STATUS_OK(JPM_PDF_Handle_Extract_Zugferd_Length(pdf, memory, &length));
    // The length is that of the decoded invoice, not of the compressed stream.
    EXPECT_EQ(kInvoice.size(), length);
    EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
}

// Refused invoices leave the document and the count as they were.
TEST_F(MetadataTest, RefusedInvoicesAddNothing) {
    // All rows share this one document, so anything a refused invoice left behind would also show
    // in the rows after it.
    JPM_Handle_PDF_Document_S* handle = Empty(8);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(0u, Count(handle));
    // Nested entities: a is 10 characters, b is ten times a, c is eight times b, so &c; would
    // expand to 800 characters. The text is small, yet it must be refused.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
        "<rsm:CrossIndustryDocument xmlns:rsm=\"urn:ferd:CrossIndustryDocument:invoice:1p0\">"
        "&c;</rsm:CrossIndustryDocument>";
    // The last two rows alter a single value inside an otherwise unchanged invoice and expect
    // -391; the rows before them expect -392.
    const struct {
        const char* what;
        std::string xml;
        long status;
    } rows[] = {
        {"not XML", "<rsm:CrossIndustryDocument", -392},
        {"entities", laughs, -392},
        {"another root", Replaced(kInvoice, "CrossIndustryDocument xmlns", "Other xmlns"), -392},
        {"unknown profile", Replaced(kInvoice, "1p0:basic", "9p9:basic"), -391},
        {"bad date", Replaced(kInvoice, "20261217", "2026-12-17"), -391},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_STATUS(row.status, EmbedInvoice(handle, Source(AsBytes(row.xml))));
        EXPECT_EQ(0u, Count(handle));
        EXPECT_EQ(0L, JPM_PDF_Document_Check_Zugferd(handle));
    }
}

// The announcement alone decides: either namespace with "INVOICE" and the
// exact file name; nothing else. A document announcing an invoice it does
// not hold extracts nothing.
TEST_F(MetadataTest, InvoiceAnnouncementNeedsExactValues) {
    // The two spellings differ only in the case of one segment; the closing # belongs to the
    // namespace.
    const std::string upper = "urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#";
    const std::string lower = "urn:ferd:pdfa:crossindustrydocument:invoice:1p0#";
    // Each row expecting 0 departs from an accepted one in a single value, so case is not folded
    // and the trailing blank in "INVOICE " is not trimmed.
    const struct {
        const char* what;
        std::string space;
        std::string type;
        std::string file;
        long expected;
    } rows[] = {
        {"upper-case namespace", upper, "INVOICE", "ZUGFeRD-invoice.xml", 1},
        {"lower-case namespace", lower, "INVOICE", "ZUGFeRD-invoice.xml", 1},
        {"type in mixed case", lower, "Invoice", "ZUGFeRD-invoice.xml", 0},
        {"type with a blank", upper, "INVOICE ", "ZUGFeRD-invoice.xml", 0},
        {"file name in lower case", upper, "INVOICE", "zugferd-invoice.xml", 0},
        {"another file name", upper, "INVOICE", "factur-x.xml", 0},
        {"another namespace", "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#", "INVOICE",
         "ZUGFeRD-invoice.xml", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Conformance 0 refuses embedding with -343, yet the check can answer 1 here, since it
        // reads the packet and not the conformance.
        JPM_Handle_PDF_Document_S* handle = Empty(0);
        ASSERT_NE(nullptr, handle);
        // The prefix zf stays the same while the namespace bound to it varies. The values are
        // inserted unescaped, so a row must not contain markup characters.
        const std::string packet =
            "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
            "<rdf:Description rdf:about=\"\" xmlns:zf=\"" +
            row.space + "\"><zf:DocumentFileName>" + row.file +
            "</zf:DocumentFileName><zf:DocumentType>" + row.type +
            "</zf:DocumentType></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
        ASSERT_STATUS_OK(
            JPM_PDF_Document_Meta_Data_Set_XMP(handle, 1, packet.data(), packet.size()));
        EXPECT_EQ(row.expected, JPM_PDF_Document_Check_Zugferd(handle));
        // Holds for the rows that expect 1 as well: the announcement brings no attachment with it,
        // and extraction still reports success.
        EXPECT_TRUE(Extracted(handle).empty());
    }
}

}  // namespace

}  // namespace invoice_test
