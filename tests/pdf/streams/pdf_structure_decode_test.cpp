// The streams the library reads itself (cross-reference and object streams)
// decode every general-purpose filter, alone and in chains with Flate and its
// predictors; other streams still decode only LZW and Flate.

#include <string>

#include "filter_encoders.h"
#include "pdf_test_support.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace pdf_structure_decode_test {

using paperon::test::Ascii85;
using paperon::test::AsciiHex;
using paperon::test::Deflate;
using paperon::test::PngUp;

using pdftest::PdfTest;

namespace {

// The cast is valid because the data is asked for as PDF_DATA_STREAM. The tests call this again at
// each use instead of holding a stream pointer across a decode.
PDF_Stream_S* AsStream(PDF_Data_Object_S* value) {
    return static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_STREAM));
}

}  // namespace

class PdfStructureDecodeTest : public PdfTest {
  protected:
    // Puts the bytes into the text of a stream object and parses that with the fixture's reader.
    // /Length counts the data alone, not the newline before endstream: "abc" gives "/Length
    // 3>>stream\nabc\nendstream". The caller releases the value with Delete.
    PDF_Data_Object_S* MakeStream(const std::string& entries, const std::string& data) {
        PDF_Data_Object_S* value = nullptr;
        std::string text = "<<" + entries + "/Length " + std::to_string(data.size()) +
                           ">>stream\n" + data + "\nendstream";
        EXPECT_GT(Read(text, &value), 0) << entries;
        return value;
    }
    // The string is built from dataLength, not up to a terminator, because the decoded rows hold
    // zero bytes.
    std::string Data(PDF_Data_Object_S* value) {
        PDF_Stream_S* stream = AsStream(value);
        return std::string(reinterpret_cast<char*>(stream->data), stream->dataLength);
    }
};

// Entries of a cross-reference stream: types and offsets, three bytes a row,
// with zero rows that ASCII85 writes as "z".
const std::string kRows = std::string("\x01\x00\x0f\x01\x02\x3a\x00\x00\x00\x00\x02\x00", 12) +
                          std::string(8, '\0') + "\x02\x05\x07";

TEST_F(PdfStructureDecodeTest, EveryGeneralFilterAndChainDecodes) {
    // Three RunLength codes: 0x02 copies the next 3 bytes, 0xf9 (249) repeats the next byte 257 -
    // 249 = 8 times, and 0x80 ends the data. Decoded, that is the first 3 bytes of kRows and 8
    // zeros.
    const std::string run =
        std::string("\x02", 1) + kRows.substr(0, 3) + std::string("\xf9\x00", 2) + "\x80";
    // Filters are named in decoding order, so the test data is built from the inside out, the last
    // filter's encoding first. DecodeParms runs parallel to the filter array: null belongs to
    // ASCII85Decode and the predictor to FlateDecode. An odd count of hex digits is filled up with
    // a zero, so "0 1\n0F 0>" ends in 00 and "abc" gives ab c0.
    const struct {
        std::string entries, data, decoded;
    } rows[] = {
        {"/Filter/ASCIIHexDecode", AsciiHex(kRows), kRows},
        {"/Filter/ASCIIHexDecode", "0 1\n0F 0>", std::string("\x01\x0f\x00", 3)},
        {"/Filter/ASCIIHexDecode", "abc", std::string("\xab\xc0", 2)},  // no '>': the data ends
        {"/Filter/ASCII85Decode", Ascii85(kRows), kRows},
        {"/Filter/ASCII85Decode", Ascii85("xref"), "xref"},
        {"/Filter/ASCII85Decode", Ascii85("abcde"), "abcde"},  // a last group of two digits
        {"/Filter/ASCII85Decode", "87cUR\nDZ~>junk", "Hello"},
        {"/Filter/RunLengthDecode", run, kRows.substr(0, 3) + std::string(8, '\0')},
        {"/Filter[/ASCIIHexDecode/FlateDecode]", AsciiHex(Deflate(kRows)), kRows},
        {"/Filter[/ASCII85Decode/FlateDecode]/DecodeParms[null<</Predictor 12/Columns 3>>]",
         Ascii85(Deflate(PngUp(kRows, 3))), kRows},
        {"/Filter[/FlateDecode/ASCII85Decode/RunLengthDecode]", Deflate(Ascii85(run)),
         kRows.substr(0, 3) + std::string(8, '\0')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entries);
        PDF_Data_Object_S* value = MakeStream(row.entries, row.data);
        ASSERT_STATUS_OK(PdfStreamDecodeStructure(AsStream(value)));
        EXPECT_EQ(row.decoded, Data(value));
        // Starts at a value no row expects, so the zero below has to come from the call.
        uint64_t filters = 9;
        ASSERT_STATUS_OK(PDF_Stream__Number_Of_Filters(AsStream(value), &filters));
        // A decoded stream lists no filters any more, so its plain data cannot be taken for
        // encoded data later.
        EXPECT_EQ(0u, filters);
        Delete(&value);
    }
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(log.messages.empty()) << log.messages.front().text;
}

