// Every PDF command, run as a process on crafted files: data that inflates a
// thousandfold, nesting without end, content and forms that draw themselves,
// images that declare billions of pixels. Each run must end within a few
// seconds of processor time and a bounded peak of memory, and a refusal
// comes with a message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "classic_pdf.h"
#include "test_support.h"

namespace crafted_input_command_test {

namespace {

namespace fs = std::filesystem;

// Limits that catch a bomb or a hang, far from what a sound run takes.
constexpr double kCpuSeconds = 5.0;
constexpr long kPeakMegabytes = 200;
// A rewrite that writes streams decoded (--decompress, and --compress, which
// codes them again) holds each one whole, up to the 256 MiB its help promises.
constexpr long kDecodingRewritePeakMegabytes = 256 + kPeakMegabytes;
constexpr auto kWallClock = std::chrono::seconds(60);

// Zero bytes (PDF whitespace) in zlib form, `mebibytes` MiB of them, each
// MiB about a kilobyte of Flate data. A full flush resets the coder, so the
// coded MiB is the same every time and is compressed only once.
std::string FlateBomb(size_t mebibytes) {
    std::vector<unsigned char> zeros(1 << 20, 0), coded(1 << 20);
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    auto code = [&](size_t length, int flush) {
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(length);
        z.next_out = coded.data();
        z.avail_out = static_cast<uInt>(coded.size());
        deflate(&z, flush);
        return std::string(reinterpret_cast<char*>(coded.data()), coded.size() - z.avail_out);
    };
    const std::string mebibyte = code(zeros.size(), Z_FULL_FLUSH);
    const std::string end = code(0, Z_FINISH);
    deflateEnd(&z);
    std::string out = "\x78\xda";
    for (size_t i = 0; i < mebibytes; ++i) out += mebibyte;
    out += end;
    // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
    const uint32_t adler = static_cast<uint32_t>(((mebibytes << 20) % 65521) << 16 | 1);
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(adler >> shift);
    return out;
}

std::string Stream(const std::string& entries, const std::string& data) {
    return "<<" + entries + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
           "\nendstream";
}

// A file of numbered objects (1 the catalog) with a classic cross-reference table.
std::string Pdf(const std::vector<std::string>& objects) {
    return pdftest::ClassicFile(objects, "", pdftest::kBinaryHeader17);
}

const std::string kCatalog = "<</Type/Catalog/Pages 2 0 R>>";
const std::string kPages = "<</Type/Pages/Kids[3 0 R]/Count 1>>";

std::string Page(const std::string& extra) {
    return "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R" + extra + ">>";
}

// One page painting image 5 over the page.
std::string ImagePage(const std::string& imageEntries, const std::string& data) {
    return Pdf({kCatalog, kPages, Page("/Resources<</XObject<</Im0 5 0 R>>>>"),
                Stream("", "q 612 0 0 792 0 0 cm /Im0 Do Q"),
                Stream("/Type/XObject/Subtype/Image" + imageEntries, data)});
}

std::string Repeat(const std::string& text, size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// A JBIG2 page information segment of `rows` rows and no region after it.
std::string EmptyJbig2Page(uint32_t width, uint32_t rows) {
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    std::string segment = be32(0) + std::string("\x30\x00\x01", 3) + be32(19);
    segment += be32(width) + be32(rows) + be32(300) + be32(300) + std::string("\x00\x00\x00", 3);
    std::string end = be32(1) + std::string("\x31\x00\x01", 3) + be32(0);  // end of page
    return segment + end;
}

std::map<std::string, std::string> MakeCrafted() {
    std::map<std::string, std::string> files;
    const std::string bomb = FlateBomb(256);
    files["content-bomb"] = Pdf({kCatalog, kPages, Page(""), Stream("/Filter/FlateDecode", bomb)});
    files["image-bomb"] = ImagePage(
        "/Width 1000/Height 1000/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/FlateDecode",
        bomb);
    files["nested-arrays"] =
        Pdf({kCatalog, kPages, Page("/Deep" + Repeat("[", 100000) + Repeat("]", 100000)),
             Stream("", "")});
    files["nested-dictionaries"] =
        Pdf({kCatalog, kPages, Page("/Deep" + Repeat("<</A", 50000) + " 1" + Repeat(">>", 50000)),
             Stream("", "")});
    files["unclosed-nesting"] =
        Pdf({kCatalog, kPages, Page("/Deep" + Repeat("[<</A", 50000)), Stream("", "")});
    // The page's content is also the form it paints.
    files["content-is-own-resource"] =
        Pdf({kCatalog, kPages, Page("/Resources<</XObject<</X 4 0 R>>>>"),
             Stream("/Type/XObject/Subtype/Form/BBox[0 0 612 792]"
                    "/Resources<</XObject<</X 4 0 R>>>>",
                    "/X Do")});
    // A form that paints itself, and two that paint each other.
    files["forms-draw-themselves"] =
        Pdf({kCatalog, kPages, Page("/Resources<</XObject<</A 5 0 R/B 6 0 R>>>>"),
             Stream("", "/A Do /B Do"),
             Stream("/Type/XObject/Subtype/Form/BBox[0 0 10 10]/Resources<</XObject<</A 5 0 R>>>>",
                    "/A Do /A Do"),
             Stream("/Type/XObject/Subtype/Form/BBox[0 0 10 10]/Resources<</XObject<</C 7 0 R>>>>",
                    "/C Do /C Do"),
             Stream("/Type/XObject/Subtype/Form/BBox[0 0 10 10]/Resources<</XObject<</B 6 0 R>>>>",
                    "/B Do /B Do")});
    const std::string fewBytes = FlateBomb(0);
    files["image-100000x100000"] = ImagePage(
        "/Width 100000/Height 100000/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/FlateDecode",
        fewBytes);
    files["image-2147483647x1"] = ImagePage(
        "/Width 2147483647/Height 1/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/FlateDecode",
        fewBytes);
    // Few enough pixels for the decoders, far more than ten bytes can fill.
    files["image-16000x16000-of-nothing"] = ImagePage(
        "/Width 16000/Height 16000/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/FlateDecode",
        fewBytes);
    files["jbig2-65535-rows"] = ImagePage(
        "/Width 65535/Height 65535/ColorSpace/DeviceGray/BitsPerComponent 1"
        "/Filter/JBIG2Decode",
        EmptyJbig2Page(65535, 65535));
    return files;
}

// What a command line does with a crafted file: {IN}, {OUT} and {PNG} stand
// for the paths.
const char* const kCommands[] = {
    "pdf info {IN}",
    "pdf show {IN} 4",
    "pdf show {IN} 4 --decode",
    "pdf show {IN} 5 --decode",
    "pdf pages {IN}",
    "pdf outline {IN}",
    "pdf attachments {IN}",
    "pdf rewrite {IN} {OUT}",
    "pdf rewrite {IN} {OUT} --compress",
    "pdf rewrite {IN} {OUT} --decompress",
    "pdf rewrite {IN} {OUT} --linearize",
    "pdf pdfa {IN} --level 2b",
    "pdf pdfa {IN} --level 2b --convert {OUT}",
    "render {IN} 1 {PNG}",
    "recompress {IN} {OUT}",
};

struct LimitedRun {
    int exitCode = -1;  // -1: ended by a signal
    int signal = 0;
    bool timedOut = false;
    double cpuSeconds = 0;
    long peakMegabytes = 0;
    std::string err;
};

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A process's peak resident memory starts from what the process it was forked
// from held (a test process that has run other tests may hold hundreds of
// megabytes), so the tool is started by a small Python process of its own.
// One such process runs a row's command lines one after another, each with its
// own wall-clock limit, and writes a line for each: exit code, signal, whether
// it timed out, and the tool's own processor time and peak (from wait4).
constexpr const char* kMeasured =
    "import os, signal, sys, time\n"
    "plan, results, limit = sys.argv[1], sys.argv[2], float(sys.argv[3])\n"
    "with open(plan) as lines, open(results, 'w') as out:\n"
    "    for line in lines.read().splitlines():\n"
    "        err, *argv = line.split('\\t')\n"
    "        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[\n"
    "            (os.POSIX_SPAWN_OPEN, 1, '/dev/null', os.O_WRONLY, 0),\n"
    "            (os.POSIX_SPAWN_OPEN, 2, err, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)])\n"
    "        deadline, timed_out = time.monotonic() + limit, 0\n"
    "        while True:\n"
    "            done, status, usage = os.wait4(pid, os.WNOHANG)\n"
    "            if done: break\n"
    "            if time.monotonic() > deadline:\n"
    "                timed_out = 1\n"
    "                os.kill(pid, signal.SIGKILL)\n"
    "                done, status, usage = os.wait4(pid, 0)\n"
    "                break\n"
    "            time.sleep(0.01)\n"
    "        code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1\n"
    "        sig = os.WTERMSIG(status) if os.WIFSIGNALED(status) else 0\n"
    "        out.write('%d %d %d %f %d\\n' % (code, sig, timed_out,\n"
    "                  usage.ru_utime + usage.ru_stime, usage.ru_maxrss))\n"
    "        out.flush()\n";

// Runs each command line (the tool's arguments) with standard output
// discarded and standard error kept in `errFiles`, measuring its processor
// time and peak resident memory. ASan's quarantine would count freed blocks
// as resident, so it is kept small.
std::vector<LimitedRun> RunLimited(const std::vector<std::vector<std::string>>& lines,
                                   const std::vector<fs::path>& errFiles, const fs::path& folder) {
    static const std::string python = paperon::test::pythonWith("signal");
    const fs::path plan = folder / "plan.txt", results = folder / "results.txt";
    {
        std::ofstream out(plan);
        for (size_t i = 0; i < lines.size(); ++i) {
            out << errFiles[i].string() << '\t' << paperon::test::toolPath();
            for (const auto& word : lines[i]) out << '\t' << word;
            out << '\n';
        }
    }
    std::vector<std::string> argv = {python,           "-c",
                                     kMeasured,        plan.string(),
                                     results.string(), std::to_string(kWallClock.count())};
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        int null = open("/dev/null", O_WRONLY);
        int err = open((folder / "python-stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 1);
        dup2(err, 2);
        setenv("ASAN_OPTIONS", "quarantine_size_mb=16:detect_leaks=0", 1);
        std::vector<char*> raw;
        for (auto& word : argv) raw.push_back(word.data());
        raw.push_back(nullptr);
        execvp(raw[0], raw.data());
        _exit(127);
    }
    // Each line has its limit in the Python process; this one only stops a
    // runner that outlives them all.
    const auto deadline =
        std::chrono::steady_clock::now() + kWallClock * static_cast<int>(lines.size() + 1);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<LimitedRun> runs(lines.size());
    std::ifstream in(results);
    for (size_t i = 0; i < runs.size(); ++i) {
        LimitedRun& run = runs[i];
        std::ifstream err(errFiles[i]);
        run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
        long peakKilobytes = 0;
        int timedOut = 0;
        if (in >> run.exitCode >> run.signal >> timedOut >> run.cpuSeconds >> peakKilobytes) {
            run.timedOut = timedOut != 0;
            run.peakMegabytes = peakKilobytes / 1024;
            continue;
        }
        // A line the runner never wrote: it was stopped, or failed itself.
        run = LimitedRun{};
        run.timedOut = true;
        std::ifstream runnerErr(folder / "python-stderr.txt");
        run.err.assign(std::istreambuf_iterator<char>(runnerErr), std::istreambuf_iterator<char>());
    }
    return runs;
}

class CraftedInputTest : public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite() {
        folder_ = new paperon::test::ScopedTempDir;
        for (const auto& [name, bytes] : MakeCrafted()) {
            std::ofstream out(folder_->file(name + ".pdf"), std::ios::binary);
            out << bytes;
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static paperon::test::ScopedTempDir* folder_;
    paperon::test::ScopedPaperonHome home_;
};

paperon::test::ScopedTempDir* CraftedInputTest::folder_ = nullptr;

std::string Fill(std::string word, const std::string& in, const fs::path& out) {
    if (word == "{IN}") return in;
    if (word == "{OUT}") return (out / "out.pdf").string();
    if (word == "{PNG}") return (out / "out.png").string();
    return word;
}

TEST_P(CraftedInputTest, EveryPdfCommandAnswersWithinLimits) {
    const std::string input = folder_->file(GetParam() + ".pdf");
    // Each command line writes into a fresh folder of its own.
    paperon::test::ScopedTempDir work;
    std::vector<std::vector<std::string>> lines;
    std::vector<fs::path> errFiles;
    for (const char* line : kCommands) {
        const fs::path out = work.path() / std::to_string(lines.size());
        fs::create_directory(out);
        std::vector<std::string> arguments;
        for (const auto& word : Words(line)) arguments.push_back(Fill(word, input, out));
        lines.push_back(arguments);
        errFiles.push_back(out / "stderr.txt");
    }
    const std::vector<LimitedRun> runs = RunLimited(lines, errFiles, work.path());
    for (size_t i = 0; i < runs.size(); ++i) {
        const char* line = kCommands[i];
        const LimitedRun& run = runs[i];
        SCOPED_TRACE(std::string(line) + " on " + GetParam() + ": " + run.err);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(0, run.signal);
        EXPECT_LE(run.cpuSeconds, kCpuSeconds);
        const std::string text = line;
        const bool decoding = text.find("rewrite") != std::string::npos &&
                              (text.find("--decompress") != std::string::npos ||
                               text.find("--compress") != std::string::npos);
        EXPECT_LE(run.peakMegabytes, decoding ? kDecodingRewritePeakMegabytes : kPeakMegabytes);
        // 0 done, 1 refused, 4 and 5 the PDF/A answers.
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1 || run.exitCode == 4 ||
                    run.exitCode == 5)
            << run.exitCode;
        if (run.exitCode == 1) {
            EXPECT_NE(std::string::npos, run.err.find("paperon")) << run.err;
        }
        // Data refused for its size is named by its object.
        if (run.err.find("would exceed") != std::string::npos) {
            EXPECT_NE(std::string::npos, run.err.find("object ")) << run.err;
        }
        std::printf("%-44s %-26s exit %d  %5.2f s  %4ld MB\n", line, GetParam().c_str(),
                    run.exitCode, run.cpuSeconds, run.peakMegabytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CraftedInputTest,
                         testing::Values("content-bomb", "image-bomb", "nested-arrays",
                                         "nested-dictionaries", "unclosed-nesting",
                                         "content-is-own-resource", "forms-draw-themselves",
                                         "image-100000x100000", "image-2147483647x1",
                                         "image-16000x16000-of-nothing", "jbig2-65535-rows"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace

}  // namespace crafted_input_command_test
