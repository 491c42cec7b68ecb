// Link annotations from XML, as qpdf's JSON lists them on their pages and
// pdfinfo lists their URIs; the refused documents and missing pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outline/pdf_outline_test_support.h"

namespace {

using outlinetest::AddLinks;
using outlinetest::PagesPdf;
using pdftest::OpenedDocument;

// One line per annotation of each page, from qpdf's JSON (which sorts the
// keys): page index, then every entry, page references given as p<index>.
std::string QpdfLinks(const std::string& path) {
    // Page references become p<index>, which keeps the expected text free of object numbers.
    // /Annots and its entries may each be direct or a reference, so both are resolved when they
    // are strings. Booleans have their own branch because Python would print True instead of true.
    static const char* kScript = R"(
import json, sys
j = json.load(sys.stdin)
objects = j['qpdf'][1]
pages = [p['object'] for p in j['pages']]
def value(ref): return objects['obj:' + ref]['value']
def show(v):
    if isinstance(v, str) and v in pages: return 'p%d' % pages.index(v)
    if isinstance(v, list): return '[' + ' '.join(show(x) for x in v) + ']'
    if v is None: return 'null'
    if isinstance(v, bool): return 'true' if v else 'false'
    if isinstance(v, dict): return '<<' + ' '.join(k + ' ' + show(v[k]) for k in v) + '>>'
    return str(v)
for i, ref in enumerate(pages):
    annots = value(ref).get('/Annots', [])
    if isinstance(annots, str): annots = value(annots)
    for a in annots:
        d = value(a) if isinstance(a, str) else a
        print(i, ' '.join(k + ' ' + show(d[k]) for k in d))
)";
    // The script lands beside the PDF, so a PDF in a temporary folder takes it along when that
    // folder is removed.
    std::string script = path + ".links.py";
    paperon::test::writeFile(script, pdftest::Bytes(kScript));
    // Debian's interpreter first: a version manager's shim in PATH costs most of a second a start.
    static const std::string python = paperon::test::pythonWith("json");
    // The JSON goes straight into the script's standard input. The single quotes keep blanks in
    // the path together, so the path itself must hold no single quote.
    auto result =
        paperon::test::runCommand("qpdf --json '" + path + "' | " + python + " '" + script + "'");
    EXPECT_EQ(0, result.exitCode) << result.output;
    return result.output;
}

// The second location mixes number spellings on purpose: " 10", "20px" and "+30" must read as 10,
// 20 and 30. Border, colour, zoom and new window are each given on some links and left out on
// others, so the defaults are covered too.
const char* kLinks =
    "<annotations>\n"
    "  <linkAnnotationInternal borderWidth=\"1\" borderColor=\"#FF8000\">\n"
    "    <location page=\"0\" l=\"72\" t=\"72\" r=\"144\" b=\"144\"/>\n"
    "    <destination destPage=\"1\" destZoom=\"fitH\"/>\n"
    "  </linkAnnotationInternal>\n"
    "  <linkAnnotationExternal>\n"
    "    <location page=\"1\" l=\" 10\" t=\"20px\" r=\"+30\" b=\"40\"/>\n"
    "    <destination destFile=\"other.pdf\" destPage=\"3\" newWindow=\"true\" "
    "destZoom=\"fit\"/>\n"
    "  </linkAnnotationExternal>\n"
    "  <linkAnnotationURI borderWidth=\"3\">\n"
    "    <location page=\"1\" l=\"100\" t=\"100\" r=\"200\" b=\"120\"/>\n"
    "    <destination uri=\"https://example.com/x?a=1&amp;b=2\"/>\n"
    "  </linkAnnotationURI>\n"
    "  <linkAnnotationInternal>\n"
    "    <location page=\"1\" l=\"0\" t=\"0\" r=\"612\" b=\"792\"/>\n"
    "    <destination destPage=\"0\"/>\n"
    "  </linkAnnotationInternal>\n"
    "</annotations>\n";

// XML measures down from the top, PDF up from the bottom. On a page 792 high, t=72 and b=144
// become 720 and 648, so the Rect is [72 648 144 720].
TEST(PdfLinkXml, LinksLandOnTheirPagesMeasuredFromTheTopLeft) {
    OpenedDocument opened(PagesPdf(2), 0);
    ASSERT_EQ(0L, opened.status);
    ASSERT_EQ(0L, AddLinks(opened.document, kLinks));
    paperon::test::ScopedTempDir dir;
    std::string path = outlinetest::Save(opened.document, dir, "links.pdf");
    // An internal target becomes a reference to the page, but one in another file stays the plain
    // number 3. The colour's 0x80 is 128/255, written 0.502. Without a border width the Border is
    // [0 0 0], without a colour there is no /C, and without a zoom the target is /XYZ with three
    // nulls.
    EXPECT_EQ(
        "0 /A <</D [p1 /FitH null] /S /GoTo>> /Border [0 0 1] /C [1 0.502 0] /F 4 "
        "/Rect [72 648 144 720] /Subtype /Link /Type /Annot\n"
        "1 /A <</D [3 /Fit] /F u:other.pdf /NewWindow true /S /GoToR>> /Border [0 0 0] /F 4 "
        "/Rect [10 752 30 772] /Subtype /Link /Type /Annot\n"
        "1 /A <</S /URI /URI u:https://example.com/x?a=1&b=2>> /Border [0 0 3] /F 4 "
        "/Rect [100 672 200 692] /Subtype /Link /Type /Annot\n"
        "1 /A <</D [p0 /XYZ null null null] /S /GoTo>> /Border [0 0 0] /F 4 "
        "/Rect [0 0 612 792] /Subtype /Link /Type /Annot\n",
        QpdfLinks(path));
    // A second reader must find the URI with its &amp; turned into a plain '&', and qpdf's check
    // then covers the structure of the whole file.
    auto urls = paperon::test::runCommand("pdfinfo -url '" + path + "'");
    EXPECT_EQ(0, urls.exitCode) << urls.output;
    EXPECT_NE(std::string::npos, urls.output.find("https://example.com/x?a=1&b=2")) << urls.output;
    auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
}

