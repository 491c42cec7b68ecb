// Streams: parsing with the bytes left in the input, loading, writing, copying.
#include "streams/pdf_stream.h"

#include <cstring>
#include <string>

#include "file/pdf_xref_trailer.h"
#include "objects/pdf_object.h"
#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

PDF_Stream_S* AsStream(PDF_Data_Object_S* value) {
    return static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_STREAM));
}

std::string Bytes(PDF_Stream_S* stream) {
    return std::string(reinterpret_cast<char*>(stream->data), stream->dataLength);
}

}  // namespace

TEST_F(PdfTest, StreamDataBeginsAfterTheEndOfLine) {
    const struct {
        std::string text;
        int8_t level;
        long consumed;  // 0: not a stream (and not a value)
    } rows[] = {
        {"<</Length 3>>stream\nabc\nendstream", 0, 20},
        {"<</Length 3>>stream\r\nabc\r\nendstream", 0, 21},
        {"<</Length 3>> stream\rabc\nendstream", 0, 21},
        {"<</Length 3>>stream \nabc\nendstream", 0, 0},
        {"<</Length 3>>stream \nabc\nendstream", 2, 21},
        {"<</Length 3>>streamabc", 0, 0},
        {"<</Filter/X>>stream\nabc", 0, 0},                               // no Length
        {"<</Length(3)>>stream\nabc", 0, 0},                              // Length not a number
        {"<</Length 100000000000000000000000000000>>stream\nabc", 0, 0},  // beyond any file
    };
    for (const auto& row : rows) {
        PdfFileSetRepairLevel(file, row.level);
        PDF_Data_Object_S* value = nullptr;
        EXPECT_EQ(row.consumed, Read(row.text, &value)) << row.text;
        if (!row.consumed) {
            EXPECT_EQ(nullptr, value);
            continue;
        }
        PDF_Stream_S* stream = AsStream(value);
        ASSERT_NE(nullptr, stream) << row.text;
        EXPECT_EQ(nullptr, stream->data);  // left in the input
        ASSERT_STATUS_OK(PdfStreamLoad(stream));
        EXPECT_EQ("abc", Bytes(stream)) << row.text;
        Delete(&value);
    }
}

TEST_F(PdfTest, LengthIsReadAgainWhenAStreamIsLoadedEmpty) {
    PDF_Data_Object_S* value = nullptr;
    // An empty stream as read: Length 0 and "endstream" right after the data.
    ASSERT_GT(Read("<</Length 0>>stream\nendstream", &value), 0);
    PDF_Stream_S* stream = AsStream(value);
    ASSERT_STATUS_OK(PDF_Stream__Set_Number(stream, "Length", 0, 1e29));
    EXPECT_STATUS(PDF_ERR_BAD_LENGTH, PdfStreamLoad(stream));
    ASSERT_STATUS_OK(PDF_Stream__Set_Number(stream, "Length", 0, 3));
    ASSERT_STATUS_OK(PdfStreamLoad(stream));
    EXPECT_EQ("end", Bytes(stream));
    Delete(&value);
}

