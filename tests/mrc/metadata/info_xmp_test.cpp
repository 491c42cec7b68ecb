// Info entries and XMP packets through the engine PDF document handle: the
// id and encoding tables, texts in every encoding read back by pdfinfo,
// removal, the CreationDate stamp, the Producer of an export, and XMP set
// against add for the document and its page, checked with pdfinfo -meta and
// pikepdf.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "metadata/metadata_fixture.h"

namespace {

using metadata_test::AsBytes;
using metadata_test::AsText;
using metadata_test::Bytes;
using metadata_test::MetadataTest;
using metadata_test::Quote;
using metadata_test::RunTool;

const unsigned char* Data(const Bytes& bytes) { return bytes.data(); }
const unsigned char* Data(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// UTF-16 of an ASCII-and-Latin-1 text, big- or little-endian, with or without a mark.
Bytes Utf16(const std::u16string& text, bool big, bool mark) {
    Bytes out;
    if (mark) {
        out.push_back(big ? 0xFE : 0xFF);
        out.push_back(big ? 0xFF : 0xFE);
    }
    for (char16_t unit : text) {
        const auto high = static_cast<unsigned char>(unit >> 8);
        const auto low = static_cast<unsigned char>(unit & 0xFF);
        out.push_back(big ? high : low);
        out.push_back(big ? low : high);
    }
    return out;
}

// The value pdfinfo prints for `label` ("" when the line is missing).
std::string InfoLine(const std::string& pdfinfo, const std::string& label) {
    const std::string key = "\n" + label + ":";
    const size_t at = ("\n" + pdfinfo).find(key);
    if (at == std::string::npos) return "";
    size_t start = at + key.size() - 1;
    while (start < pdfinfo.size() && pdfinfo[start] == ' ') ++start;
    return pdfinfo.substr(start, pdfinfo.find('\n', start) - start);
}

std::string Packet(const std::string& description) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:t=\"http://example.org/paperon/test/\">" +
           description + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

std::string TitlePacket(const std::string& title) {
    return Packet("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title +
                  "</rdf:li></rdf:Alt></dc:title>");
}

std::string GetInfo(JPM_Handle_PDF_Document_S* handle, long id, long encoding = 1) {
    uint64_t length = 0;
    EXPECT_STATUS_OK(JPM_PDF_Document_Meta_Data_Get_Info_Length(handle, id, &length, encoding));
    std::string text(length, '\0');
    if (length == 0) return text;
    EXPECT_STATUS_OK(JPM_PDF_Document_Meta_Data_Get_Info(
        handle, id, reinterpret_cast<unsigned char*>(text.data()), &length, encoding));
    text.resize(length);
    return text;
}

std::string GetXmp(JPM_Handle_PDF_Document_S* handle, long target) {
    uint64_t length = 0;
    EXPECT_STATUS_OK(JPM_PDF_Document_Meta_Data_Get_XMP_Length(handle, target, &length));
    std::string text(length, '\0');
    if (length == 0) return text;
    EXPECT_STATUS_OK(JPM_PDF_Document_Meta_Data_Get_XMP(
        handle, target, reinterpret_cast<unsigned char*>(text.data()), &length));
    text.resize(length);
    return text;
}

// A small script for pikepdf, run on `path`; its standard output.
std::string Pikepdf(const std::string& script, const std::string& path) {
    const std::string python = paperon::test::pythonWith("pikepdf");
    EXPECT_FALSE(python.empty()) << "pikepdf is needed";
    return RunTool(python + " -c '" + script + "' " + Quote(path));
}

TEST_F(MetadataTest, InfoIdsAndEncodingsAnswerTheirTable) {
    JPM_Handle_PDF_Document_S* handle = OnePage(0);
    ASSERT_NE(nullptr, handle);
    const std::string text = "x";
    struct Row {
        long id;
        long set;
        long get;
    };
    const Row rows[] = {
        {8009, -3, -3}, {8010, 0, 0},  {8011, 0, 0},  {8012, 0, 0},  {8013, 0, 0},   {8014, 0, 0},
        {8015, 0, -3},  {8016, -3, 0}, {8017, -3, 0}, {8018, -3, 0}, {8019, -3, -3}, {0, -3, -3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_STATUS(row.set,
                      JPM_PDF_Document_Meta_Data_Set_Info(handle, row.id, Data(text), 1, 0));
        uint64_t length = 0;
        EXPECT_STATUS(row.get,
                      JPM_PDF_Document_Meta_Data_Get_Info_Length(handle, row.id, &length, 0));
        unsigned char buffer[64];
        length = sizeof(buffer);
        EXPECT_STATUS(row.get,
                      JPM_PDF_Document_Meta_Data_Get_Info(handle, row.id, buffer, &length, 0));
    }
    for (long encoding : {-1L, 3L, 100L}) {
        SCOPED_TRACE(encoding);
        EXPECT_STATUS(-330,
                      JPM_PDF_Document_Meta_Data_Set_Info(handle, 8010, Data(text), 1, encoding));
        uint64_t length = 0;
        EXPECT_STATUS(-330,
                      JPM_PDF_Document_Meta_Data_Get_Info_Length(handle, 8010, &length, encoding));
    }
    // A null buffer asks nothing; too small a buffer is refused with its own status.
    uint64_t length = 8;
    EXPECT_STATUS_OK(JPM_PDF_Document_Meta_Data_Get_Info(handle, 8010, nullptr, &length, 0));
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Add_Info(handle, 8010, "a longer title"));
    unsigned char small[4];
    length = sizeof(small);
    EXPECT_STATUS(-27, JPM_PDF_Document_Meta_Data_Get_Info(handle, 8010, small, &length, 0));
}

// Each entry set in another encoding; pdfinfo shows every one as the same
// UTF-8 text, and the reopened file gives it back in UTF-8 and UTF-16.
TEST_F(MetadataTest, InfoTextsInEveryEncodingReadBackInPdfinfo) {
    JPM_Handle_PDF_Document_S* handle = OnePage(0);
    ASSERT_NE(nullptr, handle);
    const std::u16string wide = u"Gr\u00FC\u00DFe \u00E9t\u00E9";
    const std::string utf8 =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xC3\xA9t\xC3\xA9";
    const std::string latin1 =
        "Gr\xFC\xDF"
        "e \xE9t\xE9";  // the same in PDFDocEncoding
    struct Row {
        long id;
        const char* label;
        Bytes text;
        long encoding;
    };
    const std::vector<Row> rows = {
        {8010, "Title", AsBytes(utf8), 1},
        {8011, "Author", AsBytes(latin1), 0},
        {8012, "Subject", Utf16(wide, true, true), 2},
        {8013, "Keywords", Utf16(wide, true, false), 2},
        {8014, "Creator", Utf16(wide, false, true), 2},  // little-endian behind FF FE
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Set_Info(handle, row.id, Data(row.text),
                                                             row.text.size(), row.encoding));
    }
    const std::string path = Save(handle, "info.pdf");
    const std::string info = RunTool("pdfinfo -enc UTF-8 " + Quote(path));
    JPM_Handle_PDF_Document_S* reopened = Open(paperon::test::readFile(path));
    ASSERT_NE(nullptr, reopened);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(utf8, InfoLine(info, row.label));
        EXPECT_EQ(utf8, GetInfo(reopened, row.id, 1));
        EXPECT_EQ(AsText(Utf16(wide, true, true)), GetInfo(reopened, row.id, 2));
    }
    RunTool("qpdf --check " + Quote(path));
}

