// Electronic invoices: the profile table, the XMP texts, the XML reader and
// its refusals (entity declarations, wrong roots, long fields), the date
// check, and an embedded Factur-X invoice as pdfdetach and pikepdf read it.
#include "document/pdf_invoice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "classic_pdf.h"
#include "pdf_open_support.h"
#include "support/pdf_memory.h"

namespace pdf_invoice_test {

namespace {

using paperon::test::runCommand;
using pdftest::ByteSink;
using pdftest::ByteSource;
using pdftest::OpenedDocument;

const char kFacturXNamespace[] = "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100";

// A small Factur-X (CII D16B) invoice: its context, header and a trade part
// the reader skips.
std::string FacturX(const std::string& guideline, const std::string& date,
                    const std::string& format = " format=\"102\"",
                    const std::string& root = "rsm:CrossIndustryInvoice",
                    const std::string& space = kFacturXNamespace) {
    // Three ram:ID elements stand under different parents: A1 for the business process, then the
    // guideline, then the invoice number. The reader must go by the parent, since the first ram:ID
    // would give A1 as the guideline. The XML declaration and its newline are 39 bytes, which
    // other tests cut off with substr(39) to put a DOCTYPE in front, so a change here must be made
    // there too.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " xmlns:rsm=\"" + space +
           "\" xmlns:ram=\"urn:un:unece:uncefact:data:standard:"
           "ReusableAggregateBusinessInformationEntity:100\" xmlns:udt=\"urn:un:unece:uncefact:"
           "data:standard:UnqualifiedDataType:100\">\n"
           "  <rsm:ExchangedDocumentContext>\n"
           "    <ram:BusinessProcessSpecifiedDocumentContextParameter><ram:ID>A1</ram:ID>"
           "</ram:BusinessProcessSpecifiedDocumentContextParameter>\n"
           "    <ram:GuidelineSpecifiedDocumentContextParameter>\n"
           "      <ram:ID>" +
           guideline +
           "</ram:ID>\n"
           "    </ram:GuidelineSpecifiedDocumentContextParameter>\n"
           "  </rsm:ExchangedDocumentContext>\n"
           "  <rsm:ExchangedDocument>\n"
           "    <ram:ID>INV-2026-17</ram:ID>\n"
           "    <ram:TypeCode>380</ram:TypeCode>\n"
           "    <ram:IssueDateTime><udt:DateTimeString" +
           format + ">" + date +
           "</udt:DateTimeString></ram:IssueDateTime>\n"
           "  </rsm:ExchangedDocument>\n"
           "  <rsm:SupplyChainTradeTransaction><ram:ApplicableHeaderTradeSettlement>"
           "<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>"
           "</ram:ApplicableHeaderTradeSettlement></rsm:SupplyChainTradeTransaction>\n"
           "</" +
           root + ">\n";
}

// This syntax uses other element names, SpecifiedExchangedDocumentContext and
// HeaderExchangedDocument, for the parents of the same values. Its date has format 610 and six
// digits, a year and month without a day.
const char kZugferd[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<rsm:CrossIndustryDocument xmlns:rsm=\"urn:ferd:CrossIndustryDocument:invoice:1p0\" "
    "xmlns:ram=\"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:"
    "12\" xmlns:udt=\"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:15\">"
    "<rsm:SpecifiedExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter>"
    "<ram:ID>urn:ferd:CrossIndustryDocument:invoice:1p0:comfort</ram:ID>"
    "</ram:GuidelineSpecifiedDocumentContextParameter></rsm:SpecifiedExchangedDocumentContext>"
    "<rsm:HeaderExchangedDocument><ram:ID>RE1337</ram:ID><ram:IssueDateTime>"
    "<udt:DateTimeString format=\"610\">201303</udt:DateTimeString></ram:IssueDateTime>"
    "</rsm:HeaderExchangedDocument></rsm:CrossIndustryDocument>";

// googletest builds a new fixture for each test, so data starts zeroed there, but Parse calls
// within one test write to the same record.
class PdfInvoice : public pdftest::PdfTest {
  protected:
    long Parse(const std::string& xml) {
        return PDF_Zugferd__Parse_Xml(memory, reinterpret_cast<const unsigned char*>(xml.data()),
                                      xml.size(), &data);
    }
    PDF_Zugferd_Data_S data{};
};

TEST_F(PdfInvoice, ProfilesTriedInTableOrder) {
    // Rows that share a beginning show why the order matters. The identifier ending in
    // 1p0:extended also begins with urn:cen.eu:en16931:2017, so if the shorter entry matched
    // first, EXTENDED would come out as EN 16931. The shorter entry must still accept longer
    // texts, as the row ending in xrechnung_3.0 shows, while the same text cut by one character,
    // ending in 201, is refused.
    const struct {
        const char* guideline;
        long status;
        // 0 goes with ZUGFeRD-invoice.xml and 1 with factur-x.xml; the same numbers choose the
        // schema text and the XMP prefix in the tests below.
        int kind;
        const char* file;
        const char* level;
    } rows[] = {
        {"urn:ferd:CrossIndustryDocument:invoice:1p0:basic", 0, 0, "ZUGFeRD-invoice.xml", "BASIC"},
        {"urn:ferd:CrossIndustryDocument:invoice:1p0:comfort", 0, 0, "ZUGFeRD-invoice.xml",
         "COMFORT"},
        {"urn:ferd:CrossIndustryDocument:invoice:1p0:extended", 0, 0, "ZUGFeRD-invoice.xml",
         "EXTENDED"},
        {"urn:factur-x.eu:1p0:minimum", 0, 1, "factur-x.xml", "MINIMUM"},
        {"urn:factur-x.eu:1p0:basicwl", 0, 1, "factur-x.xml", "BASIC WL"},
        {"urn:factur-x.eu:1p0:basic", 0, 1, "factur-x.xml", "BASIC"},
        {"urn:cen.eu:en16931:2017:conformant:factur-x.eu:1p0:extended", 0, 1, "factur-x.xml",
         "EXTENDED"},
        {"urn:cen.eu:en16931:2017", 0, 1, "factur-x.xml", "EN 16931"},
        {"urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0", 0, 1,
         "factur-x.xml", "EN 16931"},
        {"urn:cen.eu:en16931:201", PDF_ERR_INVOICE, 0, "", ""},
        {"urn:factur-x.eu:1p0:other", PDF_ERR_INVOICE, 0, "", ""},
        {"", PDF_ERR_INVOICE, 0, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.guideline);
        const char* level = nullptr;
        const char* file = nullptr;
        size_t length = 0;
        // -1 is neither kind, so a 0 in the ZUGFeRD rows can only have been written by the call.
        int kind = -1;
        EXPECT_STATUS(row.status, PDF_Zugferd__Get_XML_File_Embedding_Information(
                                      row.guideline, &level, &kind, &file, &length));
        // Refused rows stop here, so their empty file and level are never compared.
        if (row.status != 0) continue;
        EXPECT_EQ(row.kind, kind);
        EXPECT_STREQ(row.file, file);
        // This length leaves out the terminator: 12 for factur-x.xml, 19 for ZUGFeRD-invoice.xml.
        EXPECT_EQ(std::strlen(row.file), length);
        EXPECT_STREQ(row.level, level);
    }
    const char* level = nullptr;
    const char* file = nullptr;
    size_t length = 0;
    int kind = 0;
    // A null guideline is a wrong argument, whereas the empty string in the last row is a text
    // that names no profile, hence the different code.
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Zugferd__Get_XML_File_Embedding_Information(
                                        nullptr, &level, &kind, &file, &length));
}

TEST_F(PdfInvoice, SchemaTextsWellFormed) {
    const char* text = nullptr;
    size_t length = 0;
    ASSERT_STATUS_OK(PDF_Zugferd__Get_Xmp_Extension_Schema(&text, &length, 0));
    // Unlike the file name's length, this one counts the terminating zero: 1963 for a text of 1962
    // characters, and 1985 for 1984 below.
    EXPECT_EQ(1963u, length);
    EXPECT_EQ(1962u, std::strlen(text));
    std::string zugferd = text;
    ASSERT_STATUS_OK(PDF_Zugferd__Get_Xmp_Extension_Schema(&text, &length, 1));
    EXPECT_EQ(1985u, length);
    EXPECT_EQ(1984u, std::strlen(text));
    std::string facturX = text;
    EXPECT_STATUS(PDF_ERR_INVOICE, PDF_Zugferd__Get_Xmp_Extension_Schema(&text, &length, 2));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Zugferd__Get_Xmp_Extension_Schema(nullptr, &length, 0));
    EXPECT_NE(
        std::string::npos,
        facturX.find("<pdfaSchema:schema>Factur-X PDFA Extension Schema</pdfaSchema:schema>"));
    EXPECT_NE(std::string::npos, zugferd.find("<pdfaSchema:prefix>zf</pdfaSchema:prefix>"));
    // The lengths and texts above are checked with or without xmllint; a missing tool skips only
    // the parsing.
    if (!paperon::test::hasTool("xmllint")) GTEST_SKIP() << "xmllint missing";
    paperon::test::ScopedTempDir dir;
    for (const std::string& schema : {zugferd, facturX}) {
        std::string path = dir.file("schema.xml");
        paperon::test::writeFile(path, pdftest::Bytes(schema));
        auto result = runCommand("xmllint --noout '" + path + "'");
        EXPECT_EQ(0, result.exitCode) << result.output;
    }
}

TEST_F(PdfInvoice, PropertiesBuiltFromThreePieces) {
    char* text = nullptr;
    size_t length = 0;
    // 19 is the length of the name without a terminator, and the 0 before the level picks the zf
    // namespace. The text handed out is the caller's to free, with the same memory.
    ASSERT_STATUS_OK(PDF_Zugferd__Create_Xmp_Data(
        memory, &data, reinterpret_cast<const unsigned char*>("ZUGFeRD-invoice.xml"), 19, 1, &text,
        &length, 0, "COMFORT"));
    // Built from pointer and length: a length that counted the terminator, as the schema call's
    // does, would put a zero at the end and fail the comparison.
    std::string built(text, length);
    PDF_Memory_Free(memory, &text);
    EXPECT_EQ(
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"> <rdf:Description "
        "rdf:about=\"\" xmlns:zf=\"urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#\"> "
        "<zf:DocumentFileName>ZUGFeRD-invoice.xml</zf:DocumentFileName> "
        "<zf:DocumentType>INVOICE</zf:DocumentType> <zf:Version>1.0</zf:Version> "
        "<zf:ConformanceLevel>COMFORT</zf:ConformanceLevel> </rdf:Description> </rdf:RDF>",
        built);
    // A name in PDFDocEncoding arrives as UTF-8; markup characters are escaped.
    ASSERT_STATUS_OK(PDF_Zugferd__Create_Xmp_Data(
        memory, &data, reinterpret_cast<const unsigned char*>("a<\xE9>.xml"), 8, 0, &text, &length,
        1, "EN 16931"));
    // The name grows from 8 bytes to 15: E9 becomes the two bytes C3 A9, and each angle bracket
    // becomes a reference of four characters. Space reckoned from the name's own length would be
    // too short.
    built.assign(text, length);
    PDF_Memory_Free(memory, &text);
    EXPECT_NE(std::string::npos,
              built.find("<fx:DocumentFileName>a&lt;\xC3\xA9&gt;.xml</fx:DocumentFileName>"))
        << built;
    EXPECT_STATUS(PDF_ERR_INVOICE, PDF_Zugferd__Create_Xmp_Data(
                                       memory, &data, reinterpret_cast<const unsigned char*>("x"),
                                       1, 1, &text, &length, 2, "BASIC"));
    char buffer[8];
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Zugferd__Copy_XMP_Data(buffer, "", 0, "BASIC", 0));
}

