// Trailers: the written form and its length, reading with a damaged keyword,
// copies from a cross-reference stream, the offsets, the file identifier and
// the encryption dictionary.
#include "file/pdf_trailer.h"

#include <string>

#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_object.h"
#include "pdf_open_support.h"
#include "pdf_test_support.h"
#include "streams/pdf_stream.h"

using pdftest::PdfTest;

// Drives the trailer functions through one fixture-held trailer, mostly built from literal text,
// and compares the dictionary they leave with its written form. ReadTrailer replaces the held
// trailer, Dictionary writes its entries into the shared sink, and Id lists its identifier
// strings, so a test can edit and look again in turn. Both Dictionary and Id need a trailer that
// was built successfully. A trailer made beside the held one has to be deleted by the test itself.
class PdfTrailerTest : public PdfTest {
  protected:
    // The trailer goes first because its deletion still takes the file that the base fixture
    // provides. A test may end with no trailer, hence the null check.
    void TearDown() override {
        if (trailer) {
            EXPECT_STATUS_OK(PDF_Trailer__Delete(&trailer, file));
        }
        PdfTest::TearDown();
    }
    // Releasing the previous trailer lets a table of rows call this repeatedly. The result is the
    // number of bytes consumed, above 0 on success. After a failed read the trailer pointer is
    // null.
    long ReadTrailer(const std::string& text) {
        if (trailer) PDF_Trailer__Delete(&trailer, file);
        input.bytes = pdftest::Bytes(text);
        return PDF_Trailer__New_Read(&trailer, file, source, 0);
    }
    std::string Dictionary() {
        // The sink is emptied so that the text holds this dictionary alone. Whatever a test had
        // written there before is lost, so it must be examined first.
        written = pdftest::ByteSink{};
        uint64_t length = 0;
        EXPECT_STATUS_OK(
            PDF_Dictionary__Write(trailer->dictionary, file, nullptr, output, 0, &length));
        return written.text();
    }
    // The ID's strings as written ("<hex>").
    std::vector<std::string> Id() {
        std::vector<std::string> out;
        PDF_Array_S* id = PDF_Trailer__Get_File_Id(trailer);
        // A trailer without an ID array gives an empty list rather than a null access.
        for (uint64_t i = 0; id && i < PDF_Array__Number_Of_Elements(id); ++i)
            out.push_back(Write(PDF_Array__Get_Data(id, i)));
        return out;
    }
    PDF_Trailer_S* trailer = nullptr;
};

TEST_F(PdfTrailerTest, WrittenFormAndLength) {
    ASSERT_GT(
        ReadTrailer(
            "trailer\n<</Size 4/Root 1 0 R/Info 2 0 R/ID[<00112233445566778899aabbccddeeff>]>>"),
        0);
    std::string dictionary = Dictionary();
    PDF_Trailer__Set_Startxref(trailer, 1234);
    // The 4 is the digits of 1234. The 26 is the fixed text: "trailer" with its newline is 8,
    // "startxref" with a newline on both sides is 11, and "%%EOF" with its two newlines is 7.
    ASSERT_EQ(dictionary.size() + 4 + 26, PDF_Trailer__Length(trailer, file));
    written = pdftest::ByteSink{};
    uint64_t length = 0;
    // Writing at position 100 shows that the returned length counts the trailer's own bytes and
    // not the end position. The text is therefore compared from byte 100 on.
    ASSERT_STATUS_OK(PDF_Trailer__Write(trailer, file, output, 100, &length));
    EXPECT_EQ(PDF_Trailer__Length(trailer, file), length);
    EXPECT_EQ("trailer\n" + dictionary + "\nstartxref\n1234\n%%EOF\n", written.text().substr(100));
    written = pdftest::ByteSink{};
    // With room for 20 bytes the 8 of the keyword line fit and the dictionary does not, so the
    // failure arises in the middle of the trailer and has to be passed up.
    written.limit = 20;
    EXPECT_EQ(PDF_ERR_SHORT_WRITE, PDF_Trailer__Write(trailer, file, output, 0, &length));
}

