// The one Page: its state object (UncompressedState, CompressingState,
// CompressedState or AddedState), swapped under the page mutex, and an
// atomic state word callers read without locking.
//
// Threading: every operation may run on any thread. A claimed compression
// runs on a thread of its own that holds a reference to the page until it
// has published the final state word, so the last caller may drop the page
// at any time. At most as many compressions run at once as the machine has
// cores; later ones wait for a slot (their page stays in state 1 meanwhile).
// The state word leaves 1 only under the mutex, followed by notify_all under
// it, so a waiter that tests the word under the mutex never misses the end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "common/Image.h"
#include "sdk/CompressionParameter.h"
#include "sdk/Document.h"
#include "sdk/Page.h"
#include "sdk/detail/EngineCallbacks.h"
#include "sdk/detail/PageState.h"

namespace Kelvane::Mobile::detail {

class PDFLibPage : public Page {
  public:
    // Uncompressed (state word 0). REQUIRES: a non-empty image.
    PDFLibPage(std::shared_ptr<Image> image, CompressionParameter const& parameter);
    // A page of `document`'s engine document (state word 2, AddedState).
    explicit PDFLibPage(std::shared_ptr<Document> document);
    // Waits for a running compression; lets no exception out.
    ~PDFLibPage() override;

    void compress() override;
    void closeExtraMaskOutput() override {}
    std::future<void> compressAsync() override;
    CompressionState compressionState() const override;
    PageRotation rotation() const override;
    void setRotation(PageRotation rotation) override;
    std::shared_ptr<Document> document() const override;
    std::shared_ptr<const Image> image() const override;
    void setHiddenText(OCRResult const& result) override;

    // Called by the document's engine step with the page's single-page
    // engine document; throws to refuse.
    using CopyIntoDocument = std::function<void(JPM_Handle_PDF_Document_S* singlePage)>;
    // Under the mutex: the page must be compressed (else Exception "Invalid
    // internal state (state differs from expected)"); `copy` copies its page
    // into the document, and only when it returns does the page switch to
    // the AddedState of `document`, which keeps the single-page document
    // (see takeOwnCopy). When `copy` throws, the page stays compressed.
    void addingToDocument(std::shared_ptr<Document> document, CopyIntoDocument const& copy);
    // Under the mutex: the single-page document of a page in a document that
    // has not changed there since it was inserted; empty otherwise.
    DocumentHandle takeOwnCopy();
    // Under the mutex: with a document the page becomes a compressed page
    // owning it; without, it loses its state (the document held the last
    // reference and the page is destroyed next).
    void removedFromDocument(DocumentHandle document);

  private:
    std::future<void> startCompressThread();
    // The body of the compression thread; see the state table in the source.
    void performCompression();
    // Under the mutex (the caller holds it): a new To built from the current
    // From replaces it.
    template <class From, class To>
    void switchState();
    // Under the mutex (the caller holds it). Throws Exception "Invalid
    // internal state (state is nullptr)" or "... (state differs from
    // expected)".
    template <class T>
    T& state() const;
    // After a failed compression, under the mutex: the page returns to an
    // UncompressedState holding image, settings, rotation and hidden text,
    // and the state word to 0.
    void abandonCompression() noexcept;
    void waitForCompressionToFinish();

    mutable std::mutex mutex;
    std::condition_variable condition;
    std::atomic<int> stateWord;
    std::unique_ptr<PageState> pageState;
};

}  // namespace Kelvane::Mobile::detail