TEST_F(PdfInvoice, ReadsBothSyntaxes) {
    ASSERT_STATUS_OK(Parse(FacturX("urn:cen.eu:en16931:2017", "20261217")));
    EXPECT_STREQ("urn:cen.eu:en16931:2017", data.guideline);
    EXPECT_STREQ("INV-2026-17", data.number);
    EXPECT_STREQ("20261217", data.issueDate);
    EXPECT_EQ(102, data.dateFormat);
    ASSERT_STATUS_OK(Parse(kZugferd));
    EXPECT_STREQ("urn:ferd:CrossIndustryDocument:invoice:1p0:comfort", data.guideline);
    EXPECT_STREQ("RE1337", data.number);
    EXPECT_STREQ("201303", data.issueDate);
    EXPECT_EQ(610, data.dateFormat);
    // Text split by an entity reference is read whole.
    ASSERT_STATUS_OK(Parse(FacturX("urn:factur-x.eu:1p0:basic&#x77;l", "20261217", "")));
    // The reference &#x77; is the letter w. An XML parser may deliver such text in several pieces,
    // and a reader that kept only one of them would not yield basicwl.
    EXPECT_STREQ("urn:factur-x.eu:1p0:basicwl", data.guideline);
    // Without a format attribute the value is 0. The record held 610 from the parse before, so the
    // reader must reset the field and not merely leave it alone.
    EXPECT_EQ(0, data.dateFormat);
    // Exactly 255 bytes fit.
    ASSERT_STATUS_OK(Parse(FacturX(std::string(255, 'u'), "20261217")));
    // RefusedXml tries 256 bytes and expects a refusal, not a shortened text.
    EXPECT_EQ(255u, std::strlen(data.guideline));
}

