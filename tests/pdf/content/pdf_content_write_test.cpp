// Writing instructions back: the one-line form, its exact length, the number
// limits of the file's version, buffers too small, and a stream that keeps
// its old data on any failure.
#include <zlib.h>

#include <string>

#include "content/pdf_content_stream.h"
#include "content/pdf_content_test_support.h"
#include "pdf_test_support.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

// Stands outside the fixture because the allocation test at the end uses it too. The buffer has
// the largest size the result can need, and is cut to the length that compress reports.
std::string Flate(const std::string& text) {
    uLongf size = compressBound(text.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(size);
    return out;
}

// Fixture with a list to write and a stream that already holds Flate-coded data. Starting from a
// filtered stream shows both outcomes: a successful write must replace the data and drop the
// filter, and a failed one must leave data, Length and Filter alone.
class ContentWriteTest : public PdfTest {
  protected:
    void SetUp() override {
        PdfTest::SetUp();
        ASSERT_STATUS_OK(PDF_Content_Stream__Instructions_New(&list, file));
        // The stream to write into starts with Flate-coded old content.
        ASSERT_STATUS_OK(PDF_Stream__New_Empty(&stream, file));
        std::string old = Flate(kOld);
        ASSERT_STATUS_OK(PDF_Stream__Set_Stream(
            stream, reinterpret_cast<const unsigned char*>(old.data()), old.size()));
        ASSERT_STATUS_OK(PdfStreamAppendFilter(stream, "FlateDecode"));
        // Keeps the encoded bytes, since these and not the plain text are what the stream holds
        // before a write.
        oldStored = old;
    }
    void TearDown() override {
        // Stream and list are released before the base's TearDown, while the file they were made
        // with still exists.
        if (stream) {
            EXPECT_STATUS_OK(PDF_Stream__Delete(&stream, PDF_DELETE_RELEASE));
        }
        if (list) {
            EXPECT_STATUS_OK(PDF_Content_Stream__Instructions_Delete(&list, file));
        }
        PdfTest::TearDown();
    }

    // Replaces the list first, so the result comes from these bytes alone. A failed ASSERT leaves
    // just this helper; the test that called it goes on.
    void Parse(const std::string& bytes) {
        ASSERT_STATUS_OK(PDF_Content_Stream__Instructions_Delete(&list, file));
        ASSERT_STATUS_OK(PDF_Content_Stream__Instructions_New(&list, file));
        ASSERT_STATUS_OK(PDF_Content_Stream__Parse(
            file, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), list));
    }

    // Returns a copy, so it stays valid when the stream is written again. A stream without data
    // gives an empty string.
    std::string Data() const {
        return stream->data ? std::string(reinterpret_cast<char*>(stream->data), stream->dataLength)
                            : std::string();
    }
    // Needs a Length entry that is a number, as the cast is not checked. It returns a double,
    // hence the casts of the sizes it is compared with.
    double LengthEntry() const {
        return PDF_Number__Get_Floating(static_cast<PDF_Number_S*>(
            PDF_Data_Object__Get_Data(PDF_Stream__Get_Value(stream, "Length"))));
    }
    // The stream as it was before a write: old bytes, Length and Filter.
    void ExpectOld(const std::string& context) const {
        EXPECT_EQ(oldStored, Data()) << context;
        EXPECT_EQ(static_cast<double>(oldStored.size()), LengthEntry()) << context;
        EXPECT_NE(nullptr, PDF_Stream__Get_Value(stream, "Filter")) << context;
    }

    // The plain text of the old content; the stream gets its encoded form.
    static constexpr const char* kOld = "0 0 m 10 10 l S";
    std::string oldStored;
    PDF_Content_Stream_Instructions_S* list = nullptr;
    PDF_Stream_S* stream = nullptr;
};