// Damaged data is refused with words of its own, and an image filter still stops the decode.
TEST_F(PdfStructureDecodeTest, DamagedDataAndOtherFiltersAreRefusedInWords) {
    // "uuuuu" is 85^5 - 1 = 4437053124, above the 32-bit limit of 4294967295. In the RunLength
    // row, 0x04 announces 5 bytes and 2 follow, so the message names the 3 still missing. That
    // literal is split because "\x04ab" would be read as one long hex escape.
    const struct {
        std::string entries, data;
        long status;
        const char* message;
    } rows[] = {
        {"/Filter/ASCIIHexDecode", "01 0g>", PDF_ERR_FLATE_DATA,
         "ASCIIHex data holds the byte 0x67, which is no hex digit"},
        {"/Filter/ASCII85Decode", "87c{~>", PDF_ERR_FLATE_DATA,
         "ASCII85 data holds the byte 0x7b, which is no base-85 digit"},
        {"/Filter/ASCII85Decode", "87z~>", PDF_ERR_FLATE_DATA,
         "ASCII85 data holds z inside a group"},
        {"/Filter/ASCII85Decode", "uuuuu~>", PDF_ERR_FLATE_DATA,
         "ASCII85 data holds a group beyond 32 bits"},
        {"/Filter/ASCII85Decode", "87cUR8~>", PDF_ERR_FLATE_DATA,
         "ASCII85 data ends with a group of one digit"},
        {"/Filter/RunLengthDecode",
         "\x04"
         "ab",
         PDF_ERR_FLATE_DATA, "RunLength data ends inside a run of 3 bytes"},
        {"/Filter[/ASCIIHexDecode/DCTDecode]", "ffd8>", PDF_ERR_FILTER_UNSUPPORTED,
         "unsupported stream filter (15)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entries + " " + row.data);
        // Emptied for each row, so the message compared below cannot be left over from an earlier
        // one.
        log.messages.clear();
        PDF_Data_Object_S* value = MakeStream(row.entries, row.data);
        EXPECT_STATUS(row.status, PdfStreamDecodeStructure(AsStream(value)));
        // Has to be an ASSERT: back() on an empty vector is undefined.
        ASSERT_FALSE(log.messages.empty());
        EXPECT_EQ(row.message, log.messages.back().text);
        Delete(&value);
    }
}

// Content, images and the other streams keep what they had: ASCIIHex is no
// stage PDF_Stream__Decompress removes.
TEST_F(PdfStructureDecodeTest, OtherStreamsStillDecodeOnlyLzwAndFlate) {
    PDF_Data_Object_S* value = MakeStream("/Filter/ASCIIHexDecode", AsciiHex("q Q"));
    // The refusal must change nothing: there is no buffer and the filter is still listed. That
    // leaves the same stream fit for PdfStreamStructureBuffer below, which does decode ASCIIHex.
    EXPECT_STATUS(PDF_ERR_FILTER_UNSUPPORTED, PDF_Stream__Decompress(AsStream(value), true));
    EXPECT_EQ(nullptr, PDF_Stream__Get_Buffer(AsStream(value)));
    uint64_t filters = 0;
    ASSERT_STATUS_OK(PDF_Stream__Number_Of_Filters(AsStream(value), &filters));
    EXPECT_EQ(1u, filters);
    ASSERT_NE(nullptr, PdfStreamStructureBuffer(AsStream(value)));
    EXPECT_EQ("q Q", Data(value));
    Delete(&value);
}

}  // namespace pdf_structure_decode_test
