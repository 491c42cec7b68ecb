// Indirect objects: headers, values parsed on first access, writing and padding.
#include <string>

#include "file/pdf_xref_trailer.h"
#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::PdfTest;

// Takes single indirect objects through reading, first access, writing and deletion. Several cases
// put text in the fixture's input and call PDF_Object__New_Read, which consumes only the header;
// the value is parsed when its type or data is first asked for, and input.calls shows whether the
// source was touched. The outcome of that parse is kept, except that a refused allocation leaves
// the value pending. Other cases build an object around a value or load it from memory with
// PDF_Object__Read_Data. The page-counting case also registers its objects in the file's main
// section, so that references between them can be resolved.
TEST_F(PdfTest, ObjectHeadersReadAloneAndOnlyWhenWellFormed) {
    // The consumed length runs from the read offset through the word obj, leading blanks included
    // and what follows left out: "12 0 obj" is 2+1+1+1+3 = 8 bytes, and two blanks plus "7 2 obj"
    // make 9. Zero means no header was accepted, as for object number 0, a negative number or
    // generation, a missing blank before obj, or a longer word such as object.
    const struct {
        const char* text;
        long consumed;
    } rows[] = {
        {"12 0 obj <</A 1>> endobj", 8},
        {"  7 2 obj\n", 9},
        {"0 0 obj 1", 0},
        {"-3 0 obj 1", 0},
        {"12 0 ob 1", 0},
        {"12 0obj 1", 0},
        {"12 -1 obj 1", 0},
        {"12 0 object", 0},
    };
    for (const auto& row : rows) {
        input.bytes = pdftest::Bytes(row.text);
        PDF_Object_S* object = nullptr;
        EXPECT_EQ(row.consumed, PDF_Object__New_Read(&object, file, source, 0)) << row.text;
        // The out pointer must agree with the count: a rejected header leaves it null, so there is
        // nothing to delete in that case.
        EXPECT_EQ(row.consumed != 0, object != nullptr) << row.text;
        if (object) {
            EXPECT_TRUE(PDF_Object__Was_Read_From_File(object));
            EXPECT_EQ(nullptr, object->value);  // nothing parsed yet
            PDF_Object__Delete(&object, file, PDF_DELETE_COLLECT);
        }
    }
}

TEST_F(PdfTest, ObjectValueIsParsedAndClassifiedOnFirstAccess) {
    input.bytes = pdftest::Bytes("4 0 obj <</Type/Catalog/Pages 2 0 R>> endobj");
    PDF_Object_S* object = nullptr;
    ASSERT_EQ(7, PDF_Object__New_Read(&object, file, source, 0));
    EXPECT_EQ(4u, PDF_Object__Number(object));
    // Sampled after the header read and the number query, so the rise checked below can come only
    // from PDF_Object__Type fetching the value.
    size_t callsBefore = input.calls;
    EXPECT_EQ(PDF_OBJECT_CATALOG, PDF_Object__Type(object));
    EXPECT_GT(input.calls, callsBefore);
    EXPECT_EQ(PDF_DATA_DICTIONARY, PDF_Object__Data_Type(object));
    EXPECT_TRUE(PDF_Object__Was_Read_From_File(object));
    PDF_Object__Delete(&object, file, PDF_DELETE_COLLECT);
}

TEST_F(PdfTest, KindsFollowTheDictionaryType) {
    // PDF_Object__Type answers a specific object kind only when /Type is a name it knows.
    // Otherwise it falls back to the plain data type, so callers must expect both sorts of
    // constant from one call. /Type(Page) holds a string, not a name, and therefore stays a plain
    // dictionary, just as the unknown name Other does.
    const struct {
        const char* value;
        int32_t kind;
    } rows[] = {{"<</Type/Pages>>", PDF_OBJECT_PAGES},
                {"<</Type/Page>>", PDF_OBJECT_PAGE},
                {"<</Type/Font>>", PDF_OBJECT_FONT},
                {"<</Type/FontDescriptor>>", PDF_OBJECT_FONT_DESCRIPTOR},
                {"<</Type/OCG>>", PDF_OBJECT_OCG},
                {"<</Type/OCMD>>", PDF_OBJECT_OCMD},
                {"<</Type/Filespec>>", PDF_OBJECT_FILESPEC},
                {"<</Type/Other>>", PDF_DATA_DICTIONARY},
                {"<</Type(Page)>>", PDF_DATA_DICTIONARY},
                {"[1]", PDF_DATA_ARRAY},
                {"(s)", PDF_DATA_STRING},
                {"null", PDF_DATA_NULL}};
    for (const auto& row : rows) {
        input.bytes = pdftest::Bytes(std::string("1 0 obj ") + row.value);
        PDF_Object_S* object = nullptr;
        ASSERT_GT(PDF_Object__New_Read(&object, file, source, 0), 0);
        EXPECT_EQ(row.kind, PDF_Object__Type(object)) << row.value;
        PDF_Object__Delete(&object, file, PDF_DELETE_COLLECT);
    }
}