// The space also follows the last token, so the written form of "q" has two bytes. The length
// calculated in advance must equal the bytes written exactly.
TEST_F(ContentWriteTest, WrittenFormIsOneLineWithASpaceAfterEveryToken) {
    struct Case {
        const char* name;
        const char* content;
        const char* written;
    };
    // Numbers are written in a new form, -2.50 as -2.5, while names and strings keep the spelling
    // they were read with, such as #20 and <41 42>. Image samples and operands without operator
    // are not part of the output.
    const Case cases[] = {
        {"four lines", "q\n1 0 0 1 0 0 cm\n/Im0 Do\nQ\n", "q 1 0 0 1 0 0 cm /Im0 Do Q "},
        {"values of every kind", "[(a\\)b)  -2.50 /N#20x <41 42>] TJ <</MCID 3>> BDC true null d0",
         "[(a\\)b) -2.5 /N#20x <41 42>] TJ <</MCID 3>> BDC true null d0 "},
        {"inline image without its samples", "BI /W 1 /H 1 /BPC 1 /IM true ID \x80 EI",
         "BI /W 1 /H 1 /BPC 1 /IM true ID EI "},
        {"trailing operands are not written", "q 1 2", "q "},
    };
    for (const Case& c : cases) {
        // The stream is not reset between cases, so after the first one a write replaces the
        // output of the case before.
        Parse(c.content);
        EXPECT_EQ(std::string(c.written).size(),
                  PDF_Content_Stream__Calculate_Instructions_Length(list, file))
            << c.name;
        ASSERT_STATUS_OK(PDF_Content_Stream__Write_Instructions(stream, list, file)) << c.name;
        EXPECT_EQ(c.written, Data()) << c.name;
        EXPECT_EQ(static_cast<double>(std::string(c.written).size()), LengthEntry()) << c.name;
        // The new data is plain text, so a Filter left behind would make a reader decode it
        // wrongly.
        EXPECT_EQ(nullptr, PDF_Stream__Get_Value(stream, "Filter")) << c.name;
        EXPECT_EQ(nullptr, PDF_Stream__Get_Value(stream, "DecodeParms")) << c.name;
    }
}

// The samples after ID are dropped, but the instructions still match: in "ID EI " the parser finds
// the EI token at once and gives ID and EI as before.
TEST_F(ContentWriteTest, WrittenFormParsesBackToTheSameInstructions) {
    Parse(
        "q 0.5 0 0 0.5 10 20 cm /Im1 Do Q BT /F1 12 Tf [(a) -3.25 (b)] TJ ET "
        "/P <</MCID 0 /Alt (x\\(y)>> BDC EMC BI /W 1 /H 1 ID x EI 1 0 0 RG");
    // Kept as text, because Parse deletes the list that it describes.
    std::string before = pdftest::Readable(list);
    ASSERT_STATUS_OK(PDF_Content_Stream__Write_Instructions(stream, list, file));
    Parse(Data());
    EXPECT_EQ(before, pdftest::Readable(list));
}

// As deep as the reader takes operands, the writer writes them.
TEST_F(ContentWriteTest, NestingTheReaderTakesIsWritten) {
    for (size_t depth : {1, 100, 300, 490}) {
        std::string nested = std::string(depth, '[') + std::string(depth, ']');
        Parse("q " + nested + " 0 d Q");
        // Three instructions, q, d and Q, prove that the reader took the nested array. Had it
        // stopped there, the write would succeed without testing the depth.
        ASSERT_EQ(3u, PDF_Content_Stream__Instruction_Count(list)) << depth;
        EXPECT_STATUS_OK(PDF_Content_Stream__Write_Instructions(stream, list, file)) << depth;
        EXPECT_EQ("q " + nested + " 0 d Q ", Data()) << depth;
    }
}

// No data means a null pointer, not an empty buffer. Length is still present with 0, and the old
// filter is gone.
TEST_F(ContentWriteTest, AnEmptyListLeavesNoData) {
    ASSERT_STATUS_OK(PDF_Content_Stream__Write_Instructions(stream, list, file));
    EXPECT_EQ(nullptr, stream->data);
    EXPECT_EQ(0u, stream->dataLength);
    EXPECT_EQ(0.0, LengthEntry());
    EXPECT_EQ(nullptr, PDF_Stream__Get_Value(stream, "Filter"));
}

