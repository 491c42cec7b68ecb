// XMP records on the toolkit: parsing and refusing packets, merging with
// qualifiers, document-information texts and dates, the PDF/A claim, the
// document identifier and read-only packets that parse again.
#include "metadata/pdf_xmp.h"

#include <string>

#include "pdf_test_support.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

// Wraps the given properties in a complete packet whose namespaces are already bound, so a test
// can use the dc, pdf, xmp, xmpMM and pdfaid prefixes without declaring them.
std::string Packet(const std::string& description) {
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
           " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
           " xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
           "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">" +
           description + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

size_t Count(const std::string& text, const std::string& word) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches would count too.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// "uuid:" and 8-4-4-4-12 lower-case hex digits.
bool IsUuid(const std::string& id) {
    const std::string shape = "uuid:xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    // The length is compared first, so the loop can index both strings with the same position.
    if (id.size() != shape.size()) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        bool hex = (id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f');
        // An x in the shape stands for any lower-case hex digit; every other character, including
        // the uuid: prefix and the dashes, must match exactly.
        if (shape[i] == 'x' ? !hex : id[i] != shape[i]) return false;
    }
    return true;
}

}  // namespace

// Owns the records a test creates. New adds each one to records_, and tests that create records
// directly either add them there or delete them themselves; doing both would delete a record
// twice.
class PdfXmpTest : public PdfTest {
  protected:
    void SetUp() override {
        PdfTest::SetUp();
        ASSERT_STATUS_OK(PDF_XMP__Initialize());
    }
    void TearDown() override {
        // Records go before the base class tears down, because they were allocated from its
        // memory. The loop variable is a copy, so records_ keeps the old pointers, which nothing
        // reads again.
        for (auto* record : records_) EXPECT_STATUS_OK(PDF_XMP__Delete(&record, memory));
        PdfTest::TearDown();
    }
    // Without a packet this passes null and length 0, which asks for an empty record. On failure
    // the expectation is reported and null returned, so callers assert the result before using it.
    PDF_XMP_S* New(const std::string* packet = nullptr) {
        PDF_XMP_S* record = nullptr;
        EXPECT_STATUS_OK(PDF_XMP__New(&record, memory, packet ? packet->data() : nullptr,
                                      packet ? packet->size() : 0));
        if (record) records_.push_back(record);
        return record;
    }
    // A missing property is a success with a null text, not an error. The marker string keeps it
    // apart from a property that is present but empty.
    std::string Get(long (*getter)(PDF_XMP_S*, const char**, size_t*), PDF_XMP_S* record) {
        const char* text = nullptr;
        size_t length = 0;
        EXPECT_STATUS_OK(getter(record, &text, &length));
        return text ? std::string(text, length) : "<absent>";
    }
    std::string Serialize(PDF_XMP_S* record, bool version = false) {
        std::string packet;
        EXPECT_STATUS_OK(PDF_XMP__Serialize(record, version, &packet));
        return packet;
    }
    // Passes the length along with the bytes, so UTF-16 text containing NUL bytes arrives whole.
    // The status is returned unchecked and each caller judges it.
    static long Set(long (*setter)(PDF_XMP_S*, const unsigned char*, size_t), PDF_XMP_S* record,
                    const std::string& text) {
        return setter(record, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    std::vector<PDF_XMP_S*> records_;
};

// A zero status must come with a record and any other status without one. The last row shows that
// an entity declaration is refused even when its keyword is in lower case.
TEST_F(PdfXmpTest, PacketsParseOrAreRefused) {
    const struct {
        std::string packet;
        long status;
    } rows[] = {
        {Packet("<pdf:Producer>p</pdf:Producer>"), 0},
        {"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF", PDF_ERR_XMP_PARSE},
        {"<!DOCTYPE x [<!ENTITY a \"aaaa\">]>" + Packet("<pdf:Producer>&a;</pdf:Producer>"),
         PDF_ERR_XMP_PARSE},
        {"<!entity a SYSTEM \"file:///etc/passwd\">" + Packet(""), PDF_ERR_XMP_PARSE},
    };
    for (const auto& row : rows) {
        PDF_XMP_S* record = nullptr;
        EXPECT_EQ(row.status, PDF_XMP__New(&record, memory, row.packet.data(), row.packet.size()))
            << row.packet;
        EXPECT_EQ(row.status == 0, record != nullptr);
        if (record) PDF_XMP__Delete(&record, memory);
    }
    PDF_XMP_S* empty = New();
    ASSERT_NE(nullptr, empty);
    // An empty record answers the getters normally and simply has no properties.
    EXPECT_EQ("<absent>", Get(PDF_XMP__Get_Producer, empty));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_XMP__New(nullptr, memory, nullptr, 0));
    PDF_XMP_S* none = nullptr;
    // Deleting through a null record is reported as an argument error, which is why the loop above
    // deletes only when a record exists.
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_XMP__Delete(&none, memory));
}

