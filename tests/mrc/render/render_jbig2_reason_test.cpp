// A JBIG2 image that cannot be decoded: the engine hands the codec's last
// error report, its pieces joined, to the caller, from the layer decoder and
// through a PDF document's listener when a page is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic_pdf.h"
#include "mrc/decoders.h"
#include "mrc/handles.h"
#include "pdfdoc/engine_listeners.h"
#include "pdfdoc/pdfdoc_fixtures.h"
#include "render/render_fixtures.h"
#include "runtime/memory_fixture.h"
#include "test_support.h"

namespace render_jbig2_reason_test {
namespace {

using render_test::Bytes;

// The codec's report: longer than one of its texts, so it arrives in pieces.
const char kReason[] =
    "Segment 1, a generic region of page 1, holds inconsistent data: Invalid MMR code in line 17 "
    "of 400 (399 pixels wide)!";

// bitmap.jbig2 (a 399 x 400 page of one arithmetic generic region) as an
// embedded stream, that is without its 13-byte file header, plain or with the
// region's MMR flag (byte 58, after its 17 bytes of region information) set,
// so that its arithmetic data is read as MMR codes.
std::string Stream(bool damaged) {
    const auto file =
        paperon::test::readFile(paperon::test::testdata("jbig2-streams/bitmap.jbig2"));
    std::string bytes(file.begin() + 13, file.end());
    if (damaged) bytes.at(58) = '\x01';
    return bytes;
}

using Texts = engine_test::HeardTexts;

long Row(const unsigned char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, void*) {
    return 0;
}
long RefusedRow(const unsigned char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, void*) {
    return JPM_ERROR_OUT_OF_MEMORY;
}

class RenderJbig2Reason : public mrc_test::CountedMemory {};

TEST_F(RenderJbig2Reason, TheLayerDecoderHandsOnTheCodecsLastReportOnce) {
    struct Case {
        const char* name;
        bool damaged;
        uint64_t width, height;
        JPM_Callback_Line row;
        long status;
        const char* heard;  // null: nothing
    };
    const Case cases[] = {
        {"damaged region", true, 399, 400, Row, JPM_ERROR_DECODING, kReason},
        {"page not the image's size", false, 64, 64, Row, JPM_ERROR_DECODING,
         "its page is 399 x 400, the image is said to be 64 x 64"},
        {"sound stream", false, 399, 400, Row, 0, nullptr},
        // The row callback's own failure is the caller's to explain.
        {"rows refused", false, 399, 400, RefusedRow, JPM_ERROR_OUT_OF_MEMORY, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stream = Stream(c.damaged);
        const auto* data = reinterpret_cast<const unsigned char*>(stream.data());
        Texts texts;
        EXPECT_EQ(c.status, JPM_Decode_jb2_buffer_Heard(memory_, data, stream.size(), c.width,
                                                        c.height, JPM_COLOURSPACE_BITONAL, c.row,
                                                        nullptr, &Texts::Codec, &texts));
        // The status is the one the decoder without a listener returns.
        EXPECT_EQ(c.status, JPM_Decode_jb2_buffer(memory_, data, stream.size(), c.width, c.height,
                                                  JPM_COLOURSPACE_BITONAL, c.row, nullptr));
        if (c.heard == nullptr) {
            EXPECT_TRUE(texts.heard.empty()) << ::testing::PrintToString(texts.heard);
        } else {
            ASSERT_EQ(1u, texts.heard.size()) << ::testing::PrintToString(texts.heard);
            EXPECT_EQ(c.heard, texts.heard[0]);
        }
    }
}

TEST_F(RenderJbig2Reason, ADrawnPageTellsTheListenerWhichImageAndWhy) {
    const std::string stream = Stream(true);
    const std::string pdf = pdftest::ClassicFile({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 8 8] /Resources << /XObject << /Im0 "
        "5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length 25 >>\nstream\nq 8 0 0 8 0 0 cm /Im0 Do Q\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 399 /Height 400 /ColorSpace /DeviceGray "
        "/BitsPerComponent 1 /Filter /JBIG2Decode /Length " +
            std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
    });
    Texts texts;
    render_test::DrawFailingPage(pdf, &texts);
    EXPECT_TRUE(texts.Holds(std::string("Image 5: its JBIG2 data: ") + kReason))
        << ::testing::PrintToString(texts.heard);
}

}  // namespace
}  // namespace render_jbig2_reason_test