// Reals stay within ±32767 for versions up to 1.4; integers and later
// versions are only held to 32 bits.
TEST_F(ContentWriteTest, NumbersKeepToTheVersionLimits) {
    struct Case {
        uint8_t versionLimit;
        const char* content;
        long status;
    };
    // What counts is whether the number is a real: under limit 4, 40000 passes and 40000.5 does
    // not. A limit of 0 acts like a later version here. The 32-bit range holds for all limits
    // tried, so 2147483647 passes, while 3000000000 and -2147483649, one below the lowest value,
    // are refused.
    const Case cases[] = {
        {4, "40000.5 0 Td", PDF_ERR_NUMBER_RANGE},
        {4, "32767.5 0 Td", PDF_ERR_NUMBER_RANGE},
        {4, "-32767.25 0 Td", PDF_ERR_NUMBER_RANGE},
        {1, "0 40000.5 Td", PDF_ERR_NUMBER_RANGE},
        {4, "32767 -32767 Td", 0},
        {4, "40000 0 Td", 0},
        {5, "40000.5 0 Td", 0},
        {0, "40000.5 0 Td", 0},
        {7, "3000000000 0 Td", PDF_ERR_NUMBER_RANGE},
        {0, "0 -2147483649 Td", PDF_ERR_NUMBER_RANGE},
        {7, "2147483647 0 Td", 0},
    };
    for (const Case& c : cases) {
        // Each case starts from the old data again.
        ASSERT_STATUS_OK(PDF_Stream__Set_Stream(
            stream, reinterpret_cast<const unsigned char*>(oldStored.data()), oldStored.size()));
        ASSERT_STATUS_OK(PdfStreamAppendFilter(stream, "FlateDecode"));
        // Stays set on the file until the next case changes it, and must be in place before the
        // write, which applies it.
        file->versionLimit = c.versionLimit;
        Parse(std::string("q ") + c.content + " Q");
        std::string context = std::to_string(c.versionLimit) + ": " + c.content;
        EXPECT_STATUS(c.status, PDF_Content_Stream__Write_Instructions(stream, list, file))
            << context;
        // The number out of range comes after a q that could be written, so this also shows that
        // no partial output reaches the stream.
        if (c.status != 0)
            ExpectOld(context);
        else
            EXPECT_EQ(std::string("q ") + c.content + " Q ", Data()) << context;
    }
}

TEST_F(ContentWriteTest, ABufferTooSmallIsRefusedWithoutWritingPastIt) {
    Parse("q 1 0 0 1 0 0 cm /Im0 Do Q");
    const std::string full = "q 1 0 0 1 0 0 cm /Im0 Do Q ";
    struct Case {
        uint64_t size;
        long status;
    };
    // The operators need their space too; an operand that does not fit is a short write.
    const Case cases[] = {{27, 0},
                          {40, 0},
                          {26, PDF_ERR_OPERATOR_NO_ROOM},
                          {25, PDF_ERR_OPERATOR_NO_ROOM},
                          {20, PDF_ERR_SHORT_WRITE},
                          {2, PDF_ERR_SHORT_WRITE},
                          {1, PDF_ERR_OPERATOR_NO_ROOM},
                          {0, PDF_ERR_OPERATOR_NO_ROOM}};
    for (const Case& c : cases) {
        std::string buffer(c.size + 8, '#');  // guard bytes after the size given
        // Starts at a value that no case expects, so that the 0 after a failure must have been set
        // by the call.
        uint64_t written = 99;
        EXPECT_STATUS(c.status, PDF_Content_Stream__Write_Instructions_To_Buffer(
                                    list, reinterpret_cast<unsigned char*>(buffer.data()), c.size,
                                    file, &written))
            << c.size;
        // The guard bytes must be unchanged after failures and successes alike. The bytes before
        // them are not checked after a failure, when they may hold part of the text.
        EXPECT_EQ(std::string(8, '#'), buffer.substr(c.size)) << c.size;
        EXPECT_EQ(c.status == 0 ? full.size() : 0u, written) << c.size;
        if (c.status == 0) {
            EXPECT_EQ(full, buffer.substr(0, full.size())) << c.size;
        }
    }
}

