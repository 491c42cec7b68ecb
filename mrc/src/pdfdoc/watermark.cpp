// Image stamps: where they go on a page of any rotation, their opacity, and
// placing them on one page or all.
#include <cmath>

#include "mrc/compress_props.h"
#include "pdfdoc/pdfdoc_internal.h"
#include "runtime/memory_helpers.h"

using mrc::pdfdoc::Pdf;

namespace {

// Stamps an image on one page or on all pages of a document. JPM_PDF_Handle_Add_Watermark checks
// the request, prepares the opacity mask and output intent where they apply, reads the rows into
// memory and adds them as a single image object, which PlaceOnPage then paints on each page
// wanted. The placing is worked out per page by JPM_PDF_Handle_Calculate_Position, in inches and
// in the page's own unturned space, since pages may differ in size and rotation. That function
// touches no document and can be called alone.
constexpr double kMillimetresToInches = 10.0 / 254.0;
constexpr uint64_t kOpaque = 256;  // transparency scale: 0 opaque .. 256 invisible

// The anchors form a grid of three by three: 1, 2, 4 are the top row, 16, 32, 64 the middle and
// 256, 512, 1024 the bottom, each from left to right. Values are single choices, so a sum such as
// 3 is refused.
bool ValidAnchor(int64_t anchor) {
    switch (anchor) {
        case 1:
        case 2:
        case 4:
        case 16:
        case 32:
        case 64:
        case 256:
        case 512:
        case 1024:
            return true;
        default:
            return false;
    }
}

// The displayed anchor in page space for a page turned by `rotation`.
int64_t TurnAnchor(int64_t anchor, uint64_t rotation) {
    // Each row of kTo lists, for one rotation, the page-space anchors in the order of kFrom. With
    // rotation 1 the displayed top left, 1, becomes 256, the page's own bottom left. The rotation
    // indexes the table unchecked, so the caller must have limited it to 0 to 3.
    static constexpr int64_t kFrom[8] = {1, 2, 4, 16, 64, 256, 512, 1024};
    static constexpr int64_t kTo[4][8] = {
        {1, 2, 4, 16, 64, 256, 512, 1024},
        {256, 16, 1, 512, 2, 1024, 64, 4},
        {1024, 512, 256, 64, 16, 4, 2, 1},
        {4, 64, 1024, 2, 512, 1, 16, 256},
    };
    for (int i = 0; i < 8; ++i)
        if (kFrom[i] == anchor) return kTo[rotation][i];
    return anchor;  // the centre
}

// Reads the stamp rows into `buffer`.
long ReadStamp(unsigned char* buffer, uint64_t components, JPM_PDF_Callback_Line line, void* param,
               uint64_t width, uint64_t height) {
    // The buffer must hold height rows of this size without padding; the caller checks the full
    // product for overflow.
    const uint64_t row_bytes = width * components;
    for (uint64_t row = 0; row < height; ++row) {
        if (long status = line(buffer + row * row_bytes, 0, components - 1, row, 0, width, param))
            return status;
    }
    return 0;
}

long PlaceOnPage(PDF_Document_S* pdf, uint64_t page, uint64_t image, uint64_t width,
                 uint64_t height, const JPM_PDF_Watermark_Position* position) {
    PDF_Page_Properties_S properties{};
    if (long status = Pdf(PDF_Document_Get_Page_Properties(pdf, page, &properties, nullptr)))
        return status;
    double rectangle[4] = {0, 0, 0, 0};
    uint64_t angle = 0;
    int placed = 0;
    if (long status = JPM_PDF_Handle_Calculate_Position(properties.rotation, width, height,
                                                        position, rectangle, &angle, &placed,
                                                        properties.width, properties.height))
        return status;
    // A page with no room for the stamp is skipped and counts as success, so stamping all pages
    // goes on to the next.
    if (!placed) return 0;
    // The rectangle was computed as if the page began at 0, 0. The page box is in points, 72 to
    // the inch, so a box starting at 36 points moves the stamp by 0.5 inch.
    const double dx = properties.rect[0] / 72.0, dy = properties.rect[1] / 72.0;
    const double shifted[4] = {rectangle[0] + dx, rectangle[1] + dy, rectangle[2] + dx,
                               rectangle[3] + dy};
    return Pdf(PDF_Page_Place_Image(pdf, page, image, shifted, 0, angle));
}

// The 1 x 1 soft mask that paints the stamp at (256 - transparency) / 256.
long AddOpacityMask(PDF_Document_S* pdf, uint64_t transparency, uint64_t* mask_id) {
    PDF_Image_Properties_S mask{};
    mask.width = 1;
    mask.height = 1;
    mask.bitsPerComponent = 1;
    mask.colorSpace = PDF_COLORSPACE_DEVICE_GRAY;
    mask.invertedDecode = 1;
    // A transparency of 64 gives 192 / 256 = 0.75, 0 gives 1.0 and 256 gives 0. The subtraction is
    // unsigned, so the caller must refuse values above 256 first.
    mask.decodeMaximum = static_cast<double>(kOpaque - transparency) / static_cast<double>(kOpaque);
    const unsigned char sample = 0;
    return mrc::pdfdoc::AddImage(pdf, mask, &sample, 1, nullptr, mask_id);
}

long RequireSrgbIntent(PDF_Document_S* pdf) {
    int kind = 0;
    uint64_t profile = 0;
    if (long status = Pdf(PDF_Document_Get_PdfA_Output_Intent(pdf, &kind, &profile))) return status;
    // An intent is set only where the document has none. An existing one is never replaced; it has
    // to be the predefined sRGB profile or the stamp is refused.
    if (kind == 0 || profile == 0)
        return Pdf(PDF_Document_Set_PdfA_Output_Intent(pdf, PDF_PROFILE_SRGB));
    if (PDF_Document_Has_Predefined_PdfA_Output_Intent(pdf, PDF_PROFILE_SRGB) != 1)
        return JPM_ERROR_PDFA_OUTPUT_INTENT;
    return 0;
}

}  // namespace

