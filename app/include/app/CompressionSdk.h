// Where the session layer gets its compressed pages and documents from. The
// process uses the compression SDK's own factories (Page::Create,
// Document::Create, Document::Load); tests install stand-ins that record what
// the sessions ask of pages and documents.
#pragma once

#include <memory>
#include <string>

#include "sdk/CompressionParameter.h"
#include "sdk/Document.h"
#include "sdk/Page.h"

namespace Kelvane::Mobile::App {

class CompressionSdk {
  public:
    virtual ~CompressionSdk() = default;
    virtual std::shared_ptr<Page> createPage(std::shared_ptr<Image> image,
                                             CompressionParameter const& parameter) const = 0;
    virtual std::shared_ptr<Document> createDocument(
        DocumentProperties const& properties) const = 0;
    virtual std::shared_ptr<Document> loadDocument(std::string const& path) const = 0;

    // The factories in use: the installed ones, else the SDK's.
    static std::shared_ptr<CompressionSdk const> current();
    // Installs factories for the whole process (null restores the SDK's).
    // REQUIRES: no session work runs meanwhile.
    static void install(std::shared_ptr<CompressionSdk const> sdk);
};

}  // namespace Kelvane::Mobile::App
