// The document edit screen's ways out and in: Back, new pages from the
// camera (replacing the chosen page or adding to the session) and a page
// coming back from the processing screen.
#include "ui/documents/KVDocumentEditViewControllerNew.h"
#include "ui/shared/KVCameraAccess.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;

namespace {

using Screen = KVDocumentEditViewControllerNew;

std::shared_ptr<Screen> lockScreen(const std::weak_ptr<ui::ViewController>& weak) {
    return std::static_pointer_cast<Screen>(weak.lock());
}

}  // namespace

void KVDocumentEditViewControllerNew::backTap() {
    if (discardCompelet_) discardCompelet_();
    leave();
}

// Popped when pushed over another screen; as the root of a presented stack
// the whole stack is dismissed.
void KVDocumentEditViewControllerNew::leave() {
    auto* navigation = navigationController();
    if (navigation && navigation->viewControllers().size() > 1 &&
        navigation->topViewController() == this) {
        navigation->pop(true);
    } else if (navigation && navigation->presentingViewController()) {
        // The root of a presented stack: the whole stack goes.
        navigation->dismiss(true);
    } else if (presentingViewController()) {
        dismiss(true);
    }
}

void KVDocumentEditViewControllerNew::withCameraAccess(std::function<void()> granted) {
    KVCameraAccess::checkVideoAccess(*this, std::move(granted));
}

void KVDocumentEditViewControllerNew::replaceTap() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    withCameraAccess([weak] {
        if (auto self = lockScreen(weak)) self->openReplaceCamera();
    });
}

void KVDocumentEditViewControllerNew::openReplaceCamera() {
    auto camera = std::make_shared<KVCanmeraViewControllerNew>(services_);
    // The block holds the screen: the new picture must reach it even if the
    // user left selection mode's stack in between.
    auto self = std::static_pointer_cast<Screen>(shared_from_this());
    camera->setReplaceCallBack([self](const paperon::platform::PlatformImage& image) {
        self->replaceSelectedPage(image);
    });
    camera->setIsOpenFromEditor(true);
    camera->setModalPresentationStyle(ui::PresentationStyle::FullScreen);
    present(camera, true);
}

void KVDocumentEditViewControllerNew::replaceSelectedPage(
    const paperon::platform::PlatformImage& image) {
    if (image.empty() || !documentSession_ || !selectedArray_) return;
    const int count = pageCount();
    for (int i = 0; i < count && static_cast<size_t>(i) < selectedArray_->size(); ++i) {
        if (!(*selectedArray_)[static_cast<size_t>(i)]) continue;
        documentSession_->replacePage(i, image);
        reloadGrid();
        return;
    }
}

void KVDocumentEditViewControllerNew::addPageTap() {
    if (!isDocumentEditModel_) {
        // Back to the camera screen below (or that opened this stack).
        leave();
        return;
    }
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    withCameraAccess([weak] {
        if (auto self = lockScreen(weak)) self->openAddCamera();
    });
}

void KVDocumentEditViewControllerNew::openAddCamera() {
    auto camera = std::make_shared<KVCanmeraViewControllerNew>(services_);
    camera->setDocumentSession(documentSession_);
    camera->setIsOpenFromEditor(true);
    camera->setModalPresentationStyle(ui::PresentationStyle::FullScreen);
    present(camera, true);
}

void KVDocumentEditViewControllerNew::processingFinished(const ui::Image* result) {
    if (!result || result->empty() || !documentSession_) return;
    documentSession_->replacePage(pageInProcessor_, result->platformImage());
    reloadGrid();
}

}  // namespace Kelvane::Mobile::UI
