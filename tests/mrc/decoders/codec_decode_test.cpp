// JPEG, JPEG 2000 and JBIG2 layers against their peers: cjpeg data decodes as
// djpeg decodes it, lossless opj_compress codestreams and JP2 files to their
// sources, our JBIG2 encoder's files and embedded streams to their pages;
// into targets at window offsets; every cut of every codestream.
#include <jbig2/jbig2.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "byte_source.h"
#include "decoder_harness.h"
#include "mrc/object_image.h"

namespace {

using namespace mrc_decoders_test;
using paperon::test::readFile;
using paperon::test::runCommand;

// The tests take two routes through the decoders: Buffer has rows delivered to the Rows::Take
// callback, while CheckTarget and the mask tests have JPM_Decode write into an object image.
// `dir_` holds the files exchanged with the command line tools that act as peers.
class MrcCodecDecode : public mrc_test::CountedMemory {
  protected:
    // Rows::Take appends, so pass a fresh `rows` whenever its contents are compared afterwards.
    // The tests reuse one only for calls that are expected to fail.
    long Buffer(const std::vector<unsigned char>& data, uint64_t width, uint64_t height, long coder,
                long space, Rows* rows) {
        return JPM_Decode_Buffer(memory_, data.data(), data.size(), 0, width, height, 0, 0, 0,
                                 coder, space, Rows::Take, rows);
    }
    // A crop of a real scan written as PGM or PPM; its samples (RGB order).
    std::vector<unsigned char> WriteCrop(bool colour, int w, int h, const std::string& path) {
        cv::Mat scan =
            cv::imread(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string(),
                       colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
        // The clone makes the crop contiguous. A plain sub-rectangle keeps the scan's row stride,
        // and the pointer range returned below would then run through pixels outside the crop.
        cv::Mat crop = scan(cv::Rect(300, 500, w, h)).clone();
        // Written before the channel swap, because imwrite expects OpenCV's BGR order and itself
        // stores RGB in the PPM. After the swap the returned samples have the same order as the
        // file.
        cv::imwrite(path, crop);
        if (colour) cv::cvtColor(crop, crop, cv::COLOR_BGR2RGB);
        return std::vector<unsigned char>(crop.data, crop.data + crop.total() * crop.elemSize());
    }
    // The samples of a PNM file after its header.
    static std::vector<unsigned char> PnmSamples(const std::vector<unsigned char>& pnm,
                                                 size_t samples) {
        // Counts back from the end of the file, so the header need not be parsed. The file must
        // hold at least `samples` bytes and end with the last of them. For a PBM the count is in
        // packed bytes, not pixels.
        return std::vector<unsigned char>(pnm.end() - static_cast<long>(samples), pnm.end());
    }
    std::string Run(const std::string& command) {
        // A failing command is recorded but does not stop the test; the missing output file then
        // shows up in later steps.
        const auto run = runCommand(command);
        EXPECT_EQ(0, run.exitCode) << command << "\n" << run.output;
        return run.output;
    }
    paperon::test::ScopedTempDir dir_;
};

// Decodes `data` (coder 6 or 9) from a box into a target of tw x th at (dx, dy)
// and compares with `source` (w x h, `channels` a pixel); outside: the base.
void CheckTarget(JPM_Memory_S* memory, const std::vector<unsigned char>& data, long coder,
                 const std::vector<unsigned char>& source, uint64_t w, uint64_t h, long channels,
                 long targetSpace, uint64_t tw, uint64_t th, uint64_t dx, uint64_t dy) {
    SCOPED_TRACE(std::to_string(tw) + "x" + std::to_string(th) + " at " + std::to_string(dx) + "," +
                 std::to_string(dy) + " into " + std::to_string(targetSpace));
    // Three different values, so a mix-up of channels in the background is noticed. A grey target
    // uses the first one only.
    const unsigned char base[3] = {1, 2, 3};
    JPM_Object_Image_S* image = nullptr;
    ASSERT_STATUS_OK(JPM_Object_Image_New(&image, memory, tw, th, targetSpace, base, 1));
    const uint64_t tc = targetSpace == 30 ? 1 : 3;
    unsigned char* out = JPM_Object_Image_Get_Buffer(image);
    // Overwrites the base colour that the new image was filled with. Pixels beyond the source can
    // therefore only match `base` below if the decoder itself writes it there.
    std::fill_n(out, tc * tw * th, 0xEE);
    JPM_Box_S* box = MakeBox(memory, data);
    ASSERT_STATUS_OK(JPM_Decode(image, nullptr, memory, nullptr, w, h, dx, dy, 0,
                                channels == 1 ? 30 : 40, channels, coder, box, nullptr));
    for (uint64_t y = 0; y < th; ++y)
        for (uint64_t x = 0; x < tw; ++x)
            for (uint64_t c = 0; c < tc; ++c) {
                // Target pixel (x, y) shows source pixel (x + dx, y + dy). For a 123 x 77 source
                // at (10, 20) in a 150 x 90 target, columns 0 to 112 and rows 0 to 56 come from
                // the source and the rest is base colour.
                const bool inside = x + dx < w && y + dy < h;
                // A grey source has one sample a pixel, which a colour target must repeat in all
                // three channels.
                const uint64_t sc = channels == 1 ? 0 : c;
                const int want =
                    inside ? source[((y + dy) * w + x + dx) * static_cast<uint64_t>(channels) + sc]
                           : base[c];
                ASSERT_EQ(want, out[(y * tw + x) * tc + c]) << x << "," << y << " sample " << c;
            }
    EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory));
    EXPECT_STATUS_OK(JPM_Object_Image_Delete(&image, memory));
}