TEST_F(PdfTrailerTest, ReadingADamagedKeyword) {
    // The same damaged keyword appears at level 0, where it is refused, and at level 1, where it
    // is skipped; the warning is sent both times. A sound keyword followed by no dictionary fails
    // without a warning even at level 4.
    const struct {
        const char* text;
        int8_t level;
        bool read;
        bool warned;
    } rows[] = {
        {"trailer\n<</Size 1>>", 0, true, false},
        {"  trailer<</Size 1>>", 0, true, false},
        {"trailerx\n<</Size 1>>", 0, false, true},
        {"trailerx\n<</Size 1>>", 1, true, true},
        {"xref trailer <</Size 1>>", 1, true, true},  // a stray word, then the keyword
        {"<</Size 1>>", 1, true, true},               // no keyword at all
        {"trailer\n[1 2]", 4, false, false},
        {"trailer", 4, false, false},
        {"trailersandmore <</Size 1>>", 4, false, true},  // longer than any keyword
    };
    for (const auto& row : rows) {
        // The messages are counted per row, so those of the row before must go.
        log.messages.clear();
        file->repairLevel = row.level;
        long consumed = ReadTrailer(row.text);
        EXPECT_EQ(row.read, consumed > 0) << row.text;
        EXPECT_EQ(row.read, trailer != nullptr) << row.text;
        if (row.read) {
            // The count includes leading blanks and skipped words. For the second row that is 2
            // blanks, 7 for the keyword and 11 for the dictionary, 20 in all.
            EXPECT_EQ(std::string(row.text).size(), static_cast<size_t>(consumed)) << row.text;
            EXPECT_EQ("<</Size 1>>", Dictionary());
        }
        // This must stop the test on a mismatch, since the checks below index the first message.
        ASSERT_EQ(row.warned ? 1u : 0u, log.messages.size()) << row.text;
        if (row.warned) {
            EXPECT_EQ("Unable to find trailer keyword, try to ignore it.\n", log.messages[0].text);
            EXPECT_EQ(10, log.messages[0].code);
            EXPECT_EQ(11, log.messages[0].severity);
        }
    }
}

TEST_F(PdfTrailerTest, CopiesFromACrossReferenceStream) {
    PDF_Data_Object_S* value = nullptr;
    // The source mixes trailer entries with those that describe the stream itself, and holds them
    // in another order than the copy will.
    ASSERT_GT(Read("<</Type/XRef/W[1 2 1]/ID[<aa><bb>]/Info 3 0 R/Encrypt 4 0 R/Root 1 0 R/Prev "
                   "99/Index[0 5]/Size 5"
                   "/Length 0>>stream\n\nendstream",
                   &value),
              0);
    auto* stream =
        static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_STREAM));
    ASSERT_NE(nullptr, stream);
    ASSERT_STATUS_OK(PDF_Trailer__New_from_Stream(&trailer, file, stream));
    // Type, W, Index and Length stay behind. The copied entries come out in a fixed order, from
    // Size to ID, whatever their order in the stream.
    EXPECT_EQ("<</Size 5/Prev 99/Root 1 0 R/Encrypt 4 0 R/Info 3 0 R/ID[<aa> <bb>]>>",
              Dictionary());
    EXPECT_EQ(99u, PDF_Trailer__Prev_Offset(trailer));
    ASSERT_STATUS_OK(PDF_Trailer__Delete(&trailer, file));
    // Without Size the copy is refused with the same status as a missing Root, although Root is
    // still there, and the trailer pointer is left null.
    ASSERT_STATUS_OK(PDF_Dictionary__Delete_Entry(PDF_Stream__Dictionary(stream), file, "Size",
                                                  PDF_DELETE_RELEASE));
    EXPECT_EQ(PDF_ERR_TRAILER_NO_ROOT, PDF_Trailer__New_from_Stream(&trailer, file, stream));
    EXPECT_EQ(nullptr, trailer);
    // The stream was obtained from this value and is not deleted separately, so the value has to
    // outlive its last use above.
    Delete(&value);
}

