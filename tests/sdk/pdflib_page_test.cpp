/*
 * Runs pages through compression on real threads and checks their state, their log lines and the
 * errors that reach the caller. A page starts Uncompressed, is Compressing while the engine runs
 * and ends Compressed, or falls back to Uncompressed when a run fails. Several tests stop the
 * engine at a known point: hold() on the image before compressing, waitUntilHeld(), the calls
 * under test, then release() before waiting for the result. Rotation, text and conformance are
 * also checked in saved files, read back with peer tools.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Exception.h"
#include "sdk/Document.h"
#include "sdk/Page.h"
#include "sdk/detail/PDFLibPage.h"
#include "sdk_document_support.h"
#include "sdk_test_support.h"

namespace Kelvane::Mobile::detail {
namespace {

using namespace std::chrono_literals;
using paperon::test::ControlledImage;
using paperon::test::makePageImage;
using paperon::test::RecordingLogger;
using paperon::test::ScopedTempDir;

std::shared_ptr<ControlledImage> controlledImage(int id) {
    return std::make_shared<ControlledImage>(makePageImage(id));
}

// Counts whole-line matches; a line that merely contains `text` does not count.
int countLines(std::vector<std::string> const& lines, std::string const& text) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

// The text of the exception a call throws, or "" when it returns.
template <class Call>
std::string thrownText(Call&& call) {
    try {
        call();
    } catch (std::exception const& e) {
        // An exception not derived from std::exception passes through and fails the test; one with
        // an empty text would look like a normal return.
        return e.what();
    }
    return "";
}

TEST(PDFLibPage, TwoCallersOfCompressRunOneCompressionAndBothReturnAfterIt) {
    auto image = controlledImage(1);
    auto page = Page::Create(image, CompressionParameter());
    // Dropping the result keeps lines logged before this point out of the count at the end.
    RecordingLogger::instance().take();
    image->hold();
    auto first = std::async(std::launch::async, [&] { page->compress(); });
    ASSERT_TRUE(image->waitUntilHeld());
    auto second = std::async(std::launch::async, [&] { page->compress(); });
    // Together the two waits give the second caller about 250 ms to enter compress() while the
    // engine is held. Neither call may return before release().
    EXPECT_EQ(std::future_status::timeout, first.wait_for(200ms));
    EXPECT_EQ(std::future_status::timeout, second.wait_for(50ms));
    EXPECT_EQ(CompressionState::Compressing, page->compressionState());
    image->release();
    first.get();
    second.get();
    EXPECT_EQ(CompressionState::Compressed, page->compressionState());
    // One BEGIN for two calls shows that the second caller waited for the running compression
    // instead of starting its own.
    EXPECT_EQ(
        1, countLines(RecordingLogger::instance().take(), "PDFLibPage::performCompression BEGIN"));
}

TEST(PDFLibPage, CompressAsyncStartsNothingOnceClaimedOrDone) {
    auto image = controlledImage(2);
    auto page = Page::Create(image, CompressionParameter());
    image->hold();
    // valid() on the returned future tells whether a compression was started. get() needs a valid
    // future, so the refused calls below are checked with valid() alone.
    auto claimed = page->compressAsync();
    ASSERT_TRUE(claimed.valid());
    ASSERT_TRUE(image->waitUntilHeld());
    EXPECT_FALSE(page->compressAsync().valid()) << "while compressing";
    image->release();
    claimed.get();
    EXPECT_FALSE(page->compressAsync().valid()) << "once compressed";

    // A page of a loaded document never compresses.
    ScopedTempDir dir;
    auto document = Document::Create(DocumentProperties());
    document->add(page);
    document->save(dir.file("one.pdf"));
    auto loaded = Document::Load(dir.file("one.pdf"));
    auto added = loaded->page(0);
    EXPECT_EQ(CompressionState::Compressed, added->compressionState());
    // The first page logged a BEGIN of its own, which must not enter the count of 0 below.
    RecordingLogger::instance().take();
    EXPECT_FALSE(added->compressAsync().valid());
    added->compress();
    EXPECT_EQ(
        0, countLines(RecordingLogger::instance().take(), "PDFLibPage::performCompression BEGIN"));
}

TEST(PDFLibPage, OneCompressionLogsItsStepsInOrder) {
    auto page = Page::Create(makePageImage(3), CompressionParameter());
    RecordingLogger::instance().take();
    page->compressAsync().get();
    const std::vector<std::string> steps = {
        "PDFLibPage::performCompression BEGIN",
        "switchState<UncompressedState, CompressingState>() BEGIN",
        "switchState<UncompressedState, CompressingState>() END",
        "state<CompressingState>()->compress() BEGIN",
        "state<CompressingState>()->compress() END",
        "switchState<CompressingState, CompressedState>() BEGIN",
        "switchState<CompressingState, CompressedState>() END",
        "PDFLibPage::performCompression END",
    };
    std::vector<std::string> seen;
    // Unrelated log lines are skipped, but order and repeats are kept, so a missing, doubled or
    // swapped step fails the comparison.
    for (auto const& line : RecordingLogger::instance().take())
        if (std::find(steps.begin(), steps.end(), line) != steps.end()) seen.push_back(line);
    EXPECT_EQ(steps, seen);
}

TEST(PDFLibPage, DroppingTheLastReferenceWhileCompressingLeavesThePageToItsThread) {
    auto image = controlledImage(4);
    auto page = Page::Create(image, CompressionParameter());
    std::weak_ptr<Page> watch = page;
    image->hold();
    auto done = page->compressAsync();
    ASSERT_TRUE(image->waitUntilHeld());
    // The caller does not wait for the engine: the thread holds the page.
    auto dropped = std::async(std::launch::async, [&] { page.reset(); });
    // Measured before release(): with the engine held, a reset that waited for the compression
    // could not finish within these 5 s.
    const bool returned = dropped.wait_for(5s) == std::future_status::ready;
    EXPECT_TRUE(returned) << "dropping the page waited for its compression";
    EXPECT_FALSE(watch.expired());
    image->release();
    done.get();
    dropped.get();
    // The future can be ready slightly before the thread gives up its reference, so expiry is
    // polled for up to 2000 x 5 ms = 10 s.
    for (int i = 0; i < 2000 && !watch.expired(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(watch.expired()) << "the thread kept the page after it finished";
}

TEST(PDFLibPage, AFailureOutsideTheExceptionFamilyReachesTheFutureAndFreesWaiters) {
    auto image = controlledImage(5);
    auto page = Page::Create(image, CompressionParameter());
    // Set after Page::Create, so a width() call made there cannot use up the one-time failure. The
    // retry below finds width() working again.
    image->failNextWidth();
    auto failed = page->compressAsync();
    ASSERT_TRUE(failed.valid());
    EXPECT_THROW(failed.get(), std::runtime_error);
    EXPECT_EQ(CompressionState::Uncompressed, page->compressionState());
    // Nobody waits for ever, and the page compresses on the next request.
    auto retried = std::async(std::launch::async, [&] { page->compress(); });
    ASSERT_EQ(std::future_status::ready, retried.wait_for(60s));
    EXPECT_EQ(CompressionState::Compressed, page->compressionState());
}

TEST(PDFLibPage, AFailedEngineRunKeepsImageSettingsRotationAndTextForTheRetry) {
    auto image = controlledImage(6);
    CompressionParameter parameter;
    parameter.setPdfAConformance(PDFAVersion::PDFA_2B);
    auto page = Page::Create(image, parameter);
    page->setRotation(PageRotation::Rotate180);
    // 320 x 400 at 100 dpi are the defaults of makePageImage, so the text's page size matches the
    // image.
    page->setHiddenText(paperon::test::ocrWord(u"Earlier", 320, 400, 100));
    image->hold();
    auto failed = page->compressAsync();
    ASSERT_TRUE(image->waitUntilHeld());
    // During the engine run: replaces the pending text.
    page->setHiddenText(paperon::test::ocrWord(u"Quokka", 320, 400, 100));
    // Must come before release(), or the engine could read on with the real height and finish.
    image->hideRows(true);  // the engine's next row request is refused
    image->release();
    std::string text = thrownText([&] { failed.get(); });
    EXPECT_THAT(text, ::testing::StartsWith("Failed to compress page: -"));
    EXPECT_EQ(CompressionState::Uncompressed, page->compressionState());
    EXPECT_EQ(PageRotation::Rotate180, page->rotation());
    // The page must still hold the same image object, because the retry compresses from it.
    EXPECT_EQ(image.get(), page->image().get());

    image->hideRows(false);
    auto retried = page->compressAsync();
    ASSERT_TRUE(retried.valid());
    EXPECT_EQ("", thrownText([&] { retried.get(); }));
    ASSERT_EQ(CompressionState::Compressed, page->compressionState());
    EXPECT_EQ(PageRotation::Rotate180, page->rotation());

    ScopedTempDir dir;
    DocumentProperties properties;
    properties.version = PDFAVersion::PDFA_2B;
    auto document = Document::Create(properties);
    document->add(page);
    document->save(dir.file("retried.pdf"));
    // Rotate180 is 180 / 90 = 2 quarter turns. It was set once, before the failed run, so it has
    // survived both runs.
    EXPECT_EQ(std::vector<int>{2}, paperon::test::pdfinfoRotations(dir.file("retried.pdf")));
    std::string words = paperon::test::pdftotext(dir.file("retried.pdf"));
    EXPECT_THAT(words, ::testing::HasSubstr("Quokka"));
    EXPECT_THAT(words, ::testing::Not(::testing::HasSubstr("Earlier")));
    EXPECT_EQ("2B", paperon::test::pikepdfClaim(dir.file("retried.pdf")));
}

TEST(PDFLibPage, ASetUpFailureLeavesThePageUncompressedAndRetriesTheSameWay) {
    CompressionParameter parameter;
    parameter.setExtraMaskOutput(true);
    auto page = Page::Create(makePageImage(7), parameter);
    page->setRotation(PageRotation::Rotate90);
    // The second round must give the same text and state as the first, which shows that a failed
    // set-up leaves the page ready for another attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto failed = page->compressAsync();
        ASSERT_TRUE(failed.valid()) << attempt;
        EXPECT_EQ("selected extraMaskOutput option not supported due disabled TIFF support",
                  thrownText([&] { failed.get(); }))
            << attempt;
        EXPECT_EQ(CompressionState::Uncompressed, page->compressionState());
        EXPECT_EQ(PageRotation::Rotate90, page->rotation());
    }
    // compress() reports nothing; inserting shows the page is not compressed.
    page->compress();
    auto document = Document::Create(DocumentProperties());
    EXPECT_EQ("Invalid internal state (state differs from expected)",
              thrownText([&] { document->add(page); }));
    // A refused add links neither side: the document counts no page and the page has no document.
    EXPECT_EQ(0u, document->pageCount());
    EXPECT_EQ(nullptr, page->document());
}

TEST(PDFLibPage, StateTextsForAMissingStateAndAStateOfAnotherKind) {
    auto page = std::make_shared<PDFLibPage>(makePageImage(8), CompressionParameter());
    auto document = Document::Create(DocumentProperties());
    // Has to run before removedFromDocument(): the page is still uncompressed, so it has a state,
    // but not the one that adding needs.
    EXPECT_EQ("Invalid internal state (state differs from expected)", thrownText([&] {
                  page->addingToDocument(document, [](JPM_Handle_PDF_Document_S*) {});
              }));
    // Leaves the page without a state, which rotation() and image() then report by throwing.
    page->removedFromDocument(nullptr);
    EXPECT_EQ("Invalid internal state (state is nullptr)", thrownText([&] { page->rotation(); }));
    EXPECT_EQ("Invalid internal state (state is nullptr)", thrownText([&] { page->image(); }));
}

TEST(PDFLibPage, RotationAndTextSetDuringTheEngineRunReachTheCompressedPage) {
    auto image = controlledImage(9);
    auto page = Page::Create(image, CompressionParameter());
    image->hold();
    auto done = page->compressAsync();
    ASSERT_TRUE(image->waitUntilHeld());
    EXPECT_EQ(image.get(), page->image().get()) << "the image stays available";
    // The setters run while the engine is held, so they must not wait for the run, or the test
    // would hang before release().
    page->setRotation(PageRotation::Rotate180);
    page->setHiddenText(paperon::test::ocrWord(u"Wombat", 320, 400, 100));
    EXPECT_EQ(PageRotation::Rotate180, page->rotation());
    image->release();
    done.get();
    EXPECT_EQ(PageRotation::Rotate180, page->rotation()) << "read back from the engine";
    page->setRotation(PageRotation::Rotate270);
    EXPECT_EQ(PageRotation::Rotate270, page->rotation());

    ScopedTempDir dir;
    auto document = Document::Create(DocumentProperties());
    document->add(page);
    EXPECT_EQ(document, page->document());
    document->save(dir.file("turned.pdf"));
    // The rotation set after compression wins: 270 / 90 = 3 quarter turns, not the 2 set during
    // the run.
    EXPECT_EQ(std::vector<int>{3}, paperon::test::pdfinfoRotations(dir.file("turned.pdf")));
    EXPECT_THAT(paperon::test::pdftotext(dir.file("turned.pdf")), ::testing::HasSubstr("Wombat"));
}

TEST(PDFLibPage, NoMoreCompressionsRunAtOnceThanThereAreCores) {
    // hardware_concurrency() may return 0 when the number is unknown, so at least one core is
    // assumed.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::shared_ptr<ControlledImage>> images;
    std::vector<std::shared_ptr<Page>> pages;
    std::vector<std::future<void>> done;
    // Two pages more than cores: with 8 cores, 10 pages ask, 8 may be held in the engine at once
    // and 2 wait their turn.
    for (int i = 0; i < cores + 2; ++i) {
        images.push_back(std::make_shared<ControlledImage>(makePageImage(i, 96, 128)));
        images.back()->hold();
        pages.push_back(Page::Create(images.back(), CompressionParameter()));
        done.push_back(pages.back()->compressAsync());
    }
    auto heldCount = [&] {
        return std::count_if(images.begin(), images.end(), [](auto& i) { return i->isHeld(); });
    };
    for (int i = 0; i < 4000 && heldCount() < cores; ++i) std::this_thread::sleep_for(5ms);
    // The loop above stops as soon as the count reaches `cores`, so this pause gives a surplus
    // compression time to show itself.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(cores, heldCount());
    // Releases every image before the first get(), including those whose compression has not
    // begun; these then pass their first row read without stopping.
    for (auto& image : images) image->release();
    for (auto& d : done) d.get();
    for (auto& page : pages) EXPECT_EQ(CompressionState::Compressed, page->compressionState());
}

TEST(PageFactory, RefusesAnEmptyImage) {
    EXPECT_EQ("image is nullptr",
              thrownText([] { Page::Create(nullptr, CompressionParameter()); }));
    // thrownText() compares only the message, so the exception type is checked separately.
    EXPECT_THROW(Page::Create(nullptr, CompressionParameter()), InvalidArgumentException);
    auto page = Page::Create(makePageImage(10), CompressionParameter());
    EXPECT_EQ(CompressionState::Uncompressed, page->compressionState());
    EXPECT_EQ(PageRotation::Rotate0, page->rotation());
    EXPECT_EQ(nullptr, page->document());
}

}  // namespace
}  // namespace Kelvane::Mobile::detail
