// paperon pdf info/show on files written here and rewritten by qpdf: the
// structure and document information agree with qpdf, objects print in PDF
// syntax, and bad input is one line on standard error with a non-zero exit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_run.h"
#include "classic_pdf.h"
#include "test_support.h"

namespace pdf_command_test {

using paperon::test::runCommand;

namespace {

const std::string kTool = paperon::test::toolPath();

// A one-page PDF with a classic table, an uncompressed content stream and an
// Info dictionary holding a PDFDocEncoding Title and a UTF-16 Author.
std::string SmallPdf() {
    // An object's number is its place in this list, counted from 1, and the references rely on
    // that. Length 18 covers the 15 characters of the first line, its newline and " q", but not
    // the newline before endstream. In the Title, octal 351 is an e with an acute accent; in the
    // Author, FEFF marks UTF-16, 20AC is the euro sign and 0041 is A.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        "<< /Length 18 >>\nstream\nBT /F1 12 Tf ET\n q\nendstream",
        "<< /Title (Caf\\351 \\(draft\\)) /Author <FEFF20AC0041> /Producer (paperon test) >>",
    };
    return pdftest::ClassicFile(objects, " /Info 5 0 R");
}

void Write(const std::string& path, const std::string& bytes) {
    paperon::test::writeFile(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

// Each test gets a new folder with its own small.pdf. A missing qpdf fails the test and does not
// skip it, since qpdf is the judge of most results here.
class PdfCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(paperon::test::hasTool("qpdf")) << "qpdf comes from scripts/install-deps.sh";
        small = dir.file("small.pdf");
        Write(small, SmallPdf());
        // qpdf must accept the fixture first, so that a later failure points at paperon and not at
        // the hand-written file.
        ASSERT_EQ(0, runCommand("qpdf --check " + small).exitCode)
            << "the fixture itself must be sound";
    }
    paperon::test::ScopedTempDir dir;
    std::string small;
};

}  // namespace

TEST_F(PdfCommand, InfoReportsStructureAndDocumentInformationLikeQpdf) {
    auto info = runCommand(kTool + " pdf info " + small);
    ASSERT_EQ(0, info.exitCode) << info.output;
    // The texts are expected in UTF-8, whichever encoding the file used. The Author's literal is
    // split before the A because a hex escape takes in every hex digit that follows, and A is one.
    for (const char* line :
         {"version: 1.4\n", "objects: 5\n", "cross-reference: table\n", "incremental updates: 0\n",
          "encrypted: no\n", "repaired: no\n", "Title: Caf\xC3\xA9 (draft)\n",
          "Author: \xE2\x82\xAC"
          "A\n",
          "Producer: paperon test\n"})
        EXPECT_NE(std::string::npos, info.output.find(line)) << line << "\n" << info.output;
    // qpdf's JSON shows the same texts.
    auto qpdf = runCommand("qpdf --json " + small);
    ASSERT_EQ(0, qpdf.exitCode);
    // The u: is how qpdf's JSON marks a text string and is not part of the value.
    EXPECT_NE(std::string::npos, qpdf.output.find("\"/Title\": \"u:Caf\xC3\xA9 (draft)\""));
    EXPECT_NE(std::string::npos, qpdf.output.find("\"/Author\": \"u:\xE2\x82\xAC"
                                                  "A\""));

    auto json = runCommand(kTool + " pdf info --json " + small);
    ASSERT_EQ(0, json.exitCode) << json.output;
    // The whole output is compared, so key order, spacing and the final newline are fixed as well
    // as the values.
    EXPECT_EQ(
        "{\"version\": \"1.4\", \"objects\": 5, \"crossReference\": \"table\", "
        "\"incrementalUpdates\": 0, "
        "\"encrypted\": false, \"repaired\": false, \"info\": {\"Title\": \"Caf\xC3\xA9 (draft)\", "
        "\"Author\": \"\xE2\x82\xAC"
        "A\", \"Producer\": \"paperon test\"}}\n",
        json.output);
}