TEST_F(PdfXmpTest, AllocationFailureLeavesNoRecord) {
    for (size_t failAt = 1; failAt <= 2; ++failAt) {
        // The failing call is set relative to the calls made so far, since the counter keeps
        // running between passes. Failing the first and then the second request covers a record
        // that is only partly built.
        allocator.failAt = allocator.calls + failAt;
        PDF_XMP_S* record = nullptr;
        EXPECT_EQ(PDF_ERR_OUT_OF_MEMORY, PDF_XMP__New(&record, memory, nullptr, 0));
        EXPECT_EQ(nullptr, record);
    }
    // Zero switches the failure off again, so the creation below can succeed.
    allocator.failAt = 0;
    EXPECT_NE(nullptr, New());  // the toolkit still initialises and terminates in step
}

TEST_F(PdfXmpTest, TextPropertiesKeepOneValueAndConvertTheirEncoding) {
    PDF_XMP_S* record = New();
    ASSERT_NE(nullptr, record);
    EXPECT_STATUS_OK(Set(PDF_XMP__Set_Title, record, "First"));
    // Title and author are stored as arrays, so a second set must replace the item rather than add
    // one beside it.
    EXPECT_STATUS_OK(Set(PDF_XMP__Set_Title, record, "Second"));
    EXPECT_STATUS_OK(Set(PDF_XMP__Set_Author, record, "Ann"));
    EXPECT_STATUS_OK(Set(PDF_XMP__Set_Author, record, "Bob"));
    EXPECT_EQ("Second", Get(PDF_XMP__Get_Title, record));
    EXPECT_EQ("Bob", Get(PDF_XMP__Get_Author, record));
    std::string packet = Serialize(record);
    EXPECT_EQ(2u, Count(packet, "<rdf:li"));  // one title item, one author item
    // Only the title is a language alternative; the author's item carries no language.
    EXPECT_EQ(1u, Count(packet, "xml:lang=\"x-default\""));

    // Text with a UTF-16 mark is converted, so 00 48 00 e9 20 ac becomes H, U+00E9 and U+20AC.
    // Bytes that are not valid UTF-8, such as e9 74 e9, are read one character per byte, while
    // valid UTF-8 stays as it is.
    const struct {
        long (*set)(PDF_XMP_S*, const unsigned char*, size_t);
        long (*get)(PDF_XMP_S*, const char**, size_t*);
        std::string given;
        std::string utf8;
    } rows[] = {
        {PDF_XMP__Set_Title, PDF_XMP__Get_Title, std::string("\xFE\xFF\x00\x48\x00\xE9\x20\xAC", 8),
         "H\xC3\xA9\xE2\x82\xAC"},
        {PDF_XMP__Set_Subject, PDF_XMP__Get_Subject, "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
        {PDF_XMP__Set_Creator, PDF_XMP__Get_Creator, "caf\xC3\xA9", "caf\xC3\xA9"},
        {PDF_XMP__Set_Producer, PDF_XMP__Get_Producer, "paperon <&>", "paperon <&>"},
        {PDF_XMP__Set_Keywords, PDF_XMP__Get_Keywords, "a, b", "a, b"},
    };
    for (const auto& row : rows) {
        EXPECT_STATUS_OK(Set(row.set, record, row.given));
        EXPECT_EQ(row.utf8, Get(row.get, record)) << row.given;
        // A null text of length 0 removes the property instead of storing an empty one.
        EXPECT_STATUS_OK(row.set(record, nullptr, 0));
        EXPECT_EQ("<absent>", Get(row.get, record)) << row.given;
    }
}

TEST_F(PdfXmpTest, CompositeValuesJoinTheirLeaves) {
    std::string packet = Packet(
        "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li><rdf:li>Cy</rdf:li>"
        "</rdf:Seq></dc:creator>");
    PDF_XMP_S* record = New(&packet);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ("Ann, Bob, Cy", Get(PDF_XMP__Get_Author, record));
    const char* text = nullptr;
    size_t length = 0;
    // Asking in a namespace nobody registered succeeds with a null text, the same answer as for a
    // missing property.
    EXPECT_STATUS_OK(PDF_XMP__Get_Property_Value(record, "http://example.com/unregistered/", "x",
                                                 &text, &length));
    EXPECT_EQ(nullptr, text);
}

TEST_F(PdfXmpTest, MergeReplacesPropertiesAndCarriesQualifiers) {
    std::string first = Packet(
        "<pdf:Producer>old</pdf:Producer><xmp:CreatorTool>tool</xmp:CreatorTool>"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></dc:title>");
    std::string second = Packet(
        "<pdf:Producer>new</pdf:Producer>"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">New</rdf:li>"
        "<rdf:li xml:lang=\"de\">Neu</rdf:li></rdf:Alt></dc:title>");
    PDF_XMP_S* record = New(&first);
    ASSERT_NE(nullptr, record);
    // Properties in the second packet replace those of the record, and ones it lacks stay: the
    // producer changes to new while the creator tool survives. An array is replaced as a whole.
    EXPECT_STATUS_OK(PDF_XMP__Update(record, memory, second.data(), second.size()));
    EXPECT_EQ("new", Get(PDF_XMP__Get_Producer, record));
    EXPECT_EQ("tool", Get(PDF_XMP__Get_Creator, record));
    EXPECT_EQ("New", Get(PDF_XMP__Get_Title, record));
    std::string packet = Serialize(record);
    // The language qualifier of the second item came across (the toolkit itself
    // aligns the items of a language alternative with its x-default text).
    EXPECT_NE(std::string::npos, packet.find("xml:lang=\"de\">")) << packet;
    // Two items, not three: the old title item is gone and both new ones came over.
    EXPECT_EQ(2u, Count(packet, "<rdf:li")) << packet;
    EXPECT_EQ(PDF_ERR_XMP_PARSE, PDF_XMP__Update(record, memory, "<x", 2));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_XMP__Update(nullptr, memory, "<x", 2));
}

TEST_F(PdfXmpTest, DateTextsAndTheirReadBack) {
    // A time field of -1 means not given, and so does a month or day of 0. Seconds may be missing
    // while hours and minutes are present, as in the second row, which gives 12:30 with no
    // seconds.
    const struct {
        PDF_XMP_Date_Time date;
        long status;
        const char* text;
    } rows[] = {
        {{2023, 5, 17, 12, 30, 15, PDF_XMP_ZONE_PLUS, 2, 0}, 0, "2023-05-17T12:30:15+02:00"},
        {{2023, 5, 17, 12, 30, -1, PDF_XMP_ZONE_MINUS, 8, 30}, 0, "2023-05-17T12:30-08:30"},
        {{2023, 5, 17, 12, 30, 15, PDF_XMP_ZONE_UTC, 0, 0}, 0, "2023-05-17T12:30:15Z"},
        {{2023, 5, 17, -1, -1, -1, PDF_XMP_ZONE_NONE, 0, 0}, 0, "2023-05-17"},
        {{2023, 0, 0, 12, 30, -1, PDF_XMP_ZONE_UTC, 0, 0}, 0, "2023"},  // no time without a day
        {{2023, 13, 1, -1, -1, -1, PDF_XMP_ZONE_NONE, 0, 0}, -281, ""},
        {{2023, 1, 1, 12, 0, 0, PDF_XMP_ZONE_NONE, 0, 0}, -281, ""},  // a time needs a zone
        {{2023, 1, 1, 12, 0, 0, PDF_XMP_ZONE_PLUS, 24, 0}, -281, ""},
        {{-1, 1, 1, -1, -1, -1, PDF_XMP_ZONE_NONE, 0, 0}, -281, ""},
    };
    PDF_XMP_S* record = New();
    ASSERT_NE(nullptr, record);
    for (const auto& row : rows) {
        std::string text;
        EXPECT_EQ(row.status, PdfXmpDateString(&row.date, &text)) << row.text;
        // The setter must accept and refuse the same dates as the text conversion, with the same
        // status.
        EXPECT_EQ(row.status, PDF_XMP__Set_Create_Date(record, &row.date)) << row.text;
        if (row.status != PDF_OK) continue;
        EXPECT_EQ(row.text, text);
        const PDF_XMP_Date_Time* read = PDF_XMP__Get_Create_Date(record);
        ASSERT_NE(nullptr, read) << row.text;
        EXPECT_EQ(row.date.year, read->year);
        // Only rows with both a time and a day have a time in their text. The row with day 0 was
        // written as 2023 alone, so its hour of 12 cannot be read back.
        if (row.date.hour >= 0 && row.date.day > 0) {
            EXPECT_EQ(row.date.hour, read->hour) << row.text;
            EXPECT_EQ(row.date.zone, read->zone) << row.text;
            EXPECT_EQ(row.date.offsetHours, read->offsetHours) << row.text;
        }
    }
    // A null date removes the property, and the getter then returns null, just as it does for the
    // modify date that was never set.
    EXPECT_STATUS_OK(PDF_XMP__Set_Create_Date(record, nullptr));
    EXPECT_EQ(nullptr, PDF_XMP__Get_Create_Date(record));
    EXPECT_EQ(nullptr, PDF_XMP__Get_Modify_Date(record));
    PDF_XMP_Date_Time utc{2001, 2, 3, 4, 5, 6, PDF_XMP_ZONE_UTC, 0, 0};
    EXPECT_STATUS_OK(PDF_XMP__Set_Modify_Date(record, &utc));
    ASSERT_NE(nullptr, PDF_XMP__Get_Modify_Date(record));
    EXPECT_EQ(PDF_XMP_ZONE_UTC, PDF_XMP__Get_Modify_Date(record)->zone);
}

TEST_F(PdfXmpTest, PdfaClaimsReadInUpperCaseOnly) {
    // Level 0 means that no part is given, even if a letter is, and -1 that the claim is present
    // but not recognised. In the -1 case the part and letter are still reported as read, as with
    // part 2 and a lower-case u.
    const struct {
        const char* properties;
        long level;
        long part;
        char letter;
    } rows[] = {
        {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance>U</pdfaid:conformance>", 4, 2, 'U'},
        {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance>u</pdfaid:conformance>", -1, 2, 'u'},
        {"<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", 2, 1, 'B'},
        {"<pdfaid:part>4</pdfaid:part><pdfaid:conformance>F</pdfaid:conformance>", -1, 4, 'F'},
        {"<pdfaid:conformance>B</pdfaid:conformance>", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const auto& row : rows) {
        std::string packet = Packet(row.properties);
        PDF_XMP_S* record = New(&packet);
        ASSERT_NE(nullptr, record);
        // Starts from values no row expects, so the comparisons below prove that both outputs were
        // written even when there is no claim.
        long part = -5;
        char letter = 'x';
        EXPECT_EQ(row.level, PDF_XMP__Get_PdfA_Conformance(record, &part, &letter))
            << row.properties;
        EXPECT_EQ(row.part, part) << row.properties;
        EXPECT_EQ(row.letter, letter) << row.properties;
    }
    // A null record counts as having no claim, and both output pointers may be null.
    EXPECT_EQ(0, PDF_XMP__Get_PdfA_Conformance(nullptr, nullptr, nullptr));
}

TEST_F(PdfXmpTest, SettingAClaimAddsADocumentIdOnce) {
    std::string packet = Packet(
        "<pdfaid:part>1</pdfaid:part><pdfaid:amd>2005</pdfaid:amd>"
        "<pdfaid:conformance>A</pdfaid:conformance>");
    PDF_XMP_S* record = New(&packet);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_XMP__Set_PdfA_Conformance(record, 9));
    // The refused level 9 left the existing claim untouched.
    EXPECT_EQ(PDF_PDFA_1A, PDF_XMP__Get_PdfA_Conformance(record, nullptr, nullptr));
    EXPECT_STATUS_OK(PDF_XMP__Set_PdfA_Conformance(record, 0));
    EXPECT_EQ(0, PDF_XMP__Get_PdfA_Conformance(record, nullptr, nullptr));
    std::string cleared = Serialize(record);
    // Level 0 removes the whole claim, including the amd property, which is neither part nor
    // letter.
    EXPECT_EQ(std::string::npos, cleared.find("pdfaid:")) << cleared;
    const char* id = nullptr;
    size_t length = 0;
    // The identifier was added by the call that cleared the claim, so every accepted setting
    // ensures one, not just a real level.
    EXPECT_STATUS_OK(PDF_XMP__Get_Property_Value(record, "http://ns.adobe.com/xap/1.0/mm/",
                                                 "DocumentID", &id, &length));
    ASSERT_NE(nullptr, id);
    // Copied because id is overwritten by the next reads, while the first identifier is compared
    // with both of them.
    std::string first(id, length);
    EXPECT_TRUE(IsUuid(first)) << first;
    EXPECT_STATUS_OK(PDF_XMP__Set_PdfA_Conformance(record, PDF_PDFA_2B));
    PDF_XMP__Get_Property_Value(record, "http://ns.adobe.com/xap/1.0/mm/", "DocumentID", &id,
                                &length);
    EXPECT_EQ(first, std::string(id, length));  // an existing identifier stays
    PDF_XMP_S* other = New();
    EXPECT_STATUS_OK(PDF_XMP__Set_PdfA_Conformance(other, PDF_PDFA_3U));
    PDF_XMP__Get_Property_Value(other, "http://ns.adobe.com/xap/1.0/mm/", "DocumentID", &id,
                                &length);
    // Separate records must get separate identifiers.
    EXPECT_NE(first, std::string(id, length));
}

TEST_F(PdfXmpTest, SerialisedPacketRoundTripsWithTheClaim) {
    PDF_XMP_S* record = New();
    ASSERT_NE(nullptr, record);
    EXPECT_STATUS_OK(Set(PDF_XMP__Set_Title, record, "Scan 1"));
    EXPECT_STATUS_OK(PDF_XMP__Set_PdfA_Conformance(record, PDF_PDFA_2U));
    std::string packet = Serialize(record, true);
    EXPECT_NE(std::string::npos, packet.find("<?xpacket end=\"r\"?>")) << packet;
    EXPECT_NE(std::string::npos, packet.find("MetadataDate")) << packet;
    // The second serialisation with the version flag is the one read back. The record started
    // without a version, so two such calls leave VersionID at 2.
    std::string again = Serialize(record, true);
    PDF_XMP_S* reread = New(&again);
    ASSERT_NE(nullptr, reread);
    EXPECT_EQ(PDF_PDFA_2U, PDF_XMP__Get_PdfA_Conformance(reread, nullptr, nullptr));
    EXPECT_EQ("Scan 1", Get(PDF_XMP__Get_Title, reread));
    const char* version = nullptr;
    size_t length = 0;
    PDF_XMP__Get_Property_Value(reread, "http://ns.adobe.com/xap/1.0/mm/", "VersionID", &version,
                                &length);
    ASSERT_NE(nullptr, version);
    EXPECT_EQ("2", std::string(version, length));
    // An independent XML parser accepts the packet.
    ASSERT_TRUE(paperon::test::hasTool("xmllint"));
    paperon::test::ScopedTempDir dir;
    auto path = dir.path() / "packet.xml";
    paperon::test::writeFile(path, std::vector<unsigned char>(again.begin(), again.end()));
    // With --noout the tool only parses and reports, so an exit code of 0 means that the packet is
    // well-formed XML. The quotes keep a path with spaces in one argument.
    auto result = paperon::test::runCommand("xmllint --noout '" + path.string() + "'");
    EXPECT_EQ(0, result.exitCode) << result.output;
}

TEST_F(PdfXmpTest, PacketsTravelThroughMetadataStreams) {
    // A metadata stream holding an unfiltered packet, read as a file would be.
    std::string packet = Packet("<pdf:Producer>from stream</pdf:Producer>");
    // Length is taken from the packet itself, because the stream data has to end exactly where
    // endstream follows.
    input.bytes = pdftest::Bytes("5 0 obj <</Type/Metadata/Subtype/XML/Length " +
                                 std::to_string(packet.size()) + ">>stream\n" + packet +
                                 "\nendstream endobj");
    PDF_Object_S* object = nullptr;
    ASSERT_GT(PDF_Object__New_Read(&object, file, source, 0), 0);
    // The stream belongs to the object, so it is usable only until the object is deleted at the
    // end of the test.
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
    ASSERT_NE(nullptr, stream);
    PDF_XMP_S* record = nullptr;
    ASSERT_STATUS_OK(PDF_XMP__New_From_Stream(&record, memory, stream));
    records_.push_back(record);
    EXPECT_EQ("from stream", Get(PDF_XMP__Get_Producer, record));
    EXPECT_STATUS_OK(PDF_XMP__Set_PdfA_Conformance(record, PDF_PDFA_2B));
    // Replaces the stream's contents with the new packet. The stored bytes are checked directly,
    // then the same stream is parsed again to show that the claim survived.
    EXPECT_STATUS_OK(PDF_XMP__Serialize_To_Stream(record, stream, true));
    std::string stored(reinterpret_cast<const char*>(PDF_Stream__Get_Buffer(stream)),
                       PDF_Stream__Stream_Length(stream));
    EXPECT_NE(std::string::npos, stored.find("<?xpacket end=\"r\"?>"));
    PDF_XMP_S* again = nullptr;
    ASSERT_STATUS_OK(PDF_XMP__New_From_Stream(&again, memory, stream));
    records_.push_back(again);
    EXPECT_EQ(PDF_PDFA_2B, PDF_XMP__Get_PdfA_Conformance(again, nullptr, nullptr));
    PDF_XMP_S* empty = nullptr;
    // Reading from a null stream gives an empty record, while writing to one is an argument error.
    ASSERT_STATUS_OK(PDF_XMP__New_From_Stream(&empty, memory, nullptr));
    records_.push_back(empty);
    EXPECT_EQ("<absent>", Get(PDF_XMP__Get_Producer, empty));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_XMP__Serialize_To_Stream(record, nullptr, false));
    // The records are deleted later, in TearDown, so they must not depend on the stream they were
    // read from.
    PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
}
