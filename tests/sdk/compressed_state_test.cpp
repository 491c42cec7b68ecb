// A compressed page: rotation and hidden text written into its single-page
// document, hidden text under PDF/A-1, and the image cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/Exception.h"
#include "page_fixtures.h"
#include "sdk/detail/CompressedState.h"
#include "sdk_test_support.h"
#include "test_support.h"

namespace Kelvane::Mobile::detail {
namespace {

using paperon::test::compressedPage;
using paperon::test::drawnPage;
using paperon::test::drawnWords;
using paperon::test::exportDocument;
using paperon::test::hiddenTextXml;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::textStream;

// The rows of pdffonts after its two header lines.
std::vector<std::string> fontRows(std::string const& pdf) {
    auto result = runCommand("pdffonts '" + pdf + "'");
    EXPECT_EQ(0, result.exitCode) << result.output;
    std::vector<std::string> rows;
    std::istringstream lines(result.output);
    std::string line;
    for (int n = 0; std::getline(lines, line); ++n)
        if (n >= 2 && !line.empty()) rows.push_back(line);
    return rows;
}

TEST(CompressedState, RotationIsWrittenIntoTheDocumentAndReadBack) {
    ScopedTempDir dir;
    for (int turns = 0; turns < 4; ++turns) {
        SCOPED_TRACE(turns);
        auto rotation = static_cast<PageRotation>(turns);
        auto page = compressedPage(drawnPage(Colorspace::Gray, 48, 32, 150), CompressionParameter(),
                                   rotation);
        EXPECT_EQ(rotation, page->rotation());
        auto document = page->detachDocument();
        uint64_t stored = 99;
        ASSERT_EQ(0L, JPM_PDF_Document_Get_Property(document.get(),
                                                    JPM_PDF_DOCUMENT_PROP_PAGE_ROTATION, &stored));
        EXPECT_EQ(static_cast<uint64_t>(turns), stored);
        std::string pdf = dir.file("turn" + std::to_string(turns) + ".pdf");
        exportDocument(document.get(), pdf);
        auto info = runCommand("pdfinfo '" + pdf + "'");
        EXPECT_NE(std::string::npos,
                  info.output.find("Page rot:        " + std::to_string(turns * 90)))
            << info.output;
    }
}

TEST(CompressedState, SetRotationReplacesTheTurnAndZeroTurnsBack) {
    auto page = compressedPage(drawnPage(Colorspace::RGB, 32, 32, 150), CompressionParameter(),
                               PageRotation::Rotate90);
    page->setRotation(PageRotation::Rotate180);
    EXPECT_EQ(PageRotation::Rotate180, page->rotation());
    page->setRotation(PageRotation::Rotate0);
    EXPECT_EQ(PageRotation::Rotate0, page->rotation());
    // Without a document the read fails and answers 0.
    auto document = page->detachDocument();
    EXPECT_EQ(PageRotation::Rotate0, page->rotation());
}

TEST(CompressedState, RefusedHiddenTextFailsTheStateAndGoesBackToThePage) {
    auto image = drawnPage(Colorspace::RGB, 40, 30, 150);
    UncompressedState uncompressed(image, CompressionParameter());
    uncompressed.setHiddenText(textStream("this is not hidden-text XML"));
    uncompressed.setRotation(PageRotation::Rotate90);
    CompressingState compressing(uncompressed);
    compressing.compress();
    try {
        CompressedState state(compressing);
        ADD_FAILURE() << "no exception";
    } catch (Exception const& e) {
        // -392 (malformed XML) has no name in the handle's headers.
        EXPECT_STREQ("Failed to add hidden text: engine status -392", e.what());
        EXPECT_STREQ("Exception", e.type());
    }
    EXPECT_EQ(nullptr, compressing.detachDocument());
    auto back = compressing.uncompressedState();
    EXPECT_EQ(image.get(), back->pageImage().get());
    EXPECT_EQ(PageRotation::Rotate90, back->rotation());
    auto text = back->detachHiddenText();
    ASSERT_NE(nullptr, text);
    EXPECT_EQ("this is not hidden-text XML", text->str());
}

TEST(CompressedState, NeedsTheDocumentOfASuccessfulCompression) {
    UncompressedState uncompressed(drawnPage(Colorspace::Gray, 20, 20, 150),
                                   CompressionParameter());
    uncompressed.setHiddenText(textStream("kept"));
    CompressingState compressing(uncompressed);  // compress() never ran
    try {
        CompressedState state(compressing);
        ADD_FAILURE() << "no exception";
    } catch (Exception const& e) {
        EXPECT_STREQ("Invalid internal state (document is nullptr)", e.what());
    }
    auto text = compressing.detachHiddenText();
    ASSERT_NE(nullptr, text);
    EXPECT_EQ("kept", text->str());
}

TEST(CompressedState, HiddenTextAfterwardsIsAddedAtOnceOrRefused) {
    ScopedTempDir dir;
    auto page = compressedPage(drawnPage(Colorspace::Gray, 300, 150, 150), CompressionParameter());
    EXPECT_THROW(page->setHiddenText(textStream("<document>")), Exception);
    page->setHiddenText(nullptr);  // nothing to add
    page->setHiddenText(textStream(hiddenTextXml(drawnWords(300, 150, 150))));
    auto document = page->detachDocument();
    exportDocument(document.get(), dir.file("text.pdf"));
    auto text = runCommand("pdftotext '" + dir.file("text.pdf") + "' -");
    EXPECT_EQ(0, text.exitCode);
    for (char const* word : {"alpha", "bravo", "delta", "kilo", "lima", "oscar"})
        EXPECT_NE(std::string::npos, text.output.find(word)) << word << "\n" << text.output;
}

// OCR boxes are in the image's coordinates; on a turned page the words must
// still land on their words in the image, both when the text comes with the
// compression and when it comes later, and the turn must survive the add,
// also a refused one.
TEST(CompressedState, HiddenTextOfATurnedPageLiesOnTheImageWords) {
    ScopedTempDir dir;
    const int width = 300, height = 150, dpi = 150;
    std::string xml = hiddenTextXml(drawnWords(width, height, dpi));
    for (int turns = 0; turns < 4; ++turns) {
        for (bool later : {false, true}) {
            SCOPED_TRACE(std::to_string(turns) + (later ? " later" : " with compression"));
            auto rotation = static_cast<PageRotation>(turns);
            auto page = compressedPage(drawnPage(Colorspace::Gray, width, height, dpi),
                                       CompressionParameter(), rotation, later ? "" : xml);
            if (later) {
                EXPECT_THROW(page->setHiddenText(textStream("<document>")), Exception);
                EXPECT_EQ(rotation, page->rotation());
                page->setHiddenText(textStream(xml));
            }
            EXPECT_EQ(rotation, page->rotation());
            auto document = page->detachDocument();
            std::string pdf =
                dir.file("turn" + std::to_string(turns) + (later ? "l" : "c") + ".pdf");
            exportDocument(document.get(), pdf);
            auto info = runCommand("pdfinfo '" + pdf + "'");
            EXPECT_NE(std::string::npos,
                      info.output.find("Page rot:        " + std::to_string(turns * 90)))
                << info.output;
            paperon::test::expectWordsInTheirBoxes(
                paperon::test::unturnedWordCentres(pdf, turns, width * 72.0 / dpi,
                                                   height * 72.0 / dpi),
                width, height, dpi);
        }
    }
}

// The helper a page inside a document uses too: it works on the current
// page of a document and answers the engine's status instead of throwing.
TEST(CompressedState, UnturnedHiddenTextAnswersTheStatusAndKeepsTheTurn) {
    auto page = compressedPage(drawnPage(Colorspace::Gray, 300, 150, 150), CompressionParameter(),
                               PageRotation::Rotate270);
    auto document = page->detachDocument();
    auto turn = [&] {
        uint64_t stored = 99;
        EXPECT_EQ(0L, JPM_PDF_Document_Get_Property(document.get(),
                                                    JPM_PDF_DOCUMENT_PROP_PAGE_ROTATION, &stored));
        return stored;
    };
    auto bad = textStream("not XML");
    EXPECT_NE(0L, addUnturnedHiddenText(document.get(), *bad));
    EXPECT_EQ(3u, turn());
    auto good = textStream(hiddenTextXml(drawnWords(300, 150, 150)));
    EXPECT_EQ(0L, addUnturnedHiddenText(document.get(), *good));
    EXPECT_EQ(3u, turn());
}

TEST(CompressedState, HiddenTextOfAPdfA1PageHasItsFontEmbedded) {
    ScopedTempDir dir;
    const struct {
        PDFAVersion version;
        bool embedded;
    } cases[] = {
        {PDFAVersion::PDFA_1B, true}, {PDFAVersion::PDFA_1A, true}, {PDFAVersion::PDFA_2U, false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.version));
        CompressionParameter parameter;
        parameter.setPdfAConformance(c.version);
        auto page = compressedPage(drawnPage(Colorspace::RGB, 300, 150, 150), parameter,
                                   PageRotation::Rotate0, hiddenTextXml(drawnWords(300, 150, 150)));
        auto document = page->detachDocument();
        EXPECT_EQ(c.embedded ? 1u : 0u, hiddenTextOptions(document.get()));
        std::string pdf = dir.file("v" + std::to_string(static_cast<int>(c.version)) + ".pdf");
        exportDocument(document.get(), pdf);
        auto rows = fontRows(pdf);
        ASSERT_FALSE(rows.empty());
        for (auto const& row : rows) {
            // Columns: name type encoding emb sub uni object ID.
            std::istringstream fields(row);
            std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
            ASSERT_GE(words.size(), 7u) << row;
            EXPECT_EQ(c.embedded ? "yes" : "no", words[words.size() - 5]) << row;
        }
    }
}

TEST(CompressedState, ImageIsTheCachedOneWhileHeldThenDecoded) {
    auto image = drawnPage(Colorspace::RGB, 120, 90, 150);
    auto page = compressedPage(image, CompressionParameter());
    EXPECT_EQ(image.get(), page->image().get());
    EXPECT_EQ(image.get(), page->weakImage().lock().get());

    int width = image->width();
    int height = image->height();
    image.reset();
    EXPECT_TRUE(page->weakImage().expired());
    auto decoded = page->image();
    ASSERT_NE(nullptr, decoded);
    EXPECT_EQ(width, decoded->width());
    EXPECT_EQ(height, decoded->height());
    EXPECT_EQ(Colorspace::RGB, decoded->colorspace());
    EXPECT_EQ(std::make_pair(150, 150), decoded->resolution());
    // Held by the caller, the decoded image is the cached one now.
    EXPECT_EQ(decoded.get(), page->image().get());
}

TEST(CompressedState, TakenOverDocumentStartsWithoutImage) {
    auto original = compressedPage(drawnPage(Colorspace::Bitonal, 64, 40, 300),
                                   CompressionParameter(), PageRotation::Rotate270);
    CompressedState state(original->detachDocument());
    EXPECT_TRUE(state.weakImage().expired());
    EXPECT_EQ(PageRotation::Rotate270, state.rotation());
    auto image = state.image();
    ASSERT_NE(nullptr, image);
    // Decoded as displayed: a quarter turn swaps the sides.
    EXPECT_EQ(40, image->width());
    EXPECT_EQ(64, image->height());
    EXPECT_EQ(Colorspace::Bitonal, image->colorspace());
    EXPECT_EQ(std::make_pair(300, 300), image->resolution());
}

}  // namespace
}  // namespace Kelvane::Mobile::detail
