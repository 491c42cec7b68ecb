// A JPEG 2000 image that cannot be decoded: the engine hands the codec's own
// reason (what in the codestream is wrong, and where) to the caller, from the
// layer decoder and through a PDF document's listener when a page is drawn.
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

namespace render_jpx_reason_test {
namespace {

using render_test::Bytes;

// p0_01.j2k, a 128 x 128 grey codestream, with SIZ's length (at byte 4) set
// far beyond the segment.
std::string DamagedCodestream() {
    // The intact file is read afresh on each call, so the damage stays in the returned copy and
    // the test data on disk is left as it is.
    const auto file =
        paperon::test::readFile(paperon::test::testdata("jpeg2000-conformance/input/p0_01.j2k"));
    std::string bytes(file.begin(), file.end());
    // A codestream opens with the two-byte SOC marker, then SIZ's marker at bytes 2 and 3 and its
    // length at 4 and 5. Setting both length bytes to 0x77 gives 0x7777, that is 30583, the Lsiz
    // the tests look for in the report. The size check keeps the writes inside a file that came
    // back short or empty.
    if (bytes.size() > 5) bytes[4] = bytes[5] = '\x77';
    return bytes;
}

using Texts = engine_test::HeardTexts;

// Takes each row and drops it; returning 0 means success, so a failure status in these tests comes
// from the decoder and not from the caller's side.
long Row(const unsigned char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, void*) {
    return 0;
}

class RenderJpxReason : public mrc_test::CountedMemory {};

TEST_F(RenderJpxReason, TheLayerDecoderHandsOnTheCodecsReason) {
    const std::string damaged = DamagedCodestream();
    const auto* data = reinterpret_cast<const unsigned char*>(damaged.data());
    Texts texts;
    // The size passed is the true 128 x 128, which leaves the damaged SIZ segment as the only
    // ground for refusal.
    EXPECT_EQ(JPM_ERROR_DECODING, JPM_Decode_jp2_buffer_Heard(memory_, data, damaged.size(), 128,
                                                              128, JPM_COLOURSPACE_UNSET, Row,
                                                              nullptr, &Texts::Codec, &texts));
    // An assertion and not an expectation, because the next check reads the first entry and an
    // empty list has none.
    ASSERT_EQ(1u, texts.heard.size());
    EXPECT_NE(std::string::npos, texts.heard[0].find("SIZ marker segment at byte 2: Lsiz is 30583"))
        << texts.heard[0];

    // A sound codestream of another size than the image's: the engine's words.
    const auto file =
        paperon::test::readFile(paperon::test::testdata("jpeg2000-conformance/input/p0_01.j2k"));
    Texts sized;
    EXPECT_EQ(JPM_ERROR_DECODING, JPM_Decode_jp2_buffer_Heard(memory_, file.data(), file.size(), 64,
                                                              64, JPM_COLOURSPACE_UNSET, Row,
                                                              nullptr, &Texts::Codec, &sized));
    ASSERT_EQ(1u, sized.heard.size());
    EXPECT_EQ("its codestream is 128 x 128, the image is said to be 64 x 64", sized.heard[0]);

    JPM_Decode_Image_Stream_S details{128, 128, 0, 50};
    Texts told;
    // The details call returns 0 even for the damaged codestream, so its status alone does not
    // tell the caller; the bit depth of 0 and the listener's text do.
    EXPECT_EQ(0, JPM_Decode_jp2_Buffer_Get_Details_Heard(memory_, data, damaged.size(), &details,
                                                         &Texts::Codec, &told));
    EXPECT_EQ(0, details.bit_depth);
    EXPECT_TRUE(told.Holds("SIZ marker segment at byte 2")) << ::testing::PrintToString(told.heard);
}

TEST_F(RenderJpxReason, ADrawnPageTellsTheListenerWhichImageAndWhy) {
    const std::string codestream = DamagedCodestream();
    // The objects are numbered from 1 in list order, so the image is object 5, the number in the
    // expected text. The header says 1.5 because JPXDecode came into PDF with that version.
    const std::string pdf = pdftest::ClassicFile(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 8 8] /Resources << /XObject << /Im0 "
            "5 0 R >> >> /Contents 4 0 R >>",
            "<< /Length 25 >>\nstream\nq 8 0 0 8 0 0 cm /Im0 Do Q\nendstream",
            "<< /Type /XObject /Subtype /Image /Width 128 /Height 128 /ColorSpace /DeviceGray "
            "/BitsPerComponent 8 /Filter /JPXDecode /Length " +
                std::to_string(codestream.size()) + " >>\nstream\n" + codestream + "\nendstream",
        },
        "", "%PDF-1.5\n");
    Texts texts;
    render_test::DrawFailingPage(pdf, &texts);
    // The document puts the image's number and the kind of data in front of the codec's words.
    // Byte 2 still counts from the start of the codestream, not from that of the PDF.
    EXPECT_TRUE(
        texts.Holds("Image 5: its JPEG 2000 data: SIZ marker segment at byte 2: Lsiz is 30583"))
        << ::testing::PrintToString(texts.heard);
}

}  // namespace
}  // namespace render_jpx_reason_test