// On a PDF/A document the Info entries and the XMP packet move together:
// Creator set shows in both, and an empty Creator leaves both.
TEST_F(MetadataTest, EmptyCreatorLeavesInfoAndXmp) {
    JPM_Handle_PDF_Document_S* handle = OnePage(5);
    ASSERT_NE(nullptr, handle);
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Add_Info(handle, 8014, "Scanner Seven"));
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Add_Info(handle, 8010, "Kept title"));
    const std::string with = Save(handle, "with.pdf");
    EXPECT_EQ("Scanner Seven", InfoLine(RunTool("pdfinfo " + Quote(with)), "Creator"));
    EXPECT_NE(std::string::npos,
              RunTool("pdfinfo -meta " + Quote(with)).find(">Scanner Seven</xmp:CreatorTool>"));

    JPM_Handle_PDF_Document_S* reopened = Open(paperon::test::readFile(with));
    ASSERT_NE(nullptr, reopened);
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Set_Info(reopened, 8014, Data(""), 0, 0));
    const std::string without = Save(reopened, "without.pdf");
    const std::string info = RunTool("pdfinfo " + Quote(without));
    EXPECT_EQ("", InfoLine(info, "Creator"));
    EXPECT_EQ("Kept title", InfoLine(info, "Title"));
    const std::string meta = RunTool("pdfinfo -meta " + Quote(without));
    EXPECT_EQ(std::string::npos, meta.find("Scanner Seven")) << meta;
    EXPECT_NE(std::string::npos, meta.find("Kept title")) << meta;
    EXPECT_EQ("2B\n", Pikepdf("import pikepdf,sys; "
                              "print(pikepdf.open(sys.argv[1]).open_metadata().pdfa_status)",
                              without));
}