// A Length not followed by "endstream": from repair level 3 on the data ends
// at the keyword, one end-of-line before it not counted; where only "endobj"
// follows (the keyword lost) or the source ends inside the data, the Length
// stands; anything else is refused with a message of its own.
TEST_F(PdfTest, LengthNotFollowedByEndstream) {
    const struct {
        std::string text;
        int8_t level;
        const char* data;  // the bytes loaded; nullptr: refused
        const char* message;
    } rows[] = {
        {"<</Length 3>>stream\nabcdef\nendstream", 3, "abcdef",
         "ends after 6 bytes, not after its Length 3."},
        {"<</Length 3>>stream\nabcdef\r\nendstream", 4, "abcdef", "ends after 6 bytes"},
        {"<</Length 90>>stream\nabcdef\nendstream\nendobj 5 0 obj", 3, "abcdef",
         "ends after 6 bytes, not after its Length 90."},
        {"<</Length 0>>stream\nabcdef\nendstream", 3, "abcdef", "ends after 6 bytes"},
        {"<</Length 3>>stream\nabcdef\nendstream", 2, nullptr,
         "is not followed by endstream after its Length 3."},
        {"<</Length 0>>stream\nabcdef\nendstream", 0, nullptr, "is not followed by endstream"},
        {"<</Length 3>>stream\nabcdef", 4, nullptr,
         "does not end after its Length 3, and no endstream follows it."},
        {"<</Length 3>>stream\nabc\nendstrexm\nendobj", 0, "abc", nullptr},
        {"<</Length 3>>stream\nabc\nendobj", 2, "abc", nullptr},
        {"<</Length 3>>stream\nabc  \n endstream", 0, "abc", nullptr},
        {"<</Length 3>>stream\nabc", 0, "abc", nullptr},  // the source ends
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text + " level " + std::to_string(row.level));
        PdfFileSetRepairLevel(file, row.level);
        log.messages.clear();
        PDF_Data_Object_S* value = nullptr;
        long consumed = Read(row.text, &value);
        if (!row.data) {
            EXPECT_EQ(0, consumed);
            EXPECT_EQ(nullptr, value);
        } else {
            PDF_Stream_S* stream = AsStream(value);
            ASSERT_NE(nullptr, stream);
            ASSERT_STATUS_OK(PdfStreamLoad(stream));
            EXPECT_EQ(row.data, Bytes(stream));
            double length = 0;
            auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(
                PDF_Stream__Get_Value(stream, "Length"), PDF_DATA_NUMBER));
            ASSERT_NE(nullptr, number);
            length = PDF_Number__Get_Floating(number);
            EXPECT_EQ(std::strlen(row.data), length);
            Delete(&value);
        }
        bool told = false;
        for (const auto& m : log.messages)
            told |= row.message && m.text.find(row.message) != std::string::npos;
        EXPECT_EQ(row.message != nullptr, told);
    }
}

TEST_F(PdfTest, DictionaryWithoutStreamKeywordStaysADictionary) {
    PDF_Data_Object_S* value = nullptr;
    EXPECT_EQ(13, Read("<</Length 3>> endobj", &value));
    EXPECT_EQ(PDF_DATA_DICTIONARY, PDF_Data_Object__Type(value));
    Delete(&value);
}

TEST_F(PdfTest, IndirectLengthIsFollowed) {
    PDF_Data_Object_S* lengthValue = nullptr;
    ASSERT_GT(Read("5", &lengthValue), 0);
    PDF_Object_S* lengthObject = nullptr;
    ASSERT_STATUS_OK(PDF_Object__New(&lengthObject, file, lengthValue, 9, 0, PDF_DATA_NUMBER));
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, lengthObject));
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</Length 9 0 R>>stream\nhello\nendstream", &value), 0);
    ASSERT_STATUS_OK(PdfStreamLoad(AsStream(value)));
    EXPECT_EQ("hello", Bytes(AsStream(value)));
    EXPECT_EQ("<</Length 9 0 R>>\nstream\nhello\nendstream", Write(value));
    Delete(&value);
}

TEST_F(PdfTest, ShortDataIsRefusedBelowLevelThreeAndZeroFilledAbove) {
    const std::string text = "<</Length 10>>stream\nabc";
    for (int8_t level = 0; level <= 4; ++level) {
        PdfFileSetRepairLevel(file, level);
        PDF_Data_Object_S* value = nullptr;
        ASSERT_GT(Read(text, &value), 0);
        long status = PdfStreamLoad(AsStream(value));
        if (level < 3) {
            EXPECT_STATUS(PDF_ERR_SHORT_DATA, status) << int{level};
        } else {
            ASSERT_STATUS_OK(status);
            EXPECT_EQ(std::string("abc\0\0\0\0\0\0\0", 10), Bytes(AsStream(value)));
        }
        Delete(&value);
    }
    // A Length far beyond the input never sizes an allocation; the data shrinks.
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</Length 900000000000>>stream\nabc", &value), 0);
    ASSERT_STATUS_OK(PdfStreamLoad(AsStream(value)));
    EXPECT_EQ("abc", Bytes(AsStream(value)));
    EXPECT_EQ("<</Length 3>>\nstream\nabc\nendstream", Write(value));
    EXPECT_EQ(10, log.messages.back().code);
    Delete(&value);
    PdfFileSetRepairLevel(file, 0);
    ASSERT_GT(Read("<</Length 900000000000>>stream\nabc", &value), 0);
    EXPECT_STATUS(PDF_ERR_SHORT_DATA, PdfStreamLoad(AsStream(value)));
    Delete(&value);
}

