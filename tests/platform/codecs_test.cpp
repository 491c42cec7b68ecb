// The image codecs against OpenCV's own as the peer (what we write it reads to the same pixels,
// what it writes we read as it does) and against ImageMagick's files of other shapes; bad and
// lying files refused with a reason; the video plugin as OpenCV called directly.
#include "platform/Codecs.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "test_support.h"

namespace {

namespace codecs = paperon::platform::codecs;
using paperon::test::ScopedTempDir;

// Neighbouring pixels, rows and channels all differ, so swapped axes or channel order show up as
// wrong pixels. Values wrap at 256 and leave sharp edges: x = 40, y = 0, c = 0 gives 280 & 255 =
// 24. The same arguments give the same picture, so tests can rebuild it instead of keeping a copy.
cv::Mat gradient(int width, int height, int channels) {
    cv::Mat m(height, width, CV_8UC(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                m.ptr<uchar>(y)[x * channels + c] =
                    static_cast<uchar>((x * 7 + y * 3 + c * 50) & 255);
    return m;
}

// Size and type are compared first because cv::norm throws when they differ; with the short
// circuit a mismatch is an ordinary false.
bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Within one level for grey: OpenCV turns colour to grey inside libpng and libjpeg.
bool closePixels(const cv::Mat& a, const cv::Mat& b, double tolerance) {
    // NORM_INF is the largest difference in any one sample, not a sum. A tolerance of 1 lets every
    // sample be off by one but rejects a single sample that is off by two.
    return a.size() == b.size() && a.type() == b.type() &&
           cv::norm(a, b, cv::NORM_INF) <= tolerance;
}

TEST(Codecs, WhatEitherWritesTheOtherReadsAlike) {
    // The params go to both encoders, and lossless decides whether the decoded picture may be
    // compared with the source itself.
    struct Case {
        const char* extension;
        int channels;
        std::vector<int> params;
        bool lossless;
    };
    // JPEG has no four-channel row because the format carries no alpha.
    const Case cases[] = {
        {".png", 1, {}, true},
        {".png", 3, {}, true},
        {".png", 4, {cv::IMWRITE_PNG_COMPRESSION, 9}, true},
        {".jpg", 1, {cv::IMWRITE_JPEG_QUALITY, 90}, false},
        {".jpg", 3, {cv::IMWRITE_JPEG_QUALITY, 60}, false},
        {".tif", 1, {}, true},
        {".tif", 3, {}, true},
        {".tif", 4, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " " + std::to_string(c.channels));
        cv::Mat picture = gradient(40, 30, c.channels);
        std::vector<uchar> ours, theirs;
        // A failed ASSERT leaves the whole test, so the cases after it do not run; the EXPECTs
        // below let the loop go on.
        ASSERT_TRUE(codecs::imencode(c.extension, picture, ours, c.params));
        ASSERT_TRUE(cv::imencode(c.extension, picture, theirs, c.params));
        // A JPEG never gives the source back exactly, so for it only the two decoders are compared
        // with each other, on the same bytes.
        if (c.lossless) {
            EXPECT_TRUE(samePixels(picture, codecs::imdecode(ours, cv::IMREAD_UNCHANGED)));
            // Four channels are left out here, but a four-channel PNG still goes through both
            // decoders in the loop below.
            if (c.channels < 4)
                EXPECT_TRUE(samePixels(picture, cv::imdecode(ours, cv::IMREAD_UNCHANGED)));
        }
        // OpenCV reads a TIFF's alpha through libtiff's RGBA reader, which multiplies it in.
        if (c.channels == 4 && std::string(c.extension) == ".tif") continue;
        // Two writers and three flags make six comparisons per case. Each feeds one buffer to both
        // decoders, so the encoders' output need not match byte for byte. A level of slack is
        // given only where grey is computed from colour; a grey source has nothing to convert and
        // must match exactly.
        for (const auto* bytes : {&ours, &theirs})
            for (int flags : {cv::IMREAD_UNCHANGED, cv::IMREAD_COLOR, cv::IMREAD_GRAYSCALE})
                EXPECT_TRUE(closePixels(cv::imdecode(*bytes, flags),
                                        codecs::imdecode(*bytes, flags),
                                        flags == cv::IMREAD_GRAYSCALE && c.channels > 1 ? 1 : 0))
                    << (bytes == &ours ? "ours" : "theirs") << " flags " << flags;
    }
}

// The reduced reads give OpenCV's sizes, and JPEG's the pixels of its own scaled decode.
TEST(Codecs, ReducedReadsGiveOpenCvsSizes) {
    // Neither side divides by 2, 4 or 8, so the rounding rule shows: 203 / 8 is 25.375, which
    // gives 25 rounded down and 26 rounded up.
    const cv::Mat picture = gradient(203, 157, 3);
    for (const char* extension : {".jpg", ".png"}) {
        std::vector<uchar> bytes;
        // OpenCV writes the bytes, so a difference below can only come from the reading side.
        ASSERT_TRUE(cv::imencode(extension, picture, bytes));
        for (int flags :
             {cv::IMREAD_REDUCED_COLOR_2, cv::IMREAD_REDUCED_COLOR_4, cv::IMREAD_REDUCED_COLOR_8,
              cv::IMREAD_REDUCED_GRAYSCALE_2, cv::IMREAD_REDUCED_GRAYSCALE_8}) {
            SCOPED_TRACE(std::string(extension) + " flags " + std::to_string(flags));
            const cv::Mat theirs = cv::imdecode(bytes, flags),
                          ours = codecs::imdecode(bytes, flags);
            EXPECT_EQ(theirs.size(), ours.size());
            EXPECT_EQ(theirs.type(), ours.type());
            // PNG has no scaled decode of its own, so its reduced pixels depend on the resampling
            // and only size and type are held to. The size is tested again because the EXPECT
            // above does not stop the test and cv::norm would throw.
            if (std::string(extension) == ".jpg" && theirs.size() == ours.size())
                EXPECT_LE(cv::norm(theirs, ours, cv::NORM_INF), 1);
        }
    }
}

// What the PNM and TIFF writers make, read by other readers: OpenCV's for the samples,
// libtiff's tiffinfo for the resolution a TIFF states.
TEST(Codecs, PnmAndTiffFilesReadBackInPeers) {
    // A width of 21 is not a multiple of 8, so a packed PBM row takes three bytes and ends with
    // three spare bits, which the writer has to pad.
    const cv::Mat colour = gradient(21, 13, 3);
    cv::Mat grey, bits;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    // Leaves only 0 and 255 (100 becomes 0, 101 becomes 255), since a bitmap holds one bit per
    // pixel and any other level would be lost.
    cv::threshold(grey, bits, 100, 255, cv::THRESH_BINARY);
    // What goes to the writer and what the peer must return are kept apart, though each row here
    // uses the same picture for both. Copying a cv::Mat shares its pixels, so the rows are cheap.
    struct Case {
        const char* extension;
        cv::Mat pixels, expected;
    };
    for (const Case& c :
         {Case{".ppm", colour, colour}, Case{".pgm", grey, grey}, Case{".pbm", bits, bits}}) {
        SCOPED_TRACE(c.extension);
        std::vector<uchar> bytes;
        ASSERT_TRUE(codecs::imencode(c.extension, c.pixels, bytes));
        // Reading unchanged keeps the grey and bit files at one channel; a colour read would widen
        // them to three and fail on type alone.
        EXPECT_TRUE(samePixels(c.expected, cv::imdecode(bytes, cv::IMREAD_UNCHANGED)));
    }
    ScopedTempDir dir;
    const std::string tiff = dir.file("page.tif");
    // Unit 2 is the inch in TIFF. The two resolutions differ so that swapping them would be
    // noticed.
    ASSERT_TRUE(codecs::imwrite(
        tiff, colour,
        {cv::IMWRITE_TIFF_RESUNIT, 2, cv::IMWRITE_TIFF_XDPI, 300, cv::IMWRITE_TIFF_YDPI, 150}));
    auto info = paperon::test::runCommand("tiffinfo '" + tiff + "'");
    // Checked before the text is searched, so that a tool that failed is not reported as a missing
    // resolution.
    ASSERT_EQ(0, info.exitCode) << info.output;
    EXPECT_NE(std::string::npos, info.output.find("Resolution: 300, 150 pixels/inch"))
        << info.output;
}

TEST(Codecs, SixteenBitSamplesRoundTrip) {
    cv::Mat picture(20, 30, CV_16UC3);
    // The upper bound of randu is exclusive, so 65536 lets 65535 occur. Random samples have
    // unrelated high and low bytes, which exposes swapped byte order or a cut to 8 bits.
    cv::randu(picture, 0, 65536);
    for (const char* extension : {".png", ".tif"}) {
        std::vector<uchar> ours;
        ASSERT_TRUE(codecs::imencode(extension, picture, ours)) << extension;
        // OpenCV reads the file before our own decoder does, because a mistake shared by our
        // writer and reader would cancel out in a plain round trip.
        EXPECT_TRUE(samePixels(picture, cv::imdecode(ours, cv::IMREAD_UNCHANGED))) << extension;
        EXPECT_TRUE(samePixels(picture, codecs::imdecode(ours, cv::IMREAD_UNCHANGED))) << extension;
    }
}

// Files of shapes our writers never make, made by ImageMagick, read as OpenCV reads them.
TEST(Codecs, FilesOfOtherWritersReadAsOpenCvReadsThem) {
    ASSERT_TRUE(paperon::test::hasTool("convert"));
    ScopedTempDir dir;
    const std::string source = dir.file("source.png");
    // At 45 x 31 the picture fills neither whole bytes of bits nor whole 16 x 16 tiles: the last
    // tile column is 13 pixels wide and the last tile row 15 high.
    ASSERT_TRUE(cv::imwrite(source, gradient(45, 31, 3)));
    // The options are pasted unquoted into a shell command between source and target, so they may
    // hold several words or none; the name's extension picks the format unless a writer is named.
    struct Case {
        const char* name;
        const char* options;
    };
    const Case cases[] = {
        {"palette.png", "-colors 16 -type Palette"},
        {"palette-alpha.png", "-alpha set -channel A -fx 0.5 -colors 16 PNG8:"},
        {"grey-alpha.png", "-colorspace Gray -alpha set -channel A -fx 0.5 -type GrayscaleAlpha"},
        {"grey16.png", "-colorspace Gray -depth 16"},
        {"bits.png", "-monochrome"},
        {"interlaced.png", "-interlace PNG"},
        {"progressive.jpg", "-interlace JPEG -quality 80"},
        {"grey.jpg", "-colorspace Gray"},
        {"g4.tif", "-monochrome -compress Group4"},
        {"lzw-grey.tif", "-colorspace Gray -compress LZW"},
        {"tiled.tif", "-define tiff:tile-geometry=16x16 -compress Zip"},
        {"separate.tif", "-interlace Plane"},
        {"palette.tif", "-colors 16 -type Palette"},
        {"jpeg.tif", "-compress JPEG"},
        {"rgb16.tif", "-depth 16"},
        {"grey.pgm", "-colorspace Gray"},
        {"colour.ppm", ""},
        {"bits.pbm", "-monochrome"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        // An option ending in ':' names the writer of the file.
        std::string options = c.options, writer;
        // For palette-alpha.png the last word, PNG8:, moves in front of the output path and the
        // rest stays as options. The writer is copied before the options are shortened, and both
        // cuts rely on a space before the name.
        if (!options.empty() && options.back() == ':') {
            writer = options.substr(options.rfind(' ') + 1);
            options.resize(options.rfind(' '));
        }
        ASSERT_EQ(0, paperon::test::runCommand("convert '" + source + "' " + options + " '" +
                                               writer + file + "' 2>&1")
                         .exitCode);
        for (int flags : {cv::IMREAD_COLOR, cv::IMREAD_UNCHANGED}) {
            cv::Mat theirs = cv::imread(file, flags), ours = codecs::imread(file, flags);
            // Asserted before the skip below, so a file that OpenCV cannot read must still be read
            // by our codec.
            ASSERT_FALSE(ours.empty()) << codecs::lastImageError();
            if (theirs.empty()) continue;  // one OpenCV cannot read
            // OpenCV reads every TIFF through libtiff's RGBA reader: 8-bit colour with alpha.
            if (flags == cv::IMREAD_UNCHANGED &&
                std::string(c.name).find(".tif") != std::string::npos)
                continue;
            EXPECT_TRUE(samePixels(theirs, ours))
                << "flags " << flags << ": " << theirs.size() << " " << theirs.type() << " / "
                << ours.size() << " " << ours.type();
        }
    }
}

// What a bad or lying file gives: nothing, at once, and the reason instead of a line on
// standard error.
TEST(Codecs, BadFilesAreRefusedWithTheirReason) {
    std::vector<uchar> png, jpeg;
    ASSERT_TRUE(cv::imencode(".png", gradient(64, 64, 3), png));
    ASSERT_TRUE(cv::imencode(".jpg", gradient(64, 64, 3), jpeg));
    // A text chunk claiming 2 GB before the image data.
    std::vector<uchar> lying(png.begin(), png.begin() + 33);
    // The first four bytes are the big-endian chunk length, 0x7ffffff0 or 2147483632, but only
    // three data bytes follow the type. It goes in at offset 33, just after the 8-byte signature
    // and the 25-byte header chunk, so a reader meets it before any pixels.
    const uchar text[] = {0x7f, 0xff, 0xff, 0xf0, 't', 'E', 'X', 't', 'k', 0, 'v'};
    lying.insert(lying.end(), std::begin(text), std::end(text));
    lying.insert(lying.end(), png.begin() + 33, png.end());
    // A header that declares 60000 x 60000 pixels over a few bytes of data.
    std::vector<uchar> huge(png.begin(), png.end());
    // Width is stored big-endian at bytes 16 to 19 and height at 20 to 23; 0x0000ea60 is 60000.
    for (int i : {16, 20}) huge[i] = 0, huge[i + 1] = 0, huge[i + 2] = 0xea, huge[i + 3] = 0x60;
    struct Case {
        const char* name;
        std::vector<uchar> bytes;
        const char* reason;
    };
    // The cut files keep a valid start, so the decoder accepts the format and fails later. The PPM
    // declares 99 x 99 pixels of three bytes, 29403 in all, and brings two.
    const Case cases[] = {
        {"garbage", paperon::test::randomBytes(300, 7), "not a PNG, JPEG, TIFF or PNM file"},
        {"cut JPEG", std::vector<uchar>(jpeg.begin(), jpeg.begin() + jpeg.size() / 3),
         "the JPEG data ends early"},
        {"cut PNG", std::vector<uchar>(png.begin(), png.begin() + png.size() / 2), "bad PNG data"},
        {"lying text chunk", lying, "a chunk runs past the end of the file"},
        {"huge PNG", huge, "bad PNG data"},
        {"cut PPM",
         {'P', '6', ' ', '9', '9', ' ', '9', '9', ' ', '2', '5', '5', '\n', 1, 2},
         "the file ends"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(codecs::imdecode(c.bytes, cv::IMREAD_UNCHANGED).empty());
        // Read straight after the decode it belongs to. A substring search leaves the message free
        // to say more than the expected reason.
        EXPECT_NE(std::string::npos, codecs::lastImageError().find(c.reason))
            << codecs::lastImageError();
    }
}

TEST(Codecs, FailuresAreOpenCvsOwn) {
    ScopedTempDir dir;
    // A missing file is an empty picture and no exception, unlike the unknown extensions below.
    EXPECT_TRUE(codecs::imread(dir.file("missing.png")).empty());
    std::vector<uchar> bytes;
    // An extension without a writer throws, as OpenCV does; callers rely on it.
    EXPECT_THROW(codecs::imencode(".nosuch", gradient(4, 4, 1), bytes), cv::Exception);
    EXPECT_THROW(codecs::imwrite(dir.file("a.nosuch"), gradient(4, 4, 1)), cv::Exception);
    // Opening a missing video must give a result that tests false, again without throwing.
    EXPECT_FALSE(codecs::VideoFile::open(dir.file("missing.avi"), cv::CAP_FFMPEG));
}

TEST(Codecs, SeveralThreadsAtOnceGetTheSameBytes) {
    cv::Mat picture = gradient(16, 16, 3);
    std::vector<uchar> expected;
    // The reference is encoded on this thread before the others start, so it is free of any
    // interference between them.
    ASSERT_TRUE(codecs::imencode(".png", picture, expected));
    constexpr int kThreads = 8;
    // One slot per thread, all made before the threads start: the outer vector never reallocates
    // while they write, and no lock is needed. The picture is shared but only read.
    std::vector<std::vector<uchar>> encoded(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { codecs::imencode(".png", picture, encoded[i]); });
    // Joining comes before the comparison so that every slot is finished; destroying a thread that
    // was not joined would end the program.
    for (auto& t : threads) t.join();
    for (const auto& bytes : encoded) EXPECT_EQ(expected, bytes);
}

TEST(Codecs, VideoFramesMatchOpenCvCalledDirectly) {
    ScopedTempDir dir;
    std::string path = dir.file("clip.avi");
    {
        // The writer lives in its own block because its destructor completes the file, which must
        // happen before anything below opens it.
        cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                               25, cv::Size(32, 24));
        ASSERT_TRUE(writer.isOpened());
        // Each frame gets a different offset, so a dropped, repeated or reordered frame does not
        // match its counterpart. Frames must have the 32 x 24 size given to the writer.
        for (int shade : {30, 90, 150, 210}) writer.write(gradient(32, 24, 3) + shade);
    }
    for (int api : {cv::CAP_FFMPEG, cv::CAP_OPENCV_MJPEG}) {
        auto ours = codecs::VideoFile::open(path, api);
        cv::VideoCapture theirs(path, api);
        ASSERT_TRUE(ours) << api;
        ASSERT_TRUE(theirs.isOpened()) << api;
        int frames = 0;
        cv::Mat a, b;
        // OpenCV's reader drives the loop and ours must keep step; the read after the loop then
        // checks that ours ends at the same frame.
        while (theirs.read(b)) {
            ASSERT_TRUE(ours->read(a)) << api << " frame " << frames;
            EXPECT_TRUE(samePixels(b, a)) << api << " frame " << frames;
            ++frames;
        }
        EXPECT_FALSE(ours->read(a)) << api;
        // Without this count, a reader that delivered no frames would skip the loop and pass.
        EXPECT_EQ(4, frames) << api;
    }
}

}  // namespace
