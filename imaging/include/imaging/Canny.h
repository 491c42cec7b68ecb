// Canny edges with an exchangeable threshold strategy. The input is a
// single-channel 8-bit image; the result holds only 0 and 255 and is labelled
// gray without converting pixels.
#pragma once

#include <memory>
#include <utility>

#include "imaging/ImageTransformation.h"

namespace Kelvane::Mobile::Imaging {

// Chooses the two thresholds handed to the edge detector, first then second.
class CannyThreshold {
  public:
    virtual ~CannyThreshold() = default;
    virtual std::pair<double, double> compute(std::shared_ptr<Image> const& image) const = 0;
};

// (a, b) as given.
class CannyFixedThreshold : public CannyThreshold {
  public:
    CannyFixedThreshold(double a, double b) : a_(a), b_(b) {}
    std::pair<double, double> compute(std::shared_ptr<Image> const& image) const override;

  private:
    double a_, b_;
};

// (t, t / 2) with t chosen by Otsu's method; the argument has no effect.
class CannyOtsuThreshold : public CannyThreshold {
  public:
    explicit CannyOtsuThreshold(double unused = 0.0) : unused_(unused) {}
    std::pair<double, double> compute(std::shared_ptr<Image> const& image) const override;

  private:
    double unused_;
};

// (b * m, a * m) with m the mean of the first channel.
class CannyMeanThreshold : public CannyThreshold {
  public:
    CannyMeanThreshold(double a, double b) : a_(a), b_(b) {}
    std::pair<double, double> compute(std::shared_ptr<Image> const& image) const override;

  private:
    double a_, b_;
};

// (b * m, a * m) with m the mean of the first channel after histogram equalisation.
class CannyHistEqMeanThreshold : public CannyThreshold {
  public:
    CannyHistEqMeanThreshold(double a, double b) : a_(a), b_(b) {}
    std::pair<double, double> compute(std::shared_ptr<Image> const& image) const override;

  private:
    double a_, b_;
};

class Canny : public ImageTransformation {
  public:
    // Aperture 3, no L2 gradient, fixed thresholds 90 and 45.
    Canny();
    // Takes ownership of the strategy. Throws InvalidArgumentException for null.
    explicit Canny(CannyThreshold* threshold);
    // Takes ownership of the new strategy and deletes the previous one.
    // Throws InvalidArgumentException for null (the previous one stays).
    void setThreshold(CannyThreshold* threshold);

  protected:
    std::shared_ptr<Image> transformImpl(std::shared_ptr<Image> image) const override;

  private:
    std::unique_ptr<CannyThreshold> threshold_;
    int apertureSize_ = 3;
    bool l2Gradient_ = false;
};

}  // namespace Kelvane::Mobile::Imaging
