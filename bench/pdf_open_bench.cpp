// Opening PDF files and parsing every object they hold, against qpdf doing the
// same (qpdf --json, which parses every object without stream data, run as a
// process). Files: the qpdf test corpus as one batch, and two large Debian
// documentation PDFs (gnuplot-doc, ghostscript-doc), each skipped with a
// message when missing. Prints a table of wall times, each file's best of a
// few runs; our time includes reading the file into memory. As qpdf pays a
// process start per file, the table also gives qpdf's time without it (the
// start measured as `qpdf --version`), and it lists the corpus files we take
// longest on.
#include <pdf/pdf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_object.h"
#include "pdf_bench_io.h"
#include "pdf_open_document.h"

namespace fs = std::filesystem;

namespace {

using pdfbench::Alloc;
using pdfbench::Free;
using pdfbench::Read;

struct Walk {
    bool opened = false;
    uint64_t objects = 0;  // objects whose value parsed
};

// Reads the file, opens it tolerantly and parses every object number up to Size.
Walk OpenAndWalk(const fs::path& path) {
    Walk walk;
    std::string bytes = pdfbench::ReadWhole(path);
    PDF_Document_S* document = nullptr;
    if (PDF_Document_Start(&document, Alloc, nullptr, Free, nullptr, Read, &bytes, nullptr, 0, 4) <
        0)
        return walk;
    walk.opened = true;
    PDF_File_S* file = PdfDocumentFile(document);
    // Numbers come from the table's subsections, not from the trailer's Size,
    // which a damaged file may set to anything.
    for (PDF_Xref_Subsection_S* s = file->mainSection->xref ? file->mainSection->xref->first
                                                            : nullptr;
         s; s = s->next) {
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

// One file's best times over the runs.
struct FileTime {
    fs::path path;
    bool opened = false;
    uint64_t objects = 0;
    double ours = 1e300, qpdf = 1e300;
};

double RunQpdf(const std::string& arguments) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(("qpdf " + arguments + " >/dev/null 2>&1").c_str()) == -1) return 1e300;
    return Seconds(start);
}

FileTime TimeFile(const fs::path& path, int runs) {
    FileTime time{path};
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        Walk walk = OpenAndWalk(path);
        time.ours = std::min(time.ours, Seconds(start));
        time.opened = walk.opened;
        time.objects = walk.objects;
        time.qpdf = std::min(time.qpdf, RunQpdf("--json " + Quoted(path)));
    }
    return time;
}

// qpdf's time with its process start taken off, never below zero.
double Net(double qpdf, double start, size_t files) {
    return std::max(0.0, qpdf - start * static_cast<double>(files));
}

struct Row {
    std::string name;
    size_t files = 0, opened = 0;
    uint64_t objects = 0, bytes = 0;
    double ours = 0, qpdf = 0;
};

Row Measure(const std::string& name, const std::vector<fs::path>& files, int runs,
            std::vector<FileTime>* each) {
    Row row{name};
    row.files = files.size();
    for (const auto& f : files) {
        FileTime time = TimeFile(f, runs);
        row.bytes += fs::file_size(f);
        row.opened += time.opened;
        row.objects += time.objects;
        row.ours += time.ours;
        row.qpdf += time.qpdf;
        if (each) each->push_back(time);
    }
    return row;
}

// Where our time goes in the corpus: the files we take longest on.
void PrintSlowest(std::vector<FileTime> files, double start, size_t count) {
    std::sort(files.begin(), files.end(),
              [](const FileTime& a, const FileTime& b) { return a.ours > b.ours; });
    std::printf("\nslowest corpus files for us:\n%-40s %10s %12s %12s %12s %8s\n", "file",
                "objects", "ours (ms)", "qpdf (ms)", "qpdf-start", "ratio");
    for (size_t i = 0; i < std::min(count, files.size()); ++i) {
        double net = Net(files[i].qpdf, start, 1);
        std::printf("%-40s %10llu %12.2f %12.2f %12.2f %8.2f\n",
                    files[i].path.filename().string().c_str(),
                    static_cast<unsigned long long>(files[i].objects), files[i].ours * 1000,
                    files[i].qpdf * 1000, net * 1000, net / files[i].ours);
    }
}

}  // namespace

int main(int argc, char** argv) {
    fs::path corpus = argc > 1 ? fs::path(argv[1])
                               : fs::path(PAPERON_SOURCE_DIR) / "tests" / "data" / "pdf-corpus";
    if (std::system("qpdf --version >/dev/null 2>&1") != 0) {
        std::printf("qpdf is missing (scripts/install-deps.sh installs it)\n");
        return 1;
    }
    double start = 1e300;  // qpdf's process start, best of a few
    for (int run = 0; run < 5; ++run) start = std::min(start, RunQpdf("--version"));
    std::vector<Row> rows;
    std::vector<fs::path> files;
    std::vector<FileTime> corpusFiles;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // rows appear as they are measured
    if (fs::is_directory(corpus)) {
        for (const auto& entry : fs::directory_iterator(corpus))
            if (entry.path().extension() == ".pdf") files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        // Two runs, so that neither side pays for reading a file from disk first.
        rows.push_back(
            Measure("corpus (" + std::to_string(files.size()) + " files)", files, 2, &corpusFiles));
    } else {
        std::printf("skipped: no corpus at %s\n", corpus.string().c_str());
    }
    for (const char* large : {"/usr/share/doc/gnuplot/gnuplot.pdf",
                              "/usr/share/doc/ghostscript/GS9_Color_Management.pdf"}) {
        if (!fs::exists(large)) {
            std::printf("skipped: %s is missing (install gnuplot-doc and ghostscript-doc)\n",
                        large);
            continue;
        }
        rows.push_back(Measure(fs::path(large).filename().string(), {large}, 3, nullptr));
    }
    std::printf("%-28s %10s %8s %10s %12s %12s %8s %12s %8s\n", "input", "bytes", "opened",
                "objects", "ours (ms)", "qpdf (ms)", "ratio", "qpdf-start", "ratio");
    for (const Row& r : rows) {
        double net = Net(r.qpdf, start, r.files);
        std::printf("%-28s %10llu %4zu/%-3zu %10llu %12.1f %12.1f %8.2f %12.1f %8.2f\n",
                    r.name.c_str(), static_cast<unsigned long long>(r.bytes), r.opened, r.files,
                    static_cast<unsigned long long>(r.objects), r.ours * 1000, r.qpdf * 1000,
                    r.qpdf / r.ours, net * 1000, net / r.ours);
    }
    std::printf(
        "ratio = qpdf time / our time (above 1: we are faster); qpdf runs as a process, startup "
        "included;\n"
        "qpdf-start = qpdf's time less %.1f ms of process start per file (qpdf --version)\n",
        start * 1000);
    if (!corpusFiles.empty()) PrintSlowest(corpusFiles, start, 8);
    return 0;
}
