// Info entries written from caller texts in three encodings and mirrored into
// the XMP packet; read back into caller buffers in each encoding.
#include <string>

#include "metadata/pdf_date.h"
#include "metadata/pdf_info_test_support.h"

using pdftest::PdfInfoTest;

namespace {

using namespace std::string_literals;

// Checks the frame only, not the digits: 3 characters for "(D:", 14 for date and time, 7 for the
// offset such as -05'00' and 1 for the closing bracket make 25. A date ending in Z has 19 and is
// refused.
bool IsStampedDate(const std::string& written) {
    // "(D:YYYYMMDDHHmmSSOHH'mm')" of the current time.
    return written.size() == 25 && written.compare(0, 3, "(D:") == 0 && written.back() == ')';
}

}  // namespace

// The form is chosen per text. Characters that fit one byte give a literal, as in Caf\xE9, while
// the euro sign forces UTF-16 hex behind the mark FEFF. The UTF-8 row with a line break also
// becomes hex, although it is plain ASCII; the same break given as stored stays a literal with \n.
// In both, CR LF shrinks to one line feed, and a lone CR becomes one too. U+1F600 needs two units:
// 0xF600 above 0x10000 splits into D83D and DE00. The s suffix keeps the zero bytes inside the
// UTF-16 texts.
TEST_F(PdfInfoTest, WritesEachEncodingAsLiteralOrUtf16HexAndMirrorsIntoThePacket) {
    const struct {
        std::string text;
        int32_t encoding;
        std::string written;
        std::string packet;  // dc:title afterwards, UTF-8
    } rows[] = {
        {"Caf\xC3\xA9", PDF_INFO_UTF8, "(Caf\xE9)", "Caf\xC3\xA9"},
        {"\xE2\x82\xAC 5", PDF_INFO_UTF8, "<FEFF20AC00200035>", "\xE2\x82\xAC 5"},
        {"a\r\nb", PDF_INFO_UTF8, "<FEFF0061000A0062>", "a\nb"},  // CR LF cleaned in units
        {"\xF0\x9F\x98\x80", PDF_INFO_UTF8, "<FEFFD83DDE00>",
         "\xF0\x9F\x98\x80"},  // surrogate pair
        {"a\r\nb(c)\r", PDF_INFO_AS_STORED, "(a\\nb\\(c\\)\\n)", "a\nb(c)\n"},
        {"\xE9t\xE9", PDF_INFO_AS_STORED, "(\xE9t\xE9)",
         "\xC3\xA9t\xC3\xA9"},  // Latin-1 into the packet
        {"\xFF\xFE"
         "A\0\r\0\n\0"s,
         PDF_INFO_UTF16, "<FEFF0041000A>", "A\n"},  // little-endian swapped
        {"\xFE\xFF\0B"s, PDF_INFO_UTF16, "<FEFF0042>", "B"},
        {"\0C"s, PDF_INFO_UTF16, "<FEFF0043>", "C"},  // the mark put in front
    };
    for (const auto& row : rows) {
        // Each row starts with a packet titled "old", so a write that never reached the packet
        // would show up as that text.
        MakeMetadata(pdftest::XmpPacket(pdftest::XmpTitle("old")));
        ASSERT_STATUS_OK(SetText(0, row.text, row.encoding, true)) << row.written;
        EXPECT_EQ(row.written, Entry("Title"));
        EXPECT_EQ(row.packet, Text(PDF_XMP__Get_Title, PacketOfMetadata())) << row.written;
        // MakeMetadata builds a new object for the next row, so this one has to go first.
        ASSERT_STATUS_OK(PDF_Object__Delete(&metadata, file, PDF_DELETE_RELEASE));
    }
}