TEST_F(PdfTest, UnloadedStreamsAreCopiedToTheOutputInChunks) {
    std::string data;
    for (int i = 0; i < 10000; ++i) data += static_cast<char>('a' + i % 26);
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</Length 10000>>stream\n" + data + "\nendstream", &value), 0);
    std::string out = Write(value);
    EXPECT_EQ("<</Length 10000>>\nstream\n" + data + "\nendstream", out);
    EXPECT_EQ(nullptr, AsStream(value)->data);  // written without loading
    Delete(&value);
}

TEST_F(PdfTest, EmptyStreamWritesItsFrame) {
    PDF_Data_Object_S* value = nullptr;
    ASSERT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_STREAM, nullptr));
    EXPECT_EQ("<</Length 0>>\nstream\n\nendstream", Write(value));
    ASSERT_STATUS_OK(
        PDF_Stream__Set_Stream(AsStream(value), reinterpret_cast<const unsigned char*>("xyz"), 3));
    EXPECT_EQ("<</Length 3>>\nstream\nxyz\nendstream", Write(value));
    Delete(&value);
}

TEST_F(PdfTest, StreamsCopyTheirBytesAndCompareByContent) {
    PDF_Data_Object_S *value = nullptr, *copy = nullptr, *other = nullptr;
    ASSERT_GT(Read("<</Length 4/Type/XObject>>stream\ndata\nendstream", &value), 0);
    ASSERT_STATUS_OK(PDF_Data_Object__New_Copy(&copy, file, value, true, PDF_COPY_PLAIN));
    EXPECT_EQ(0, PDF_Data_Object__Compare(value, copy));
    EXPECT_NE(AsStream(value)->data, AsStream(copy)->data);
    ASSERT_GT(Read("<</Length 4/Type/XObject>>stream\nDATA\nendstream", &other), 0);
    EXPECT_EQ(1, PDF_Data_Object__Compare(value, other));
    Delete(&value);
    Delete(&copy);
    Delete(&other);
}

TEST_F(PdfTest, EncryptedOutputLeavesOnlyClearMetadataStreams) {
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</Length 3/Type/Metadata/Subtype/XML>>stream\nxmp\nendstream", &value), 0);
    PDF_Object_S* owner = nullptr;
    ASSERT_STATUS_OK(PDF_Object__New(&owner, file, nullptr, 5, 0, PDF_OBJECT_METADATA));
    PDF_File__Set_Encryption_Type(file, 2);
    uint64_t length = 0;
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Data_Object__Write(value, file, owner, output, 0, &length));
    file->leaveMetadataUnencrypted = true;
    written = pdftest::ByteSink{};
    EXPECT_STATUS_OK(PDF_Data_Object__Write(value, file, owner, output, 0, &length));
    EXPECT_EQ("<</Length 3/Type/Metadata/Subtype/XML>>\nstream\nxmp\nendstream", written.text());
    PDF_Object__Delete(&owner, file, PDF_DELETE_COLLECT);
    Delete(&value);
}

TEST_F(PdfTest, StreamObjectsAreClassifiedBySubtypeAndType) {
    const struct {
        const char* dictionary;
        int32_t kind;
    } rows[] = {{"<</Length 0/Subtype/Image>>", PDF_OBJECT_IMAGE},
                {"<</Length 0/Subtype/Form>>", PDF_OBJECT_FORM},
                {"<</Length 0/Type/Metadata>>", PDF_OBJECT_METADATA},
                {"<</Length 0/Type/ObjStm>>", PDF_OBJECT_OBJSTM},
                {"<</Length 0/Type/XRef>>", PDF_OBJECT_XREF},
                {"<</Length 0>>", PDF_OBJECT_STREAM}};
    for (const auto& row : rows) {
        input.bytes =
            pdftest::Bytes(std::string("1 0 obj ") + row.dictionary + "stream\n\nendstream");
        PDF_Object_S* object = nullptr;
        ASSERT_GT(PDF_Object__New_Read(&object, file, source, 0), 0);
        EXPECT_EQ(row.kind, PDF_Object__Type(object)) << row.dictionary;
        PDF_Object__Delete(&object, file, PDF_DELETE_COLLECT);
    }
}

