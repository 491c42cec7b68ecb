// A real scan compressed into a JPM file: the boxes the page's layers are
// coded into, checked by the independent reader tests/tools/jpm_boxes.py,
// every codestream and the JP2-compatible preview decoded by opj_decompress
// at the sizes the headers state.
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "cache/mrc_byte_io.h"
#include "counting_allocator.h"
#include "mrc/jpm.h"
#include "pipeline/pipeline_harness.h"

namespace jpm_output_test {

namespace {

using paperon::test::ByteSink;
using paperon::test::CountingAllocator;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using pipeline_test::PageSource;

std::string Tool() {
    // Debian's interpreter first: a version manager's shim in PATH costs most of a second a start.
    static const std::string python = paperon::test::pythonWith("json");
    return python + " " +
           (paperon::test::sourceDir() / "tests" / "tools" / "jpm_boxes.py").string();
}

// A 600 x 800 piece of a 300 dpi colour scan of a printed page, RGB.
PageSource ScanPiece() {
    cv::Mat bgr =
        cv::imread(paperon::test::testdata("scans/dev03_kant_aufklaerung_1784_0017.tif").string(),
                   cv::IMREAD_COLOR);
    PageSource page;
    if (bgr.empty()) return page;
    cv::Mat rgb;
    cv::cvtColor(bgr(cv::Rect(300, 400, 600, 800)), rgb, cv::COLOR_BGR2RGB);
    page.width = static_cast<uint64_t>(rgb.cols);
    page.height = static_cast<uint64_t>(rgb.rows);
    page.components = 3;
    page.samples.assign(rgb.data, rgb.data + rgb.total() * rgb.elemSize());
    return page;
}

// The image size opj_dump finds in a codestream or JP2 file (x1, y1 of
// its image header).
bool DumpedSize(const std::string& path, int* width, int* height) {
    const auto dumped = runCommand("opj_dump -i " + path);
    const size_t at = dumped.output.find("x1=");
    return dumped.exitCode == 0 && at != std::string::npos &&
           std::sscanf(dumped.output.c_str() + at, "x1=%d, y1=%d", width, height) == 2;
}

// The types of the top-level boxes in a dump of the tool.
std::vector<std::string> TopLevel(const std::string& text) {
    std::vector<std::string> types;
    size_t line = 0;
    while (line < text.size()) {
        const size_t end = text.find('\n', line);
        const std::string row = text.substr(line, end - line);
        const size_t quote = row.find('\'');
        if (!row.empty() && row[0] == '@' && quote != std::string::npos)
            types.push_back(row.substr(quote + 1, 4));
        line = end == std::string::npos ? text.size() : end + 1;
    }
    return types;
}

struct Compressed {
    long status = 0;
    std::vector<unsigned char> bytes;
};

// One page through the JPM route into a file written to memory.
Compressed CompressToJpm(PageSource& page, long maskCoder, bool preview) {
    Compressed out;
    CountingAllocator allocator;
    JPM_Memory_S* memory = nullptr;
    JPM_Props_Compress_S* record = nullptr;
    JPM_File_S* file = nullptr;
    JPM_Write_Data_S* writeData = nullptr;
    ByteSink sink;
    EXPECT_STATUS_OK(JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                    CountingAllocator::free, &allocator));
    EXPECT_STATUS_OK(JPM_Props_Compress_New(&record, memory));
    pipeline_test::Describe(record, page, JPM_COLOURSPACE_SRGB,
                            {{JPM_COMPRESS_PROP_MASK_CODER, static_cast<uint64_t>(maskCoder)},
                             {JPM_COMPRESS_PROP_THUMBNAIL_FACTOR, 16}});
    if (preview) {
        EXPECT_STATUS_OK(JPM_Props_Compress_Set(record, JPM_COMPRESS_PROP_PREVIEW_FACTOR, 8));
    }
    long& s = out.status;
    s = JPM_Props_Compress_Check(record, JPM_CODER_OUTPUT_JPM);
    if (s == 0) s = JPM_File_New(&file, memory);
    // A file built in memory: nothing to read, every top-level box added here.
    if (s == 0) s = JPM_File_Read(file, memory, nullptr, nullptr);
    if (s == 0) s = JPM_Box_Set_Added_All_Sub_Boxes(JPM_File_Get_Dummy_Box(file));
    JPM_Box_S* pageBox = nullptr;
    if (s == 0)
        s = JPM_Props_Compress_Add_Headers(record, file, memory, nullptr, nullptr, &pageBox);
    if (s == 0) s = JPM_Props_Compress_Add_Page(record, file, memory, nullptr, nullptr, pageBox);
    if (s == 0)
        s = JPM_Props_Compress_Add_Codestreams(record, memory, PageSource::fill, &page, nullptr,
                                               nullptr);
    // The file owns the codestreams now: the record lets go of its references.
    for (JPM_Layer_Props_S* layer : {&record->thumbnail, &record->preview, &record->background,
                                     &record->foreground, &record->mask}) {
        EXPECT_STATUS_OK(JPM_Box_Delete(&layer->box, memory));
        layer->box = nullptr;
    }
    if (s == 0) s = JPM_Write_Data_New(&writeData, memory, mrc_test::WriteSink, &sink);
    if (s == 0) s = JPM_File_Write(file, memory, nullptr, writeData);
    out.bytes = sink.bytes;
    EXPECT_STATUS_OK(JPM_Write_Data_Delete(&writeData, memory));
    EXPECT_STATUS_OK(JPM_File_Delete(&file, memory));
    EXPECT_STATUS_OK(JPM_Props_Compress_Delete(&record, memory));
    EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
    EXPECT_EQ(0u, allocator.liveBlocks());
    return out;
}

TEST(JpmOutput, ScanCompressedIntoAJpmFileReadsInTheToolsAndOpenJpeg) {
    for (const char* tool : {"python3", "opj_compress", "opj_decompress"})
        if (!paperon::test::hasTool(tool)) GTEST_SKIP() << tool << " missing";
    PageSource page = ScanPiece();
    ASSERT_FALSE(page.samples.empty());
    // The mask as JPEG 2000 too, so that every codestream decodes in OpenJPEG.
    const Compressed jpm = CompressToJpm(page, JPM_CODER_JPEG2000, true);
    ASSERT_STATUS_OK(jpm.status);
    ScopedTempDir dir;
    const std::string path = dir.file("page.jpm");
    paperon::test::writeFile(path, jpm.bytes);

    const auto check = runCommand(Tool() + " check " + path);
    EXPECT_EQ(0, check.exitCode) << check.output;
    const auto dump = runCommand(Tool() + " dump " + path);
    ASSERT_EQ(0, dump.exitCode) << dump.output;
    const std::string& text = dump.output;
    // Top-level order: signature, file type, header, preview header, the
    // collection, the preview's codestream, the page, then the layers'
    // codestreams.
    const std::vector<std::string> order = {"jP  ", "ftyp", "mhdr", "jp2h", "pcol", "jp2c",
                                            "page", "jp2c", "jp2c", "jp2c", "jp2c"};
    EXPECT_EQ(order, TopLevel(text)) << text;
    EXPECT_NE(std::string::npos, text.find("CL=['jpm ', 'jp2 ']")) << text;
    EXPECT_NE(std::string::npos, text.find("NP=1 ")) << text;
    EXPECT_NE(std::string::npos, text.find("entry 0 flag 3")) << text;
    // Thumbnail, background and mask layouts.
    EXPECT_NE(std::string::npos, text.find("NLobj=3 PHeight=800 PWidth=600 OR=1 PColour=1"))
        << text;
    EXPECT_NE(std::string::npos, text.find("LObjID=0 LHeight=800 LWidth=600")) << text;
    EXPECT_NE(std::string::npos, text.find("LObjID=1 LHeight=800 LWidth=600 LVoff=0 LHoff=0 "
                                           "Style=2"))
        << text;
    EXPECT_NE(std::string::npos, text.find("LObjID=2 LHeight=800 LWidth=600 LVoff=0 LHoff=0 "
                                           "Style=0"))
        << text;

    // Every object's codestream decodes at the size its image header states.
    const std::string folder = dir.file("cs");
    std::filesystem::create_directories(folder);
    const auto listed = runCommand(Tool() + " codestreams " + path + " " + folder);
    ASSERT_EQ(0, listed.exitCode) << listed.output;
    EXPECT_EQ(4, std::stoi(listed.output));  // thumbnail, background, mask, foreground
    std::vector<std::pair<int, int>> sizes;
    for (int i = 0; i < std::stoi(listed.output); ++i) {
        const std::string cs = folder + "/cs" + std::to_string(i) + ".j2k";
        const auto decoded = runCommand("opj_decompress -i " + cs + " -o " + cs + ".pnm");
        ASSERT_EQ(0, decoded.exitCode) << cs << ": " << decoded.output;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(DumpedSize(cs, &width, &height)) << cs;
        sizes.emplace_back(width, height);
    }
    // Thumbnail 1/16, background 1/3, mask full size, foreground 1/3 (rounded up).
    const std::vector<std::pair<int, int>> expected = {
        {38, 50}, {200, 267}, {600, 800}, {200, 267}};
    EXPECT_EQ(expected, sizes);

    // The preview: a JP2 reader takes the file's JP2 header and first codestream.
    const std::string jp2 = dir.file("page.jp2");
    paperon::test::writeFile(jp2, jpm.bytes);
    const auto preview = runCommand("opj_decompress -i " + jp2 + " -o " + jp2 + ".pnm");
    ASSERT_EQ(0, preview.exitCode) << preview.output;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(DumpedSize(jp2, &width, &height));
    EXPECT_EQ(75, width);
    EXPECT_EQ(100, height);
}

TEST(JpmOutput, MmrMaskWithoutPreviewIsAConsistentFile) {
    if (!paperon::test::hasTool("python3")) GTEST_SKIP() << "python3 missing";
    PageSource page = ScanPiece();
    ASSERT_FALSE(page.samples.empty());
    const Compressed jpm = CompressToJpm(page, JPM_CODER_T6_MMR, false);
    ASSERT_STATUS_OK(jpm.status);
    ScopedTempDir dir;
    const std::string path = dir.file("page.jpm");
    paperon::test::writeFile(path, jpm.bytes);
    const auto check = runCommand(Tool() + " check " + path);
    EXPECT_EQ(0, check.exitCode) << check.output;
    const auto dump = runCommand(Tool() + " dump " + path);
    const std::vector<std::string> order = {"jP  ", "ftyp", "mhdr", "pcol", "page",
                                            "jp2c", "jp2c", "jp2c", "jp2c"};
    EXPECT_EQ(order, TopLevel(dump.output)) << dump.output;
    EXPECT_NE(std::string::npos, dump.output.find("CL=['jpm ']")) << dump.output;
}

}  // namespace

}  // namespace jpm_output_test