TEST_F(PdfInfoTest, EmptyTextRemovesTheEntryAndTheProperty) {
    MakeMetadata(
        pdftest::XmpPacket(pdftest::XmpTitle("Packet") + "<pdf:Producer>P</pdf:Producer>"));
    // Sets the title on both sides first, so that the empty text below has something to remove
    // from each.
    ASSERT_STATUS_OK(SetText(0, "Info", PDF_INFO_UTF8, true));
    ASSERT_EQ("(Info)", Entry("Title"));
    ASSERT_STATUS_OK(SetText(0, "", PDF_INFO_UTF8, true));
    EXPECT_EQ("<absent>", Entry("Title"));
    EXPECT_EQ("<absent>", Text(PDF_XMP__Get_Title, PacketOfMetadata()));
    EXPECT_EQ("P", Text(PDF_XMP__Get_Producer, xmp));  // unselected properties untouched
    // An absent entry is no error, and a null text counts as empty.
    PDF_Info_Content_S content{};
    content.selection = PDF_INFO_AUTHOR;
    // The length claims 12 bytes behind a null pointer; it must be ignored and not read.
    content.entries[1] = {nullptr, 12};
    EXPECT_STATUS_OK(PDF_Info__Set_Info(info, file, &content, PDF_INFO_UTF8, metadata));
    EXPECT_EQ("<absent>", Entry("Author"));
}

// The content is zeroed, so no entry is selected, and ModDate is still written, both in Info and
// in the packet.
TEST_F(PdfInfoTest, EveryWriteStampsModDateAndCreationDateOnlyWhenAsked) {
    MakeMetadata(pdftest::XmpPacket(""));
    PDF_Info_Content_S content{};
    ASSERT_STATUS_OK(PDF_Info__Set_Info(info, file, &content, PDF_INFO_UTF8, metadata));
    std::string modDate = Entry("ModDate");
    EXPECT_TRUE(IsStampedDate(modDate)) << modDate;
    EXPECT_EQ("<absent>", Entry("CreationDate"));
    PDF_XMP_S* packet = PacketOfMetadata();
    EXPECT_NE("<absent>", Date(PDF_XMP__Get_Modify_Date(packet)));
    EXPECT_EQ("<absent>", Date(PDF_XMP__Get_Create_Date(packet)));

    // 0x100 has a low byte of 0 and so does not ask for a creation date. This call passes no
    // metadata object, so it writes Info only.
    content.set_creation_date = 0x100;  // only the low byte counts
    ASSERT_STATUS_OK(PDF_Info__Set_Info(info, file, &content, PDF_INFO_UTF8, nullptr));
    EXPECT_EQ("<absent>", Entry("CreationDate"));
    content.set_creation_date = 1;
    ASSERT_STATUS_OK(PDF_Info__Set_Info(info, file, &content, PDF_INFO_UTF8, metadata));
    EXPECT_TRUE(IsStampedDate(Entry("CreationDate")));
    // Fetched again, because the create date was written only by the call just before. It equals
    // the modify date as both come from the same stamp.
    packet = PacketOfMetadata();
    EXPECT_EQ(Date(PDF_XMP__Get_Modify_Date(packet)), Date(PDF_XMP__Get_Create_Date(packet)));
    // The stamp reads back as a valid date of the local zone.
    std::string stamped;
    // Index 7 is ModDate. The text comes back without the brackets, 23 of the 25 bytes that
    // IsStampedDate counts, which is the form the date parser takes.
    ASSERT_STATUS_OK(Get(7, PDF_INFO_AS_STORED, &stamped));
    PDF_Date_S* date = nullptr;
    ASSERT_STATUS_OK(PDF_Date_New(&date, file, stamped.data(), stamped.size(), false));
    EXPECT_STATUS_OK(PDF_Date_Delete(&date, file));
}

