// Conversion to a PDF/A level and the claim check, through the public entries:
// the option word's packing, the levels that are refused without a change,
// encryption gone for good, the renewed ID, and the claim read back from XMP
// packets (valid, absent, invalid and unreadable ones).
#include "pdfa/pdf_pdfa_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/pdf_catalog.h"
#include "document/pdf_document_images_support.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_trailer.h"
#include "pdf_test_support.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace {

using pdfimages::BuiltDocument;

// Builds a minimal XMP packet whose rdf:Description holds the two pdfaid elements that make up a
// claim. An empty argument leaves its element out altogether, so ClaimPacket("2", "") has a part
// and no conformance element. The values are inserted unescaped and must not contain markup.
std::string ClaimPacket(const std::string& part, const std::string& conformance) {
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">" +
           (part.empty() ? "" : "<pdfaid:part>" + part + "</pdfaid:part>") +
           (conformance.empty() ? ""
                                : "<pdfaid:conformance>" + conformance + "</pdfaid:conformance>") +
           "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// The written form of a dictionary of the document.
std::string Written(PDF_File_S* file, PDF_Dictionary_S* dictionary) {
    // The sink lives until the text is returned, so it outlives the writer that is given its
    // address.
    pdftest::ByteSink sink;
    PDF_Write_Data_S* output = nullptr;
    // EXPECT is used here because the fatal ASSERT macros need a function returning void, and this
    // one returns a string.
    EXPECT_EQ(0L, PDF_Write_Data_New(&output, file->memory, pdftest::WriteBytes, &sink, nullptr));
    uint64_t length = 0;
    EXPECT_EQ(0L, PDF_Dictionary__Write(dictionary, file, nullptr, output, 0, &length));
    EXPECT_EQ(0L, PDF_Write_Data_Delete(&output, file->memory));
    return sink.text();
}

PDF_Dictionary_S* TrailerOf(PDF_File_S* file) {
    return PDF_Trailer__Get_Dictionary(file->mainSection->trailer);
}

// Returns a pointer into the live document. A conversion may change the catalog, so the tests
// fetch it again afterwards instead of keeping the pointer.
PDF_Dictionary_S* CatalogOf(PDF_File_S* file) {
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(catalog), PDF_DATA_DICTIONARY));
}

// The two identifiers of the trailer's ID, empty when there is none.
std::vector<std::string> FileId(PDF_File_S* file) {
    std::vector<std::string> id;
    PDF_Array_S* array = PDF_Trailer__Get_File_Id(file->mainSection->trailer);
    // A trailer without an ID gives a null array. Testing it in the condition ends the loop before
    // the element count is asked for, and the result stays empty.
    for (uint64_t i = 0; array && i < PDF_Array__Number_Of_Elements(array); ++i) {
        auto* string = static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Array__Get_Data(array, i), PDF_DATA_STRING));
        // Built from pointer and length because an identifier is binary and may hold zero bytes.
        // An element that is no string becomes an empty entry, so later ones keep their index.
        id.push_back(string ? std::string(reinterpret_cast<const char*>(PDF_String__Get(string)),
                                          PDF_String__Length_Plain(string))
                            : "");
    }
    return id;
}

TEST(PdfaConvertOptions, PacksTheOptionWord) {
    // Pins which option bits survive and where they land: bits 0 to 2 stay, bits 8 and 9 move down
    // by 5, bits 12 to 19 move down by 7, and the rest are dropped. So 0x300 becomes 0x18 and
    // 0x80000 becomes 0x1000, while 0xff307 holds exactly the 13 accepted bits and gives 0x1fff,
    // just as ~0 does.
    const struct {
        uint64_t options;
        uint16_t flags;
    } rows[] = {
        {0, 0},         {0x7, 0x7},        {0x300, 0x18},
        {0x100, 0x08},  {0x1000, 0x20},    {0x18, 0},
        {0xf8, 0},      {0xc00, 0},        {0x80000, 0x1000},
        {0x100000, 0},  {0xff307, 0x1fff}, {~0ull, 0x1fff},
        {0x2000, 0x40}, {0x4000, 0x80},    {0x8000, 0x100},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.flags, PdfAPackOptions(row.options)) << std::hex << row.options;
}

