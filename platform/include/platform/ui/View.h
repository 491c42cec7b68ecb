// The view tree. A view is owned by its superview (and by whoever keeps a
// shared_ptr); its superview pointer is a plain back pointer. Frames are set
// by the caller's numbers; nothing lays views out except a view's own
// layoutSubviews. Every mutation checks that it runs on the main thread
// (see Application.h).
//
// Geometry: a view has a centre in its superview's coordinates, bounds (whose
// origin is the scroll offset of its content) and a transform applied about
// the centre. frame() is the bounding box of the transformed bounds.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"

namespace paperon::platform::ui {

class GestureRecognizer;
class View;
class Window;

// One finger: where it is in the window.
struct Touch {
    Point windowLocation;
    Point locationInView(const View* v) const;
};

// How content sits in a view's bounds (the platform's numbering).
enum class ContentMode : int {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,  // as ScaleToFill
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12,
};

// Where content of `content` size stands in `bounds` under `mode`; an
// all-zero rectangle for an empty content size or for a mode outside 0..12.
Rect contentFrame(ContentMode mode, Rect const& bounds, Size content);

class View : public std::enable_shared_from_this<View> {
  public:
    View();
    explicit View(Rect const& frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // A readable kind for tree dumps and tests ("View", "Label", ...).
    virtual std::string kind() const { return "View"; }

    Layer& layer() const { return *layer_; }
    const std::shared_ptr<Layer>& layerPtr() const { return layer_; }

    // Geometry.
    Rect frame() const;
    void setFrame(Rect const& f);
    Rect bounds() const { return bounds_; }
    void setBounds(Rect const& b);
    Point center() const { return center_; }
    void setCenter(Point c);
    Transform transform() const { return layer_->affineTransform(); }
    void setTransform(Transform const& t);

    // Appearance (kept in the root layer).
    double alpha() const { return layer_->opacity(); }
    void setAlpha(double a) { layer_->setOpacity(a); }
    bool isHidden() const { return layer_->isHidden(); }
    void setHidden(bool h) { layer_->setHidden(h); }
    std::optional<Color> backgroundColor() const { return layer_->backgroundColor(); }
    void setBackgroundColor(std::optional<Color> c) { layer_->setBackgroundColor(c); }
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool c) { layer_->setMasksToBounds(c); }
    // Empty: inherited from the superview, else the kit's blue.
    Color tintColor() const;
    void setTintColor(std::optional<Color> c);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m);
    int tag() const { return tag_; }
    void setTag(int t);
    bool isUserInteractionEnabled() const { return userInteraction_; }
    void setUserInteractionEnabled(bool e);

    // Accessibility: identifiers are how tests find views.
    const std::string& accessibilityIdentifier() const { return axIdentifier_; }
    void setAccessibilityIdentifier(std::string s);
    const std::string& accessibilityLabel() const { return axLabel_; }
    void setAccessibilityLabel(std::string s);
    const std::string& accessibilityValue() const { return axValue_; }
    void setAccessibilityValue(std::string s);
    bool isAccessibilityElement() const { return axElement_; }
    void setIsAccessibilityElement(bool e);

    // Tree. Adding a view that has a superview moves it; adding a view to
    // itself or to one of its descendants throws std::logic_error.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    bool isDescendantOf(const View* view) const;
    // The window this view is in, or null.
    Window* window() const;
    // Depth-first, this view first; null when none.
    View* viewWithTag(int tag);
    View* findByIdentifier(const std::string& identifier);
    template <class T>
    T* findByIdentifierAs(const std::string& identifier) {
        return dynamic_cast<T*>(findByIdentifier(identifier));
    }
    // Hidden somewhere up the tree, or alpha 0 somewhere up the tree.
    bool isEffectivelyVisible() const;

    // Coordinates. A null view means the root of this view's tree.
    Point convertPoint(Point p, const View* to) const;
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRect(Rect const& r, const View* to) const;
    Rect convertRectFrom(Rect const& r, const View* from) const;

    // Hit testing: p in this view's coordinates. Hidden, nearly transparent
    // (alpha < 0.01) or non-interactive views and their subviews are skipped;
    // subviews are asked front to back and only inside this view's bounds.
    virtual bool pointInside(Point p) const;
    virtual View* hitTest(Point p);

    // Gesture recognisers; a recogniser moves from a former view.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    void removeGestureRecognizer(const GestureRecognizer* g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return gestures_;
    }

    // Layout: a changed bounds size marks the view; layoutIfNeeded runs
    // layoutSubviews on marked views of this subtree, parents first.
    void setNeedsLayout() { needsLayout_ = true; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual void safeAreaInsetsDidChange() {}

    // Touches, as the window's touch drivers deliver them to the view hit
    // and up its superviews: the default passes them to the superview.
    virtual void touchesBegan(const std::vector<Touch>& touches);
    virtual void touchesMoved(const std::vector<Touch>& touches);
    virtual void touchesEnded(const std::vector<Touch>& touches);
    virtual void touchesCancelled(const std::vector<Touch>& touches);
    // The screen's safe-area insets that overlap this view (zero outside a window).
    EdgeInsets safeAreaInsets() const;

    virtual Size sizeThatFits(Size available) const;
    void sizeToFit();

    // Runs `animations` at once (values are final at once) and calls
    // `completion(true)` on the main queue after delay + duration seconds of
    // the application's clock. REQUIRES: an Application is installed.
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {}, double delay = 0);

    // One line per view, indented by depth: kind, identifier, frame, flags.
    std::string dumpTree() const;

  protected:
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}

  private:
    void syncLayerFrame();
    void notifyMovedToWindow();
    Point toSuperview(Point p) const;
    Point fromSuperview(Point p) const;
    void dump(std::string& out, int depth) const;

    std::shared_ptr<Layer> layer_;
    Point center_;
    Rect bounds_;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
    std::optional<Color> tint_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    int tag_ = 0;
    bool userInteraction_ = true;
    bool needsLayout_ = true;
    std::string axIdentifier_;
    std::string axLabel_;
    std::string axValue_;
    bool axElement_ = false;
};

}  // namespace paperon::platform::ui
