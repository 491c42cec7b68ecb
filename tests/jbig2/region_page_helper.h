// Test-side page assembly over our region renderers: opens a JBIG2 file,
// builds page 1 from its page information and renders its immediate regions
// onto it in file order.
#pragma once

#include <string>
#include <utility>

#include "decode/document_props.h"
#include "encode/region_encoders.h"
#include "generic_test_coder.h"
#include "jbig2/jbig2.h"
#include "segments/jb2_file.h"
#include "segments/region_fields.h"

namespace jbig2test {

struct RenderedPage {
    long status = -1;
    Bitmap page;
    std::vector<std::string> reports;
};

// Renders the generic regions and, given text-region properties, the text
// regions as well, as the page driver does.
inline RenderedPage renderRegionsOnPage(const Bytes& file, unsigned long tolerance,
                                        JB2_Props_Decompress_S* textProps) {
    RenderedPage out;
    SinkFixture f;
    ByteSource source;
    source.bytes = file;
    JB2_Read_Data_S* read = nullptr;
    JB2_File_S* jb2 = nullptr;
    JB2_Read_Data_New(&read, f.memory(), ByteSource::read, &source, nullptr);
    out.status = JB2_File_New_Read(&jb2, f.memory(), read, f.sink());
    uint64_t width = 0, height = 0, pixel = 0, op = 0;
    if (out.status == 0) out.status = JB2_File_Get_Page_Width(jb2, 0, &width, f.sink());
    if (out.status == 0) out.status = JB2_File_Get_Page_Height(jb2, 0, &height, f.sink());
    if (out.status == 0)
        out.status = JB2_File_Get_Page_Default_Pixel_Value(jb2, 0, &pixel, f.sink());
    if (out.status == 0) out.status = JB2_File_Get_Page_Default_Operator(jb2, 0, &op, f.sink());
    if (out.status == 0) {
        out.page = Bitmap(width, height);
        if (pixel) std::fill(out.page.rows.begin(), out.page.rows.end(), 0xFF);
        JB2_Render_Context_S context{f.memory(), f.sink(), tolerance};
        for (uint64_t i = 0; out.status == 0 && i < JB2_File_Get_Number_Of_Segments(jb2); ++i) {
            JB2_Segment_S* s = nullptr;
            JB2_File_Get_Segment(jb2, i, &s);
            unsigned char type = JB2_Segment_Get_Type(s);
            if (JB2_Segment_Type_Is_Generic_Region(type))
                out.status =
                    JB2_Segment_Generic_Region_Render(s, &context, out.page.rows.data(), width,
                                                      height, static_cast<unsigned char>(op));
            else if (textProps && JB2_Segment_Type_Is_Text_Region(type))
                out.status =
                    JB2_Segment_Text_Region_Render(s, &context, out.page.rows.data(), width, height,
                                                   static_cast<unsigned char>(op), textProps);
        }
    }
    if (jb2) JB2_File_Delete(&jb2, f.memory());
    JB2_Read_Data_Delete(&read, f.memory());
    out.reports = f.messages().reports();
    if (width % 8 && out.page.width)
        for (uint64_t y = 0; y < out.page.height; ++y)
            out.page.rows[y * out.page.stride + out.page.stride - 1] &=
                static_cast<unsigned char>(0xFF << (8 - width % 8));
    EXPECT_EQ(0, f.liveBlocks() - 1) << "only the sink is left";
    return out;
}

inline RenderedPage renderGenericPage(const Bytes& file, unsigned long tolerance = 0x01) {
    return renderRegionsOnPage(file, tolerance, nullptr);
}

// Segment-level file building with full control of type, flags and length.
class SegmentWriter {
  public:
    SegmentWriter() {
        bytes_ = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01};
        put32(bytes_, 1);
    }
    void page(uint32_t width, uint32_t height, unsigned char flags = 0, uint16_t striping = 0,
              unsigned char pageNumber = 1) {
        Bytes d;
        put32(d, width);
        put32(d, height);
        put32(d, 0);
        put32(d, 0);
        d.push_back(flags);
        d.push_back(static_cast<unsigned char>(striping >> 8));
        d.push_back(static_cast<unsigned char>(striping));
        add(48, d, 0xFFFFFFFE, pageNumber);
    }
    // A segment that refers to earlier ones (numbers below 256); returns its number.
    uint32_t addReferring(unsigned char type, const Bytes& data,
                          const std::vector<uint32_t>& referred, unsigned char page = 1) {
        uint32_t number = number_++;
        put32(bytes_, number);
        bytes_.push_back(type);
        bytes_.push_back(static_cast<unsigned char>(referred.size() << 5));
        for (uint32_t r : referred) bytes_.push_back(static_cast<unsigned char>(r));
        bytes_.push_back(page);
        put32(bytes_, static_cast<uint32_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return number;
    }
    void endOfStripe(uint32_t lastRow, unsigned char pageNumber = 1) {
        Bytes d;
        put32(d, lastRow);
        add(50, d, 0xFFFFFFFE, pageNumber);
    }
    uint32_t nextNumber() const { return number_; }
    // The bytes so far, without end of page or end of file.
    const Bytes& bytes() const { return bytes_; }
    void add(unsigned char type, const Bytes& data, uint32_t declared = 0xFFFFFFFE,
             unsigned char page = 1) {
        put32(bytes_, number_++);
        bytes_.push_back(type);
        bytes_.push_back(0);
        bytes_.push_back(page);
        put32(bytes_, declared == 0xFFFFFFFE ? static_cast<uint32_t>(data.size()) : declared);
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    Bytes finish() {
        add(49, {});
        add(51, {}, 0xFFFFFFFE, 0);
        return bytes_;
    }

  private:
    Bytes bytes_;
    uint32_t number_ = 0;
};

// A page decoded through the public document functions: the rows the output
// callback received, the reports, and whether every block came back.
struct ApiPage {
    long status = -1;
    Bitmap page;
    unsigned long rowsDelivered = 0;
    std::vector<std::string> reports;
    std::vector<std::pair<std::string, long>> messages;
    size_t allocations = 0;              // calls of the allocation callback
    size_t largestRequest = 0;           // the largest block asked for
    JB2_Decode_Counts_S decodeCounts{};  // odd data the document's decoders met
};

struct ApiRequest {
    unsigned long tolerance = 1;
    unsigned long x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    unsigned long scaleUp = 1, scaleDown = 1;
    unsigned long page = 0;
};

// The row callback's refusal of a row it has no room for.
inline constexpr long kRowRefused = -1000;

inline long collectApiRow(const unsigned char* row, unsigned long index, unsigned long width,
                          unsigned long bitsPerPixel, void* param) {
    auto* out = static_cast<ApiPage*>(param);
    EXPECT_EQ(1u, bitsPerPixel);
    EXPECT_EQ(out->rowsDelivered, index) << "rows arrive in order";
    if (out->page.width != width || index >= out->page.height) return kRowRefused;
    std::copy_n(row, out->page.stride,
                out->page.rows.begin() + static_cast<long>(index * out->page.stride));
    if (width % 8)
        out->page.rows[index * out->page.stride + out->page.stride - 1] &=
            static_cast<unsigned char>(0xFF << (8 - width % 8));
    ++out->rowsDelivered;
    return 0;
}

inline ApiPage decodePageWithApi(const Bytes& file, const ApiRequest& request = {}) {
    ApiPage out;
    CountingAllocator allocator;
    // No bitmap may take more, so a larger block is refused rather than made.
    allocator.refuseAbove = JB2_MAX_PAGE_BYTES;
    Messages messages;
    ByteSource source;
    source.bytes = file;
    JB2_Handle_Document document = nullptr;
    out.status =
        JB2_Document_Start(&document, CountingAllocator::alloc, &allocator, CountingAllocator::free,
                           &allocator, ByteSource::read, &source, Messages::callback, &messages);
    unsigned long width = 0, height = 0;
    if (out.status == 0)
        out.status =
            JB2_Document_Set_Property(document, JB2_PROP_DOCUMENT_TOLERANCE, request.tolerance);
    if (out.status == 0) out.status = JB2_Document_Set_Page(document, request.page);
    if (out.status == 0)
        out.status = JB2_Document_Get_Property(document, JB2_PROP_DOCUMENT_PAGE_WIDTH, &width);
    if (out.status == 0)
        out.status = JB2_Document_Get_Property(document, JB2_PROP_DOCUMENT_PAGE_HEIGHT, &height);
    if (out.status == 0) {
        bool whole = request.x0 == 0 && request.x1 == 0 && request.y0 == 0 && request.y1 == 0;
        // A page too large for the test is left empty: its rows are refused.
        if (whole && uint64_t{width} * height <= (uint64_t{1} << 28))
            out.page = Bitmap(width, height);
        else if (request.x1 > request.x0 && request.y1 > request.y0)
            out.page = Bitmap(request.x1 - request.x0, request.y1 - request.y0);
        out.status = JB2_Document_Decompress_Page(document, request.scaleUp, request.scaleDown,
                                                  collectApiRow, &out, request.x0, request.x1,
                                                  request.y0, request.y1);
    }
    if (document) {
        out.decodeCounts = document->props->decodeCounts;
        EXPECT_EQ(0, JB2_Document_End(&document));
    }
    EXPECT_EQ(0u, allocator.liveBlocks()) << "blocks left after the document ended";
    out.allocations = allocator.calls;
    out.largestRequest = allocator.largest;
    out.reports = messages.reports();
    out.messages = messages.received;
    return out;
}

inline Bytes regionHeader(uint32_t w, uint32_t h, uint32_t x, uint32_t y, unsigned char flags);

// MMR data from our own encoder (its bits are checked against libtiff in its own suite).
inline Bytes mmrCoded(const Bitmap& b) {
    MemoryFixture f;
    ByteSink out;
    JB2_Write_Data_S* write = nullptr;
    JB2_Write_Data_New(&write, f.memory(), ByteSink::write, &out, nullptr);
    JB2_MMR_Encoder_S* e = nullptr;
    EXPECT_STATUS_OK(JB2_MMR_Encoder_New(&e, f.memory(), b.width, b.height, 0, write, nullptr));
    JB2_Write_Data_Delete(&write, f.memory());
    for (uint64_t y = 0; e && y < b.height; ++y)
        EXPECT_STATUS_OK(JB2_MMR_Encoder_Add_Line(e, b.row(y)));
    if (e) JB2_MMR_Encoder_Delete(&e, f.memory());
    return out.bytes;
}

// An immediate generic region coded by the test-side MQ coder.
inline Bytes genericRegionData(const Bitmap& b, uint32_t x, uint32_t y, const GenericParams& p,
                               unsigned char op = 0) {
    Bytes d =
        regionHeader(static_cast<uint32_t>(b.width), static_cast<uint32_t>(b.height), x, y, op);
    d.push_back(static_cast<unsigned char>((p.tmpl << 1) | (p.tpgdon ? 8 : 0)));
    for (signed char v : p.at) d.push_back(static_cast<unsigned char>(v));
    Bytes coded = encodeGeneric(b, p);
    d.insert(d.end(), coded.begin(), coded.end());
    return d;
}

inline Bytes regionHeader(uint32_t w, uint32_t h, uint32_t x, uint32_t y, unsigned char flags) {
    Bytes d;
    put32(d, w);
    put32(d, h);
    put32(d, x);
    put32(d, y);
    d.push_back(flags);
    return d;
}

// What a damaged or cut input must give through the public functions: a
// listed status, or success with every row of the page delivered (the leak
// check runs inside decodePageWithApi).
inline void ExpectStatusOrWholePage(const ApiPage& p, const std::string& where) {
    if (p.status == 0)
        EXPECT_EQ(p.page.height, p.rowsDelivered) << where << ": success without every row";
    else
        EXPECT_TRUE(IsListedStatus(p.status) || p.status == kRowRefused)
            << where << ": unlisted status " << p.status;
}

// The same for a page put together by renderGenericPage.
inline void ExpectStatusOrWholePage(const RenderedPage& p, uint64_t width, uint64_t height,
                                    const std::string& where) {
    if (p.status == 0) {
        EXPECT_EQ(width, p.page.width) << where;
        EXPECT_EQ(height, p.page.height) << where;
        EXPECT_EQ(p.page.stride * height, p.page.rows.size()) << where;
    } else {
        EXPECT_TRUE(IsListedStatus(p.status)) << where << ": unlisted status " << p.status;
    }
}

}  // namespace jbig2test
