// Document information, file ID, XMP metadata streams and their links through
// the document handle, against qpdf, pdfinfo and pikepdf.
#include <cstring>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "document/pdf_catalog.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_icc.h"
#include "objects/pdf_object.h"
#include "pdf_open_support.h"
#include "streams/pdf_stream.h"

namespace {

using pdftest::ByteSink;
using pdftest::CountingAllocator;
using pdftest::MessageLog;
using pdftest::OpenedDocument;

// Lookups take the namespace URI, not a prefix. These strings have to equal the xmlns values in
// the packets, such as xmlns:dc in kPacket, for a property to be found.
constexpr const char* kDc = "http://purl.org/dc/elements/1.1/";
constexpr const char* kPdfaId = "http://www.aiim.org/pdfa/ns/id/";
constexpr const char* kXmp = "http://ns.adobe.com/xap/1.0/";

// A document started empty with one Letter page, ended and checked on
// destruction.
struct NewDocument {
    // The allocator and the log are handed to the library by address. The destructor body ends the
    // document before the members are destroyed, so both still exist while the library releases
    // its blocks.
    CountingAllocator allocator;
    MessageLog log;
    PDF_Document_S* document = nullptr;

    // GoogleTest's fatal ASSERT_* macros cannot be used in a constructor, so a failed start is
    // recorded and the test body still runs. That is also why the destructor looks at document
    // before ending it.
    NewDocument() {
        EXPECT_EQ(0L,
                  PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                     CountingAllocator::free, &allocator, nullptr, nullptr,
                                     MessageLog::Callback, reinterpret_cast<intptr_t>(&log), 0));
        // Letter is 8.5 by 11 inches, so the box is given in inches. This single page is what
        // makes page index 0 valid and index 1 out of range in the page metadata checks.
        const double letter[4] = {0, 0, 8.5, 11};
        EXPECT_EQ(0L, PDF_Document_Add_Page(document, letter, 0, 0, nullptr, 1.0));
    }
    ~NewDocument() {
        if (document) {
            EXPECT_EQ(0L, PDF_Document_End(&document));
        }
        // Has to come after PDF_Document_End, because until then the document's own blocks are
        // still live and would be counted as leaks.
        EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks never released";
    }
    // The way from the handle to mainSection, where the tests read the trailer and the catalog
    // directly instead of through the handle functions.
    PDF_File_S* File() { return PdfDocumentFile(document); }
};

// Collects the exported file in memory. A failed export is recorded but the bytes written so far
// are still returned, so the caller's own checks run on them too.
std::string Export(PDF_Document_S* document) {
    ByteSink sink;
    EXPECT_EQ(0L, PDF_Document_Export_Document(document, pdftest::WriteBytes, &sink));
    return sink.text();
}

std::string Save(const paperon::test::ScopedTempDir& dir, const std::string& name,
                 const std::string& bytes) {
    std::string path = dir.file(name);
    paperon::test::writeFile(path, pdftest::Bytes(bytes));
    return path;
}

// Fills a request from pairs of bit number and text. The number is both the index in entries and
// the bit in selection: {0, "First"} and {5, "Producer A"} give entries[0], entries[5] and
// selection 1 + 32 = 33. The texts are held by keep, which must stay alive and unchanged as long
// as the content is used.
PDF_Info_Content_S Content(const std::vector<std::pair<int, std::string>>& texts,
                           std::vector<std::string>& keep) {
    PDF_Info_Content_S content{};
    // Without this, push_back could reallocate and move the strings. A short string keeps its
    // characters inside the object, so text pointers taken earlier would dangle. The reservation
    // covers the whole list only if keep arrives empty, as it does from the callers here.
    keep.reserve(texts.size());
    for (const auto& [bit, text] : texts) {
        keep.push_back(text);
        content.entries[bit].text = reinterpret_cast<unsigned char*>(keep.back().data());
        content.entries[bit].length = keep.back().size();
        content.selection |= 1u << bit;
    }
    return content;
}

// One property of the catalog's packet, read with a buffer of exactly its size.
std::string Property(PDF_Document_S* document, const char* ns, const char* name) {
    // With no buffer and a capacity of 0 the first call is a size query: for a value that exists
    // it leaves the needed size in length and returns an error status, which is expected and not
    // checked.
    uint64_t length = 0;
    long status = PDF_Document_Get_Metadata_Property(document, ns, name, nullptr, &length);
    // Length 0 with status 0 means there is no such property or no packet, and gives an empty
    // string. Length 0 with an error gives text such as "status -500", so a failed comparison
    // shows the code.
    if (length == 0) return status == 0 ? "" : "status " + std::to_string(status);
    // The capacity equals the value's size, so the second call fills the string completely and
    // adds no NUL to it.
    std::string value(length, '\0');
    EXPECT_EQ(0L, PDF_Document_Get_Metadata_Property(document, ns, name, value.data(), &length));
    return value;
}

// Reads one identifier from the trailer as hex digits, two per byte: a 16-byte identifier gives 32
// characters.
std::string IdHex(PDF_Document_S* document, uint64_t index) {
    PDF_Array_S* id = PDF_Trailer__Get_File_Id(PdfDocumentFile(document)->mainSection->trailer);
    // Resolves an indirect reference before testing the type. An entry that is no string comes
    // back null and is returned as empty text.
    auto* string = static_cast<PDF_String_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Array__Get_Data(id, index), PDF_DATA_STRING));
    return string ? pdftest::StringBytesHex(string) : "";
}

// Returns a value, so it cannot use ASSERT_*; a missing module is recorded here and the caller
// must stop on the empty string.
std::string Python() {
    std::string python = paperon::test::pythonWith("pikepdf");
    EXPECT_FALSE(python.empty()) << "pikepdf is not installed";
    return python;
}