TEST_F(MrcCodecDecode, CjpegDataDecodesAsDjpegDecodesIt) {
    for (bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "colour" : "grey");
        const std::string in = dir_.file(colour ? "in.ppm" : "in.pgm");
        // The returned samples are not used: JPEG at quality 80 is lossy, so the reference is what
        // djpeg makes of the same file, not the crop.
        WriteCrop(colour, 123, 77, in);
        Run("cjpeg -quality 80 -outfile " + dir_.file("a.jpg") + " " + in);
        Run("djpeg -outfile " + dir_.file("ref.pnm") + " " + dir_.file("a.jpg"));
        const uint64_t channels = colour ? 3 : 1;
        const auto reference = PnmSamples(readFile(dir_.file("ref.pnm")), channels * 123 * 77);
        const auto jpeg = readFile(dir_.file("a.jpg"));
        Rows rows;
        ASSERT_STATUS_OK(Buffer(jpeg, 123, 77, JPM_CODER_JPEG, 0, &rows));
        // `lastComponent` is a zero-based index: 2 for colour, 0 for grey.
        EXPECT_EQ(channels - 1, rows.lastComponent);
        EXPECT_EQ(reference, rows.Joined());
        // Into targets: same size, at (10, 20), wider and narrower; grey expanded into colour.
        const long space = colour ? 40 : 30;
        CheckTarget(memory_, jpeg, 6, reference, 123, 77, static_cast<long>(channels), space, 123,
                    77, 0, 0);
        CheckTarget(memory_, jpeg, 6, reference, 123, 77, static_cast<long>(channels), space, 60,
                    40, 10, 20);
        CheckTarget(memory_, jpeg, 6, reference, 123, 77, static_cast<long>(channels), space, 150,
                    90, 10, 20);
        CheckTarget(memory_, jpeg, 6, reference, 123, 77, static_cast<long>(channels), 40, 100, 100,
                    0, 0);
        // Wrong size or channel count: -52.
        EXPECT_STATUS(JPM_ERROR_DECODING, Buffer(jpeg, 122, 77, JPM_CODER_JPEG, 0, &rows));
        JPM_Object_Image_S* image = nullptr;
        const unsigned char base[3] = {0, 0, 0};
        ASSERT_STATUS_OK(JPM_Object_Image_New(&image, memory_, 10, 10, 40, base, 1));
        JPM_Box_S* box = MakeBox(memory_, jpeg);
        // The size is right this time and only the declared channel count is wrong: 1 for colour
        // data, 3 for grey data.
        EXPECT_STATUS(JPM_ERROR_DECODING, JPM_Decode(image, nullptr, memory_, nullptr, 123, 77, 0,
                                                     0, 0, 40, colour ? 1 : 3, 6, box, nullptr));
        EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
        EXPECT_STATUS_OK(JPM_Object_Image_Delete(&image, memory_));
    }
}

