// Tagged pages as the peer tools read the exported file: qpdf's JSON for
// MarkInfo, the structure elements, StructParents and the parent tree against
// the MCIDs of the content's BDC operators, pdfinfo -struct-text for the
// paragraphs; then the structure left after deleting one tagged page and the
// other, each file passing qpdf --check.
#include <gtest/gtest.h>

#include <string>

#include "document/pdf_structure_tree_test_support.h"
#include "test_support.h"

namespace {

using pdftest::PageFile;

// Reads qpdf --json (stream data inline and decoded) and prints, in order:
// MarkInfo, the element tree from StructTreeRoot K (page by position), then
// per page its StructParents, its parent-tree entry as S and MCID pairs and
// the MCIDs of its content's BDC operators.
const char* kSummary = R"(
import base64, json, re, sys
doc = json.load(sys.stdin)
objects = doc['qpdf'][1]
def obj(ref):
    return objects.get('obj:' + ref, {}).get('value')
def follow(v):
    seen = 0
    while isinstance(v, str) and v.endswith(' R') and seen < 50:
        v = obj(v); seen += 1
    return v
catalog = follow(objects['trailer']['value']['/Root'])
pages = [p for p in follow(follow(catalog['/Pages'])['/Kids'])]
index = {p: i + 1 for i, p in enumerate(pages)}
print('MarkInfo', follow(catalog.get('/MarkInfo', {})).get('/Marked'))
root = follow(catalog.get('/StructTreeRoot'))
def element(v, depth=0):
    if isinstance(v, int): return str(v)
    e = follow(v)
    if not isinstance(e, dict) or depth > 30: return '?'
    text = e.get('/S', '?')[1:]
    if '/Pg' in e: text += '@' + str(index.get(e['/Pg'], 'gone'))
    k = e.get('/K')
    if k is not None:
        k = follow(k)
        kids = k if isinstance(k, list) else [k]
        text += '[' + ' '.join(element(x, depth + 1) for x in kids) + ']'
    return text
if root is None:
    print('no StructTreeRoot')
else:
    print('tree', element(root['/K'][0]) if isinstance(follow(root.get('/K')), list) else root.get('/K'))
    nums = follow(follow(root.get('/ParentTree', {})).get('/Nums', []))
    entries = {nums[i]: follow(nums[i + 1]) for i in range(0, len(nums), 2)}
    print('keys', sorted(entries))
for i, p in enumerate(pages):
    page = follow(p)
    key = page.get('/StructParents')
    stream = objects['obj:' + page['/Contents']]['stream']
    content = base64.b64decode(stream.get('data', '')).decode('latin-1')
    mcids = re.findall(r'/MCID\s+(\d+)', content)
    line = 'page %d StructParents %s BDC %s' % (i + 1, key, ' '.join(mcids))
    if root is not None and key in entries:
        line += ' Nums ' + ' '.join(element(e) for e in entries[key])
    print(line)
)";