TEST_F(PdfInfoTest, WritingRefusesBadArgumentsAndToleratesAnUnreadablePacketOnlyAtLevelFour) {
    PDF_Info_Content_S content{};
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Info__Set_Info(nullptr, file, &content, 1, nullptr));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Info__Set_Info(info, file, nullptr, 1, nullptr));
    // Encodings run from 0 to 2, so 3 and -1 are the nearest values outside the range, one tried
    // on writing and one on reading.
    EXPECT_STATUS(PDF_ERR_ENCODING, PDF_Info__Set_Info(info, file, &content, 3, nullptr));
    EXPECT_STATUS(PDF_ERR_ENCODING, PDF_Info__Get_Info_Content(info, file, &content, -1));

    PDF_Data_Object_S* array = nullptr;
    ASSERT_GT(Read("[1 2]", &array), 0);
    PDF_Object_S* notInfo = nullptr;
    // An Info object around an array passes the null checks, so all three calls get as far as
    // testing the type of the value.
    ASSERT_STATUS_OK(PDF_Info__New(&notInfo, file, array));
    EXPECT_STATUS(PDF_ERR_NOT_DICTIONARY, PDF_Info__Set_Info(notInfo, file, &content, 1, nullptr));
    EXPECT_STATUS(PDF_ERR_NOT_DICTIONARY, PDF_Info__Get_Info_Content(notInfo, file, &content, 1));
    EXPECT_STATUS(PDF_ERR_NOT_DICTIONARY,
                  PDF_Info__Get_Info_Content_Lengths(notInfo, file, &content, 1));
    EXPECT_STATUS_OK(PDF_Object__Delete(&notInfo, file, PDF_DELETE_RELEASE));

    // The packet breaks off inside the rdf:RDF tag and cannot be parsed.
    MakeMetadata("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF");
    EXPECT_STATUS(PDF_ERR_XMP_PARSE, SetText(0, "T", PDF_INFO_UTF8, true));
    // At the default level the failure comes before Info is changed: there is no Title, and the
    // error is only returned, not recorded in the file.
    EXPECT_EQ(0, file->metadataError);
    EXPECT_EQ("<absent>", Entry("Title"));
    // At the tolerant level the same packet no longer stops the write. The Title goes into Info,
    // the call returns success, and the parse error is kept in file->metadataError, the only place
    // where the caller can still see it.
    ASSERT_STATUS_OK(PdfFileSetRepairLevel(file, PDF_REPAIR_TOLERANT));
    EXPECT_STATUS_OK(SetText(0, "T", PDF_INFO_UTF8, true));
    EXPECT_EQ(PDF_ERR_XMP_PARSE, file->metadataError);
    EXPECT_EQ("(T)", Entry("Title"));
}

// Entries are written in index order with no rollback. Title is already stored when Author fails,
// and ModDate stays absent because the stamp comes after the texts.
TEST_F(PdfInfoTest, MalformedUtf8StopsWritingAndKeepsEarlierEntries) {
    PDF_Info_Content_S content{};
    // 0xC3 opens a two-byte sequence whose second byte is missing. The content only points into
    // these strings, so they must stay alive and unchanged until the call returns.
    std::string good = "Good", bad = "\xC3";
    content.selection = PDF_INFO_TITLE | PDF_INFO_AUTHOR;
    content.entries[0] = {reinterpret_cast<unsigned char*>(good.data()), good.size()};
    content.entries[1] = {reinterpret_cast<unsigned char*>(bad.data()), bad.size()};
    EXPECT_STATUS(PDF_ERR_UTF8, PDF_Info__Set_Info(info, file, &content, PDF_INFO_UTF8, nullptr));
    EXPECT_EQ("(Good)", Entry("Title"));
    EXPECT_EQ("<absent>", Entry("Author"));
    EXPECT_EQ("<absent>", Entry("ModDate"));
}

