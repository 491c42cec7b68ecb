// The XMP toolkit writes its refusals on the process's standard error, where
// they name no file: packets it would not parse, dates it would not read and
// alt-text arrays it would not choose from. Each is caught before the toolkit
// sees it, the same way the toolkit judges it (the toolkit itself is the
// oracle: asked directly, it refuses each row the checks refuse and prints
// while doing so), and a refused packet is told in the library's own message,
// naming the object.
#include <exempi/xmp.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "metadata/pdf_xmp.h"
#include "metadata/pdf_xmp_date_text.h"
#include "metadata/pdf_xmp_wellformed.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "pdf_test_support.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace pdf_xmp_toolkit_quiet_test {

using pdftest::PdfTest;

namespace {

constexpr const char* kXmpNs = "http://ns.adobe.com/xap/1.0/";
constexpr const char* kDcNs = "http://purl.org/dc/elements/1.1/";

std::string Packet(const std::string& description) {
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
           " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">" +
           description + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// What the process writes on standard error while `action` runs. The test
// owns the process; the library never touches the descriptor.
template <class Action>
std::string StandardErrorOf(Action action) {
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    action();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(capture);
    return text;
}

// The toolkit's own answer: does its parser take the packet?
bool ToolkitParses(const std::string& packet, std::string* printed) {
    bool parsed = false;
    *printed = StandardErrorOf([&] {
        XmpPtr meta = xmp_new_empty();
        parsed = xmp_parse(meta, packet.data(), packet.size());
        xmp_free(meta);
    });
    return parsed;
}

// The toolkit's own answer: does its date reader take the text?
bool ToolkitReadsDate(const std::string& text, std::string* printed) {
    bool read = false;
    *printed = StandardErrorOf([&] {
        XmpPtr meta = xmp_new_empty();
        xmp_set_property(meta, kXmpNs, "CreateDate", text.c_str(), 0);
        XmpDateTime date{};
        read = xmp_get_property_date(meta, kXmpNs, "CreateDate", &date, nullptr);
        xmp_free(meta);
    });
    return read;
}

struct DateRow {
    const char* text;
    bool readable;
};

const DateRow kDates[] = {
    {"2023", true},
    {"2023-05", true},
    {"2023-05-17", true},
    {"2023-05-17T12:30", true},
    {"2023-05-17T12:30:15", true},
    {"2023-05-17T12:30:15.25", true},
    {"2023-05-17T12:30:15Z", true},
    {"2023-05-17T12:30:15+02:00", true},
    {"2023-05-17T12:30-05:30", true},
    {"-0044-03-15", true},
    {"2023-13-40T25:61:61", true},  // clamped, not refused
    {"T12:30", true},
    {"12:30:15Z", true},
    {"1:30", true},
    {"", false},
    {"D:20230517123015+02'00'", false},  // a PDF date in an XMP property
    {"2023-05-17T", false},
    {"2023-05-17T12", false},
    {"2023-05-17 12:30", false},
    {"2023/05/17", false},
    {"2023-", false},
    {"2023-05-17T12:30:15+24:00", false},
    {"2023-05-17T12:30:15+02:60", false},
    {"2023-05-17T12:30:15+0200", false},
    {"2023-05-17T12:30:15.", false},
    {"2023-05-17T12:30:15Zjunk", false},
    {"99999999999-01-01", false},
    {"May 17, 2023", false},
    {"T", false},
};

}  // namespace

// Every row as the toolkit judges it; the toolkit prints each refusal.
TEST(PdfXmpDateText, AgreesWithTheToolkitsDateReader) {
    xmp_init();
    for (const DateRow& row : kDates) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.readable, PdfXmpDateTextReadable(row.text));
        std::string printed;
        EXPECT_EQ(row.readable, ToolkitReadsDate(row.text, &printed));
        EXPECT_EQ(row.readable, printed.empty()) << printed;
    }
    xmp_terminate();
}

struct PacketRow {
    const char* name;
    std::string packet;
    bool wellFormed;
    const char* reason;  // the start of the reason when refused
};

const PacketRow kPackets[] = {
    {"plain", Packet("<dc:format>application/pdf</dc:format>"), true, ""},
    {"controls and their references become spaces",
     Packet("<dc:format>a\x01\x1f\x7f&#x1;&#x1F;&#x0;b</dc:format>"), true, ""},
    {"other spellings of a control stay", Packet("<dc:format>a&#1;b</dc:format>"), false,
     "reference to invalid character number"},
    {"a control spelled with more digits stays", Packet("<dc:format>&#x0001;</dc:format>"), false,
     "reference to invalid character number"},
    {"no digits", Packet("<dc:format>&#x;</dc:format>"), false, "not well-formed"},
    {"a byte outside UTF-8 is read as Windows-1252",
     Packet("<dc:format>caf\xe9 \x80 \x81 \xc3</dc:format>"), true, ""},
    {"padding of NUL bytes", Packet("") + std::string(40, '\0'), true, ""},
    {"mismatched tag", Packet("<dc:format>a</dc:title>"), false, "mismatched tag at line 1"},
    {"unbound prefix", Packet("<zz:format>a</zz:format>"), false, "unbound prefix"},
    {"cut short", Packet("").substr(0, 120), false, "unclosed token at line 1"},
    {"junk after the packet", Packet("") + "<x:xmpmeta", false, "junk after document element"},
    {"a reference to a character XML has not", Packet("<dc:format>&#xFFFF;</dc:format>"), false,
     "reference to invalid character number"},
    {"not XML at all", "%PDF-1.4 garbage", false, "not well-formed (invalid token)"},
};

class PdfXmpXmlCheckTest : public PdfTest {};