TEST_F(PdfInvoice, RefusedXml) {
    // Each level repeats the one before ten times, so lol9 stands for 100 million copies of lol,
    // or 300 million bytes. RefusedInvoicesEmbedNothing shows that a declaration is refused even
    // when its entity is never used.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
        "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
        "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
        "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
        "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
        "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
        "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>"
        "<rsm:CrossIndustryInvoice xmlns:rsm=\"" +
        std::string(kFacturXNamespace) + "\">&lol9;</rsm:CrossIndustryInvoice>";
    // substr(39) drops the declaration that FacturX writes, because an XML declaration may stand
    // only at the very start. The entity sits in the guideline, so a parser that resolved it would
    // bring file contents into the record.
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>" +
        FacturX("&secret;", "20261217").substr(39);
    // The cut at 300 bytes falls inside the root's start tag, in its last namespace value, so that
    // row has no complete element at all.
    const struct {
        const char* what;
        std::string xml;
    } rows[] = {
        {"billion laughs", laughs},
        {"external entity", external},
        {"UBL root", FacturX("urn:cen.eu:en16931:2017", "20261217", "", "Invoice",
                             "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2")},
        {"right name, no namespace",
         "<CrossIndustryInvoice><ExchangedDocument/></CrossIndustryInvoice>"},
        {"256-byte identifier", FacturX(std::string(256, 'u'), "20261217")},
        {"256-byte date", FacturX("urn:cen.eu:en16931:2017", std::string(256, '1'))},
        {"truncated", FacturX("urn:cen.eu:en16931:2017", "20261217").substr(0, 300)},
        {"not XML", "%PDF-1.4"},
        {"empty", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_STATUS(PDF_ERR_INVOICE_XML, Parse(row.xml));
        // The guideline must be empty even where it was readable: in the 256-byte date row a valid
        // one precedes the date in the document, so a refusal may not leave a half-filled record.
        EXPECT_EQ(0, data.guideline[0]);
    }
}

TEST_F(PdfInvoice, IssueDates) {
    // Format 102 takes eight digits, 610 takes six, and 0, the value for a missing attribute,
    // takes either length but not seven. 2013a305 has the right length and fails on its letter.
    // 616 fails although the date has eight digits, so an unlisted format is not treated like a
    // missing one.
    const struct {
        const char* date;
        int64_t format;
        long status;
    } rows[] = {
        {"20130305", 102, 0},
        {"201303", 102, PDF_ERR_INVOICE},
        {"2013035", 102, PDF_ERR_INVOICE},
        {"201303", 610, 0},
        {"20130305", 610, PDF_ERR_INVOICE},
        {"20130305", 0, 0},
        {"201303", 0, 0},
        {"2013030", 0, PDF_ERR_INVOICE},
        {"2013a305", 102, PDF_ERR_INVOICE},
        {"20130305", 616, PDF_ERR_INVOICE},
        {"", 0, PDF_ERR_INVOICE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.date) + " format " + std::to_string(row.format));
        // Zeroed for each row and filled by hand, so the date check is tested without the XML
        // reader.
        PDF_Zugferd_Data_S record{};
        std::strcpy(record.issueDate, row.date);
        record.dateFormat = row.format;
        EXPECT_STATUS(row.status, PdfZugferdCheckDate(&record));
    }
}

