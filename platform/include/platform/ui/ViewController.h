// View controllers: a lazily loaded view, the appearance calls around
// presentation and navigation, and the presentation chain.
//
// Order of calls (A presents or pushes B, animated or not):
//   B.viewDidLoad (on first use of its view), A.viewWillDisappear,
//   B.viewWillAppear, ... the transition ..., A.viewDidDisappear,
//   B.viewDidAppear, then the completion.
// Dismissing or popping B runs the mirror: B.viewWillDisappear,
//   A.viewWillAppear, ..., B.viewDidDisappear, A.viewDidAppear, completion.
// A transition takes kTransitionSeconds of the application's clock when
// animated and ends on the next drain of the main queue when not: the "did"
// calls and the completion never run inside present/dismiss/push/pop.
//
// Only FullScreen and CurrentContext make the presenter disappear (its view
// leaves the window until it reappears); sheets, popovers, custom and the
// "over" styles leave it visible, so it gets no appearance calls. Containers forward the
// appearance calls to the children that are shown (a navigation controller
// to its top controller).
//
// A present or dismiss while the controller is already presenting, or while
// a transition of the same chain is running, or a present from a controller
// whose view is not in the window, is refused (false, no completion), as the
// platform refuses it with a warning. Controllers are owned by shared_ptr.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/View.h"

namespace paperon::platform::ui {

inline constexpr double kTransitionSeconds = 0.25;

enum class PresentationStyle : int {
    FullScreen = 0,
    PageSheet = 1,
    FormSheet = 2,
    CurrentContext = 3,
    Custom = 4,
    OverFullScreen = 5,
    OverCurrentContext = 6,
    Popover = 7,
    Automatic = -2,  // a page sheet
};

enum class TransitionStyle : int {
    CoverVertical = 0,
    FlipHorizontal = 1,
    CrossDissolve = 2,
    PartialCurl = 3,
};

class NavigationController;

class ViewController : public std::enable_shared_from_this<ViewController> {
  public:
    ViewController() = default;
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Loads the view on first use: loadView, then viewDidLoad.
    View& view();
    std::shared_ptr<View> viewPtr();
    bool isViewLoaded() const { return view_ != nullptr; }
    // A layout pass now: viewWillLayoutSubviews, the view's layoutIfNeeded,
    // viewDidLayoutSubviews.
    void layoutView();
    // What loadView overrides call to install their view.
    void setView(std::shared_ptr<View> view);

    // Lifecycle hooks for subclasses.
    virtual void loadView();  // a plain view as large as the screen
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    // Around the layout pass that follows viewWillAppear (layoutIfNeeded
    // of the view) and every layoutView() call.
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void viewSafeAreaInsetsDidChange() {}
    virtual void viewWillTransitionToSize(Size /*size*/) {}
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual int supportedInterfaceOrientations() const {
        return kInterfaceOrientationMaskAllButUpsideDown;
    }
    virtual bool shouldAutorotate() const { return true; }
    virtual void willRotateToInterfaceOrientation(int /*to*/, double /*duration*/) {}
    virtual void didRotateFromInterfaceOrientation(int /*from*/) {}

    // This controller, then the children it shows, depth first.
    void visitShown(const std::function<void(ViewController&)>& visit);

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    PresentationStyle modalPresentationStyle() const { return style_; }
    void setModalPresentationStyle(PresentationStyle s);
    TransitionStyle modalTransitionStyle() const { return transition_; }
    void setModalTransitionStyle(TransitionStyle s);

    // Presentation chain.
    bool present(const std::shared_ptr<ViewController>& controller, bool animated,
                 std::function<void()> completion = {});
    // On a presenter: dismisses what it presents (and everything above it);
    // on a presented controller that presents nothing: asks its presenter.
    bool dismiss(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return presented_.get(); }
    ViewController* presentingViewController() const { return presenting_; }
    // The last controller of the chain that starts at this one.
    ViewController* topMostPresented();
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    // Between viewWillAppear and viewWillDisappear.
    bool isVisible() const { return visible_; }

    // Containment.
    ViewController* parent() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    void addChild(const std::shared_ptr<ViewController>& child);
    void removeFromParent();
    // The nearest navigation controller up the parent chain, or null.
    NavigationController* navigationController() const;

  protected:
    // The children that get this controller's appearance calls.
    virtual std::vector<ViewController*> shownChildren() const;
    // `layout` false: the appearing views are laid out by layoutShown() once
    // they are in the window, whose safe area their frames follow.
    void beginAppearance(bool appearing, bool animated, bool layout = true);
    void endAppearance(bool animated);
    // Lays out this controller and the children it shows.
    void layoutShown();
    // Whether a transition of this controller's chain runs.
    bool inTransition() const;
    void setInTransition(bool t);

  private:
    friend class Window;
    friend class NavigationController;
    friend class Application;
    ViewController* root();
    bool coversPresenter(const ViewController& presented) const;
    Rect presentedFrame(const ViewController& presented) const;

    std::shared_ptr<View> view_;
    std::string title_;
    PresentationStyle style_ = PresentationStyle::FullScreen;
    TransitionStyle transition_ = TransitionStyle::CoverVertical;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    bool visible_ = false;
    bool appearing_ = false;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool transition_running_ = false;
};

// A stack of controllers; the top one's view fills the navigation view.
// Push and pop make calls as present and dismiss do when the navigation
// controller is visible, and none otherwise.
class NavigationController : public ViewController {
  public:
    NavigationController() = default;
    explicit NavigationController(std::shared_ptr<ViewController> root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    ViewController* topViewController() const {
        return stack_.empty() ? nullptr : stack_.back().get();
    }
    bool push(const std::shared_ptr<ViewController>& controller, bool animated,
              std::function<void()> completion = {});
    // The controller taken off, or null when only the root is left.
    std::shared_ptr<ViewController> pop(bool animated, std::function<void()> completion = {});
    std::vector<std::shared_ptr<ViewController>> popToRoot(bool animated);
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool h) { barHidden_ = h; }

    void viewDidLoad() override;
    // Keeps the top controller's view filling the navigation view.
    void viewWillLayoutSubviews() override;
    // The top controller's answers (the kit's navigation controller defers to it).
    int supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;

  protected:
    std::vector<ViewController*> shownChildren() const override;

  private:
    bool replaceTop(std::vector<std::shared_ptr<ViewController>> stack, bool animated,
                    std::function<void()> completion);
    void showTopView();

    std::vector<std::shared_ptr<ViewController>> stack_;
    bool barHidden_ = false;
};

}  // namespace paperon::platform::ui
