// A page from a photo through the processing screen into a saved PDF: the
// camera's page of a scene photo and of a real receipt photo, cut at their
// true corners for A4, comes back to the screen through the camera's replace
// block, is brightened with the slider and saved; the result replaces the
// session's page as the edit screen does, and the session's PDF is checked
// by the peers (pdfinfo reads an A4 page, qpdf --check passes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "app/KVDetectionResult.h"
#include "app/KVDocument.h"
#include "app/KVDocumentSession.h"
#include "app/ListEntry.h"
#include "common/ResourceManager.h"
#include "platform/CameraAuthorization.h"
#include "platform/vp/Controllers.h"
#include "processing_screen_support.h"
#include "scene/scene.h"
#include "test_support.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"

namespace {

namespace ui = paperon::platform::ui;
using Kelvane::Mobile::App::KVDetectionResult;
using Kelvane::Mobile::App::KVDocumentSession;
using Kelvane::Mobile::App::KVImageProcessor;
using paperon::platform::PlatformImage;
using paperon::test::ProcessingScreenTest;
using Screen = Kelvane::Mobile::UI::KVImageProcessViewControllerNew;

// The camera's page format threshold: any page is made A4's shape.
constexpr float kCameraFormatThreshold = 10;
constexpr double kCameraLongSide = 1600;
// A4 in points.
constexpr double kA4Width = 595.276, kA4Height = 841.89;

struct Photo {
    std::string name;
    cv::Mat rgb;
    std::vector<KVDetectionResult::Point> corners;  // pixels, top left first
};

Photo scenePhoto() {
    paperon::scene::SceneOptions options;
    options.width = 1200;
    options.height = 1600;
    options.seed = 55;
    options.pageFill = 0.8;
    const auto scene = paperon::scene::renderScene(options);
    Photo photo{"scene", {}, {}};
    cv::cvtColor(scene.image, photo.rgb, cv::COLOR_BGR2RGB);
    for (const auto& c : scene.corners) photo.corners.push_back({c.x, c.y});
    return photo;
}

// A receipt photo with its corners from corners.csv; empty when missing.
Photo receiptPhoto(const std::string& file) {
    const auto folder = paperon::test::testdata("receipt-photos");
    Photo photo{file, {}, {}};
    cv::Mat bgr = cv::imread((folder / file).string(), cv::IMREAD_COLOR);
    std::ifstream table(folder / "corners.csv");
    for (std::string line; !bgr.empty() && std::getline(table, line);) {
        if (line.rfind(file + ",", 0) != 0) continue;
        double v[8];
        if (std::sscanf(line.c_str() + file.size() + 1, "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &v[0],
                        &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) != 8)
            break;
        cv::cvtColor(bgr, photo.rgb, cv::COLOR_BGR2RGB);
        for (int i = 0; i < 4; ++i) photo.corners.push_back({v[2 * i], v[2 * i + 1]});
    }
    return photo;
}

// The photo at a camera's resolution: long side 1600 pixels, so an A4 page
// comes out at about 120 dpi.
Photo atCameraResolution(Photo photo) {
    const double scale = kCameraLongSide / std::max(photo.rgb.cols, photo.rgb.rows);
    cv::resize(photo.rgb, photo.rgb, {}, scale, scale, cv::INTER_CUBIC);
    for (auto& c : photo.corners) c = {c.x * scale, c.y * scale};
    return photo;
}

double meanLuminance(const PlatformImage& image) {
    cv::Mat grey;
    cv::cvtColor(image.uprightRgb(), grey, cv::COLOR_RGB2GRAY);
    return cv::mean(grey)[0];
}

// Keeps a processor's result.
struct ResultKeeper : Kelvane::Mobile::App::KVImageProcessorDelegate {
    void imageProcessorDidFinishComputingPreviewImage(KVImageProcessor&,
                                                      PlatformImage const&) override {}
    void imageProcessorDidFinishComputingResultImage(KVImageProcessor&,
                                                     PlatformImage const& image) override {
        result = image;
    }
    PlatformImage result;
};

class ProcessingEndToEnd : public ProcessingScreenTest {
  protected:
    ProcessingEndToEnd() {
        paperon::platform::CameraAuthorization::reset();
        Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath(documents_.path().string());
    }
    ~ProcessingEndToEnd() override {
        Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath("");
        core_->taskQueue()->waitUntilStopped();
        queue_.drain();
    }

