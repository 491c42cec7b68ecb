// Allocator, message sink, input source, output sink and the token readers.
#include <string>

#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::ByteSink;
using pdftest::ByteSource;
using pdftest::CountingAllocator;
using pdftest::MessageLog;
using pdftest::PdfTest;

TEST(PdfMemory, RecordComesFromItsOwnAllocatorAndGoesBack) {
    CountingAllocator allocator;
    PDF_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(PDF_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                    CountingAllocator::free, &allocator));
    // The one live block is the record itself, taken through the callback it was given.
    EXPECT_EQ(1u, allocator.live.size());
    EXPECT_EQ(nullptr, PDF_Memory_Alloc(memory, 0));
    // Delete takes the address of the pointer, so it can give the record back through its own free
    // callback and also clear the caller's variable.
    ASSERT_STATUS_OK(PDF_Memory_Delete(&memory));
    EXPECT_EQ(nullptr, memory);
    EXPECT_TRUE(allocator.live.empty());
}

TEST(PdfMemory, RefusesMissingArgumentsAndReportsFailedAllocation) {
    CountingAllocator allocator;
    PDF_Memory_S* memory = nullptr;
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Memory_New(nullptr, CountingAllocator::alloc, &allocator,
                                                   CountingAllocator::free, &allocator));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Memory_New(&memory, nullptr, &allocator,
                                                   CountingAllocator::free, &allocator));
    // Failures are armed by call number. The two refusals above return before they allocate, so
    // call 1 is still to come.
    allocator.failAt = 1;
    EXPECT_STATUS(PDF_ERR_OUT_OF_MEMORY,
                  PDF_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                 CountingAllocator::free, &allocator));
    EXPECT_EQ(nullptr, memory);
    // The failed creation left memory null, so both calls below work without a record: Delete
    // refuses the argument, and Free reports that nothing was released.
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Memory_Delete(&memory));
    void* nothing = nullptr;
    EXPECT_STATUS(PDF_ERR_NOT_RELEASED, PDF_Memory_Free(memory, &nothing));
}

TEST(PdfMemory, ReallocGrowsClearsAndRefusesShrinking) {
    CountingAllocator allocator;
    PDF_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(PDF_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                    CountingAllocator::free, &allocator));
    // A null block of size 0 makes Realloc a plain allocation, and the new bytes arrive cleared.
    auto* fresh = static_cast<unsigned char*>(PDF_Memory_Realloc(memory, nullptr, 0, 8));
    ASSERT_NE(nullptr, fresh);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(0, fresh[i]);
    std::memcpy(fresh, "abcdefgh", 8);
    // Null does not tell who owns the old block. After a refused shrink the caller still holds it;
    // after a failed growth, tested below, it is already released and must not be used or freed
    // again.
    EXPECT_EQ(nullptr, PDF_Memory_Realloc(memory, fresh, 8, 4));  // old block left alone
    EXPECT_EQ(0, std::memcmp(fresh, "abcdefgh", 8));
    auto* grown = static_cast<unsigned char*>(PDF_Memory_Realloc(memory, fresh, 8, 12));
    ASSERT_NE(nullptr, grown);
    // The old 8 bytes are kept and the 4 added ones are cleared.
    EXPECT_EQ(0, std::memcmp(grown, "abcdefgh\0\0\0\0", 12));
    allocator.failAt = allocator.calls + 1;
    EXPECT_EQ(nullptr, PDF_Memory_Realloc(memory, grown, 12, 16));  // old block released
    EXPECT_EQ(1u, allocator.live.size());                           // only the record
    ASSERT_STATUS_OK(PDF_Memory_Delete(&memory));
}