// The stored bytes are turned into characters first and then into the wanted encoding. FE FF
// followed by more bytes means UTF-16, however the string was written; otherwise the bytes are
// PDFDoc, with 1252 for codes PDFDoc leaves open: 0x80 is the bullet U+2022, 0x9F becomes U+0178.
// Reading as stored needs one byte per character, so 00E9 gives E9 but 20AC fails. UTF-16 output
// starts with FE FF unless the text is empty. Values that are not strings read as empty, without
// an error.
TEST_F(PdfInfoTest, ReadsStoredStringsInEachEncoding) {
    const std::string none = "<none>";
    const struct {
        std::string stored;
        std::string asStored, utf8, utf16;  // "<none>": the read fails with -306
    } rows[] = {
        {"(Caf\\351)", "Caf\xE9", "Caf\xC3\xA9", "\xFE\xFF\0C\0a\0f\0\xE9"s},
        // The octal escapes of FE FF, then UTF-16 text.
        {"(\\376\\377\\000A\\000\\351)", "A\xE9", "A\xC3\xA9", "\xFE\xFF\0A\0\xE9"s},
        {"<FEFF20AC>", none, "\xE2\x82\xAC", "\xFE\xFF\x20\xAC"},
        {"<FE FF 00 4>", "@", "@", "\xFE\xFF\x00\x40"s},  // last digit missing reads as 0
        {"(\\200\\237)", "\x80\x9F", "\xE2\x80\xA2\xC5\xB8",
         "\xFE\xFF\x20\x22\x01\x78"},  // PDFDoc, then 1252
        {"(\\376\\377)", "\xFE\xFF", "\xC3\xBE\xC3\xBF",
         "\xFE\xFF\0\xFE\0\xFF"s},  // a lone mark is no UTF-16
        {"()", "", "", ""},
        {"42", "", "", ""},
        {"/Name", "", "", ""},
    };
    for (const auto& row : rows) {
        Put("Subject", row.stored);
        // The position in this array is the encoding number passed to Get and Length, so the order
        // must stay as stored, UTF-8, UTF-16.
        const std::string* expected[] = {&row.asStored, &row.utf8, &row.utf16};
        for (int32_t encoding = 0; encoding < 3; ++encoding) {
            std::string text;
            long status = Get(2, encoding, &text);
            long lengthStatus = 0;
            // The length query must agree with the read in every case: the same status, the size
            // of the text on success and 0 on failure. Callers size their buffers by it.
            uint64_t length = Length(2, encoding, &lengthStatus);
            if (*expected[encoding] == none) {
                EXPECT_STATUS(PDF_ERR_INFO_SINGLE_BYTE, status) << row.stored;
                EXPECT_STATUS(PDF_ERR_INFO_SINGLE_BYTE, lengthStatus);
                EXPECT_EQ(0u, length);
                continue;
            }
            ASSERT_STATUS_OK(status) << row.stored << " encoding " << encoding;
            EXPECT_EQ(*expected[encoding], text) << row.stored << " encoding " << encoding;
            EXPECT_STATUS_OK(lengthStatus);
            EXPECT_EQ(text.size(), length) << row.stored << " encoding " << encoding;
        }
    }
}

TEST_F(PdfInfoTest, ReadingIntoASmallOrMissingBufferFailsAndKeepsTheLength) {
    Put("Title", "(Caf\\351)");
    std::string text;
    // The text has four characters but five bytes in UTF-8, as the last one is C3 A9. A buffer of
    // 5 is enough, so no room for a terminating zero is needed.
    EXPECT_STATUS(PDF_ERR_INFO_TOO_SMALL, Get(0, PDF_INFO_UTF8, &text, 4));
    EXPECT_STATUS_OK(Get(0, PDF_INFO_UTF8, &text, 5));
    EXPECT_EQ("Caf\xC3\xA9", text);

    PDF_Info_Content_S content{};
    content.selection = PDF_INFO_TITLE;
    // The size is tested before the pointer: a null buffer with length 4 is reported as too small,
    // and only with 64, where the text would fit, as missing. After the first failure the length
    // is still the caller's 4, not the 5 needed.
    content.entries[0] = {nullptr, 4};
    EXPECT_STATUS(PDF_ERR_INFO_TOO_SMALL,
                  PDF_Info__Get_Info_Content(info, file, &content, PDF_INFO_UTF8));
    EXPECT_EQ(4u, content.entries[0].length);
    content.entries[0] = {nullptr, 64};
    EXPECT_STATUS(PDF_ERR_INFO_NO_BUFFER,
                  PDF_Info__Get_Info_Content(info, file, &content, PDF_INFO_UTF8));
    // An absent entry needs no buffer.
    content.selection = PDF_INFO_AUTHOR;
    content.entries[1] = {nullptr, 0};
    EXPECT_STATUS_OK(PDF_Info__Get_Info_Content(info, file, &content, PDF_INFO_UTF8));
    EXPECT_EQ(0u, content.entries[1].length);
}

