// Content of real pages against pikepdf (qpdf's content parser) as the oracle:
// for the first and last page of a sample of the corpus (every third file, and
// every file named for content, inline images or tokens), our instructions
// equal its parse_content_stream (numbers by value, inline images by their
// dictionary), and our written form, put back into the page with pikepdf,
// renders in pdftoppm exactly as the page did (pages with inline images
// excepted: their samples are not kept). Pages whose content bytes our file
// layers read otherwise than qpdf (damaged files qpdf repairs its own way)
// are counted apart: the content parser is not what differs there.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "content/pdf_content_stream.h"
#include "content/pdf_content_test_support.h"
#include "file/pdf_xref_trailer.h"
#include "pdf_open_support.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using paperon::test::runCommand;

std::string Helper() {
    return (paperon::test::sourceDir() / "tests" / "pdf" / "content" / "pikepdf_content_dump.py")
        .string();
}

struct PageDump {
    uint64_t index = 0, number = 0, generation = 0;
    std::string streams;  // the "h" line: decoded content streams as CRC32:LENGTH
    std::vector<std::string> lines;
};
struct FileDump {
    std::string path;
    std::vector<PageDump> pages;
    size_t pageErrors = 0;
};

std::vector<FileDump> ReadDump(const std::string& text) {
    std::vector<FileDump> files;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "file") {
            files.emplace_back();
            fields >> files.back().path;
        } else if (kind == "page" && !files.empty()) {
            PageDump page;
            fields >> page.index >> page.number >> page.generation;
            files.back().pages.push_back(page);
        } else if (kind == "page-error" && !files.empty()) {
            ++files.back().pageErrors;
        } else if (kind == "h" && !files.empty() && !files.back().pages.empty()) {
            fields >> files.back().pages.back().streams;
        } else if (kind == "i" && !files.empty() && !files.back().pages.empty()) {
            files.back().pages.back().lines.push_back(line);
        }
    }
    return files;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> tokens;
    std::istringstream in(line);
    for (std::string token; in >> token;) tokens.push_back(token);
    return tokens;
}

// Token by token; numbers by value (our reader and Python round the last
// digit of a real apart at most by an ulp or two).
bool SameLine(const std::string& ours, const std::string& theirs) {
    std::vector<std::string> a = Split(ours), b = Split(theirs);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (a[i].rfind("n:", 0) != 0 || b[i].rfind("n:", 0) != 0) return false;
        double x = std::strtod(a[i].c_str() + 2, nullptr),
               y = std::strtod(b[i].c_str() + 2, nullptr);
        if (std::fabs(x - y) > 1e-9 * std::max(1.0, std::fabs(y))) return false;
    }
    return true;
}

// The content streams after a parse, as the helper's "h" line tells them:
// CRC32:LENGTH of each decoded stream, "x" for one still coded or unreadable.
std::string DecodedStreams(PDF_Data_Object_S* contents) {
    if (!contents) return "-";
    PDF_Data_Object_S* value = PDF_Data_Object__Follow_References(contents);
    std::vector<PDF_Data_Object_S*> elements = {value};
    if (auto* array =
            static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_ARRAY))) {
        elements.clear();
        for (uint64_t i = 0; i < PDF_Array__Number_Of_Elements(array); ++i)
            elements.push_back(PDF_Data_Object__Follow_References(PDF_Array__Get_Data(array, i)));
    }
    std::string out;
    for (PDF_Data_Object_S* element : elements) {
        auto* stream =
            static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(element, PDF_DATA_STREAM));
        uint64_t filters = 0;
        char text[40] = "x";
        if (stream && PDF_Stream__Number_Of_Filters(stream, &filters) == 0 && filters == 0 &&
            (stream->data || stream->dataLength == 0)) {
            uLong crc = crc32(0, stream->data, static_cast<uInt>(stream->dataLength));
            std::snprintf(text, sizeof text, "%08lx:%llx", crc,
                          static_cast<unsigned long long>(stream->dataLength));
        }
        out += (out.empty() ? "" : ",") + std::string(text);
    }
    return out;
}

