/*
 * Runs the life of view controllers: lazy view loading, appearance callbacks, modal presentation,
 * child controllers, and the window calls that install a root controller and deliver touches.
 * Presenting and dismissing happen in two halves: the first changes links and views and calls
 * beginAppearance, the second is posted to the main queue and calls endAppearance.
 * transition_running_ on the presenting root is set between them and makes further requests fail.
 * Parents own children and presenters own what they present, while the links back are plain
 * pointers.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Window.h"

namespace paperon::platform::ui {
namespace {

// Work without animation is posted too, with a delay of 0, so callers use one path for both cases.
void afterTransition(bool animated, std::function<void()> work) {
    const auto ms = animated ? static_cast<int64_t>(std::llround(kTransitionSeconds * 1000)) : 0;
    Application::shared().mainQueue().postAfter(ms, std::move(work));
}

// The posted half of a transition needs shared ownership to keep its controllers alive, so a
// controller without it is refused with an exception.
std::shared_ptr<ViewController> owned(ViewController* c) {
    auto p = c->weak_from_this().lock();
    if (!p) throw std::logic_error("ViewController: controllers must be owned by shared_ptr");
    return p;
}

}  // namespace

ViewController::~ViewController() {
    if (presented_) presented_->presenting_ = nullptr;
    for (auto& child : children_) child->parent_ = nullptr;
}

View& ViewController::view() { return *viewPtr(); }

std::shared_ptr<View> ViewController::viewPtr() {
    // view_ is set before viewDidLoad, so that method may call view() freely. An override of
    // loadView must not do so before setting a view, or it would load again without end.
    if (!view_) {
        requireMainThread("ViewController::view");
        loadView();
        // Fallback for an override of loadView that sets no view.
        if (!view_) view_ = std::make_shared<View>(Application::shared().screen().bounds());
        viewDidLoad();
    }
    return view_;
}

void ViewController::visitShown(const std::function<void(ViewController&)>& visit) {
    // The visitor may release this controller, so it is held until its children are visited. They
    // are listed after the visit and thus include those it added.
    auto keep = weak_from_this().lock();
    visit(*this);
    for (ViewController* child : shownChildren()) child->visitShown(visit);
}

// Does not load the view: a controller without one is skipped.
void ViewController::layoutView() {
    requireMainThread("ViewController::layoutView");
    if (!view_) return;
    viewWillLayoutSubviews();
    view_->layoutIfNeeded();
    viewDidLayoutSubviews();
}

void ViewController::setTitle(std::string t) {
    requireMainThread("ViewController::setTitle");
    title_ = std::move(t);
}

void ViewController::setModalPresentationStyle(PresentationStyle s) {
    requireMainThread("ViewController::setModalPresentationStyle");
    style_ = s;
}

void ViewController::setModalTransitionStyle(TransitionStyle s) {
    requireMainThread("ViewController::setModalTransitionStyle");
    transition_ = s;
}

void ViewController::setView(std::shared_ptr<View> view) {
    requireMainThread("ViewController::setView");
    view_ = std::move(view);
}

void ViewController::loadView() {
    view_ = std::make_shared<View>(Application::shared().screen().bounds());
    view_->setBackgroundColor(Color::white(1));
}

// Follows parents only, not presenters, so a presented controller is the root of its own tree.
ViewController* ViewController::root() {
    ViewController* r = this;
    while (r->parent_) r = r->parent_;
    return r;
}

ViewController* ViewController::topMostPresented() {
    ViewController* c = this;
    while (c->presented_) c = c->presented_.get();
    return c;
}

// Styles that hide the presenter completely. present then takes the presenter's view out of the
// window and sends it the disappearance callbacks.
bool ViewController::coversPresenter(const ViewController& presented) const {
    const auto s = presented.style_;
    return s == PresentationStyle::FullScreen || s == PresentationStyle::CurrentContext;
}

Rect ViewController::presentedFrame(const ViewController& presented) const {
    const Screen& screen = Application::shared().screen();
    const Rect all = screen.bounds();
    const double w = all.width(), h = all.height();
    switch (presented.style_) {
        case PresentationStyle::FormSheet:
        case PresentationStyle::Popover:
            // Centres the sheet on the screen: at 1024 by 768 it starts at (242, 74).
            if (screen.idiom == Idiom::Pad) return {(w - 540) / 2, (h - 620) / 2, 540, 620};
            return {0, 40, w, h - 40};
        case PresentationStyle::PageSheet:
        case PresentationStyle::Automatic:
            if (screen.idiom == Idiom::Pad) return {(w - 704) / 2, 40, 704, h - 40};
            return {0, 40, w, h - 40};
        default:
            return all;
    }
}

bool ViewController::inTransition() const { return transition_running_; }
void ViewController::setInTransition(bool t) { transition_running_ = t; }

// A child counts as shown only when its loaded view lies inside this controller's view, so
// children kept in reserve get no appearance or layout calls.
std::vector<ViewController*> ViewController::shownChildren() const {
    std::vector<ViewController*> out;
    for (auto const& child : children_) {
        if (view_ && child->view_ && child->view_->isDescendantOf(view_.get())) {
            out.push_back(child.get());
        }
    }
    return out;
}

// First half of an appearance change, parent before children. The direction is stored for
// endAppearance. Pass false for layout when the view is not in the window yet, and call
// layoutShown once it is.
void ViewController::beginAppearance(bool appearing, bool animated, bool layout) {
    appearing_ = appearing;
    if (appearing) {
        // Set at the start of appearing but cleared only at the end of disappearing, so a
        // controller counts as visible during both transitions.
        visible_ = true;
        viewWillAppear(animated);
        if (layout) layoutView();
    } else {
        viewWillDisappear(animated);
    }
    for (ViewController* child : shownChildren())
        child->beginAppearance(appearing, animated, layout);
}

void ViewController::layoutShown() {
    visitShown([](ViewController& c) { c.layoutView(); });
}

void ViewController::endAppearance(bool animated) {
    if (appearing_) {
        viewDidAppear(animated);
    } else {
        visible_ = false;
        viewDidDisappear(animated);
    }
    for (ViewController* child : shownChildren()) child->endAppearance(animated);
}

// Presents from the root of the parent chain, whichever controller is asked. Returns true once the
// transition has started; completion runs when it ends. On false nothing has changed and
// completion is not called.
bool ViewController::present(const std::shared_ptr<ViewController>& controller, bool animated,
                             std::function<void()> completion) {
    requireMainThread("ViewController::present");
    ViewController* host = root();
    if (!controller || controller->presenting_ || controller->parent_ || controller.get() == host)
        return false;
    // One controller at a time per host: a further one must be presented from the controller
    // already on top.
    if (host->presented_ || host->transition_running_) return false;
    if (!host->view_ || !host->view_->window()) return false;
    Window* window = host->view_->window();
    auto keepHost = owned(host);

    // Stored now and used again in the posted half, so both halves agree on whether the host gets
    // disappearance calls.
    const bool covers = host->coversPresenter(*controller) && host->visible_;
    host->presented_ = controller;
    controller->presenting_ = host;
    controller->beingPresented_ = true;
    host->transition_running_ = true;

    controller->view();  // loads it before any appearance call
    controller->view_->setFrame(host->presentedFrame(*controller));
    if (covers) host->beginAppearance(false, animated);
    // viewWillAppear comes before the view joins the window; layout waits until after, when
    // window-based values such as safe area insets can be worked out.
    controller->beginAppearance(true, animated, false);
    window->addSubview(controller->view_);
    controller->layoutShown();

    afterTransition(animated,
                    [keepHost, controller, covers, animated, completion = std::move(completion)] {
                        if (covers) {
                            // The host's view stays underneath until the transition is over and is
                            // taken out only then.
                            keepHost->view_->removeFromSuperview();
                            keepHost->endAppearance(animated);
                        }
                        controller->endAppearance(animated);
                        controller->beingPresented_ = false;
                        keepHost->transition_running_ = false;
                        if (completion) completion();
                    });
    return true;
}

// Can be called on the presenter or on the presented controller. Everything stacked above the host
// goes in one step.
bool ViewController::dismiss(bool animated, std::function<void()> completion) {
    requireMainThread("ViewController::dismiss");
    ViewController* r = root();
    ViewController* host = r->presented_ ? r : r->presenting_;
    if (!host || !host->presented_ || host->transition_running_) return false;
    auto keepHost = owned(host);

    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto c = host->presented_; c; c = c->presented_) chain.push_back(c);
    // Checks every level before changing anything, so a refusal leaves the whole stack as it was.
    for (auto const& c : chain) {
        if (c->transition_running_) return false;
    }
    const bool hostReappears = !host->visible_;
    host->transition_running_ = true;

    std::vector<std::shared_ptr<ViewController>> leaving;
    // Collected from the top down, and only if visible. If the host presents A and A is covered by
    // full-screen B, only B gets disappearance calls, as A has had them already.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->visible_) leaving.push_back(*it);
    }
    chain.back()->beingDismissed_ = true;
    for (auto const& c : leaving) c->beginAppearance(false, animated);
    if (hostReappears) {
        host->beginAppearance(true, animated, false);
        // below the lowest view of the chain still shown
        Window& window = Application::shared().keyWindow();
        // With no chain view in the window this stays null, and insertSubviewBelow then puts the
        // host's view at the very back.
        const View* above = nullptr;
        for (auto const& c : chain) {
            if (c->view_->superview() == &window) {
                above = c->view_.get();
                break;
            }
        }
        window.insertSubviewBelow(host->view_, above);
        host->layoutShown();
    }

    afterTransition(animated, [keepHost, chain, leaving, hostReappears, animated,
                               completion = std::move(completion)] {
        for (auto const& c : chain) c->view_->removeFromSuperview();
        for (auto const& c : leaving) c->endAppearance(animated);
        if (hostReappears) keepHost->endAppearance(animated);
        // The links are cut only after the callbacks, which can still see who presented whom. The
        // captured chain keeps the controllers alive while each presented_ is reset.
        for (auto const& c : chain) {
            c->presenting_ = nullptr;
            c->presented_.reset();
            c->beingDismissed_ = false;
        }
        keepHost->presented_.reset();
        keepHost->transition_running_ = false;
        if (completion) completion();
    });
    return true;
}

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
    requireMainThread("ViewController::addChild");
    if (!child || child.get() == this || child->parent_ == this) return;
    // Leaving the old parent may drop the last reference, so the child is held until this parent's
    // list has it. No appearance calls are sent here.
    auto keep = child;
    keep->removeFromParent();
    children_.push_back(keep);
    keep->parent_ = this;
}

void ViewController::removeFromParent() {
    requireMainThread("ViewController::removeFromParent");
    if (!parent_) return;
    auto& list = parent_->children_;
    ViewController* self = this;
    // parent_ is cleared first because the erase may destroy this object; nothing after it may
    // touch a member.
    parent_ = nullptr;
    std::erase_if(list, [self](auto const& c) { return c.get() == self; });
}

NavigationController* ViewController::navigationController() const {
    for (ViewController* p = parent_; p; p = p->parent_) {
        if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
    }
    return nullptr;
}

// Swaps without animation: the old controller finishes disappearing before the new one starts.
// Setting the same controller again does nothing.
void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    requireMainThread("Window::setRootViewController");
    if (root_ == controller) return;
    if (root_) {
        auto old = root_;
        const bool wasVisible = old->visible_;
        if (wasVisible) old->beginAppearance(false, false);
        if (old->view_) old->view_->removeFromSuperview();
        if (wasVisible) old->endAppearance(false);
    }
    root_ = std::move(controller);
    if (!root_) return;
    root_->view().setFrame(bounds());
    root_->beginAppearance(true, false, false);
    // Index 0 puts the root view behind whatever else is in the window.
    insertSubview(root_->viewPtr(), 0);
    root_->layoutShown();
    root_->endAppearance(false);
}

// Starts at the deepest view hit and climbs. On each view an enabled tap recogniser goes before
// the control itself, and the first taker ends the search, even if it returns false.
bool Window::tap(Point p) {
    requireMainThread("Window::tap");
    auto keep = shared_from_this();
    for (View* v = hitTest(p); v; v = v->superview()) {
        for (auto const& g : v->gestureRecognizers()) {
            auto* tapper = dynamic_cast<TapGestureRecognizer*>(g.get());
            if (tapper && tapper->isEnabled()) return tapper->tap(convertPoint(p, v));
        }
        if (auto* control = dynamic_cast<Control*>(v); control && control->canBeTouched()) {
            return control->tap();
        }
    }
    return false;
}

bool Window::touchDown(Point p) {
    requireMainThread("Window::touchDown");
    // Ends an unfinished touch first, so that its view gets a cancel before a new touch begins.
    touchCancel();
    View* hit = hitTest(p);
    if (!hit) return false;
    // Later moves and the end go to this view, even when the finger has left it. The weak pointer
    // lets the view be destroyed in between; those calls then return false.
    touched_ = hit->weak_from_this();
    lastTouch_ = p;
    hit->touchesBegan({Touch{p}});
    return true;
}

bool Window::touchMove(Point p) {
    requireMainThread("Window::touchMove");
    auto v = touched_.lock();
    if (!v) return false;
    lastTouch_ = p;
    v->touchesMoved({Touch{p}});
    return true;
}

bool Window::touchUp(Point p) {
    requireMainThread("Window::touchUp");
    auto v = touched_.lock();
    // Cleared before the callback, so a touch started from inside it is not wiped out.
    touched_.reset();
    if (!v) return false;
    v->touchesEnded({Touch{p}});
    return true;
}

bool Window::touchCancel() {
    requireMainThread("Window::touchCancel");
    auto v = touched_.lock();
    touched_.reset();
    if (!v) return false;
    // A cancel has no position of its own, so the last known one is reported.
    v->touchesCancelled({Touch{lastTouch_}});
    return true;
}

ViewController* Window::topMostViewController() const {
    return root_ ? root_->topMostPresented() : nullptr;
}

}  // namespace paperon::platform::ui