std::string OnePage() {
    // The references rely on ClassicFile numbering the strings from 1 in the given order: 2 0 R is
    // the page tree, 3 0 R the page.
    return pdftest::ClassicFile({"<</Type/Catalog/Pages 2 0 R>>",
                                 "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>"});
}

TEST(PdfInvoiceEmbedding, FacturXReadByPeers) {
    OpenedDocument opened(OnePage(), 0);
    ASSERT_STATUS_OK(opened.status);
    std::string xml = FacturX("urn:cen.eu:en16931:2017", "20261217");
    ByteSource source(xml);
    uint64_t id = 0;
    // The invoice is pulled through ReadBytes with its size given beforehand. Neither profile nor
    // file name is passed in; both have to follow from the guideline in the XML.
    ASSERT_STATUS_OK(
        PDF_Document_Embed_Zugferd(opened.document, pdftest::ReadBytes, &source, xml.size(), &id));
    ASSERT_NE(0u, id);
    ByteSink sink;
    ASSERT_STATUS_OK(PDF_Document_Export_Document(opened.document, pdftest::WriteBytes, &sink));
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("invoice.pdf");
    paperon::test::writeFile(path, sink.bytes);
    if (paperon::test::hasTool("pdfdetach")) {
        EXPECT_EQ("1 embedded files\n1: factur-x.xml\n",
                  runCommand("pdfdetach -list '" + path + "'").output);
        std::string saved = dir.file("saved.xml");
        runCommand("pdfdetach -save 1 -o '" + saved + "' '" + path + "'");
        // The invoice must come back byte for byte, not parsed and written anew.
        EXPECT_EQ(xml, pdftest::Text(paperon::test::readFile(saved)));
    }
    std::string python = paperon::test::pythonWith("pikepdf");
    // This stands after the pdfdetach checks, which therefore run even when pikepdf is missing.
    if (python.empty()) GTEST_SKIP() << "pikepdf is not installed (Debian package python3-pikepdf)";
    std::string script = dir.file("read.py");
    // The script reaches the invoice through AF, the catalog's list of associated files. Metadata
    // keys carry their namespace in braces; the raw bytes are searched as well, because the
    // extension schema is not one of the four properties.
    paperon::test::writeFile(script, pdftest::Bytes(R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
af = pdf.Root.AF[0]
print(str(af.F), str(af.UF), str(af.AFRelationship), str(af.EF.F.Subtype))
fx = '{urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#}'
with pdf.open_metadata() as meta:
    for key in ('DocumentFileName', 'DocumentType', 'Version', 'ConformanceLevel'):
        print(key, meta.get(fx + key))
raw = pdf.Root.Metadata.read_bytes().decode('utf-8')
print('Factur-X PDFA Extension Schema' in raw, 'pdfaExtension:schemas' in raw)
)"));
    auto read = runCommand(python + " '" + script + "' '" + path + "'");
    // The whole output is compared, so a script that stops early fails here too.
    EXPECT_EQ(
        "factur-x.xml factur-x.xml /Alternative /text/xml\n"
        "DocumentFileName factur-x.xml\nDocumentType INVOICE\nVersion 1.0\n"
        "ConformanceLevel EN 16931\nTrue True\n",
        read.output);
}

TEST(PdfInvoiceEmbedding, RefusedInvoicesEmbedNothing) {
    // The statuses tell the stages apart: the entity declaration is refused by the XML reader,
    // while the seven-digit date and the unknown profile are well-formed XML and fail at the later
    // checks.
    const struct {
        const char* what;
        std::string xml;
        long status;
    } rows[] = {
        {"seven-digit date", FacturX("urn:cen.eu:en16931:2017", "2026121"), PDF_ERR_INVOICE},
        {"unknown profile", FacturX("urn:example:profile:2020:x", "20261217"), PDF_ERR_INVOICE},
        {"entity declaration",
         "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"b\">]>" +
             FacturX("urn:cen.eu:en16931:2017", "20261217").substr(39),
         PDF_ERR_INVOICE_XML},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row has a new document, so an attachment left by one row could not be counted in
        // another.
        OpenedDocument opened(OnePage(), 0);
        ASSERT_STATUS_OK(opened.status);
        ByteSource source(row.xml);
        // Neither 7 nor the 9 below is an expected result; both must be overwritten with 0, by the
        // refused call and by the count.
        uint64_t id = 7;
        EXPECT_STATUS(row.status, PDF_Document_Embed_Zugferd(opened.document, pdftest::ReadBytes,
                                                             &source, row.xml.size(), &id));
        EXPECT_EQ(0u, id);
        uint64_t count = 9;
        ASSERT_STATUS_OK(PDF_Document_Get_Embedded_FileCount(opened.document, &count));
        EXPECT_EQ(0u, count);
    }
}

}  // namespace

}  // namespace pdf_invoice_test