TEST(PdfMessage, DeliversFormattedTextCodeSeverityAndParameter) {
    CountingAllocator allocator;
    MessageLog log;
    PDF_Memory_S* memory = nullptr;
    PDF_Message_S* sink = nullptr;
    ASSERT_STATUS_OK(PDF_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                    CountingAllocator::free, &allocator));
    // The log's address travels as an integer, which is how the static callback finds the log to
    // write to.
    ASSERT_STATUS_OK(
        PDF_Message_New(&sink, memory, MessageLog::Callback, reinterpret_cast<intptr_t>(&log)));
    PDF_Message_Set(sink, -7, PDF_SEVERITY_ERROR, "object %d of %s", 12, "file");
    std::string longText(3000, 'x');
    PDF_Message_Set(sink, 10, PDF_SEVERITY_WARNING, "%s", longText.c_str());
    ASSERT_EQ(2u, log.messages.size());
    EXPECT_EQ("object 12 of file", log.messages[0].text);
    EXPECT_EQ(-7, log.messages[0].code);
    EXPECT_EQ(91, log.messages[0].severity);
    // Text is cut at 1023 characters, here from 3000, and is still delivered.
    EXPECT_EQ(std::string(1023, 'x'), log.messages[1].text);
    // Pins the number behind PDF_SEVERITY_WARNING, as 91 above does for PDF_SEVERITY_ERROR.
    EXPECT_EQ(11, log.messages[1].severity);

    // A sink without a callback stays valid and drops messages.
    PDF_Message_Set_Function(sink, nullptr);
    PDF_Message_Set(sink, 1, 11, "dropped");
    EXPECT_EQ(2u, log.messages.size());

    // Reference counted: the record goes with the last holder.
    ASSERT_STATUS_OK(PDF_Message_Add_Ref(sink));
    // Both variables point to one record with two holders. The first Delete clears only the
    // pointer it is given and drops one reference, so two blocks stay live: the memory record and
    // the message record.
    PDF_Message_S* second = sink;
    ASSERT_STATUS_OK(PDF_Message_Delete(&second, memory));
    EXPECT_EQ(nullptr, second);
    EXPECT_EQ(2u, allocator.live.size());
    ASSERT_STATUS_OK(PDF_Message_Delete(&sink, memory));
    EXPECT_EQ(1u, allocator.live.size());
    // Memory goes last, because the message record is released through it.
    ASSERT_STATUS_OK(PDF_Memory_Delete(&memory));
}

TEST(PdfMessage, FailedCreationReportsThroughTheCallbackItself) {
    CountingAllocator allocator;
    MessageLog log;
    PDF_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(PDF_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                    CountingAllocator::free, &allocator));
    // Arms the next allocation, which is the one for the message record.
    allocator.failAt = allocator.calls + 1;
    PDF_Message_S* sink = nullptr;
    EXPECT_STATUS(PDF_ERR_OUT_OF_MEMORY, PDF_Message_New(&sink, memory, MessageLog::Callback,
                                                         reinterpret_cast<intptr_t>(&log)));
    EXPECT_EQ(nullptr, sink);
    // No sink exists yet to carry the error, so PDF_Message_New has to call the callback directly.
    ASSERT_EQ(1u, log.messages.size());
    EXPECT_EQ("Unable to create message object", log.messages[0].text);
    EXPECT_EQ(-7, log.messages[0].code);
    // A callback is required at creation, although PDF_Message_Set_Function may remove it later.
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Message_New(&sink, memory, nullptr, 0));
    ASSERT_STATUS_OK(PDF_Memory_Delete(&memory));
}

TEST_F(PdfTest, SourceAndSinkReportFailedCreation) {
    PDF_Read_Data_S* extraSource = nullptr;
    PDF_Write_Data_S* extraSink = nullptr;
    // Counted from the current call, since the fixture has allocated already. It is set again
    // before the second creation because the first one has used up that call number.
    allocator.failAt = allocator.calls + 1;
    EXPECT_STATUS(PDF_ERR_OUT_OF_MEMORY,
                  PDF_Read_Data_New(&extraSource, memory, pdftest::ReadBytes, &input, sink));
    allocator.failAt = allocator.calls + 1;
    EXPECT_STATUS(PDF_ERR_OUT_OF_MEMORY,
                  PDF_Write_Data_New(&extraSink, memory, pdftest::WriteBytes, &written, sink));
    // Both errors arrive through the fixture's sink, which is passed to each creation.
    ASSERT_EQ(2u, log.messages.size());
    EXPECT_EQ("Unable to allocate read data object!", log.messages[0].text);
    EXPECT_EQ("Unable to allocate write data object!", log.messages[1].text);
    EXPECT_EQ(91, log.messages[1].severity);
}

