// Info and XMP kept in step: which side wins for texts and dates, the level
// flag writing the taken value back, and damaged or oversized Info dates.
#include <memory>
#include <string>

#include "metadata/pdf_info_test_support.h"

using pdftest::PdfInfoTest;
using pdftest::XmpTitle;

namespace {

// Differs from the Info dates of the rows in both time and zone, so the result shows which side
// was taken. Written into Info it becomes D:20200203040506+01'00'.
const char* const kCreate = "<xmp:CreateDate>2020-02-03T04:05:06+01:00</xmp:CreateDate>";

}  // namespace

// Runs every test in a fixed time zone, because a date without a zone is completed from the local
// one and the expected texts would otherwise depend on the machine.
class PdfInfoSyncTest : public PdfInfoTest {
  protected:
    void SetUp() override {
        PdfInfoTest::SetUp();
        // Five hours west of UTC, no daylight time: dates without a zone get -05:00.
        zone_ = std::make_unique<pdftest::ScopedTimeZone>("EST5");
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the zone is restored while the base fixture still
        // stands.
        zone_.reset();
        PdfInfoTest::TearDown();
    }
    long Sync(bool level, bool preferXmp) {
        return PDF_Info__Sync_With_XMP(info, file, xmp, level, preferXmp);
    }

    std::unique_ptr<pdftest::ScopedTimeZone> zone_;
};

// preferXmp decides only when both sides have text. The rows with one side empty set it against
// the side that has the text, and that text is still taken. A packet text goes into Info as a
// literal where single bytes can hold it, otherwise as UTF-16 hex: the euro sign U+20AC becomes
// <FEFF20AC>.
TEST_F(PdfInfoSyncTest, TextsTakeTheSideTheFlagsChoose) {
    const struct {
        const char* info;    // Title as written, or null for none
        const char* packet;  // dc:title, or null for none
        bool level, preferXmp;
        const char* infoAfter;
        const char* packetAfter;
    } rows[] = {
        {"(A)", "B", false, true, "(B)", "B"},
        {"(A)", "B", false, false, "(A)", "A"},
        {"(A)", nullptr, false, true, "(A)", "A"},  // only Info has text
        {nullptr, "B", false, false, "(B)", "B"},   // only the packet has text
        {"()", "B", false, false, "(B)", "B"},      // an empty Info entry counts as none
        {nullptr, nullptr, true, true, "<absent>", "<absent>"},
        {"()", nullptr, false, false, "<absent>", "<absent>"},
        {"(\\351)", nullptr, false, false, "(\\351)", "\xC3\xA9"},  // read as UTF-8
        {nullptr, "\xE2\x82\xAC", true, false, "<FEFF20AC>", "\xE2\x82\xAC"},
    };
    for (const auto& row : rows) {
        // The rows share one dictionary, so the Title left by the row before has to go, or a row
        // with a null `info` would start with it. The status is not looked at, since there may be
        // no Title to delete.
        PDF_Dictionary__Delete_Entry(dictionary, file, "Title", PDF_DELETE_RELEASE);
        if (row.info) Put("Title", row.info);
        NewPacket(row.packet ? XmpTitle(row.packet) : "");
        ASSERT_STATUS_OK(Sync(row.level, row.preferXmp)) << row.infoAfter;
        EXPECT_EQ(row.infoAfter, Entry("Title"));
        EXPECT_EQ(row.packetAfter, Text(PDF_XMP__Get_Title, xmp)) << row.infoAfter;
    }
}

// Covers the three cases in one call with preferXmp set: Title is only in the packet, Producer is
// on both sides and the packet wins, and the other four are only in Info and so move to the
// packet.
TEST_F(PdfInfoSyncTest, AllSixTextsAreSynchronised) {
    Put("Author", "(Ann)");
    Put("Subject", "(S)");
    Put("Keywords", "(k)");
    Put("Creator", "(C)");
    Put("Producer", "(P)");
    NewPacket(XmpTitle("T") + "<pdf:Producer>Packet P</pdf:Producer>");
    ASSERT_STATUS_OK(Sync(false, true));
    EXPECT_EQ("(T)", Entry("Title"));
    EXPECT_EQ("(Packet P)", Entry("Producer"));
    EXPECT_EQ("Ann", Text(PDF_XMP__Get_Author, xmp));
    EXPECT_EQ("S", Text(PDF_XMP__Get_Subject, xmp));
    EXPECT_EQ("k", Text(PDF_XMP__Get_Keywords, xmp));
    EXPECT_EQ("C", Text(PDF_XMP__Get_Creator, xmp));
    // Taking a packet text into Info stamps ModDate, which the packet then receives.
    EXPECT_NE("<absent>", Entry("ModDate"));
    EXPECT_NE("<absent>", Date(PDF_XMP__Get_Modify_Date(xmp)));
}

