// The document-view control of a host's PDF SDK, as the save-as screen sees
// it: the open document's signature count, a save to a path and the file the
// control shows. Only a host implements it; nothing inside the framework
// makes one, and the save-as screen works the same without it.
#pragma once

#include <memory>
#include <string>

namespace Kelvane::Mobile::UI {

class QDPDFDoc {
  public:
    virtual ~QDPDFDoc() = default;
    virtual int getSignatureCount() const = 0;
};

class QDPDFViewCtrl {
  public:
    virtual ~QDPDFViewCtrl() = default;
    // The open document, or null.
    virtual std::shared_ptr<QDPDFDoc> currentDoc() const = 0;
    // Writes the open document to path, replacing what is there; flag 1 keeps
    // its signatures valid, 0 is a plain save. True when the whole document
    // was written. Called off the main thread.
    virtual bool saveDoc(const std::string& path, int flag) = 0;
    // The file the control shows; empty when none.
    virtual std::string filePath() const = 0;
};

}  // namespace Kelvane::Mobile::UI
