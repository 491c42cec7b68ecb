// A smooth random field in [-1, 1] evaluated point by point: a coarse grid of
// random values blended with smoothstep weights. No full-size buffer is made,
// which keeps scene rendering cheap.
#pragma once

#include <random>
#include <vector>

namespace paperon::scene {

class SmoothNoise {
  public:
    // cells x cells grid stretched over width x height pixels.
    SmoothNoise(int width, int height, int cells, std::mt19937& rng)
        : cells_(cells),
          stepX_(static_cast<double>(width) / cells),
          stepY_(static_cast<double>(height) / cells),
          values_(static_cast<size_t>((cells + 1) * (cells + 1))) {
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        for (auto& v : values_) v = value(rng);
    }

    double at(double x, double y) const {
        double gx = x / stepX_, gy = y / stepY_;
        int cx = clampCell(static_cast<int>(gx)), cy = clampCell(static_cast<int>(gy));
        double tx = smooth(gx - cx), ty = smooth(gy - cy);
        double top = lerp(value(cx, cy), value(cx + 1, cy), tx);
        double bottom = lerp(value(cx, cy + 1), value(cx + 1, cy + 1), tx);
        return lerp(top, bottom, ty);
    }

  private:
    int clampCell(int c) const { return c < 0 ? 0 : (c >= cells_ ? cells_ - 1 : c); }
    static double smooth(double t) {
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        return t * t * (3 - 2 * t);
    }
    static double lerp(double a, double b, double t) { return a + (b - a) * t; }
    double value(int cx, int cy) const {
        return values_[static_cast<size_t>(cy * (cells_ + 1) + cx)];
    }

    int cells_;
    double stepX_, stepY_;
    std::vector<double> values_;
};

}  // namespace paperon::scene
