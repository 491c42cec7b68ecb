// Images placed at 0, 90 and 30 degrees and a text run, added to a page built
// here and written through the section writer: qpdf checks the file, mutool's
// trace shows each image where its rectangle asked (the turned image's bounding
// box at the corner, its sides as long as asked), and pdftotext finds the
// words where they were put. Once over content that can be rewritten, once
// over content that cannot (the wrap and the paints then come in new streams
// the caller adds in front of and behind the contents).
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "content/pdf_content_editing.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_object.h"
#include "pdf_test_support.h"
#include "pdf_written_page.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace {

constexpr double kHeight = 300;

struct Placement {
    double rect[4];
    int64_t rotation;
};
const Placement kPlacements[] = {
    {{50, 50, 150, 100}, 0},
    {{200, 50, 300, 100}, 90000},
    {{50, 150, 150, 200}, 30000},
};

// The user-space matrix behind one of mutool's image transforms: mutool maps
// the image's unit square top-down (F) and the page to device space (P, at
// 72 dpi a flip within the page height); both undo themselves.
std::vector<double> UserMatrix(const std::vector<double>& t) {
    const double f[6] = {1, 0, 0, -1, 0, 1}, p[6] = {1, 0, 0, -1, 0, kHeight};
    auto times = [](const double* n, const double* m) {
        return std::vector<double>{
            n[0] * m[0] + n[1] * m[2],        n[0] * m[1] + n[1] * m[3],
            n[2] * m[0] + n[3] * m[2],        n[2] * m[1] + n[3] * m[3],
            n[4] * m[0] + n[5] * m[2] + m[4], n[4] * m[1] + n[5] * m[3] + m[5]};
    };
    return times(times(f, t.data()).data(), p);
}

std::vector<std::vector<double>> TraceImages(const std::string& trace) {
    std::vector<std::vector<double>> out;
    std::regex image("<fill_image[^>]* transform=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), image);
         it != std::sregex_iterator(); ++it) {
        std::istringstream numbers((*it)[1].str());
        std::vector<double> m(6);
        for (double& v : m) numbers >> v;
        out.push_back(m);
    }
    return out;
}

class ContentEditOracle : public pdftest::WrittenPageTest {
  protected:
    void SetUp() override {
        WrittenPageTest::SetUp();
        for (const char* tool : {"qpdf", "mutool", "pdftotext"})
            if (!paperon::test::hasTool(tool)) GTEST_SKIP() << tool << " missing";
        ASSERT_NO_FATAL_FAILURE(StartFile("<</Type/Catalog/Pages 2 0 R>>",
                                          "<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 300]"
                                          "/Resources<</XObject<<>>/Font<<>>>>>>"));
        Register(font = Parsed("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"));
        image = NewStreamObject(PDF_OBJECT_IMAGE, "\x20\xA0\x60\xE0");
        PDF_Stream_S* stream = StreamOf(image);
        ASSERT_STATUS_OK(PDF_Stream__Set_Name(stream, "Type", "XObject"));
        ASSERT_STATUS_OK(PDF_Stream__Set_Name(stream, "Subtype", "Image"));
        ASSERT_STATUS_OK(PDF_Stream__Set_Number(stream, "Width", 0, 2));
        ASSERT_STATUS_OK(PDF_Stream__Set_Number(stream, "Height", 0, 2));
        ASSERT_STATUS_OK(PDF_Stream__Set_Name(stream, "ColorSpace", "DeviceGray"));
        ASSERT_STATUS_OK(PDF_Stream__Set_Number(stream, "BitsPerComponent", 0, 8));
        ASSERT_STATUS_OK(
            PDF_Dictionary__Add_Reference(PageResources("XObject"), file, "Im1", image));
        ASSERT_STATUS_OK(PDF_Dictionary__Add_Reference(PageResources("Font"), file, "F1", font));
    }

