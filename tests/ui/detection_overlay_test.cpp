// The outline over a picture: layers and colours, the marker and shadow
// paths against quadrilaterals computed here, recolouring without new
// layers, and the live layer's mapping of sensor corners onto the preview.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "imaging/DetectionResult.h"
#include "platform/CameraDevice.h"
#include "platform/CameraFrames.h"
#include "platform/CapturePreviewPoints.h"
#include "screens_test_support.h"
#include "ui/shared/KVDetectionLayer.h"

namespace {

using Kelvane::Mobile::App::KVDetectionResult;
using Kelvane::Mobile::Imaging::DetectionResult;
using Kelvane::Mobile::UI::KVDetectionIndicationLayer;
using Kelvane::Mobile::UI::KVDetectionLayer;
namespace ui = paperon::platform::ui;
using ui::Point;
using Kind = ui::PathElement::Kind;

class DetectionOverlay : public paperon::test::KitTest {};

void expectNear(Point expected, Point actual) {
    EXPECT_NEAR(expected.x, actual.x, 1e-9);
    EXPECT_NEAR(expected.y, actual.y, 1e-9);
}

TEST_F(DetectionOverlay, ShadowUnderMarkerWithTheDefaultLook) {
    auto layer = std::make_shared<KVDetectionIndicationLayer>(ui::Rect(5, 7, 300, 400));
    ASSERT_EQ(2u, layer->sublayers().size());
    EXPECT_EQ(layer->shadowLayer(), layer->sublayers()[0]);
    EXPECT_EQ(layer->markerLayer(), layer->sublayers()[1]);
    EXPECT_EQ(ui::Color::rgba(0, 0, 0, 0.5), layer->fillColor());
    EXPECT_EQ(ui::Color::rgba(0, 122.0 / 255.0, 1, 1), layer->lineColor());
    EXPECT_EQ(ui::Color::rgba(0, 0, 0, 0.5), layer->shadowLayer()->fillColor());
    auto const& marker = *layer->markerLayer();
    EXPECT_EQ(2.0, marker.lineWidth());
    EXPECT_EQ(ui::LineCap::Round, marker.lineCap());
    EXPECT_EQ(std::nullopt, marker.fillColor());
    EXPECT_EQ(ui::Color::rgba(0, 122.0 / 255.0, 1, 1), marker.strokeColor());
}

TEST_F(DetectionOverlay, RecolouringKeepsTheSameTwoLayers) {
    auto layer = std::make_shared<KVDetectionIndicationLayer>(ui::Rect(0, 0, 100, 100));
    auto shadow = layer->shadowLayer();
    auto marker = layer->markerLayer();
    layer->setLineColor(ui::Color::rgba(1, 0, 0, 1));
    layer->setFillColor(ui::Color::clear());
    ASSERT_EQ(2u, layer->sublayers().size());
    EXPECT_EQ(shadow, layer->shadowLayer());
    EXPECT_EQ(marker, layer->markerLayer());
    EXPECT_EQ(ui::Color::rgba(1, 0, 0, 1), marker->strokeColor());
    EXPECT_EQ(ui::Color::clear(), shadow->fillColor());
}

TEST_F(DetectionOverlay, PathsAreTheOutlineAndTheFourShadowQuadrilaterals) {
    const double W = 375, H = 500;
    auto layer = std::make_shared<KVDetectionIndicationLayer>(ui::Rect(20, 30, W, H));
    // Clockwise from the corner nearest the top right, as the camera delivers them.
    std::vector<Point> p = {{300, 60}, {320, 420}, {50, 440}, {70, 40}};
    layer->update(p);

    std::vector<ui::PathElement> marker = layer->markerLayer()->path().elements();
    ASSERT_EQ(5u, marker.size());
    EXPECT_EQ(Kind::MoveTo, marker[0].kind);
    EXPECT_EQ(p[3], marker[0].point);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Kind::LineTo, marker[i + 1].kind);
        EXPECT_EQ(p[i], marker[i + 1].point);
    }

    // The rectangle's corners from (0, 0), whatever the rectangle's origin.
    const Point C[4] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
    std::vector<ui::Polyline> expected;
    for (size_t i = 0; i < 4; ++i)
        expected.push_back({{p[i], p[(i + 1) % 4], C[(i + 2) % 4], C[(i + 1) % 4]}, true});
    EXPECT_EQ(expected, layer->shadowLayer()->path().polylines());

    // Together they dim the border area and leave the page clear.
    auto const& shadow = layer->shadowLayer()->path();
    EXPECT_FALSE(shadow.contains({180, 240}));  // inside the page
    EXPECT_FALSE(shadow.contains({300, 300}));
    EXPECT_TRUE(shadow.contains({10, 10}));  // outside, each side
    EXPECT_TRUE(shadow.contains({360, 240}));
    EXPECT_TRUE(shadow.contains({180, 480}));
    EXPECT_TRUE(shadow.contains({20, 240}));
}

TEST_F(DetectionOverlay, FewerThanFourPointsLeaveOutThePiecesTheyCannotMake) {
    auto layer = std::make_shared<KVDetectionIndicationLayer>(ui::Rect(0, 0, 100, 100));
    layer->update({{60, 10}, {70, 80}, {20, 60}});
    // Pieces 0 and 1 have their next point; piece 2's would be point 3.
    EXPECT_EQ(2u, layer->shadowLayer()->path().polylines().size());
    EXPECT_EQ(4u, layer->markerLayer()->path().elements().size());
    layer->update({});
    EXPECT_TRUE(layer->shadowLayer()->path().empty());
    EXPECT_TRUE(layer->markerLayer()->path().empty());
}

