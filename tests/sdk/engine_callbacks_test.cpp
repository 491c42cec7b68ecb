/*
 * Exercises the functions a PDF engine calls back for image rows, stream data and memory, along
 * with the error texts and the owning handles around the engine. The callback cases pass small
 * hand-made rows or streams and compare the resulting bytes; later cases run the engine itself,
 * opening a PDF through the read callback and exporting it through the write callback. Image
 * callbacks answer zero or an engine error code, whereas stream callbacks answer a byte count, so
 * there a short count is the sign of failure or of the end of the data.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "common/Image.h"
#include "sdk/detail/EngineCallbacks.h"
#include "sdk/detail/PDFLibError.h"
#include "test_support.h"

namespace Kelvane::Mobile::detail {
namespace {

using Bytes = std::vector<unsigned char>;

// An image whose row `row` holds `bytes` (pixels interleaved).
std::shared_ptr<Image> imageWithRow(Colorspace colorspace, int width, int height, int row,
                                    Bytes const& bytes) {
    // Each row is filled with 0x55 on its own because the stride may be wider than the pixels. The
    // given bytes are then copied over one row without a length check, so they must fit in it; an
    // empty list leaves the plain fill.
    auto image = Image::newImage(width, height, colorspace);
    for (int r = 0; r < height; ++r)
        std::memset(image->data() + r * image->rowStride(), 0x55,
                    static_cast<size_t>(width * image->channels()));
    if (!bytes.empty())
        std::memcpy(image->data() + row * image->rowStride(), bytes.data(), bytes.size());
    return image;
}

TEST(ImageInputCallback, DeliversTheEngineRowForEachLayout) {
    // The bitonal case shows the threshold and the inversion together: 127 becomes 0xFF and 128
    // becomes 0x00, still one byte per pixel rather than packed bits.
    const struct {
        const char* name;
        Colorspace colorspace;
        int components;  // what the engine asks for
        Bytes row;
        Bytes expected;
    } cases[] = {
        {"rgba drops alpha", Colorspace::RGBA, 3, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}},
        {"rgb stays", Colorspace::RGB, 3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {"gray stays", Colorspace::Gray, 1, {0, 127, 128, 255}, {0, 127, 128, 255}},
        {"bitonal inverted at 128",
         Colorspace::Bitonal,
         1,
         {0, 127, 128, 255},
         {0xFF, 0xFF, 0x00, 0x00}},
        {"unknown one channel copied", Colorspace::Unknown, 1, {9, 8}, {9, 8}},
    };
    for (auto const& c : cases) {
        // The width follows from the output: for RGBA, 6 expected bytes over 3 components give 2
        // pixels, which matches the 8 source bytes at 4 channels each.
        int width = static_cast<int>(c.expected.size()) / c.components;
        auto image = imageWithRow(c.colorspace, width, 3, 1, c.row);
        // The callback's conversion depends on the colorspace, so an image created with another
        // one would test a different case than its name says.
        ASSERT_EQ(c.colorspace, image->colorspace()) << c.name;
        Bytes line(c.expected.size() + 4, 0xEE);
        // The component range is inclusive, so three components are asked for as 0 to 2. Row 1 is
        // the middle of three, and reading a neighbour instead would deliver the 0x55 fill.
        EXPECT_EQ(0, Mobile_ImageInputCallback(line.data(), 0, c.components - 1, 1, 0,
                                               static_cast<uint64_t>(width), image.get()))
            << c.name;
        EXPECT_EQ(c.expected, Bytes(line.begin(), line.begin() + c.expected.size())) << c.name;
        // Nothing past the row is touched.
        EXPECT_EQ(Bytes(4, 0xEE), Bytes(line.end() - 4, line.end())) << c.name;
    }
}

TEST(ImageInputCallback, DeliversTheWholeRowWhateverPixelRangeIsAsked) {
    auto image = imageWithRow(Colorspace::RGB, 2, 1, 0, {1, 2, 3, 4, 5, 6});
    Bytes line(6, 0);
    // The request starts at pixel 1, yet all 6 bytes from pixel 0 arrive. The receiving buffer
    // therefore has to hold a full row, whatever start is named.
    EXPECT_EQ(0, Mobile_ImageInputCallback(line.data(), 0, 2, 0, 1, 2, image.get()));
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6}), line);
}

// The image needs 4 pixels of 3 components, 12 bytes a row. A count of 3 offers room for 9 bytes
// and a single component room for 4, so both are refused. The real buffer has 64 bytes, which
// means the refusal must come from the arguments alone. UINT64_MAX would pass a row check that
// first narrowed it to a signed -1.
TEST(ImageInputCallback, RefusesRowsAndBuffersThatDoNotFit) {
    auto image = imageWithRow(Colorspace::RGB, 4, 2, 0, {});
    Bytes line(64, 0);
    const struct {
        const char* name;
        uint64_t lastComponent, row, count;
    } cases[] = {
        {"row past the end", 2, 2, 4},
        {"huge row", 2, UINT64_MAX, 4},
        {"buffer short of pixels", 2, 0, 3},
        {"buffer of one component", 0, 0, 4},
    };
    for (auto const& c : cases)
        EXPECT_EQ(JPM_ERROR_INVALID_ARGUMENT,
                  Mobile_ImageInputCallback(line.data(), 0, c.lastComponent, c.row, 0, c.count,
                                            image.get()))
            << c.name;
    EXPECT_EQ(JPM_ERROR_INVALID_ARGUMENT,
              Mobile_ImageInputCallback(line.data(), 0, 2, 0, 0, 4, nullptr));
}

TEST(ImageOutputCallback, CopiesTheEngineRowToTheRowStart) {
    auto image = imageWithRow(Colorspace::RGB, 3, 3, 0, {});
    const Bytes line = {10, 11, 12, 13, 14, 15};
    // Two pixels of three components are 6 bytes. They land at the start of row 2 although pixel 1
    // is named as the first, and the third pixel keeps its fill.
    EXPECT_EQ(0, Mobile_ImageOutputCallback(line.data(), 0, 2, 2, 1, 2, image.get()));
    const unsigned char* row = image->data() + 2 * image->rowStride();
    EXPECT_EQ((Bytes{10, 11, 12, 13, 14, 15, 0x55, 0x55, 0x55}), Bytes(row, row + 9));
    // The rows around it are untouched.
    const unsigned char* above = image->data() + image->rowStride();
    EXPECT_EQ(Bytes(9, 0x55), Bytes(above, above + 9));
}

// Against a gray image of 4 by 2, the refused calls name row 2, then 5 pixels, then 3 components
// for 4 pixels, which is 12 bytes for a 4-byte row. The last call is the largest that fits: a full
// row into row 1.
TEST(ImageOutputCallback, RefusesRowsThatWouldRunPastTheImage) {
    auto image = imageWithRow(Colorspace::Gray, 4, 2, 0, {});
    Bytes line(64, 0);
    EXPECT_EQ(JPM_ERROR_INVALID_ARGUMENT,
              Mobile_ImageOutputCallback(line.data(), 0, 0, 2, 0, 4, image.get()));
    EXPECT_EQ(JPM_ERROR_INVALID_ARGUMENT,
              Mobile_ImageOutputCallback(line.data(), 0, 0, 0, 0, 5, image.get()));
    EXPECT_EQ(JPM_ERROR_INVALID_ARGUMENT,
              Mobile_ImageOutputCallback(line.data(), 0, 2, 0, 0, 4, image.get()));
    EXPECT_EQ(0, Mobile_ImageOutputCallback(line.data(), 0, 0, 1, 0, 4, image.get()));
}

TEST(StreamInputCallback, ShortReadsClearTheStreamForLaterReads) {
    // Each byte holds its own offset, so a value read back tells where it came from. Staying below
    // 128 keeps the values positive even where char is signed.
    std::string text(120, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i);
    std::istringstream stream(text);
    Bytes buffer(100, 0);

    // 100 bytes asked for at offset 50 of 120 leave 70, the last of them 119. Such a short read
    // sets the stream's eof and fail bits, and unless the callback cleared them the next read
    // would deliver nothing.
    EXPECT_EQ(70u, Mobile_StreamInputCallback(buffer.data(), 50, 100, nullptr, &stream));
    EXPECT_EQ(50, buffer[0]);
    EXPECT_EQ(119, buffer[69]);
    EXPECT_EQ(10u, Mobile_StreamInputCallback(buffer.data(), 0, 10, nullptr, &stream));
    EXPECT_EQ(0, buffer[0]);
    EXPECT_EQ(9, buffer[9]);
    // Past the end: nothing, and the stream still serves.
    EXPECT_EQ(0u, Mobile_StreamInputCallback(buffer.data(), 500, 10, nullptr, &stream));
    // Offset 119 is the last byte, so one byte comes back out of the ten requested.
    EXPECT_EQ(1u, Mobile_StreamInputCallback(buffer.data(), 119, 10, nullptr, &stream));
    EXPECT_EQ(119, buffer[0]);
    EXPECT_EQ(5u, Mobile_StreamInputCallback(buffer.data(), 20, 5, nullptr, &stream));
    EXPECT_EQ(20, buffer[0]);
}

// Takes at most `capacity` bytes, then fails every write.
class LimitedBuffer : public std::stringbuf {
  public:
    explicit LimitedBuffer(size_t capacity) : capacity_(capacity) {}

  protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // A block that does not fit is refused whole rather than in part: with a capacity of 4, a
        // write of 6 takes nothing. The short result makes the ostream set its bad bit.
        if (written_ + static_cast<size_t>(n) > capacity_) return 0;
        written_ += static_cast<size_t>(n);
        return std::stringbuf::xsputn(s, n);
    }
    int_type overflow(int_type c) override {
        if (written_ >= capacity_) return traits_type::eof();
        ++written_;
        return std::stringbuf::overflow(c);
    }

  private:
    size_t capacity_;
    size_t written_ = 0;
};

TEST(WriteCallback, WritesAtTheAbsolutePositionAndReturnsWhatTheStreamTook) {
    std::stringstream stream;
    const std::string first = "abcdef", patch = "XY";
    auto bytes = [](std::string const& s) {
        return reinterpret_cast<const unsigned char*>(s.data());
    };
    EXPECT_EQ(6u, Mobile_WriteCallback(bytes(first), 0, 6, nullptr, &stream));
    // The position counts from the start of the stream, not from the last write, so the patch
    // replaces "cd" and leaves "ef" in place.
    EXPECT_EQ(2u, Mobile_WriteCallback(bytes(patch), 2, 2, nullptr, &stream));
    EXPECT_EQ("abXYef", stream.str());
    // Past the end (the PDF writer places objects before it fills the gap).
    EXPECT_EQ(2u, Mobile_WriteCallback(bytes(patch), 9, 2, nullptr, &stream));
    // 6 bytes written, 3 zeros of gap and 2 patch bytes make 11. The length is spelled out because
    // a string built from the literal alone would end at the first zero.
    EXPECT_EQ(std::string("abXYef\0\0\0XY", 11), stream.str());

    LimitedBuffer limited(4);
    std::ostream full(&limited);
    EXPECT_EQ(0u, Mobile_WriteCallback(bytes(first), 0, 6, nullptr, &full));
    EXPECT_FALSE(full.good());
    // A stream that has failed takes nothing more.
    EXPECT_EQ(0u, Mobile_WriteCallback(bytes(patch), 0, 2, nullptr, &full));
    EXPECT_EQ(0u, Mobile_WriteCallback(bytes(patch), 0, 2, nullptr, nullptr));
}

TEST(AllocCallbacks, HandOutAndTakeBackHeapBlocks) {
    void* block = Mobile_AllocCallback(64, nullptr);
    ASSERT_NE(nullptr, block);
    // Writing the full 64 bytes lets a memory checker notice a block smaller than requested.
    std::memset(block, 0, 64);
    EXPECT_EQ(0, Mobile_FreeCallback(block, nullptr));
    EXPECT_EQ(0, Mobile_FreeCallback(nullptr, nullptr));
}

// A code without a known name, here 0 and 7, yields the number alone, with no colon after it.
TEST(ErrorMessage, NamesTheEngineCode) {
    const struct {
        long code;
        const char* text;
    } cases[] = {{-1, "PDFLib error (-1): JPM_ERROR_BAD_HANDLE"},
                 {0, "PDFLib error (0)"},
                 {-306, "PDFLib error (-306): JPM_ERROR_PDF_GENERAL"},
                 {-335, "PDFLib error (-335): JPM_ERROR_PDFA_CHANGE"},
                 {7, "PDFLib error (7)"}};
    for (auto const& c : cases) EXPECT_EQ(c.text, errorMessage(c.code));
}

// Limits a file's numbers reach have names and words of their own, so a
// caller never reads them as a lack of memory.
TEST(ErrorMessage, NamesTheLimitsAFileReaches) {
    const struct {
        long code;
        const char* name;
        const char* words;
    } cases[] = {
        {-9101, "JPM_ERROR_IMAGE_TOO_LARGE", "an image declared larger than the engine decodes"},
        {-9102, "JPM_ERROR_PLACEMENT_RANGE",
         "placement coordinates beyond what the engine's 64-bit positions hold"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string("PDFLib error (") + std::to_string(c.code) + "): " + c.name,
                  errorMessage(c.code));
        EXPECT_EQ(std::string(c.words) + " (" + c.name + ", engine status " +
                      std::to_string(c.code) + ")",
                  engineFailure(c.code, ""));
        // Compares the characters, not the pointers, so two separate strings with the same wording
        // would fail too.
        EXPECT_STRNE(engineStatusWords(JPM_ERROR_OUT_OF_MEMORY), engineStatusWords(c.code));
    }
    // The table above uses bare numbers; these two lines tie them to the constants, so changing
    // one without the other is noticed.
    EXPECT_EQ(-9101, JPM_ERROR_IMAGE_TOO_LARGE);
    EXPECT_EQ(-9102, JPM_ERROR_PLACEMENT_RANGE);
}

// Opens a real PDF through the read callback; the handle is owned by its deleter.
DocumentHandle openThroughStream(std::istream& in) {
    JPM_Handle_PDF_Document_S* raw = nullptr;
    long status = JPM_PDF_Document_Start(&raw, Mobile_AllocCallback, nullptr, Mobile_FreeCallback,
                                         nullptr, Mobile_StreamInputCallback, &in);
    // Wrapped before the status is looked at, so whatever the start call stored is owned even if
    // it failed. The check is an EXPECT because a fatal ASSERT cannot be used in a function that
    // returns a value.
    DocumentHandle handle(raw);
    EXPECT_EQ(0, status);
    return handle;
}

TEST(EngineCallbacks, ExportOfARealFileThroughTheStreamsPassesQpdf) {
    auto input = paperon::test::testdata("pdf-corpus/11-pages.pdf");
    std::ifstream in(input, std::ios::binary);
    ASSERT_TRUE(in);
    // The engine receives only a pointer to the stream. Declaring the stream before the handle
    // makes it outlive the handle, since locals are destroyed in reverse order.
    auto handle = openThroughStream(in);
    ASSERT_TRUE(handle);

    std::stringstream out;
    ASSERT_EQ(0, JPM_PDF_Document_Export_Document(handle.get(), Mobile_WriteCallback, &out));
    paperon::test::ScopedTempDir dir;
    auto path = dir.file("exported.pdf");
    {
        // The inner block closes the file, which flushes it to disk before the external tools open
        // it.
        std::ofstream file(path, std::ios::binary);
        file << out.str();
    }
    auto check = paperon::test::runCommand("qpdf --check " + path);
    EXPECT_EQ(0, check.exitCode) << check.output;
    auto info = paperon::test::runCommand("pdfinfo " + path);
    // The newline after 11 keeps a longer number such as 110 from matching.
    EXPECT_THAT(info.output, ::testing::ContainsRegex("Pages: +11\n")) << info.output;
    // The text the peer reads is the original's.
    auto text = [](std::string const& file) {
        return paperon::test::runCommand("pdftotext " + file + " -").output;
    };
    EXPECT_EQ(text(input.string()), text(path));
}

TEST(EngineCallbacks, AStreamThatFailsMidwayFailsTheExport) {
    auto input = paperon::test::testdata("pdf-corpus/11-pages.pdf");
    std::ifstream in(input, std::ios::binary);
    auto handle = openThroughStream(in);
    ASSERT_TRUE(handle);
    // A capacity of 0 refuses the first non-empty write, while 1000 lets output through until a
    // write would pass that total. Both exports use the same open document, so the second also
    // shows that a failed export can be followed by another attempt.
    for (size_t capacity : {0u, 1000u}) {
        LimitedBuffer limited(capacity);
        std::ostream out(&limited);
        EXPECT_NE(0, JPM_PDF_Document_Export_Document(handle.get(), Mobile_WriteCallback, &out))
            << capacity;
    }
}

TEST(HandleDeleters, EndTheEngineHandles) {
    JPM_Handle_Compress_S* raw = nullptr;
    ASSERT_EQ(0, JPM_Compress_Start(&raw, Mobile_AllocCallback, nullptr, Mobile_FreeCallback,
                                    nullptr, nullptr, nullptr));
    // From here the owner ends the handle when the test leaves its scope, so there is no explicit
    // end call; one added by hand would end it twice.
    CompressHandle compress(raw);
    JPM_Handle_PDF_Document_S* document = nullptr;
    ASSERT_EQ(0, JPM_PDF_Document_Start_Ex(&document, Mobile_AllocCallback, nullptr,
                                           Mobile_FreeCallback, nullptr, nullptr, nullptr, 4));
    DocumentHandle owned(document);
    // Empty owners end nothing; LeakSanitizer checks the two above are freed.
    CompressHandle none;
    DocumentHandle noDocument;
}

}  // namespace
}  // namespace Kelvane::Mobile::detail
