// Streams whose ends are searched for: one page of N content streams (default
// 100,000), written four ways: with their Lengths; without a Length; with
// every Length 7 bytes too long; and a hostile layout, every other stream at
// the end of the file with no keyword after it, numbered so that any reading
// in order of number alternates between the two halves (each search of the
// second half would scan to the end of the file again). Each file is opened
// and written whole through the document handle, as `pdf rewrite` does, and
// opened with every listed object read, as `pdf info` does. Prints the best
// wall time of RUNS (input in memory, output gathered in memory), the bytes
// the read callback delivered per byte of the file, the streams refused and
// the searches given up, and each time against the file with its Lengths.
// Aim: without Lengths and with wrong ones at most 3 times the time with them;
// the hostile file stopped within the same bound.
//
// Usage: pdf_stream_search_bench [--streams N] [--runs N] [--write DIR]
// --write DIR also writes the four files there (to time `paperon` and qpdf
// on them as processes).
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

#include "pdf_bench_io.h"

namespace fs = std::filesystem;

namespace {

enum class Shape { kWithLength, kWithoutLength, kLengthWrong, kHostile };

const char* NameOf(Shape shape) {
    switch (shape) {
        case Shape::kWithLength:
            return "with Length";
        case Shape::kWithoutLength:
            return "without Length";
        case Shape::kLengthWrong:
            return "Length wrong";
        default:
            return "hostile order";
    }
}

const char* FileOf(Shape shape) {
    switch (shape) {
        case Shape::kWithLength:
            return "streams-with-length.pdf";
        case Shape::kWithoutLength:
            return "streams-without-length.pdf";
        case Shape::kLengthWrong:
            return "streams-length-wrong.pdf";
        default:
            return "streams-hostile-order.pdf";
    }
}

std::string Content(size_t i) {
    return "BT /F1 9 Tf " + std::to_string(20 + (i % 50) * 11) + " " +
           std::to_string(20 + (i / 50) % 70 * 10) + " Td (s" + std::to_string(i) + ") Tj ET";
}

// Objects 1-4 are the catalog, page tree, page and font; stream i is object 5 + i.
std::string MakeFile(Shape shape, size_t streams) {
    std::vector<std::string> bodies(4 + streams);
    bodies[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    bodies[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    std::string kids;
    for (size_t i = 0; i < streams; ++i) kids += std::to_string(5 + i) + " 0 R ";
    bodies[2] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 "
        "4 0 R >> >> /Contents [" +
        kids + "] >>";
    bodies[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (size_t i = 0; i < streams; ++i) {
        const std::string data = Content(i);
        std::string dictionary = "<< /Length " + std::to_string(data.size()) + " >>";
        if (shape == Shape::kWithoutLength || shape == Shape::kHostile) dictionary = "<< >>";
        if (shape == Shape::kLengthWrong)
            dictionary = "<< /Length " + std::to_string(data.size() + 7) + " >>";
        bodies[4 + i] = dictionary + "\nstream\n" + data;
        // The hostile file's odd streams lose their keywords.
        if (shape != Shape::kHostile || i % 2 == 0) bodies[4 + i] += "\nendstream";
    }
    // Objects in number order, except the hostile file's odd streams, last.
    std::vector<size_t> order;
    for (size_t k = 0; k < bodies.size(); ++k)
        if (shape != Shape::kHostile || k < 4 || (k - 4) % 2 == 0) order.push_back(k);
    for (size_t k = 4; shape == Shape::kHostile && k < bodies.size(); ++k)
        if ((k - 4) % 2 == 1) order.push_back(k);
    std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets(bodies.size());
    for (size_t k : order) {
        offsets[k] = out.size();
        const bool open = shape == Shape::kHostile && k >= 4 && (k - 4) % 2 == 1;
        out += std::to_string(k + 1) + " 0 obj\n" + bodies[k] + (open ? "\n" : "\nendobj\n");
    }
    const size_t table = out.size();
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    char entry[32];
    for (size_t offset : offsets) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    return out;
}

struct Input {
    const std::string* bytes;
    uint64_t delivered = 0;
};

size_t CountingRead(void* buffer, size_t size, uint64_t offset, size_t count, unsigned long flags,
                    void* user) {
    auto* input = static_cast<Input*>(user);
    size_t n =
        pdfbench::Read(buffer, size, offset, count, flags, const_cast<std::string*>(input->bytes));
    input->delivered += n;
    return n;
}

struct Told {
    uint64_t givenUp = 0;
};

void Message(const char* text, long, long, intptr_t user) {
    if (std::strstr(text, "was given up")) ++reinterpret_cast<Told*>(user)->givenUp;
}

size_t Discard(const void*, uint64_t, size_t count, void*) { return count; }

struct Run {
    double seconds = 0;
    double readPerByte = 0;
    bool written = false;
    uint64_t refused = 0;  // objects that could not be read (reading every object)
    uint64_t givenUp = 0;
};

// Opens the file; writes it whole, or reads every listed object.
Run Once(const std::string& bytes, bool write) {
    Run run;
    Input input{&bytes};
    Told told;
    const auto start = std::chrono::steady_clock::now();
    PDF_Document_S* document = nullptr;
    if (PDF_Document_Start(&document, pdfbench::Alloc, nullptr, pdfbench::Free, nullptr,
                           CountingRead, &input, Message, reinterpret_cast<intptr_t>(&told),
                           4) >= 0) {
        if (write) {
            std::string out;
            run.written = PDF_Document_Export_Document(document, pdfbench::Write, &out) >= 0;
        } else {
            uint64_t count = 0;
            PDF_Document_Get_Listed_Objects(document, nullptr, 0, &count);
            std::vector<uint64_t> numbers(count);
            PDF_Document_Get_Listed_Objects(document, numbers.data(), count, &count);
            for (uint64_t number : numbers)
                if (PDF_Document_Print_Object(document, number, 0, Discard, nullptr) < 0)
                    ++run.refused;
        }
        PDF_Document_End(&document);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.readPerByte = static_cast<double>(input.delivered) / static_cast<double>(bytes.size());
    run.givenUp = told.givenUp;
    return run;
}

Run Best(const std::string& bytes, bool write, int runs) {
    Run best = Once(bytes, write);
    for (int i = 1; i < runs; ++i) {
        Run run = Once(bytes, write);
        if (run.seconds < best.seconds) best = run;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    size_t streams = 100000;
    int runs = 5;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--streams" && i + 1 < argc)
            streams = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--write" && i + 1 < argc)
            folder = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--streams N] [--runs N] [--write DIR]\n", argv[0]);
            return 2;
        }
    }
    if (streams < 2) streams = 2;
    std::printf("%zu content streams of one page, best of %d runs\n\n", streams, runs);
    std::printf("| file | MB | job | time | / with Length | read / file | refused | given up |\n");
    std::printf("|---|---:|---|---:|---:|---:|---:|---:|\n");
    double base[2] = {0, 0};
    for (Shape shape :
         {Shape::kWithLength, Shape::kWithoutLength, Shape::kLengthWrong, Shape::kHostile}) {
        const std::string bytes = MakeFile(shape, streams);
        if (!folder.empty()) {
            std::ofstream out(fs::path(folder) / FileOf(shape), std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        for (int write = 1; write >= 0; --write) {
            const Run run = Best(bytes, write != 0, runs);
            if (shape == Shape::kWithLength) base[write] = run.seconds;
            std::printf("| %s | %.1f | %s | %.3f s | %.2f | %.2f | %s | %llu |\n", NameOf(shape),
                        static_cast<double>(bytes.size()) / 1e6,
                        write ? "write whole" : "read every object", run.seconds,
                        run.seconds / base[write], run.readPerByte,
                        write ? (run.written ? "no" : "yes") : std::to_string(run.refused).c_str(),
                        static_cast<unsigned long long>(run.givenUp));
        }
    }
    return 0;
}