// The version shown is what the file declares, as qpdf reads the header, or
// the catalog's later Version.
TEST_F(PdfCommand, InfoShowsTheDeclaredVersion) {
    // The third row declares 1.6 in the header and 1.7 in the catalog, and the later version must
    // be shown.
    const struct {
        const char* header;
        const char* catalog;
        const char* shown;
    } rows[] = {{"1.3", "", "1.3"}, {"1.0", "", "1.0"}, {"1.6", " /Version /1.7", "1.7"}};
    for (const auto& row : rows) {
        std::string bytes = pdftest::ClassicFile(
            {std::string("<< /Type /Catalog /Pages 2 0 R") + row.catalog + " >>",
             "<< /Type /Pages /Kids [] /Count 0 >>"});
        // The version starts at byte 5, after %PDF-. Three characters replace three, so the
        // offsets in the cross-reference table stay right.
        bytes.replace(5, 3, row.header);
        const std::string path = dir.file("version.pdf");
        Write(path, bytes);
        auto info = runCommand(kTool + " pdf info " + path);
        ASSERT_EQ(0, info.exitCode) << info.output;
        EXPECT_NE(std::string::npos, info.output.find(std::string("version: ") + row.shown + "\n"))
            << info.output;
        // qpdf's pdfversion is compared only where the catalog adds no version, so that the header
        // alone decides.
        if (!*row.catalog)
            EXPECT_NE(std::string::npos,
                      runCommand("qpdf --json --json-key=qpdf " + path)
                          .output.find(std::string("\"pdfversion\": \"") + row.header + "\""));
    }
}

TEST_F(PdfCommand, InfoTellsCrossReferenceKindsUpdatesAndRepairs) {
    const std::string streams = dir.file("streams.pdf");
    // Objects packed into object streams cannot be listed in a classic table, so this makes qpdf
    // write a cross-reference stream.
    ASSERT_EQ(0, runCommand("qpdf --object-streams=generate " + small + " " + streams).exitCode);
    auto read = runCommand(kTool + " pdf info " + streams);
    ASSERT_EQ(0, read.exitCode) << read.output;
    EXPECT_NE(std::string::npos, read.output.find("cross-reference: stream\n")) << read.output;
    EXPECT_NE(std::string::npos, read.output.find("Title: Caf\xC3\xA9 (draft)\n")) << read.output;

    // An update appended by hand: a new Info object and a second section.
    std::string pdf = SmallPdf();
    // 10 is the length of the keyword with its newline. The number after it is the old table's
    // offset, which becomes Prev in the new trailer.
    size_t previous = pdf.rfind("startxref\n") + 10;
    std::string prev = pdf.substr(previous, pdf.find('\n', previous) - previous);
    // The file's size before each append is the offset of what is appended next: first the new
    // object, then its table.
    size_t object = pdf.size();
    pdf += "6 0 obj\n<< /Title (Second) >>\nendobj\n";
    size_t xref = pdf.size();
    char entry[32];
    // A classic entry is exactly 20 bytes: ten digits, a space, five digits, a space, the letter
    // n, and a two-byte line end made of a space and a newline.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object);
    // "6 1" says that the section starts at object 6 and holds one entry. Size is the highest
    // object number plus one, and Info now names object 6, so the Title must change to Second.
    pdf += "xref\n6 1\n" + std::string(entry) +
           "trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R /Prev " + prev + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    const std::string updated = dir.file("updated.pdf");
    Write(updated, pdf);
    ASSERT_EQ(0, runCommand("qpdf --check " + updated).exitCode);
    read = runCommand(kTool + " pdf info " + updated);
    ASSERT_EQ(0, read.exitCode) << read.output;
    EXPECT_NE(std::string::npos, read.output.find("incremental updates: 1\n")) << read.output;
    EXPECT_NE(std::string::npos, read.output.find("Title: Second\n")) << read.output;

    // Shifted offsets need a repair: refused strictly, read and reported tolerantly.
    std::string shifted = SmallPdf();
    // The inserted line is 10 bytes long, so each offset in the table now falls 10 bytes short of
    // its object.
    shifted.insert(shifted.find("1 0 obj"), "% shifted\n");
    size_t at = shifted.rfind("startxref\n") + 10;
    // startxref is set to where the table now stands, which leaves the table's entries as the only
    // wrong offsets. Searching with "0 " after the newline finds the table and not the end of the
    // word startxref.
    shifted.replace(at, shifted.find('\n', at) - at, std::to_string(shifted.find("xref\n0 ")));
    const std::string damaged = dir.file("damaged.pdf");
    Write(damaged, shifted);
    auto strict = runCommand(kTool + " pdf info --repair 0 " + damaged);
    EXPECT_EQ(1, strict.exitCode) << strict.output;
    // One newline in the whole output means that the refusal is a single line.
    EXPECT_EQ(1, std::count(strict.output.begin(), strict.output.end(), '\n')) << strict.output;
    auto tolerant = runCommand(kTool + " pdf info " + damaged);
    ASSERT_EQ(0, tolerant.exitCode) << tolerant.output;
    EXPECT_NE(std::string::npos, tolerant.output.find("repaired: yes\n")) << tolerant.output;
}