// The whole claim of done: Info, XMP, ID, an sRGB output intent and PDF/A-2u
// set through the handle; qpdf finds nothing wrong, pikepdf reads the claim,
// pdfinfo's Info agrees with its own -meta output, and the Info dates are the
// packet's dates.
TEST(PdfFileMetadata, HandleBuiltPdfA2uDocumentInThePeers) {
    // A missing tool fails the test instead of skipping it, so a run without the peers cannot pass
    // unnoticed.
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    ASSERT_TRUE(paperon::test::hasTool("pdfinfo"));
    std::string python = Python();
    ASSERT_FALSE(python.empty());
    NewDocument built;
    std::vector<std::string> keep;
    // The title holds the UTF-8 bytes of an e with acute accent (C3 A9) and a Greek capital omega
    // (CE A9). PDFDocEncoding has the first but not the second, so Info must store this title as
    // Unicode text. Bit 2 is left out, so selection is 1 + 2 + 8 + 16 + 32 = 59.
    PDF_Info_Content_S content = Content({{0, "Caf\xC3\xA9 \xCE\xA9 report"},
                                          {1, "Ann Example"},
                                          {3, "scan, receipt"},
                                          {4, "paperon tests"},
                                          {5, "paperon pdf"}},
                                         keep);
    // The creation date is written on request. Without this flag the script below would find no
    // /CreationDate to compare with the packet.
    content.set_creation_date = 1;
    ASSERT_EQ(0L, PDF_Document_Set_Info(built.document, &content, PDF_INFO_UTF8));
    ASSERT_EQ(0L, PDF_Document_Set_PdfA_Output_Intent(built.document, PDF_PROFILE_SRGB));
    // Comes after Set_Info because the packet is made here from the Info entries: the author text
    // turns up as dc:creator below. The level gives pdfaid part 2 and conformance U.
    ASSERT_EQ(0L, PDF_Document_Update_XMP(built.document, PDF_PDFA_LEVEL_2U, 0));
    ASSERT_EQ(0L, PDF_Document_Set_ID(built.document));
    // Returns the object id of the linked metadata stream, not a status, so nonzero is the good
    // answer here.
    EXPECT_NE(0L, PDF_Document_Get_Metadata(built.document));
    EXPECT_EQ("2", Property(built.document, kPdfaId, "part"));
    EXPECT_EQ("U", Property(built.document, kPdfaId, "conformance"));
    EXPECT_EQ("Ann Example", Property(built.document, kDc, "creator"));
    // Answers yes or no as 1 or 0, unlike the status functions around it, where 0 means success.
    EXPECT_EQ(1L, PDF_Document_Has_Predefined_PdfA_Output_Intent(built.document, 0));

    paperon::test::ScopedTempDir dir;
    std::string path = Save(dir, "pdfa.pdf", Export(built.document));
    auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
    // qpdf exits with 3 when it has only warnings, so requiring 0 rules those out as well as
    // errors.
    EXPECT_EQ(0, check.exitCode) << check.output;
    EXPECT_NE(std::string::npos, check.output.find("No syntax or stream encoding errors"));

    std::string script = dir.file("read.py");
    // The script compares a PDF date with an XMP date. For D:20240102030405+01'00' and
    // 2024-01-02T03:04:05+01:00, d[2:16] is 20240102030405 and equals the first 14 digits of the
    // XMP text. The offset +01'00' becomes +01:00: after the replacement, then +01:00 without the
    // last colon, which equals x[19:]. Cutting at 14 digits keeps the offset's digits out of the
    // first comparison.
    paperon::test::writeFile(script, pdftest::Bytes(R"(import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
meta = pdf.open_metadata()
print("status", meta.pdfa_status)
print("title", meta.get("dc:title"))
print("producer", meta.get("pdf:Producer"))
print("tool", meta.get("xmp:CreatorTool"))
print("keywords", meta.get("pdf:Keywords"))
info = pdf.docinfo
for key, xmp in (("/CreationDate", "xmp:CreateDate"), ("/ModDate", "xmp:ModifyDate")):
    d = str(info[key])
    x = meta.get(xmp)
    digits = "".join(c for c in x if c.isdigit())
    print("date", key, d[2:16] == digits[:14], d[16:].replace("'", ":").rstrip(":") == x[19:])
intent = pdf.Root.OutputIntents[0]
print("intent", intent.S, intent.DestOutputProfile.N, len(intent.DestOutputProfile.read_bytes()))
print("id", pdf.trailer.ID[0] == pdf.trailer.ID[1], len(bytes(pdf.trailer.ID[0])))
)"));
    auto peer = paperon::test::runCommand(python + " '" + script + "' '" + path + "'");
    ASSERT_EQ(0, peer.exitCode) << peer.output;
    EXPECT_NE(std::string::npos, peer.output.find("status 2U")) << peer.output;
    EXPECT_NE(std::string::npos, peer.output.find("title Caf\xC3\xA9 \xCE\xA9 report"))
        << peer.output;
    EXPECT_NE(std::string::npos, peer.output.find("producer paperon pdf")) << peer.output;
    EXPECT_NE(std::string::npos, peer.output.find("tool paperon tests")) << peer.output;
    EXPECT_NE(std::string::npos, peer.output.find("keywords scan, receipt")) << peer.output;
    EXPECT_NE(std::string::npos, peer.output.find("date /CreationDate True True")) << peer.output;
    EXPECT_NE(std::string::npos, peer.output.find("date /ModDate True True")) << peer.output;
    // The size of the built-in sRGB profile is asked for with a null buffer; this size query
    // answers 0. The script prints the decoded length of the embedded profile, so the two numbers
    // agree only if the stream holds a profile of that size.
    uint64_t srgbLength = 0;
    ASSERT_EQ(
        0L, PDF_ICC__Get_Predefined(PDF_ICC_SRGB, nullptr, &srgbLength, nullptr, nullptr, nullptr));
    EXPECT_NE(std::string::npos,
              peer.output.find("intent /GTS_PDFA1 3 " + std::to_string(srgbLength)))
        << peer.output;
    // Set_ID wrote the same 16-byte string twice, so the script finds the two entries equal.
    EXPECT_NE(std::string::npos, peer.output.find("id True 16")) << peer.output;

    // The -enc option makes pdfinfo print UTF-8, so its output can be compared byte for byte with
    // the texts in keep.
    auto info = paperon::test::runCommand("pdfinfo -enc UTF-8 '" + path + "'");
    auto meta = paperon::test::runCommand("pdfinfo -meta '" + path + "'");
    ASSERT_EQ(0, info.exitCode) << info.output;
    ASSERT_EQ(0, meta.exitCode) << meta.output;
    for (const std::string& text : keep) {
        // keep follows the order of the list given to Content, not the bit numbers: keep[2] is the
        // text of bit 3. The chain turns that position into pdfinfo's label, with the last text
        // falling through to Producer.
        std::string key = text == keep[0]   ? "Title:"
                          : text == keep[1] ? "Author:"
                          : text == keep[2] ? "Keywords:"
                          : text == keep[3] ? "Creator:"
                                            : "Producer:";
        size_t at = info.output.find(key);
        ASSERT_NE(std::string::npos, at) << info.output;
        // Cuts out the one line starting at the label, so the text has to stand beside its own
        // label and not just somewhere in the output.
        std::string line = info.output.substr(at, info.output.find('\n', at) - at);
        EXPECT_NE(std::string::npos, line.find(text)) << line;
        EXPECT_NE(std::string::npos, meta.output.find(text)) << text << "\n" << meta.output;
    }
}

// Set_ID gives two equal identifiers; Update_ID keeps the first and renews
// the second; an ID that is not two strings is replaced by a new pair.
TEST(PdfFileMetadata, UpdateIdKeepsTheFirstString) {
    NewDocument built;
    ASSERT_EQ(0L, PDF_Document_Update_ID(built.document)) << "no ID yet: a new one";
    // 32 hex digits are 16 bytes. With no earlier identifier to keep, both entries get the same
    // new value.
    std::string first = IdHex(built.document, 0);
    EXPECT_EQ(32u, first.size());
    EXPECT_EQ(first, IdHex(built.document, 1));
    // Now there is a valid pair, so this call takes the other path: entry 0 stays and entry 1 gets
    // a new value of the same size.
    ASSERT_EQ(0L, PDF_Document_Update_ID(built.document));
    EXPECT_EQ(first, IdHex(built.document, 0));
    EXPECT_NE(first, IdHex(built.document, 1));
    EXPECT_EQ(32u, IdHex(built.document, 1).size());
    // Set_ID, unlike Update_ID, drops the first identifier too and starts again with an equal
    // pair.
    ASSERT_EQ(0L, PDF_Document_Set_ID(built.document));
    EXPECT_NE(first, IdHex(built.document, 0));
    EXPECT_EQ(IdHex(built.document, 0), IdHex(built.document, 1));

    // Three shapes that are not a pair of strings: an array with one string, a bare string, and an
    // array of two numbers. Even the good string <0011> in the first is not kept: it would give 4
    // hex digits, and 32 are expected.
    for (const char* malformed : {" /ID [<0011>]", " /ID (text)", " /ID [1 2]"}) {
        OpenedDocument opened(
            pdftest::ClassicFile(
                {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>"}, malformed),
            0);
        ASSERT_EQ(0L, opened.status) << malformed;
        ASSERT_EQ(0L, PDF_Document_Update_ID(opened.document));
        EXPECT_EQ(32u, IdHex(opened.document, 0).size()) << malformed;
        EXPECT_EQ(IdHex(opened.document, 0), IdHex(opened.document, 1)) << malformed;
    }
}

// A corpus file's first identifier survives Update_ID and export, as qpdf
// reads both files.
TEST(PdfFileMetadata, UpdateIdOnACorpusFileAsQpdfReadsIt) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    auto source = paperon::test::testdata(
        "pdfa-corpus/PDF_A-2b/6.1 File structure/6.1.3 File trailer/"
        "veraPDF test suite 6-1-3-t01-pass-a.pdf");
    // Reads an identifier from qpdf's printed trailer. The search starts at "/ID [" and moves to
    // the next '<' index + 1 times, so index 1 stops at the second string. The result keeps its
    // angle brackets; a file without an ID gives an empty string.
    auto trailerId = [](const std::string& path, size_t index) {
        auto shown = paperon::test::runCommand("qpdf --show-object=trailer '" + path + "'");
        size_t at = shown.output.find("/ID [");
        if (at == std::string::npos) return std::string();
        size_t open = at;
        for (size_t i = 0; i <= index; ++i) open = shown.output.find('<', open + 1);
        return shown.output.substr(open, shown.output.find('>', open) - open + 1);
    };
    // Stops the test if the source shows no identifier, since two empty strings would otherwise
    // compare equal below.
    std::string original = trailerId(source.string(), 0);
    ASSERT_FALSE(original.empty());
    OpenedDocument opened(pdftest::Text(paperon::test::readFile(source)), 0);
    ASSERT_EQ(0L, opened.status);
    ASSERT_EQ(0L, PDF_Document_Update_ID(opened.document));
    paperon::test::ScopedTempDir dir;
    std::string path = Save(dir, "updated.pdf", Export(opened.document));
    EXPECT_EQ(original, trailerId(path, 0));
    EXPECT_NE(trailerId(source.string(), 1), trailerId(path, 1));
    // 34 characters are 32 hex digits and the two brackets that trailerId leaves on.
    EXPECT_EQ(34u, trailerId(path, 1).size());
}

// The capacity given in *length is never written past: -15 with the size
// needed when the value does not fit, the value without NUL when it fits
// exactly, with a NUL when there is room.
TEST(PdfFileMetadata, MetadataPropertyHonoursTheCapacity) {
    NewDocument built;
    ASSERT_EQ(0L, PDF_Document_Update_XMP(built.document, PDF_PDFA_LEVEL_2B, 0));
    const std::string value = "2";
    // The value "2" is one byte. Capacity 0 is too small and leaves the buffer alone; 1 holds the
    // value without a NUL; 2 and 4 give the same bytes, so the rest of a larger buffer is not
    // padded. The explicit length 4 is needed because a string built from "2\0##" alone would end
    // at the NUL.
    const struct {
        uint64_t capacity;
        long status;
        std::string buffer;  // 4 bytes after the call, from "####"
    } rows[] = {
        {0, PDF_ERR_NAME_TOO_LONG, "####"},
        {1, 0, "2###"},
        {2, 0, std::string("2\0##", 4)},
        {4, 0, std::string("2\0##", 4)},
    };
    for (const auto& row : rows) {
        // Refilled for each row, so a '#' that survives shows a byte the call did not write.
        char buffer[4] = {'#', '#', '#', '#'};
        uint64_t length = row.capacity;
        EXPECT_EQ(row.status, PDF_Document_Get_Metadata_Property(built.document, kPdfaId, "part",
                                                                 buffer, &length))
            << row.capacity;
        // The length reported is that of the value without the NUL, and it is the same whether the
        // value was copied or refused.
        EXPECT_EQ(1u, length) << row.capacity;
        EXPECT_EQ(row.buffer, std::string(buffer, 4)) << row.capacity;
    }
    // A longer value and a buffer one byte short.
    std::string date = Property(built.document, kXmp, "MetadataDate");
    // Date and time to the second, as in 2024-01-02T03:04:05, take 19 characters. The check also
    // keeps size() - 1 below from wrapping round on an empty string.
    ASSERT_GE(date.size(), 19u);
    std::vector<char> shortBuffer(date.size() - 1, '#');
    uint64_t length = shortBuffer.size();
    EXPECT_EQ(PDF_ERR_NAME_TOO_LONG,
              PDF_Document_Get_Metadata_Property(built.document, kXmp, "MetadataDate",
                                                 shortBuffer.data(), &length));
    EXPECT_EQ(date.size(), length);
    // A value that does not fit is not cut short: no part of it is copied.
    EXPECT_EQ(std::string(shortBuffer.size(), '#'),
              std::string(shortBuffer.begin(), shortBuffer.end()));
    // A missing buffer copies nothing, whatever the capacity says.
    length = 100;
    EXPECT_EQ(PDF_ERR_NAME_TOO_LONG, PDF_Document_Get_Metadata_Property(built.document, kPdfaId,
                                                                        "part", nullptr, &length));
    EXPECT_EQ(1u, length);
    // Absent property, absent packet, missing arguments.
    char buffer[8] = {};
    length = sizeof buffer;
    // An absent property is not an error: the status is 0 and the length becomes 0.
    EXPECT_EQ(0L,
              PDF_Document_Get_Metadata_Property(built.document, kDc, "rights", buffer, &length));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_Document_Get_Metadata_Property(built.document, nullptr, "part", buffer, &length));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Get_Metadata_Property(built.document, kPdfaId, nullptr,
                                                                   buffer, &length));
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_Document_Get_Metadata_Property(built.document, kPdfaId, "part", buffer, nullptr));
    // A document whose packet was never made gives the same answer as a packet without the
    // property.
    NewDocument bare;
    length = sizeof buffer;
    EXPECT_EQ(0L,
              PDF_Document_Get_Metadata_Property(bare.document, kPdfaId, "part", buffer, &length));
    EXPECT_EQ(0u, length);
}