TEST_F(PdfTrailerTest, OffsetsAndSize) {
    // As an unsigned 64-bit number, -5 is 2^64 - 5, which equals UINT64_MAX - 4. XRefStm holds a
    // name instead of a number and reads as offset 0.
    ASSERT_GT(ReadTrailer("trailer<</Prev -5/XRefStm/Name/Size 2>>"), 0);
    // Prev is read as unsigned: no offset a file can reach, which the reader refuses.
    EXPECT_EQ(UINT64_MAX - 4, PDF_Trailer__Prev_Offset(trailer));
    EXPECT_EQ(0u, PDF_Trailer__XRefStm_Offset(trailer));
    ASSERT_STATUS_OK(PDF_Trailer__Set_Prev_Offset(trailer, file, 4096));
    // Offset 0 stands for no entry: setting it removes the key, here and for Prev below, instead
    // of writing a zero. Prev and Size keep their places when their values are replaced.
    ASSERT_STATUS_OK(PDF_Trailer__Set_XRefStm_Offset(trailer, file, 0));
    ASSERT_STATUS_OK(PDF_Trailer__Set_Number_Of_Objects(trailer, file, 17));
    EXPECT_EQ("<</Prev 4096/Size 17>>", Dictionary());
    EXPECT_EQ(4096u, PDF_Trailer__Prev_Offset(trailer));
    ASSERT_STATUS_OK(PDF_Trailer__Set_Prev_Offset(trailer, file, 0));
    EXPECT_EQ("<</Size 17>>", Dictionary());
    // The second trailer is read directly because ReadTrailer would delete the one held by the
    // fixture.
    PDF_Trailer_S* other = nullptr;
    input.bytes = pdftest::Bytes("trailer<</Size 20/Root 1 0 R>>");
    ASSERT_GT(PDF_Trailer__New_Read(&other, file, source, 0), 0);
    // The move discards what the target held, so Size 17 is gone, and leaves the source empty but
    // alive; it still has to be deleted.
    ASSERT_STATUS_OK(PDF_Trailer__Move_Content(trailer, other, file));
    EXPECT_EQ("<</Size 20/Root 1 0 R>>", Dictionary());
    EXPECT_TRUE(PDF_Dictionary__Is_Empty(other->dictionary));
    EXPECT_STATUS_OK(PDF_Trailer__Delete(&other, file));
}

