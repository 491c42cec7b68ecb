// How much a decoded stream may take when held whole: an image what its
// declared samples need, content the content limit, anything else the
// general limit; and that a refusal comes before the memory is taken.
#include <zlib.h>

#include <algorithm>
#include <string>

#include "pdf_test_support.h"
#include "streams/pdf_decode_pieces.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_limits.h"
#include "test_support.h"

namespace pdf_decode_limits_test {

using pdftest::PdfTest;

namespace {

// compressBound gives the room needed in the worst case. compress2 then overwrites size with the
// length it used, and the string is cut to that.
std::string Deflate(const std::string& in) {
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size()), 9);
    out.resize(size);
    return out;
}

PDF_Stream_S* AsStream(PDF_Data_Object_S* value) {
    return static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_STREAM));
}

// Runs when the allocator frees a block and keeps the greatest size seen in the variable that
// param points to.
void NoteLargest(const void*, size_t size, void* param) {
    auto* largest = static_cast<size_t*>(param);
    *largest = std::max(*largest, size);
}

}  // namespace

class PdfDecodeLimitsTest : public PdfTest {
  protected:
    // Builds a stream from its entries and stored bytes and loads it, so the stored data is in
    // memory before a test starts watching allocations. The caller deletes the value.
    PDF_Data_Object_S* MakeStream(const std::string& entries, const std::string& data) {
        PDF_Data_Object_S* value = nullptr;
        std::string text = "<<" + entries + "/Length " + std::to_string(data.size()) +
                           ">>stream\n" + data + "\nendstream";
        EXPECT_GT(Read(text, &value), 0) << entries;
        EXPECT_STATUS_OK(PdfStreamLoad(AsStream(value)));
        return value;
    }
    // The largest block the allocator handed out since the call.
    void WatchLargest() {
        largest = 0;
        // Blocks already freed are missing from the allocator's live list, so their sizes are
        // noted as they go; otherwise a large block held only for a moment would escape.
        allocator.onFree = NoteLargest;
        allocator.onFreeParam = &largest;
    }
    // Joins the blocks freed during the watch with those still live. Blocks taken before it count
    // as well, so the stored data of a stream under test has to be smaller than the bound it is
    // checked against.
    size_t Largest() const {
        size_t most = largest;
        for (const auto& [block, size] : allocator.live) most = std::max(most, size);
        return most;
    }
    size_t largest = 0;
};