// A rewrite of a file that needed repairs says so in one warning line naming the file and the
// first repair, after the output is written; a sound file's rewrite says nothing.
TEST_F(PdfCommand, RewriteOfADamagedFileWarnsOnce) {
    // A corpus file whose table gives object 4 a wrong offset.
    const std::string damaged = paperon::test::testdata("pdf-corpus/bad25.pdf").string();
    struct Case {
        std::string input;
        bool warned;
    };
    for (const Case& c : {Case{small, false}, Case{damaged, true}}) {
        SCOPED_TRACE(c.input);
        const std::string out = dir.file("out.pdf");
        // Standard output is thrown away inside the braces, so what is captured is standard error:
        // nothing for the sound file, the warning for the damaged one.
        auto run =
            runCommand("{ " + kTool + " pdf rewrite " + c.input + " " + out + " >/dev/null; }");
        ASSERT_EQ(0, run.exitCode) << run.output;
        // qpdf --check also ends non-zero when it only has warnings, so 0 means that the repaired
        // output needs no repair itself.
        EXPECT_EQ(0, runCommand("qpdf --check " + out).exitCode);
        if (!c.warned) {
            EXPECT_EQ("", run.output);
            continue;
        }
        EXPECT_EQ(1, std::count(run.output.begin(), run.output.end(), '\n')) << run.output;
        // Position 0 is required, so the warning has to be the first thing printed.
        EXPECT_EQ(0u, run.output.find("paperon: warning: " + damaged +
                                      " is damaged and was "
                                      "repaired as it was read"))
            << run.output;
    }
}

TEST_F(PdfCommand, ShowPrintsOneObjectAndDecodesStreams) {
    auto shown = runCommand(kTool + " pdf show " + small + " 2");
    ASSERT_EQ(0, shown.exitCode) << shown.output;
    // The match is exact, which fixes the compact form: no spaces around names and brackets, but
    // one kept between a key and its number.
    EXPECT_EQ("2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n", shown.output);

    const std::string compressed = dir.file("compressed.pdf");
    ASSERT_EQ(0, runCommand("qpdf --compress-streams=y --object-streams=disable " + small + " " +
                            compressed)
                     .exitCode);
    std::string decoded, raw;
    // qpdf may renumber the objects, so the compressed stream is found by its filter. The search
    // stops at the first one that gives decoded output.
    for (int number = 1; number <= 6 && decoded.empty(); ++number) {
        auto plain = runCommand(kTool + " pdf show " + compressed + " " + std::to_string(number));
        if (plain.output.find("/FlateDecode") == std::string::npos) continue;
        raw = plain.output;
        decoded =
            runCommand(kTool + " pdf show --decode " + compressed + " " + std::to_string(number))
                .output;
    }
    ASSERT_FALSE(decoded.empty()) << "qpdf should have compressed the content stream";
    // Without --decode the stored bytes are shown, so the plain text must not appear in them.
    EXPECT_EQ(std::string::npos, raw.find("BT /F1 12 Tf ET"));
    EXPECT_NE(std::string::npos, decoded.find("stream\nBT /F1 12 Tf ET\n q\nendstream")) << decoded;
    // Decoded data shown with a Filter entry would describe itself wrongly, so the entry has to
    // go.
    EXPECT_EQ(std::string::npos, decoded.find("/Filter")) << decoded;
}

