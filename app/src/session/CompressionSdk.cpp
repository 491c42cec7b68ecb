/*
 * Gives the app one shared factory object for pages and documents, which can be swapped at run
 * time. current() and install() work on the same pointer under one mutex.
 */
#include "app/CompressionSdk.h"

#include <mutex>

namespace Kelvane::Mobile::App {
namespace {

class SdkFactories : public CompressionSdk {
  public:
    std::shared_ptr<Page> createPage(std::shared_ptr<Image> image,
                                     CompressionParameter const& parameter) const override {
        return Page::Create(std::move(image), parameter);
    }
    std::shared_ptr<Document> createDocument(DocumentProperties const& properties) const override {
        return Document::Create(properties);
    }
    std::shared_ptr<Document> loadDocument(std::string const& path) const override {
        return Document::Load(path);
    }
};

std::mutex installedMutex;
std::shared_ptr<CompressionSdk const> installed;

}  // namespace

std::shared_ptr<CompressionSdk const> CompressionSdk::current() {
    std::lock_guard<std::mutex> lock(installedMutex);
    // The default is made on first use, and again after install(nullptr), since an empty pointer
    // means "not set".
    if (!installed) installed = std::make_shared<SdkFactories>();
    // The caller gets its own reference, so a later install() cannot destroy factories still in
    // use.
    return installed;
}

void CompressionSdk::install(std::shared_ptr<CompressionSdk const> sdk) {
    std::lock_guard<std::mutex> lock(installedMutex);
    installed = std::move(sdk);
}

}  // namespace Kelvane::Mobile::App
