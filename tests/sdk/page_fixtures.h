// Pages for the page-state tests: drawn page images, OCR results for them,
// a page taken through the states to a compressed one, and the single-page
// document written to a file for the peer tools.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "common/Image.h"
#include "mrc/handles.h"
#include "sdk/XMLResultTransformation.h"
#include "sdk/detail/CompressedState.h"
#include "sdk/detail/CompressingState.h"
#include "sdk/detail/EngineCallbacks.h"
#include "sdk/detail/UncompressedState.h"
#include "test_support.h"

namespace paperon::test {

using namespace Kelvane::Mobile;
using namespace Kelvane::Mobile::detail;

inline void fillRect(Image& image, int x0, int y0, int x1, int y1, unsigned char const* pixel) {
    int channels = image.channels();
    for (int y = std::max(y0, 0); y < std::min(y1, image.height()); ++y) {
        unsigned char* row = image.data() + static_cast<size_t>(y) * image.rowStride();
        for (int x = std::max(x0, 0); x < std::min(x1, image.width()); ++x)
            std::memcpy(row + static_cast<size_t>(x * channels), pixel,
                        static_cast<size_t>(channels));
    }
}

// The box of word `i` of the drawn text lines: three words on each of two lines.
inline Rect wordBox(int width, int height, int i) {
    int line = i / 3;
    int left = width / 10 + (i % 3) * (width * 3 / 10);
    int top = height / 8 + line * (height / 8);
    return {left, top, left + width / 5, top + height / 24};
}

// A white page with six black word blocks, and for colour pages a red
// headline and a blue-to-green photo, for grey a grey ramp.
inline std::shared_ptr<Image> drawnPage(Colorspace colorspace, int width, int height, int dpi) {
    auto image = Image::newImage(width, height, colorspace);
    unsigned char white[4] = {255, 255, 255, 255};
    unsigned char black[4] = {0, 0, 0, 255};
    fillRect(*image, 0, 0, width, height, white);
    for (int i = 0; i < 6; ++i) {
        Rect box = wordBox(width, height, i);
        // Letter-like strokes rather than one solid block.
        for (int x = box.left; x < box.right; x += 6)
            fillRect(*image, x, box.top, x + 3, box.bottom, black);
    }
    if (image->channels() >= 3) {
        unsigned char red[4] = {200, 20, 30, 255};
        fillRect(*image, width / 10, height / 20, width * 9 / 10, height / 20 + 8, red);
        for (int y = height / 2; y < height * 9 / 10; ++y)
            for (int x = width / 10; x < width * 9 / 10; ++x) {
                unsigned char px[4] = {30, static_cast<unsigned char>(255 * x / width),
                                       static_cast<unsigned char>(255 * y / height), 255};
                fillRect(*image, x, y, x + 1, y + 1, px);
            }
    } else if (colorspace == Colorspace::Gray) {
        for (int x = width / 10; x < width * 9 / 10; ++x) {
            unsigned char level[1] = {static_cast<unsigned char>(60 + 150 * x / width)};
            fillRect(*image, x, height / 2, x + 1, height * 9 / 10, level);
        }
    }
    image->setResolution(dpi, dpi);
    return image;
}

// The words of drawnPage as an OCR result.
inline OCRResult drawnWords(int width, int height, int dpi) {
    static char const* const words[6] = {"alpha", "bravo", "delta", "kilo", "lima", "oscar"};
    OCRResult result;
    result.width = static_cast<size_t>(width);
    result.height = static_cast<size_t>(height);
    result.resolution = static_cast<size_t>(dpi);
    TextBlock block;
    block.rect = {0, 0, width, height};
    for (int line = 0; line < 2; ++line) {
        TextLine textLine;
        Rect first = wordBox(width, height, line * 3);
        Rect last = wordBox(width, height, line * 3 + 2);
        textLine.rect = {first.left, first.top, last.right, first.bottom};
        textLine.fontSize = 10;
        for (int w = 0; w < 3; ++w) {
            Rect box = wordBox(width, height, line * 3 + w);
            std::string word = words[line * 3 + w];
            int step = (box.right - box.left) / static_cast<int>(word.size());
            for (size_t c = 0; c < word.size(); ++c) {
                int left = box.left + static_cast<int>(c) * step;
                textLine.chars.push_back(
                    {{left, box.top, left + step, box.bottom}, static_cast<char16_t>(word[c])});
            }
            if (w < 2)
                textLine.chars.push_back({{box.right, box.top, box.right + 4, box.bottom}, u' '});
        }
        block.lines.push_back(textLine);
    }
    result.blocks.push_back(block);
    return result;
}

inline std::string hiddenTextXml(OCRResult const& result) {
    XMLResultTransformation transformation;
    transformation.transform(result);
    return transformation.detachStream();
}

inline std::unique_ptr<std::stringstream> textStream(std::string const& text) {
    return std::make_unique<std::stringstream>(text, std::ios::in | std::ios::out);
}

// Image and settings through Uncompressed -> Compressing -> Compressed.
inline std::unique_ptr<CompressedState> compressedPage(
    std::shared_ptr<Image> image, CompressionParameter const& parameter,
    PageRotation rotation = PageRotation::Rotate0, std::string const& hiddenText = "") {
    UncompressedState uncompressed(std::move(image), parameter);
    uncompressed.setRotation(rotation);
    if (!hiddenText.empty()) uncompressed.setHiddenText(textStream(hiddenText));
    CompressingState compressing(uncompressed);
    compressing.compress();
    return std::make_unique<CompressedState>(compressing);
}

// Writes the document through the SDK's write callback.
inline void exportDocument(JPM_Handle_PDF_Document_S* document, std::string const& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out.is_open()) << path;
    ASSERT_EQ(0L, JPM_PDF_Document_Export_Document_Ex(document, Mobile_WriteCallback, &out, 0));
    out.close();
    ASSERT_TRUE(out) << path;
}

