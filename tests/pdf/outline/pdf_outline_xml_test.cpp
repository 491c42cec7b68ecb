// Outline XML: imported items as pikepdf and mutool read them from the
// written file, the export byte for byte (and well-formed for xmllint), the
// refused documents, single items, and an export whose sink stops taking bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outline/pdf_outline_test_support.h"

namespace {

using outlinetest::AddOutlines;
using outlinetest::PagesPdf;
using outlinetest::PikeOutline;
using outlinetest::WriteXml;
using outlinetest::XmlSource;
using pdftest::OpenedDocument;

// Exactly what the export writes before the first item. Tests of a failed export compare with this
// alone, because an item that is refused leaves the head already written.
const char* kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n\n"
    "<outlines xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:noNamespaceSchemaLocation=\"kvPdfBookmarks.xsd\">\n";

// Serves both as input for the import and as the expected output of the export, so a change here
// alters both sides of the tests. With no items it is the export of an empty outline.
std::string Doc(const std::string& items) { return kHead + items + "</outlines>\n"; }

// Every feature of the vocabulary in the form the export writes.
const std::string kCanonical = Doc(
    "    <outline title=\"Chapter 1 &amp; more\" bold=\"true\" italic=\"true\" color=\"#FF8000\" "
    "destPage=\"0\">\n"
    "        <outline title=\"Section 1.1\" italic=\"true\" destPage=\"1\" destZoom=\"fit\"/>\n"
    "        <outline title=\"Section &lt;1.2&gt; &quot;q&quot;\" destPage=\"2\" "
    "destZoom=\"fitH\"/>\n"
    "    </outline>\n"
    "    <outline title=\"Closed\" collapsed=\"true\" destPage=\"3\" destZoom=\"fitV\">\n"
    "        <outline title=\"Inside\" color=\"#0000FF\" destPage=\"4\"/>\n"
    "        <outlineURI title=\"Web\" URI=\"https://example.com/a?b=1&amp;c=2\"/>\n"
    "    </outline>\n"
    "    <outlineRemote title=\"Other file\" destFile=\"doc.pdf\" newWindow=\"true\" "
    "destPage=\"3\"/>\n"
    "    <outline title=\"Gr\xC3\xBC\xC3\x9F"
    "e \xE2\x82\xAC\"/>\n");

// The exact comparison works because kCanonical keeps the attribute order of the export and leaves
// out what the export leaves out, such as false flags and the zoom of an item that has none.
TEST(PdfOutlineXml, ImportThenExportGivesTheSameBytes) {
    OpenedDocument opened(PagesPdf(6), 0);
    ASSERT_EQ(0L, opened.status);
    // Pieces of 7 bytes: elements and characters split across reads.
    XmlSource source{kCanonical, 7};
    // Mode 1 on a document that has no outline yet; with offset 0 the destinations 0 to 4 all lie
    // within the six pages.
    ASSERT_EQ(0L, PDF_Document_Add_Outlines(opened.document, XmlSource::Read, &source, 0, 1));
    long status = 1;
    std::string written = WriteXml(opened.document, &status);
    ASSERT_EQ(0L, status);
    EXPECT_EQ(kCanonical, written);

    paperon::test::ScopedTempDir dir;
    std::string xml = dir.file("outline.xml");
    paperon::test::writeFile(xml, pdftest::Bytes(written));
    auto lint = paperon::test::runCommand("xmllint --noout '" + xml + "'");
    EXPECT_EQ(0, lint.exitCode) << lint.output;

    std::string path = outlinetest::Save(opened.document, dir, "outlined.pdf");
    // The root counts Chapter 1, its two sections, Closed, Other file and the last item, which
    // makes 6; the two items inside Closed are hidden and appear as -2. In F, 1 is italic and 2 is
    // bold, so 3 is both. The colour part 80 hex is 128 / 255, stored as 0.502.
    EXPECT_EQ(
        "root 6\n"
        "Chapter 1 & more|GoTo:0|2|C=1,0.502,0|F=3\n"
        "  Section 1.1|GoTo:1|-|F=1\n"
        "  Section <1.2> \"q\"|GoTo:2|-\n"
        "Closed|GoTo:3|-2\n"
        "  Inside|GoTo:4|-|C=0,0,1\n"
        "  Web|URI:https://example.com/a?b=1&c=2|-\n"
        "Other file|GoToR:n3|-\n"
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC|-|-\n",
        PikeOutline(path));
    // mutool: - open with children, + closed, | leaf; pages counted from 1.
    auto shown = paperon::test::runCommand("mutool show '" + path + "' outline");
    ASSERT_EQ(0, shown.exitCode) << shown.output;
    // Each pattern starts and ends with a newline so that it matches a whole line, and a newline
    // is put before the output so that its first line can match too. An item without destZoom
    // shows nan, as its destination leaves the view open.
    for (const char* line :
         {"\n-\t\"Chapter 1 & more\"\t#page=1&zoom=nan,nan,nan\n",
          "\n|\t\t\"Section 1.1\"\t#page=2&view=Fit\n", "\n+\t\"Closed\"\t#page=4&view=FitV\n",
          "\n|\t\t\"Inside\"\t#page=5&zoom=nan,nan,nan\n",
          "\n|\t\"Other file\"\tfile://doc.pdf#page=4\n"})
        EXPECT_NE(std::string::npos, ("\n" + shown.output).find(line)) << line << "\n"
                                                                       << shown.output;
}

// With offset 2, page 0 becomes 2, page 2 becomes 4, the last of five, and page 7 becomes 9. The
// child and grandchild would land on pages 2 and 3, which exist, yet they go with their parent.
TEST(PdfOutlineXml, ImportedItemsGoToTheirPagesPlusTheOffset) {
    OpenedDocument opened(PagesPdf(5), 0);
    ASSERT_EQ(0L, opened.status);
    // Page 9 does not exist: its item goes with its children, silently.
    ASSERT_EQ(0L, AddOutlines(opened.document,
                              Doc("<outline title=\"A\" destPage=\"0\"/>"
                                  "<outline title=\"gone\" destPage=\"7\">"
                                  "<outline title=\"child\" destPage=\"0\">"
                                  "<outline title=\"grandchild\" destPage=\"1\"/></outline>"
                                  "</outline>"
                                  "<outline title=\"B\" destPage=\"2\" destZoom=\"fit\"/>"),
                              2));
    paperon::test::ScopedTempDir dir;
    EXPECT_EQ("root 2\nA|GoTo:2|-\nB|GoTo:4|-\n",
              PikeOutline(outlinetest::Save(opened.document, dir, "offset.pdf")));
}

// In the third case B shows b1 and counts 1. A shows B, b1 and C and counts 3. C is closed over
// two items and holds -2. The root sees A, B, b1, C and D, which makes 5.
TEST(PdfOutlineXml, CountsFollowTheCollapsedState) {
    struct Case {
        const char* xml;
        const char* outline;
    };
    const Case cases[] = {
        {"<outline title=\"A\" collapsed=\"true\"><outline title=\"a1\"/><outline title=\"a2\"/>"
         "</outline>",
         // The root counts only when a new item is open.
         "root -\nA|-|-2\n  a1|-|-\n  a2|-|-\n"},
        {"<outline title=\"A\"><outline title=\"a1\"/><outline title=\"a2\"/></outline>",
         "root 3\nA|-|2\n  a1|-|-\n  a2|-|-\n"},
        // Open ancestors grow with every visible descendant; a closed one stops them.
        {"<outline title=\"A\"><outline title=\"B\"><outline title=\"b1\"/></outline>"
         "<outline title=\"C\" collapsed=\"1\"><outline title=\"c1\"/><outline title=\"c2\"/>"
         "</outline></outline><outline title=\"D\"/>",
         "root 5\nA|-|3\n  B|-|1\n    b1|-|-\n  C|-|-2\n    c1|-|-\n    c2|-|-\nD|-|-\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        // These documents start without an outline, so the import creates the root as well, here
        // with the default mode 2 of AddOutlines.
        OpenedDocument opened(PagesPdf(1), 0);
        ASSERT_EQ(0L, opened.status);
        ASSERT_EQ(0L, AddOutlines(opened.document, Doc(c.xml)));
        paperon::test::ScopedTempDir dir;
        EXPECT_EQ(c.outline, PikeOutline(outlinetest::Save(opened.document, dir, "c.pdf")));
    }
}

// Page 3 is accepted although this document has a single page, since it is a page of the other
// file. For the same reason it is written as a number and not as a reference to a page object.
TEST(PdfOutlineXml, RemoteItemsAreGoToRActions) {
    OpenedDocument opened(PagesPdf(1), 0);
    ASSERT_EQ(0L, opened.status);
    ASSERT_EQ(0L,
              AddOutlines(opened.document, Doc("<outlineRemote title=\"R\" destFile=\"doc.pdf\" "
                                               "destPage=\"3\"/>")));
    paperon::test::ScopedTempDir dir;
    std::string path = outlinetest::Save(opened.document, dir, "remote.pdf");
    auto shown = paperon::test::runCommand(
        paperon::test::pythonWith("pikepdf") +
        " -c \"import pikepdf,sys; a=pikepdf.open(sys.argv[1]).Root.Outlines.First.A; "
        "print(a.S, a.F, a.NewWindow, int(a.D[0]), a.D[1], list(a.D)[2:])\" '" +
        path + "'");
    // Without a newWindow attribute the entry is still written, as False. Without destZoom the
    // destination is XYZ with three nulls, which leaves position and zoom to the viewer.
    EXPECT_EQ("/GoToR doc.pdf False 3 /XYZ [None, None, None]\n", shown.output);
}

// The cases cover values outside the vocabulary, elements in the wrong place, attributes that
// belong to another kind of item, and text that is too long or cannot be stored. Flags are strict:
// true and 1 are taken in other tests, while TRUE and yes are refused here. The euro sign is
// refused in a file name and a URI, though a title may hold it.
TEST(PdfOutlineXml, RefusedDocumentsGive252) {
    const std::string longTitle(513, 'x');
    const std::vector<std::string> refused = {
        Doc("<outline title=\"a\" destPage=\"0\" destZoom=\"fitR\"/>"),
        Doc("<outline title=\"a\" color=\"red\"/>"),
        Doc("<outlines/>"),
        "<outline title=\"before the root\"/>",
        Doc("<bookmark title=\"a\"/>"),
        Doc("<outline title=\"a\" destFile=\"x.pdf\"/>"),
        Doc("<outline title=\"a\" URI=\"http://x\"/>"),
        Doc("<outlineRemote title=\"a\" destFile=\"x.pdf\" newWindow=\"yes\"/>"),
        Doc("<outline title=\"a\" destPage=\"-1\"/>"),
        Doc("<outline title=\"a\" destPage=\"1x\"/>"),
        Doc("<outline title=\"a\" bold=\"TRUE\"/>"),
        Doc("<outline title=\"" + longTitle + "\"/>"),
        Doc("<outlineRemote title=\"a\" destFile=\"\xE2\x82\xAC.pdf\"/>"),
        Doc("<outlineURI title=\"a\" URI=\"http://x/\xE2\x82\xAC\"/>"),
        // Cut short: the items seen so far stay, but the import is no success.
        std::string(kHead) + "<outline title=\"a\">",
        "not XML at all",
    };
    for (const auto& xml : refused) {
        SCOPED_TRACE(xml);
        // A new document for each case, because a refused import can leave items behind that would
        // carry over into the next one.
        OpenedDocument opened(PagesPdf(2), 0);
        ASSERT_EQ(0L, opened.status);
        EXPECT_EQ(PDF_ERR_OUTLINE_XML, AddOutlines(opened.document, xml));
    }
}

// Each entity names the one before it ten times, so lol9 would grow to 10 to the 9th copies of a
// three-letter word, about 3 GB. The import has to stop at the declarations, before anything
// refers to them.
TEST(PdfOutlineXml, EntityDeclarationsAreRefusedBeforeAnyExpansion) {
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE outlines [\n <!ENTITY lol \"lol\">\n";
    for (int i = 1; i <= 9; ++i)
        laughs += " <!ENTITY lol" + std::to_string(i) + " \"" + [&] {
            // Ten references to the level below. Level 1 refers to plain lol, which has no number,
            // and level 5 refers to lol4.
            std::string ten;
            for (int k = 0; k < 10; ++k)
                ten += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
            return ten;
        }() + "\">\n";
    // The run of spaces makes the text much longer than one read, which XmlSource holds to at most
    // 512 bytes. Only so does a single call prove that the rest was left unread.
    laughs += "]>\n<outlines><outline title=\"&lol9;\"/>" + std::string(4000, ' ') + "</outlines>";
    OpenedDocument opened(PagesPdf(1), 0);
    ASSERT_EQ(0L, opened.status);
    XmlSource source{laughs};
    EXPECT_EQ(PDF_ERR_OUTLINE_XML,
              PDF_Document_Add_Outlines(opened.document, XmlSource::Read, &source, 0, 2));
    // The first piece already ends it; nothing of the rest is read.
    EXPECT_EQ(1u, source.calls);
    long status = 1;
    // The refusal came after the outline root was made, so the export now succeeds with an empty
    // list. A document without a root would answer PDF_ERR_ARGUMENT instead.
    EXPECT_EQ(Doc(""), WriteXml(opened.document, &status));
    EXPECT_EQ(0L, status);

    // The same through the link reader.
    std::string links = laughs;
    // Keeps the declarations and swaps everything from the root element on for an annotations
    // element, so the link reader meets the same entities.
    links.replace(links.find("<outlines>"), std::string::npos, "<annotations>&lol9;</annotations>");
    XmlSource linkSource{links};
    EXPECT_EQ(PDF_ERR_OUTLINE_XML,
              PDF_Document_Add_Annotations(opened.document, XmlSource::Read, &linkSource, 0));
}

// An imported item gets a C entry only if its XML names a colour, whereas an item added through
// the structure gets one even for black, where the field is simply 0.
TEST(PdfOutlineXml, SingleItemsAlwaysCarryTheirColour) {
    OpenedDocument opened(PagesPdf(3), 0);
    ASSERT_EQ(0L, opened.status);
    PDF_Outline_Item_S orange{};
    orange.title = "Orange";
    orange.colour = 0xFF8000;
    orange.destinationPage = 1;
    // The numbers show up again in the export below: 2 comes out as fitH and 3 as fitV.
    orange.zoom = 2;
    orange.bold = 1;
    ASSERT_EQ(0L, PDF_Document_Add_Outline(opened.document, &orange, 1));
    PDF_Outline_Item_S black{};
    black.title = "Black";
    // A page of -1 gives an item without any target. Leaving the field at 0 would mean the first
    // page.
    black.destinationPage = -1;
    ASSERT_EQ(0L, PDF_Document_Add_Outline(opened.document, &black, 2));
    PDF_Outline_Item_S web{};
    // Kind 0, the value of a zeroed structure, is a page item, 1 is a remote file and 2 is a URI.
    // The kind decides which of the other fields are used.
    web.kind = 2;
    web.title = "Web";
    web.uri = "https://example.com/";
    web.colour = 0x00FF00;
    ASSERT_EQ(0L, PDF_Document_Add_Outline(opened.document, &web, 2));
    PDF_Outline_Item_S remote{};
    remote.kind = 1;
    remote.title = "Remote";
    remote.destinationFile = "x.pdf";
    // Page 7 is beyond this document of three pages but is accepted, as it counts pages of x.pdf.
    remote.destinationPage = 7;
    remote.newWindow = 1;
    remote.zoom = 3;
    ASSERT_EQ(0L, PDF_Document_Add_Outline(opened.document, &remote, 2));
    // With a root, a mode other than 1 and 2 is refused.
    EXPECT_EQ(PDF_ERR_OUTLINE_NAMED_DEST, PDF_Document_Add_Outline(opened.document, &black, 3));

    paperon::test::ScopedTempDir dir;
    // The items stand in the order they were added, each after the last one. The refused fourth
    // call left no trace, so the root counts 4.
    EXPECT_EQ(
        "root 4\n"
        "Orange|GoTo:1|-|C=1,0.502,0|F=2\n"
        "Black|-|-|C=0,0,0\n"
        "Web|URI:https://example.com/|-|C=0,1,0\n"
        "Remote|GoToR:n7|-|C=0,0,0\n",
        PikeOutline(outlinetest::Save(opened.document, dir, "single.pdf")));
    long status = 1;
    // Black and Remote carry the colour 0 0 0 in the file, but the export writes no color
    // attribute for them. Importing this XML again would therefore not bring their C entries back.
    EXPECT_EQ(Doc("    <outline title=\"Orange\" bold=\"true\" color=\"#FF8000\" destPage=\"1\" "
                  "destZoom=\"fitH\"/>\n"
                  "    <outline title=\"Black\"/>\n"
                  "    <outlineURI title=\"Web\" color=\"#00FF00\" URI=\"https://example.com/\"/>\n"
                  "    <outlineRemote title=\"Remote\" destFile=\"x.pdf\" newWindow=\"true\" "
                  "destPage=\"7\" destZoom=\"fitV\"/>\n"),
              WriteXml(opened.document, &status));
    EXPECT_EQ(0L, status);
}

// Each description has one thing wrong: a kind beyond 2, a null title, or a title, URI or file
// name of 513 characters. The others are filled in far enough that the refusal can be traced to
// that one field.
TEST(PdfOutlineXml, SingleItemDescriptionsAreChecked) {
    OpenedDocument opened(PagesPdf(1), 0);
    ASSERT_EQ(0L, opened.status);
    // The structures below hold plain pointers into this string, so it has to outlive the calls
    // that read them.
    const std::string long513(513, 'y');
    PDF_Outline_Item_S kind{};
    kind.kind = 3;
    kind.title = "k";
    PDF_Outline_Item_S untitled{};
    PDF_Outline_Item_S longTitle{};
    longTitle.title = long513.c_str();
    PDF_Outline_Item_S longUri{};
    longUri.kind = 2;
    longUri.title = "u";
    longUri.uri = long513.c_str();
    PDF_Outline_Item_S longFile{};
    longFile.kind = 1;
    longFile.title = "f";
    longFile.destinationFile = long513.c_str();
    for (const auto* item : {&kind, &untitled, &longTitle, &longUri, &longFile})
        EXPECT_EQ(PDF_ERR_OUTLINE_ITEM, PDF_Document_Add_Outline(opened.document, item, 1));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Add_Outline(opened.document, nullptr, 1));
    // The kind of this item is wrong as well, so the answer shows that the handle is looked at
    // before the item.
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Add_Outline(nullptr, &kind, 1));
}

// These outlines are written by hand, not imported, so the export meets forms that the import does
// not produce, such as a page given by number, a file named under Unix only, and a FitBV view.
TEST(PdfOutlineXml, ExportReadsWhatFilesHold) {
    struct Case {
        const char* name;
        std::vector<std::string> items;
        long status;
        std::string xml;
    };
    // In the third case the colour parts are cut off, not rounded: 0.5 x 255 = 127.5 gives 7F and
    // 0.25 x 255 = 63.75 gives 3F. Count -1 becomes collapsed, F 2 becomes bold, FitBV becomes
    // fitV, and a false NewWindow is left out. Where a case expects an error the faulty item is
    // the first one, so the output stops after the head.
    const Case cases[] = {
        {"FitH destination to page 4",
         {"<< /Title (Q&A) /Parent 8 0 R /Dest [7 0 R /FitH 500] >>"},
         0,
         Doc("    <outline title=\"Q&amp;A\" destPage=\"4\" destZoom=\"fitH\"/>\n")},
        {"named destination",
         {"<< /Title (N) /Parent 8 0 R /Dest /chapter >>"},
         PDF_ERR_OUTLINE_NAMED_DEST,
         kHead},
        {"GoTo to a page number, UTF-16 title, closed parent",
         {"<< /Title <FEFF00480069> /Parent 8 0 R /Count -1 /First 10 0 R /Last 10 0 R "
          "/A << /S /GoTo /D [2 /Fit] >> /F 2 /C [0.5 0.25 1] >>",
          "<< /Title (\\(kid\\)\\tx) /Parent 9 0 R /A << /S /GoToR /F << /Unix (u.pdf) >> "
          "/D [1 /FitBV 3] /NewWindow false >> >>"},
         0,
         Doc("    <outline title=\"Hi\" bold=\"true\" color=\"#7F3FFF\" collapsed=\"true\" "
             "destPage=\"2\" destZoom=\"fit\">\n"
             "        <outlineRemote title=\"(kid)&#9;x\" destFile=\"u.pdf\" destPage=\"1\" "
             "destZoom=\"fitV\"/>\n"
             "    </outline>\n")},
        {"title missing",
         {"<< /Parent 8 0 R /Dest [3 0 R /Fit] >>"},
         PDF_ERR_OUTLINE_MISSING,
         kHead},
        {"title no string", {"<< /Title 5 /Parent 8 0 R >>"}, PDF_ERR_OUTLINE_KIND, kHead},
        {"colour of two", {"<< /Title (c) /C [1 0] >>"}, PDF_ERR_OUTLINE_ENTRY, kHead},
        {"remote without a file name",
         {"<< /Title (r) /A << /S /GoToR /F << /UF (u.pdf) >> /D [0 /Fit] >> >>"},
         PDF_ERR_OUTLINE_ENTRY,
         kHead},
        // Items in a ring are written once each.
        {"sibling ring",
         {"<< /Title (one) /Parent 8 0 R /Next 10 0 R >>",
          "<< /Title (two) /Parent 8 0 R /Next 9 0 R >>"},
         0,
         Doc("    <outline title=\"one\"/>\n    <outline title=\"two\"/>\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Five pages take objects 3 to 7, so this root is 8 and the items of a case start at 9. It
        // has no Count and no Last, and the export does without them.
        std::vector<std::string> items = {"<< /Type /Outlines /First 9 0 R >>"};
        items.insert(items.end(), c.items.begin(), c.items.end());
        OpenedDocument opened(PagesPdf(5, items, " /Outlines 8 0 R"), 0);
        ASSERT_EQ(0L, opened.status);
        long status = 1;
        EXPECT_EQ(c.xml, WriteXml(opened.document, &status));
        EXPECT_EQ(c.status, status);
    }
}

// A -500 the file's data leads to says which object is wrong and why, through
// the library and in the command's one line.
TEST(PdfOutlineXml, ExportRefusalsSayWhatInTheFileIsWrong) {
    struct Case {
        const char* name;
        // Added to the catalog. The first case leaves it empty to have no outline at all, and the
        // second names an object that is not in the file.
        std::string catalogExtra;
        std::vector<std::string> extra;  // objects 8 on
        std::string message;
    };
    const Case cases[] = {
        {"no outline", "", {}, "The document has no outline: its catalog has no Outlines entry."},
        {"Outlines names a missing object",
         " /Outlines 99 0 R",
         {},
         "The catalog's Outlines entry does not refer to an object the file holds."},
        {"outline root no dictionary",
         " /Outlines 8 0 R",
         {"[1 2 3]"},
         "The outline root, object 8, is not a dictionary."},
        {"destination names a missing object",
         " /Outlines 8 0 R",
         {"<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>",
          "<< /Title (a) /Parent 8 0 R /Dest [77 0 R /Fit] >>"},
         "Outline item 9: its destination names object 77, which the file does not hold."},
        {"GoTo action without D",
         " /Outlines 8 0 R",
         {"<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>",
          "<< /Title (a) /Parent 8 0 R /A << /S /GoTo >> >>"},
         "Outline item 9: its action is neither URI nor GoToR and has no destination (D)."},
        {"Named action, which has no D",
         " /Outlines 8 0 R",
         {"<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>",
          "<< /Title (a) /Parent 8 0 R /A << /S /Named /N /NextPage >> >>"},
         "Outline item 9: its action is neither URI nor GoToR and has no destination (D)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedDocument opened(PagesPdf(5, c.extra, c.catalogExtra), 0);
        ASSERT_EQ(0L, opened.status);
        long status = 1;
        WriteXml(opened.document, &status);
        // The status is the same for all six cases, so only the logged message tells them apart.
        EXPECT_EQ(PDF_ERR_ARGUMENT, status);
        EXPECT_TRUE(opened.Logged(c.message)) << opened.log.messages.size() << " messages";
    }

    paperon::test::ScopedTempDir dir;
    const std::string path = dir.file("dangling.pdf");
    // Picks the case of the missing page object by its position, so an entry put before it in the
    // table would change what the command is run on.
    const std::string bytes = PagesPdf(5, cases[3].extra, cases[3].catalogExtra);
    paperon::test::writeFile(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    // The path goes to the shell without quotes, so it must hold no spaces. The command has to
    // fail and to print the path, the library's message and the status in one piece.
    const auto run = paperon::test::runCommand(paperon::test::toolPath() + " pdf outline " + path);
    EXPECT_NE(0, run.exitCode);
    EXPECT_NE(std::string::npos, run.output.find("cannot write the outline of " + path + ": " +
                                                 cases[3].message + " (status -500)"))
        << run.output;
}

// Takes whole writes until call `failAt`, which takes one byte less.
struct ShortSink {
    size_t calls = 0;
    // By default no call gets this far, so every write is taken whole. Calls count from 1.
    size_t failAt = SIZE_MAX;
    std::string text;
    static size_t Write(const void* buffer, uint64_t offset, size_t count, void* user) {
        auto* self = static_cast<ShortSink*>(user);
        ++self->calls;
        // The export has to write front to back without gaps: each offset equals the number of
        // bytes taken so far.
        EXPECT_EQ(self->text.size(), offset);
        size_t n = self->calls == self->failAt ? count - 1 : count;
        self->text.append(static_cast<const char*>(buffer), n);
        return n;
    }
};

// A first export with a patient sink counts the writes, and then each of them is cut short once.
// The content does not change in between, so the same number of writes can be expected every time.
TEST(PdfOutlineXml, AShortWriteEndsTheExport) {
    OpenedDocument opened(PagesPdf(6), 0);
    ASSERT_EQ(0L, opened.status);
    ASSERT_EQ(0L, AddOutlines(opened.document, kCanonical));
    ShortSink whole;
    ASSERT_EQ(0L, PDF_Document_Write_Outlines(opened.document, ShortSink::Write, &whole));
    ASSERT_EQ(kCanonical, whole.text);
    for (size_t n = 1; n <= whole.calls; ++n) {
        SCOPED_TRACE(n);
        ShortSink sink;
        sink.failAt = n;
        EXPECT_EQ(PDF_ERR_SHORT_WRITE,
                  PDF_Document_Write_Outlines(opened.document, ShortSink::Write, &sink));
        // No further write may follow the short one, or the sink would have counted more than n
        // calls.
        EXPECT_EQ(n, sink.calls);
        // Whatever was taken must be an exact beginning of the full text, including the part of
        // the write that was cut.
        EXPECT_EQ(kCanonical.substr(0, sink.text.size()), sink.text);
    }
}

// Without an outline not even the XML head is written, unlike an export that fails at an item and
// leaves the head behind.
TEST(PdfOutlineXml, DocumentsWithoutOutlinesOrHandles) {
    OpenedDocument opened(PagesPdf(1), 0);
    ASSERT_EQ(0L, opened.status);
    long status = 1;
    EXPECT_EQ("", WriteXml(opened.document, &status));
    EXPECT_EQ(PDF_ERR_ARGUMENT, status);
    // The null handle is reported before the sink, also null here, comes into play.
    EXPECT_EQ(PDF_ERR_BAD_HANDLE,
              PDF_Document_Write_Outlines(nullptr, pdftest::WriteBytes, nullptr));
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Fix_Missing_Outlines_Count(nullptr));
    XmlSource source{Doc("")};
    EXPECT_EQ(PDF_ERR_BAD_HANDLE,
              PDF_Document_Add_Outlines(nullptr, XmlSource::Read, &source, 0, 1));
}

}  // namespace