TEST_F(MrcCodecDecode, LosslessOpjCodestreamsAndFilesDecodeToTheirSources) {
    for (bool colour : {false, true})
        for (const char* ext : {"j2k", "jp2"}) {
            SCOPED_TRACE(std::string(colour ? "colour " : "grey ") + ext);
            const std::string in = dir_.file(colour ? "in.ppm" : "in.pgm");
            // Without a rate option opj_compress is lossless, so the crop itself is the reference
            // and must come back byte for byte.
            const auto source = WriteCrop(colour, 91, 66, in);
            const std::string out = dir_.file(std::string("a.") + ext);
            Run("opj_compress -i " + in + " -o " + out);
            const auto data = readFile(out);
            Rows rows;
            ASSERT_STATUS_OK(Buffer(data, 91, 66, JPM_CODER_JPEG2000, 10, &rows));
            EXPECT_EQ(source, rows.Joined());
            const long channels = colour ? 3 : 1;
            CheckTarget(memory_, data, 9, source, 91, 66, channels, colour ? 40 : 30, 91, 66, 0, 0);
            CheckTarget(memory_, data, 9, source, 91, 66, channels, colour ? 40 : 30, 50, 30, 10,
                        20);
            // Larger than what is left of the source at this offset: 91 - 10 = 81 columns and 66 -
            // 20 = 46 rows are image, the rest is base colour. The target is colour in both
            // rounds, so grey is expanded as well.
            CheckTarget(memory_, data, 9, source, 91, 66, channels, 40, 120, 80, 10, 20);
            // None of these starting values is 8, 1 or 2, so the bit depth and colour space
            // checked below must come from the call.
            JPM_Decode_Image_Stream_S details{91, 66, 0, 50};
            EXPECT_STATUS_OK(
                JPM_Decode_jp2_Buffer_Get_Details(memory_, data.data(), data.size(), &details));
            EXPECT_EQ(8, details.bit_depth);
            // Only the JP2 file carries a colour specification box; a bare codestream has none, so
            // its colour space is not checked.
            if (std::string(ext) == "jp2") {
                EXPECT_EQ(colour ? 2 : 1, details.colourspace);
            }
            EXPECT_STATUS(JPM_ERROR_DECODING, Buffer(data, 90, 66, JPM_CODER_JPEG2000, 10, &rows));
        }
}

// A page through our JBIG2 encoder, exported as a file (10) or embedded stream (100).
std::vector<unsigned char> EncodeJbig2(const Bitmap& page, unsigned long format) {
    JB2_Handle_Compress compress = nullptr;
    // The codec allocates through this local object, so the document has to be ended before the
    // function returns.
    paperon::test::CountingAllocator a;
    EXPECT_EQ(0, JB2_Compress_Start(
                     &compress,
                     [](unsigned long n, void* p) {
                         return paperon::test::CountingAllocator::alloc(n, p);
                     },
                     &a, paperon::test::CountingAllocator::free, &a, nullptr, nullptr));
    // The page size has to be known before the first line is handed over.
    JB2_Compress_Set_Property(compress, 11, page.width);
    JB2_Compress_Set_Property(compress, 12, page.height);
    JB2_Compress_Set_Property(compress, 50, 0);
    // Lines go in top to bottom, packed as Bitmap keeps them: 1 is black, most significant bit
    // first.
    for (uint64_t y = 0; y < page.height; ++y)
        EXPECT_EQ(0, JB2_Compress_Line(compress, &page.bits[y * page.RowBytes()]));
    JB2_Handle_Document document = nullptr;
    // Ends the compression and hands over the document, which is a handle of its own: it is
    // exported first and then released with JB2_Document_End.
    EXPECT_EQ(0, JB2_Compress_End(&compress, &document));
    paperon::test::ByteSink sink;
    EXPECT_EQ(0, JB2_Document_Export_Document(
                     document,
                     [](const unsigned char* b, unsigned long o, unsigned long n, void* p) {
                         return static_cast<unsigned long>(
                             static_cast<paperon::test::ByteSink*>(p)->store(b, o, n));
                     },
                     &sink, format));
    JB2_Document_End(&document);
    return sink.bytes;
}