// A JPEG made by cjpeg and a fax stream keep their stored bytes and their
// single filter through every rewrite; only the unfiltered content stream
// is compressed.
TEST_F(PdfCommand, RewriteKeepsJpegAndFaxStreamsAsStored) {
    const std::string ppm = dir.file("grey.pgm");
    // 256 bytes of mid grey fill the 16 x 16 samples that the header announces.
    Write(ppm, "P5 16 16 255\n" + std::string(256, '\x80'));
    // With no output file named, cjpeg writes the JPEG to standard output, so the captured text is
    // the image itself.
    auto jpeg = runCommand("cjpeg -quality 90 " + ppm);
    ASSERT_EQ(0, jpeg.exitCode) << "cjpeg comes from scripts/install-deps.sh";
    const std::string image = "/Type /XObject /Subtype /Image /Width 16 /Height 16";
    // Object 5 is the JPEG and object 6 the fax image. The fax data is just one byte repeated 80
    // times, which is enough because it is only compared as stored.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
        " /Resources << /XObject << /Im1 5 0 R /Im2 6 0 R >> >> >>",
        pdftest::StreamObject("q 100 0 0 100 0 0 cm /Im1 Do Q q 50 0 0 50 0 0 cm /Im2 Do Q\n"),
        pdftest::StreamObject(jpeg.output, image + " /ColorSpace /DeviceGray /BitsPerComponent 8"
                                                   " /Filter /DCTDecode"),
        pdftest::StreamObject(std::string(80, '\xAA'),
                              image + " /ImageMask true /Filter /CCITTFaxDecode"
                                      " /DecodeParms << /K -1 /Columns 16 >>"),
    };
    const std::string in = dir.file("images.pdf");
    Write(in, pdftest::ClassicFile(objects));
    // Asks qpdf for the stream's bytes before any filter is undone, so a stream packed again would
    // differ.
    auto raw = [](const std::string& path, const std::string& number) {
        return runCommand("qpdf --show-object=" + number + " --raw-stream-data " + path).output;
    };
    // Linearising renumbers: the objects are found by their place on the page.
    auto numberAfter = [](const std::string& pages, const std::string& label) {
        // Reads the number that follows a label: "/Im1 5 0 R" with the label "/Im1 " gives 5. A
        // missing label gives 0, which names no real object, so the comparisons after it fail.
        size_t at = pages.find(label);
        if (at == std::string::npos) return std::string("0");
        at += label.size();
        return pages.substr(at, pages.find(' ', at) - at);
    };
    for (const char* mode : {"", " --compress", " --linearize"}) {
        SCOPED_TRACE(mode);
        const std::string out = dir.file("out.pdf");
        auto rewrite = runCommand(kTool + " pdf rewrite " + in + " " + out + mode);
        ASSERT_EQ(0, rewrite.exitCode) << rewrite.output;
        EXPECT_EQ(0, runCommand("qpdf --check " + out).exitCode);
        // The chain runs from the page's number to its dictionary, and from there to the numbers
        // of both images and the contents.
        const std::string pageAt =
            numberAfter(runCommand("qpdf --show-pages " + out).output, "page 1: ");
        const std::string page = runCommand("qpdf --show-object=" + pageAt + " " + out).output;
        const std::string jpegAt = numberAfter(page, "/Im1 ");
        const std::string faxAt = numberAfter(page, "/Im2 ");
        const std::string contentsAt = numberAfter(page, "/Contents ");
        auto shown = runCommand("qpdf --show-object=" + jpegAt + " " + out).output +
                     runCommand("qpdf --show-object=" + faxAt + " " + out).output;
        // Flate must not be laid over either image, not even as a second filter beside its own.
        EXPECT_EQ(std::string::npos, shown.find("/FlateDecode")) << shown;
        // The JPEG is held against cjpeg's own output, the fax data against what qpdf reads from
        // the input file.
        EXPECT_EQ(jpeg.output, raw(out, jpegAt));
        EXPECT_EQ(raw(in, "6"), raw(out, faxAt));
        // Required in all three modes, so a rewrite without options compresses an unfiltered
        // content stream too.
        EXPECT_NE(
            std::string::npos,
            runCommand("qpdf --show-object=" + contentsAt + " " + out).output.find("/FlateDecode"))
            << page;
    }
}