namespace {

const unsigned char* U(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

}  // namespace

TEST_F(PdfTest, ContentEditsWorkOnTheDecodedBytes) {
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</Length 11>>stream\n/Im1 Do Q q\nendstream", &value), 0);
    PDF_Stream_S* stream = AsStream(value);
    ASSERT_STATUS_OK(PDF_Stream__Append_Stream(stream, U(" Q"), 2));
    ASSERT_STATUS_OK(PDF_Stream__Insert(stream, 0, U("q "), 2));
    ASSERT_STATUS_OK(PDF_Stream__Insert(stream, 999, U("!"), 1));  // beyond the end: appended
    EXPECT_EQ("q /Im1 Do Q q Q!", Bytes(stream));
    EXPECT_EQ("<</Length 16>>\nstream\nq /Im1 Do Q q Q!\nendstream", Write(value));
    Delete(&value);
}

TEST_F(PdfTest, InsertAfterFindsPatternKeywordPairsOnly) {
    const std::string content = "/Im1 Do /Im1\nDo /Im1 Tf /Im2 Do x";
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(
        Read("<</Length " + std::to_string(content.size()) + ">>stream\n" + content + "\nendstream",
             &value),
        0);
    PDF_Stream_S* stream = AsStream(value);
    ASSERT_STATUS_OK(PDF_Stream__Insert_After(stream, U("/Im1"), 4, U("Do"), 2, U(" Q"), 2));
    EXPECT_EQ("/Im1 Do Q /Im1\nDo Q /Im1 Tf /Im2 Do x", Bytes(stream));
    EXPECT_EQ(3, PDF_Stream__Find_All(stream, U("/Im1"), 4, true));  // "/Im1\n" counts too
    Delete(&value);
    ASSERT_GT(Read("<</Length 14>>stream\n/Im1 Do /Im1x\nendstream", &value), 0);
    EXPECT_EQ(1, PDF_Stream__Find_All(AsStream(value), U("/Im1"), 4, true));
    EXPECT_EQ(2, PDF_Stream__Find_All(AsStream(value), U("/Im1"), 4, false));
    Delete(&value);
}

TEST_F(PdfTest, EditingRefusesFiltersItCannotUndo) {
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</Length 4/Filter/DCTDecode>>stream\n\xff\xd8\xff\xd9\nendstream", &value), 0);
    EXPECT_STATUS(-107, PDF_Stream__Append_Stream(AsStream(value), U("x"), 1));
    EXPECT_EQ(-1, PDF_Stream__Find_All(AsStream(value), U("x"), 1, false));
    Delete(&value);
}

TEST_F(PdfTest, StreamDictionarySettersStoreTheirKinds) {
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</Length 3>>stream\nabc\nendstream", &value), 0);
    PDF_Stream_S* stream = AsStream(value);
    PDF_Data_Object_S* number = nullptr;
    ASSERT_GT(Read("7", &number), 0);
    PDF_Object_S* object = nullptr;
    ASSERT_STATUS_OK(PDF_Object__New(&object, file, number, 0, 0, PDF_DATA_NUMBER));

    ASSERT_STATUS_OK(PDF_Stream__Set_Boolean(stream, "Interpolate", true));
    ASSERT_STATUS_OK(PDF_Stream__Set_Reference(stream, "SMask", object));
    EXPECT_EQ(PDF_DATA_BOOLEAN,
              PDF_Data_Object__Type(PDF_Stream__Get_Value(stream, "Interpolate")));
    EXPECT_EQ(PDF_DATA_REFERENCE, PDF_Data_Object__Type(PDF_Stream__Get_Value(stream, "SMask")));
    EXPECT_EQ(1u, PDF_Object__Num_Referencings(object));

    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Stream__Set_Boolean(nullptr, "Interpolate", true));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Stream__Set_Reference(nullptr, "SMask", object));
    Delete(&value, PDF_DELETE_COLLECT);
}