TEST_F(MrcCodecDecode, OurJbig2FilesAndEmbeddedStreamsDecodeToTheirPages) {
    // 300 pixels take 38 bytes a row, the last 4 bits being padding; the 38 in the mask checks
    // below is this row size.
    const Bitmap page = DrawPage(300, 170, 12);
    for (unsigned long format : {10ul, 100ul}) {
        SCOPED_TRACE(format);
        const auto data = EncodeJbig2(page, format);
        paperon::test::writeFile(dir_.file("a.jb2"), data);
        // The embedded form has no file header and is no file of its own, so only format 10 is
        // given to jbig2dec. A raw PBM packs its bits as Bitmap does, which allows a direct
        // comparison of all 38 * 170 bytes, padding included.
        if (format == 10) {  // jbig2dec agrees on what the file holds
            Run("jbig2dec -t pbm -o " + dir_.file("ref.pbm") + " " + dir_.file("a.jb2"));
            const auto pbm = readFile(dir_.file("ref.pbm"));
            EXPECT_EQ(page.bits, PnmSamples(pbm, page.bits.size()));
        }
        Rows rows;
        // Makes Rows::Take copy (300 + 7) / 8 = 38 bytes a row. Left at 0, it would take 300 bytes
        // from each packed line.
        rows.bitonalWidth = 300;
        ASSERT_STATUS_OK(Buffer(data, 300, 170, JPM_CODER_JBIG2, 20, &rows));
        EXPECT_EQ("", rows.AsBitmap(300).Diff(page));
        // The same data asked for in space 30 is refused with JPM_ERROR_CODER, not with the
        // decoding error that a wrong size gives.
        EXPECT_STATUS(JPM_ERROR_CODER, Buffer(data, 300, 170, JPM_CODER_JBIG2, 30, &rows));
        // Into masks: grey and bitonal, both polarities, at vertical offset 20.
        for (long space : {30L, 20L})
            for (int polarity : {0, 1}) {
                const unsigned char base[3] = {0x77, 0, 0};
                JPM_Object_Image_S* mask = nullptr;
                ASSERT_STATUS_OK(JPM_Object_Image_New(&mask, memory_, 300, 170, space, base, 1));
                JPM_Box_S* box = MakeBox(memory_, data);
                // With a vertical offset of 20, mask row y shows page row y + 20. That fills rows
                // 0 to 149 and leaves 150 to 169 without page data.
                ASSERT_STATUS_OK(JPM_Decode(nullptr, mask, memory_, nullptr, 300, 170, 0, 20,
                                            polarity, 20, 1, JPM_CODER_JBIG2, box, nullptr));
                const unsigned char* out = JPM_Object_Image_Get_Buffer(mask);
                for (uint64_t y = 0; y < 150; ++y)
                    for (uint64_t x = 0; x < 300; ++x) {
                        const bool black = page.Get(x, y + 20);
                        // Polarity 0 turns black into ones, polarity 1 turns white into ones. A
                        // one is 0xFF in a grey mask and a set bit in a bitonal one.
                        const bool one = polarity ? !black : black;
                        const int got = space == 30 ? out[y * 300 + x]
                                                    : ((out[y * 38 + x / 8] >> (7 - x % 8)) & 1);
                        ASSERT_EQ(space == 30 ? (one ? 0xFF : 0x00) : (one ? 1 : 0), got)
                            << x << "," << y;
                    }
                // Looks at the first byte of the last row, 169. The base byte 0x77 is stored as it
                // stands in both kinds of mask, so one value serves for both.
                EXPECT_EQ(space == 30 ? 0x77 : 0x77, out[(space == 30 ? 300 : 38) * 169])
                    << "rows below the page keep the base colour";
                // A horizontal offset leaves the mask as it is; another size is -52.
                std::fill_n(JPM_Object_Image_Get_Buffer(mask), space == 30 ? 300 * 170 : 38 * 170,
                            0x42);
                // The call still reports success; the 0x42 written over the mask just before shows
                // that nothing was drawn.
                EXPECT_STATUS_OK(JPM_Decode(nullptr, mask, memory_, nullptr, 300, 170, 5, 0,
                                            polarity, 20, 1, JPM_CODER_JBIG2, box, nullptr));
                EXPECT_EQ(0x42, out[0]);
                EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
                EXPECT_STATUS_OK(JPM_Object_Image_Delete(&mask, memory_));
            }
        JPM_Object_Image_S* small = nullptr;
        const unsigned char base[3] = {0, 0, 0};
        // One pixel narrower than the page. A mask has to match the page size, whereas the image
        // targets in CheckTarget may be smaller or larger.
        ASSERT_STATUS_OK(JPM_Object_Image_New(&small, memory_, 299, 170, 30, base, 1));
        JPM_Box_S* box = MakeBox(memory_, data);
        EXPECT_STATUS(JPM_ERROR_DECODING, JPM_Decode(nullptr, small, memory_, nullptr, 300, 170, 0,
                                                     0, 1, 20, 1, JPM_CODER_JBIG2, box, nullptr));
        EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
        EXPECT_STATUS_OK(JPM_Object_Image_Delete(&small, memory_));
    }
}

