// Linearised writing in-process: per file, open + plain write and open +
// linearised write through the public entries, in CPU seconds of this
// process (the input already in memory, the output gathered in memory), next
// to `qpdf --linearize --object-streams=disable IN OUT` run as a process and
// charged its own CPU time (getrusage of the child). Best of RUNS each.
//
// Usage: pdf_linear_inprocess_bench [--runs N] [--write DIR] [--no-qpdf] FILE|DIR...
// A directory stands for its *.pdf files. Files our side cannot write (plain
// or linearised) or qpdf cannot write are listed and left out of the sums.
// --write DIR keeps our outputs as DIR/NAME.plain.pdf and DIR/NAME.lin.pdf,
// so two builds can be compared byte for byte.
#include <fcntl.h>
#include <pdf/pdf.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

double CpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Opens (repair level 4, as `paperon pdf rewrite`), decrypts with the name's
// password, writes plain or linearised into `out`; false on any failure.
bool WriteOnce(const std::string& input, const std::string& password, bool linear,
               std::string* out) {
    out->clear();
    PDF_Document_S* document = nullptr;
    if (PDF_Document_Start(&document, Alloc, nullptr, Free, nullptr, Read,
                           const_cast<std::string*>(&input), nullptr, 0, 4) < 0)
        return false;
    bool ok = true;
    PDF_Document_Structure_S structure{};
    PDF_Document_Get_Structure(document, &structure);
    if (structure.encrypted)
        ok = PDF_Document_Decrypt(document, reinterpret_cast<const unsigned char*>(password.data()),
                                  password.size()) >= 0;
    if (ok && linear) ok = PDF_Document_Set_Property(document, PDF_PROPERTY_LINEARISE, 1) >= 0;
    if (ok) ok = PDF_Document_Export_Document(document, Write, out) >= 0;
    PDF_Document_End(&document);
    return ok;
}

// Best CPU time of `runs` writes; negative when a write failed.
double TimeOurs(const std::string& input, const std::string& password, bool linear, int runs,
                std::string* out) {
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        double start = CpuNow();
        bool ok = WriteOnce(input, password, linear, out);
        double spent = CpuNow() - start;
        if (!ok) return -1;
        best = std::min(best, spent);
    }
    return best;
}

// qpdf as a child, its user + system CPU time; negative when it wrote nothing
// (exit other than 0 or 3, warnings). Arguments go to exec, never to a shell.
double RunQpdf(const fs::path& in, const fs::path& out, const std::string& password) {
    std::string passwordArgument = "--password=" + password;
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execlp("qpdf", "qpdf", passwordArgument.c_str(), "--linearize", "--object-streams=disable",
               in.c_str(), out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return -1;
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) return -1;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double TimeQpdf(const fs::path& in, const fs::path& out, const std::string& password, int runs) {
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        double spent = RunQpdf(in, out, password);
        if (spent < 0) return -1;
        best = std::min(best, spent);
    }
    return best;
}

bool Store(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    bool qpdf = true;
    fs::path keep;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf(
                "usage: pdf_linear_inprocess_bench [--runs N] [--write DIR] [--no-qpdf] "
                "FILE|DIR...\n");
            return 0;
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--write" && i + 1 < argc) {
            keep = argv[++i];
        } else if (a == "--no-qpdf") {
            qpdf = false;
        } else if (fs::is_directory(a)) {
            std::vector<fs::path> found;
            for (const auto& entry : fs::directory_iterator(a))
                if (entry.path().extension() == ".pdf") found.push_back(entry.path());
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.emplace_back(a);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "no input files (--help)\n");
        return 2;
    }
    std::string pattern = (fs::temp_directory_path() / "pdf-linear-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    fs::path scratch = pattern;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%-44s %10s %10s %10s %10s\n", "file", "bytes", "plain s", "linear s",
                qpdf ? "qpdf s" : "");
    double sumPlain = 0, sumLinear = 0, sumQpdf = 0;
    size_t summed = 0;
    std::vector<std::string> left;
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string password = PasswordOf(path), plainOut, linearOut;
        double plain = TimeOurs(input, password, false, runs, &plainOut);
        double linear = plain < 0 ? -1 : TimeOurs(input, password, true, runs, &linearOut);
        if (!keep.empty()) {
            std::string stem = path.filename().string();
            if (plain >= 0) Store(keep / (stem + ".plain.pdf"), plainOut);
            if (linear >= 0) Store(keep / (stem + ".lin.pdf"), linearOut);
        }
        double theirs = qpdf ? TimeQpdf(path, scratch / "qpdf.pdf", password, runs) : 0;
        std::string name = path.filename().string();
        if (plain < 0 || linear < 0 || theirs < 0) {
            left.push_back(name + (plain < 0    ? ": ours fails plain"
                                   : linear < 0 ? ": ours fails linearised"
                                                : ": qpdf fails"));
            continue;
        }
        ++summed;
        sumPlain += plain;
        sumLinear += linear;
        sumQpdf += theirs;
        std::printf("%-44.44s %10zu %10.4f %10.4f %10.4f\n", name.c_str(), input.size(), plain,
                    linear, theirs);
    }
    std::printf("\n%zu files summed: plain %.3f s, linearised %.3f s, qpdf --linearize %.3f s\n",
                summed, sumPlain, sumLinear, sumQpdf);
    for (const std::string& line : left) std::printf("left out: %s\n", line.c_str());
    fs::remove_all(scratch);
    return 0;
}