// A preview of a session that has filmed a portrait scene of 480 x 640
// pixels; the sensor frame is 640 x 480.
struct LivePreview {
    std::shared_ptr<paperon::platform::CaptureSession> session =
        std::make_shared<paperon::platform::CaptureSession>();
    std::shared_ptr<paperon::platform::CaptureVideoPreviewLayer> preview;

    explicit LivePreview(paperon::platform::LayerRect frame) {
        using namespace paperon::platform;
        auto device = std::make_shared<CaptureDevice>(CaptureDeviceConfig{});
        device->setFrameSource(FrameSource::fromList({cv::Mat(640, 480, CV_8UC3, cv::Scalar(90))}));
        session->addInput(device);
        session->startRunning();
        EXPECT_TRUE(session->deliverNextFrame());
        preview = std::make_shared<CaptureVideoPreviewLayer>(session);
        preview->setFrame(frame);
    }
    ~LivePreview() { session->stopRunning(); }
};

std::unique_ptr<KVDetectionResult> sensorResult(std::vector<Point> points, int w, int h) {
    DetectionResult::Points core;
    for (auto const& p : points) core.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    DetectionResult result(core);
    result.setImageWidth(w);
    result.setImageHeight(h);
    return std::make_unique<KVDetectionResult>(&result);
}

TEST_F(DetectionOverlay, SensorCornersLandOnThePortraitPreviewTurned) {
    // 375 x 667 preview at (0, 64): the 3:4 picture is 375 x 500, centred,
    // so it starts 83.5 points below the preview's top.
    LivePreview live({0, 64, 375, 667});
    KVDetectionLayer layer(live.preview);
    EXPECT_EQ(ui::Rect(0, 64, 375, 667), layer.rect());
    // The sensor frame's corners in its own pixels (a 320-pixel detection of it).
    auto result = sensorResult({{0, 0}, {320, 0}, {320, 240}, {0, 240}}, 320, 240);
    auto mapped = layer.mapResultsToView(*result);
    ASSERT_EQ(4u, mapped.size());
    expectNear({375, 83.5}, mapped[0]);   // sensor top left: picture top right
    expectNear({375, 583.5}, mapped[1]);  // sensor top right: picture bottom right
    expectNear({0, 583.5}, mapped[2]);
    expectNear({0, 83.5}, mapped[3]);
    // An inner point: a quarter across and half down the sensor.
    auto inner =
        layer.mapResultsToView(*sensorResult({{80, 120}, {0, 0}, {0, 0}, {0, 0}}, 320, 240));
    expectNear({187.5, 83.5 + 125}, inner[0]);
}

TEST_F(DetectionOverlay, InvalidResultsHideTheLayerAndKeepItsPaths) {
    LivePreview live({0, 0, 375, 500});
    auto layer = std::make_shared<KVDetectionLayer>(live.preview);
    auto first = sensorResult({{100, 50}, {540, 60}, {530, 420}, {110, 430}}, 640, 480);
    layer->updateResultDisplay(*first);
    EXPECT_EQ(1.0, layer->opacity());
    auto marker = layer->markerLayer()->path();
    auto shadow = layer->shadowLayer()->path();
    ASSERT_EQ(5u, marker.elements().size());
    // The first sensor corner (its top left) is the preview's top right area.
    EXPECT_GT(marker.elements()[1].point.x, 300);
    EXPECT_LT(marker.elements()[1].point.y, 100);

    layer->updateResultDisplay(*sensorResult({{1, 1}, {2, 2}, {3, 3}}, 640, 480));
    EXPECT_EQ(0.0, layer->opacity());
    EXPECT_EQ(marker, layer->markerLayer()->path());
    EXPECT_EQ(shadow, layer->shadowLayer()->path());

    auto second = sensorResult({{200, 100}, {440, 100}, {440, 380}, {200, 380}}, 640, 480);
    layer->updateResultDisplay(*second);
    EXPECT_EQ(1.0, layer->opacity());
    EXPECT_NE(marker, layer->markerLayer()->path());
    EXPECT_EQ(layer->mapResultsToView(*second)[3],
              layer->markerLayer()->path().elements()[0].point);
    EXPECT_EQ(2u, layer->sublayers().size());
}

TEST_F(DetectionOverlay, WithoutAPreviewOrAnImageSizeNothingIsMapped) {
    KVDetectionLayer bare(nullptr);
    EXPECT_EQ(ui::Rect(), bare.rect());
    auto result = sensorResult({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 640, 480);
    EXPECT_TRUE(bare.mapResultsToView(*result).empty());
    LivePreview live({0, 0, 375, 500});
    KVDetectionLayer layer(live.preview);
    EXPECT_TRUE(
        layer.mapResultsToView(*sensorResult({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, 0)).empty());
}

TEST_F(DetectionOverlay, BeforeAnyFrameThePictureFillsThePreview) {
    auto session = std::make_shared<paperon::platform::CaptureSession>();
    paperon::platform::CaptureVideoPreviewLayer preview(session);
    preview.setFrame({10, 20, 300, 400});
    auto p = paperon::platform::pointForCaptureDevicePointOfInterest(preview, {0.25, 0.5});
    expectNear({150, 100}, {p.x, p.y});
}

}  // namespace
