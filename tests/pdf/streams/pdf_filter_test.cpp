// Stream filters: descriptors, decoding stages, predictors, compression, bombs.
#include "streams/pdf_filter.h"

#include <zlib.h>

#include <string>

#include "filter_encoders.h"
#include "pdf_test_support.h"
#include "streams/pdf_lzw.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace pdf_filter_test {

using paperon::test::Deflate;
using pdftest::PdfTest;

namespace {

// The returned pointer looks into the value rather than standing on its own, so the tests use it
// before they call Delete on the value.
PDF_Stream_S* AsStream(PDF_Data_Object_S* value) {
    return static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_STREAM));
}

}  // namespace

// Builds streams by parsing PDF text instead of filling structs by hand, so Filter and DecodeParms
// reach the filter code in the form the reader gives them. Dictionary and Data then show the two
// halves a decode or a compression must change together: the written entries and the stored bytes.
class PdfFilterTest : public PdfTest {
  protected:
    // A stream value with the given dictionary entries (without Length) and data.
    PDF_Data_Object_S* MakeStream(const std::string& entries, const std::string& data) {
        PDF_Data_Object_S* value = nullptr;
        // Length is taken from the data itself, so coded bytes that contain a line end or a zero
        // byte still arrive whole. It is written last, which is why the expected dictionaries
        // below have Length after the filter entries.
        std::string text = "<<" + entries + "/Length " + std::to_string(data.size()) +
                           ">>stream\n" + data + "\nendstream";
        EXPECT_GT(Read(text, &value), 0) << entries;
        // Loads the bytes at once. Data reads the stream's buffer directly, and a refused decode
        // must have stored bytes to be compared with.
        EXPECT_STATUS_OK(PdfStreamLoad(AsStream(value)));
        return value;
    }
    std::string Dictionary(PDF_Data_Object_S* value) {
        std::string text = Write(value);
        // Cuts at the first stream keyword on a line of its own, which drops the binary part. If
        // none is found, the whole text comes back and the comparison shows it.
        return text.substr(0, text.find("\nstream\n"));
    }
    std::string Data(PDF_Data_Object_S* value) {
        PDF_Stream_S* stream = AsStream(value);
        // Built from pointer and length, not as a C string, because decoded data may hold zero
        // bytes.
        return std::string(reinterpret_cast<char*>(stream->data), stream->dataLength);
    }
};

// DCTDecode has no decoder here, so a chain ending in it is decoded up to that stage and the JPEG
// bytes stay. The flag changes the returned status, not the resulting stream.
TEST_F(PdfFilterTest, FlateThenUnsupportedFilterStopsOrStaysPerReportFlag) {
    const std::string jpeg = "\xff\xd8 pretend jpeg \xff\xd9";
    // The pass with the flag set comes last, so that the last logged message checked after the
    // loop is the one it caused.
    for (bool report : {false, true}) {
        PDF_Data_Object_S* value = MakeStream(
            "/Filter[/FlateDecode/DCTDecode]/DecodeParms[<</Predictor 1>> null]", Deflate(jpeg));
        EXPECT_STATUS(report ? PDF_ERR_FILTER_UNSUPPORTED : 0,
                      PDF_Stream__Decompress(AsStream(value), report));
        EXPECT_EQ(jpeg, Data(value));
        // The finished stage has to leave both arrays together. If its DecodeParms entry stayed
        // behind, the Predictor dictionary would move onto DCTDecode; here the null that belonged
        // to DCTDecode is what remains.
        EXPECT_EQ(
            "<</Filter[/DCTDecode]/DecodeParms[null]/Length " + std::to_string(jpeg.size()) + ">>",
            Dictionary(value));
        Delete(&value);
    }
    EXPECT_EQ("unsupported stream filter (15)", log.messages.back().text);
    EXPECT_EQ(11, log.messages.back().severity);
}