TEST_F(PdfTest, ReadsBigEndianWordsAndStopsAtTheEnd) {
    input.bytes = pdftest::Bytes(std::string("\x12\x34\x56\x78\x9A", 5));
    uint16_t word = 0;
    uint32_t longWord = 0xDEADBEEF;
    // The result is the number of bytes read and the last argument is the offset. Offset 0 gives
    // 12 34; offset 1 below overlaps it and gives 34 56 78 9A.
    EXPECT_EQ(2, PDF_Read_Data_UShort(source, &word, 0));
    EXPECT_EQ(0x1234, word);
    EXPECT_EQ(4, PDF_Read_Data_ULong(source, &longWord, 1));
    EXPECT_EQ(0x3456789Au, longWord);
    longWord = 7;
    EXPECT_EQ(0, PDF_Read_Data_ULong(source, &longWord, 2));  // only 3 bytes left
    // A read that does not fit returns 0 and leaves the caller's value alone, with no partial word
    // stored.
    EXPECT_EQ(7u, longWord);
}

TEST_F(PdfTest, WritesAtAbsoluteOffsetsAndReportsShortWrites) {
    // Offset 1 is written before offset 0, so "AB" comes out only if the offset decides the place
    // and not the order of calls.
    EXPECT_STATUS_OK(PDF_Write_Data_Char(output, 'B', 1));
    EXPECT_STATUS_OK(PDF_Write_Data_Char(output, 'A', 0));
    EXPECT_EQ("AB", written.text());
    written.limit = written.accepted;  // the sink takes nothing more
    EXPECT_STATUS(PDF_ERR_SHORT_WRITE, PDF_Write_Data_Char(output, 'C', 2));
}

// A consumed count of 0 means the text is refused. The sign is kept apart from the magnitude, so
// the magnitude can use all 64 bits.
struct IntegerCase {
    const char* text;
    long consumed;
    uint64_t magnitude;
    int sign;
};

TEST_F(PdfTest, IntegerReaderNeedsWhitespaceAfterItsDigits) {
    // The count covers leading whitespace, comments, sign, digits and the whitespace after them: "
    // -7\n" is 2 + 1 + 1 + 1 = 5, and "% note\r42 " is 7 for the comment and its CR plus 3. A
    // number that runs into the end of the data is refused, since more digits might have followed.
    const IntegerCase cases[] = {
        {"12 0 R", 3, 12, 1},
        {"12/Name", 0, 0, 1},
        {"12", 0, 0, 1},  // the data ends after the digits
        {"  -7\n", 5, 7, -1},
        {"+7 ", 0, 0, 1},  // no plus sign
        {"% note\r42 ", 10, 42, 1},
        {"18446744073709551615 ", 21, 18446744073709551615ull, 1},
        {"18446744073709551616 ", 0, 0, 1},  // beyond 64 bits
        {"4.5 ", 0, 0, 1},
    };
    for (const auto& row : cases) {
        input.bytes = pdftest::Bytes(row.text);
        uint64_t magnitude = 99;
        int sign = 0;
        EXPECT_EQ(row.consumed, PDF_Read_Data_Integer(source, &magnitude, 0, &sign)) << row.text;
        // After a refusal the outputs are not compared, so callers should look at the count first.
        if (row.consumed) {
            EXPECT_EQ(row.magnitude, magnitude) << row.text;
            EXPECT_EQ(row.sign, sign) << row.text;
        }
    }
    // Missing outputs give an error status through the same return value that otherwise carries
    // the count.
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Read_Data_Integer(source, nullptr, 0, nullptr));
}

// Here fractionDigits counts trailing zeros too, so "2.50" has 2, and a bare point as in "3." is
// reported as 1.
struct NumberCase {
    const char* text;
    long consumed;
    double value;
    int fractionDigits;
};

