// The camera screen the host presents. Kept above every screen, apart from
// the rest of the manager, which the screens themselves read.
#include "app/AppCore.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"
#include "ui/documents/KVDocumentEditViewControllerNew.h"
#include "ui/manager/PaperonManager.h"

namespace Kelvane::Mobile::UI {

std::shared_ptr<paperon::platform::ui::ViewController> PaperonManager::getPaperonView() {
    return getPaperonView(KVCameraScreenServices{});
}

std::shared_ptr<paperon::platform::ui::ViewController> PaperonManager::getPaperonView(
    KVCameraScreenServices services) {
    App::AppCore* core = services.core ? services.core : App::iOSAppCore::Instance();
    documentSession_ = App::KVDocumentSession::createNewDocument(core);
    // The screen clears the session's pending name as it takes it.
    auto scan = KVCanmeraViewControllerNew::newScan(
        documentSession_, topButtonsHidden_,
        KVDocumentEditViewControllerNew::withEditScreen(std::move(services)));
    return scan.navigation;
}

}  // namespace Kelvane::Mobile::UI