std::string Summary(const std::string& path, paperon::test::ScopedTempDir& dir) {
    std::string script = dir.file("summary.py");
    paperon::test::writeFile(script, pdftest::Bytes(kSummary));
    auto run = paperon::test::runCommand(
        "qpdf --json --json-stream-data=inline "
        "--decode-level=generalized '" +
        path + "' | python3 '" + script + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
    return run.output;
}

std::string Export(PageFile& file, paperon::test::ScopedTempDir& dir, const std::string& name) {
    pdftest::ByteSink sink;
    EXPECT_STATUS_OK(
        PDF_Document_Export_Document(file.opened.document, pdftest::WriteBytes, &sink));
    std::string path = dir.file(name);
    paperon::test::writeFile(path, sink.bytes);
    auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
    EXPECT_EQ(0, check.exitCode) << name << "\n" << check.output;
    EXPECT_NE(std::string::npos, check.output.find("No syntax or stream encoding errors"))
        << check.output;
    return path;
}

std::string Text(const std::string& at, const std::string& mcid, const std::string& tag,
                 const std::string& words) {
    return "BT /F1 12 Tf 72 " + at + " Td " + tag + " <</MCID " + mcid + ">> BDC (" + words +
           ") Tj EMC ET\n";
}

TEST(PdfStructureTreeOracle, TaggedPagesInQpdfAndPdfinfoThenDeleted) {
    for (const char* tool : {"qpdf", "pdfinfo", "python3"})
        ASSERT_TRUE(paperon::test::hasTool(tool)) << tool;
    std::string first = Text("700", "0", "/H2", "Harbour report") + "q 100 0 0 80 72 500 cm Q\n" +
                        Text("450", "1", "/P", "Tides rose early on Monday");
    std::string second =
        Text("700", "0", "/P", "Second page alpha") + Text("650", "1", "/P", "Second page beta");
    std::string page = "/MediaBox[0 0 612 792]/Resources<</Font<</F1 6 0 R>>>>/Contents ";
    PageFile file = pdftest::ThreePages(
        "",
        {"<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>",
         pdftest::StreamObject(first), pdftest::StreamObject(second),
         pdftest::StreamObject("BT /F1 12 Tf 72 700 Td (Untagged) Tj ET")},
        {page + "7 0 R", page + "8 0 R", page + "9 0 R"});
    pdftest::Tagged(file);
    ASSERT_STATUS_OK(pdftest::TagPage(file, 3, "HFP"));
    ASSERT_STATUS_OK(pdftest::TagPage(file, 4, "PP"));
    paperon::test::ScopedTempDir dir;

    std::string both = Export(file, dir, "both.pdf");
    EXPECT_EQ(
        "MarkInfo True\n"
        "tree Document[Div@1[H2@1[0] Figure@1 P@1[1]] Div@2[P@2[0] P@2[1]]]\n"
        "keys [0, 1]\n"
        "page 1 StructParents 0 BDC 0 1 Nums H2@1[0] P@1[1]\n"
        "page 2 StructParents 1 BDC 0 1 Nums P@2[0] P@2[1]\n"
        "page 3 StructParents None BDC \n",
        Summary(both, dir));
    auto text = paperon::test::runCommand("pdfinfo -struct-text '" + both + "'");
    EXPECT_EQ(0, text.exitCode) << text.output;
    for (const char* line :
         {"Document", "Div", "H2", "\"Harbour report\"", "Figure", "\"Tides rose early on Monday\"",
          "\"Second page alpha\"", "\"Second page beta\""})
        EXPECT_NE(std::string::npos, text.output.find(line)) << line << "\n" << text.output;
    EXPECT_EQ(std::string::npos, text.output.find("Untagged")) << text.output;

    // The first tagged page goes; the other keeps its Div and its key.
    ASSERT_STATUS_OK(PDF_Document_Delete_Page(file.opened.document, 0));
    std::string one = Export(file, dir, "one.pdf");
    EXPECT_EQ(
        "MarkInfo True\n"
        "tree Document[Div@1[P@1[0] P@1[1]]]\n"
        "keys [1]\n"
        "page 1 StructParents 1 BDC 0 1 Nums P@1[0] P@1[1]\n"
        "page 2 StructParents None BDC \n",
        Summary(one, dir));
    text = paperon::test::runCommand("pdfinfo -struct-text '" + one + "'");
    EXPECT_EQ(std::string::npos, text.output.find("Harbour")) << text.output;
    EXPECT_NE(std::string::npos, text.output.find("\"Second page beta\"")) << text.output;

    // The other goes too: no structure tree is left, MarkInfo stays.
    ASSERT_STATUS_OK(PDF_Document_Delete_Page(file.opened.document, 0));
    std::string none = Export(file, dir, "none.pdf");
    EXPECT_EQ("MarkInfo True\nno StructTreeRoot\npage 1 StructParents None BDC \n",
              Summary(none, dir));
}

}  // namespace
