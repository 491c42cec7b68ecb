// The codec plugins: image and video files through the plugin behave as OpenCV
// called directly (same bytes, same pixels, same exceptions), from the first call
// on and from several threads at once.
#include "platform/Codecs.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "test_support.h"

namespace {

namespace codecs = paperon::platform::codecs;
using paperon::test::ScopedTempDir;

cv::Mat gradient(int width, int height, int channels) {
    cv::Mat m(height, width, CV_8UC(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                m.ptr<uchar>(y)[x * channels + c] =
                    static_cast<uchar>((x * 7 + y * 3 + c * 50) & 255);
    return m;
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(Codecs, EncodingAndDecodingMatchOpenCvCalledDirectly) {
    struct Case {
        const char* extension;
        int channels;
        std::vector<int> params;
    };
    const Case cases[] = {
        {".png", 1, {}},
        {".png", 4, {cv::IMWRITE_PNG_COMPRESSION, 9}},
        {".jpg", 3, {cv::IMWRITE_JPEG_QUALITY, 60}},
        {".tif", 3, {}},
    };
    for (const Case& c : cases) {
        cv::Mat picture = gradient(40, 30, c.channels);
        std::vector<uchar> ours, theirs;
        ASSERT_TRUE(codecs::imencode(c.extension, picture, ours, c.params)) << c.extension;
        ASSERT_TRUE(cv::imencode(c.extension, picture, theirs, c.params)) << c.extension;
        EXPECT_EQ(theirs, ours) << c.extension;
        for (int flags : {cv::IMREAD_UNCHANGED, cv::IMREAD_COLOR, cv::IMREAD_GRAYSCALE})
            EXPECT_TRUE(samePixels(cv::imdecode(theirs, flags), codecs::imdecode(ours, flags)))
                << c.extension << " flags " << flags;
    }
}

TEST(Codecs, FilesWrittenAndReadMatchOpenCvCalledDirectly) {
    ScopedTempDir dir;
    cv::Mat picture = gradient(33, 17, 3);
    std::string ours = dir.file("ours.png"), theirs = dir.file("theirs.png");
    ASSERT_TRUE(codecs::imwrite(ours, picture));
    ASSERT_TRUE(cv::imwrite(theirs, picture));
    EXPECT_EQ(paperon::test::readFile(theirs), paperon::test::readFile(ours));
    EXPECT_TRUE(samePixels(picture, codecs::imread(ours, cv::IMREAD_UNCHANGED)));
    EXPECT_TRUE(samePixels(cv::imread(theirs), codecs::imread(theirs)));
}

TEST(Codecs, FailuresAreOpenCvsOwn) {
    ScopedTempDir dir;
    EXPECT_TRUE(codecs::imread(dir.file("missing.png")).empty());
    std::vector<uchar> garbage = paperon::test::randomBytes(300, 7);
    EXPECT_TRUE(codecs::imdecode(garbage, cv::IMREAD_UNCHANGED).empty());
    std::vector<uchar> bytes;
    // An extension without a writer throws, as OpenCV does; callers rely on it.
    EXPECT_THROW(codecs::imencode(".nosuch", gradient(4, 4, 1), bytes), cv::Exception);
    EXPECT_THROW(codecs::imwrite(dir.file("a.nosuch"), gradient(4, 4, 1)), cv::Exception);
    EXPECT_FALSE(codecs::VideoFile::open(dir.file("missing.avi"), cv::CAP_FFMPEG));
}

TEST(Codecs, FirstUseFromSeveralThreadsLoadsOnce) {
    cv::Mat picture = gradient(16, 16, 3);
    std::vector<uchar> expected;
    ASSERT_TRUE(cv::imencode(".png", picture, expected));
    constexpr int kThreads = 8;
    std::vector<std::vector<uchar>> encoded(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { codecs::imencode(".png", picture, encoded[i]); });
    for (auto& t : threads) t.join();
    for (const auto& bytes : encoded) EXPECT_EQ(expected, bytes);
}

TEST(Codecs, VideoFramesMatchOpenCvCalledDirectly) {
    ScopedTempDir dir;
    std::string path = dir.file("clip.avi");
    {
        cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                               25, cv::Size(32, 24));
        ASSERT_TRUE(writer.isOpened());
        for (int shade : {30, 90, 150, 210}) writer.write(gradient(32, 24, 3) + shade);
    }
    for (int api : {cv::CAP_FFMPEG, cv::CAP_OPENCV_MJPEG}) {
        auto ours = codecs::VideoFile::open(path, api);
        cv::VideoCapture theirs(path, api);
        ASSERT_TRUE(ours) << api;
        ASSERT_TRUE(theirs.isOpened()) << api;
        int frames = 0;
        cv::Mat a, b;
        while (theirs.read(b)) {
            ASSERT_TRUE(ours->read(a)) << api << " frame " << frames;
            EXPECT_TRUE(samePixels(b, a)) << api << " frame " << frames;
            ++frames;
        }
        EXPECT_FALSE(ours->read(a)) << api;
        EXPECT_EQ(4, frames) << api;
    }
}

}  // namespace