// The texts take different routes through the file format: plain literal, literal with a byte
// above 0x7F, UTF-16 hex with a surrogate pair, and a literal whose brackets and backslash need
// escaping.
TEST_F(PdfInfoTest, WrittenTextsReadBackInTheirOwnEncoding) {
    const std::string texts[] = {"Plain", "Caf\xC3\xA9", "\xE2\x82\xAC\xF0\x9F\x98\x80", "(a\\b)"};
    for (const auto& text : texts) {
        ASSERT_STATUS_OK(SetText(3, text, PDF_INFO_UTF8));
        std::string back;
        ASSERT_STATUS_OK(Get(3, PDF_INFO_UTF8, &back));
        EXPECT_EQ(text, back);
    }
}

TEST_F(PdfInfoTest, APacketWrittenHereParsesAgainWithEveryText) {
    MakeMetadata(pdftest::XmpPacket(""));
    PDF_Info_Content_S content{};
    const std::string texts[6] = {"T\xC3\xA9", "A", "S", "k1, k2", "C", "P \xE2\x82\xAC"};
    // Index i is the same text in `texts`, in the entries and in the getters below, from Title at
    // 0 to Producer at 5. The entries take a non-const pointer because the same field serves as
    // the output buffer when reading.
    for (int i = 0; i < 6; ++i)
        content.entries[i] = {reinterpret_cast<unsigned char*>(const_cast<char*>(texts[i].data())),
                              texts[i].size()};
    content.selection = PDF_INFO_STRINGS;
    content.set_creation_date = 1;
    ASSERT_STATUS_OK(PDF_Info__Set_Info(info, file, &content, PDF_INFO_UTF8, metadata));
    PDF_XMP_S* packet = PacketOfMetadata();
    // Stops here if the written packet does not parse, before the getters are given a null packet.
    ASSERT_NE(nullptr, packet);
    EXPECT_EQ(texts[0], Text(PDF_XMP__Get_Title, packet));
    EXPECT_EQ(texts[1], Text(PDF_XMP__Get_Author, packet));
    EXPECT_EQ(texts[2], Text(PDF_XMP__Get_Subject, packet));
    EXPECT_EQ(texts[3], Text(PDF_XMP__Get_Keywords, packet));
    EXPECT_EQ(texts[4], Text(PDF_XMP__Get_Creator, packet));
    EXPECT_EQ(texts[5], Text(PDF_XMP__Get_Producer, packet));
}

TEST_F(PdfInfoTest, AllocationFailuresLeaveNoBlockBehind) {
    MakeMetadata(pdftest::XmpPacket(pdftest::XmpTitle("x")));
    // Stored as UTF-16, so the read in the loop has to convert it and does not just copy bytes.
    Put("Keywords", "<FEFF20AC>");
    for (size_t failAt = 1; failAt < 40; ++failAt) {
        // Counts on from the calls made so far, so each pass fails one allocation later than the
        // pass before, from the 1st to the 39th. Write and read share the count: if the write
        // needs fewer allocations than failAt, the failure falls into the read or does not happen
        // at all.
        allocator.failAt = allocator.calls + failAt;
        long status = SetText(0, "\xE2\x82\xAC", PDF_INFO_UTF8, true);
        std::string text;
        long read = Get(3, PDF_INFO_UTF8, &text);
        // Switched off before the checks, so that nothing outside the two calls under test meets
        // the failure.
        allocator.failAt = 0;
        // A failure may also surface as a parse error, because the write has to parse the packet.
        // The read involves no packet and is allowed only success or lack of memory.
        EXPECT_TRUE(status == PDF_OK || status == PDF_ERR_OUT_OF_MEMORY ||
                    status == PDF_ERR_XMP_PARSE)
            << status;
        EXPECT_TRUE(read == PDF_OK || read == PDF_ERR_OUT_OF_MEMORY) << read;
    }
}