// What we make of one page: the parse's status, the instruction lines in the
// helper's form, whether it paints inline images, and the written form.
struct OurPage {
    long status = 0;
    std::string streams;   // as the helper's "h" line
    std::string skeleton;  // the operators in order
    std::vector<std::string> lines;
    bool inlineImage = false;
    long writeStatus = 0;
    std::string written;
};

OurPage ParsePage(PDF_File_S* file, PDF_Object_S* page) {
    OurPage ours;
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Object__Get_Data(page), PDF_DATA_DICTIONARY));
    PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(dictionary, "Contents");
    PDF_Content_Stream_Instructions_S* list = nullptr;
    EXPECT_STATUS_OK(PDF_Content_Stream__Instructions_New(&list, file));
    if (contents) ours.status = PDF_Content_Stream__Parse_Streams(contents, file, list);
    ours.streams = DecodedStreams(contents);
    for (auto* i = list->first; i; i = i->next) {
        if (!i->op) continue;  // trailing operands: neither parser makes an instruction of them
        ours.lines.push_back(pdftest::TokenLine(i));
        ours.skeleton += std::string(i->op->text) + " ";
        ours.inlineImage = ours.inlineImage || std::string(i->op->text) == "BI";
    }
    PDF_Stream_S* stream = nullptr;
    EXPECT_STATUS_OK(PDF_Stream__New_Empty(&stream, file));
    ours.writeStatus = PDF_Content_Stream__Write_Instructions(stream, list, file);
    if (ours.writeStatus == 0 && stream->data)
        ours.written.assign(reinterpret_cast<char*>(stream->data), stream->dataLength);
    EXPECT_EQ(PDF_Content_Stream__Calculate_Instructions_Length(list, file), ours.written.size());
    PDF_Stream__Delete(&stream, PDF_DELETE_RELEASE);
    PDF_Content_Stream__Instructions_Delete(&list, file);
    return ours;
}

// A page whose written form is to be rendered against the page itself.
struct RenderJob {
    std::string source;
    uint64_t index = 0;
    std::string content;  // file holding the written form
    size_t lines = 0;     // instructions of the page
    std::string written;
};

constexpr size_t kRenderedPages = 12;

// Puts the written forms back with pikepdf and renders every listed page of
// the plain and the changed copy with pdftoppm; returns the pages whose two
// renderings differ, and counts those compared.
std::vector<std::string> RenderDifferences(const std::string& python,
                                           const std::vector<RenderJob>& jobs,
                                           const paperon::test::ScopedTempDir& dir,
                                           size_t* compared) {
    std::map<std::string, std::vector<const RenderJob*>> bySource;
    for (const RenderJob& job : jobs) bySource[job.source].push_back(&job);
    std::string list, script;
    size_t n = 0, running = 0;
    for (const auto& [source, pages] : bySource) {
        std::string base = dir.file("f" + std::to_string(n++));
        list += source + " " + base + "-plain.pdf " + base + "-new.pdf";
        for (const RenderJob* job : pages) {
            list += " " + std::to_string(job->index) + "=" + job->content;
            std::string page = std::to_string(job->index + 1);
            for (const char* copy : {"plain", "new"}) {
                script += "pdftoppm -q -r 24 -f " + page + " -l " + page + " -singlefile " + base +
                          "-" + copy + ".pdf " + base + "-" + copy + "-" + page + " &\n";
                if (++running % 3 == 0) script += "wait\n";
            }
        }
        list += "\n";
    }
    script += "wait\n";
    paperon::test::writeFile(dir.file("replace.txt"), pdftest::Bytes(list));
    paperon::test::writeFile(dir.file("render.sh"), pdftest::Bytes(script));
    auto replaced = runCommand(python + " " + Helper() + " replace " + dir.file("replace.txt"));
    EXPECT_EQ(0, replaced.exitCode) << replaced.output;
    runCommand("sh " + dir.file("render.sh"));

    std::vector<std::string> differences;
    n = 0;
    *compared = 0;
    for (const auto& [source, pages] : bySource) {
        std::string base = dir.file("f" + std::to_string(n++));
        for (const RenderJob* job : pages) {
            std::string page = std::to_string(job->index + 1);
            fs::path plain = base + "-plain-" + page + ".ppm",
                     changed = base + "-new-" + page + ".ppm";
            if (!fs::exists(plain)) continue;  // poppler cannot draw the page itself
            ++*compared;
            if (!fs::exists(changed) ||
                paperon::test::readFile(plain) != paperon::test::readFile(changed))
                differences.push_back(fs::path(source).filename().string() + " page " +
                                      std::to_string(job->index));
        }
    }
    return differences;
}