TEST(PdfaConvert, RefusedLevelsChangeNothing) {
    BuiltDocument d;
    // Encryption is switched on before the snapshots, so the loop can show that a refused call
    // leaves it on; an accepted conversion turns it off.
    ASSERT_EQ(0L, PDF_Document_Set_Property(d.document, PDF_PROPERTY_ENCRYPTION, 3));
    PDF_File_S* file = d.File();
    // Written text is compared rather than pointers, because a change made in place would leave
    // the pointers equal.
    std::string trailer = Written(file, TrailerOf(file));
    std::string catalog = Written(file, CatalogOf(file));
    // Besides values outside 1 to 8, the list holds 1, 3 and 6, which the claim table further down
    // reads as 1A, 2A and 3A. The claim check knows those levels, yet converting to them is
    // refused.
    for (long level : {0L, 1L, 3L, 6L, 9L, -1L, 100L}) {
        EXPECT_EQ(-132L, PDF_Document_Convert_To_PdfA(d.document, 0xff307, level)) << level;
        EXPECT_EQ(trailer, Written(file, TrailerOf(file))) << level;
        EXPECT_EQ(catalog, Written(file, CatalogOf(file))) << level;
        EXPECT_TRUE(file->encryptOnWrite) << level;
        EXPECT_EQ(3u, file->encryptionTypeToWrite) << level;
    }
    EXPECT_TRUE(d.log.messages.empty());
}

TEST(PdfaConvert, NullArgumentsAndDeadHandles) {
    // The starting values are nonzero so that a reset by the callee shows.
    long part = 7, level = 7;
    char letter = 'x';
    EXPECT_EQ(-500L, PDF_Document_Convert_To_PdfA(nullptr, 0, PDF_PDFA_LEVEL_2B));
    EXPECT_EQ(-500L, PDF_Document_Check_PDFA_Notification(nullptr, &part, &letter, &level));
    // The level is set to 0 even though the call failed on the null document.
    EXPECT_EQ(0, level);
    BuiltDocument d;
    EXPECT_EQ(-500L, PDF_Document_Check_PDFA_Notification(d.document, nullptr, &letter, &level));
    EXPECT_EQ(-500L, PDF_Document_Check_PDFA_Notification(d.document, &part, nullptr, &level));
    EXPECT_EQ(-500L, PDF_File__Convert_To_PdfA(nullptr, nullptr));
    PDF_PdfA_Context_S context{PDF_PDFA_LEVEL_2B, 0};
    EXPECT_EQ(-500L, PDF_File__Convert_To_PdfA(d.File(), nullptr));
    EXPECT_EQ(-500L, PDF_File__Convert_To_PdfA(nullptr, &context));
}

TEST(PdfaConvert, ClaimOfTheXmpPacket) {
    // Levels 1 to 8 stand for 1A, 1B, 2A, 2U, 2B, 3A, 3U and 3B. A packet with both elements that
    // names no such pair gives -131 and level -1, but still returns what was read: "2x" yields
    // part 2. The letter is case-sensitive, so "2" with "b" fails. If either element is missing,
    // the result is the same as for no claim: status 0 and zeros.
    const struct {
        const char* part;
        const char* conformance;
        long status;
        long level;
        long partOut;
        char letterOut;
    } rows[] = {
        {"1", "A", 0, 1, 1, 'A'},     {"1", "B", 0, 2, 1, 'B'},     {"2", "A", 0, 3, 2, 'A'},
        {"2", "U", 0, 4, 2, 'U'},     {"2", "B", 0, 5, 2, 'B'},     {"3", "A", 0, 6, 3, 'A'},
        {"3", "U", 0, 7, 3, 'U'},     {"3", "B", 0, 8, 3, 'B'},     {"2", "b", -131, -1, 2, 'b'},
        {"4", "B", -131, -1, 4, 'B'}, {"1", "U", -131, -1, 1, 'U'}, {"2x", "B", -131, -1, 2, 'B'},
        {"2", "", 0, 0, 0, 0},        {"", "B", 0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.part) + "/" + row.conformance);
        BuiltDocument d;
        std::string packet = ClaimPacket(row.part, row.conformance);
        uint64_t id = 0;
        // The stream has to be added first, because Set_Metadata takes the id this call yields.
        ASSERT_EQ(0L, PDF_Document_Add_XML_Stream(d.document, packet.data(), packet.size(), &id));
        ASSERT_EQ(0L, PDF_Document_Set_Metadata(d.document, id));
        long part = 9, level = 9;
        char letter = '?';
        EXPECT_EQ(row.status,
                  PDF_Document_Check_PDFA_Notification(d.document, &part, &letter, &level));
        EXPECT_EQ(row.level, level);
        EXPECT_EQ(row.partOut, part);
        EXPECT_EQ(row.letterOut, letter);
        // The level pointer may be left out.
        EXPECT_EQ(row.status,
                  PDF_Document_Check_PDFA_Notification(d.document, &part, &letter, nullptr));
    }
    // A document without metadata is no error: the status is 0 and the outputs, preset to other
    // values, are overwritten with 0.
    BuiltDocument none;
    long part = 9, level = 9;
    char letter = '?';
    EXPECT_EQ(0L, PDF_Document_Check_PDFA_Notification(none.document, &part, &letter, &level));
    EXPECT_EQ(0, part);
    EXPECT_EQ(0, letter);
    EXPECT_EQ(0, level);
}