    // What a processor of the picture makes of it: cut at the corners (none:
    // as the processor finds it) for the format, at the brightness level.
    PlatformImage process(const PlatformImage& picture,
                          const std::vector<KVDetectionResult::Point>& corners, int brightness) {
        auto processor = KVImageProcessor::initWithImage(picture, core_.get());
        auto keeper = std::make_shared<ResultKeeper>();
        processor->setDelegate(keeper);
        if (!corners.empty())
            processor->setDetectionResult(
                KVDetectionResult::initWithPoints(corners, picture.width(), picture.height()));
        processor->setPageFormatWidth(210, 297);
        processor->setPageFormatThreshold(kCameraFormatThreshold);
        processor->setBrightnessLevel(brightness);
        processor->computeResult();
        EXPECT_TRUE(queue_.runUntil([&] { return !keeper->result.empty(); }, 60000));
        return keeper->result;
    }

    // The session's PDF: its path, or empty with the failure recorded.
    std::string save(KVDocumentSession& session, const std::string& name) {
        std::string saved, failed;
        auto delegate = std::make_shared<Kelvane::Mobile::App::KVDocumentSessionDelegate>();
        delegate->didFinishSavingDocument = [&](auto&, auto document) {
            saved = document && document->getEntry() ? document->getEntry()->path() : "?";
        };
        delegate->didFailSavingDocument = [&](auto&, auto const&, std::string const& why) {
            failed = why.empty() ? "?" : why;
        };
        session.setDelegate(delegate);
        session.saveAsPDF(name);
        EXPECT_TRUE(queue_.runUntil([&] { return !saved.empty() || !failed.empty(); }, 120000));
        EXPECT_EQ("", failed);
        return saved;
    }