// Carries dc:format alone, while kMerged carries pdf:Producer alone. With no property in common,
// finding both after a merge shows that neither packet replaced the other.
const char* kPacket =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>application/pdf</dc:format>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

const char* kMerged =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"><pdf:Producer>merged in</pdf:Producer>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

// Merging a packet into a stream of a file: both packets' properties remain,
// and a wrong /Type or /Subtype is set with its warning, verbatim.
TEST(PdfFileMetadata, UpdateXmlStreamMergesAndMendsTypeAndSubtype) {
    const std::string packet = kPacket;
    // Each row is the start of a stream dictionary and the warnings it must cause. Their order
    // matters: when both entries are wrong, the one about Type comes before the one about Subtype.
    const struct {
        const char* entries;
        std::vector<std::string> warnings;
    } rows[] = {
        {"/Type/Metadata/Subtype/XML", {}},
        {"/Type/Metadata/Subtype/Text", {"Metadata Subtype is not XML. Will be changed to XML."}},
        {"/Subtype/XML", {"Metadata Type is missing or wrong. Will be changed to Metadata."}},
        {"/Type/XObject",
         {"Metadata Type is missing or wrong. Will be changed to Metadata.",
          "Metadata Subtype is not XML. Will be changed to XML."}},
    };
    for (const auto& row : rows) {
        // /Length counts the packet alone; the line break before endstream is outside it.
        std::string stream = "<<" + std::string(row.entries) + "/Length " +
                             std::to_string(packet.size()) + ">>\nstream\n" + packet +
                             "\nendstream";
        OpenedDocument opened(pdftest::ClassicFile({"<</Type/Catalog/Pages 2 0 R>>",
                                                    "<</Type/Pages/Kids[]/Count 0>>", stream}),
                              0);
        ASSERT_EQ(0L, opened.status) << row.entries;
        // The stream is the third body given to ClassicFile and so object 3. The handle functions
        // take the id that PDF_Object__ID returns, which the test reads instead of assuming it is
        // 3 as well.
        PDF_Object_S* object = PDF_Xref_Trailer__Get_Object(opened.File()->mainSection, 3);
        ASSERT_NE(nullptr, object);
        uint64_t id = PDF_Object__ID(object);
        // Drops whatever opening the file logged, so that the messages counted below come from the
        // update.
        opened.log.messages.clear();
        ASSERT_EQ(
            0L, PDF_Document_Update_XML_Stream(opened.document, id, kMerged, std::strlen(kMerged)))
            << row.entries;
        // Must be fatal, because the loop below indexes the logged messages up to the number of
        // expected ones.
        ASSERT_EQ(row.warnings.size(), opened.log.messages.size()) << row.entries;
        for (size_t i = 0; i < row.warnings.size(); ++i) {
            EXPECT_EQ(row.warnings[i], opened.log.messages[i].text);
            EXPECT_EQ(-96L, opened.log.messages[i].code);
            EXPECT_EQ(PDF_SEVERITY_WARNING, opened.log.messages[i].severity);
        }
        EXPECT_EQ(PDF_OBJECT_METADATA, PDF_Object__Type(object));
        // Only a metadata stream can be linked; this one is one now.
        ASSERT_EQ(0L, PDF_Document_Set_Metadata(opened.document, id));
        EXPECT_EQ(static_cast<long>(id), PDF_Document_Get_Metadata(opened.document));
        EXPECT_EQ("application/pdf", Property(opened.document, kDc, "format")) << row.entries;
        EXPECT_EQ("merged in",
                  Property(opened.document, "http://ns.adobe.com/pdf/1.3/", "Producer"));
        auto* dictionary = PDF_Stream__Dictionary(
            static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
                PDF_Object__Get_Data(object), PDF_DATA_STREAM)));
        // Gives an empty string for a key that is missing or whose value is no name, so such a
        // case fails the comparison instead of dereferencing null.
        auto name = [&](const char* key) {
            auto* value = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
                PDF_Dictionary__Get_Value(dictionary, key), PDF_DATA_NAME));
            return value ? std::string(PDF_Name__Get(value)) : std::string();
        };
        EXPECT_EQ("Metadata", name("Type"));
        EXPECT_EQ("XML", name("Subtype"));
    }
}