// `level` matters when Info wins: the date completed with the local zone is written back only if
// it is set. For D:20230517123000 the packet gets -05:00 either way, but Info gains -05'00' only
// in the first row. A date that cannot be parsed counts as missing as long as the packet has one.
// The hex row keeps its spelling in Info, and its year alone reaches the packet as 2019.
TEST_F(PdfInfoSyncTest, DatesTakeTheSideTheFlagsChoose) {
    const struct {
        const char* info;  // CreationDate as written, or null
        const char* packet;
        bool level, preferXmp;
        const char* infoAfter;
        const char* packetAfter;
    } rows[] = {
        {"(D:20230517123000)", nullptr, true, false, "(D:20230517123000-05'00')",
         "2023-05-17T12:30:00-05:00"},
        {"(D:20230517123000)", nullptr, false, false, "(D:20230517123000)",
         "2023-05-17T12:30:00-05:00"},
        {"(D:20230517123000+02'00')", kCreate, false, false, "(D:20230517123000+02'00')",
         "2023-05-17T12:30:00+02:00"},
        {"(D:20230517123000+02'00')", kCreate, false, true, "(D:20200203040506+01'00')",
         "2020-02-03T04:05:06+01:00"},
        {nullptr, kCreate, true, false, "(D:20200203040506+01'00')", "2020-02-03T04:05:06+01:00"},
        {"()", kCreate, false, false, "(D:20200203040506+01'00')", "2020-02-03T04:05:06+01:00"},
        {"()", nullptr, false, false, "<absent>", "<absent>"},  // an empty date is removed
        {"(not a date)", kCreate, false, false, "(D:20200203040506+01'00')",
         "2020-02-03T04:05:06+01:00"},
        {"<443A32303139>", nullptr, false, false, "<443A32303139>", "2019"},  // hex "D:2019"
        {nullptr, nullptr, true, true, "<absent>", "<absent>"},
    };
    for (const auto& row : rows) {
        PDF_Dictionary__Delete_Entry(dictionary, file, "CreationDate", PDF_DELETE_RELEASE);
        if (row.info) Put("CreationDate", row.info);
        NewPacket(row.packet ? row.packet : "");
        ASSERT_STATUS_OK(Sync(row.level, row.preferXmp)) << row.infoAfter;
        EXPECT_EQ(row.infoAfter, Entry("CreationDate")) << (row.info ? row.info : "-");
        EXPECT_EQ(row.packetAfter, Date(PDF_XMP__Get_Create_Date(xmp))) << row.infoAfter;
    }
}

// No text is taken from the packet here, so ModDate is not stamped with the current time and must
// equal the packet's date exactly.
TEST_F(PdfInfoSyncTest, ModDateFollowsTheModifyDate) {
    Put("ModDate", "(D:20010101000000Z)");
    NewPacket("<xmp:ModifyDate>2022-06-07T08:09:10Z</xmp:ModifyDate>");
    ASSERT_STATUS_OK(Sync(false, true));
    EXPECT_EQ("(D:20220607080910Z)", Entry("ModDate"));
    // A new packet with the same date: Info already holds that date from the first call, so
    // preferring Info must give the same result.
    NewPacket("<xmp:ModifyDate>2022-06-07T08:09:10Z</xmp:ModifyDate>");
    ASSERT_STATUS_OK(Sync(false, false));
    EXPECT_EQ("2022-06-07T08:09:10Z",
              Date(PDF_XMP__Get_Modify_Date(xmp)));  // equal on both sides now
}

TEST_F(PdfInfoSyncTest, OversizedOrUnreadableInfoDatesFail) {
    NewPacket("");
    // "D:2023" is 6 bytes, so 54 zeros make 60 and 48 zeros make 54. The longest accepted date
    // therefore lies from 54 up to 59 bytes.
    Put("CreationDate", "(D:2023" + std::string(54, '0') + ")");  // 60 bytes
    EXPECT_STATUS(PDF_ERR_INFO_TOO_SMALL, Sync(false, false));
    Put("CreationDate", "(D:2023" + std::string(48, '0') + ")");  // 54 bytes: parsed
    EXPECT_STATUS_OK(Sync(false, false));
    NewPacket("");  // the packet now has no date to fall back on
    // With no date on either side to use, the parse error is returned instead of being passed over
    // as in the "(not a date)" row, and the entry stays as it was.
    Put("CreationDate", "(no year)");
    EXPECT_STATUS(PDF_ERR_DATE_YEAR, Sync(false, false));
    EXPECT_EQ("(no year)", Entry("CreationDate"));
}

TEST_F(PdfInfoSyncTest, RefusesMissingArguments) {
    NewPacket("");
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Info__Sync_With_XMP(nullptr, file, xmp, false, false));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Info__Sync_With_XMP(info, file, nullptr, false, false));
    PDF_Object_S* bare = nullptr;
    PDF_Data_Object_S* number = nullptr;
    ASSERT_GT(Read("7", &number), 0);
    // A second Info object beside the fixture's own, so the test deletes it itself.
    ASSERT_STATUS_OK(PDF_Info__New(&bare, file, number));
    EXPECT_STATUS(PDF_ERR_NOT_DICTIONARY, PDF_Info__Sync_With_XMP(bare, file, xmp, false, false));
    EXPECT_STATUS_OK(PDF_Object__Delete(&bare, file, PDF_DELETE_RELEASE));
}