// 8015 stamps CreationDate (and ModDate) with the current time; the other
// entries of a corpus file from 2012 stay as they were.
TEST_F(MetadataTest, CreationStampChangesOnlyTheDates) {
    JPM_Handle_PDF_Document_S* handle = OpenCorpus("pdf-corpus/11-pages.pdf");
    ASSERT_NE(nullptr, handle);
    const std::string producer = GetInfo(handle, 8016);
    const std::string created = GetInfo(handle, 8017);
    EXPECT_EQ("Apex PDFWriter", producer);
    ASSERT_NE(std::string::npos, created.find("2012")) << created;
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Set_Info(handle, 8015, nullptr, 0, 0));
    char year[8];
    const std::time_t now = std::time(nullptr);
    std::strftime(year, sizeof(year), "%Y", std::gmtime(&now));
    EXPECT_NE(std::string::npos, GetInfo(handle, 8017).find(std::string("D:") + year))
        << GetInfo(handle, 8017);
    EXPECT_NE(std::string::npos, GetInfo(handle, 8018).find(std::string("D:") + year));
    EXPECT_EQ(producer, GetInfo(handle, 8016));
    EXPECT_EQ("", GetInfo(handle, 8010));
}

// A document made here and exported names the engine as its Producer; the
// same file opened and exported again says it was recoded.
TEST_F(MetadataTest, ExportedProducerReadsBack) {
    JPM_Handle_PDF_Document_S* made = OnePage(0);
    ASSERT_NE(nullptr, made);
    JPM_Handle_PDF_Document_S* opened = Open(Export(made));
    ASSERT_NE(nullptr, opened);
    EXPECT_EQ(JPM_PDF_PRODUCER, GetInfo(opened, 8016, 0));
    JPM_Handle_PDF_Document_S* again = Open(Export(opened));
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(JPM_PDF_PRODUCER_RECODED, GetInfo(again, 8016, 0));
}