// What Update_XML_Stream, Add_XML_Stream and the links refuse, leaving the
// document as it was.
TEST(PdfFileMetadata, MetadataStreamsRefuseBadInput) {
    NewDocument built;
    // Starts as a nonzero value that is not a result, as refused does below, so the checks can
    // tell that the call wrote to it.
    uint64_t id = 99;
    ASSERT_EQ(0L, PDF_Document_Add_XML_Stream(built.document, kPacket, std::strlen(kPacket), &id));
    ASSERT_NE(0u, id);
    EXPECT_EQ(0L, PDF_Document_Get_Metadata(built.document)) << "created, not linked";
    // kMerged does not refer to the entity, so what is refused is the declaration itself and not
    // an expansion.
    const std::string doctype = "<!DOCTYPE x [<!ENTITY a \"aaaaaaaa\">]>" + std::string(kMerged);
    uint64_t refused = 99;
    EXPECT_EQ(PDF_ERR_XMP_PARSE, PDF_Document_Add_XML_Stream(built.document, doctype.data(),
                                                             doctype.size(), &refused));
    // A refused Add clears the id, so a caller cannot go on with a stale one.
    EXPECT_EQ(0u, refused);
    EXPECT_EQ(PDF_ERR_XMP_PARSE,
              PDF_Document_Update_XML_Stream(built.document, id, doctype.data(), doctype.size()));
    // The ten bytes are a start tag that is not closed, so this is refused as malformed XML.
    EXPECT_EQ(PDF_ERR_XMP_PARSE,
              PDF_Document_Update_XML_Stream(built.document, id, "<x:xmpmeta", 10));
    // Without a place for the new id, Add answers with a different code from the one Update gives
    // for its missing arguments.
    EXPECT_EQ(PDF_ERR_MISSING_BYTES,
              PDF_Document_Add_XML_Stream(built.document, kPacket, 10, nullptr));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Update_XML_Stream(built.document, 0, kMerged, 5));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Update_XML_Stream(built.document, id, nullptr, 5));
    // An id far beyond the few objects of this document. It is reported as not found, while id 0
    // above is a bad argument.
    EXPECT_EQ(PDF_ERR_OBJECT_NOT_FOUND,
              PDF_Document_Update_XML_Stream(built.document, 1u << 30, kMerged, 5));
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(built.File()->mainSection);
    uint64_t catalogId = PDF_Object__ID(catalog);
    // The catalog exists but is a dictionary, so Update has a separate code for it. Set_Metadata
    // below makes no such difference and answers "not found" both for the catalog and for an id
    // that does not exist.
    EXPECT_EQ(
        PDF_ERR_METADATA_NOT_STREAM,
        PDF_Document_Update_XML_Stream(built.document, catalogId, kMerged, std::strlen(kMerged)));
    EXPECT_EQ(PDF_ERR_OBJECT_NOT_FOUND, PDF_Document_Set_Metadata(built.document, catalogId));
    EXPECT_EQ(PDF_ERR_OBJECT_NOT_FOUND, PDF_Document_Set_Metadata(built.document, 1u << 30));
    ASSERT_EQ(0L, PDF_Document_Set_Metadata(built.document, id));
    EXPECT_EQ("application/pdf", Property(built.document, kDc, "format"))
        << "the refused packets left the stream as it was";
    // Id 0 is how a link is removed, for the document here and for a page below; it is an error
    // for Update_XML_Stream.
    ASSERT_EQ(0L, PDF_Document_Set_Metadata(built.document, 0));
    EXPECT_EQ(0L, PDF_Document_Get_Metadata(built.document));

    // Pages: link, read back, unlink; no such page; not a metadata stream.
    EXPECT_EQ(0L, PDF_Page_Get_Metadata(built.document, 0));
    ASSERT_EQ(0L, PDF_Page_Set_Metadata(built.document, 0, id));
    EXPECT_EQ(static_cast<long>(id), PDF_Page_Get_Metadata(built.document, 0));
    // Page indexes start at 0 and there is one page, so 1 is out of range. The setter reports
    // that, while the getter answers 0, the same as for a page with no metadata.
    EXPECT_EQ(PDF_ERR_INDEX, PDF_Page_Set_Metadata(built.document, 1, id));
    EXPECT_EQ(0L, PDF_Page_Get_Metadata(built.document, 1));
    EXPECT_EQ(PDF_ERR_OBJECT_NOT_FOUND, PDF_Page_Set_Metadata(built.document, 0, catalogId));
    // The refused link to the catalog left the earlier one in place.
    EXPECT_EQ(static_cast<long>(id), PDF_Page_Get_Metadata(built.document, 0));
    ASSERT_EQ(0L, PDF_Page_Set_Metadata(built.document, 0, 0));
    EXPECT_EQ(0L, PDF_Page_Get_Metadata(built.document, 0));
}

