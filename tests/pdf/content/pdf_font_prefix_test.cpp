// The font-name prefix of a page's invisible text layer: free prefixes by the
// page's font names, and the reuse of a prefix whose fonts are exactly those
// the layer makes.
#include "content/pdf_font_prefix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/pdf_page_test_support.h"
#include "test_support.h"
#include "text/pdf_hidden_text.h"

namespace {

using pdftest::PageFile;

// The Type1 font the layer makes for Helvetica (font number 4: family 1,
// style 0) with codes 30..255, its widths taken from the layer's table and
// one of them changed by `widthDelta`, and a descriptor at object `descriptor`.
// Objects of the fixtures: catalog 1, page tree 2, page 3, then from 4 on.
std::string LayerHelvetica(int descriptor, int widthDelta = 0) {
    std::vector<uint32_t> widths(226);
    EXPECT_STATUS_OK(PDF_Hidden_Text__GetFontCharWidths(widths.data(), 1, 0));
    widths[65 - 30] = static_cast<uint32_t>(static_cast<int>(widths[65 - 30]) + widthDelta);
    std::string text =
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/FirstChar 30/LastChar 255"
        "/Widths[";
    for (uint32_t w : widths) text += std::to_string(w) + " ";
    return text + "]/FontDescriptor " + std::to_string(descriptor) +
           " 0 R/Encoding/WinAnsiEncoding>>";
}

const char* kDescriptor =
    "<</Type/FontDescriptor/FontName/Helvetica/Flags 32/FontBBox[-166 -225 1000 931]"
    "/ItalicAngle 0/Ascent 718/Descent -207/CapHeight 718/StemV 88>>";

TEST(PdfFontPrefix, FreePrefixByThePagesFontNames) {
    struct Row {
        std::string page;  // the page's Resources entry
        std::string root;  // the page tree root's
        size_t size;
        long status;
        const char* prefix;
    } rows[] = {
        {"", "", 100, 0, "F"},
        {"/Resources<<>>", "", 100, 0, "F"},
        {"/Resources<</Font<</R1 4 0 R/G2 4 0 R>>>>", "", 100, 0, "F"},
        {"/Resources<</Font<</F1 4 0 R/F2 4 0 R>>>>", "", 100, 0, "F0"},
        {"/Resources<</Font<</F1 4 0 R/F0x 4 0 R>>>>", "", 100, 0, "F00"},
        // Three zeros: the shorter prefix's fonts are not the layer's.
        {"/Resources<</Font<</F0a 4 0 R/F00b 4 0 R>>>>", "", 100, 0, "F000"},
        {"/Resources<</Font<</F0 4 0 R/F00 4 0 R>>>>", "", 100, 0, "F000"},
        {"/Resources<</Font<</F4 4 0 R/F04 4 0 R/F004 5 0 R>>>>", "", 100, 0, "F000"},
        // The generic CID font (number 24) is never shared.
        {"/Resources<</Font<</F4 4 0 R/F04 4 0 R/F0024 4 0 R>>>>", "", 100, 0, "F000"},
        // Inherited resources count.
        {"", "/Resources<</Font<</F9 4 0 R>>>>", 100, 0, "F0"},
        // The buffer: at least 3 bytes, and the prefix must fit.
        {"/Resources<</Font<</F1 4 0 R/F01 4 0 R>>>>", "", 3, -500, nullptr},
        {"", "", 2, -500, nullptr},
        {"/Resources<</Font 5>>", "", 100, -79, nullptr},
        {"/Resources<</Font<</F4 4 0 R/F04 4 0 R/F004<<>>>>>>", "", 100, -92, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page + row.root);
        PageFile file(pdftest::PageTree(row.root, {row.page},
                                        {"<</Type/Font/Subtype/Type1/BaseFont/Times-Roman>>",
                                         LayerHelvetica(6, 1), kDescriptor}));
        ASSERT_TRUE(file.ok());
        char buffer[100] = "unset";
        EXPECT_STATUS(row.status,
                      PDF_Page__Get_Font_Prefix(file.Object(3), file.File(), buffer, row.size));
        if (row.prefix) {
            EXPECT_STREQ(row.prefix, buffer);
        }
    }
}

TEST(PdfFontPrefix, PrefixReusedWhenItsFontsAreTheLayers) {
    struct Row {
        const char* fonts;
        const char* prefix;
    } rows[] = {
        // F004 and F0004 are what the layer makes: F00 and F000 are shared.
        {"/F4 5 0 R/F04 5 0 R/F004 4 0 R", "F00"},
        {"/F4 5 0 R/F04 5 0 R/F004 4 0 R/F0004 4 0 R", "F000"},
        // One width off, or another font under the prefix: no reuse.
        {"/F4 5 0 R/F04 5 0 R/F004 7 0 R", "F000"},
        {"/F4 5 0 R/F04 5 0 R/F004 4 0 R/F001 4 0 R", "F000"},
        {"/F4 5 0 R/F04 5 0 R/F004 4 0 R/F00 4 0 R", "F000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fonts);
        PageFile file(pdftest::PageTree(
            "", {std::string("/Resources<</Font<<") + row.fonts + ">>>>"},
            {LayerHelvetica(6), "<</Type/Font/Subtype/Type1/BaseFont/Times-Roman>>", kDescriptor,
             LayerHelvetica(6, 5)}));
        ASSERT_TRUE(file.ok());
        char buffer[100] = "unset";
        ASSERT_STATUS_OK(
            PDF_Page__Get_Font_Prefix(file.Object(3), file.File(), buffer, sizeof buffer));
        EXPECT_STREQ(row.prefix, buffer);
    }
    EXPECT_STATUS(-500, PDF_Page__Get_Font_Prefix(nullptr, nullptr, nullptr, 100));
}

}  // namespace
