// Image recoding against independent tools: PDF files that img2pdf makes from
// a JPEG photo, a G4 text page, an RGB PNG and a palette PNG (made from the
// shared scans once per run) are recompressed with `paperon recompress`; the
// results must be smaller, pass qpdf --check, list the new codecs in pdfimages
// and render in pdftoppm close to the originals. A sample of the PDF corpus
// recodes without a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "recode/recode_fixtures.h"
#include "shared_files.h"

namespace {

using paperon::test::runCommand;

std::string Quote(const std::string& path) { return "'" + path + "'"; }

class RecodeOracle : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        for (const char* tool :
             {"img2pdf", "convert", "opj_compress", "qpdf", "pdftoppm", "pdfimages"})
            if (!paperon::test::hasTool(tool)) {
                missing_ = std::string(tool) + " missing";
                return;
            }
        dir_ = std::make_unique<paperon::test::ScopedTempDir>();
        const std::string photo =
            paperon::test::testdata("scans/dev01_linnsequencer_brochure.jpg").string();
        const std::string text =
            paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string();
        const char* const names[] = {"photo.jpg", "text.tif", "photo.png", "palette.png",
                                     "photo.jp2"};
        // Commands run in the folder being filled.
        std::vector<std::string> made = {
            "convert " + Quote(photo) + " -resize 480x -quality 95 photo.jpg",
            "convert " + Quote(text) + " -colorspace gray -threshold 60% -compress Group4 text.tif",
            "convert " + Quote(photo) + " -resize 400x photo.png",
            "convert " + Quote(photo) + " -resize 640x -colors 64 PNG8:palette.png",
            "opj_compress -i photo.png -o photo.jp2",
        };
        for (const char* name : names)
            made.push_back("img2pdf " + std::string(name) + " -o " + name + ".pdf");
        std::string recipe;
        for (const std::string& command : made) recipe += command + "\n";
        // Every test of the suite starts from these: made once for all shards.
        const std::filesystem::path shared = paperon::test::SharedFiles(
            "recode-oracle", recipe,
            [&](const std::filesystem::path& folder) -> std::string {
                for (const std::string& command : made) {
                    const auto result =
                        runCommand("cd " + Quote(folder.string()) + " && " + command);
                    if (result.exitCode != 0) return command + ": " + result.output;
                }
                return "";
            },
            &missing_);
        if (shared.empty()) return;
        for (const char* name : names)
            for (const std::string file : {std::string(name), std::string(name) + ".pdf"})
                std::filesystem::copy_file(shared / file, File(file));
    }
    static void TearDownTestSuite() { dir_.reset(); }

    void SetUp() override {
        if (!missing_.empty()) FAIL() << "fixtures not made: " << missing_;
    }

    static std::string File(const std::string& name) { return dir_->file(name); }

    static std::unique_ptr<paperon::test::ScopedTempDir> dir_;
    static std::string missing_;
};

std::unique_ptr<paperon::test::ScopedTempDir> RecodeOracle::dir_;
std::string RecodeOracle::missing_;

struct OracleRow {
    const char* input;
    const char* options;
    const char* codec;  // what pdfimages lists for the new image
    double psnr;        // dB against the original rendering at 50 dpi; 1000: equal
};

void RecompressAndCompare(const std::string& folder, const OracleRow& row, int n) {
    SCOPED_TRACE(std::string(row.input) + " " + row.options);
    const std::string input = folder + "/" + row.input;
    const std::string output = folder + "/out" + std::to_string(n) + ".pdf";
    const auto run = runCommand(paperon::test::toolPath() + " recompress " + Quote(input) + " " +
                                Quote(output) + " " + row.options);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("replaced 1")) << run.output;
    EXPECT_LT(std::filesystem::file_size(output), std::filesystem::file_size(input));
    const auto check = runCommand("qpdf --check " + Quote(output));
    EXPECT_EQ(0, check.exitCode) << check.output;
    const auto list = runCommand("pdfimages -list " + Quote(output));
    EXPECT_NE(std::string::npos, list.output.find(row.codec)) << list.output;
    const auto before = recode_test::RenderFirstPage(input, output + ".a");
    const auto after = recode_test::RenderFirstPage(output, output + ".b");
    const double psnr = recode_test::Psnr(before, after);
    EXPECT_GE(psnr, row.psnr) << "PSNR " << psnr;
    EXPECT_NE(std::string::npos, runCommand("pdfinfo " + Quote(output)).output.find("Recoded by"));
}