namespace {

// `size` zero bytes as Flate data, made a piece at a time.
std::string DeflatedZeros(uint64_t size) {
    // zlib reads the allocator fields in deflateInit; zeroed, they select its own allocator.
    z_stream z{};
    EXPECT_EQ(Z_OK, deflateInit(&z, 9));
    // The same 1 MiB of zeros is fed again and again, so even 300 MiB of data never stands in
    // memory at once.
    std::string zeros(1 << 20, '\0'), out;
    unsigned char chunk[1 << 16];
    // The loop has no condition of its own and ends when zlib reports the end of the stream. A
    // size of 1200000 takes two rounds: 1048576 bytes without a flush, then the last 151424 with
    // Z_FINISH.
    for (uint64_t left = size;;) {
        const uInt take = static_cast<uInt>(left < zeros.size() ? left : zeros.size());
        z.next_in = reinterpret_cast<Bytef*>(zeros.data());
        z.avail_in = take;
        left -= take;
        // This depends on left having been reduced already, so that the last piece is the one that
        // carries Z_FINISH.
        int flush = left ? Z_NO_FLUSH : Z_FINISH, status = Z_OK;
        // A chunk filled to the end may mean that more output is waiting, so deflate is called
        // again until it leaves room. Only then has it used up the input.
        do {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            status = deflate(&z, flush);
            out.append(reinterpret_cast<char*>(chunk), sizeof chunk - z.avail_out);
        } while (z.avail_out == 0);
        if (status == Z_STREAM_END) break;
    }
    deflateEnd(&z);
    return out;
}

}  // namespace

// A file of under a megabyte whose image, content or form inflates past what
// --decompress writes (the help says how much) is refused by name, and OUT is
// not made; one within the limit (and past the output's 1 MiB gathering of
// writes) is written decoded and opens in qpdf, however far past what the
// library reads of a content stream or form it lies: a large stream is no
// damaged one.
TEST_F(PdfCommand, RewriteDecompressRefusesDataPastItsLimit) {
    // Ties the help text to the limit that the cases below are chosen around.
    auto help = runCommand(kTool + " pdf rewrite --help");
    EXPECT_NE(std::string::npos, help.output.find("more than 256 MiB is refused")) << help.output;
    enum Kind { kImage, kContent, kForm };
    // 256 MiB is 268435456 bytes, so 270000000 lies just above it, while 300 MiB is well above and
    // 70 MiB below. Image sizes must divide by 3000, the bytes in a row of 1000 RGB pixels:
    // 1200000 gives 400 rows.
    const struct {
        Kind kind;
        uint64_t bytes;  // decoded; an image's RGB samples are 1000 columns wide
        bool refused;
    } cases[] = {{kImage, uint64_t{270000000}, true},
                 {kImage, 1200000, false},
                 {kContent, uint64_t{300} << 20, true},
                 {kContent, uint64_t{70} << 20, false},
                 {kForm, uint64_t{20} << 20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + ": " + std::to_string(c.bytes));
        const std::string image = " /Type /XObject /Subtype /Image /Width 1000 /Height " +
                                  std::to_string(c.bytes / 3000) +
                                  " /ColorSpace /DeviceRGB /BitsPerComponent 8";
        const std::string form = " /Type /XObject /Subtype /Form /BBox [0 0 10 10]";
        const std::string zeros = DeflatedZeros(c.bytes);
        // The zeros go into object 4 when the content is tested and into object 5 otherwise. The
        // content case still needs an object 5, since the page's resources name it, so an empty
        // form stands there.
        const std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
            " /Resources << /XObject << /Im1 5 0 R >> >> >>",
            c.kind == kContent ? pdftest::StreamObject(zeros, " /Filter /FlateDecode")
                               : pdftest::StreamObject("q 100 0 0 100 0 0 cm /Im1 Do Q\n"),
            c.kind == kContent ? pdftest::StreamObject("", form)
                               : pdftest::StreamObject(zeros, (c.kind == kImage ? image : form) +
                                                                  " /Filter /FlateDecode"),
        };
        const std::string in = dir.file("inflating.pdf"), out = dir.file("decoded.pdf");
        Write(in, pdftest::ClassicFile(objects));
        // The cases share one output name. Without this, the refused 300 MiB content would be
        // blamed for the file that the image case before it wrote.
        std::remove(out.c_str());
        auto rewrite = runCommand(kTool + " pdf rewrite " + in + " " + out + " --decompress");
        struct stat info {};
        if (c.refused) {
            EXPECT_NE(0, rewrite.exitCode);
            // The message must name the object that holds the zeros, not just say that some stream
            // is too large.
            const std::string object = c.kind == kContent ? "4" : "5";
            EXPECT_NE(std::string::npos,
                      rewrite.output.find("The stream of object " + object +
                                          " would decode to more than 256 "
                                          "MiB, the most a stream is written decoded"))
                << rewrite.output;
            EXPECT_NE(0, stat(out.c_str(), &info)) << "no output is left behind";
        } else {
            ASSERT_EQ(0, rewrite.exitCode) << rewrite.output;
            // Nothing at all may be printed, on either stream, when the rewrite succeeds.
            EXPECT_EQ("", rewrite.output) << "no warning calls the file damaged";
            EXPECT_EQ(0, runCommand("qpdf --check " + out).exitCode);
            auto shown =
                runCommand("qpdf --show-object=" + std::string(c.kind == kContent ? "4" : "5") +
                           " " + out)
                    .output;
            EXPECT_EQ(std::string::npos, shown.find("/Filter")) << shown;
            // The stored length equals the decoded size, so the data was written out whole and not
            // cut at a reading limit.
            EXPECT_NE(std::string::npos, shown.find("/Length " + std::to_string(c.bytes))) << shown;
        }
    }
}

