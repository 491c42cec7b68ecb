// Opening PDF files and parsing every object they hold, against qpdf doing the
// same (qpdf --json, which parses every object without stream data, run as a
// process). Files: the qpdf test corpus as one batch, and two large Debian
// documentation PDFs (gnuplot-doc, ghostscript-doc), each skipped with a
// message when missing. Prints a table of wall times, best of a few runs.
#include <pdf/pdf.h>

#include "pdf_file.h"
#include "pdf_object.h"
#include "pdf_open_document.h"
#include "pdf_xref_table.h"
#include "pdf_xref_trailer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Bytes {
    std::string data;
};

void* Alloc(size_t size, void*) { return std::malloc(size ? size : 1); }
long Free(void* block, void*) {
    std::free(block);
    return 0;
}
size_t Read(void* buffer, size_t, uint64_t offset, size_t count, unsigned long, void* user) {
    const std::string& data = static_cast<Bytes*>(user)->data;
    if (offset >= data.size()) return 0;
    size_t n = std::min<size_t>(count, data.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, data.data() + offset, n);
    return n;
}

struct Walk {
    bool opened = false;
    uint64_t objects = 0;  // objects whose value parsed
};

// Reads the file, opens it tolerantly and parses every object number up to Size.
Walk OpenAndWalk(const fs::path& path) {
    Walk walk;
    Bytes bytes;
    std::ifstream in(path, std::ios::binary);
    bytes.data.assign(std::istreambuf_iterator<char>(in), {});
    PDF_Document_S* document = nullptr;
    if (PDF_Document_Start(&document, Alloc, nullptr, Free, nullptr, Read, &bytes, nullptr, 0, 4) < 0) return walk;
    walk.opened = true;
    PDF_File_S* file = PDF_Document__File(document);
    // Numbers come from the table's subsections, not from the trailer's Size,
    // which a damaged file may set to anything.
    for (PDF_Xref_Subsection_S* s = file->mainSection->xref ? file->mainSection->xref->first : nullptr; s; s = s->next) {
        for (uint64_t number = s->first; number < s->first + s->count; ++number) {
            PDF_Object_S* object = PDF_Xref_Trailer__Get_Object(file->mainSection, number);
            if (object && PDF_Object__Get_Data(object)) ++walk.objects;
        }
    }
    PDF_Document_End(&document);
    return walk;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Paths are our own file names, quoted for the shell.
std::string Quoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Row {
    std::string name;
    size_t files = 0, opened = 0;
    uint64_t objects = 0, bytes = 0;
    double ours = 0, qpdf = 0;
};

Row Measure(const std::string& name, const std::vector<fs::path>& files, int runs) {
    Row row{name};
    row.files = files.size();
    for (const auto& f : files) row.bytes += fs::file_size(f);
    row.ours = row.qpdf = 1e300;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        size_t opened = 0;
        uint64_t objects = 0;
        for (const auto& f : files) {
            Walk walk = OpenAndWalk(f);
            opened += walk.opened;
            objects += walk.objects;
        }
        row.ours = std::min(row.ours, Seconds(start));
        row.opened = opened;
        row.objects = objects;
        start = std::chrono::steady_clock::now();
        for (const auto& f : files)
            if (std::system(("qpdf --json " + Quoted(f) + " >/dev/null 2>&1").c_str()) == -1) return row;
        row.qpdf = std::min(row.qpdf, Seconds(start));
    }
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path corpus = argc > 1 ? fs::path(argv[1]) : fs::path(PAPERON_SOURCE_DIR) / ".." / "shared" / "testdata" / "pdf-corpus";
    if (std::system("qpdf --version >/dev/null 2>&1") != 0) {
        std::printf("qpdf is missing (scripts/install-deps.sh installs it)\n");
        return 1;
    }
    std::vector<Row> rows;
    std::vector<fs::path> files;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // rows appear as they are measured
    if (fs::is_directory(corpus)) {
        for (const auto& entry : fs::directory_iterator(corpus))
            if (entry.path().extension() == ".pdf") files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        rows.push_back(Measure("corpus (" + std::to_string(files.size()) + " files)", files, 1));
    } else {
        std::printf("skipped: no corpus at %s\n", corpus.string().c_str());
    }
    for (const char* large : {"/usr/share/doc/gnuplot/gnuplot.pdf", "/usr/share/doc/ghostscript/GS9_Color_Management.pdf"}) {
        if (!fs::exists(large)) {
            std::printf("skipped: %s is missing (install gnuplot-doc and ghostscript-doc)\n", large);
            continue;
        }
        rows.push_back(Measure(fs::path(large).filename().string(), {large}, 3));
    }
    std::printf("%-28s %10s %8s %10s %12s %12s %8s\n", "input", "bytes", "opened", "objects", "ours (ms)", "qpdf (ms)",
                "ratio");
    for (const Row& r : rows)
        std::printf("%-28s %10llu %4zu/%-3zu %10llu %12.1f %12.1f %8.2f\n", r.name.c_str(),
                    static_cast<unsigned long long>(r.bytes), r.opened, r.files,
                    static_cast<unsigned long long>(r.objects), r.ours * 1000, r.qpdf * 1000, r.qpdf / r.ours);
    std::printf("ratio = qpdf time / our time (above 1: we are faster); qpdf runs as a process, startup included\n");
    return 0;
}
