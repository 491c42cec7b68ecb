// A page's preview thumbnail: rows from the caller coded as JPEG by the
// engine's own coder and set as the page's /Thumb.
#include "mrc/coders.h"
#include "mrc/compress_props.h"
#include "pdfdoc/pdfdoc_internal.h"
#include "runtime/memory_helpers.h"

namespace {

// Turns the caller's pixel rows into a JPEG image object and makes it the thumbnail of one page.
// The public function checks its arguments, then CodeJpeg sets up a coder that targets a temporary
// box and CodeRows passes the rows to it one at a time. The coded bytes are then read back from
// the box into one buffer and added to the document. After the box is requested there is no early
// return: each step runs only while the status is zero, so the releases at the end are reached
// after a failure too.
constexpr long kPreviewQuality = 60;

// Feeds `height` rows from `line` to the coder's line input.
long CodeRows(JPM_PDF_Callback_Line line, void* param, JPM_Callback_Line coder_line,
              void* coder_param, uint64_t components, uint64_t width, uint64_t height,
              JPM_Memory_S* memory) {
    // One row buffer serves all rows, with one byte per sample. The product cannot overflow here
    // because the public function has already checked it.
    unsigned char* row = mrc::AllocArray<unsigned char>(memory, width * components);
    if (row == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    long status = 0;
    for (uint64_t y = 0; y < height && status == 0; ++y) {
        // The component range is inclusive: 0 to 2 for sRGB, 0 to 0 for grey. The coder is given
        // the same range below.
        status = line(row, 0, components - 1, y, 0, width, param);
        // Without a line callback from the coder the rows are still read from the caller, but go
        // nowhere.
        if (status == 0 && coder_line != nullptr)
            status = coder_line(row, 0, components - 1, y, 0, width, coder_param);
    }
    mrc::FreeAndClear(memory, &row);
    return status;
}

long CodeJpeg(JPM_Box_S* box, long colourspace, JPM_PDF_Callback_Line line, void* param,
              uint64_t components, uint64_t width, uint64_t height, JPM_Memory_S* memory) {
    JPM_Layer_Props_S layer{};
    layer.coder = JPM_CODER_JPEG;
    layer.colourspace = colourspace;
    layer.box = box;
    layer.reduction = 1;
    layer.quality = kPreviewQuality;
    layer.memory = memory;
    JPM_Coder_S* coder = nullptr;
    JPM_Callback_Line coder_line = nullptr;
    void* coder_param = nullptr;
    long status = JPM_Coder_New(&coder, width, height, colourspace, &coder_line, &coder_param,
                                &layer, JPM_CODER_OUTPUT_PDF, memory);
    if (status == 0)
        status = CodeRows(line, param, coder_line, coder_param, components, width, height, memory);
    // The coder is deleted after a failure as well, and before the box is read. Its own status
    // counts only if coding succeeded, so the first error is the one reported.
    const long finished = coder != nullptr ? JPM_Coder_Delete(&coder, memory) : 0;
    return status != 0 ? status : finished;
}

}  // namespace

extern "C" long JPM_PDF_Handle_Add_Page_Preview(PDF_Document_S* pdf, JPM_Memory_S* memory,
                                                long colourspace, JPM_PDF_Callback_Line line,
                                                void* param, uint64_t width, uint64_t height,
                                                uint64_t page, long conformance) {
    if (pdf == nullptr || line == nullptr) return 0;
    if (colourspace != JPM_COLOURSPACE_GREY && colourspace != JPM_COLOURSPACE_SRGB)
        return JPM_ERROR_COLOURSPACE_UNSET;
    if (memory == nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    if (width == 0 || height == 0) return 0;  // nothing to show
    const uint64_t components = colourspace == JPM_COLOURSPACE_SRGB ? 3 : 1;
    uint64_t row_bytes = 0;
    // Only the overflow check is needed from this call; CodeRows works out the product again when
    // it allocates.
    if (!mrc::CheckedMul(width, components, &row_bytes)) return JPM_ERROR_PAGE_WIDTH;
    JPM_Box_S* box = nullptr;
    long status = JPM_Box_New_Create(&box, memory, JPM_BOX_TYPE_JP2C);
    if (status == 0)
        status = CodeJpeg(box, colourspace, line, param, components, width, height, memory);
    uint64_t length = 0;
    if (status == 0) status = JPM_Box_Get_Data_Size(box, memory, nullptr, &length);
    unsigned char* data = nullptr;
    if (status == 0) {
        data = mrc::AllocArray<unsigned char>(memory, length);
        if (data == nullptr) status = JPM_ERROR_OUT_OF_MEMORY;
    }
    uint64_t got = 0;
    if (status == 0) status = JPM_Box_Get_Data(box, memory, nullptr, 0, length, &got, data);
    // A read that reports success but delivers fewer bytes than the box announced must not become
    // an image.
    if (status == 0 && got != length) status = JPM_ERROR_SHORT_READ;
    uint64_t image = 0;
    if (status == 0) {
        PDF_Image_Properties_S properties{};
        properties.width = width;
        properties.height = height;
        properties.bitsPerComponent = 8;
        properties.colorSpace = mrc::pdfdoc::PdfColourSpace(colourspace);
        // Interpolation is asked for only when no conformance is set.
        properties.interpolate = conformance == 0 ? 1 : 0;
        properties.decodeMaximum = 1.0;
        const PDF_Filter_S filter = mrc::pdfdoc::FilterFor(JPM_CODER_JPEG, components, 8, width,
                                                           height, properties.colorSpace);
        status = mrc::pdfdoc::AddImage(pdf, properties, data, length, &filter, &image);
    }
    if (status == 0) status = mrc::pdfdoc::Pdf(PDF_Page_Set_Thumbnail(pdf, page, image));
    if (data != nullptr) mrc::FreeAndClear(memory, &data);
    // As with the coder, a failed deletion is reported only when nothing failed before it.
    const long deleted = box != nullptr ? JPM_Box_Delete(&box, memory) : 0;
    return status != 0 ? status : deleted;
}