TEST_F(PdfDecodeLimitsTest, AStreamHeldWholeIsCappedByWhatItsConsumerJustifies) {
    const std::string image = "/Subtype/Image/Width 100/Height 100/BitsPerComponent 8";
    // Each of the 100 rows has 100 bytes of samples and one tag byte, which makes 10100. The
    // stencil mask comes to the same figure, as 800 pixels of one bit are 100 bytes a row.
    const size_t samples = 100 * (100 + 1);  // a PNG tag per row at most
    const size_t slack = kPdfLimits.imageSlackBytes;
    const struct {
        const char* what;
        std::string entries;
        size_t decoded;
        bool refused;
    } cases[] = {
        {"a grey image its size", image + "/ColorSpace/DeviceGray", 10000, false},
        {"a grey image up to its slack", image + "/ColorSpace/DeviceGray", samples + slack, false},
        {"a grey image beyond it", image + "/ColorSpace/DeviceGray", samples + slack + 1, true},
        {"an RGB image three times as much", image + "/ColorSpace/DeviceRGB", 30000 + slack, false},
        {"a stencil mask of one bit", "/Subtype/Image/Width 800/Height 100/ImageMask true",
         100 * 101 + slack + 1, true},
        {"an image of a colour space not known here", image + "/ColorSpace/Pattern", 32 * samples,
         false},
        {"a form beyond the content limit", "/Subtype/Form", kPdfLimits.contentStreamBytes + 1,
         true},
        {"other data within the general limit", "/Type/EmbeddedFile", 20 << 20, false},
        {"an image without a size: the general limit", "/Subtype/Image", 20 << 20, false},
    };
    // The sizes go to the edge of a limit where it can be computed: samples plus slack is accepted
    // and one byte more is refused. An unknown colour space is given 32 times the samples, and the
    // 20 MiB cases show that the content limit does not apply to them.
    for (const auto& c : cases) {
        // Zeros deflate about a thousandfold, so even 20 MiB is stored in some 20 KB and the
        // stored data stays far below the 1 MiB bound.
        const std::string coded = Deflate(std::string(c.decoded, '\0'));
        PDF_Data_Object_S* value = MakeStream(c.entries + "/Filter/FlateDecode", coded);
        // Cleared after the loading, so the last message below comes from the decompression.
        log.messages.clear();
        WatchLargest();
        const long status = PDF_Stream__Decompress(AsStream(value), true);
        if (c.refused) {
            EXPECT_STATUS(PDF_ERR_FLATE_DATA, status) << c.what;
            ASSERT_FALSE(log.messages.empty()) << c.what;
            EXPECT_NE(std::string::npos, log.messages.back().text.find("would exceed")) << c.what;
            // A refused stream must keep its stored bytes and length, so that it can still be
            // copied or decoded under another limit.
            EXPECT_EQ(coded.size(), AsStream(value)->dataLength) << "stored bytes stay";
            EXPECT_LT(Largest(), size_t{1} << 20) << c.what << ": refused before allocating";
        } else {
            EXPECT_STATUS_OK(status) << c.what;
            EXPECT_EQ(c.decoded, AsStream(value)->dataLength) << c.what;
        }
        // The hook is taken off before the deletion, so that freeing the decoded data is not
        // recorded.
        allocator.onFree = nullptr;
        Delete(&value);
    }
}

TEST_F(PdfDecodeLimitsTest, AContentConsumerRefusesBeyondItsLimit) {
    const std::string coded = Deflate(std::string(kPdfLimits.contentStreamBytes + 1, ' '));
    PDF_Data_Object_S* value = MakeStream("/Filter/FlateDecode", coded);
    WatchLargest();
    // The stream has no type that marks it as content, so the cap comes from the argument alone.
    EXPECT_STATUS(PDF_ERR_FLATE_DATA,
                  PdfStreamDecompressWithin(AsStream(value), true, kPdfLimits.contentStreamBytes));
    EXPECT_LT(Largest(), size_t{1} << 20);
    allocator.onFree = nullptr;
    // The same value decodes now, which also shows that the refusal left its stored data intact.
    EXPECT_STATUS_OK(PDF_Stream__Decompress(AsStream(value), true));  // as plain data
    EXPECT_EQ(kPdfLimits.contentStreamBytes + 1, AsStream(value)->dataLength);
    Delete(&value);
}

// A refusal names the object whose data it refuses, whichever limit it meets:
// the consumer's cap, or what the stored bytes can expand to at most.
TEST_F(PdfDecodeLimitsTest, ARefusalNamesTheObject) {
    const std::string spaces(kPdfLimits.contentStreamBytes + 1, ' ');
    const struct {
        const char* what;
        std::string filters;
        std::string data;
        uint64_t cap;
        std::string limit;
    } cases[] = {
        {"over the consumer's cap", "/FlateDecode", Deflate(spaces), kPdfLimits.contentStreamBytes,
         std::to_string(kPdfLimits.contentStreamBytes)},
        // Twice deflated, a few hundred bytes stand for 16 MiB: more than
        // any stage may give for so few.
        {"over what the stored bytes justify", "[/FlateDecode/FlateDecode]",
         Deflate(Deflate(spaces)), UINT64_MAX, ""},
    };
    // The number differs from case to case and the generation is 3, so a message with a fixed or
    // stale object name would not match.
    uint64_t number = 12;
    for (const auto& c : cases) {
        const std::string text = "<</Filter" + c.filters + "/Length " +
                                 std::to_string(c.data.size()) + ">>stream\n" + c.data +
                                 "\nendstream";
        PDF_Data_Object_S* value = nullptr;
        ASSERT_GT(Read(text, &value), 0) << c.what;
        PDF_Object_S* object = nullptr;
        ASSERT_STATUS_OK(
            PDF_Object__New(&object, file, value, number, 3, PdfObjectKindOfValue(value)));
        // The object now belongs to the section's table together with its value, so this test does
        // not delete the value itself.
        ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, object));
        ASSERT_STATUS_OK(PdfStreamLoad(AsStream(value)));
        log.messages.clear();
        EXPECT_STATUS(PDF_ERR_FLATE_DATA, PdfStreamDecompressWithin(AsStream(value), true, c.cap))
            << c.what;
        ASSERT_FALSE(log.messages.empty()) << c.what;
        // The first case gives "object 12 3: its decoded data would exceed " and then the cap. The
        // second has no consumer's cap, as UINT64_MAX rules nothing out, so its text is checked
        // only up to the figure.
        const std::string expected =
            "object " + std::to_string(number) + " 3: its decoded data would exceed " + c.limit;
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(0u, log.messages.back().text.rfind(expected, 0))
            << c.what << ": " << log.messages.back().text;
        ++number;
    }
}

