// The screens the recent-documents screen opens: the camera on a new session
// and the edit screen over a loaded one.
#include "ui/capture/KVCanmeraViewControllerNew.h"
#include "ui/documents/CreatePDFViewControllerNew.h"
#include "ui/documents/KVDocumentEditViewControllerNew.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;

std::shared_ptr<ui::ViewController> CreatePDFViewControllerNew::makeCameraScreen(
    const Session& session) {
    auto camera = std::make_shared<KVCanmeraViewControllerNew>(services_);
    camera->setDocumentSession(session);
    return camera;
}

std::shared_ptr<ui::ViewController> CreatePDFViewControllerNew::makeEditScreen(
    const Session& session) {
    auto edit = std::make_shared<KVDocumentEditViewControllerNew>(services_);
    edit->setDocumentSession(session);
    edit->setIsDocumentEditModel(true);
    session->setDelegate(edit->sessionDelegate());
    return edit;
}

}  // namespace Kelvane::Mobile::UI