struct WordCentre {
    double x, y;
};

// The centres of the words pdftotext -bbox finds, in points, turned back from
// the page as displayed (clockwise `turns`) into the frame of the unturned
// page of `width` x `height` points, i.e. of the page's image.
inline std::map<std::string, WordCentre> unturnedWordCentres(std::string const& pdf, int turns,
                                                             double width, double height) {
    auto result = runCommand("pdftotext -bbox '" + pdf + "' -");
    EXPECT_EQ(0, result.exitCode) << result.output;
    std::map<std::string, WordCentre> words;
    std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (std::sregex_iterator it(result.output.begin(), result.output.end(), word), end; it != end;
         ++it) {
        double cx = (std::stod((*it)[1]) + std::stod((*it)[3])) / 2;
        double cy = (std::stod((*it)[2]) + std::stod((*it)[4])) / 2;
        WordCentre c{cx, cy};
        switch (turns % 4) {
            case 1:
                c = {cy, height - cx};
                break;
            case 2:
                c = {width - cx, height - cy};
                break;
            case 3:
                c = {width - cy, cx};
                break;
            default:
                break;
        }
        words[(*it)[5]] = c;
    }
    return words;
}

// Expects every drawn word's centre inside its box of an image of `width` x
// `height` pixels at `dpi` (1 point of slack).
inline void expectWordsInTheirBoxes(std::map<std::string, WordCentre> const& found, int width,
                                    int height, int dpi) {
    static char const* const words[6] = {"alpha", "bravo", "delta", "kilo", "lima", "oscar"};
    double scale = 72.0 / dpi;
    for (int w = 0; w < 6; ++w) {
        auto it = found.find(words[w]);
        if (it == found.end()) {
            ADD_FAILURE() << words[w] << " not found";
            continue;
        }
        Rect r = wordBox(width, height, w);
        double x0 = r.left * scale, y0 = r.top * scale, x1 = r.right * scale, y1 = r.bottom * scale;
        auto c = it->second;
        EXPECT_TRUE(c.x >= x0 - 1 && c.x <= x1 + 1 && c.y >= y0 - 1 && c.y <= y1 + 1)
            << words[w] << " at " << c.x << "," << c.y << " box " << x0 << "," << y0 << " " << x1
            << "," << y1;
    }
}

}  // namespace paperon::test
