// The detection result bridge: what is fixed at creation, what reads through
// to the stored core result, and points round-tripping through single
// precision.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/KVDetectionResult.h"

namespace {

using Kelvane::Mobile::App::KVDetectionResult;
using Kelvane::Mobile::App::KVDetectionResultPrivate;
using Kelvane::Mobile::Imaging::DetectionResult;
using Point = paperon::platform::CGPoint;

// Builds a core result from any number of points, with no check on the count, so tests can pass
// three or none. The size is set separately from the points.
DetectionResult core(std::vector<Kelvane::Mobile::Imaging::Vec2_T<float>> points, size_t w,
                     size_t h) {
    DetectionResult r(std::move(points));
    r.setImageWidth(w);
    r.setImageHeight(h);
    return r;
}

TEST(KVDetectionResult, CopiesAValidResultWithItsFlags) {
    // Small whole numbers are exact in both float and double, so the points can be compared for
    // equality after the conversion.
    DetectionResult r = core({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 320, 240);
    r.setHasGlare(true);
    r.setLargeEnough(true);
    KVDetectionResult bridge(&r);
    EXPECT_TRUE(bridge.valid());
    EXPECT_EQ(320, bridge.imageWidth());
    EXPECT_EQ(240, bridge.imageHeight());
    EXPECT_EQ((std::vector<Point>{{1, 2}, {3, 4}, {5, 6}, {7, 8}}), bridge.points());
    EXPECT_TRUE(bridge.hasGlare());
    EXPECT_TRUE(bridge.largeEnough());
    EXPECT_FALSE(bridge.tooDark());
    r.setIsDark(true);  // a copy: the caller's result is not shared
    EXPECT_FALSE(bridge.tooDark());
}

// With fewer than four points the bridge hands out an empty list, yet the stored result keeps all
// three. An empty points() therefore does not mean that nothing was stored.
TEST(KVDetectionResult, ThreePointsAreInvalidButStoredWhole) {
    DetectionResult r = core({{1, 2}, {3, 4}, {5, 6}}, 10, 10);
    KVDetectionResult bridge(&r);
    EXPECT_FALSE(bridge.valid());
    EXPECT_TRUE(bridge.points().empty());
    EXPECT_EQ(3u, bridge.storedResult().size());
}

// The bridge's own fields and the stored result go separate ways after creation: replacing either
// one leaves the other as it was.
TEST(KVDetectionResult, FieldsAreFrozenAtCreation) {
    DetectionResult r = core({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 320, 240);
    KVDetectionResult bridge(&r);
    bridge.setPoints({{9, 9}});
    EXPECT_EQ((std::vector<Point>{{9, 9}}), bridge.points());
    EXPECT_EQ(4u, bridge.storedResult().size());  // setPoints leaves the stored result
    EXPECT_EQ(1.0f, bridge.storedResult()[0].x);
    bridge.setStoredResult(core({}, 5, 5));
    // By now the bridge holds one point and the stored result none, but validity and width still
    // come from creation. Neither setter works them out again.
    EXPECT_TRUE(bridge.valid());
    EXPECT_EQ(320, bridge.imageWidth());
}

// Unlike the size and validity, this flag lives in the stored result, so a write shows through
// both accessors. Setting it back to false must work as well.
TEST(KVDetectionResult, TooDarkWritesTheStoredResult) {
    auto bridge = KVDetectionResult::initWithPoints({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 2, 2);
    bridge->setTooDark(true);
    EXPECT_TRUE(bridge->tooDark());
    EXPECT_TRUE(bridge->getResult()->isTooDark());
    EXPECT_TRUE(bridge->storedResult().isTooDark());
    bridge->setTooDark(false);
    EXPECT_FALSE(bridge->getResult()->isTooDark());
}

// Points come in as doubles, are kept as floats and go out as doubles. 10.5 and 20.25 have exact
// binary forms and survive unchanged.
TEST(KVDetectionResult, PointsRoundTripThroughSinglePrecision) {
    auto bridge = KVDetectionResult::initWithPoints(
        {{10.5, 20.25}, {100.1, 20}, {100, 200}, {10, 200}}, 640, 480);
    ASSERT_TRUE(bridge->valid());
    EXPECT_EQ(10.5, bridge->points()[0].x);
    EXPECT_EQ(20.25, bridge->points()[0].y);
    // 100.1 is kept as the nearest float, not as the double given.
    EXPECT_EQ(static_cast<double>(100.1f), bridge->points()[1].x);
    EXPECT_EQ(640u, bridge->getResult()->imageWidth());
    EXPECT_FALSE(bridge->hasGlare());
    EXPECT_FALSE(bridge->largeEnough());

    auto few = KVDetectionResult::initWithPoints({{1, 1}}, 10, 10);
    EXPECT_FALSE(few->valid());
    EXPECT_TRUE(few->points().empty());
    // A plain cast of -5 to size_t and back to int would read -5 again, so 0 shows that a negative
    // size is clamped.
    auto negative = KVDetectionResult::initWithPoints({}, -5, 3);
    EXPECT_EQ(0, negative->imageWidth());
}

TEST(KVDetectionResult, SizeAboveIntRangeIsTruncatedOnlyInTheBridge) {
    // The shift needs a 64-bit size_t, as a plain int 1 cannot be shifted by 32. The low 32 bits
    // of the sum are 7, which is what the bridge's int width keeps.
    const size_t huge = (size_t{1} << 32) + 7;
    DetectionResult r = core({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, huge, 100);
    KVDetectionResult bridge(&r);
    EXPECT_EQ(7, bridge.imageWidth());
    EXPECT_EQ(huge, bridge.storedResult().imageWidth());
}

}  // namespace