TEST_F(MetadataTest, XmpTargetsAndArgumentsAnswerTheirStatuses) {
    JPM_Handle_PDF_Document_S* handle = OnePage(0);
    ASSERT_NE(nullptr, handle);
    const std::string packet = TitlePacket("T");
    uint64_t length = 0;
    for (long target : {0L, 3L, -1L}) {
        SCOPED_TRACE(target);
        EXPECT_STATUS(
            -7, JPM_PDF_Document_Meta_Data_Set_XMP(handle, target, packet.data(), packet.size()));
        EXPECT_STATUS(
            -7, JPM_PDF_Document_Meta_Data_Add_XML(handle, target, packet.data(), packet.size()));
        EXPECT_STATUS(
            -7, JPM_PDF_Document_Meta_Data_Add_XMP(handle, target, packet.data(), packet.size()));
        EXPECT_STATUS(-7, JPM_PDF_Document_Meta_Data_Get_XMP_Length(handle, target, &length));
    }
    // Adding: a null packet is refused before the target, an empty one does nothing.
    EXPECT_STATUS(-2, JPM_PDF_Document_Meta_Data_Add_XMP(handle, 9, nullptr, 5));
    EXPECT_STATUS_OK(JPM_PDF_Document_Meta_Data_Add_XMP(handle, 9, packet.data(), 0));
    EXPECT_STATUS_OK(JPM_PDF_Document_Meta_Data_Get_XMP_Length(handle, 1, &length));
    EXPECT_EQ(0u, length);
    // A packet that is no XML is refused by the library, translated.
    const std::string broken = "<x:xmpmeta";
    EXPECT_STATUS(-338,
                  JPM_PDF_Document_Meta_Data_Set_XMP(handle, 1, broken.data(), broken.size()));
    // Too small a buffer: nothing copied, the size needed told.
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Set_XMP(handle, 2, packet.data(), packet.size()));
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Get_XMP_Length(handle, 2, &length));
    ASSERT_GT(length, 10u);
    std::string small(10, '#');
    uint64_t capacity = small.size();
    EXPECT_STATUS(-27, JPM_PDF_Document_Meta_Data_Get_XMP(
                           handle, 2, reinterpret_cast<unsigned char*>(small.data()), &capacity));
    EXPECT_EQ(length, capacity);
    EXPECT_EQ(std::string(10, '#'), small);
    // A page that does not exist.
    ASSERT_STATUS_OK(JPM_PDF_Document_Set_Page(handle, 7));
    EXPECT_STATUS(-5, JPM_PDF_Document_Meta_Data_Set_XMP(handle, 2, packet.data(), packet.size()));
}

// Setting the document's packet makes a new one and brings Info in line
// with it; adding merges into the packet there is.
TEST_F(MetadataTest, DocumentXmpSetReplacesAndAddMerges) {
    JPM_Handle_PDF_Document_S* handle = OnePage(0);
    ASSERT_NE(nullptr, handle);
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Add_Info(handle, 8010, "Info title"));
    const std::string first = Packet(
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Packet title</rdf:li>"
        "</rdf:Alt></dc:title><t:Marker>one</t:Marker>");
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Set_XMP(handle, 1, first.data(), first.size()));
    EXPECT_EQ("Packet title", GetInfo(handle, 8010));

    const std::string other = Packet("<t:Other>two</t:Other>");
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Add_XMP(handle, 1, other.data(), other.size()));
    std::string xmp = GetXmp(handle, 1);
    EXPECT_NE(std::string::npos, xmp.find(">one</t:Marker>")) << xmp;
    EXPECT_NE(std::string::npos, xmp.find(">two</t:Other>")) << xmp;
    const std::string merged = Save(handle, "merged.pdf");
    const std::string meta = RunTool("pdfinfo -meta " + Quote(merged));
    EXPECT_NE(std::string::npos, meta.find(">one</t:Marker>"));
    EXPECT_NE(std::string::npos, meta.find(">two</t:Other>"));
    EXPECT_EQ("Packet title", InfoLine(RunTool("pdfinfo " + Quote(merged)), "Title"));

    // A new packet: the old one's own properties are gone; what Info holds
    // comes back into it.
    const std::string third = Packet("<t:Other>three</t:Other>");
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Set_XMP(handle, 1, third.data(), third.size()));
    xmp = GetXmp(handle, 1);
    EXPECT_EQ(std::string::npos, xmp.find("t:Marker")) << xmp;
    EXPECT_NE(std::string::npos, xmp.find(">three</t:Other>")) << xmp;
    EXPECT_NE(std::string::npos, xmp.find("Packet title")) << xmp;
    RunTool("qpdf --check " + Save(handle, "replaced.pdf"));

    // No packet: the catalog loses its link.
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Set_XMP(handle, 1, nullptr, 0));
    EXPECT_EQ("", GetXmp(handle, 1));
}

