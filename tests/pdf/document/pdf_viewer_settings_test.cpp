// Viewer settings through document properties 103 to 105, the start view,
// top-level form field values and the document language, through the public
// entries; written files read back by pikepdf.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "pdf_open_support.h"

namespace {

using paperon::test::runCommand;
using pdftest::ByteSink;
using pdftest::OpenedDocument;

// The field entries take bytes as unsigned char. The cast adds no length, so a name with zero
// bytes in it must be passed with its own size, as the UTF-16 rows do.
const unsigned char* U(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

// Object numbers follow from the order of the list: the catalog is 1, the page tree root 2, the
// pages start at 3 and the objects in `more` come straight after the last page. With a count of 1
// the first extra object is therefore 4, which is what references such as /Lang 4 0 R rely on;
// changing the count moves them.
std::string Pages(const std::string& catalogExtra, size_t count = 3,
                  std::vector<std::string> more = {}) {
    std::string kids;
    for (size_t i = 0; i < count; ++i) kids += std::to_string(3 + i) + " 0 R ";
    std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R" + catalogExtra + ">>",
        "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(count) + ">>"};
    for (size_t i = 0; i < count; ++i)
        objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>");
    objects.insert(objects.end(), more.begin(), more.end());
    return pdftest::ClassicFile(objects);
}

// Prints object 1, the catalog, as it stands in memory, so a change shows up without writing the
// file. Tests search this text for the entries they expect.
std::string CatalogText(PDF_Document_S* document) {
    ByteSink sink;
    EXPECT_STATUS_OK(PDF_Document_Print_Object(document, 1, 0, pdftest::WriteBytes, &sink));
    return sink.text();
}

unsigned long Property(PDF_Document_S* document, unsigned long id, long expected = 0) {
    // 999 is none of the values the tables expect, so a call that reports success without storing
    // anything still fails the comparison. After an expected error the returned value means
    // nothing and callers skip it.
    unsigned long value = 999;
    EXPECT_STATUS(expected, PDF_Document_Get_Property(document, id, &value));
    return value;
}

TEST(PdfViewerSettings, PropertiesReadFromCatalog) {
    // `layout` is property 103, `pageLayout` 104 and `flags` 105. In 103 a missing PageMode reads
    // as 1, UseOutlines as 2, UseThumbs as 3 and UseOC as 4. Full screen is not a value of 103 but
    // bit 1 of the flags, and 103 then gives the mode in NonFullScreenPageMode, or 1 without one.
    // Preferences stored as false, like CenterWindow here, add no bit.
    const struct {
        std::string catalog;
        unsigned long layout, pageLayout, flags;
        long layoutStatus, pageLayoutStatus;
    } rows[] = {
        {"", 1, 0, 0, 0, 0},
        {"/PageMode/UseOutlines/PageLayout/TwoPageRight", 2, 6, 0, 0, 0},
        {"/PageMode/UseThumbs/PageLayout/SinglePage/ViewerPreferences<</FitWindow true"
         "/HideToolbar true/CenterWindow false/DisplayDocTitle true>>",
         3, 1, 2 | 16 | 64, 0, 0},
        {"/PageMode/FullScreen/ViewerPreferences<</NonFullScreenPageMode/UseOC>>", 4, 0, 1, 0, 0},
        {"/PageMode/FullScreen", 1, 0, 1, 0, 0},
        {"/PageMode/UseAttachments/PageLayout/Diagonal", 0, 0, 0, PDF_ERR_PAGE_MODE,
         PDF_ERR_PAGE_LAYOUT},
        {"/PageMode 5/PageLayout(x)", 0, 0, 0, PDF_ERR_PAGE_MODE, PDF_ERR_PAGE_LAYOUT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.catalog);
        OpenedDocument opened(Pages(row.catalog), 0);
        ASSERT_STATUS_OK(opened.status);
        unsigned long layout = Property(opened.document, 103, row.layoutStatus);
        if (row.layoutStatus == 0) {
            EXPECT_EQ(row.layout, layout);
        }
        unsigned long pageLayout = Property(opened.document, 104, row.pageLayoutStatus);
        if (row.pageLayoutStatus == 0) {
            EXPECT_EQ(row.pageLayout, pageLayout);
        }
        // The flags must be readable in the error rows too: an unknown PageMode or PageLayout
        // spoils only its own property.
        EXPECT_EQ(row.flags, Property(opened.document, 105));
    }
}

// Follows one page mode into full screen and back. PageMode can hold a single name, so the earlier
// one has to be parked in NonFullScreenPageMode while FullScreen takes its place.
TEST(PdfViewerSettings, FullScreenKeepsThePageMode) {
    OpenedDocument opened(Pages("/PageMode/UseOutlines"), 0);
    ASSERT_STATUS_OK(opened.status);
    ASSERT_STATUS_OK(PDF_Document_Set_Property(opened.document, 105, 1));
    std::string text = CatalogText(opened.document);
    EXPECT_NE(std::string::npos, text.find("/PageMode/FullScreen")) << text;
    EXPECT_NE(std::string::npos,
              text.find("/ViewerPreferences<</NonFullScreenPageMode/UseOutlines>>"))
        << text;
    // Property 103 still answers 2, UseOutlines, because it reads the parked mode and not
    // FullScreen.
    EXPECT_EQ(2u, Property(opened.document, 103));
    // The layout set while in full screen goes to the remembered mode.
    ASSERT_STATUS_OK(PDF_Document_Set_Property(opened.document, 103, 3));
    EXPECT_EQ(3u, Property(opened.document, 103));
    // Clearing the flags moves the parked mode back into PageMode. It is now UseThumbs, from the 3
    // set above, and no longer the UseOutlines the file started with.
    ASSERT_STATUS_OK(PDF_Document_Set_Property(opened.document, 105, 0));
    text = CatalogText(opened.document);
    EXPECT_NE(std::string::npos, text.find("/PageMode/UseThumbs")) << text;
    EXPECT_EQ(std::string::npos, text.find("NonFullScreenPageMode")) << text;
    EXPECT_EQ(0u, Property(opened.document, 105));

    // Without a page mode, leaving full screen removes it again.
    OpenedDocument plain(Pages(""), 0);
    ASSERT_STATUS_OK(plain.status);
    // The second bit gives ViewerPreferences an entry besides full screen, so clearing to 0 has to
    // take out both.
    ASSERT_STATUS_OK(PDF_Document_Set_Property(plain.document, 105, 1 | 4));
    EXPECT_EQ(1u | 4u, Property(plain.document, 105));
    ASSERT_STATUS_OK(PDF_Document_Set_Property(plain.document, 105, 0));
    text = CatalogText(plain.document);
    EXPECT_EQ(std::string::npos, text.find("/PageMode")) << text;
    EXPECT_EQ(std::string::npos, text.find("CenterWindow")) << text;
    // 5 and 0 lie just outside the modes 1 to 4. Property 104 differs: there 0 is accepted and
    // means no entry, while 7 is one past TwoPageRight, 6.
    EXPECT_STATUS(PDF_ERR_PAGE_MODE, PDF_Document_Set_Property(plain.document, 103, 5));
    EXPECT_STATUS(PDF_ERR_PAGE_MODE, PDF_Document_Set_Property(plain.document, 103, 0));
    EXPECT_STATUS(PDF_ERR_PAGE_LAYOUT, PDF_Document_Set_Property(plain.document, 104, 7));
    // The 4 is set first so that the 0 after it has a PageLayout entry to remove.
    ASSERT_STATUS_OK(PDF_Document_Set_Property(plain.document, 104, 4));
    ASSERT_STATUS_OK(PDF_Document_Set_Property(plain.document, 104, 0));
    EXPECT_EQ(std::string::npos, CatalogText(plain.document).find("/PageLayout"));
}

// A positive view is a zoom in percent, written as a factor: 150 becomes 1.5 and 1 becomes 0.01.
// Zero leaves the zoom null, except on page 0, where it removes the action altogether. The values
// -1 to -6 choose Fit, FitH, FitV, FitB, FitBH and FitBV. Page indexes start at 0, so page 2 is
// object 5.
TEST(PdfViewerSettings, StartViews) {
    const struct {
        uint64_t page;
        long view;
        long status;
        std::string action;
    } rows[] = {
        {0, 0, 0, ""},
        {2, 150, 0, "/OpenAction[5 0 R /XYZ null null 1.5]"},
        {0, -4, 0, "/OpenAction[3 0 R /FitB]"},
        {1, 0, 0, "/OpenAction[4 0 R /XYZ null null null]"},
        {0, 1, 0, "/OpenAction[3 0 R /XYZ null null 0.01]"},
        {0, -1, 0, "/OpenAction[3 0 R /Fit]"},
        {0, -2, 0, "/OpenAction[3 0 R /FitH null]"},
        {0, -3, 0, "/OpenAction[3 0 R /FitV null]"},
        {0, -5, 0, "/OpenAction[3 0 R /FitBH null]"},
        {0, -6, 0, "/OpenAction[3 0 R /FitBV null]"},
        {0, 33333, 0, "/OpenAction[3 0 R /XYZ null null 333.33]"},
        {0, -7, PDF_ERR_PROPERTY, "/OpenAction[4 0 R /Fit]"},
        {3, 100, PDF_ERR_INDEX, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.page) + " " + std::to_string(row.view));
        // The file starts with an action on the second page, so a kept, a replaced and a removed
        // action can be told apart. The two refusals differ here: the unknown view -7 leaves the
        // old action standing, while page index 3 of a three-page file ends with no action.
        OpenedDocument opened(Pages("/OpenAction[4 0 R /Fit]"), 0);
        ASSERT_STATUS_OK(opened.status);
        EXPECT_STATUS(row.status,
                      PDF_Document_Set_Startup_Page(opened.document, row.page, row.view));
        std::string text = CatalogText(opened.document);
        if (row.action.empty()) {
            EXPECT_EQ(std::string::npos, text.find("/OpenAction")) << text;
        } else {
            EXPECT_NE(std::string::npos, text.find(row.action)) << text;
        }
    }
    EXPECT_STATUS(PDF_ERR_BAD_HANDLE, PDF_Document_Set_Startup_Page(nullptr, 0, 0));
}

// Applies several settings to one document before a single export, so they must also hold together
// in the catalog. The script prints them in two lines that are compared as a whole.
TEST(PdfViewerSettings, ReadBackInPikepdf) {
    std::string python = paperon::test::pythonWith("pikepdf");
    if (python.empty()) GTEST_SKIP() << "pikepdf is not installed (Debian package python3-pikepdf)";
    OpenedDocument opened(Pages("/PageMode/UseOutlines"), 0);
    ASSERT_STATUS_OK(opened.status);
    ASSERT_STATUS_OK(PDF_Document_Set_Property(opened.document, 104, 5));
    // Bit 1 is full screen, which parks UseOutlines; 2 comes back as FitWindow and 32 as
    // HideWindowUI. CenterWindow was not asked for, so the script expects no such key at all.
    ASSERT_STATUS_OK(PDF_Document_Set_Property(opened.document, 105, 1 | 2 | 32));
    ASSERT_STATUS_OK(PDF_Document_Set_Startup_Page(opened.document, 2, 125));
    ASSERT_STATUS_OK(PDF_Document_Set_Default_Language(opened.document, "de-CH", 0));
    ByteSink sink;
    ASSERT_STATUS_OK(PDF_Document_Export_Document(opened.document, pdftest::WriteBytes, &sink));
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("viewer.pdf");
    paperon::test::writeFile(path, sink.bytes);
    std::string script = dir.file("read.py");
    paperon::test::writeFile(script, pdftest::Bytes(R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
root = pdf.Root
prefs = root.ViewerPreferences
print(str(root.PageMode), str(root.PageLayout), str(prefs.NonFullScreenPageMode),
      bool(prefs.FitWindow), bool(prefs.HideWindowUI), '/CenterWindow' in prefs)
action = root.OpenAction
print(action[0].objgen == pdf.pages[2].objgen, str(action[1]), action[2], action[3],
      float(action[4]), str(root.Lang))
)"));
    auto read = runCommand(python + " '" + script + "' '" + path + "'");
    // TwoPageLeft is the 5 set for property 104, and 1.25 the view of 125 percent. The nulls of
    // the XYZ destination come back as None.
    EXPECT_EQ(
        "/FullScreen /TwoPageLeft /UseOutlines True True False\n"
        "True /XYZ None None 1.25 de-CH\n",
        read.output);
}

TEST(PdfViewerSettings, FormFieldValues) {
    // Fields: (Name) with a literal value, a UTF-16 title with a hex UTF-16
    // value, a field with only DV (a name), one with a number value; a kid
    // named like a top-level field is not searched.
    std::string catalog = "/AcroForm<</Fields[4 0 R 5 0 R 6 0 R 7 0 R]>>";
    // With one page these are objects 4 to 8. Object 8, the field named Kid, is reachable only
    // through the Kids of object 4 and is missing from Fields.
    std::vector<std::string> more = {
        "<</T(Name)/V(J\\351r\\364me \\(B\\))/Kids[8 0 R]>>",
        "<</T<FEFF0053006900740065>/V<FEFF004C00FC0062006500630B58>>>",
        "<</T(Choice)/DV/Option#20B>>",
        "<</T(Amount)/V 12>>",
        "<</T(Kid)/V(inner)/Parent 4 0 R>>",
    };
    OpenedDocument opened(Pages(catalog, 1, more), 0);
    ASSERT_STATUS_OK(opened.status);
    const std::string site16("\xFE\xFF\0S\0i\0t\0e", 10);
    // Encoding 0 is one byte per character, 1 is UTF-8 and 2 is big-endian UTF-16, whose values
    // come back with the FE FF mark. Names in encoding 2 match with the mark or without it. Site
    // holds U+0B58, which has no single-byte form, hence its error in encoding 0. Choice falls
    // back to DV, with #20 read as a space, and the number in Amount succeeds with an empty text.
    const struct {
        std::string name;
        int encoding;
        long status;
        // Literals with zero bytes carry an explicit size, since they would otherwise end at the
        // first zero: Name in UTF-16 is 2 bytes of mark plus 10 characters of 2, so 22. The UTF-8
        // literal for Site is split because the hex escape would swallow the letters "bec" as
        // further digits.
        std::string value;
    } rows[] = {
        {"Name", 0, 0, "J\xE9r\xF4me (B)"},
        {"Name", 1, 0, "J\xC3\xA9r\xC3\xB4me (B)"},
        {std::string("\0N\0a\0m\0e", 8), 2, 0,
         std::string("\xFE\xFF\0J\0\xE9\0r\0\xF4\0m\0e\0 \0(\0B\0)", 22)},
        {"Site", 1, 0,
         "L\xC3\xBC"
         "bec\xE0\xAD\x98"},
        {site16, 2, 0, std::string("\xFE\xFF\0L\0\xFC\0b\0e\0c\x0B\x58", 14)},
        {"Site", 0, PDF_ERR_FIELD_SINGLE_BYTE, ""},
        {"Choice", 1, 0, "Option B"},
        {"Amount", 1, 0, ""},
        {"Kid", 1, PDF_ERR_NO_FIELD, ""},
        {"Name", 4, PDF_ERR_ENCODING, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(pdftest::Hex(row.name) + " encoding " + std::to_string(row.encoding));
        unsigned char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        // The length goes in as the room in the buffer and comes out as the size of the value, so
        // it is set again for each row.
        uint64_t length = sizeof buffer;
        EXPECT_STATUS(row.status, PDF_Document_Get_AcroForm_Field_Value(
                                      opened.document, U(row.name.c_str()), row.name.size(), buffer,
                                      &length, row.encoding));
        // An unknown field is checked like a success: it must leave length 0 and a terminating
        // zero. After the other errors the buffer and length are not looked at.
        if (row.status != 0 && row.status != PDF_ERR_NO_FIELD) continue;
        EXPECT_EQ(pdftest::Hex(row.value),
                  pdftest::Hex(std::string(reinterpret_cast<char*>(buffer), length)));
        ASSERT_LT(length, sizeof buffer);
        // The terminating zero is written after the value but not counted in the length.
        EXPECT_EQ(0, buffer[length]);
    }
    // Too small: the size comes back, the buffer stays as it was.
    unsigned char small[4] = {'x', 'x', 'x', 'x'};
    uint64_t length = sizeof small;
    EXPECT_STATUS(PDF_ERR_FIELD_BUFFER, PDF_Document_Get_AcroForm_Field_Value(
                                            opened.document, U("Choice"), 6, small, &length, 1));
    // "Option B" needs 8 bytes, twice the room offered.
    EXPECT_EQ(8u, length);
    EXPECT_EQ('x', small[0]);

    OpenedDocument noForm(Pages(""), 0);
    ASSERT_STATUS_OK(noForm.status);
    // The failed call above left 8 in `length`, more than `small` holds, so the real capacity has
    // to be restored.
    length = sizeof small;
    EXPECT_STATUS(PDF_ERR_NO_FIELD, PDF_Document_Get_AcroForm_Field_Value(
                                        noForm.document, U("Name"), 4, small, &length, 1));
    // A document without a form merely lacks the field, but a Fields that is no array, or one with
    // an element that is no field, is an error of the form itself.
    OpenedDocument badFields(Pages("/AcroForm<</Fields 5>>"), 0);
    ASSERT_STATUS_OK(badFields.status);
    EXPECT_STATUS(PDF_ERR_ACROFORM, PDF_Document_Get_AcroForm_Field_Value(
                                        badFields.document, U("Name"), 4, small, &length, 1));
    OpenedDocument badField(Pages("/AcroForm<</Fields[7]>>"), 0);
    ASSERT_STATUS_OK(badField.status);
    EXPECT_STATUS(PDF_ERR_ACROFORM, PDF_Document_Get_AcroForm_Field_Value(
                                        badField.document, U("Name"), 4, small, &length, 1));
}

TEST(PdfViewerSettings, DefaultLanguage) {
    // A capacity of exactly 5 is enough for "en-US", so no room for a terminating zero is
    // required. With 2 the needed size 5 is reported and the buffer keeps its x filling. Without a
    // usable Lang the length becomes 0. Object 4 is the string (fr), which tests a Lang given by
    // reference.
    const struct {
        std::string catalog;
        uint64_t capacity;
        long status;
        uint64_t length;
        std::string value;
    } rows[] = {
        {"/Lang(en-US)", 16, 0, 5, "en-US"},
        {"/Lang(en-US)", 5, 0, 5, "en-US"},
        {"/Lang(en-US)", 2, PDF_ERR_FIELD_BUFFER, 5, "xx"},
        {"/Lang 4 0 R", 16, 0, 2, "fr"},
        {"", 16, PDF_ERR_NO_LANG, 0, ""},
        {"/Lang/en", 16, PDF_ERR_LANG_KIND, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.catalog + " capacity " + std::to_string(row.capacity));
        OpenedDocument opened(Pages(row.catalog, 1, {"(fr)"}), 0);
        ASSERT_STATUS_OK(opened.status);
        unsigned char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        uint64_t length = row.capacity;
        EXPECT_STATUS(row.status,
                      PDF_Document_Get_Default_Language(opened.document, buffer, &length));
        EXPECT_EQ(row.length, length);
        // Compares only as many bytes as the row expects; the "xx" row thereby checks that the two
        // bytes offered were not written, and rows with an empty value compare nothing.
        EXPECT_EQ(row.value, std::string(reinterpret_cast<char*>(buffer), row.value.size()));
        uint64_t size = 0;
        if (row.status == 0) {
            // Without a buffer the call succeeds and returns just the size, even though the length
            // passed in is 0.
            EXPECT_STATUS_OK(PDF_Document_Get_Default_Language(opened.document, nullptr, &size));
            EXPECT_EQ(row.length, size);
        }
    }
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Document_Get_Default_Language(nullptr, nullptr, nullptr));
}

}  // namespace

// Labels i, ii, then A-1, A-2 from the third page; qpdf reads them back per
// page. Count 0 removes them; a style numbered from 0 is refused, and a dead
// handle answers -1.
TEST(PdfViewerSettings, PageLabelsReadInQpdf) {
    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    OpenedDocument opened(Pages("", 4), 0);
    ASSERT_STATUS_OK(opened.status);
    // Each entry gives the index of the first page it covers, the style, the prefix and the
    // starting number. An entry runs until the next one begins, so the first covers pages 0 and 1
    // and the second pages 2 and 3.
    const PDF_Page_Label_S labels[] = {{0, 'r', "", 1}, {2, 'D', "A-", 1}};
    ASSERT_STATUS_OK(PDF_Document_Set_Page_Labels(opened.document, labels, 2));
    ByteSink sink;
    ASSERT_STATUS_OK(PDF_Document_Export_Document(opened.document, pdftest::WriteBytes, &sink));
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("labels.pdf");
    paperon::test::writeFile(path, sink.bytes);
    auto json = runCommand("qpdf --json --json-key=pagelabels '" + path + "'");
    // Spaces and line breaks are dropped so that the search does not depend on how qpdf lays out
    // its JSON. None of the expected labels contains a space.
    std::string compact;
    for (char c : json.output)
        if (c != ' ' && c != '\n') compact += c;
    EXPECT_NE(std::string::npos, compact.find(R"({"index":0,"label":{"/S":"/r","/St":1}})"))
        << json.output;
    EXPECT_NE(std::string::npos,
              compact.find(R"({"index":2,"label":{"/P":"u:A-","/S":"/D","/St":1}})"))
        << json.output;

    const PDF_Page_Label_S fromZero[] = {{0, 'D', "", 0}};
    EXPECT_STATUS(-33, PDF_Document_Set_Page_Labels(opened.document, fromZero, 1));
    // The array may be null because the count is 0. The labels set earlier are in the catalog
    // until this call, so the search below has something to miss.
    ASSERT_STATUS_OK(PDF_Document_Set_Page_Labels(opened.document, nullptr, 0));
    EXPECT_EQ(std::string::npos, CatalogText(opened.document).find("PageLabels"));
    EXPECT_STATUS(-1, PDF_Document_Set_Page_Labels(nullptr, labels, 2));
}