// A value that does not parse is not parsed again on later accesses: each
// of them answers the unreadable-object status of pdf.h without touching the
// source, even if its bytes change.
TEST_F(PdfTest, UnparsableValueFailsOnceAndStaysFailed) {
    input.bytes = pdftest::Bytes("9 0 obj )broken");
    PDF_Object_S* object = nullptr;
    ASSERT_GT(PDF_Object__New_Read(&object, file, source, 0), 0);
    EXPECT_STATUS(PDF_ERR_XREF_OBJECT, PdfObjectReadPending(object));
    // Taken after the failed parse. The bytes are then replaced by a readable value, so a second
    // parse would show up both as a changed status and as a higher call count.
    size_t callsAfterFailure = input.calls;
    input.bytes = pdftest::Bytes("9 0 obj (mended)");
    EXPECT_STATUS(PDF_ERR_XREF_OBJECT, PdfObjectReadPending(object));
    EXPECT_EQ(nullptr, PDF_Object__Get_Data(object));
    // The type query has no status to return, so an unreadable value shows as 0 here and as a null
    // pointer from PDF_Object__Get_Data.
    EXPECT_EQ(0, PDF_Object__Type(object));
    EXPECT_EQ(callsAfterFailure, input.calls);
    EXPECT_TRUE(PDF_Object__Was_Read_From_File(object));
    // Said once, with the object, at error severity (a write that fails on it
    // has a reason to give).
    ASSERT_EQ(1u, log.messages.size());
    EXPECT_EQ(PDF_ERR_XREF_OBJECT, log.messages[0].code);
    EXPECT_EQ(PDF_SEVERITY_ERROR, log.messages[0].severity);
    // The offset is where the value begins, directly after the header: "9 0 obj" fills bytes 0 to
    // 6, which gives 7.
    EXPECT_NE(std::string::npos, log.messages[0].text.find("object 9 at offset 7"))
        << log.messages[0].text;
    PDF_Object__Delete(&object, file, PDF_DELETE_COLLECT);
}

// Writing an object whose value cannot be read fails with that status, not
// with one pdf.h gives another meaning, and writes nothing.
TEST_F(PdfTest, WritingAnUnreadableValueAnswersTheUnreadableObjectStatus) {
    input.bytes = pdftest::Bytes("9 0 obj )broken");
    PDF_Object_S* object = nullptr;
    ASSERT_GT(PDF_Object__New_Read(&object, file, source, 0), 0);
    for (int attempt = 0; attempt < 2; ++attempt) {  // the failed parse and the remembered one
        // Starts at a value no write here would produce, so the zero checked below must have been
        // stored by the failing call itself.
        uint64_t length = 99;
        EXPECT_STATUS(PDF_ERR_XREF_OBJECT, PDF_Object__Write(object, file, output, 0, &length))
            << attempt;
        EXPECT_EQ(0u, length) << attempt;
        EXPECT_EQ("", written.text()) << attempt;
    }
    PDF_Object__Delete(&object, file, PDF_DELETE_COLLECT);
}