TEST_F(PdfTrailerTest, FileIdentifierIsAnEqualPairAndRenewsTheSecond) {
    ASSERT_STATUS_OK(PDF_Trailer__New(&trailer, file, nullptr));
    ASSERT_STATUS_OK(PDF_Trailer__Set_ID(trailer, file));
    std::vector<std::string> id = Id();
    ASSERT_EQ(2u, id.size());
    EXPECT_EQ(id[0], id[1]);
    // An identifier string of 16 bytes is written as 32 hex digits between two angle brackets, 34
    // characters. The substring from 1 drops the brackets.
    ASSERT_EQ(34u, id[0].size());
    EXPECT_EQ(std::string::npos, id[0].substr(1, 32).find_first_not_of("0123456789abcdef"))
        << id[0];
    // The first string identifies the document across its revisions and must survive an update;
    // the second is replaced.
    ASSERT_STATUS_OK(PDF_Trailer__Update_ID(trailer, file));
    std::vector<std::string> renewed = Id();
    ASSERT_EQ(2u, renewed.size());
    EXPECT_EQ(id[0], renewed[0]);
    EXPECT_NE(id[1], renewed[1]);
    EXPECT_EQ(std::string::npos, renewed[1].substr(1, 32).find_first_not_of("0123456789abcdef"));

    // An ID that is not a pair starting with a string is replaced by a new pair.
    for (const char* broken :
         {"trailer<</ID(single)>>", "trailer<</ID[(one)]>>", "trailer<</ID[1 2]>>"}) {
        // The three cases are no array at all, an array with one string, and a pair of numbers. As
        // in a new trailer, both strings of the replacement are equal.
        ASSERT_GT(ReadTrailer(broken), 0);
        ASSERT_STATUS_OK(PDF_Trailer__Update_ID(trailer, file));
        std::vector<std::string> fresh = Id();
        ASSERT_EQ(2u, fresh.size()) << broken;
        EXPECT_EQ(fresh[0], fresh[1]) << broken;
    }

    PDF_Trailer_S* copy = nullptr;
    ASSERT_STATUS_OK(PDF_Trailer__New(&copy, file, nullptr));
    ASSERT_STATUS_OK(PDF_Trailer__Copy_ID(copy, trailer, file));
    // Equal content in two distinct arrays shows that the copy is not shared with its source.
    EXPECT_EQ(
        0, PDF_Array__Compare(PDF_Trailer__Get_File_Id(copy), PDF_Trailer__Get_File_Id(trailer)));
    EXPECT_NE(PDF_Trailer__Get_File_Id(copy), PDF_Trailer__Get_File_Id(trailer));
    PDF_Trailer_S* empty = nullptr;
    ASSERT_STATUS_OK(PDF_Trailer__New(&empty, file, nullptr));
    ASSERT_STATUS_OK(PDF_Trailer__Copy_ID(empty, copy, file));
    // Deleting the source before looking at the second copy shows that this copy stands on its
    // own. The name is then reused for a trailer without an ID.
    ASSERT_STATUS_OK(PDF_Trailer__Delete(&copy, file));
    ASSERT_STATUS_OK(PDF_Trailer__New(&copy, file, nullptr));
    ASSERT_STATUS_OK(
        PDF_Trailer__Copy_ID(empty, copy, file));  // a source without ID changes nothing
    EXPECT_EQ(2u, PDF_Array__Number_Of_Elements(PDF_Trailer__Get_File_Id(empty)));
    EXPECT_STATUS_OK(PDF_Trailer__Delete(&copy, file));
    EXPECT_STATUS_OK(PDF_Trailer__Delete(&empty, file));
}

TEST_F(PdfTrailerTest, EncryptionDictionaryThroughReferences) {
    // Object 5 holds nothing but a reference to object 4, which makes a chain of two steps. Object
    // 9 is not registered, so its row tests a reference that leads nowhere.
    PDF_Object_S* target = Register(4, "<</Filter/Standard/V 1/R 2>>");
    PDF_Object_S* hop = Register(5, "4 0 R");
    Register(6, "(not a dictionary)");
    const struct {
        const char* text;
        bool found;
        PDF_Object_S* marked;
    } rows[] = {
        {"trailer<</Encrypt 4 0 R>>", true, target},
        {"trailer<</Encrypt 5 0 R>>", true, target},  // the last object passed is marked
        {"trailer<</Encrypt<</Filter/Standard>>>>", true, nullptr},
        {"trailer<</Encrypt 6 0 R>>", false, nullptr},
        {"trailer<</Encrypt 9 0 R>>", false, nullptr},
        {"trailer<<>>", false, nullptr},
    };
    for (const auto& row : rows) {
        // The lookup marks the object it ends at, and these objects outlive the row. Without the
        // reset a mark from an earlier row would satisfy the next one.
        PDF_Object__Set_Type(target, PDF_OBJECT_NONE);
        PDF_Object__Set_Type(hop, PDF_OBJECT_NONE);
        ASSERT_GT(ReadTrailer(row.text), 0) << row.text;
        EXPECT_EQ(row.found,
                  PDF_Trailer__Get_Encryption_Dictionary(trailer, file->mainSection) != nullptr)
            << row.text;
        if (row.marked) {
            EXPECT_EQ(PDF_OBJECT_ENCRYPT, PDF_Object__Type(row.marked)) << row.text;
        }
        // The intermediate object must stay unmarked, also when the chain runs through it.
        EXPECT_EQ(PDF_OBJECT_NONE, PDF_Object__Type(hop)) << row.text;
    }
    // The last row left a trailer without Encrypt, so this shows that removing a missing entry
    // succeeds.
    ASSERT_STATUS_OK(PDF_Trailer__Remove_Encryption_Dictionary(trailer, file));
    ASSERT_STATUS_OK(PDF_Trailer__Set_Encryption_Dict(trailer, file, target));
    EXPECT_EQ("<</Encrypt 4 0 R>>", Dictionary());
    ASSERT_STATUS_OK(PDF_Trailer__Remove_Encryption_Dictionary(trailer, file));
    EXPECT_EQ("<<>>", Dictionary());
}

