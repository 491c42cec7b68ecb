#include "sdk/detail/PDFLibPage.h"

#include <algorithm>
#include <exception>
#include <semaphore>
#include <sstream>
#include <thread>
#include <utility>

#include "common/Exception.h"
#include "common/LogService.h"
#include "sdk/XMLResultTransformation.h"
#include "sdk/detail/AddedState.h"
#include "sdk/detail/CompressedState.h"
#include "sdk/detail/CompressingState.h"
#include "sdk/detail/UncompressedState.h"

namespace Kelvane::Mobile::detail {

// States and words:
//   Uncompressed 0 --compressAsync claims--> Uncompressed 1 --thread--> Compressing 1
//   Compressing 1 --engine done, rotation and text applied--> Compressed 2
//   any failure on the thread --> Uncompressed 0 with image, settings, rotation and
//     text, so a later compress() retries
//   Compressed 2 --addingToDocument--> Added 2 --removedFromDocument--> Compressed 2 or none
namespace {

constexpr int kUncompressed = static_cast<int>(CompressionState::Uncompressed);
constexpr int kCompressing = static_cast<int>(CompressionState::Compressing);
constexpr int kCompressed = static_cast<int>(CompressionState::Compressed);

// Bounds the compressions in flight to the cores: each holds a whole page of
// engine memory, and more threads than cores only add to that.
std::counting_semaphore<>& compressionSlots() {
    static std::counting_semaphore<> slots(
        static_cast<std::ptrdiff_t>(std::max(1u, std::thread::hardware_concurrency())));
    return slots;
}

class CompressionSlot {
  public:
    CompressionSlot() { compressionSlots().acquire(); }
    ~CompressionSlot() { compressionSlots().release(); }
    CompressionSlot(CompressionSlot const&) = delete;
    CompressionSlot& operator=(CompressionSlot const&) = delete;
};

}  // namespace

PDFLibPage::PDFLibPage(std::shared_ptr<Image> image, CompressionParameter const& parameter)
    : stateWord(kUncompressed),
      pageState(std::make_unique<UncompressedState>(std::move(image), parameter)) {}

PDFLibPage::PDFLibPage(std::shared_ptr<Document> document) : stateWord(kCompressed) {
    pageState =
        std::make_unique<AddedState>(std::move(document), this, std::weak_ptr<const Image>());
}

PDFLibPage::~PDFLibPage() {
    try {
        waitForCompressionToFinish();
    } catch (...) {
        // Locking failed: nothing left to wait for safely.
    }
}

void PDFLibPage::compress() {
    if (compressionState() == CompressionState::Uncompressed) {
        std::future<void> started = compressAsync();
        if (started.valid()) started.wait();
    }
    waitForCompressionToFinish();
    closeExtraMaskOutput();
}

std::future<void> PDFLibPage::compressAsync() {
    int expected = kUncompressed;
    if (!stateWord.compare_exchange_strong(expected, kCompressing)) return {};
    return startCompressThread();
}

CompressionState PDFLibPage::compressionState() const {
    return static_cast<CompressionState>(stateWord.load());
}

PageRotation PDFLibPage::rotation() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state<PageState>().rotation();
}

void PDFLibPage::setRotation(PageRotation rotation) {
    std::lock_guard<std::mutex> lock(mutex);
    state<PageState>().setRotation(rotation);
}

std::shared_ptr<Document> PDFLibPage::document() const {
    std::lock_guard<std::mutex> lock(mutex);
    auto* added = dynamic_cast<AddedState*>(pageState.get());
    return added ? added->document() : nullptr;
}

std::shared_ptr<const Image> PDFLibPage::image() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state<PageState>().image();
}

void PDFLibPage::setHiddenText(OCRResult const& result) {
    XMLResultTransformation transformation;
    transformation.transform(result);
    auto text = std::make_unique<std::stringstream>(transformation.detachStream(),
                                                    std::ios::in | std::ios::out);
    std::lock_guard<std::mutex> lock(mutex);
    state<PageState>().setHiddenText(std::move(text));
}