// Asked for no messages, a decode tells its failures only through the status.
TEST_F(PdfFilterTest, DecodeWithoutReportSendsNoMessage) {
    // The base for a cut stream: without its last 4 bytes, the zlib checksum, the data itself is
    // complete but the end is never reported.
    const std::string good = Deflate(std::string(3000, 'q'));
    const struct {
        const char* entries;
        std::string data;
        // The two differ in the DCTDecode row alone. Damaged data fails either way, while an
        // undecodable filter counts as a failure just when the caller asked for reports.
        long quiet, reported;  // the statuses without and with the flag
    } cases[] = {
        {"/Filter/FlateDecode", good.substr(0, good.size() - 4), PDF_ERR_FLATE_DATA,
         PDF_ERR_FLATE_DATA},
        {"/Filter/FlateDecode", "\x78\x9c\xff\xff\xff", PDF_ERR_FLATE_DATA, PDF_ERR_FLATE_DATA},
        {"/Filter[/FlateDecode/FlateDecode]", Deflate(Deflate(std::string(8 << 20, '\0'))),
         PDF_ERR_FLATE_DATA, PDF_ERR_FLATE_DATA},
        {"/Filter/DCTDecode", "\xff\xd8\xff\xd9", 0, PDF_ERR_FILTER_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        for (bool report : {false, true}) {
            PDF_Data_Object_S* value = MakeStream(c.entries, c.data);
            // Counted after MakeStream, so anything logged while the stream was parsed is not
            // blamed on the decode.
            const size_t before = log.messages.size();
            EXPECT_STATUS(report ? c.reported : c.quiet,
                          PDF_Stream__Decompress(AsStream(value), report))
                << c.entries;
            // Exactly one message per failed decode is expected, so a stage and its caller must
            // not both report the same failure.
            EXPECT_EQ(report ? before + 1 : before, log.messages.size())
                << c.entries << " report " << report;
            Delete(&value);
        }
    }
}

// Checks the order of stages and what is left of the dictionary. A Filter array loses its entries
// but stays as an empty array, whereas a Filter given as a single name disappears.
TEST_F(PdfFilterTest, ChainedStagesDecodeInOrder) {
    const std::string text = "BT /F1 12 Tf (chained) Tj ET";
    unsigned char* lzw = nullptr;
    size_t lzwLength = 0;
    // Filter names the stages in decoding order, so the encoding runs the other way: LZW first,
    // then Flate around it.
    ASSERT_STATUS_OK(PDF_LZW_Encode(memory, reinterpret_cast<const unsigned char*>(text.data()),
                                    text.size(), &lzw, &lzwLength));
    std::string coded = Deflate(std::string(reinterpret_cast<char*>(lzw), lzwLength));
    // The encoder's buffer belongs to the caller and must go back through the same memory object.
    // The string passed to Deflate has already copied it.
    PDF_Memory_Free(memory, &lzw);
    PDF_Data_Object_S* value = MakeStream("/Filter[/FlateDecode/LZWDecode]", coded);
    ASSERT_STATUS_OK(PDF_Stream__Decompress(AsStream(value), true));
    EXPECT_EQ(text, Data(value));
    EXPECT_EQ("<</Filter[]/Length " + std::to_string(text.size()) + ">>", Dictionary(value));
    Delete(&value);

    value = MakeStream("/Filter/FlateDecode", Deflate(text));
    // No Decompress call comes first: Get_Buffer decodes by itself and changes the stream, as the
    // dictionary without Filter shows afterwards.
    unsigned char* buffer = PDF_Stream__Get_Buffer(AsStream(value));
    ASSERT_NE(nullptr, buffer);
    // The buffer comes without a length, so the comparison takes the size of the expected text,
    // and the Length checked next confirms it.
    EXPECT_EQ(text, std::string(reinterpret_cast<char*>(buffer), text.size()));
    EXPECT_EQ("<</Length " + std::to_string(text.size()) + ">>", Dictionary(value));
    Delete(&value);
}

// A chain of the longest length read decodes layer by layer; one filter more,
// or the 100,000 of a hostile file, is refused at once with its own message,
// and nothing is decoded.
TEST_F(PdfFilterTest, FilterChainsAreBounded) {
    const std::string text = "q 1 0 0 1 0 0 cm Q";
    // The limit is tested on both of its sides: 16 filters pass and 17 fail, with 100,000 as the
    // extreme.
    const struct {
        uint64_t filters;
        long status;
    } cases[] = {{kPdfMaxFilters, 0},
                 {kPdfMaxFilters + 1, PDF_ERR_FILTER_MALFORMED},
                 {100000, PDF_ERR_FILTER_MALFORMED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filters);
        std::string data = text, names;
        // Only the layers a decode could reach are coded; a refused chain never gets there.
        for (uint64_t i = 0; i < c.filters; ++i) {
            // For 17 filters the data has 16 layers and the names list 17. That mismatch does no
            // harm, because the refusal comes from counting the names.
            if (i < kPdfMaxFilters) data = Deflate(data);
            names += "/FlateDecode";
        }
        PDF_Data_Object_S* value = MakeStream("/Filter[" + names + "]", data);
        // Taken after the stream is built, so both checks below cover just the counting and the
        // decoding.
        const size_t before = log.messages.size();
        uint64_t count = 0;
        // Counting alone must already refuse the chain, so a caller that sizes an array from the
        // count is not handed 100,000.
        EXPECT_STATUS(c.status, PDF_Stream__Number_Of_Filters(AsStream(value), &count));
        EXPECT_STATUS(c.status, PDF_Stream__Decompress(AsStream(value), true));
        if (c.status == 0) {
            EXPECT_EQ(text, Data(value));
            EXPECT_EQ(before, log.messages.size());
        } else {
            // Here data is the coded form, so equality shows that not even the first layer was
            // removed.
            EXPECT_EQ(data, Data(value));
            // An assertion rather than an expectation, since reading the last message of an empty
            // log would be undefined.
            ASSERT_LT(before, log.messages.size());
            EXPECT_EQ("a stream: its Filter lists " + std::to_string(c.filters) +
                          " filters, more than the 16 read",
                      log.messages.back().text);
            // Get_Buffer has no status to return, so a null pointer is how its caller learns of
            // the refusal.
            EXPECT_EQ(nullptr, PDF_Stream__Get_Buffer(AsStream(value)));
        }
        Delete(&value);
    }
}

TEST_F(PdfFilterTest, EmptyStagesDecodeToAnEmptyStream) {
    // zlib reports empty input as "needs more", which must not read as damage.
    for (const char* entries : {"/Filter/FlateDecode", "/Filter[/FlateDecode/LZWDecode]",
                                "/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 4>>"}) {
        // In the two-stage case the empty output of Flate becomes the input of LZW, so both
        // decoders must accept nothing. In the predictor case zero bytes make zero rows, not one
        // short row.
        PDF_Data_Object_S* value = MakeStream(entries, "");
        EXPECT_STATUS_OK(PDF_Stream__Decompress(AsStream(value), true)) << entries;
        EXPECT_EQ("", Data(value)) << entries;
        EXPECT_EQ(0u, AsStream(value)->dataLength) << entries;
        Delete(&value);
    }
}

TEST_F(PdfFilterTest, DamagedFlateDataIsRefusedWithItsOwnMessage) {
    const std::string good = Deflate(std::string(3000, 'q'));
    std::string badChecksum = good;
    // Flipping bits in the last byte spoils the stored checksum and leaves the compressed data
    // intact, so the damage shows only after the whole content has been decoded.
    badChecksum.back() ^= 0x55;
    // Truncated data and damaged data carry the same status, so the message is what tells them
    // apart. The -3 is zlib's Z_DATA_ERROR.
    const struct {
        std::string data;
        const char* message;
    } cases[] = {
        {good.substr(0, good.size() - 4), "Flate data ends before its end marker"},
        {badChecksum, "Flate data is damaged (zlib -3)"},
        {"\x78\x9c\xff\xff\xff", "Flate data is damaged (zlib -3)"},
    };
    for (const auto& c : cases) {
        PDF_Data_Object_S* value = MakeStream("/Filter/FlateDecode", c.data);
        EXPECT_STATUS(PDF_ERR_FLATE_DATA, PDF_Stream__Decompress(AsStream(value), true))
            << c.message;
        ASSERT_FALSE(log.messages.empty());
        EXPECT_EQ(c.message, log.messages.back().text);
        // The output replaces the stored bytes only once a stage has succeeded, so a failed decode
        // can still be written out unchanged.
        EXPECT_EQ(c.data, Data(value)) << "a refused stage leaves the stored bytes";
        Delete(&value);
    }
}

// Each malformed parameter, chain and stage is refused with words of its own.
TEST_F(PdfFilterTest, MalformedChainsAreRefusedWithTheirOwnMessage) {
    // The rows go from wrong parameter types and values, through the shape of the chain, to damage
    // found while decoding. In the row type case, Columns 2 gives rows of 3 bytes, one tag and two
    // data bytes, so the six bytes split into 00 01 02 and 05 01 02 and the second tag is refused.
    // Data with a leading zero byte needs an explicit length, or the literal would end there.
    const struct {
        const char* entries;
        std::string data;
        long status;
        const char* message;
    } cases[] = {
        {"/Filter/FlateDecode/DecodeParms<</Predictor/Up>>", Deflate("a"), PDF_ERR_FILTER_MALFORMED,
         "a stream: the FlateDecode parameter Predictor is not a number"},
        {"/Filter/LZWDecode/DecodeParms<</EarlyChange -1>>", "\x80", PDF_ERR_FILTER_MALFORMED,
         "a stream: the LZWDecode parameter EarlyChange is -1, outside 0 to 255"},
        {"/Filter/CCITTFaxDecode/DecodeParms<</BlackIs1 1>>", "x", PDF_ERR_FILTER_MALFORMED,
         "a stream: the CCITTFaxDecode parameter BlackIs1 is not a boolean"},
        {"/Filter/JBIG2Decode/DecodeParms<</JBIG2Globals 5>>", "x", PDF_ERR_FILTER_MALFORMED,
         "a stream: the JBIG2Decode parameter JBIG2Globals is not a reference"},
        {"/Filter[/FlateDecode 3]", Deflate("a"), PDF_ERR_FILTER_MALFORMED,
         "a stream: element 2 of its Filter array is not a name"},
        {"/Filter[/FlateDecode]/DecodeParms<<>>", Deflate("a"), PDF_ERR_FILTER_MALFORMED,
         "a stream: its Filter is an array but its DecodeParms is not"},
        {"/Filter/FlateDecode/DecodeParms<</Predictor 7>>", Deflate("a"), PDF_ERR_FILTER_MALFORMED,
         "FlateDecode Predictor 7 is none of 1, 2 and 10 to 15"},
        {"/Filter/FlateDecode/DecodeParms<</Predictor 12/BitsPerComponent 16>>", Deflate("a"),
         PDF_ERR_NO_COMPONENTS,
         "a FlateDecode predictor of 16 bits per component is not undone (only 8 are)"},
        {"/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 0>>",
         Deflate(std::string(2, '\x01')), PDF_ERR_FILTER_MALFORMED,
         "a predictor of Columns 0 has data but no row to put it in"},
        {"/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 2>>",
         Deflate(std::string("\x00\x01\x02\x05\x01\x02", 6)), PDF_ERR_FILTER_MALFORMED,
         "PNG predictor row 2 has the row type 5, not one of 0 to 4"},
        // Codes of 9 bits: 256 (clear), 97, then 300 before it is defined.
        {"/Filter/LZWDecode", "\x80\x18\x65\x80", PDF_ERR_LZW_CORRUPT,
         "LZW data is damaged: code 300 lies beyond the 258 defined"},
        {"/Filter/LZWDecode", "\xff\xff\xff", PDF_ERR_LZW_CORRUPT,
         "LZW data is damaged: code 511 is not a single byte after a clear code"},
        {"/Filter/LZWDecode", std::string("\x00\x01\x02", 3), PDF_ERR_LZW_BIT_REVERSED,
         "LZW data is of the old bit-reversed kind, which is not decoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        PDF_Data_Object_S* value = MakeStream(c.entries, c.data);
        // Needed because the log is shared by the whole loop: without it, a row that logs nothing
        // could be judged by the message of the row before.
        const size_t before = log.messages.size();
        EXPECT_STATUS(c.status, PDF_Stream__Decompress(AsStream(value), true));
        EXPECT_EQ(c.data, Data(value)) << "a refused chain leaves the stored bytes";
        Delete(&value);
        ASSERT_LT(before, log.messages.size());
        // The message is read after the value is deleted, so the log must keep its own text and
        // not point into the stream.
        EXPECT_EQ(c.message, log.messages.back().text);
        EXPECT_EQ(PDF_SEVERITY_ERROR, log.messages.back().severity);
    }
}

// A row is one tag byte and 2 × 3 data bytes, and the left neighbour of a byte lies 3 bytes back.
// In the Average row the fourth byte is 2 + (1 + 3) / 2 = 4, from 1 on the left and 3 above. In
// the Paeth row the third byte is 0xff plus 2 from above, which wraps to 1, so sums must be taken
// modulo 256.
TEST_F(PdfFilterTest, PngPredictorRowsDecodeAsPngDoes) {
    // Three rows of 2 pixels × 3 colours, tagged None, Sub, Up, then Average and Paeth.
    const std::string rows = std::string(
                                 "\x00"
                                 "\x0a\x14\x1e\x28\x32\x3c",
                                 7) +
                             std::string(
                                 "\x01"
                                 "\x01\x02\x03\x01\x01\x01",
                                 7) +
                             std::string(
                                 "\x02"
                                 "\x01\x01\x01\x01\x01\x01",
                                 7) +
                             std::string(
                                 "\x03"
                                 "\x00\x00\x00\x02\x02\x02",
                                 7) +
                             std::string(
                                 "\x04"
                                 "\x01\x00\xff\x00\x00\x00",
                                 7);
    // Expected bytes worked out by the PNG rules: each row from the row above.
    const std::string expected =
        std::string("\x0a\x14\x1e\x28\x32\x3c", 6) + std::string("\x01\x02\x03\x02\x03\x04", 6) +
        std::string("\x02\x03\x04\x03\x04\x05", 6) + std::string("\x01\x01\x02\x04\x04\x05", 6) +
        std::string("\x02\x01\x01\x04\x04\x05", 6);
    // Predictor 12 names the Up type, yet the rows use five different tags. The tag of each row
    // decides, and the number in the dictionary just says that tags are present.
    PDF_Data_Object_S* value = MakeStream(
        "/Filter/FlateDecode/DecodeParms<</Predictor 12/Colors 3/Columns 2>>", Deflate(rows));
    ASSERT_STATUS_OK(PDF_Stream__Decompress(AsStream(value), true));
    EXPECT_EQ(expected, Data(value));
    Delete(&value);
    // The same refusal on the very first row, where no row above exists yet.
    value = MakeStream("/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 2>>",
                       Deflate("\x05\x01\x02"));
    EXPECT_STATUS(PDF_ERR_FILTER_MALFORMED, PDF_Stream__Decompress(AsStream(value), true));
    Delete(&value);
    // Predictor 2 has no tag bytes. With 2 colours and 3 columns a row is 6 bytes: 01 02, then 01
    // 01 and 01 01 are added to the pixel before, giving 02 03 and 03 04. The seventh byte starts
    // a new row, so it has no left neighbour and stays 05.
    value = MakeStream("/Filter/FlateDecode/DecodeParms<</Predictor 2/Colors 2/Columns 3>>",
                       Deflate(std::string("\x01\x02\x01\x01\x01\x01\x05", 7)));
    ASSERT_STATUS_OK(PDF_Stream__Decompress(AsStream(value), true));
    EXPECT_EQ(std::string("\x01\x02\x02\x03\x03\x04\x05", 7), Data(value));  // TIFF, last row short
    Delete(&value);
    // Depths below 8 bits get the same status as the 16 bits in the table of malformed chains.
    value = MakeStream("/Filter/FlateDecode/DecodeParms<</Predictor 12/BitsPerComponent 4>>",
                       Deflate("\x00\x01"));
    EXPECT_STATUS(PDF_ERR_NO_COMPONENTS, PDF_Stream__Decompress(AsStream(value), true));
    Delete(&value);
}

// The threshold is checked on both sides: 49 bytes stay as they are, 50 are compressed.
TEST_F(PdfFilterTest, CompressionNeedsFiftyBytesAndGoesInFrontOfFaxData) {
    PDF_Data_Object_S* value = MakeStream("", std::string(49, 'a'));
    ASSERT_STATUS_OK(PDF_Stream__Compress(AsStream(value)));
    EXPECT_EQ("<</Length 49>>", Dictionary(value));
    Delete(&value);
    value = MakeStream("", std::string(50, 'a'));
    ASSERT_STATUS_OK(PDF_Stream__Compress(AsStream(value)));
    // Length has to follow the compressed size, and Filter is added behind it as a plain name
    // because there is a single stage.
    EXPECT_EQ("<</Length " + std::to_string(AsStream(value)->dataLength) + "/Filter/FlateDecode>>",
              Dictionary(value));
    // The way back proves that the entries written by Compress describe the bytes it stored.
    ASSERT_STATUS_OK(PDF_Stream__Decompress(AsStream(value), true));
    EXPECT_EQ(std::string(50, 'a'), Data(value));
    Delete(&value);
    // Flate is applied last and so must be listed first. The fax parameters move to the second
    // place behind a null; without that null they would be read as parameters of FlateDecode.
    value = MakeStream("/Filter/CCITTFaxDecode/DecodeParms<</K -1/Columns 5100>>",
                       std::string(80, '\x55'));
    ASSERT_STATUS_OK(PDF_Stream__Compress(AsStream(value)));
    std::string dictionary = Dictionary(value);
    EXPECT_NE(std::string::npos, dictionary.find("/Filter[/FlateDecode /CCITTFaxDecode]"))
        << dictionary;
    EXPECT_NE(std::string::npos, dictionary.find("/DecodeParms[null <</K -1/Columns 5100>>]"))
        << dictionary;
    Delete(&value);
    // At 80 bytes the data is well above the threshold, so it is the filter and not the size that
    // keeps it unchanged.
    value = MakeStream("/Filter/ASCIIHexDecode", std::string(80, '0'));
    ASSERT_STATUS_OK(PDF_Stream__Compress(AsStream(value)));  // other filters stay as they are
    EXPECT_EQ("<</Filter/ASCIIHexDecode/Length 80>>", Dictionary(value));
    Delete(&value);
}

// After compression DecodeParms has one entry per stage, whatever it held
// before: parameters beside no filter belong to no stage and go, and an array
// shorter than the stages (the empty one of corpus file empty-decode-parms.pdf,
// which qpdf flagged once compressed) is filled up with nulls.
TEST_F(PdfFilterTest, CompressionKeepsOneDecodeParmsEntryPerStage) {
    // In the first row the stream has no filter, so its Predictor has no effect. If it stayed, it
    // would stand beside the new FlateDecode and a reader would try to undo a predictor that was
    // not applied.
    const struct {
        const char* entries;
        const char* parms;  // DecodeParms afterwards, "" none
    } rows[] = {
        {"/DecodeParms<</Predictor 12/Columns 4>>", ""},
        {"/DecodeParms[]", ""},
        {"/Filter/DCTDecode/DecodeParms[]", "/DecodeParms[null null]"},
        {"/Filter/DCTDecode/DecodeParms[<</ColorTransform 0>>]",
         "/DecodeParms[null <</ColorTransform 0>>]"},
        {"/Filter/DCTDecode/DecodeParms<</ColorTransform 0>>",
         "/DecodeParms[null <</ColorTransform 0>>]"},
    };
    for (const auto& row : rows) {
        // With 80 equal bytes every row passes the 50-byte threshold, so Compress does add its
        // stage.
        PDF_Data_Object_S* value = MakeStream(row.entries, std::string(80, 'a'));
        ASSERT_STATUS_OK(PDF_Stream__Compress(AsStream(value))) << row.entries;
        std::string dictionary = Dictionary(value);
        // Without this check, a Compress that did nothing would go unnoticed in the rows that test
        // the entries.
        EXPECT_NE(std::string::npos, dictionary.find("/FlateDecode")) << dictionary;
        // An empty expectation means that the key must be absent altogether, not that it holds an
        // empty array.
        if (*row.parms)
            EXPECT_NE(std::string::npos, dictionary.find(row.parms)) << dictionary;
        else
            EXPECT_EQ(std::string::npos, dictionary.find("/DecodeParms")) << dictionary;
        Delete(&value);
    }
}

TEST_F(PdfFilterTest, DescriptorsWriteOnlyNonDefaultParameters) {
    const struct {
        // Filled by position, so a new or moved field in the struct silently shifts these values.
        // The expected texts show some places: the second value is Predictor, the third Colors,
        // the tenth Columns and the last ColorTransform, where 255 stands for not given.
        PDF_Filter_S descriptor;
        const char* written;  // "" when no DecodeParms is needed
    } rows[] = {
        {{PDF_FILTER_CCITT_FAX, 1, 1, 8, 1, 0, 0, 1, 0, 1728, 0, 0, 0, 0, 255}, ""},
        {{PDF_FILTER_CCITT_FAX, 1, 1, 8, 1, -5, 0, 1, 0, 1728, 0, 1, 0, 0, 255},
         "<</K -1/BlackIs1 true>>"},
        {{PDF_FILTER_FLATE, 12, 3, 8, 1, 0, 0, 1, 0, 600, 0, 0, 0, 0, 255},
         "<</Predictor 12/Colors 3/Columns 600>>"},
        {{PDF_FILTER_FLATE, 1, 3, 8, 1, 0, 0, 1, 0, 600, 0, 0, 0, 0, 255}, ""},
        {{PDF_FILTER_LZW, 1, 1, 8, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 255}, "<</EarlyChange 0>>"},
        {{PDF_FILTER_DCT, 1, 4, 8, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1}, "<</ColorTransform 1>>"},
        {{PDF_FILTER_DCT, 1, 3, 8, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1}, ""},
    };
    // Defaults depend on the filter and on other fields. Fax Columns 1728 is left out, but Flate
    // Columns 600 is written, and just when a predictor uses it. ColorTransform 1 is left out for
    // 3 colours and written for 4. A K of -5 comes out as -1.
    for (const auto& row : rows) {
        PDF_Data_Object_S* value = nullptr;
        ASSERT_STATUS_OK(PdfMakeDecodeParms(&value, file, &row.descriptor));
        // Success with a null value means that nothing differs from the defaults, so the caller
        // must test the pointer and not just the status.
        EXPECT_EQ(row.written, value ? Write(value) : "");
        if (value) Delete(&value);
    }
    // The 7 before the last value asks for JBIG2 globals, which this function refuses with a
    // status of its own instead of leaving them out.
    PDF_Filter_S globals{PDF_FILTER_JBIG2, 1, 1, 8, 1, 0, 0, 1, 0, 1, 0, 0, 0, 7, 255};
    PDF_Data_Object_S* value = nullptr;
    EXPECT_STATUS(PDF_ERR_FILTER_GLOBALS, PdfMakeDecodeParms(&value, file, &globals));
}

TEST_F(PdfFilterTest, DescriptorsReadFromFilterAndDecodeParms) {
    PDF_Data_Object_S* value = MakeStream(
        "/Filter[/FlateDecode/CCITTFaxDecode]/DecodeParms[null<</K -1/Columns 5100/BlackIs1 "
        "true>>]",
        "x");
    uint64_t count = 0;
    ASSERT_STATUS_OK(PDF_Stream__Number_Of_Filters(AsStream(value), &count));
    // This has to stop the test on a mismatch, because Get_Filters receives no array size and d
    // has room for two descriptors.
    ASSERT_EQ(2u, count);
    PDF_Filter_S d[2] = {};
    ASSERT_STATUS_OK(PDF_Stream__Get_Filters(AsStream(value), d));
    EXPECT_EQ(PDF_FILTER_FLATE, d[0].filter);
    // The null entry gives the first stage its defaults, and for Flate that is 1 column, not the
    // 1728 of fax data.
    EXPECT_EQ(1u, d[0].columns);
    EXPECT_EQ(PDF_FILTER_CCITT_FAX, d[1].filter);
    EXPECT_EQ(-1, d[1].k);
    EXPECT_EQ(5100u, d[1].columns);
    EXPECT_EQ(1, d[1].blackIs1);
    // One fax stage is enough to make the chain unchangeable, even with Flate in front; the chain
    // of two Flate stages further down gives 1.
    EXPECT_EQ(0, PDF_Stream__Changeable(AsStream(value)));
    Delete(&value);
    // The parentheses make 12 a string, and a string is not converted to a number.
    value = MakeStream("/Filter/FlateDecode/DecodeParms<</Predictor(12)>>", "x");
    EXPECT_STATUS(PDF_ERR_FILTER_MALFORMED, PDF_Stream__Get_Filters(AsStream(value), d));
    Delete(&value);
    // A Filter that is neither a name nor an array has its own status, distinct from the one for a
    // wrong element inside an array.
    value = MakeStream("/Filter 3", "x");
    EXPECT_STATUS(PDF_ERR_FILTER_KIND, PDF_Stream__Number_Of_Filters(AsStream(value), &count));
    Delete(&value);
    value = MakeStream("/Filter[/FlateDecode /FlateDecode]", "x");
    EXPECT_EQ(1, PDF_Stream__Changeable(AsStream(value)));
    Delete(&value);
}

TEST_F(PdfFilterTest, DecompressionBombsAreRefused) {
    // Deflate twice over 40 MB of zeros: a few hundred bytes that would grow 100,000-fold.
    std::string bomb = Deflate(Deflate(std::string(40 << 20, '\0')));
    // Guards the test itself: the input must be tiny, or the refusal would say nothing about the
    // growth.
    ASSERT_LT(bomb.size(), 2000u);
    PDF_Data_Object_S* value = MakeStream("/Filter[/FlateDecode/FlateDecode]", bomb);
    // Counts the live allocations once the stream exists, so the later comparison sees just what
    // the failed decode left behind.
    size_t live = allocator.live.size();
    EXPECT_STATUS(PDF_ERR_FLATE_DATA, PDF_Stream__Decompress(AsStream(value), true));
    EXPECT_LE(allocator.live.size(), live + 1);  // at most the first stage's output
    Delete(&value);
    value = MakeStream("/Filter/FlateDecode", "not flate data at all");
    EXPECT_STATUS(PDF_ERR_FLATE_DATA, PDF_Stream__Decompress(AsStream(value), true));
    Delete(&value);
    // Ten bytes hold the header and the start of the data, so decoding begins properly and then
    // runs out of input.
    std::string truncated = Deflate(std::string(5000, 'x')).substr(0, 10);
    value = MakeStream("/Filter/FlateDecode", truncated);
    EXPECT_STATUS(PDF_ERR_FLATE_DATA, PDF_Stream__Decompress(AsStream(value), true));
    Delete(&value);
}

// New_Set takes coded bytes from a callback and descriptors from the caller, so the entries are
// generated, not parsed. Its last argument chooses between reading later (false) and reading at
// once (true).
TEST_F(PdfFilterTest, StreamsFromACallbackCarryTheirFilterEntries) {
    pdftest::ByteSource image;
    image.bytes = pdftest::Bytes(Deflate(std::string(300, '\x7f')));
    // The descriptor need not fit the image: 300 bytes do not fill rows of 1 + 3 × 100. The bytes
    // are passed through coded, and this test does not decode them.
    PDF_Filter_S flate{PDF_FILTER_FLATE, 12, 3, 8, 1, 0, 0, 1, 0, 100, 0, 0, 0, 0, 255};
    PDF_Stream_S* stream = nullptr;
    ASSERT_STATUS_OK(PDF_Stream__New_Set(&stream, file, pdftest::ReadBytes, &image,
                                         image.bytes.size(), &flate, 1, false));
    EXPECT_EQ(0u, image.calls);  // nothing read yet
    PDF_Data_Object_S* value = nullptr;
    // The stream is handed to the value, and from here on the test deletes the value alone.
    ASSERT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_STREAM, stream));
    EXPECT_EQ("<</Length " + std::to_string(image.bytes.size()) +
                  "/Filter/FlateDecode/DecodeParms<</Predictor 12/Colors 3/Columns 100>>>>",
              Dictionary(value));
    // Dictionary writes the whole value, and that is what makes the delayed stream fetch its
    // bytes.
    EXPECT_GT(image.calls, 0u);
    std::string written = Write(value);
    EXPECT_NE(std::string::npos, written.find(pdftest::Text(image.bytes)));
    Delete(&value);

    // Two stages turn Filter into an array. Both descriptors hold defaults, so DecodeParms is left
    // out rather than written as an array of nulls.
    PDF_Filter_S twoStages[2] = {{PDF_FILTER_FLATE, 1, 1, 8, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 255},
                                 {PDF_FILTER_DCT, 1, 1, 8, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 255}};
    ASSERT_STATUS_OK(PDF_Stream__New_Set(&stream, file, pdftest::ReadBytes, &image,
                                         image.bytes.size(), twoStages, 2, true));
    ASSERT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_STREAM, stream));
    EXPECT_EQ(
        "<</Length " + std::to_string(image.bytes.size()) + "/Filter[/FlateDecode /DCTDecode]>>",
        Dictionary(value));
    Delete(&value);

    // Fewer bytes than promised: read now fails below repair level 3 and leaves nothing.
    EXPECT_STATUS(PDF_ERR_SHORT_DATA,
                  PDF_Stream__New_Set(&stream, file, pdftest::ReadBytes, &image,
                                      image.bytes.size() + 10, nullptr, 0, true));
    // The variable still held the address of the stream deleted above, so null here shows that
    // New_Set clears its result on failure.
    EXPECT_EQ(nullptr, stream);
}

}  // namespace pdf_filter_test