    PDF_Object_S* NewStreamObject(int32_t kind, const std::string& bytes) {
        PDF_Stream_S* stream = nullptr;
        EXPECT_STATUS_OK(PDF_Stream__New_Empty(&stream, file));
        EXPECT_STATUS_OK(PDF_Stream__Set_Stream(
            stream, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
        return ObjectOf(stream, kind);
    }
    PDF_Object_S* ObjectOf(PDF_Stream_S* stream, int32_t kind = PDF_OBJECT_STREAM) {
        PDF_Data_Object_S* value = nullptr;
        EXPECT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_STREAM, stream));
        PDF_Object_S* object = nullptr;
        EXPECT_STATUS_OK(PDF_Object__New(&object, file, value, 0, 0, kind));
        Register(object);
        return object;
    }
    static PDF_Stream_S* StreamOf(PDF_Object_S* object) {
        return static_cast<PDF_Stream_S*>(PDF_Object__Get_Data(object)->data);
    }
    // The page's first content: hex-coded (so it cannot be rewritten) on ask.
    void SetContent(const std::string& text, bool fixed) {
        std::string stored = text;
        if (fixed) {
            stored.clear();
            for (unsigned char c : text) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02X", c);
                stored += hex;
            }
            stored += ">";
        }
        PDF_Object_S* content = NewStreamObject(PDF_OBJECT_STREAM, stored);
        if (fixed) {
            ASSERT_STATUS_OK(PdfStreamAppendFilter(StreamOf(content), "ASCIIHexDecode"));
        }
        ASSERT_STATUS_OK(
            PDF_Dictionary__Add_Reference(PageDictionary(), file, "Contents", content));
    }
    // What the page operations do with the streams an edit made.
    void AddMade(PDF_Stream_S* opening, PDF_Stream_S* closing) {
        PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(PageDictionary(), "Contents");
        if (opening) {
            ASSERT_STATUS_OK(
                PDF_Content_Stream__Add_Stream(contents, file, ObjectOf(opening), false));
        }
        if (closing) {
            ASSERT_STATUS_OK(
                PDF_Content_Stream__Add_Stream(contents, file, ObjectOf(closing), true));
        }
    }
    void Edit() {
        PDF_Name_S* name = nullptr;
        ASSERT_STATUS_OK(PDF_Name__New(&name, file, "Im1"));
        PDF_Name_S* fontName = nullptr;
        ASSERT_STATUS_OK(PDF_Name__New(&fontName, file, "F1"));
        for (const auto& placement : kPlacements) {
            PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(PageDictionary(), "Contents");
            PDF_Stream_S *opening = nullptr, *closing = nullptr;
            ASSERT_STATUS_OK(PDF_Content_Stream__Place_Image(
                contents, file, name, placement.rect, placement.rotation, &opening, &closing));
            AddMade(opening, closing);
        }
        const double hello[] = {1, 3.5}, world[] = {127.5, 89.25};  // inches; value / 25.5 inches
        const char* helloWords[] = {"Hello"};
        const char* worldWords[] = {"World"};
        PDF_Page_Text_Item_S items[2] = {};
        for (auto& item : items) {
            item.wordCount = 1;
            item.fontSize = 12;
            item.horizontalScaling = 100;
            item.colourSpace = 1;
        }
        items[0].positions = hello;
        items[0].words = helloWords;
        items[1].positions = world;
        items[1].words = worldWords;
        items[1].unit = 1;
        PDF_Name_S* fonts[] = {fontName, fontName};
        PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(PageDictionary(), "Contents");
        PDF_Stream_S *opening = nullptr, *closing = nullptr;
        ASSERT_STATUS_OK(
            PDF_Content_Stream__Add_Text(contents, file, fonts, items, 2, &opening, 1.0, &closing));
        AddMade(opening, closing);
        PDF_Name__Delete(&name, file);
        PDF_Name__Delete(&fontName, file);
    }
    std::string WriteFile() {
        std::string bytes = WriteSection(false);
        std::string path = dir.file("edited.pdf");
        paperon::test::writeFile(path, pdftest::Bytes(bytes));
        return path;
    }

    void CheckWithPeers(const std::string& path) {
        auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
        EXPECT_EQ(0, check.exitCode) << check.output;
        EXPECT_NE(std::string::npos, check.output.find("No syntax or stream encoding errors"))
            << check.output;

        auto trace =
            paperon::test::runCommand("mutool draw -F trace -o - '" + path + "' 2>/dev/null");
        auto images = TraceImages(trace.output);
        ASSERT_EQ(3u, images.size()) << trace.output;
        for (size_t i = 0; i < images.size(); ++i) {
            const Placement& want = kPlacements[i];
            std::vector<double> m = UserMatrix(images[i]);
            double w = want.rect[2] - want.rect[0], h = want.rect[3] - want.rect[1];
            double theta = static_cast<double>(want.rotation) / 1000 * M_PI / 180;
            // Sides as long as asked, turned counter-clockwise by the rotation.
            EXPECT_NEAR(w * std::cos(theta), m[0], 0.01) << i;
            EXPECT_NEAR(w * std::sin(theta), m[1], 0.01) << i;
            EXPECT_NEAR(-h * std::sin(theta), m[2], 0.01) << i;
            EXPECT_NEAR(h * std::cos(theta), m[3], 0.01) << i;
            // The turned image's bounding box starts at the rectangle's corner.
            double xs[4] = {m[4], m[0] + m[4], m[2] + m[4], m[0] + m[2] + m[4]};
            double ys[4] = {m[5], m[1] + m[5], m[3] + m[5], m[1] + m[3] + m[5]};
            EXPECT_NEAR(want.rect[0], *std::min_element(xs, xs + 4), 0.02) << i;
            EXPECT_NEAR(want.rect[1], *std::min_element(ys, ys + 4), 0.02) << i;
        }

        auto words = paperon::test::runCommand("pdftotext -bbox '" + path + "' -");
        ASSERT_EQ(0, words.exitCode) << words.output;
        // Word, left edge and baseline in pdftotext's top-down coordinates.
        const struct {
            const char* word;
            double x, baseline;
        } expected[] = {{"Hello", 72, kHeight - 252}, {"World", 360, kHeight - 252}};
        for (const auto& want : expected) {
            std::smatch match;
            std::regex box(std::string("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" "
                                       "yMax=\"([0-9.]+)\">") +
                           want.word + "<");
            ASSERT_TRUE(std::regex_search(words.output, match, box)) << words.output;
            EXPECT_NEAR(want.x, std::stod(match[1]), 0.5) << want.word;
            EXPECT_LT(std::stod(match[2]), want.baseline) << want.word;
            EXPECT_GT(std::stod(match[3]), want.baseline - 0.5) << want.word;
            EXPECT_LT(std::stod(match[3]), want.baseline + 4) << want.word;
        }
    }

    PDF_Object_S* font = nullptr;
    PDF_Object_S* image = nullptr;
    paperon::test::ScopedTempDir dir;
};

TEST_F(ContentEditOracle, PlacedOverContentThatCanBeRewritten) {
    SetContent("0.9 g 0 0 400 300 re f 1 0 0 1 7 7 cm", false);
    Edit();
    CheckWithPeers(WriteFile());
}

TEST_F(ContentEditOracle, PlacedOverContentThatCannot) {
    SetContent("0.9 g 0 0 400 300 re f 1 0 0 1 7 7 cm", true);
    Edit();
    auto* contents = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(PageDictionary(), "Contents"), PDF_DATA_ARRAY));
    ASSERT_NE(nullptr, contents);
    // The q in front of the old stream, and one stream behind it closing the
    // wrap and taking every paint: later edits find the content wrapped.
    EXPECT_EQ(3u, PDF_Array__Number_Of_Elements(contents));
    CheckWithPeers(WriteFile());
}

}  // namespace