void PDFLibPage::addingToDocument(std::shared_ptr<Document> document,
                                  CopyIntoDocument const& copy) {
    std::lock_guard<std::mutex> lock(mutex);
    auto& compressed = state<CompressedState>();
    auto added = std::make_unique<AddedState>(std::move(document), this, compressed.weakImage());
    DocumentHandle singlePage = compressed.detachDocument();
    try {
        copy(singlePage.get());
    } catch (...) {
        // The page stays compressed: its state keeps its document.
        pageState = std::make_unique<CompressedState>(std::move(singlePage));
        throw;
    }
    added->keepOwnCopy(std::move(singlePage));
    pageState = std::move(added);
}

DocumentHandle PDFLibPage::takeOwnCopy() {
    std::lock_guard<std::mutex> lock(mutex);
    auto* added = dynamic_cast<AddedState*>(pageState.get());
    return added ? added->takeOwnCopy() : nullptr;
}

void PDFLibPage::removedFromDocument(DocumentHandle document) {
    std::lock_guard<std::mutex> lock(mutex);
    if (document)
        pageState = std::make_unique<CompressedState>(std::move(document));
    else
        pageState.reset();
}

std::future<void> PDFLibPage::startCompressThread() {
    try {
        std::promise<void> finished;
        std::future<void> done = finished.get_future();
        // The thread's own reference keeps the page while it compresses. It is let go before
        // the future is ready, so whoever waited for the compression finds the page held by
        // its owners alone: a page they then drop is gone at once.
        std::shared_ptr<Page> self = weak_from_this().lock();
        std::thread([this, finished = std::move(finished), self = std::move(self)]() mutable {
            CompressionSlot slot;
            std::exception_ptr failure;
            try {
                performCompression();
            } catch (...) {
                failure = std::current_exception();
            }
            self.reset();
            if (failure)
                finished.set_exception(failure);
            else
                finished.set_value();
        }).detach();
        return done;
    } catch (...) {
        // No thread runs (or none was made): the claim is given back, and the
        // caller reads the failure from the future.
        {
            std::lock_guard<std::mutex> lock(mutex);
            stateWord = kUncompressed;
            condition.notify_all();
        }
        std::promise<void> failed;
        failed.set_exception(std::current_exception());
        return failed.get_future();
    }
}

void PDFLibPage::performCompression() {
    LogService::Debug("PDFLibPage::performCompression BEGIN");
    try {
        LogService::Debug("switchState<UncompressedState, CompressingState>() BEGIN");
        {
            std::lock_guard<std::mutex> lock(mutex);
            switchState<UncompressedState, CompressingState>();
        }
        LogService::Debug("switchState<UncompressedState, CompressingState>() END");

        LogService::Debug("state<CompressingState>()->compress() BEGIN");
        CompressingState* compressing = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            compressing = &state<CompressingState>();
        }
        // Without the mutex: only this thread replaces a CompressingState, and
        // compress() touches nothing the other page operations use.
        compressing->compress();
        LogService::Debug("state<CompressingState>()->compress() END");

        LogService::Debug("switchState<CompressingState, CompressedState>() BEGIN");
        {
            std::lock_guard<std::mutex> lock(mutex);
            switchState<CompressingState, CompressedState>();
            stateWord = kCompressed;
            condition.notify_all();
        }
        LogService::Debug("switchState<CompressingState, CompressedState>() END");
    } catch (...) {
        abandonCompression();
        throw;  // into the future
    }
    LogService::Debug("PDFLibPage::performCompression END");
}

void PDFLibPage::abandonCompression() noexcept {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto* compressing = dynamic_cast<CompressingState*>(pageState.get())) {
        try {
            pageState = compressing->uncompressedState();
        } catch (...) {
            // Out of memory for the new state: the page keeps the failed one,
            // and a retry reports the state it is in.
        }
    }
    stateWord = kUncompressed;
    condition.notify_all();
}

template <class From, class To>
void PDFLibPage::switchState() {
    auto next = std::make_unique<To>(state<From>());
    pageState = std::move(next);
}

template <class T>
T& PDFLibPage::state() const {
    if (!pageState) throw Exception("Invalid internal state (state is nullptr)");
    auto* typed = dynamic_cast<T*>(pageState.get());
    if (!typed) throw Exception("Invalid internal state (state differs from expected)");
    return *typed;
}

void PDFLibPage::waitForCompressionToFinish() {
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return stateWord.load() != kCompressing; });
}

}  // namespace Kelvane::Mobile::detail