TEST(PdfLinkXml, RefusedLinksAndMissingPages) {
    const std::string long513(513, 'u');
    struct Case {
        std::string xml;
        long status;
    };
    // Wraps one link of the given kind in its root element, so that a row shows only what matters
    // to it.
    auto link = [](const std::string& kind, const std::string& attributes,
                   const std::string& inner) {
        return "<annotations><" + kind + attributes + ">" + inner + "</" + kind + "></annotations>";
    };
    // A valid location on an existing page, so that a refusal comes from the part of the link that
    // varies.
    const std::string at = "<location page=\"0\" l=\"1\" t=\"1\" r=\"2\" b=\"2\"/>";
    // Most rows break one rule: a colour without '#', "Fit" for "fit", "yes" for a boolean, an
    // attribute that belongs to another kind of link, or characters above U+00FF. Well-formed
    // links whose page or target does not exist get their own statuses: the document has two
    // pages, so 5 and 9 are out of range.
    const std::vector<Case> cases = {
        {"<linkAnnotationURI/><annotations/>", PDF_ERR_OUTLINE_XML},
        {"<annotations><annotations/></annotations>", PDF_ERR_OUTLINE_XML},
        {"<annotations><location/></annotations>", PDF_ERR_OUTLINE_XML},
        {"<annotations><link/></annotations>", PDF_ERR_OUTLINE_XML},
        {link("linkAnnotationInternal", " borderColor=\"FF8000\"", at), PDF_ERR_OUTLINE_XML},
        {link("linkAnnotationInternal", "", at + "<destination destPage=\"0\" destZoom=\"Fit\"/>"),
         PDF_ERR_OUTLINE_XML},
        {link("linkAnnotationInternal", "",
              at + "<destination destPage=\"0\" newWindow=\"true\"/>"),
         PDF_ERR_OUTLINE_XML},
        {link("linkAnnotationExternal", "", at + "<destination newWindow=\"yes\"/>"),
         PDF_ERR_OUTLINE_XML},
        {link("linkAnnotationURI", "", at + "<destination destPage=\"0\"/>"), PDF_ERR_OUTLINE_XML},
        {link("linkAnnotationInternal", "", at + "<destination uri=\"http://x\"/>"),
         PDF_ERR_OUTLINE_XML},
        {link("linkAnnotationURI", "", at + "<destination uri=\"" + long513 + "\"/>"),
         PDF_ERR_OUTLINE_XML},
        {link("linkAnnotationURI", "", at + "<destination uri=\"http://x/\xE2\x82\xAC\"/>"),
         PDF_ERR_OUTLINE_XML},
        {link("linkAnnotationExternal", "", at + "<destination destFile=\"\xC5\x81.pdf\"/>"),
         PDF_ERR_OUTLINE_XML},
        // Without destPage an internal link aims at page base minus 1.
        {link("linkAnnotationInternal", "", at), PDF_ERR_LINK_NO_TARGET},
        {link("linkAnnotationInternal", "", at + "<destination destPage=\"5\"/>"),
         PDF_ERR_LINK_NO_TARGET},
        {link("linkAnnotationURI", "", "<location page=\"9\"/><destination uri=\"http://x\"/>"),
         PDF_ERR_LINK_NO_PAGE},
        {"<annotations>", PDF_ERR_OUTLINE_XML},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        // Each row gets a fresh document, so links added by an earlier row cannot affect its
        // status.
        OpenedDocument opened(PagesPdf(2), 0);
        ASSERT_EQ(0L, opened.status);
        EXPECT_EQ(c.status, AddLinks(opened.document, c.xml));
    }
}

// The last argument, 1, is added to the page numbers: location 0 lands on index 1 and destPage 1
// on index 2. The second link's page 2 becomes index 3, which three pages do not have, so the call
// fails there.
TEST(PdfLinkXml, LinksBeforeAFailureStayAndThePageBaseCounts) {
    OpenedDocument opened(PagesPdf(3), 0);
    ASSERT_EQ(0L, opened.status);
    EXPECT_EQ(PDF_ERR_LINK_NO_PAGE,
              AddLinks(opened.document,
                       "<annotations>"
                       "<linkAnnotationInternal><location page=\"0\" r=\"10\" b=\"10\"/>"
                       "<destination destPage=\"1\"/></linkAnnotationInternal>"
                       "<linkAnnotationURI><location page=\"2\"/>"
                       "<destination uri=\"http://late/\"/></linkAnnotationURI>"
                       "</annotations>",
                       1));
    paperon::test::ScopedTempDir dir;
    // The first link is in the saved file although the call returned an error. Its missing l and t
    // count as 0, so b=10 gives a lower edge of 792 - 10 = 782.
    EXPECT_EQ(
        "1 /A <</D [p2 /XYZ null null null] /S /GoTo>> /Border [0 0 0] /F 4 "
        "/Rect [0 782 10 792] /Subtype /Link /Type /Annot\n",
        QpdfLinks(outlinetest::Save(opened.document, dir, "based.pdf")));
}

}  // namespace
