// What sessions rely on of the compression SDK's pages and documents (the
// real ones, through the factories sessions use): a null picture refused, a
// page compressed and its picture kept, a document of the app's creator and
// conformance written and read back, the page(0)/remove(0) loop that moves a
// loaded document's pages out as pages of their own, and a missing file.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgproc.hpp>

#include "app/CompressionSdk.h"
#include "common/Exception.h"
#include "common/OpenCVImage.h"
#include "test_support.h"

namespace {

using namespace Kelvane::Mobile;
using Kelvane::Mobile::App::CompressionSdk;

// A small grey page with a dark bar, so it has content to compress.
std::shared_ptr<Image> smallPage(int shade) {
    cv::Mat pixels(160, 120, CV_8UC1, cv::Scalar(235));
    cv::rectangle(pixels, cv::Rect(20, 30, 80, 12), cv::Scalar(shade), cv::FILLED);
    auto image = std::make_shared<detail::OpenCVImage>(pixels, Colorspace::Gray);
    image->setResolution(100, 100);
    return image;
}

DocumentProperties appProperties() {
    DocumentProperties properties;
    properties.version = PDFAVersion::PDFA_2U;
    properties.creator = "Kelvane Paperonner";
    return properties;
}

TEST(CompressionSdkContract, ANullPictureIsRefused) {
    try {
        CompressionSdk::current()->createPage(nullptr, CompressionParameter());
        FAIL() << "no exception";
    } catch (InvalidArgumentException const& e) {
        EXPECT_EQ(std::string("image is nullptr"), e.what());
    }
}

TEST(CompressionSdkContract, PagesMoveOutOfALoadedDocumentAsPagesOfTheirOwn) {
    auto sdk = CompressionSdk::current();
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("three.pdf");
    {
        auto document = sdk->createDocument(appProperties());
        for (int shade : {10, 60, 110}) {
            auto page = sdk->createPage(smallPage(shade), CompressionParameter());
            page->compress();
            EXPECT_EQ(CompressionState::Compressed, page->compressionState());
            document->add(page);
        }
        // Over an existing file: replaced whole.
        paperon::test::writeFile(path, {'o', 'l', 'd'});
        document->save(path);
    }
    auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;

    auto loaded = sdk->loadDocument(path);
    ASSERT_EQ(3u, loaded->pageCount());
    EXPECT_EQ("Kelvane Paperonner", loaded->properties().creator);
    EXPECT_EQ(PDFAVersion::PDFA_2U, loaded->properties().version);
    std::vector<std::shared_ptr<Page>> taken;
    while (!loaded->empty()) {
        taken.push_back(loaded->page(0));
        ASSERT_TRUE(loaded->remove(0));
    }
    ASSERT_EQ(3u, taken.size());
    // The taken pages still give their pictures and go into a new document.
    auto again = sdk->createDocument(appProperties());
    for (auto const& page : taken) {
        auto picture = page->image();
        ASSERT_TRUE(picture);
        EXPECT_EQ(120, picture->width());
        EXPECT_EQ(160, picture->height());
        again->add(page);
    }
    std::string second = dir.file("again.pdf");
    again->save(second);
    EXPECT_EQ(3u, sdk->loadDocument(second)->pageCount());
}

TEST(CompressionSdkContract, AMissingFileCannotBeLoaded) {
    paperon::test::ScopedTempDir dir;
    EXPECT_THROW(CompressionSdk::current()->loadDocument(dir.file("none.pdf")), IOException);
}

}  // namespace