// Each allocation of a parse and write refused in turn: -7, nothing left
// allocated, and the stream keeps its old data whenever the write failed.
TEST(ContentWriteMemory, RefusedAllocationsKeepTheOldData) {
    // Spaced just as the writer spaces its output, so the expected result is this text plus one
    // final space.
    const std::string content = "q 2 0 0 2 0 0 cm [(a) 1] TJ <</K 1>> BDC EMC Q";
    // Encoded before the sweep, outside the counted memory, so it can be compared in all runs.
    const std::string old = Flate("0 0 m 1 1 l S");
    paperon::test::SweepAllocationFailures(
        [&](paperon::test::CountingAllocator& allocator) {
            PDF_Memory_S* memory = nullptr;
            long status =
                PDF_Memory_New(&memory, paperon::test::CountingAllocator::alloc, &allocator,
                               paperon::test::CountingAllocator::free, &allocator);
            // Nothing exists yet that would have to be deleted.
            if (status != 0) return status;
            PDF_File_S* file = nullptr;
            PDF_Content_Stream_Instructions_S* list = nullptr;
            PDF_Stream_S* stream = nullptr;
            status = PdfFileNewRecord(&file, memory, nullptr);
            // From here a step runs only after success, and the first failure goes on to the
            // clean-up and is returned.
            if (status == 0) status = PDF_Content_Stream__Instructions_New(&list, file);
            if (status == 0)
                status = PDF_Content_Stream__Parse(
                    file, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                    list);
            if (status == 0) status = PDF_Stream__New_Empty(&stream, file);
            if (status == 0)
                status = PDF_Stream__Set_Stream(
                    stream, reinterpret_cast<const unsigned char*>(old.data()), old.size());
            if (status == 0) status = PdfStreamAppendFilter(stream, "FlateDecode");
            // The comparison starts once the stream holds the complete old content. A refusal
            // during the set-up skips it, as there is nothing whole to compare; a refusal after
            // this point can only come from the write.
            if (status == 0) {
                status = PDF_Content_Stream__Write_Instructions(stream, list, file);
                std::string data(reinterpret_cast<char*>(stream->data), stream->dataLength);
                bool filtered = PDF_Stream__Get_Value(stream, "Filter") != nullptr;
                double length = PDF_Number__Get_Floating(static_cast<PDF_Number_S*>(
                    PDF_Data_Object__Get_Data(PDF_Stream__Get_Value(stream, "Length"))));
                if (status == 0) {
                    EXPECT_EQ(content + " ", data);
                    EXPECT_FALSE(filtered);
                } else {
                    // The number of the refused allocation tells which run to repeat when this
                    // fails.
                    EXPECT_EQ(old, data) << "at failing allocation " << allocator.failAt;
                    EXPECT_TRUE(filtered);
                }
                // Length must agree with the data in both outcomes, since a mix of new data and
                // old Length would also be a half-done write.
                EXPECT_EQ(static_cast<double>(data.size()), length);
            }
            // Stream and list go before the file, and the file before the memory. The results of
            // the deletes are ignored, so that the sweep sees the status of the first failed step.
            if (stream) PDF_Stream__Delete(&stream, PDF_DELETE_RELEASE);
            if (list) PDF_Content_Stream__Instructions_Delete(&list, file);
            if (file) PDF_File__Delete(&file);
            PDF_Memory_Delete(&memory);
            return status;
        },
        PDF_ERR_OUT_OF_MEMORY);
}

}  // namespace