// Every cut of a JPEG, a JPEG 2000 codestream, a JP2 file and both JBIG2
// forms gives a status or the whole image (for JPEG 2000 and JBIG2 every
// row, maybe not the original's).
TEST_F(MrcCodecDecode, TruncationSweepsGiveStatusesOrWholeImages) {
    // A small picture, because the sweep decodes each stream once for every byte it holds.
    const std::string in = dir_.file("in.ppm");
    WriteCrop(true, 40, 24, in);
    Run("cjpeg -outfile " + dir_.file("a.jpg") + " " + in);
    Run("opj_compress -n 3 -i " + in + " -o " + dir_.file("a.j2k"));
    Run("opj_compress -n 3 -i " + in + " -o " + dir_.file("a.jp2"));
    const Bitmap page = DrawPage(64, 40, 13);
    // The members after `data` are the arguments Buffer needs for that stream. Only the JBIG2
    // streams, coder 8, deliver packed rows.
    struct Stream {
        std::vector<unsigned char> data;
        long coder, space;
        uint64_t width, height;
    } streams[] = {{readFile(dir_.file("a.jpg")), 6, 0, 40, 24},
                   {readFile(dir_.file("a.j2k")), 9, 10, 40, 24},
                   {readFile(dir_.file("a.jp2")), 9, 10, 40, 24},
                   {EncodeJbig2(page, 10), 8, 20, 64, 40},
                   {EncodeJbig2(page, 100), 8, 20, 64, 40}};
    for (const auto& s : streams) {
        Rows whole;
        whole.bitonalWidth = s.coder == 8 ? s.width : 0;
        // The uncut stream must decode, as its rows are the measure for all the cuts.
        ASSERT_STATUS_OK(Buffer(s.data, s.width, s.height, s.coder, s.space, &whole));
        // Starts with the empty stream, for which data() may be null, and stops one byte short of
        // the whole.
        for (size_t n = 0; n < s.data.size(); ++n) {
            const std::vector<unsigned char> cut(s.data.begin(),
                                                 s.data.begin() + static_cast<long>(n));
            // New for every cut, since rows delivered before a failure would otherwise be counted
            // with those of the next one.
            Rows rows;
            rows.bitonalWidth = whole.bitonalWidth;
            const long status = Buffer(cut, s.width, s.height, s.coder, s.space, &rows);
            if (status == 0 && s.coder != JPM_CODER_JPEG) {
                // Packets missing from a cut JPEG 2000 codestream decode at lower quality; the
                // JBIG2 codec takes arithmetic data without its end marker as a warning (its
                // default tolerance): either way a whole image.
                ASSERT_EQ(whole.Joined().size(), rows.Joined().size()) << "cut " << n;
                // Equal indices mean that no row is missing, repeated or out of order, even where
                // the samples differ.
                ASSERT_EQ(whole.indices, rows.indices) << "cut " << n;
            } else if (status == 0) {
                // JPEG gets no such allowance: a cut stream that still reports success must give
                // exactly the samples of the whole one.
                ASSERT_EQ(whole.Joined(), rows.Joined()) << "coder " << s.coder << " cut " << n;
            } else {
                // A cut may fail with this status only; any other error code fails the test.
                ASSERT_EQ(JPM_ERROR_DECODING, status) << "coder " << s.coder << " cut " << n;
            }
        }
    }
}

}  // namespace
