// Rewriting PDF files whole: open, write every object once into one classic
// table (object streams dissolved), into a file; against qpdf doing the same
// (`qpdf --decrypt --object-streams=disable IN OUT`, run as a process). Files:
// the qpdf test corpus as one batch, and two large Debian documentation PDFs
// (gnuplot-doc, ghostscript-doc), each skipped with a message when missing.
// Our side and qpdf's alternate run by run and each keeps its best time per
// file; ours includes reading the input into memory and writing the output
// file. Encrypted corpus files are opened with the user password their name
// gives (U=...), else the empty one. Files only one side rewrites are counted
// apart and left out of the time sums.
#include <fcntl.h>
#include <pdf/pdf.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pdf_bench_io.h"

namespace fs = std::filesystem;

namespace {

using pdfbench::Alloc;
using pdfbench::Free;
using pdfbench::PasswordOf;
using pdfbench::Read;
using pdfbench::Write;

// Reads, opens tolerantly, decrypts, writes `out`; true when the file was written.
bool Rewrite(const fs::path& path, const fs::path& out) {
    std::string bytes = pdfbench::ReadWhole(path);
    PDF_Document_S* document = nullptr;
    if (PDF_Document_Start(&document, Alloc, nullptr, Free, nullptr, Read, &bytes, nullptr, 0, 4) <
        0)
        return false;
    bool ok = true;
    PDF_Document_Structure_S structure{};
    PDF_Document_Get_Structure(document, &structure);
    if (structure.encrypted) {
        std::string password = PasswordOf(path);
        ok = PDF_Document_Decrypt(document, reinterpret_cast<const unsigned char*>(password.data()),
                                  password.size()) >= 0;
    }
    std::string written;
    if (ok) ok = PDF_Document_Export_Document(document, Write, &written) >= 0;
    if (ok) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ok = fd >= 0 &&
             write(fd, written.data(), written.size()) == static_cast<ssize_t>(written.size());
        if (fd >= 0) close(fd);
    }
    PDF_Document_End(&document);
    return ok;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Paths are our own file names and the corpus's, quoted for the shell.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// qpdf's time, and whether it wrote a file (exit 0 or 3, warnings).
double RunQpdf(const std::string& arguments, bool* wrote) {
    auto start = std::chrono::steady_clock::now();
    int status = std::system(("qpdf " + arguments + " >/dev/null 2>&1").c_str());
    double seconds = Seconds(start);
    if (wrote)
        *wrote = status != -1 && WIFEXITED(status) &&
                 (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
    return seconds;
}

struct FileTime {
    fs::path path;
    bool ours = false, qpdf = false;  // written
    double oursTime = 1e300, qpdfTime = 1e300;
};

FileTime TimeFile(const fs::path& path, const fs::path& scratch, int runs) {
    FileTime time{path};
    std::string password = PasswordOf(path);
    fs::path ours = scratch / "ours.pdf", theirs = scratch / "qpdf.pdf";
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        time.ours = Rewrite(path, ours);
        time.oursTime = std::min(time.oursTime, Seconds(start));
        time.qpdfTime = std::min(
            time.qpdfTime,
            RunQpdf("--password=" + Quoted(password) + " --decrypt --object-streams=disable " +
                        Quoted(path.string()) + " " + Quoted(theirs.string()),
                    &time.qpdf));
    }
    return time;
}

struct Row {
    std::string name;
    size_t files = 0, both = 0, oursOnly = 0, qpdfOnly = 0;
    uint64_t bytes = 0;
    double ours = 0, qpdf = 0;
};

Row Measure(const std::string& name, const std::vector<fs::path>& files, const fs::path& scratch,
            int runs, std::vector<FileTime>* each) {
    Row row{name};
    row.files = files.size();
    for (const auto& f : files) {
        FileTime time = TimeFile(f, scratch, runs);
        if (time.ours && time.qpdf) {
            ++row.both;
            row.bytes += fs::file_size(f);
            row.ours += time.oursTime;
            row.qpdf += time.qpdfTime;
            if (each) each->push_back(time);
        } else {
            row.oursOnly += time.ours;
            row.qpdfOnly += time.qpdf;
        }
    }
    return row;
}

void PrintSlowest(std::vector<FileTime> files, double start, size_t count) {
    std::sort(files.begin(), files.end(),
              [](const FileTime& a, const FileTime& b) { return a.oursTime > b.oursTime; });
    std::printf("\nslowest corpus files for us:\n%-40s %12s %12s %12s\n", "file", "ours (ms)",
                "qpdf (ms)", "qpdf-start");
    for (size_t i = 0; i < std::min(count, files.size()); ++i)
        std::printf("%-40s %12.2f %12.2f %12.2f\n", files[i].path.filename().string().c_str(),
                    files[i].oursTime * 1000, files[i].qpdfTime * 1000,
                    std::max(0.0, files[i].qpdfTime - start) * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path corpus = argc > 1 ? fs::path(argv[1])
                               : fs::path(PAPERON_SOURCE_DIR) / "tests" / "data" / "pdf-corpus";
    if (std::system("qpdf --version >/dev/null 2>&1") != 0) {
        std::printf("qpdf is missing (scripts/install-deps.sh installs it)\n");
        return 1;
    }
    std::string pattern = (fs::temp_directory_path() / "pdf-rewrite-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    fs::path scratch = pattern;
    double start = 1e300;  // qpdf's process start, best of a few
    for (int run = 0; run < 5; ++run) start = std::min(start, RunQpdf("--version", nullptr));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<Row> rows;
    std::vector<FileTime> corpusFiles;
    if (fs::is_directory(corpus)) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(corpus))
            if (entry.path().extension() == ".pdf") files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        rows.push_back(Measure("corpus (" + std::to_string(files.size()) + " files)", files,
                               scratch, 3, &corpusFiles));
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
        rows.push_back(Measure(fs::path(large).filename().string(), {large}, scratch, 5, nullptr));
    }
    std::printf("%-28s %10s %6s %6s %6s %12s %12s %8s %12s %8s\n", "input", "bytes", "both", "ours",
                "qpdf", "ours (ms)", "qpdf (ms)", "ratio", "qpdf-start", "ratio");
    for (const Row& r : rows) {
        double net = std::max(0.0, r.qpdf - start * static_cast<double>(r.both));
        std::printf("%-28s %10llu %6zu %6zu %6zu %12.1f %12.1f %8.2f %12.1f %8.2f\n",
                    r.name.c_str(), static_cast<unsigned long long>(r.bytes), r.both, r.oursOnly,
                    r.qpdfOnly, r.ours * 1000, r.qpdf * 1000, r.qpdf / r.ours, net * 1000,
                    net / r.ours);
    }
    std::printf(
        "both = files both rewrote (timed); ours, qpdf = files only that side rewrote;\n"
        "ratio = qpdf time / our time (above 1: we are faster); qpdf runs as a process;\n"
        "qpdf-start = qpdf's time less %.1f ms of process start per file (qpdf --version)\n",
        start * 1000);
    if (!corpusFiles.empty()) PrintSlowest(corpusFiles, start, 8);
    fs::remove_all(scratch);
    return 0;
}