// One img2pdf file and one set of options per test, so each stays short.
TEST_F(RecodeOracle, JpegPhotoAsJpeg2000) {
    RecompressAndCompare(dir_->path().string(), {"photo.jpg.pdf", "", "jpx", 35}, 0);
}

TEST_F(RecodeOracle, JpegPhotoAsJpeg) {
    RecompressAndCompare(dir_->path().string(),
                         {"photo.jpg.pdf", "--coder jpeg --quality 40", "jpeg", 32}, 1);
}

TEST_F(RecodeOracle, JpegPhotoLayered) {
    RecompressAndCompare(dir_->path().string(), {"photo.jpg.pdf", "--method layered", "smask", 28},
                         2);
}

TEST_F(RecodeOracle, JpegPhotoLayeredUnderPdfAMasksWithAStencil) {
    RecompressAndCompare(dir_->path().string(),
                         {"photo.jpg.pdf", "--method layered --pdfa 2b", " mask ", 28}, 7);
}

TEST_F(RecodeOracle, G4PageAsJbig2) {
    // Bitonal: the rendering is exactly the original's.
    RecompressAndCompare(dir_->path().string(), {"text.tif.pdf", "--mask jbig2", "jbig2", 1000}, 3);
}

TEST_F(RecodeOracle, PngPhotoAsJpeg2000) {
    RecompressAndCompare(dir_->path().string(), {"photo.png.pdf", "", "jpx", 35}, 4);
}

TEST_F(RecodeOracle, PalettePngAsJpeg) {
    RecompressAndCompare(dir_->path().string(),
                         {"palette.png.pdf", "--coder jpeg --quality 30", "jpeg", 28}, 5);
}

TEST_F(RecodeOracle, LosslessJp2AsJpeg2000) {
    RecompressAndCompare(dir_->path().string(), {"photo.jp2.pdf", "", "jpx", 32}, 6);
}

TEST_F(RecodeOracle, CcittImagesAreRecodedEvenWhenKeptByChoice) {
    // img2pdf's CCITT image has EndOfBlock (its default): recoding is forced
    // whatever the decision, with rule 20; a DCT image under method 30 stays.
    recode_test::OpenDocument text(paperon::test::readFile(File("text.tif.pdf")));
    recode_test::OpenDocument photo(paperon::test::readFile(File("photo.jpg.pdf")));
    for (auto* document : {&text, &photo}) {
        ASSERT_STATUS_OK(document->status());
        auto keep = [](JPM_Handle_PDF_Document_S* h, JPM_Handle_PDF_Image_S*, void*) -> long {
            return JPM_PDF_Document_Set_Recode_Property(h, 8400, 30);
        };
        long outcome = -1;
        auto report = [](uint64_t, long result, uint64_t, uint64_t, uint64_t, void* param) {
            *static_cast<long*>(param) = result;
        };
        ASSERT_STATUS_OK(
            JPM_PDF_Document_Set_Recode_Report_Callback(document->handle(), report, &outcome));
        ASSERT_STATUS_OK(JPM_PDF_Document_Recode_Images(document->handle(), keep, nullptr));
        EXPECT_EQ(document == &text ? JPM_RECODE_REPLACED : JPM_RECODE_KEPT_METHOD, outcome);
    }
}

