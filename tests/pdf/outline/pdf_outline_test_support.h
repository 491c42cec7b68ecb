// Fixtures of the outline and link tests: small documents with a page tree,
// XML served through the library's read callback, the outline XML a document
// writes, and the outline as pikepdf reads it from the exported file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic_pdf.h"
#include "pdf_open_support.h"
#include "pdf_test_support.h"
#include "test_support.h"

namespace outlinetest {

// Catalog 1 (with `catalogExtra`), page tree 2, pages 3.. (page i is object
// i + 3, 612 x 792), then `extra` from object pages + 3 on.
inline std::string PagesPdf(int pages, const std::vector<std::string>& extra = {},
                            const std::string& catalogExtra = "") {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R" + catalogExtra + " >>"};
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(i + 3) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                      " >>");
    for (int i = 0; i < pages; ++i)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    objects.insert(objects.end(), extra.begin(), extra.end());
    return pdftest::ClassicFile(objects);
}

// XML served in pieces of at most `chunk` bytes; counts the calls.
struct XmlSource {
    std::string text;
    size_t chunk = SIZE_MAX;
    size_t calls = 0;
    static size_t Read(void* buffer, size_t elementSize, uint64_t offset, size_t count,
                       unsigned long flags, void* user) {
        auto* self = static_cast<XmlSource*>(user);
        EXPECT_EQ(1u, elementSize);
        EXPECT_EQ(0u, flags);
        EXPECT_LE(count, 512u);
        ++self->calls;
        if (offset >= self->text.size()) return 0;
        size_t n = std::min({count, self->chunk, self->text.size() - static_cast<size_t>(offset)});
        std::memcpy(buffer, self->text.data() + offset, n);
        return n;
    }
};

inline long AddOutlines(PDF_Document_S* document, const std::string& xml, int64_t offset = 0,
                        long mode = 2) {
    XmlSource source{xml};
    return PDF_Document_Add_Outlines(document, XmlSource::Read, &source, offset, mode);
}

inline long AddLinks(PDF_Document_S* document, const std::string& xml, int64_t base = 0) {
    XmlSource source{xml};
    return PDF_Document_Add_Annotations(document, XmlSource::Read, &source, base);
}

inline std::string WriteXml(PDF_Document_S* document, long* status) {
    paperon::test::ByteSink sink;
    *status = PDF_Document_Write_Outlines(document, pdftest::WriteBytes, &sink);
    return sink.text();
}

// The document written whole into a file of the folder.
inline std::string Save(PDF_Document_S* document, const paperon::test::ScopedTempDir& dir,
                        const std::string& name) {
    paperon::test::ByteSink sink;
    EXPECT_EQ(0L, PDF_Document_Export_Document(document, pdftest::WriteBytes, &sink));
    std::string path = (dir.path() / name).string();
    paperon::test::writeFile(path, sink.bytes);
    return path;
}

// pikepdf's reading of the outline: "root COUNT", then one line per item,
// two spaces per level: "TITLE|TARGET|COUNT", where TARGET is
// "Dest:PAGE", "GoTo:PAGE", "GoToR:nPAGE", "URI:TEXT", "Named:/N" or "-",
// PAGE the 0-based index in the page tree; then "|C=r,g,b" and "|F=n" when
// the item has them.
inline std::string PikeOutline(const std::string& path) {
    static const char* kScript = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
pages = {p.obj.objgen: i for i, p in enumerate(pdf.pages)}
def page(d):
    if not isinstance(d, pikepdf.Array) or len(d) == 0: return '?'
    t = d[0]
    if isinstance(t, pikepdf.Dictionary): return str(pages.get(t.objgen, 'x'))
    return 'n%d' % int(t)
def walk(item, depth, seen):
    while item is not None and item.objgen not in seen:
        seen.add(item.objgen)
        a = item.get('/A'); d = item.get('/Dest')
        target = '-'
        if a is not None:
            s = str(a.get('/S'))[1:]
            if '/D' in a: target = s + ':' + page(a.D)
            elif '/URI' in a: target = s + ':' + str(a.URI)
            elif '/N' in a: target = s + ':' + str(a.N)
            else: target = s
        elif d is not None: target = 'Dest:' + page(d)
        count = str(int(item.Count)) if '/Count' in item else '-'
        extra = ''
        if '/C' in item: extra += '|C=' + ','.join('%g' % float(x) for x in item.C)
        if '/F' in item: extra += '|F=%d' % int(item.F)
        print('  ' * depth + str(item.get('/Title')) + '|' + target + '|' + count + extra)
        if '/First' in item: walk(item.First, depth + 1, seen)
        item = item.get('/Next')
root = pdf.Root.get('/Outlines')
print('root ' + (str(int(root.Count)) if root is not None and '/Count' in root else '-'))
if root is not None and '/First' in root: walk(root.First, 0, set())
)";
    std::string python = paperon::test::pythonWith("pikepdf");
    EXPECT_FALSE(python.empty()) << "pikepdf is needed";
    std::string script = path + ".outline.py";
    paperon::test::writeFile(script, pdftest::Bytes(kScript));
    auto result = paperon::test::runCommand(python + " " + script + " '" + path + "'");
    EXPECT_EQ(0, result.exitCode) << result.output;
    return result.output;
}

}  // namespace outlinetest