TEST_F(PdfXmpXmlCheckTest, AgreesWithTheToolkitsParser) {
    xmp_init();
    for (const PacketRow& row : kPackets) {
        SCOPED_TRACE(row.name);
        std::string reason;
        EXPECT_EQ(row.wellFormed, PdfXmpIsWellFormed(row.packet, memory, &reason)) << reason;
        EXPECT_EQ(0u, reason.rfind(row.reason, 0)) << reason;
        std::string printed;
        EXPECT_EQ(row.wellFormed, ToolkitParses(row.packet, &printed));
        EXPECT_EQ(row.wellFormed, printed.empty()) << printed;
    }
    xmp_terminate();
}

// Through the record: nothing reaches standard error, a refused packet from a
// stream is told naming its object, and what cannot be read counts as absent.
class PdfXmpQuietTest : public PdfTest {
  protected:
    void SetUp() override {
        PdfTest::SetUp();
        ASSERT_STATUS_OK(PDF_XMP__Initialize());
        xmp_init();  // for the test's own calls to the toolkit
    }
    void TearDown() override {
        for (PDF_Object_S* object : objects_) PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
        xmp_terminate();
        PdfTest::TearDown();
    }
    // A metadata stream holding the packet unfiltered, read as object `number` of a file.
    PDF_Stream_S* StreamOf(const std::string& packet, int number) {
        input.bytes = pdftest::Bytes(
            std::to_string(number) + " 0 obj <</Type/Metadata/Subtype/XML/Length " +
            std::to_string(packet.size()) + ">>stream\n" + packet + "\nendstream endobj");
        PDF_Object_S* object = nullptr;
        EXPECT_GT(PDF_Object__New_Read(&object, file, source, 0), 0);
        objects_.push_back(object);
        return static_cast<PDF_Stream_S*>(
            PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
    }
    std::vector<PDF_Object_S*> objects_;
};

TEST_F(PdfXmpQuietTest, ARefusedPacketIsToldNamingItsObject) {
    struct Row {
        int8_t repairLevel;
        int number;
        long severity;
    } const rows[] = {{PDF_REPAIR_STRICT, 12, PDF_SEVERITY_ERROR},
                      {PDF_REPAIR_TOLERANT, 13, PDF_SEVERITY_WARNING}};
    for (const Row& row : rows) {
        file->repairLevel = row.repairLevel;
        PDF_Stream_S* stream = StreamOf(Packet("<dc:format>a</dc:title>"), row.number);
        ASSERT_NE(nullptr, stream);
        log.messages.clear();
        PDF_XMP_S* record = nullptr;
        long status = 0;
        std::string printed =
            StandardErrorOf([&] { status = PDF_XMP__New_From_Stream(&record, memory, stream); });
        EXPECT_EQ(PDF_ERR_XMP_PARSE, status);
        EXPECT_EQ(nullptr, record);
        EXPECT_EQ("", printed);
        ASSERT_EQ(1u, log.messages.size());
        EXPECT_EQ("object " + std::to_string(row.number) +
                      " 0: its XMP metadata cannot be read: mismatched tag at line 1, column 281",
                  log.messages[0].text);
        EXPECT_EQ(row.severity, log.messages[0].severity);
        EXPECT_EQ(PDF_ERR_XMP_PARSE, log.messages[0].code);
    }
}

// tiff:ImageDescription is an alias of dc:description: a list there becomes
// an alt-text item that is not simple, which the toolkit refuses to choose from.
TEST_F(PdfXmpQuietTest, UnreadableDatesAndAltTextsAreAbsentWithoutAWord) {
    const std::string packet = Packet(
        "<xmp:CreateDate>D:20230517123015+02'00'</xmp:CreateDate>"
        "<xmp:ModifyDate>2023-05-17T12:30:15Z</xmp:ModifyDate>"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>"
        "<tiff:ImageDescription xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"><rdf:Seq>"
        "<rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Seq></tiff:ImageDescription>");
    std::string printed;
    ASSERT_TRUE(ToolkitParses(packet, &printed));
    printed = StandardErrorOf([&] {
        XmpPtr meta = xmp_new_empty();
        xmp_parse(meta, packet.data(), packet.size());
        XmpStringPtr text = xmp_string_new();
        EXPECT_FALSE(xmp_get_localized_text(meta, kDcNs, "description", "", "x-default", nullptr,
                                            text, nullptr));
        xmp_string_free(text);
        xmp_free(meta);
    });
    EXPECT_EQ("Alt-text array item is not simple\n", printed) << "the toolkit asked directly";

    PDF_XMP_S* record = nullptr;
    const PDF_XMP_Date_Time* created = nullptr;
    const PDF_XMP_Date_Time* modified = nullptr;
    std::string title = "<unread>", subject = "<unread>";
    printed = StandardErrorOf([&] {
        ASSERT_STATUS_OK(PDF_XMP__New(&record, memory, packet.data(), packet.size()));
        created = PDF_XMP__Get_Create_Date(record);
        modified = PDF_XMP__Get_Modify_Date(record);
        const char* text = nullptr;
        size_t length = 0;
        ASSERT_STATUS_OK(PDF_XMP__Get_Title(record, &text, &length));
        title = text ? std::string(text, length) : "<absent>";
        ASSERT_STATUS_OK(PDF_XMP__Get_Subject(record, &text, &length));
        subject = text ? std::string(text, length) : "<absent>";
    });
    EXPECT_EQ("", printed);
    EXPECT_EQ(nullptr, created);
    ASSERT_NE(nullptr, modified);
    EXPECT_EQ(15, modified->second);
    EXPECT_EQ("T", title);
    EXPECT_EQ("<absent>", subject);
    if (record) {
        EXPECT_STATUS_OK(PDF_XMP__Delete(&record, memory));
    }
}

}  // namespace pdf_xmp_toolkit_quiet_test
