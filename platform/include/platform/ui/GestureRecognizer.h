// Gesture recognisers that tests drive by hand: no touch stream is
// interpreted. A driver call moves the recogniser through its states and
// calls every action on each state the platform reports to actions
// (Began, Changed, Ended, Cancelled; a tap only Ended). A recogniser
// that is disabled, detached, or whose view is hidden or non-interactive
// (or inside such a view) ignores drivers. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

namespace paperon::platform::ui {

class View;

enum class GestureState : int {
    Possible = 0,
    Began = 1,
    Changed = 2,
    Ended = 3,  // also Recognized
    Cancelled = 4,
    Failed = 5,
};

class GestureRecognizer {
  public:
    using Action = std::function<void(GestureRecognizer&)>;

    virtual ~GestureRecognizer() = default;
    void addTarget(Action action);
    GestureState state() const { return state_; }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    // Disabling a recogniser in the middle of a gesture cancels it.
    void setEnabled(bool e);
    // Where the touch is, in v's coordinates (the window's for null).
    Point locationInView(const View* v) const;
    int numberOfTouches() const { return touches_; }

  protected:
    bool canFire() const;
    // Sets the state and calls the actions; returns false when ignored.
    bool move(GestureState to, Point windowPoint);
    bool inGesture() const {
        return state_ == GestureState::Began || state_ == GestureState::Changed;
    }
    int touches_ = 1;

  private:
    friend class View;
    View* view_ = nullptr;
    GestureState state_ = GestureState::Possible;
    bool enabled_ = true;
    Point location_;  // window coordinates
    std::vector<Action> actions_;
};

// Points the drivers take are in the recogniser view's coordinates.
class TapGestureRecognizer : public GestureRecognizer {
  public:
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
    // A recognised tap: Ended, then the actions.
    bool tap(Point p);
};

class LongPressGestureRecognizer : public GestureRecognizer {
  public:
    double minimumPressDuration = 0.5;  // seconds; informative only
    bool begin(Point p);
    bool change(Point p);
    bool end(Point p);
    bool cancel();
};

class PanGestureRecognizer : public GestureRecognizer {
  public:
    // Kept for screens that set them; the drivers move one finger.
    int minimumNumberOfTouches = 1;
    int maximumNumberOfTouches = 10;
    bool begin(Point p);
    // Translation = p minus where the pan began (plus any setTranslation).
    bool change(Point p, Point velocity = {});
    bool end(Point p, Point velocity = {});
    bool cancel();
    Point translationInView(const View* v) const;
    void setTranslation(Point t, const View* v);
    Point velocityInView(const View*) const { return velocity_; }

  private:
    Point start_;        // view coordinates
    Point translation_;  // offset added by setTranslation
    Point velocity_;
};

class PinchGestureRecognizer : public GestureRecognizer {
  public:
    PinchGestureRecognizer() { touches_ = 2; }
    // The scale resets to 1 at begin; p is the centre between the fingers.
    bool begin(Point p);
    bool change(double scale, Point p, double velocity = 0);
    bool end(Point p);
    bool cancel();
    double scale() const { return scale_; }
    // Screens reset it to 1 to read increments.
    void setScale(double s) { scale_ = s; }
    double velocity() const { return velocity_; }

  private:
    double scale_ = 1;
    double velocity_ = 0;
};

}  // namespace paperon::platform::ui