extern "C" {

long JPM_PDF_Handle_Check_Watermark_Position(const JPM_PDF_Watermark_Position* position) {
    if (position == nullptr) return -2;
    const JPM_PDF_Watermark_Position& p = *position;
    const double values[4] = {p.horizontal_margin, p.vertical_margin, p.maximum_width,
                              p.maximum_height};
    // Needed before the range tests, because a NaN margin would pass the comparison with zero.
    for (double value : values)
        if (!std::isfinite(value)) return JPM_ERROR_PROPERTY_VALUE;
    if (!(p.maximum_width > 0) || !(p.maximum_height > 0)) return JPM_ERROR_PROPERTY_VALUE;
    if (p.horizontal_margin < 0 || p.vertical_margin < 0) return JPM_ERROR_PROPERTY_VALUE;
    if (!ValidAnchor(p.anchor)) return JPM_ERROR_PROPERTY_VALUE;
    if (p.unit == 1) return 0;
    // Unit 2 is per cent of the page. Margins apply on both sides, so 50 would leave nothing
    // between them. Millimetre margins can only be judged against a page size, which happens in
    // the position calculation.
    if (p.unit == 2 && p.horizontal_margin < 50 && p.vertical_margin < 50) return 0;
    return JPM_ERROR_PROPERTY_VALUE;
}

long JPM_PDF_Handle_Calculate_Position(uint64_t rotation, uint64_t image_width,
                                       uint64_t image_height,
                                       const JPM_PDF_Watermark_Position* position,
                                       double rectangle[4], uint64_t* angle, int* placed,
                                       double page_width, double page_height) {
    if (position == nullptr || rectangle == nullptr || angle == nullptr || placed == nullptr)
        return JPM_ERROR_INVALID_ARGUMENT;
    *placed = 0;
    *angle = 0;
    // Keeps TurnAnchor inside its table; rotation counts quarter turns.
    if (rotation > 3) return JPM_ERROR_PROPERTY_VALUE;
    const double W = page_width, H = page_height;
    if (!(W > 0) || !(H > 0) || image_width == 0 || image_height == 0) return 0;
    const bool swapped = rotation == 1 || rotation == 3;
    const double own_w = static_cast<double>(image_width);
    const double own_h = static_cast<double>(image_height);
    // After an odd number of quarter turns the image covers its height across the page and its
    // width upwards, so the fit uses exchanged sides.
    const double iw = swapped ? own_h : own_w, ih = swapped ? own_w : own_h;
    const int64_t anchor = TurnAnchor(position->anchor, rotation);

    double mx = 0, my = 0, max_w = 0, max_h = 0;
    if (position->unit == 1) {
        mx = position->horizontal_margin * kMillimetresToInches;
        my = position->vertical_margin * kMillimetresToInches;
        max_w = position->maximum_width * kMillimetresToInches;
        max_h = position->maximum_height * kMillimetresToInches;
    } else {
        mx = position->horizontal_margin * W / 100.0;
        my = position->vertical_margin * H / 100.0;
        max_w = position->maximum_width * W / 100.0;
        max_h = position->maximum_height * H / 100.0;
    }
    // Margins that use up the page are not an error: the function returns 0 with placed still 0.
    if (mx < 0 || my < 0 || W - 2 * mx <= 0 || H - 2 * my <= 0 || mx >= W || my >= H) return 0;
    // The stamp must fit both the maximum size and the space between the margins. On an 8 x 10
    // page with 10 per cent margins and 50 per cent maxima, the box is min(4, 6.4) by min(5, 8),
    // so 4 by 5.
    const double box_w = max_w < W - 2 * mx ? max_w : W - 2 * mx;
    const double box_h = max_h < H - 2 * my ? max_h : H - 2 * my;
    const double sx = box_w / iw, sy = box_h / ih;
    // The smaller scale keeps the proportions and may also enlarge. An upright 200 x 100 image in
    // a 4 x 5 box has scales 0.02 and 0.05, so it becomes 4 by 2.
    const double s = sx < sy ? sx : sy;
    const double w = iw * s, h = ih * s;

    double left = mx;  // anchors 1, 16, 256
    if (anchor == 2 || anchor == 32 || anchor == 512) left = mx + (W - 2 * mx - w) / 2;
    if (anchor == 4 || anchor == 64 || anchor == 1024) left = W - mx - w;
    double bottom = H - my - h;  // anchors 1, 2, 4
    if (anchor == 16 || anchor == 32 || anchor == 64) bottom = my + (H - 2 * my - h) / 2;
    if (anchor == 256 || anchor == 512 || anchor == 1024) bottom = my;

    // The image keeps its own proportions; the library turns it so that its
    // turned extent starts at the rectangle's lower-left corner, which makes
    // the footprint computed above.
    rectangle[0] = left;
    rectangle[1] = bottom;
    // Uses the unturned sides, unlike w and h. With rotation 1 the same 200 x 100 image has scale
    // 0.025 and gives a rectangle of 5 by 2.5, which covers 2.5 by 5 once turned.
    rectangle[2] = left + own_w * s;
    rectangle[3] = bottom + own_h * s;
    *angle = rotation * 90000;
    *placed = rectangle[2] > rectangle[0] ? 1 : 0;
    return 0;
}

long JPM_PDF_Handle_Add_Watermark(PDF_Document_S* pdf, JPM_Memory_S* memory, long colourspace,
                                  JPM_PDF_Callback_Line line, void* param, uint64_t transparency,
                                  uint64_t width, uint64_t height,
                                  const JPM_PDF_Watermark_Position* position, long conformance,
                                  int64_t page) {
    if (pdf == nullptr || position == nullptr || line == nullptr || width == 0 || height == 0)
        return 0;
    if (memory == nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    if (long status = JPM_PDF_Handle_Check_Watermark_Position(position)) return status;
    if (transparency > kOpaque) return JPM_ERROR_PROPERTY_VALUE;
    const bool pdfa1 = JPM_PDF_Handle_Is_PdfA1(conformance) != 0;
    uint64_t mask = 0;
    // PDF/A-1 output gets no mask at all, so only a fully opaque stamp can be accepted.
    if (pdfa1 && transparency != 0) return JPM_ERROR_PDFA1_TRANSPARENCY;
    if (!pdfa1) {
        if (long status = AddOpacityMask(pdf, transparency, &mask)) return status;
    }
    if (conformance != 0) {
        if (long status = RequireSrgbIntent(pdf)) return status;
    }
    const uint64_t components = colourspace == JPM_COLOURSPACE_SRGB ? 3 : 1;
    uint64_t bytes = 0;
    if (!mrc::CheckedMul(width, height, &bytes) || !mrc::CheckedMul(bytes, components, &bytes))
        return JPM_ERROR_PAGE_WIDTH;
    unsigned char* buffer = mrc::AllocArray<unsigned char>(memory, bytes);
    if (buffer == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    long status = ReadStamp(buffer, components, line, param, width, height);
    uint64_t image = 0;
    if (status == 0) {
        PDF_Image_Properties_S properties{};
        properties.width = width;
        properties.height = height;
        properties.bitsPerComponent = 8;
        properties.colorSpace =
            components == 3 ? PDF_COLORSPACE_DEVICE_RGB : PDF_COLORSPACE_DEVICE_GRAY;
        properties.maskObjectId = mask;
        properties.decodeMaximum = 1.0;
        status = mrc::pdfdoc::AddImage(pdf, properties, buffer, bytes, nullptr, &image);
    }
    // Released before the status is looked at, so a failed read or a failed add does not leak the
    // buffer.
    mrc::FreeAndClear(memory, &buffer);
    if (status != 0) return status;
    // A negative page number means all pages; others are indexes counted from 0.
    if (page >= 0)
        return PlaceOnPage(pdf, static_cast<uint64_t>(page), image, width, height, position);
    unsigned long pages = 0;
    if ((status = Pdf(PDF_Document_Get_Property(pdf, PDF_PROPERTY_PAGES, &pages)))) return status;
    for (unsigned long p = 0; p < pages; ++p) {
        // The first failure ends the loop, and pages already stamped stay stamped.
        if ((status = PlaceOnPage(pdf, p, image, width, height, position))) return status;
    }
    return 0;
}

}  // extern "C"