// Info written with a packet present is mirrored into it, removed entries
// included; without a packet Update_XMP at level 0 changes nothing but makes
// Info, and a level outside 0..8 is refused before anything changes.
TEST(PdfFileMetadata, InfoAndPacketStayInStep) {
    NewDocument built;
    // The bad levels come first, on a document that has no Info yet, so the null Info object shows
    // that a refused call created nothing.
    ASSERT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Update_XMP(built.document, 9, 0));
    ASSERT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Update_XMP(built.document, -1, 0));
    EXPECT_EQ(nullptr, PDF_Trailer__Get_Info_Object(built.File()->mainSection->trailer));
    ASSERT_EQ(0L, PDF_Document_Update_XMP(built.document, 0, 0));
    EXPECT_EQ(0L, PDF_Document_Get_Metadata(built.document)) << "no packet made for level 0";
    EXPECT_NE(nullptr, PDF_Trailer__Get_Info_Object(built.File()->mainSection->trailer));

    // Makes the packet that the following Set_Info calls are mirrored into.
    ASSERT_EQ(0L, PDF_Document_Update_XMP(built.document, PDF_PDFA_LEVEL_1B, 0));
    std::vector<std::string> keep;
    PDF_Info_Content_S content = Content({{0, "First"}, {5, "Producer A"}}, keep);
    ASSERT_EQ(0L, PDF_Document_Set_Info(built.document, &content, PDF_INFO_UTF8));
    EXPECT_EQ("First", Property(built.document, kDc, "title"));
    EXPECT_EQ("Producer A", Property(built.document, "http://ns.adobe.com/pdf/1.3/", "Producer"));
    // The modification date reaches the packet although content did not ask for a date; the
    // creation date needs set_creation_date.
    EXPECT_FALSE(Property(built.document, kXmp, "ModifyDate").empty());
    EXPECT_TRUE(Property(built.document, kXmp, "CreateDate").empty()) << "not asked for";

    // A selected entry with null text and length 0 means remove it. The producer is not selected
    // and so stays, as the read below confirms.
    PDF_Info_Content_S removal{};
    removal.selection = PDF_INFO_TITLE;
    ASSERT_EQ(0L, PDF_Document_Set_Info(built.document, &removal, PDF_INFO_UTF8));
    EXPECT_EQ("", Property(built.document, kDc, "title"));
    char title[16];
    PDF_Info_Content_S read{};
    // For reading, an entry's length is the buffer's capacity on the way in and the size of the
    // text on the way out. The removed title therefore comes back with length 0.
    read.selection = PDF_INFO_TITLE | PDF_INFO_PRODUCER;
    read.entries[0] = {reinterpret_cast<unsigned char*>(title), sizeof title};
    char producer[16];
    read.entries[5] = {reinterpret_cast<unsigned char*>(producer), sizeof producer};
    ASSERT_EQ(0L, PDF_Document_Get_Info_Content(built.document, &read, PDF_INFO_UTF8));
    EXPECT_EQ(0u, read.entries[0].length);
    EXPECT_EQ("Producer A", std::string(producer, read.entries[5].length));

    // The packet wins where both have a value when asked to.
    ASSERT_EQ(0L,
              PDF_Document_Update_XML_Stream(
                  built.document, static_cast<uint64_t>(PDF_Document_Get_Metadata(built.document)),
                  kMerged, std::strlen(kMerged)));
    // Info was written with "Producer A" and the merge has put "merged in" into the packet. The
    // last argument 1 makes the packet's value win, so the read below finds it in Info.
    ASSERT_EQ(0L, PDF_Document_Update_XMP(built.document, PDF_PDFA_LEVEL_1B, 1));
    // The earlier read left the text's size here, 10 for "Producer A", so the full capacity has to
    // be set again before the entry is reused.
    read.entries[5].length = sizeof producer;
    ASSERT_EQ(0L, PDF_Document_Get_Info_Content(built.document, &read, PDF_INFO_UTF8));
    EXPECT_EQ("merged in", std::string(producer, read.entries[5].length));
    EXPECT_EQ("1", Property(built.document, kPdfaId, "part"));
    EXPECT_EQ("B", Property(built.document, kPdfaId, "conformance"));
    // Level 0 takes the claim away again.
    ASSERT_EQ(0L, PDF_Document_Update_XMP(built.document, 0, 0));
    EXPECT_EQ("", Property(built.document, kPdfaId, "part"));
    // Starts at a nonzero value so the check shows that the call stored 0.
    long error = 5;
    EXPECT_EQ(0L, PDF_Document_Get_Meta_Data_Error(built.document, &error));
    EXPECT_EQ(0L, error);
    // 3 is not an accepted text encoding and is refused with a code of its own.
    EXPECT_EQ(PDF_ERR_ENCODING, PDF_Document_Set_Info(built.document, &content, 3));
}

