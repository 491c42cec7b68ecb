// paperon pdf rewrite --linearize of real corpus files given article threads
// by pikepdf: beads in rings across the pages (pages' B arrays listing them,
// threads with info dictionaries, beads pointing back at their thread),
// broken rings, a bead that is its own neighbour and threads sharing beads.
// qpdf checks the linearisation; the pages and every bead are kept. The last
// shape, many threads each with a bead on every page of a long document, is
// the one every page used to walk whole: its cost grew with pages times beads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace pdf_linearize_threads_command_test {

using paperon::test::runCommand;

namespace {

namespace fs = std::filesystem;

const std::string kTool = paperon::test::toolPath();

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// make SRC DST SHAPE COPIES: SRC's pages COPIES times over, with the shape's
// threads; count FILE: the pages and the beads the threads reach.
const char kScript[] = R"(import sys, pikepdf
from pikepdf import Array, Dictionary, Name, String

def beads_of(pdf):
    seen, todo = set(), [t.get('/F') for t in pdf.Root.get('/Threads', [])]
    while todo:
        b = todo.pop()
        if b is None or not isinstance(b, Dictionary) or b.objgen in seen: continue
        seen.add(b.objgen)
        todo += [b.get('/N'), b.get('/V')]
    return len(seen)

if sys.argv[1] == 'count':
    pdf = pikepdf.open(sys.argv[2])
    print(len(pdf.pages), beads_of(pdf))
    sys.exit(0)
src, dst, shape, copies = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
pdf = pikepdf.open(src)
for _ in range(copies - 1):
    pdf.pages.extend(pikepdf.open(src).pages)
pages = [p.obj for p in pdf.pages]
threads = Array()

def thread(count, per_page=1, closed=True, first_page=0):
    t = pdf.make_indirect(Dictionary(Type=Name.Thread, I=Dictionary(Title=String('thread %d' % len(threads)))))
    beads = []
    for i in range(count):
        page = pages[(first_page + i // per_page) % len(pages)]
        bead = pdf.make_indirect(Dictionary(Type=Name.Bead, T=t, P=page, R=Array([36, 36, 300, 700 - i % per_page])))
        page.B = Array(list(page.get('/B', [])) + [bead])
        beads.append(bead)
    for i, bead in enumerate(beads):
        if closed or i + 1 < count: bead.N = beads[(i + 1) % count]
        if closed or i > 0: bead.V = beads[i - 1]
    t.F = beads[0]
    threads.append(t)
    return t, beads

if shape == 'rings':
    thread(len(pages)); thread(len(pages) * 3, per_page=3); thread(5, first_page=7)
elif shape == 'broken':
    thread(len(pages), closed=False)
    t, beads = thread(len(pages))
    beads[4].N = beads[4]; beads[4].V = beads[4]
elif shape == 'shared':
    t, beads = thread(len(pages) * 2, per_page=2)
    threads.append(pdf.make_indirect(Dictionary(Type=Name.Thread, F=beads[len(beads) // 2])))
    thread(len(pages))
elif shape == 'many':
    for k in range(12): thread(len(pages), first_page=k)
pdf.Root.Threads = threads
pdf.save(dst)
)";

TEST(PdfLinearizeThreadsCommand, ThreadsOfEveryShapeAreLinearisedAndKept) {
    std::string python = paperon::test::pythonWith("pikepdf");
    ASSERT_FALSE(python.empty()) << "pikepdf is needed (python3-pikepdf)";
    paperon::test::ScopedTempDir dir;
    const fs::path script = dir.path() / "threads.py";
    paperon::test::writeFile(script,
                             std::vector<unsigned char>(kScript, kScript + sizeof kScript - 1));
    const fs::path source = paperon::test::testdata("pdf-corpus/outlines-with-actions.pdf");
    const struct {
        const char* shape;
        int copies;
        bool checkLinearization;  // qpdf's own check grows with pages times beads
    } rows[] = {{"rings", 1, true}, {"broken", 1, true}, {"shared", 2, true}, {"many", 40, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shape);
        const fs::path in = dir.path() / "in.pdf", out = dir.path() / "out.pdf";
        auto made = runCommand(python + " " + Quote(script) + " make " + Quote(source) + " " +
                               Quote(in) + " " + row.shape + " " + std::to_string(row.copies));
        ASSERT_EQ(0, made.exitCode) << made.output;
        auto rewrite =
            runCommand(kTool + " pdf rewrite " + Quote(in) + " " + Quote(out) + " --linearize");
        ASSERT_EQ(0, rewrite.exitCode) << rewrite.output;
        if (row.checkLinearization) {
            auto checked = runCommand("qpdf --check-linearization " + Quote(out));
            EXPECT_EQ(0, checked.exitCode) << checked.output;
        } else {
            EXPECT_EQ(0, runCommand("qpdf --show-npages " + Quote(out)).exitCode);
        }
        auto before = runCommand(python + " " + Quote(script) + " count " + Quote(in));
        auto after = runCommand(python + " " + Quote(script) + " count " + Quote(out));
        EXPECT_EQ(before.output, after.output);
        EXPECT_NE("", before.output);
    }
}

}  // namespace

}  // namespace pdf_linearize_threads_command_test