TEST(PdfaConvert, UnreadablePacketByRepairLevel) {
    // 3 and 4 lie on either side of the limit: below 4 the parse error is returned as the status,
    // at 4 it is recorded and the check succeeds.
    for (int8_t repair : {0, 3, 4}) {
        // The cast is needed because an int8_t would be printed as a character.
        SCOPED_TRACE(static_cast<int>(repair));
        BuiltDocument d;
        std::string packet = ClaimPacket("2", "B");
        uint64_t id = 0;
        ASSERT_EQ(0L, PDF_Document_Add_XML_Stream(d.document, packet.data(), packet.size(), &id));
        ASSERT_EQ(0L, PDF_Document_Set_Metadata(d.document, id));
        PDF_File_S* file = d.File();
        PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
        PDF_Object_S* metadata = PDF_Catalog__Get_Metadata(catalog, file);
        ASSERT_NE(nullptr, metadata);
        auto* stream = static_cast<PDF_Stream_S*>(
            PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(metadata), PDF_DATA_STREAM));
        // The markup stops inside the rdf:RDF start tag, so it is not well-formed XML. Swapping
        // the bytes of the existing stream keeps the catalog's reference to it intact.
        const std::string broken = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF";
        ASSERT_EQ(
            0L, PDF_Stream__Set_Stream(
                    stream, reinterpret_cast<const unsigned char*>(broken.data()), broken.size()));
        file->repairLevel = repair;
        long part = 9, level = 9, error = 0;
        char letter = '?';
        long status = PDF_Document_Check_PDFA_Notification(d.document, &part, &letter, &level);
        ASSERT_EQ(0L, PDF_Document_Get_Meta_Data_Error(d.document, &error));
        EXPECT_EQ(0, level);
        EXPECT_EQ(0, part);
        if (repair < 4) {
            EXPECT_LT(status, 0);
            // -131 is the answer for a packet that can be read but names no valid level, so an
            // unreadable one must give another code.
            EXPECT_NE(-131L, status);
            EXPECT_EQ(0, error);
            continue;
        }
        EXPECT_EQ(0L, status);
        EXPECT_LT(error, 0);
        // The packet now counts as absent.
        EXPECT_EQ(0L, PDF_Document_Get_Metadata(d.document));
        // A check starts by clearing the recorded error, and records it again.
        file->repairLevel = 0;
        // With the repair level back at 0, the same code comes back as the status and the recorded
        // error reads 0 afterwards.
        EXPECT_EQ(error, PDF_Document_Check_PDFA_Notification(d.document, &part, &letter, &level));
        long again = 0;
        ASSERT_EQ(0L, PDF_Document_Get_Meta_Data_Error(d.document, &again));
        EXPECT_EQ(0, again);
    }
}