TEST_F(PdfTrailerTest, CatalogAndInfoObjects) {
    PDF_Object_S* catalog = Register(1, "<</Type/Catalog>>");
    PDF_Object_S* info = Register(2, "<</Title(t)>>");
    ASSERT_GT(ReadTrailer("trailer<</Root 1 0 R/Info 2 0 R>>"), 0);
    EXPECT_EQ(catalog, PDF_Trailer__Get_Catalog_Object(trailer));
    EXPECT_EQ(info, PDF_Trailer__Get_Info_Object(trailer));
    ASSERT_GT(ReadTrailer("trailer<</Root<</Type/Catalog>>/Info(x)>>"), 0);
    // A direct Root has no object of its own, so the object lookup gives null while the entry
    // lookup still returns the dictionary.
    EXPECT_EQ(nullptr, PDF_Trailer__Get_Catalog_Object(trailer));
    EXPECT_EQ(PDF_DATA_DICTIONARY, PDF_Data_Object__Type(PDF_Trailer__Get_Catalog_Entry(trailer)));
    EXPECT_EQ(nullptr, PDF_Trailer__Get_Info_Object(trailer));
    ASSERT_STATUS_OK(PDF_Trailer__Delete(&trailer, file));
    ASSERT_STATUS_OK(PDF_Trailer__New(&trailer, file, catalog));
    EXPECT_EQ("<</Root 1 0 R>>", Dictionary());
}

TEST_F(PdfTrailerTest, PdfaCheckOfTheEntries) {
    PDF_Xref_S* table = nullptr;
    ASSERT_STATUS_OK(PDF_Xref__New_Empty(&table, file, true));
    file->mainSection->xref = table;
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</Type/Catalog>>", &value), 0);
    PDF_Object_S* catalog = nullptr;
    // Number 0 lets the table assign one. The rows refer to the catalog as 1 0 R, which is why the
    // number is asserted after the addition.
    ASSERT_STATUS_OK(PDF_Object__New(&catalog, file, value, 0, 0, PDF_OBJECT_CATALOG));
    ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, catalog, 0, 0, 0, PDF_XREF_IN_USE));
    ASSERT_EQ(1u, PDF_Object__Number(catalog));
    // The fix mask decides between refusing and repairing: a text Info fails with 0 and is removed
    // with 0x40. Encrypt and an unusable Root fail even with every bit set. A failing row leaves
    // the resulting dictionary unchecked.
    const struct {
        const char* trailer;
        uint16_t fix;
        long status;
        const char* after;    // the dictionary afterwards when the check passes
        const char* message;  // part of a message sent, or null
    } rows[] = {
        {"<</Size 2/Root 1 0 R/ID[<aa><aa>]/Prev 9>>", 0, 0,
         "<</Size 2/Root 1 0 R/ID[<aa> <aa>]/Prev 9>>", nullptr},
        {"<</Size 2/Root 1 0 R/XRefStm 99>>", 0, PDF_ERR_PDFA_UNDEFINED_ENTRY, nullptr, "XRefStm"},
        {"<</Size 2/XRefStm 99/Root 1 0 R/Foo 1>>", 0x20, 0, "<</Size 2/Root 1 0 R>>", "XRefStm"},
        {"<</Size 2/Root 1 0 R/Encrypt 1 0 R>>", 0xFFFF, PDF_ERR_PDFA_ILLEGAL_ENTRY, nullptr,
         "File trailer must not contain the keyword 'Encrypt'."},
        {"<</Size 2/Root<</Type/Catalog>>>>", 0xFFFF, PDF_ERR_TRAILER_NO_ROOT, nullptr, "Root"},
        {"<</Size 2/Root 7 0 R>>", 0xFFFF, PDF_ERR_TRAILER_NO_ROOT, nullptr, "Root"},
        {"<</Size 2>>", 0xFFFF, PDF_ERR_TRAILER_NO_ROOT, nullptr, "Root"},
        {"<<>>", 0xFFFF, PDF_ERR_TRAILER_NO_ROOT, nullptr, nullptr},
        {"<</Root 1 0 R/Info(text)>>", 0, PDF_ERR_PDFA_INVALID_ENTRY, nullptr, "Info"},
        {"<</Root 1 0 R/Info(text)/Size 2>>", 0x40, 0, "<</Root 1 0 R/Size 2>>", "Info"},
        {"<</Root 1 0 R/Info<</Title(t)>>>>", 0x40, 0, "<</Root 1 0 R>>", "Info"},
        {"<</Info<</Title(t)>>/Root 1 0 R>>", 0x02, 0, "<</Root 1 0 R/Info 2 0 R>>", nullptr},
    };
    for (const auto& row : rows) {
        log.messages.clear();
        ASSERT_GT(ReadTrailer(std::string("trailer") + row.trailer), 0) << row.trailer;
        PDF_PdfA_Context_S context{4, row.fix};
        EXPECT_EQ(row.status,
                  PDF_Trailer__PdfA_Validate_And_Fix(trailer, file, file->mainSection, &context))
            << row.trailer;
        if (row.after) {
            EXPECT_EQ(row.after, Dictionary()) << row.trailer;
        }
        bool said = false;
        // One matching message among several is enough. Where no text is given the search is
        // skipped, so such a row says nothing about the log.
        for (const auto& m : log.messages)
            said |= row.message && m.text.find(row.message) != std::string::npos;
        EXPECT_EQ(row.message != nullptr, said) << row.trailer;
    }
    // These checks use the trailer of the last row, which must stay last. There the direct Info
    // became object 2, next after the catalog, and was entered in the table.
    PDF_Object_S* info = PDF_Trailer__Get_Info_Object(trailer);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(PDF_OBJECT_INFO, PDF_Object__Type(info));
    EXPECT_EQ(info, PDF_Xref__Get_Object(table, 2, 0));
}