// A read that failed only because an allocation was refused says nothing of
// the bytes: the value stays pending and the next access reads it.
TEST_F(PdfTest, ValueRefusedForMemoryIsReadOnTheNextAccess) {
    input.bytes = pdftest::Bytes("9 0 obj <</A [1 2 (three)]>>");
    PDF_Object_S* object = nullptr;
    ASSERT_GT(PDF_Object__New_Read(&object, file, source, 0), 0);
    // Refuses the very next allocation, which falls inside the value's parse because the header
    // has already been read. Setting failAt back to 0 lets allocations through again.
    allocator.failAt = allocator.calls + 1;
    EXPECT_STATUS(PDF_ERR_XREF_OBJECT, PdfObjectReadPending(object));
    allocator.failAt = 0;
    EXPECT_STATUS_OK(PdfObjectReadPending(object));
    EXPECT_EQ(PDF_DATA_DICTIONARY, PDF_Object__Data_Type(object));
    // The refusal is reported by the allocator, not as an unreadable value.
    for (const auto& message : log.messages)
        EXPECT_NE(PDF_ERR_XREF_OBJECT, message.code) << message.text;
    PDF_Object__Delete(&object, file, PDF_DELETE_COLLECT);
}

// The frame is "3 0 obj\n" (8 bytes), "7\n" (2) and "endobj\n" (7), 17 in all, so the value starts
// at offset 8. The object takes over the value passed to PDF_Object__New, which is why only the
// object is deleted at the end.
TEST_F(PdfTest, ObjectsWriteTheirFrameAndPadToMinSize) {
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("7", &value), 0);
    PDF_Object_S* object = nullptr;
    ASSERT_STATUS_OK(PDF_Object__New(&object, file, value, 3, 0, PDF_DATA_NUMBER));
    uint64_t length = 0;
    ASSERT_STATUS_OK(PDF_Object__Write(object, file, output, 0, &length));
    EXPECT_EQ("3 0 obj\n7\nendobj\n", written.text());
    EXPECT_EQ(17u, length);
    EXPECT_EQ(8u, PDF_Object__Data_Offset(object));
    written = pdftest::ByteSink{};
    // Padding goes after endobj and counts its own line end: 20 - 17 = 3 bytes, written as two
    // blanks and a newline. The object's length then reports the padded size.
    PDF_Object__Set_MinSize(object, 20);
    ASSERT_STATUS_OK(PDF_Object__Write(object, file, output, 0, &length));
    EXPECT_EQ("3 0 obj\n7\nendobj\n  \n", written.text());
    EXPECT_EQ(20u, PDF_Object__Length(object, file));
    written = pdftest::ByteSink{};
    // Ten bytes let the 8-byte header through and cut the output off inside the body, so the
    // failure comes in the middle of the object.
    written.limit = 10;
    EXPECT_STATUS(PDF_ERR_SHORT_WRITE, PDF_Object__Write(object, file, output, 0, &length));
    PDF_Object__Delete(&object, file, PDF_DELETE_COLLECT);
}

TEST_F(PdfTest, ObjectStreamMembersParseFromMemory) {
    PDF_Object_S* object = nullptr;
    // Created without a value or kind; PDF_Object__Read_Data below supplies the value, and the
    // kind follows from it.
    ASSERT_STATUS_OK(PDF_Object__New(&object, file, nullptr, 11, 0, PDF_OBJECT_NONE));
    const std::string member = "<</Type/Font/BaseFont/Helvetica>>";
    ASSERT_STATUS_OK(PDF_Object__Read_Data(
        object, file, reinterpret_cast<const unsigned char*>(member.data()), member.size()));
    EXPECT_EQ(PDF_OBJECT_FONT, PDF_Object__Type(object));
    // Replacement happens only on success. Text that does not parse must leave the object with its
    // previous value and kind, not empty.
    EXPECT_STATUS(
        -93, PDF_Object__Read_Data(object, file, reinterpret_cast<const unsigned char*>("]"), 1));
    EXPECT_EQ(PDF_OBJECT_FONT, PDF_Object__Type(object));  // the earlier value stays
    // A stream, at the top or nested, would keep reading the caller's bytes
    // after the call: members hold none.
    for (std::string stream :
         {"<</Length 3>>stream\nabc\nendstream", "[1 <</Length 3>>stream\nabc\nendstream]",
          "<</A [<</Length 1>>stream\nx\nendstream]>>"}) {
        EXPECT_STATUS(-93, PDF_Object__Read_Data(
                               object, file, reinterpret_cast<const unsigned char*>(stream.data()),
                               stream.size()))
            << stream;
        EXPECT_EQ(PDF_OBJECT_FONT, PDF_Object__Type(object)) << stream;
    }
    PDF_Object__Delete(&object, file, PDF_DELETE_COLLECT);
}