// A catalog /Metadata that is no stream is refused by the update.
TEST(PdfFileMetadata, UpdateXmpRefusesAMetadataEntryThatIsNoStream) {
    // Object 3 has the right /Type but is a plain dictionary with no stream data, so there is no
    // packet to read or to update.
    OpenedDocument opened(
        pdftest::ClassicFile({"<</Type/Catalog/Pages 2 0 R/Metadata 3 0 R>>",
                              "<</Type/Pages/Kids[]/Count 0>>", "<</Type/Metadata>>"}),
        0);
    ASSERT_EQ(0L, opened.status);
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Update_XMP(opened.document, PDF_PDFA_LEVEL_2B, 0));
    // Reading finds no packet there.
    uint64_t length = 4;
    char buffer[4];
    // Reading is more lenient than updating: the same entry counts as no packet, with status 0 and
    // length 0.
    EXPECT_EQ(
        0L, PDF_Document_Get_Metadata_Property(opened.document, kPdfaId, "part", buffer, &length));
    EXPECT_EQ(0u, length);
}

// Packets in files are untrusted: one declaring entities is refused, and the
// update leaves the stream's bytes alone.
TEST(PdfFileMetadata, PacketsFromFilesPassTheXmpLimits) {
    // The entities are nested: a is 10 characters and b refers to it 10 times, so b would expand
    // to 100. kPacket follows and uses neither, so the declarations alone have to cause the
    // refusal.
    const std::string packet =
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
        std::string(kPacket);
    std::string stream = "<</Type/Metadata/Subtype/XML/Length " + std::to_string(packet.size()) +
                         ">>\nstream\n" + packet + "\nendstream";
    OpenedDocument opened(pdftest::ClassicFile({"<</Type/Catalog/Pages 2 0 R/Metadata 3 0 R>>",
                                                "<</Type/Pages/Kids[]/Count 0>>", stream}),
                          0);
    // The file itself opens normally; the packet is refused when a call needs to parse it.
    ASSERT_EQ(0L, opened.status);
    uint64_t length = 8;
    char buffer[8];
    // Unlike a missing packet, which reads as status 0, a refused one is reported to the reader,
    // with the length cleared.
    EXPECT_EQ(PDF_ERR_XMP_PARSE,
              PDF_Document_Get_Metadata_Property(opened.document, kDc, "format", buffer, &length));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(PDF_ERR_XMP_PARSE, PDF_Document_Update_XMP(opened.document, PDF_PDFA_LEVEL_2B, 0));
    EXPECT_EQ(
        PDF_ERR_XMP_PARSE,
        PDF_Document_Update_XML_Stream(
            opened.document, static_cast<uint64_t>(PDF_Document_Get_Metadata(opened.document)),
            kMerged, std::strlen(kMerged)));
    std::vector<std::string> keep;
    PDF_Info_Content_S content = Content({{0, "T"}}, keep);
    // Setting Info fails as well, because with a packet linked the new title has to be mirrored
    // into it.
    EXPECT_EQ(PDF_ERR_XMP_PARSE, PDF_Document_Set_Info(opened.document, &content, PDF_INFO_UTF8));
}

