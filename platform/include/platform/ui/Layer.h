// Layers: the drawable tree under views. Every view owns a root layer that
// carries its frame, alpha, visibility, background, border and transform
// (set the frame and transform through the view, which keeps them in step);
// layers added to it draw over the view's own content and below its
// subviews, in order of zPosition, then of insertion.
//
// Animations: a layer animation records what it animates and ends on the
// application's clock (its duration after it was added); property values are
// what was set, never interpolated. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/Path.h"

namespace paperon::platform::ui {

class View;

struct Animation {
    // e.g. "opacity", "transform.rotation.z", "transform.scale", "position";
    // empty for a group.
    std::string keyPath;
    double fromValue = 0;
    double toValue = 0;
    // A key-frame animation's values, evenly spread over the duration; when
    // set they stand for fromValue and toValue.
    std::vector<double> values;
    // A "position" animation's path: the points it passes, evenly spread.
    std::vector<Point> path;
    // A group: these start with it; each keeps its own duration.
    std::vector<Animation> animations;
    double duration = 0.25;  // seconds
    // Passes of the animation; infinity repeats until removed.
    double repeatCount = 1;
    bool removedOnCompletion = true;
    // Called with true when it ran to its end, false when removed before.
    std::function<void(bool finished)> didStop;

    // The value `seconds` after the start, linear between the key frames and
    // held at both ends (no timing curve); pointAt follows the path.
    double valueAt(double seconds) const;
    Point pointAt(double seconds) const;
};

class Layer : public std::enable_shared_from_this<Layer> {
  public:
    Layer() = default;
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }

    // The frame in the superlayer's coordinates; bounds start at (0, 0).
    Rect frame() const { return frame_; }
    void setFrame(Rect const& f);
    Rect bounds() const { return {0, 0, frame_.width(), frame_.height()}; }
    // Applied about the frame's centre.
    Transform affineTransform() const { return transform_; }
    void setAffineTransform(Transform const& t);

    double opacity() const { return opacity_; }
    void setOpacity(double o);
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    double zPosition() const { return zPosition_; }
    void setZPosition(double z);
    std::optional<Color> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<Color> c);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(Color c);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m);
    // Drawn scaled to the bounds.
    const Image& contents() const { return contents_; }
    void setContents(Image image);

    // Tree. Adding a layer that has a superlayer moves it.
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
    void removeFromSuperlayer();
    Layer* superlayer() const { return superlayer_; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    // Sublayers in drawing order: by zPosition, equal ones in insertion order.
    std::vector<std::shared_ptr<Layer>> sublayersInDrawingOrder() const;
    // The view whose root layer this is, or null.
    View* owningView() const { return view_; }

    // Replaces an animation under the same key (that one stops unfinished).
    void addAnimation(Animation animation, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;
    const Animation* animation(const std::string& key) const;
    // Seconds of the application's clock since the animation was added; none
    // when no animation has that key.
    std::optional<double> animationElapsed(const std::string& key) const;

  private:
    friend class View;
    struct Running {
        std::string key;
        Animation animation;
        uint64_t id = 0;
        int64_t startMs = 0;
    };
    void finishAnimation(uint64_t id);

    std::string name_;
    Rect frame_;
    Transform transform_;
    double opacity_ = 1;
    bool hidden_ = false;
    double zPosition_ = 0;
    std::optional<Color> background_;
    Color borderColor_ = Color::black();
    double borderWidth_ = 0;
    double cornerRadius_ = 0;
    bool masksToBounds_ = false;
    Image contents_;
    Layer* superlayer_ = nullptr;
    View* view_ = nullptr;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::vector<Running> animations_;
    uint64_t nextAnimationId_ = 1;
};

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class FillRule { NonZero, EvenOdd };

// A layer that fills and strokes a path in its own coordinates.
class ShapeLayer : public Layer {
  public:
    const Path& path() const { return path_; }
    void setPath(Path p);
    // No fill when empty; black after creation.
    std::optional<Color> fillColor() const { return fill_; }
    void setFillColor(std::optional<Color> c);
    // No stroke when empty (after creation).
    std::optional<Color> strokeColor() const { return stroke_; }
    void setStrokeColor(std::optional<Color> c);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w);
    LineCap lineCap() const { return lineCap_; }
    void setLineCap(LineCap c);
    LineJoin lineJoin() const { return lineJoin_; }
    void setLineJoin(LineJoin j);
    FillRule fillRule() const { return fillRule_; }
    void setFillRule(FillRule r);

  private:
    Path path_;
    std::optional<Color> fill_ = Color::black();
    std::optional<Color> stroke_;
    double lineWidth_ = 1;
    LineCap lineCap_ = LineCap::Butt;
    LineJoin lineJoin_ = LineJoin::Miter;
    FillRule fillRule_ = FillRule::NonZero;
};

}  // namespace paperon::platform::ui