TEST_F(PdfTest, NumberReaderConsumesUpToTheLastDigit) {
    // Unlike the integer reader, this one accepts a plus sign and the end of the data, and leaves
    // the byte after the number unread: "-.5 " consumes 3 of its 4 bytes. Leading whitespace and
    // comments do count, so the last row is 5 + 8 = 13. An exponent refuses the whole text; "1.5"
    // is not taken from "1.5e3".
    const NumberCase cases[] = {
        {"-.5 ", 3, -0.5, 1}, {"3.", 2, 3, 1},
        {"17", 2, 17, 0},     {"17]", 2, 17, 0},
        {"1.5e3", 0, 0, 0},   {".", 0, 0, 0},
        {"-", 0, 0, 0},       {"+4.25/", 5, 4.25, 2},
        {"2.50 ", 4, 2.5, 2}, {" %c\n 0.000001 ", 13, 0.000001, 6},
    };
    for (const auto& row : cases) {
        input.bytes = pdftest::Bytes(row.text);
        double value = -1;
        uint8_t digits = 99;
        EXPECT_EQ(row.consumed, PDF_Read_Data_Number(source, &value, &digits, 0)) << row.text;
        if (row.consumed) {
            EXPECT_DOUBLE_EQ(row.value, value) << row.text;
            EXPECT_EQ(row.fractionDigits, digits) << row.text;
        }
    }
}

TEST_F(PdfTest, NumberReaderRefusesWhatADoubleCannotHold) {
    // 400 nines lie beyond the largest double, about 1.8e308, so the text is refused instead of
    // giving infinity.
    input.bytes = pdftest::Bytes(std::string(400, '9') + " ");
    double value = 0;
    uint8_t digits = 0;
    EXPECT_EQ(0, PDF_Read_Data_Number(source, &value, &digits, 0));
    input.bytes = pdftest::Bytes("0." + std::string(300, '1') + " ");  // fraction digits saturate
    // All 302 bytes, "0." and 300 digits, are consumed; only the reported digit count stops at
    // 127.
    EXPECT_EQ(302, PDF_Read_Data_Number(source, &value, &digits, 0));
    EXPECT_EQ(127, digits);
}

TEST_F(PdfTest, CommentAwareReadersSkipCommentsPlainSkipDoesNot) {
    input.bytes = pdftest::Bytes("% x\r\n  5");
    unsigned char found = 0;
    // The count includes the byte found: 7 bytes are skipped and '5' is the eighth, so it stands
    // at the start offset plus the result minus 1. That leaves 0 free to mean that nothing was
    // found, as in the last case.
    EXPECT_EQ(8, PDF_Read_Skip_Comment_And_Whitespace(source, 0, &found));
    EXPECT_EQ('5', found);
    EXPECT_EQ(1, PDF_Read_Skip_Whitespace(source, 0, &found));
    EXPECT_EQ('%', found);
    input.bytes = pdftest::Bytes("   % comment to the end");
    EXPECT_EQ(0, PDF_Read_Skip_Comment_And_Whitespace(source, 0, &found));
}

TEST_F(PdfTest, ElementReaderTakesOneTokenWithinItsCapacity) {
    // A token longer than the capacity is refused, not cut: "falsehood" does not pass as "false".
    // The count includes leading whitespace but not the byte that ends the token, so "  null "
    // gives 2 + 4 = 6.
    struct Row {
        const char* text;
        size_t capacity;
        long consumed;
        const char* token;
    } rows[] = {
        {"  null ", 5, 6, "null"},
        {"false]", 5, 5, "false"},
        {"falsehood", 5, 0, ""},
        {"R", 1, 1, "R"},
        {"  /Name", 5, 2, ""},  // a delimiter: empty token, whitespace
                                // counted
        {"obj\n", 5, 3, "obj"},
    };
    for (const auto& row : rows) {
        input.bytes = pdftest::Bytes(row.text);
        unsigned char buffer[16] = {};
        // Goes in as the capacity and comes back as the length of the token. Capacities here stay
        // at 5 or below, within the 16-byte buffer.
        size_t length = row.capacity;
        EXPECT_EQ(row.consumed, PDF_Read_Data_Element(source, buffer, &length, 0)) << row.text;
        if (row.consumed) {
            // Built from the returned length, so the check does not depend on a terminator in the
            // buffer.
            EXPECT_EQ(row.token, std::string(reinterpret_cast<char*>(buffer), length)) << row.text;
        }
    }
}