    paperon::test::ScopedTempDir documents_;
};

TEST_F(ProcessingEndToEnd, APhotoPageBrightenedAndReplacedSavesAsAnA4Pdf) {
    const bool havePdfinfo = paperon::test::hasTool("pdfinfo");
    const bool haveQpdf = paperon::test::hasTool("qpdf");
    if (!havePdfinfo || !haveQpdf) GTEST_SKIP() << "pdfinfo and qpdf (scripts/install-deps.sh)";
    Photo receipt = receiptPhoto("contrast_medium_03.jpeg");
    ASSERT_FALSE(receipt.rgb.empty()) << "receipt-photos/contrast_medium_03.jpeg and corners.csv";

    for (const Photo& photo : {atCameraResolution(scenePhoto()), atCameraResolution(receipt)}) {
        SCOPED_TRACE(photo.name);
        // The camera's page of the photo at the chosen format.
        const PlatformImage shot(photo.rgb, paperon::platform::ColorModel::RGB);
        const PlatformImage page = process(shot, photo.corners, 0);
        ASSERT_FALSE(page.empty());
        ASSERT_TRUE(page.hasMetaData());

        // A session holding an older page, opened for editing as the edit
        // screen does (pushed); its result replaces the session's page.
        auto session = KVDocumentSession::createNewDocument(core_.get());
        session->addPage(pictureOf(620, 877, 150).platformImage());
        auto screen = Screen::initWithImage(pictureOf(620, 877, 150), false, core_.get());
        screen->setReplacingCamera(
            &Kelvane::Mobile::UI::KVCanmeraViewControllerNew::replacingCamera);
        delegate_->processImageViewDidFinishWithResult = [&](Screen&, const ui::Image* result) {
            ++heard_.calls;
            if (!result) return;
            heard_.result = *result;
            session->replacePage(0, result->platformImage());
        };
        push(screen);

        // Replace: the camera opens and hands the new page to the block
        // once it has closed itself.
        ASSERT_TRUE(screen->replaceBtn()->tap());
        advance(1000);
        auto* camera = dynamic_cast<Kelvane::Mobile::UI::KVCanmeraViewControllerNew*>(
            paperon::platform::vp::currentSceneTopMostViewController());
        ASSERT_NE(nullptr, camera);
        auto replace = camera->replaceCallBack();
        camera->dismiss(true);
        advance(1000);
        ASSERT_EQ(screen.get(), paperon::platform::vp::currentSceneTopMostViewController());
        replace(page);
        ASSERT_TRUE(screen->pageFormat());
        EXPECT_EQ(210, screen->pageFormat()->width());
        EXPECT_EQ(297, screen->pageFormat()->height());

        // Brightness 2.7 by the slider (level 2), Done, Save.
        ASSERT_TRUE(screen->modelBtn()->tap());
        ASSERT_TRUE(screen->changeBrightnessItem()->tap());
        ASSERT_TRUE(screen->brightnessSliderBar().slider().slideTo(2.7));
        EXPECT_EQ("0.54\r", *screen->brightnessSliderBar().sliderValueView().titleForState(0));
        ASSERT_TRUE(waitForPreview(*screen));
        EXPECT_EQ(2, screen->imageProcessor()->brightnessLevel());
        ASSERT_TRUE(screen->doneBtn()->tap());
        ASSERT_TRUE(screen->saveBtn()->tap());
        ASSERT_TRUE(waitForResult(*screen));
        ASSERT_EQ(1, heard_.calls);
        heard_.calls = 0;

        // The handed-back page is brighter than the page it was made from,
        // and keeps the processed page's record through the PNG round trip:
        // the whole dots per inch that fit its width to A4's 210 mm, and the
        // page's colour space; so does the session's page.
        const PlatformImage& result = heard_.result.platformImage();
        EXPECT_GT(meanLuminance(result), meanLuminance(page) + 5);
        const int dpi = static_cast<int>(result.width() * 25.4 / 210);
        EXPECT_EQ(dpi, result.metaData().horizontalDpi);
        EXPECT_EQ(dpi, result.metaData().verticalDpi);
        EXPECT_EQ(page.metaData().colorspace, result.metaData().colorspace);
        ASSERT_EQ(1, session->pageCount());
        EXPECT_EQ(dpi, session->imageForPage(0).metaData().horizontalDpi);

        const std::string pdf = save(*session, photo.name == "scene" ? "Scene" : "Receipt");
        ASSERT_FALSE(pdf.empty());
        const auto check = paperon::test::runCommand("qpdf --check '" + pdf + "'");
        EXPECT_EQ(0, check.exitCode) << check.output;
        const auto info = paperon::test::runCommand("pdfinfo '" + pdf + "' 2>&1");
        double w = 0, h = 0;
        const size_t at = info.output.find("Page size:");
        ASSERT_NE(std::string::npos, at) << info.output;
        ASSERT_EQ(2, std::sscanf(info.output.c_str() + at, "Page size: %lf x %lf", &w, &h));
        // The page measures what its pixels and resolution record say, and
        // that is A4 up to the whole dots per inch a page carries: the
        // resolution is truncated, so the page may be larger by up to one
        // dot per inch.
        EXPECT_NEAR(result.width() * 72.0 / dpi, w, 0.01) << info.output;
        EXPECT_NEAR(result.height() * 72.0 / dpi, h, 0.01) << info.output;
        EXPECT_LE(kA4Width - 0.5, w);
        EXPECT_LE(kA4Height - 0.5, h);
        EXPECT_GE(kA4Width * (dpi + 1.0) / dpi + 0.5, w) << info.output;
        EXPECT_GE(kA4Height * (dpi + 1.0) / dpi + 0.5, h) << info.output;
        app_->keyWindow().setRootViewController(nullptr);
        queue_.drain();
    }
}

}  // namespace