// A filter the library does not decode ends a decoded write before a byte
// is written, with an error (a warning would leave the caller a bare status).
TEST_F(PdfDecodeLimitsTest, WritingDecodedRefusesOtherFiltersNamingTheObject) {
    // The first filter is one the library decodes and the second is not, so the whole chain has to
    // be looked at. The four data bytes are no deflate data: had decoding begun, the status would
    // be a data error.
    const std::string text = "<</Filter[/FlateDecode/DCTDecode]/Length 4>>stream\nabcd\nendstream";
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read(text, &value), 0);
    PDF_Object_S* object = nullptr;
    ASSERT_STATUS_OK(PDF_Object__New(&object, file, value, 7, 0, PdfObjectKindOfValue(value)));
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, object));
    log.messages.clear();
    // Emptied so that the check below sees only what this write put out.
    written = pdftest::ByteSink{};
    uint64_t length = 0;
    EXPECT_STATUS(PDF_ERR_FILTER_UNSUPPORTED,
                  PdfStreamWriteDecoded(AsStream(value), file, output, 0, &length));
    EXPECT_TRUE(written.text().empty());
    ASSERT_FALSE(log.messages.empty());
    EXPECT_EQ("object 7 0: its data cannot be written decoded through DCTDecode",
              log.messages.back().text);
    EXPECT_EQ(PDF_SEVERITY_ERROR, log.messages.back().severity);
}

// Written decoded, a stream goes out in pieces: nothing near its decoded
// size is ever allocated, and the bytes are those the whole decoder gives.
TEST_F(PdfDecodeLimitsTest, WritingDecodedDataHoldsOnlyPieces) {
    std::string text;
    // The rising number keeps the text from being one repeated pattern: "0 0 m 1 0 m 2 0 m " and
    // so on, until it passes 3 MiB.
    for (int i = 0; text.size() < (3u << 20); ++i) text += std::to_string(i) + " 0 m ";
    const std::string coded = Deflate(text);
    PDF_Data_Object_S* value = MakeStream("/Filter[/FlateDecode]/DecodeParms[null]", coded);
    WatchLargest();
    uint64_t length = 0;
    written = pdftest::ByteSink{};
    ASSERT_STATUS_OK(PdfStreamWriteDecoded(AsStream(value), file, output, 0, &length));
    // The text is over 3 MiB, so a decoder that held it whole would go beyond this bound.
    EXPECT_LT(Largest(), size_t{1} << 20);
    allocator.onFree = nullptr;
    const std::string out = written.text();
    // The length counts all that was written, with the dictionary and the stream keywords, not the
    // data alone.
    EXPECT_EQ(length, out.size());
    // Filter and DecodeParms must both be gone and Length must be the decoded size, since the
    // bytes that follow are no longer compressed.
    EXPECT_EQ("<</Length " + std::to_string(text.size()) + ">>\nstream\n" + text + "\nendstream",
              out);
    Delete(&value);
}

}  // namespace pdf_decode_limits_test
