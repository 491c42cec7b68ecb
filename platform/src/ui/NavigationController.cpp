/*
 * Keeps a stack of child view controllers and shows the view of the last one across its own view.
 * A push or pop builds the wanted stack as a copy and hands it to replaceTop, which swaps the
 * stack at once, sends the appearance calls and leaves the cleanup to a task on the main queue.
 * Between those two steps the transition flag makes push, pop and popToRoot refuse new changes.
 * showTopView brings the attached views back in line with the stack.
 */
#include <algorithm>
#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"

namespace paperon::platform::ui {
namespace {

// The work goes through the main queue even without animation, with a delay of 0. With animation
// the delay is the transition time in whole milliseconds, so 0.35 s would become 350.
void afterTransition(bool animated, std::function<void()> work) {
    const auto ms = animated ? static_cast<int64_t>(std::llround(kTransitionSeconds * 1000)) : 0;
    Application::shared().mainQueue().postAfter(ms, std::move(work));
}

}  // namespace

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    // A controller has at most one parent, so a root that already has one is not taken and the
    // stack stays empty. parent_ is set before the move because root is null afterwards.
    if (root && !root->parent_) {
        root->parent_ = this;
        stack_.push_back(std::move(root));
    }
}

void NavigationController::viewDidLoad() { showTopView(); }

int NavigationController::supportedInterfaceOrientations() const {
    const ViewController* top = topViewController();
    return top ? top->supportedInterfaceOrientations()
               : ViewController::supportedInterfaceOrientations();
}

bool NavigationController::shouldAutorotate() const {
    const ViewController* top = topViewController();
    return top ? top->shouldAutorotate() : ViewController::shouldAutorotate();
}

// Keeps the top view filling this one after a resize. The isViewLoaded test comes first so that a
// layout pass doesn't load a view just to size it.
void NavigationController::viewWillLayoutSubviews() {
    if (ViewController* top = topViewController(); top && top->isViewLoaded()) {
        if (top->view().superview() == &view()) top->view().setFrame(view().bounds());
    }
}

std::vector<ViewController*> NavigationController::shownChildren() const {
    if (stack_.empty()) return {};
    return {stack_.back().get()};
}

// Can be called repeatedly: the top view is added only if it isn't already a direct subview.
// Before this controller's own view is loaded it does nothing, and viewDidLoad calls it again
// then.
void NavigationController::showTopView() {
    if (!isViewLoaded()) return;
    View& mine = view();
    for (auto const& c : stack_) {
        if (c != stack_.back() && c->isViewLoaded() && c->view().superview() == &mine) {
            c->view().removeFromSuperview();
        }
    }
    if (stack_.empty()) return;
    // viewPtr is asked of the top only, so controllers lower in the stack don't get their views
    // loaded here.
    auto top = stack_.back()->viewPtr();
    top->setFrame(mine.bounds());
    if (top->superview() != &mine) mine.addSubview(top);
}

bool NavigationController::push(const std::shared_ptr<ViewController>& controller, bool animated,
                                std::function<void()> completion) {
    requireMainThread("NavigationController::push");
    // A controller that already sits in a stack or is being presented can't be pushed as well. On
    // a refusal the stack is unchanged and the completion is not run.
    if (!controller || controller->parent_ || controller->presenting_ || inTransition())
        return false;
    auto stack = stack_;
    stack.push_back(controller);
    return replaceTop(std::move(stack), animated, std::move(completion));
}

std::shared_ptr<ViewController> NavigationController::pop(bool animated,
                                                          std::function<void()> completion) {
    requireMainThread("NavigationController::pop");
    // The root can't be popped, so a stack of one gives nullptr, and the completion is dropped.
    if (stack_.size() < 2 || inTransition()) return nullptr;
    auto popped = stack_.back();
    auto stack = stack_;
    stack.pop_back();
    replaceTop(std::move(stack), animated, std::move(completion));
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRoot(bool animated) {
    requireMainThread("NavigationController::popToRoot");
    if (stack_.size() < 2 || inTransition()) return {};
    // The result runs from the lowest popped controller to the old top: a stack of A, B, C returns
    // B, C and keeps A.
    std::vector<std::shared_ptr<ViewController>> popped(stack_.begin() + 1, stack_.end());
    replaceTop({stack_.front()}, animated, {});
    return popped;
}

// Switches to `stack`; the old and new tops get the appearance calls when
// this controller is visible and the top changes.
bool NavigationController::replaceTop(std::vector<std::shared_ptr<ViewController>> stack,
                                      bool animated, std::function<void()> completion) {
    // Both tops are held as shared pointers because stack_ is overwritten below and may have been
    // the old top's last owner.
    auto oldTop = stack_.empty() ? nullptr : stack_.back();
    auto newTop = stack.empty() ? nullptr : stack.back();
    std::vector<std::shared_ptr<ViewController>> removed;
    for (auto const& c : stack_) {
        if (std::find(stack.begin(), stack.end(), c) == stack.end()) removed.push_back(c);
    }
    for (auto const& c : stack) c->parent_ = this;
    stack_ = std::move(stack);

    // The posted task holds this pointer, so the controller outlives the transition even if its
    // owner lets go of it.
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    const bool calls = isVisible() && oldTop != newTop && isViewLoaded();
    if (!calls) {
        for (auto const& c : removed) c->parent_ = nullptr;
        showTopView();
        // With no appearance calls to pair up there is nothing to wait for, so the completion is
        // posted without delay even if animation was asked for.
        afterTransition(false, [completion = std::move(completion)] {
            if (completion) completion();
        });
        return true;
    }
    setInTransition(true);
    if (newTop) newTop->view().setFrame(view().bounds());  // loads it before any call
    if (oldTop) oldTop->beginAppearance(false, animated);
    if (newTop) {
        newTop->beginAppearance(true, animated, false);
        // The old top's view stays attached beneath the new one until the delayed task runs.
        view().addSubview(newTop->viewPtr());
        newTop->layoutShown();
    }
    afterTransition(animated,
                    [self, oldTop, newTop, removed, animated, completion = std::move(completion)] {
                        // Checked against the stack as it is when the task runs, so a view that is
                        // on top again is not taken off.
                        if (oldTop && oldTop.get() != self->topViewController()) {
                            if (oldTop->isViewLoaded()) oldTop->view().removeFromSuperview();
                        }
                        if (oldTop) oldTop->endAppearance(animated);
                        if (newTop) newTop->endAppearance(animated);
                        for (auto const& c : removed) c->parent_ = nullptr;
                        // The flag is cleared before the completion runs, so the completion may
                        // itself push or pop.
                        self->setInTransition(false);
                        self->showTopView();
                        if (completion) completion();
                    });
    return true;
}

}  // namespace paperon::platform::ui