// Pages where our instructions differ from pikepdf's by design.
struct KnownDifference {
    const char* file;
    uint64_t page;
    const char* why;
};
const KnownDifference kKnownDifferences[] = {
    {"eof-in-inline-image.pdf", 0,
     "an inline image without EI: pikepdf drops it, we keep BI and ID, its samples ending at the "
     "stream's end"},
    {"split-content-stream.pdf", 0,
     "a string split across two streams: each stream is read on its own, only whole tokens join"},
    {"split-tokens.pdf", 0, "a string split across two streams, as above"},
    {"split-tokens-split-1-2.pdf", 0, "a string split across two streams, as above"},
};

bool KnownToDiffer(const std::string& name, uint64_t page) {
    for (const KnownDifference& known : kKnownDifferences)
        if (name == known.file && page == known.page) return true;
    return false;
}

// Every third file, and every file the corpus names for content parsing.
bool Sampled(size_t position, const std::string& name) {
    for (const char* subject : {"content", "inline", "token"})
        if (name.find(subject) != std::string::npos) return true;
    return position % 3 == 0;
}

TEST(ContentCorpus, InstructionsEqualPikepdfAndWrittenPagesRenderAlike) {
    std::string python = paperon::test::pythonWith("pikepdf");
    if (python.empty()) GTEST_SKIP() << "pikepdf is not installed (Debian package python3-pikepdf)";
    if (!paperon::test::hasTool("pdftoppm")) GTEST_SKIP() << "pdftoppm (poppler-utils) is missing";
    paperon::test::ScopedTempDir dir;

    std::vector<fs::path> corpus;
    for (const auto& entry : fs::directory_iterator(paperon::test::testdata("pdf-corpus")))
        if (entry.path().extension() == ".pdf") corpus.push_back(entry.path());
    std::sort(corpus.begin(), corpus.end());
    std::string list;
    for (size_t i = 0; i < corpus.size(); ++i)
        if (Sampled(i, corpus[i].filename().string())) list += corpus[i].string() + " 0 -1\n";
    paperon::test::writeFile(dir.file("dump.txt"), pdftest::Bytes(list));
    // pikepdf's warnings about damaged files stay out of the dump.
    auto dumped =
        runCommand("(" + python + " " + Helper() + " dump " + dir.file("dump.txt") + " >" +
                   dir.file("dumped.txt") + " 2>" + dir.file("warnings.txt") + ")");
    ASSERT_EQ(0, dumped.exitCode)
        << pdftest::Text(paperon::test::readFile(dir.file("warnings.txt"))).substr(0, 2000);
    auto text = paperon::test::readFile(dir.file("dumped.txt"));
    std::vector<FileDump> files = ReadDump(std::string(text.begin(), text.end()));
    ASSERT_GT(files.size(), 200u);

    size_t pages = 0, equal = 0, refusedFilter = 0, readOtherwise = 0, known = 0, pikepdfErrors = 0;
    // One page per sequence of operators is drawn, the one with the most instructions first.
    std::map<std::string, RenderJob> renderBySkeleton;
    for (const FileDump& dump : files) {
        pikepdfErrors += dump.pageErrors;
        std::string name = fs::path(dump.path).filename().string();
        auto raw = paperon::test::readFile(dump.path);
        pdftest::OpenedDocument opened(std::string(raw.begin(), raw.end()), PDF_REPAIR_TOLERANT);
        PDF_File_S* file = opened.status < 0 ? nullptr : opened.File();
        if (file && file->encrypted) {
            const unsigned char empty[1] = {0};
            if (PDF_Document_Decrypt(opened.document, empty, 0) != 0) file = nullptr;
        }
        for (const PageDump& page : dump.pages) {
            ++pages;
            std::string where = name + " page " + std::to_string(page.index);
            PDF_Object_S* object =
                file ? PDF_Xref_Trailer__Get_Object(file->mainSection, page.number) : nullptr;
            if (!object || PDF_Object__Generation(object) != page.generation) {
                ++readOtherwise;  // a file we refuse, or pages qpdf rebuilt
                continue;
            }
            OurPage ours = ParsePage(file, object);
            if (ours.status == PDF_ERR_FILTER_UNSUPPORTED) {
                ++refusedFilter;  // a filter only qpdf decodes: -107 is our answer
                continue;
            }
            if (ours.streams != page.streams) {
                ++readOtherwise;
                continue;
            }
            if (KnownToDiffer(name, page.index)) {
                ++known;
                continue;
            }
            EXPECT_STATUS_OK(ours.status) << where;
            if (ours.lines.size() != page.lines.size()) {
                ADD_FAILURE() << where << ": " << ours.lines.size() << " instructions, pikepdf "
                              << page.lines.size();
                continue;
            }
            bool same = true;
            for (size_t i = 0; same && i < ours.lines.size(); ++i) {
                same = SameLine(ours.lines[i], page.lines[i]);
                EXPECT_TRUE(same) << where << " instruction " << i << ": ours " << ours.lines[i]
                                  << " | pikepdf " << page.lines[i];
            }
            EXPECT_STATUS_OK(ours.writeStatus) << where;
            if (!same) continue;
            ++equal;
            if (ours.inlineImage || ours.writeStatus != 0) continue;
            RenderJob& job = renderBySkeleton[ours.skeleton];
            if (job.lines >= ours.lines.size() && !job.source.empty()) continue;
            job = {dump.path, page.index, "", ours.lines.size(), ours.written};
        }
    }

    // The pages with the most instructions of the distinct sequences, a handful.
    std::vector<RenderJob> jobs;
    for (auto& [skeleton, job] : renderBySkeleton) jobs.push_back(job);
    std::sort(jobs.begin(), jobs.end(), [](const RenderJob& a, const RenderJob& b) {
        return a.lines != b.lines ? a.lines > b.lines : a.source < b.source;
    });
    if (jobs.size() > kRenderedPages) jobs.resize(kRenderedPages);
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].content = dir.file("c" + std::to_string(i));
        paperon::test::writeFile(jobs[i].content, pdftest::Bytes(jobs[i].written));
    }
    size_t rendered = 0;
    for (const auto& d : RenderDifferences(python, jobs, dir, &rendered))
        ADD_FAILURE() << d << ": the written form renders differently";

    std::printf(
        "%zu files sampled, %zu pages: %zu equal to pikepdf, %zu known to differ, %zu "
        "with a filter we do not decode, %zu read otherwise by the file layers, %zu "
        "pikepdf cannot parse; %zu written pages rendered alike\n",
        files.size(), pages, equal, known, refusedFilter, readOtherwise, pikepdfErrors, rendered);
    EXPECT_GT(equal, 250u);
    EXPECT_GE(rendered, kRenderedPages - 4);
}

}  // namespace
