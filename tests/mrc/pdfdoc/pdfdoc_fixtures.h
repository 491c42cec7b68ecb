// Pages coded through the engine's page pipeline from real scans and drawn
// images, built into PDF documents, written out and read back by peer tools.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "mrc/compress_props.h"
#include "mrc/pdf_document.h"
#include "mrc/pdf_page.h"
#include "runtime/memory_fixture.h"
#include "test_support.h"

namespace pdfdoc_test {

using Bytes = std::vector<unsigned char>;

// Settings of one coded page; coders 0 keep the record's defaults.
struct PageSettings {
    // CodePage multiplies this by 100 and casts it to uint16_t, so values must stay at or below
    // 655.35; 300 becomes 30000.
    double dpi = 300;
    long conformance = 0;
    long mask_coder = 0;
    long background_coder = 0;
    long foreground_coder = 0;
    uint64_t thumbnail_factor = 0;
    uint64_t segmentation_mode = 0;
    unsigned char background_group = 0;
    unsigned char text_group = 0;
    uint64_t rotation = 0;           // thousandths of a degree
    const Bytes* profile = nullptr;  // an ICC-based input with this profile
};

// Rows of an image for the pipeline's input callback.
struct ImageRows {
    // Borrowed, not owned: the image must outlive the coding call that reads its rows.
    const cv::Mat* image;
    // The component range is inclusive, so 0 to 2 means three bytes a pixel. The same number is
    // used as the pixel stride, so the copy is right only when the pipeline asks for all channels
    // of the image at once.
    static long Line(unsigned char* line, uint64_t first, uint64_t last, uint64_t row,
                     uint64_t first_pixel, uint64_t count, void* param) {
        const cv::Mat& image = *static_cast<ImageRows*>(param)->image;
        const uint64_t components = last - first + 1;
        std::memcpy(line, image.ptr(static_cast<int>(row)) + first_pixel * components,
                    count * components);
        return 0;
    }
};

// Codes `rgb_or_grey` (RGB order for three channels) through the pipeline and
// fills a page record from the coded layers. The caller frees the record.
inline long CodePage(JPM_Memory_S* memory, const cv::Mat& image, const PageSettings& s,
                     JPM_PDF_Page_S** page) {
    *page = nullptr;
    // Starts null so that the cleanup below can tell whether a record was created.
    JPM_Props_Compress_S* record = nullptr;
    long status = JPM_Props_Compress_New(&record, memory);
    // Does nothing once a step has failed, so the first error survives to the end and the long run
    // of settings needs no check after each call.
    auto set = [&](long id, uint64_t value) {
        if (status == 0) status = JPM_Props_Compress_Set(record, id, value);
    };
    set(JPM_COMPRESS_PROP_WIDTH, static_cast<uint64_t>(image.cols));
    set(JPM_COMPRESS_PROP_HEIGHT, static_cast<uint64_t>(image.rows));
    // A profile takes the place of the named colour space; the two are never both set.
    if (s.profile != nullptr && status == 0)
        status = JPM_Props_Compress_Set_ICC(record, memory, s.profile->data(), s.profile->size());
    else
        set(JPM_COMPRESS_PROP_COLOURSPACE,
            image.channels() == 3 ? JPM_COLOURSPACE_SRGB : JPM_COLOURSPACE_GREY);
    if (s.conformance != 0 && status == 0)
        status = JPM_Props_Compress_Set_PDF_A_Conform(record, s.conformance);
    if (s.mask_coder) set(JPM_COMPRESS_PROP_MASK_CODER, static_cast<uint64_t>(s.mask_coder));
    if (s.background_coder)
        set(JPM_COMPRESS_PROP_BACKGROUND_CODER, static_cast<uint64_t>(s.background_coder));
    if (s.foreground_coder)
        set(JPM_COMPRESS_PROP_FOREGROUND_CODER, static_cast<uint64_t>(s.foreground_coder));
    if (s.thumbnail_factor) set(JPM_COMPRESS_PROP_THUMBNAIL_FACTOR, s.thumbnail_factor);
    if (s.segmentation_mode) set(JPM_COMPRESS_PROP_SEGMENTATION_MODE, s.segmentation_mode);
    set(JPM_COMPRESS_PROP_OC_BACKGROUND, s.background_group);
    set(JPM_COMPRESS_PROP_OC_TEXT_COLOUR, s.text_group);
    set(JPM_COMPRESS_PROP_ROTATION, s.rotation);
    // Pixels per metre as a fraction: dpi * 10000 / 254.
    const JPM_DPM_Resolution resolution = {static_cast<uint16_t>(s.dpi * 100), 254, 2,
                                           static_cast<uint16_t>(s.dpi * 100), 254, 2};
    if (status == 0)
        status = JPM_Props_Compress_Resolution_Set(record, &resolution, JPM_RESOLUTION_CAPTURE);
    // The order from here is fixed: the check completes the settings, the setup opens the boxes
    // for the layers, and then the rows are coded into them.
    if (status == 0) status = JPM_Props_Compress_Check(record, JPM_CODER_OUTPUT_PDF);
    if (status == 0) status = JPM_PDF_Props_Compress_Setup_Page(record, memory);
    ImageRows rows{&image};
    if (status == 0)
        status = JPM_Props_Compress_Add_Codestreams(record, memory, ImageRows::Line, &rows, nullptr,
                                                    nullptr);
    if (status == 0) status = JPM_PDF_Page_New(page, memory);
    if (status == 0) status = JPM_PDF_Page_Add_Sizes(*page, record);
    // Moves the coded boxes from the record to the page, which is why the record can be freed just
    // below while the page stays usable.
    if (status == 0) status = JPM_PDF_Page_Add_Codestreams(*page, record, memory);
    // Runs on success and on failure alike. The codestreams go first, because freeing them still
    // needs the record.
    if (record != nullptr) {
        JPM_PDF_Props_Compress_Free_Codestreams(record, memory);
        JPM_Props_Compress_Delete(&record, memory);
    }
    // A page that was filled halfway is not handed out. The pointer may still be null here if an
    // earlier step failed.
    if (status != 0) JPM_PDF_Page_Delete(page, memory);
    return status;
}

// An RGB scan from the test data, optionally cropped to its top-left corner.
inline cv::Mat Scan(const std::string& name, int width = 0, int height = 0) {
    // OpenCV loads colour images in BGR order, while the pipeline is told the samples are sRGB in
    // RGB order, hence the swap below.
    cv::Mat bgr = cv::imread(paperon::test::testdata("scans/" + name).string(), cv::IMREAD_COLOR);
    EXPECT_FALSE(bgr.empty()) << name;
    // The expectation above does not end the function, and cropping or converting an empty image
    // would throw.
    if (bgr.empty()) return bgr;
    // The crop needs both sizes and must fit inside the scan, or OpenCV throws. With either size
    // at 0 the whole scan is returned.
    if (width > 0 && height > 0) bgr = bgr(cv::Rect(0, 0, width, height));
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

// Red words on white paper: the text layer's colour is known.
inline cv::Mat RedText(int width = 600, int height = 300) {
    cv::Mat rgb(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
    // The baselines fall at y = 80, 170 and 260, so a height below about 270 cuts off the last
    // line. Text is drawn without smoothing, so the image holds exactly two colours.
    for (int line = 0; line < 3; ++line)
        cv::putText(rgb, "MRC text", cv::Point(30, 80 + line * 90), cv::FONT_HERSHEY_SIMPLEX, 2.4,
                    cv::Scalar(220, 0, 0), 9);
    return rgb;
}

// A plain page of one colour with a dark bar, fast to code.
inline cv::Mat Plain(cv::Scalar rgb, int width = 300, int height = 200) {
    cv::Mat image(height, width, CV_8UC3, rgb);
    // The bar covers x 20 to 139 and y 20 to 49; a smaller page clips it.
    cv::rectangle(image, cv::Rect(20, 20, 120, 30), cv::Scalar(0, 0, 0), cv::FILLED);
    return image;
}

// Collects exported output in memory, placing each block at the offset it is given rather than
// appending it.
struct ByteWriter {
    Bytes bytes;
    static uint64_t Write(const unsigned char* buffer, uint64_t offset, uint64_t length,
                          const char*, void* param) {
        Bytes& out = static_cast<ByteWriter*>(param)->bytes;
        // Grows but never shrinks, so rewriting an earlier part keeps what follows. Writing 10
        // bytes at offset 100 into 50 bytes gives 110 bytes, with 50 to 99 zero until they are
        // written.
        if (out.size() < offset + length) out.resize(offset + length);
        std::memcpy(out.data() + offset, buffer, length);
        return length;
    }
};

// Serves a PDF held in memory through the engine's read callback.
struct ByteReader {
    Bytes bytes;
    static uint64_t Read(unsigned char* buffer, uint64_t offset, uint64_t length, const char*,
                         void* param) {
        const Bytes& in = static_cast<ByteReader*>(param)->bytes;
        // Must come before the subtraction below, which is unsigned and would wrap to a huge count
        // for an offset past the end.
        if (offset >= in.size()) return 0;
        // A read across the end is shortened: with 100 bytes held, 20 bytes asked for at offset 90
        // return 10.
        const uint64_t n = std::min<uint64_t>(length, in.size() - offset);
        std::memcpy(buffer, in.data() + offset, n);
        return n;
    }
};

// Runs `command` and expects exit status 0; its output.
// Debian's interpreter first: a version manager's shim in PATH costs most of a second a start.
inline const std::string& Python() {
    // Looked up on the first call and kept for the rest of the process, so the returned reference
    // stays valid.
    static const std::string python = paperon::test::pythonWith("json");
    return python;
}

// A failing tool marks the test as failed but does not stop it, and the caller still gets whatever
// was printed.
inline std::string RunTool(const std::string& command) {
    const auto result = paperon::test::runCommand(command);
    EXPECT_EQ(0, result.exitCode) << command << "\n" << result.output;
    return result.output;
}

// A rendering of page `page` (1-based) at `dpi` as an RGB image.
inline cv::Mat Render(const std::string& pdf, int page, int dpi, const std::string& stem) {
    // The first and last page are the same, and -singlefile keeps the page number out of the name,
    // so the output is exactly the stem plus .ppm. The paths are quoted for the shell and must not
    // contain a single quote.
    RunTool("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
            std::to_string(page) + " -singlefile '" + pdf + "' '" + stem + "'");
    cv::Mat bgr = cv::imread(stem + ".ppm", cv::IMREAD_COLOR);
    EXPECT_FALSE(bgr.empty()) << "no rendering of " << pdf;
    cv::Mat rgb;
    // Without a rendering the result is an empty image, so callers should check for that before
    // reading pixels.
    if (!bgr.empty()) cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

// A test with a counted memory context and a temporary folder.
class PdfDocTest : public mrc_test::CountedMemory {
  protected:
    // Releases in order of dependence: documents first, then the pages added to them, then the
    // sources they read from, and the memory context's own teardown last. The byte readers are
    // plain members and outlive all of these.
    void TearDown() override {
        for (PDF_Document_S*& pdf : documents_) {
            // Null when creation failed or when a test has already ended the document and cleared
            // its entry.
            if (pdf != nullptr) {
                EXPECT_EQ(0L, PDF_Document_End(&pdf));
            }
        }
        for (JPM_PDF_Page_S*& page : pages_) {
            EXPECT_STATUS_OK(JPM_PDF_Page_Delete(&page, memory_));
        }
        for (JPM_Read_Data_S*& source : sources_) JPM_Read_Data_Delete(&source, memory_);
        CountedMemory::TearDown();
    }

    // The fixture ends the document in TearDown, so tests must not end a copy of the pointer
    // themselves. After a failed creation the result may be null.
    PDF_Document_S* NewDocument() {
        PDF_Document_S* pdf = nullptr;
        EXPECT_STATUS_OK(JPM_PDF_Handle_Create(&pdf, memory_, nullptr, JPM_PDF_OPEN_TYPE_STANDARD));
        documents_.push_back(pdf);
        return pdf;
    }

    PDF_Document_S* OpenDocument(const Bytes& bytes, long open_type = JPM_PDF_OPEN_TYPE_TOLERANT) {
        // Held by pointer because the source keeps the reader's address, which must not change
        // when the vector grows.
        readers_.push_back(std::make_unique<ByteReader>(ByteReader{bytes}));
        JPM_Read_Data_S* source = nullptr;
        EXPECT_STATUS_OK(
            JPM_Read_Data_New(&source, memory_, ByteReader::Read, readers_.back().get()));
        // Registered before the document is created, so the source is released even if opening
        // fails.
        sources_.push_back(source);
        PDF_Document_S* pdf = nullptr;
        EXPECT_STATUS_OK(JPM_PDF_Handle_Create(&pdf, memory_, source, open_type));
        documents_.push_back(pdf);
        return pdf;
    }

    // The page stays on the fixture's list even after it is added to a document, and TearDown
    // deletes it. It is null when coding failed.
    JPM_PDF_Page_S* Code(const cv::Mat& image, const PageSettings& settings) {
        JPM_PDF_Page_S* page = nullptr;
        EXPECT_STATUS_OK(CodePage(memory_, image, settings, &page));
        pages_.push_back(page);
        return page;
    }

    // A document whose only page is `image` coded with `settings`.
    PDF_Document_S* SinglePage(const cv::Mat& image, const PageSettings& settings) {
        PDF_Document_S* pdf = NewDocument();
        JPM_PDF_Page_S* page = Code(image, settings);
        if (pdf != nullptr && page != nullptr) {
            EXPECT_STATUS_OK(
                JPM_PDF_Handle_Add_Page(pdf, memory_, page, 0, nullptr, settings.conformance));
            // The output intent is added just for conforming output, after the page.
            if (settings.conformance != 0) {
                EXPECT_STATUS_OK(JPM_PDF_Handle_Add_Output_Intent(pdf, 1));
            }
        }
        return pdf;
    }

    // The conformance is given again here; it is not taken over from the settings that the page
    // was coded with.
    Bytes Export(PDF_Document_S* pdf, long conformance = 0, int recoded = 0) {
        ByteWriter writer;
        EXPECT_STATUS_OK(JPM_PDF_Handle_Export_With_Callback(pdf, memory_, ByteWriter::Write,
                                                             &writer, recoded, conformance));
        return writer.bytes;
    }

    // Returns the full path inside the test's temporary folder, ready to be passed to Render or
    // another tool.
    std::string Save(PDF_Document_S* pdf, const std::string& name, long conformance = 0,
                     int recoded = 0) {
        const std::string path = dir_.file(name);
        paperon::test::writeFile(path, Export(pdf, conformance, recoded));
        return path;
    }

    paperon::test::ScopedTempDir dir_;
    std::vector<PDF_Document_S*> documents_;
    std::vector<JPM_PDF_Page_S*> pages_;
    std::vector<JPM_Read_Data_S*> sources_;
    std::vector<std::unique_ptr<ByteReader>> readers_;
};

}  // namespace pdfdoc_test