TEST_F(PdfTrailerTest, InfoTextsComeFromTheInfoObject) {
    Register(2, "<</Title(A title)/Author(Someone)>>");
    unsigned char title[32], author[32];
    PDF_Info_Content_S content{};
    content.entries[0] = {title, sizeof title};
    content.entries[1] = {author, sizeof author};
    content.selection = PDF_INFO_TITLE | PDF_INFO_AUTHOR;
    ASSERT_GT(ReadTrailer("trailer<</Info 2 0 R>>"), 0);
    // This call replaces the buffer sizes of 32 with the text lengths, 7 for both "A title" and
    // "Someone". The content call below then works with those lengths.
    ASSERT_STATUS_OK(PDF_Trailer__Get_Info_Content_Lengths(trailer, file, &content, PDF_INFO_UTF8));
    EXPECT_EQ(7u, content.entries[0].length);
    EXPECT_EQ(7u, content.entries[1].length);
    ASSERT_STATUS_OK(PDF_Trailer__Get_Info_Content(trailer, file, &content, PDF_INFO_UTF8));
    EXPECT_EQ("A title", std::string(reinterpret_cast<char*>(title), content.entries[0].length));
    // Without Info every selected length is 0.
    ASSERT_GT(ReadTrailer("trailer<<>>"), 0);
    ASSERT_STATUS_OK(PDF_Trailer__Get_Info_Content_Lengths(trailer, file, &content, PDF_INFO_UTF8));
    EXPECT_EQ(0u, content.entries[0].length);
    // A value other than 0 is put in first, so the 0 found afterwards must come from the call.
    content.entries[1].length = 5;
    ASSERT_STATUS_OK(PDF_Trailer__Get_Info_Content(trailer, file, &content, PDF_INFO_UTF8));
    EXPECT_EQ(0u, content.entries[1].length);
}