// The hostile corpus's page whose content inflates to 100 MiB, past what the
// library reads of a content stream: written decoded, with no word of damage.
TEST_F(PdfCommand, RewriteDecompressWritesALargeContentStreamDecoded) {
    const std::string out = dir.file("large-content.pdf");
    auto rewrite =
        runCommand(kTool + " pdf rewrite " +
                   paperon::test::testdata("hostile/content-inflates-100mib.pdf").string() + " " +
                   out + " --decompress");
    ASSERT_EQ(0, rewrite.exitCode) << rewrite.output;
    EXPECT_EQ("", rewrite.output);
    EXPECT_EQ(0, runCommand("qpdf --check " + out).exitCode);
    auto shown = runCommand("qpdf --show-object=4 " + out).output;
    EXPECT_EQ(std::string::npos, shown.find("/Filter")) << shown;
    // 104857600 is 100 x 1048576, the full 100 MiB.
    EXPECT_NE(std::string::npos, shown.find("/Length 104857600")) << shown;
}

TEST_F(PdfCommand, EncryptedFilesStayLockedAndThePasswordIsNeverPrinted) {
    const std::string encrypted = dir.file("encrypted.pdf");
    // The file has a user password, so it does not open without one.
    ASSERT_EQ(0, runCommand("qpdf --allow-weak-crypto --encrypt user owner 128 --use-aes=n -- " +
                            small + " " + encrypted)
                     .exitCode);
    auto info = runCommand(kTool + " pdf info " + encrypted);
    // Being locked is no failure for info: it still ends with 0, reports that the file is
    // encrypted, and says why the document information is absent.
    ASSERT_EQ(0, info.exitCode) << info.output;
    EXPECT_NE(std::string::npos, info.output.find("encrypted: yes\n")) << info.output;
    EXPECT_NE(std::string::npos,
              info.output.find("info: not readable while the file is encrypted\n"));
    // This password is wrong for the file, so the command has to fail, and its message must not
    // repeat what was typed.
    auto withPassword = runCommand(kTool + " pdf info " + encrypted + " --password Secret-4711");
    EXPECT_NE(0, withPassword.exitCode);
    EXPECT_EQ(std::string::npos, withPassword.output.find("Secret-4711")) << withPassword.output;
    auto show = runCommand(kTool + " pdf show " + encrypted + " 1 --password Secret-4711");
    EXPECT_NE(0, show.exitCode);
    EXPECT_EQ(std::string::npos, show.output.find("Secret-4711")) << show.output;
}