// A new packet on a PDF/A document carries no claim of its own; the written
// file claims its level all the same, and keeps the new packet's values.
TEST_F(MetadataTest, NewPacketKeepsThePdfAClaimOfTheFile) {
    JPM_Handle_PDF_Document_S* handle = OnePage(8);
    ASSERT_NE(nullptr, handle);
    const std::string packet = TitlePacket("Replaced packet");
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Set_XMP(handle, 1, packet.data(), packet.size()));
    const std::string path = Save(handle, "claim.pdf");
    RunTool("qpdf --check " + Quote(path));
    EXPECT_EQ("3B Replaced packet\n",
              Pikepdf("import pikepdf,sys; p=pikepdf.open(sys.argv[1]); m=p.open_metadata(); "
                      "print(m.pdfa_status, m[\"dc:title\"])",
                      path));
}

// The page's packet lives on the current page only; adding merges, setting
// replaces, no packet unlinks. pikepdf reads the page's /Metadata.
TEST_F(MetadataTest, PageXmpFollowsTheCurrentPage) {
    JPM_Handle_PDF_Document_S* handle = OnePage(0);
    JPM_Handle_PDF_Document_S* second = OnePage(0);
    ASSERT_NE(nullptr, handle);
    ASSERT_NE(nullptr, second);
    ASSERT_STATUS_OK(JPM_PDF_Document_Add_Page(handle, second, 0, 1));
    ASSERT_STATUS_OK(JPM_PDF_Document_Set_Page(handle, 1));
    const std::string first = Packet("<t:Marker>page two</t:Marker>");
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Add_XMP(handle, 2, first.data(), first.size()));
    const std::string more = Packet("<t:Other>more</t:Other>");
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Add_XMP(handle, 2, more.data(), more.size()));
    const std::string xmp = GetXmp(handle, 2);
    EXPECT_NE(std::string::npos, xmp.find("page two")) << xmp;
    EXPECT_NE(std::string::npos, xmp.find("more")) << xmp;
    EXPECT_EQ("", GetXmp(handle, 1));
    ASSERT_STATUS_OK(JPM_PDF_Document_Set_Page(handle, 0));
    EXPECT_EQ("", GetXmp(handle, 2));

    const std::string path = Save(handle, "page.pdf");
    const std::string script =
        "import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
        "print([(\"/Metadata\" in pg.obj) for pg in p.pages]); "
        "print(p.pages[1].obj.Metadata.read_bytes().decode())";
    const std::string seen = Pikepdf(script, path);
    EXPECT_EQ(0u, seen.find("[False, True]")) << seen;
    EXPECT_NE(std::string::npos, seen.find("page two"));
    EXPECT_NE(std::string::npos, seen.find("more"));

    ASSERT_STATUS_OK(JPM_PDF_Document_Set_Page(handle, 1));
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Set_XMP(handle, 2, more.data(), more.size()));
    EXPECT_EQ(std::string::npos, GetXmp(handle, 2).find("page two"));
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Set_XMP(handle, 2, nullptr, 0));
    EXPECT_EQ("", GetXmp(handle, 2));
    RunTool("qpdf --check " + Save(handle, "unlinked.pdf"));
}

// A corpus file whose catalog packet is Flate-compressed: the packet comes
// back decoded, byte for byte what pikepdf decodes.
TEST_F(MetadataTest, CompressedPacketComesBackDecoded) {
    const std::string corpus =
        paperon::test::testdata("pdf-corpus/compressed-metadata.pdf").string();
    JPM_Handle_PDF_Document_S* handle = OpenCorpus("pdf-corpus/compressed-metadata.pdf");
    ASSERT_NE(nullptr, handle);
    const std::string expected_path = dir_.file("packet.xml");
    Pikepdf(
        "import pikepdf,sys; open(sys.argv[2],\"wb\").write("
        "pikepdf.open(sys.argv[1]).Root.Metadata.read_bytes())",
        corpus + "' '" + expected_path);
    const Bytes expected = paperon::test::readFile(expected_path);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(AsText(expected), GetXmp(handle, 1));
    long code = -1;
    EXPECT_STATUS_OK(JPM_PDF_Document_Get_Meta_Data_Error(handle, &code));
    EXPECT_EQ(0, code);
}

}  // namespace