TEST(PdfaConvert, ConvertedDocumentClaimsTheLevelWithARenewedId) {
    for (long level : {PDF_PDFA_LEVEL_1B, PDF_PDFA_LEVEL_2U, PDF_PDFA_LEVEL_2B, PDF_PDFA_LEVEL_3U,
                       PDF_PDFA_LEVEL_3B}) {
        SCOPED_TRACE(level);
        BuiltDocument d;
        // The document gets an ID first, so there is an old pair to compare with the one after
        // conversion.
        ASSERT_EQ(0L, PDF_Document_Set_ID(d.document));
        std::vector<std::string> before = FileId(d.File());
        ASSERT_EQ(2u, before.size());
        ASSERT_EQ(0L, PDF_Document_Convert_To_PdfA(d.document, 0xff307, level));
        long part = 0, claimed = 0;
        char letter = 0;
        ASSERT_EQ(0L, PDF_Document_Check_PDFA_Notification(d.document, &part, &letter, &claimed));
        EXPECT_EQ(level, claimed);
        // For example level 4 must come back as part 2 with letter U, and level 8 as part 3 with
        // letter B.
        EXPECT_EQ(level <= 2 ? 1 : level <= 5 ? 2 : 3, part);
        EXPECT_EQ(level == 4 || level == 7 ? 'U' : 'B', letter);
        std::vector<std::string> after = FileId(d.File());
        ASSERT_EQ(2u, after.size());
        // The first identifier stays the same for the life of the document; the second marks this
        // version of it and must change.
        EXPECT_EQ(before[0], after[0]);
        EXPECT_NE(before[1], after[1]);
        // Info is made and kept in step with the packet.
        EXPECT_NE(nullptr, PDF_Dictionary__Get_Value(TrailerOf(d.File()), "Info"));
        EXPECT_NE(0, PDF_Document_Get_Metadata(d.document));
    }
}

// The trailer is checked first: a key it may not hold stops the conversion
// before anything below it is looked at, with encryption already switched off;
// option bit 12 (fix flag 0x20) removes the key and the conversion goes on.
TEST(PdfaConvert, TrailerIsCheckedFirst) {
    BuiltDocument d;
    PDF_File_S* file = d.File();
    ASSERT_EQ(0L, PDF_Document_Set_Property(d.document, PDF_PROPERTY_ENCRYPTION, 3));
    ASSERT_EQ(0L, PDF_Dictionary__Add_Number(TrailerOf(file), file, "XRefStm", 0, 1234));
    d.log.messages.clear();
    EXPECT_EQ(-133L, PDF_Document_Convert_To_PdfA(d.document, 0, PDF_PDFA_LEVEL_2B));
    ASSERT_EQ(1u, d.log.messages.size());
    EXPECT_EQ("Unsupported entry 'XRefStm' found in Trailer.", d.log.messages[0].text);
    EXPECT_EQ(-133, d.log.messages[0].code);
    EXPECT_EQ(PDF_SEVERITY_ERROR, d.log.messages[0].severity);
    EXPECT_FALSE(file->encryptOnWrite);
    long part = 0, level = 0;
    char letter = 0;
    // The stopped conversion has written no claim into the document.
    EXPECT_EQ(0L, PDF_Document_Check_PDFA_Notification(d.document, &part, &letter, &level));
    EXPECT_EQ(0, level);

    d.log.messages.clear();
    EXPECT_EQ(0L, PDF_Document_Convert_To_PdfA(d.document, 0xff307, PDF_PDFA_LEVEL_2B));
    EXPECT_EQ(nullptr, PDF_Dictionary__Get_Value(TrailerOf(file), "XRefStm"));
    // A lower bound, because the conversion now runs on past the trailer and may log more; the two
    // trailer messages must still come first.
    ASSERT_GE(d.log.messages.size(), 2u);
    EXPECT_EQ("Unsupported entry 'XRefStm' found in Trailer.", d.log.messages[0].text);
    EXPECT_EQ(PDF_SEVERITY_WARNING, d.log.messages[0].severity);
    EXPECT_EQ("Trailer entry 'XRefStm' will be removed.", d.log.messages[1].text);
}

}  // namespace