TEST_F(PdfCommand, BadInputIsOneLineAndANonZeroExit) {
    const std::string text = dir.file("text.pdf");
    Write(text, "hello, this is no PDF\n");
    const std::string truncated = dir.file("truncated.pdf");
    // The five objects alone take more than 200 bytes, so the cut loses the cross-reference table
    // and the trailer. The row using it turns repair off, so paperon may not rebuild them.
    Write(truncated, SmallPdf().substr(0, 200));
    // 1 means the command was well formed but the input failed it; 2 means the command line itself
    // is wrong. Object 99 is a valid number that the file lacks, so it gives 1, while 0 and x are
    // no object numbers and give 2.
    const struct {
        std::string arguments;
        int exitCode;
    } rows[] = {
        {"pdf info " + dir.file("missing.pdf"), 1},
        {"pdf info " + text, 1},
        {"pdf info --repair 0 " + truncated, 1},
        {"pdf show " + small + " 99", 1},
        {"pdf show " + small + " 0", 2},
        {"pdf show " + small + " x", 2},
        {"pdf info " + small + " --repair 5", 2},
        {"pdf info " + small + " --frobnicate", 2},
        {"pdf info", 2},
        {"pdf list " + small, 2},
    };
    for (const auto& row : rows) {
        auto result = runCommand(kTool + " " + row.arguments);
        EXPECT_EQ(row.exitCode, result.exitCode) << row.arguments << "\n" << result.output;
        EXPECT_EQ(1, std::count(result.output.begin(), result.output.end(), '\n'))
            << row.arguments << "\n"
            << result.output;
    }
}

namespace {

// A linearised rewrite long enough to be stopped while it works: `pages`
// pages sharing one content stream.
std::string ManyPages(int pages) {
    // The empty second entry holds the place of object 2, the page tree, whose list of pages is
    // known only after the loop.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    // The catalog, the page tree and the shared content stream take numbers 1 to 3, so page i is
    // object i + 4. The stream must be pushed just before the first page for that to hold: 20000
    // pages run from 4 to 20003.
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(i + 4) + " 0 R ";
        if (i == 0) objects.push_back("<< /Length 10 >>\nstream\n0 0 5 5 re\nendstream");
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 3 0 R >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return pdftest::ClassicFile(objects);
}

// The names in `folder` that start with `prefix`.
std::vector<std::string> NamesStarting(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    // rfind with position 0 can match only at the start of the name, so this tests the prefix
    // without searching the rest.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace

// Stopped by SIGTERM or SIGINT while its temporary file stands beside OUT,
// a rewrite removes that file on its way out and ends as the signal ends it;
// OUT never appears.
TEST_F(PdfCommand, StoppedRewriteLeavesNoTemporaryFile) {
    const std::string in = dir.file("many.pdf"), out = dir.file("out.pdf");
    // The page count only buys time: the rewrite must still be working when the temporary file is
    // noticed and the signal sent.
    Write(in, ManyPages(20000));
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        // The rewrite has to run beside the test, which watches the folder and picks the moment to
        // stop it; runCommand hands back a finished run.
        paperon::test::ChildRun run(dir.path(), {"pdf", "rewrite", in, out, "--linearize"});
        ASSERT_TRUE(run.started());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // The wait ends when the temporary file appears, when OUT appears, or after two minutes.
        // The short sleep keeps the gap between the file's appearing and the signal small.
        while (NamesStarting(dir.path().string(), ".out.pdf.tmp-").empty() &&
               !std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // If OUT is already there, the signal would come too late to test anything, so the test
        // stops here.
        ASSERT_FALSE(std::filesystem::exists(out)) << "the rewrite ended before it was stopped";
        int status = run.stop(signal);
        // The process must die of the signal itself. Cleaning up and then calling exit, even with
        // a failing code, would not satisfy WIFSIGNALED.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << run.output();
        // The shorter prefix catches any hidden file named after OUT. The SIGINT round needs this
        // too: a file left by SIGTERM would end its wait at once, before its own rewrite had made
        // one.
        EXPECT_EQ(std::vector<std::string>{}, NamesStarting(dir.path().string(), ".out.pdf"));
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace pdf_command_test