TEST_F(RecodeOracle, JpxImagesAreRecodedForPdfA1EvenWhenKeptByChoice) {
    auto keep = [](JPM_Handle_PDF_Document_S* h, JPM_Handle_PDF_Image_S*, void*) -> long {
        return JPM_PDF_Document_Set_Recode_Property(h, 8400, 30);
    };
    auto report = [](uint64_t, long result, uint64_t, uint64_t, uint64_t, void* param) {
        *static_cast<long*>(param) = result;
    };
    for (long level : {0L, 2L}) {
        SCOPED_TRACE(level);
        recode_test::OpenDocument document(paperon::test::readFile(File("photo.jp2.pdf")));
        ASSERT_STATUS_OK(document.status());
        long outcome = -1;
        ASSERT_STATUS_OK(
            JPM_PDF_Document_Set_Recode_Report_Callback(document.handle(), report, &outcome));
        if (level == 0) {
            ASSERT_STATUS_OK(JPM_PDF_Document_Recode_Images(document.handle(), keep, nullptr));
            EXPECT_EQ(JPM_RECODE_KEPT_METHOD, outcome);
            continue;
        }
        const long status = JPM_PDF_Document_Recode_Images_To_PDF_A(
            document.handle(), keep, nullptr, nullptr, nullptr, 0xfffff, level);
        EXPECT_GE(status, 0);
        EXPECT_EQ(JPM_RECODE_REPLACED, outcome);
        const auto written = document.Export();
        const std::string output = File("pdfa1.pdf");
        paperon::test::writeFile(output, written);
        // PDF/A-1 allows no JPEG 2000: the forced image is coded as JPEG.
        const auto list = runCommand("pdfimages -list " + Quote(output));
        EXPECT_NE(std::string::npos, list.output.find("jpeg")) << list.output;
        EXPECT_EQ(std::string::npos, list.output.find("jpx")) << list.output;
        EXPECT_EQ(0, runCommand("qpdf --check " + Quote(output)).exitCode);
    }
}

TEST_F(RecodeOracle, ConvertsToPdfAAfterRecoding) {
    const std::string output = File("pdfa.pdf");
    const auto run = runCommand(paperon::test::toolPath() + " recompress " +
                                Quote(File("photo.png.pdf")) + " " + Quote(output) + " --pdfa 2b");
    ASSERT_EQ(0, run.exitCode) << run.output;
    const auto check = runCommand("qpdf --check " + Quote(output));
    EXPECT_EQ(0, check.exitCode) << check.output;
    const auto meta = runCommand("pdfinfo -meta " + Quote(output));
    EXPECT_NE(std::string::npos, meta.output.find("pdfaid:part")) << meta.output;
}

TEST_F(RecodeOracle, CommandRefusalsWriteNothing) {
    const std::string tool = paperon::test::toolPath();
    const std::string in = Quote(File("photo.jpg.pdf"));
    const std::string out = File("refused.pdf");
    const std::string rows[] = {
        tool + " recompress " + in,
        tool + " recompress " + in + " " + Quote(out) + " --method fancy",
        tool + " recompress " + in + " " + Quote(File("no-such-folder/out.pdf")),
    };
    for (const std::string& command : rows) {
        const auto result = runCommand(command);
        EXPECT_NE(0, result.exitCode) << command;
        EXPECT_FALSE(std::filesystem::exists(out)) << command;
    }
    const auto help = runCommand(tool + " recompress --help");
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.output.find("--method layered|single")) << help.output;
    // Nothing but the fixtures and the outputs of other tests is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir_->path()))
        EXPECT_EQ(std::string::npos, entry.path().string().find(".partial-")) << entry.path();
}

TEST(RecodeCorpus, SampleRecodesWithoutCrash) {
    // Small corpus files with images in nested forms, shared between pages,
    // with empty DecodeParms, and a damaged JPEG (kept as it is while the run
    // goes on, so that file is written too). tests/mrc/recode/recode_sweep.sh
    // runs the whole corpus.
    const struct {
        const char* file;
        bool written;
        bool clean;  // the kept damaged JPEG stays as damaged as qpdf finds it in the input
    } rows[] = {
        {"nested-form-xobjects.pdf", true, true},
        {"shared-form-split-1.pdf", true, true},
        {"empty-decode-parms.pdf", true, true},
        {"bad-jpeg.pdf", true, false},
    };
    paperon::test::ScopedTempDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string input =
            paperon::test::testdata(std::string("pdf-corpus/") + row.file).string();
        const std::string output = dir.file(row.file);
        const auto run = runCommand(paperon::test::toolPath() + " recompress " + Quote(input) +
                                    " " + Quote(output) + " --always");
        EXPECT_EQ(row.written ? 0 : 1, run.exitCode) << run.output;
        EXPECT_EQ(row.written, std::filesystem::exists(output));
        if (!row.written) continue;
        const auto check = runCommand("qpdf --check " + Quote(output));
        EXPECT_EQ(row.clean,
                  check.output.find("No syntax or stream encoding errors") != std::string::npos)
            << check.output;
        const auto pages =
            runCommand("pdftoppm -r 10 -gray " + Quote(output) + " " + Quote(output + ".r"));
        EXPECT_EQ(0, pages.exitCode) << pages.output;
    }
}

}  // namespace