// Page 2 has no /Resources and inherits those of object 1, so it reaches image 5, then 6 through
// /SMask, 7 through /Cycle, and 8. Page 3 has its own /Resources, which replace the inherited
// ones. Its /Parent must not count as use: following it would reach image 5 as well and give 2
// instead of 1.
TEST_F(PdfTest, PagesUsingAnObjectAreCountedThroughResourcesAndReferences) {
    const std::string text =
        "1 0 obj <</Type/Pages/Resources<</XObject<</Im1 5 0 R>>>>/Kids[2 0 R 3 0 R]>>\n"
        "2 0 obj <</Type/Page/Parent 1 0 R>>\n"
        "3 0 obj <</Type/Page/Parent 1 0 R/Resources<</Font<</F1 9 0 R>>>>/Contents 4 0 R>>\n"
        "4 0 obj <</Length 0>>stream\n\nendstream\n"
        "5 0 obj <</Type/XObject/Subtype/Image/Length 0/SMask 6 0 R>>stream\n\nendstream\n"
        "6 0 obj <</Length 0/Cycle 7 0 R>>stream\n\nendstream\n"
        "7 0 obj [6 0 R 8 0 R]\n"
        "8 0 obj [7 0 R]\n"
        "9 0 obj <</Type/Font>>\n";
    input.bytes = pdftest::Bytes(text);
    std::vector<PDF_Object_S*> objects;
    // The match starts at the blank after the object number, so at - 1 is the header's first byte.
    // This holds only while the numbers have one digit. Stepping by 6 skips the matched text, and
    // the objects land in order, so objects[i] is object number i + 1.
    for (size_t at = 0; (at = text.find(" 0 obj", at)) != std::string::npos; at += 6) {
        PDF_Object_S* object = nullptr;
        ASSERT_GT(PDF_Object__New_Read(&object, file, source, at - 1), 0);
        ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, object));
        objects.push_back(object);
    }
    PDF_Object_S* pages[] = {objects[1], objects[2]};
    // With the last argument false only the object itself is counted, so object 6, which the image
    // refers to, still stands at 0 below.
    ASSERT_STATUS_OK(PDF_Object__Calc_Pages_Using_Me(objects[4], pages, 2, false));
    EXPECT_EQ(1u,
              PDF_Object__Pages_Using_Me(objects[4]));  // inherited by page 2; page 3 has its own
    EXPECT_EQ(0u, PDF_Object__Pages_Using_Me(objects[5]));
    // Clears the first result so that the image is counted afresh, this time along with the
    // objects it refers to.
    PDF_Object__Reset_Pages_Using_Me(objects[4]);
    ASSERT_STATUS_OK(PDF_Object__Calc_Pages_Using_Me(objects[4], pages, 2, true));
    EXPECT_EQ(1u, PDF_Object__Pages_Using_Me(objects[5]));  // reached through SMask
    ASSERT_STATUS_OK(PDF_Object__Calc_Pages_Using_Me(objects[3], pages, 2, true));
    EXPECT_EQ(1u, PDF_Object__Pages_Using_Me(objects[3]));  // contents of page 3 only
    // Objects 6, 7 and 8 refer back to one another (6 to 7, 7 to 6 and 8, 8 to 7), so the search
    // has to recognise what it has already visited in order to end.
    ASSERT_STATUS_OK(PDF_Object__Calc_Pages_Using_Me(objects[7], pages, 2, true));  // a cycle ends
    EXPECT_EQ(1u, PDF_Object__Pages_Using_Me(objects[7]));  // page 2 reaches it through 5, 6 and 7
    ASSERT_STATUS_OK(PDF_Object__Calc_Pages_Using_Me(objects[8], pages, 2, false));
    EXPECT_EQ(1u, PDF_Object__Pages_Using_Me(objects[8]));  // the font of page 3
    // A null page list with a count of 2 is refused as a bad argument instead of being read.
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Object__Calc_Pages_Using_Me(objects[0], nullptr, 2, false));
}