// Null and dead handles: -500 everywhere, except the two Get_Metadata
// entries (the value -500), Has_Predefined (0) and Equal (1).
TEST(PdfFileMetadata, NullAndDeadHandles) {
    NewDocument built;
    // The first 8 bytes of a document are the mark that tells a live handle from a dead one. They
    // are saved here so they can be cleared and put back.
    auto* tag = reinterpret_cast<uint64_t*>(built.document);
    const uint64_t saved = *tag;
    // The first pass uses a null handle while built.document keeps its mark and stays live. The
    // second pass clears the mark, so the same memory is seen as a dead handle.
    for (PDF_Document_S* handle : {static_cast<PDF_Document_S*>(nullptr), built.document}) {
        *tag = handle ? 0 : saved;
        // The block count is compared again at the end of the pass: a refused call must leave
        // nothing allocated or released behind.
        size_t blocks = built.allocator.live.size();
        PDF_Info_Content_S content{};
        // The output variables start at 7, and the checks for 0 below show that id, error, kind
        // and flag are cleared even when the handle is refused.
        uint64_t id = 7;
        long error = 7;
        char buffer[4];
        uint64_t length = 4;
        int kind = 7, flag = 7;
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Set_Info(handle, &content, 1));
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Set_ID(handle));
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Update_ID(handle));
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Update_XMP(handle, 4, 0));
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Get_Meta_Data_Error(handle, &error));
        EXPECT_EQ(0L, error);
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Add_XML_Stream(handle, kPacket, 10, &id));
        EXPECT_EQ(0u, id);
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Update_XML_Stream(handle, 1, kPacket, 10));
        // Id 0 would be a valid request to unlink, so the error comes from the handle alone.
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Set_Metadata(handle, 0));
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Get_Metadata(handle));
        EXPECT_EQ(PDF_ERR_ARGUMENT,
                  PDF_Document_Get_Metadata_Property(handle, kDc, "title", buffer, &length));
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Page_Set_Metadata(handle, 0, 0));
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Page_Get_Metadata(handle, 0));
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Set_PdfA_Output_Intent(handle, 0));
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Get_PdfA_Output_Intent(handle, &kind, &id));
        EXPECT_EQ(0, kind);
        EXPECT_EQ(0L, PDF_Document_Has_Predefined_PdfA_Output_Intent(handle, 0));
        // Called in both orders, so the bad handle is tried as either argument. In the second pass
        // both arguments are the same dead document.
        EXPECT_EQ(1L, PDF_Document_Equal_PdfA_Output_Intents(handle, built.document));
        EXPECT_EQ(1L, PDF_Document_Equal_PdfA_Output_Intents(built.document, handle));
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Copy_PdfA_Output_Intent(handle, built.document));
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Copy_CMYKIntent_to_Resources(handle, &flag));
        EXPECT_EQ(0, flag);
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Page_Set_Colors_To_Intent(handle, 0));
        EXPECT_EQ(blocks, built.allocator.live.size());
    }
    *tag = saved;
    // The mark is back, so the first handle is live and the null second one alone causes the
    // refusal. Putting it back also lets the destructor end the document and release its blocks.
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Copy_PdfA_Output_Intent(built.document, nullptr));
}

// While an encrypted file is not decrypted its metadata stays untouched.
TEST(PdfFileMetadata, LockedFileAnswers240) {
    std::string encrypted =
        pdftest::Text(paperon::test::readFile(paperon::test::testdata("pdf-corpus/enc-R3,V2.pdf")));
    OpenedDocument opened(encrypted, 2);
    // Opening succeeds although the file is still locked; the lock shows in the calls that follow.
    ASSERT_EQ(0L, opened.status);
    PDF_Info_Content_S content{};
    content.selection = PDF_INFO_TITLE;
    uint64_t id = 0, length = 4;
    char buffer[4];
    int kind = 0, flag = 0;
    EXPECT_EQ(PDF_ERR_LOCKED, PDF_Document_Set_Info(opened.document, &content, 1));
    EXPECT_EQ(PDF_ERR_LOCKED, PDF_Document_Set_ID(opened.document));
    EXPECT_EQ(PDF_ERR_LOCKED, PDF_Document_Update_ID(opened.document));
    EXPECT_EQ(PDF_ERR_LOCKED, PDF_Document_Update_XMP(opened.document, 4, 0));
    // The ten bytes are an unfinished tag that would not parse, yet the answer is the lock, which
    // therefore takes precedence over the packet's contents. The update below is the same.
    EXPECT_EQ(PDF_ERR_LOCKED, PDF_Document_Add_XML_Stream(opened.document, kPacket, 10, &id));
    EXPECT_EQ(PDF_ERR_LOCKED, PDF_Document_Update_XML_Stream(opened.document, 1, kPacket, 10));
    EXPECT_EQ(PDF_ERR_LOCKED, PDF_Document_Set_Metadata(opened.document, 0));
    // A lock is not reported here: the result is 0, as when nothing is linked, while a null or
    // dead handle gives -500. Has_Predefined below also answers a plain 0.
    EXPECT_EQ(0L, PDF_Document_Get_Metadata(opened.document));
    EXPECT_EQ(PDF_ERR_LOCKED,
              PDF_Document_Get_Metadata_Property(opened.document, kDc, "title", buffer, &length));
    EXPECT_EQ(PDF_ERR_LOCKED, PDF_Page_Set_Metadata(opened.document, 0, 0));
    EXPECT_EQ(PDF_ERR_LOCKED, PDF_Document_Set_PdfA_Output_Intent(opened.document, 0));
    EXPECT_EQ(PDF_ERR_LOCKED, PDF_Document_Get_PdfA_Output_Intent(opened.document, &kind, &id));
    EXPECT_EQ(0L, PDF_Document_Has_Predefined_PdfA_Output_Intent(opened.document, 0));
    EXPECT_EQ(PDF_ERR_LOCKED, PDF_Document_Copy_CMYKIntent_to_Resources(opened.document, &flag));
    EXPECT_EQ(PDF_ERR_LOCKED, PDF_Page_Set_Colors_To_Intent(opened.document, 0));
}

}  // namespace

namespace {

// Every allocation of a whole metadata run refused in turn: each answers -7
// (or the run goes on), and ending the document leaves nothing allocated.
TEST(PdfFileMetadata, EveryRefusedAllocationIsReportedAndReleased) {
    // The lambda is one complete run with its own document and the allocator it is given. It has
    // to release everything before returning, whichever step failed.
    paperon::test::SweepAllocationFailures(
        [](CountingAllocator& allocator) -> long {
            PDF_Document_S* document = nullptr;
            long status = PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                             CountingAllocator::free, &allocator, nullptr, nullptr,
                                             nullptr, 0, 0);
            // When the start itself fails there is no document to end, so the status goes straight
            // back to the sweep.
            if (status != 0) return status;
            const double letter[4] = {0, 0, 8.5, 11};
            std::vector<std::string> keep;
            PDF_Info_Content_S content = Content({{0, "T\xC3\xA9"}, {5, "P"}}, keep);
            content.set_creation_date = 1;
            uint64_t id = 0;
            int copied = 0;
            // From here the first error makes the later steps be skipped, but control still
            // reaches PDF_Document_End. An early return would leave the document's blocks live.
            status = PDF_Document_Add_Page(document, letter, 0, 0, nullptr, 1.0);
            if (status == 0) status = PDF_Document_Set_Info(document, &content, PDF_INFO_UTF8);
            if (status == 0) status = PDF_Document_Set_PdfA_Output_Intent(document, 0);
            if (status == 0) status = PDF_Document_Update_XMP(document, PDF_PDFA_LEVEL_2U, 0);
            // A packet exists by now, so this second Set_Info also goes through the mirroring into
            // XMP, which the first call had no packet for.
            if (status == 0) status = PDF_Document_Set_Info(document, &content, PDF_INFO_UTF16);
            if (status == 0) status = PDF_Document_Update_ID(document);
            if (status == 0)
                status = PDF_Document_Add_XML_Stream(document, kPacket, std::strlen(kPacket), &id);
            if (status == 0)
                status =
                    PDF_Document_Update_XML_Stream(document, id, kMerged, std::strlen(kMerged));
            // Uses the id that Add_XML_Stream stored; the chain of status checks ensures it is
            // reached only after that call succeeded.
            if (status == 0) status = PDF_Page_Set_Metadata(document, 0, id);
            if (status == 0) status = PDF_Page_Set_Colors_To_Intent(document, 0);
            if (status == 0) status = PDF_Document_Copy_CMYKIntent_to_Resources(document, &copied);
            if (status != 0) {
                // A refused allocation may surface in any step, but must come out as out of memory
                // and not as a parse or argument error caused by half-built data.
                EXPECT_EQ(PDF_ERR_OUT_OF_MEMORY, status);
            }
            // Ending must succeed even after a failed step, since it is what releases the partly
            // built objects.
            EXPECT_EQ(0L, PDF_Document_End(&document));
            return status;
        },
        PDF_ERR_OUT_OF_MEMORY);
}

}  // namespace
