// The page decompressor: examines the images a page paints, then decodes and
// composes them into one white page buffer delivered row by row.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mrc/decoders.h"
#include "mrc/pdf_document.h"
#include "mrc/pdf_image_decode.h"
#include "mrc/pdf_render.h"
#include "pdfdoc/engine_message.h"
#include "pdfdoc/placement_inset.h"
#include "render/image_fill.h"
#include "runtime/memory_helpers.h"

// State of one decompressor between calls. Page_Init fills it from a page's images, the property
// and region calls adjust it, and Page draws from it. painted, images and masks are parallel lists
// of imageCount entries, so index i is one paint, its image and its mask.
struct JPM_PDF_Decompress_S {
    // In pixels of the page as turned by orientation, with x1 and y1 just past the end.
    JPM_PDF_Decompress_Region_S region;
    long colourspace;
    // 1 leaves out images that do not decode; 0 makes them end the page.
    uint16_t skip;
    uint16_t iccMode;
    uint64_t orientation;
    uint64_t resolution;  // dpi x 1000
    uint64_t interpolation;
    double widthInches;
    double heightInches;
    uint64_t width;  // pixels, unrotated
    uint64_t height;
    double right;  // inches
    double top;
    double scale;  // user-space units per inch
    uint64_t imageCount;
    // Paints that took part in the resolution estimate; imageCount also has the hidden and refused
    // ones.
    uint64_t estimated;
    uint16_t iccFlags;
    uint16_t plainColour;
    uint64_t profileId;
    // Fetched on the first Get_ICC_Data call that needs it and kept until the next Page_Init or
    // Delete.
    unsigned char* profile;
    uint64_t profileLength;
    PDF_Page_Painted_Image_S* painted;
    JPM_PDF_Image_Entry_S* images;
    JPM_PDF_Image_Entry_S* masks;
    uint64_t drawn;
};

namespace {

using mrc::FreeAndClear;

// A paint marked so by Page_Init is left out: it has no area on the page.
constexpr unsigned char kPaintSkipped = 2;
// Set for the first ICC image in both of ExamineProfile's cases, so by itself it marks that such
// an image was met; kIccUnrestricted tells the two cases apart.
constexpr uint16_t kIccRestricted = 1;
constexpr uint16_t kIccSeveral = 2;
constexpr uint16_t kIccUnrestricted = 4;
constexpr uint16_t kIccOtherSpace = 8;

// Pixels of `inches` at `resolution` (dpi x 1000), kept within what the
// page cap allows so that no setting can overflow the conversion.
uint64_t Pixels(uint64_t resolution, double inches) {
    // Adding 0.5 rounds to the nearest pixel: 300000 and 8.5 inches give 2550. The next test is
    // written as a negation so that a NaN also ends as 0.
    const double v = static_cast<double>(resolution) / 1000.0 * inches + 0.5;
    if (!(v > 0.0)) return 0;
    if (v >= 4294967296.0) return 4294967296ull;
    return static_cast<uint64_t>(v);
}

// Has to follow each change of resolution, because Placement uses the resolution and these sizes
// together.
void SetPageSize(JPM_PDF_Decompress_S* d) {
    d->width = Pixels(d->resolution, d->widthInches);
    d->height = Pixels(d->resolution, d->heightInches);
}

// Each pointer is tested and cleared, so this may run on a new record or twice in a row. The
// counts are left to the caller.
void FreeLists(JPM_PDF_Decompress_S* d, JPM_Memory_S* memory) {
    if (d->painted != nullptr) FreeAndClear(memory, &d->painted);
    if (d->images != nullptr) FreeAndClear(memory, &d->images);
    if (d->masks != nullptr) FreeAndClear(memory, &d->masks);
    if (d->profile != nullptr) FreeAndClear(memory, &d->profile);
    d->profileLength = 0;
}

bool ZeroExtent(const double m[6]) {
    // The larger of each pair stands for the side, because an image turned by a quarter has 0 in
    // m[0] and m[3] and its size in m[1] and m[2]. The determinant also catches sides that lie
    // along one line and, through isfinite, NaN and infinite entries.
    const double sx = std::fabs(m[0]) >= std::fabs(m[1]) ? m[0] : m[1];
    const double sy = std::fabs(m[2]) >= std::fabs(m[3]) ? m[2] : m[3];
    const double det = m[0] * m[3] - m[1] * m[2];
    return sx == 0.0 || sy == 0.0 || det == 0.0 || !std::isfinite(det);
}

// The transform matrix of a paint in the output orientation.
void Placement(const JPM_PDF_Decompress_S* d, const double m[6], double out[6]) {
    // k is output pixels per user-space unit. px and py place the image's top left corner, the
    // unit square's (0, 1), in pixels from the page's left and bottom edges.
    const double s = static_cast<double>(d->resolution) / 1000.0;
    const double k = s / d->scale;
    const double W = static_cast<double>(d->width);
    const double H = static_cast<double>(d->height);
    const double X = std::floor(d->right * s + 0.5);
    const double Y = std::floor(d->top * s + 0.5);
    const double a = m[0], b = m[1], c = m[2], dd = m[3], e = m[4], f = m[5];
    const double px = k * (c + e) - (X - W);
    const double py = k * (dd + f) - (Y - H);
    switch (d->orientation) {
        case 0:
            // Image rows run down while PDF's y runs up, hence the signs and H - py. With k = 1 on
            // a 612 by 792 page at the origin, the matrix 200 0 0 100 50 600 has its top left
            // corner at 50, 700 and gives 200 0 0 100 with origin 50, 92.
            out[0] = a * k, out[1] = -b * k, out[2] = -c * k, out[3] = dd * k;
            out[4] = px, out[5] = H - py;
            break;
        case 1:
            // A quarter turn clockwise swaps the axes: the same paint gives 0 200 -100 0 with
            // origin 700, 50.
            out[0] = b * k, out[1] = a * k, out[2] = -dd * k, out[3] = -c * k;
            out[4] = py, out[5] = px;
            break;
        case 2:
            out[0] = -a * k, out[1] = b * k, out[2] = c * k, out[3] = -dd * k;
            out[4] = W - px, out[5] = py;
            break;
        default:
            // Orientation 3; larger values are turned away before Placement is called.
            out[0] = -b * k, out[1] = -a * k, out[2] = dd * k, out[3] = c * k;
            out[4] = H - py, out[5] = W - px;
            break;
    }
}

// What in an image's data or dictionary stopped it, for the statuses the
// engine's decoders give without a word of their own; null for the others
// (the library tells its own, an allocation failure is no fault of the file).
const char* UndrawnReason(long status) {
    switch (status) {
        case JPM_ERROR_IMAGE_FILTERS:
            return "its filters are not ones the engine decodes, or its stream is empty";
        case JPM_ERROR_IMAGE_COLOURSPACE:
            return "its colour space or bit depth is not one the engine decodes";
        case JPM_ERROR_IMAGE_NOT_DECODABLE:
            return "it is a 1-bit image behind a Flate predictor";
        case JPM_ERROR_IMAGE_PALETTE:
            return "a sample of it lies beyond its palette";
        case JPM_ERROR_RAW_SHORT:
            return "its data is shorter than its rows";
        case JPM_ERROR_DECODING:
            return "its data is damaged and does not decode";
        case JPM_ERROR_RENDER_INDEXED_DECODE:
            return "it is an Indexed image with a Decode array other than the palette's own";
        case JPM_ERROR_PLACEMENT_RANGE:
            return "its paint matrix places it beyond the coordinates the engine can place";
        default:
            return nullptr;
    }
}

// A painted image that ends the page (undecodable images are not left out).
long TellUndrawn(PDF_Document_S* document, uint64_t page, const JPM_PDF_Image_Entry_S& entry,
                 bool mask, long status) {
    // A status without a reason text goes back as it is, with no message; the others are told to
    // the document with a page number that counts from 1.
    const char* reason = UndrawnReason(status);
    if (reason == nullptr) return status;
    char text[240];
    std::snprintf(text, sizeof text, "Page %" PRIu64 ": %s %" PRIu64 " cannot be drawn: %s.",
                  page + 1, mask ? "the mask image" : "image", entry.imageId, reason);
    return mrc::pdfdoc::TellError(document, status, text);
}

// Decodes one image into a composer source; the pixels belong to the caller.
long DecodeSource(JPM_PDF_Decompress_S*, JPM_Memory_S* memory, PDF_Document_S* document,
                  const JPM_PDF_Image_Entry_S* entry, long mode, uint64_t decode_count,
                  JPM_PDF_Render_Source_S* source, unsigned char** pixels) {
    *source = JPM_PDF_Render_Source_S{};
    JPM_PDF_Image_Decode_Info_S info{};
    long colourspace = 0;
    // Starting values for all three pairs: a mask asks for 2 numbers only, and the rest must read
    // as 0 and 1 because the composer checks three pairs for Indexed sources.
    double decode[6] = {0, 1, 0, 1, 0, 1};
    long s = JPM_PDF_Handle_Decode_Image(document, memory, entry, mode, pixels, &colourspace,
                                         decode, decode_count, &info);
    if (s != 0) return s;
    source->width = info.width;
    source->height = info.height;
    source->bitsPerComponent = static_cast<uint64_t>(info.bits);
    source->pdfColourspace = entry->properties.colorSpace;
    source->pixels = *pixels;
    source->colourspace = colourspace;
    std::memcpy(source->decode, decode, sizeof decode);
    return 0;
}

// Examines the ICC profile of a counted ICC-based image.
void ExamineProfile(JPM_PDF_Decompress_S* d, JPM_Memory_S* memory, PDF_Document_S* document,
                    const JPM_PDF_Image_Entry_S* entry, bool first) {
    long base = 13;
    int restricted = 0;
    JPM_PDF_Handle_Get_Image_ICC_Props(document, memory, entry, &base, &restricted);
    // The first profile sets the flags afresh; each later one adds kIccSeveral, whatever it
    // contains. Page_Init calls this only when the profile differs from that of the ICC image
    // before, so two in a row with one profile still count as one.
    if (first) {
        d->iccFlags = restricted != 0 ? kIccRestricted : kIccRestricted | kIccUnrestricted;
        d->profileId = entry->properties.colorSpaceObjectId;
    } else {
        d->iccFlags |= restricted != 0 ? kIccSeveral : kIccSeveral | kIccUnrestricted;
    }
    // An RGB base turns the page to sRGB, a grey one leaves it as it is, and another base adds
    // kIccOtherSpace, after which Page_Init drops the profile.
    if (base == PDF_COLORSPACE_DEVICE_RGB) {
        d->colourspace = JPM_COLOURSPACE_SRGB;
    } else if (base != PDF_COLORSPACE_DEVICE_GRAY) {
        d->plainColour = 0;
        d->iccFlags |= kIccOtherSpace;
    }
}

}  // namespace

extern "C" {

long JPM_PDF_Decompress_New(JPM_PDF_Decompress_S** decompressor, JPM_Memory_S* memory) {
    if (decompressor == nullptr || memory == nullptr) return 0;
    auto* d = mrc::AllocRecord<JPM_PDF_Decompress_S>(memory);
    if (d == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    d->skip = 1;
    // This mode exists only as the starting value: Set_Property turns 2 away, so once changed it
    // cannot be chosen again.
    d->iccMode = 2;
    d->interpolation = 1;
    *decompressor = d;
    return 0;
}

long JPM_PDF_Decompress_Delete(JPM_PDF_Decompress_S** decompressor, JPM_Memory_S* memory) {
    if (decompressor == nullptr || *decompressor == nullptr || memory == nullptr) return 0;
    FreeLists(*decompressor, memory);
    return FreeAndClear(memory, decompressor);
}

long JPM_PDF_Decompress_Page_Init(JPM_PDF_Decompress_S* d, JPM_Memory_S* memory,
                                  PDF_Document_S* document, uint64_t page) {
    if (d == nullptr || memory == nullptr || document == nullptr) return 0;
    // The record may hold an earlier page. Its lists are freed and the count set to 0 before
    // anything can fail, so a failed call does not leave a count over null lists.
    FreeLists(d, memory);
    d->colourspace = 0;
    d->imageCount = d->estimated = 0;
    d->profileId = 0;
    double scale = 72.0;
    if (long s = JPM_PDF_Handle_Get_Page_Dimension(document, page, &scale, &d->widthInches,
                                                   &d->heightInches, &d->right, &d->top))
        return s;
    d->scale = scale;
    uint64_t count = 0;
    // The lists stay in locals until nothing more can fail; the record takes them over at the end.
    PDF_Page_Painted_Image_S* painted = nullptr;
    JPM_PDF_Image_Entry_S* images = nullptr;
    JPM_PDF_Image_Entry_S* masks = nullptr;
    if (long s = JPM_PDF_Handle_Page_Get_ImageLayouts(document, memory, page, &count, &painted,
                                                      &images, &masks))
        return s;
    double resolution = 1.0;
    long colourspace = JPM_COLOURSPACE_GREY;
    d->plainColour = 1;
    d->iccFlags = 0;
    uint64_t estimated = 0;
    uint64_t iccImages = 0;
    uint64_t lastProfile = 0;
    d->colourspace = colourspace;
    const double pageBox[4] = {(d->right - d->widthInches) * scale,
                               (d->top - d->heightInches) * scale, d->right * scale,
                               d->top * scale};
    for (uint64_t i = 0; i < count; ++i) {
        PDF_Page_Painted_Image_S& paint = painted[i];
        if (paint.hidden != 0) continue;
        if (ZeroExtent(paint.matrix)) {
            // Page passes over paints with a nonzero hidden, so this mark keeps the paint out of
            // the drawing as well as the estimate. The size refusal below sets no mark: Page still
            // tries those images, and skip decides whether a decoding failure ends the page.
            paint.hidden = kPaintSkipped;
            continue;
        }
        const PDF_Image_Properties_S& p = images[i].properties;
        // An image or mask the decoder would refuse for its size is never
        // drawn: let it set the resolution and the page would be white at
        // the page cap, hundreds of megabytes for nothing.
        if (!mrc::render::ImageCanBeFilled(document, images[i]) ||
            (masks[i].imageId != 0 && !mrc::render::ImageCanBeFilled(document, masks[i])))
            continue;
        // The page starts as grey and turns to sRGB once one image needs colour; nothing in this
        // loop turns it back.
        switch (p.colorSpace) {
            case PDF_COLORSPACE_DEVICE_RGB:
                d->colourspace = JPM_COLOURSPACE_SRGB;
                break;
            case PDF_COLORSPACE_CAL_GRAY:
                d->plainColour = 0;
                break;
            case PDF_COLORSPACE_CAL_RGB:
            case JPM_PDF_COLORSPACE_INDEXED:
                d->plainColour = 0;
                d->colourspace = JPM_COLOURSPACE_SRGB;
                break;
            case PDF_COLORSPACE_NONE:
                // A stencil has no colour space of its own and leaves the page grey; another image
                // without one is taken as colour.
                if (p.imageMask == 0) {
                    d->plainColour = 0;
                    d->colourspace = JPM_COLOURSPACE_SRGB;
                }
                break;
            case PDF_COLORSPACE_ICC_BASED:
                if (iccImages == 0 || p.colorSpaceObjectId != lastProfile)
                    ExamineProfile(d, memory, document, &images[i], iccImages == 0);
                lastProfile = p.colorSpaceObjectId;
                ++iccImages;
                break;
            default:
                break;
        }
        const PDF_Image_Properties_S& mp = masks[i].properties;
        // The finer of image and mask counts, so a sharp mask over a coarse colour image sets the
        // resolution.
        const double w = static_cast<double>(p.width > mp.width ? p.width : mp.width);
        const double h = static_cast<double>(p.height > mp.height ? p.height : mp.height);
        // Our layers are painted just inside their rectangles; they are
        // sized and drawn by the rectangles.
        mrc::pdfdoc::WidenToRectangle(paint.matrix, pageBox, w, h, scale);
        const double sx = std::fabs(paint.matrix[0]) >= std::fabs(paint.matrix[1])
                              ? paint.matrix[0]
                              : paint.matrix[1];
        const double sy = std::fabs(paint.matrix[2]) >= std::fabs(paint.matrix[3])
                              ? paint.matrix[2]
                              : paint.matrix[3];
        // Pixels divided by painted inches: 2550 pixels over 612 units at 72 units an inch need
        // 2550 * 72 / 612 = 300 dpi. The page takes the highest need of its images, across or
        // down.
        resolution = std::fmax(resolution, w * scale / std::fabs(sx));
        resolution = std::fmax(resolution, h * scale / std::fabs(sy));
        ++estimated;
    }
    // Some counted images are not ICC-based, so the profile does not speak for the whole page.
    if ((d->iccFlags & kIccRestricted) != 0 && iccImages != estimated) d->iccFlags |= kIccSeveral;
    // 1 and 5 are the values left by a single profile with a grey or RGB base that the counted
    // images share; otherwise no profile is offered.
    if (d->iccFlags != 1 && d->iccFlags != 5) d->profileId = 0;
    // A tiny paint matrix must not ask for a page beyond the pixel cap.
    const double area = d->widthInches * d->heightInches;
    // Pixels grow with the square of the resolution, so the root of cap over area is the highest
    // dpi that fits.
    if (area > 0.0 && resolution * resolution * area > JPM_PDF_RENDER_MAX_PAGE_PIXELS)
        resolution = std::sqrt(JPM_PDF_RENDER_MAX_PAGE_PIXELS / area);
    if (!std::isfinite(resolution) || resolution < 1.0) resolution = 1.0;
    d->resolution = static_cast<uint64_t>(resolution * 1000.0 + 0.5);
    SetPageSize(d);
    // Rounding the sides up may still pass the cap by a few pixels.
    for (int i = 0; i < 8 && d->width * d->height > JPM_PDF_RENDER_MAX_PAGE_PIXELS; ++i) {
        // Takes off a thousandth each time, 300000 to 299700, for at most eight rounds.
        d->resolution = d->resolution * 999 / 1000;
        SetPageSize(d);
    }
    PDF_Page_Properties_S pp{};
    long s = PDF_Document_Get_Page_Properties(document, page, &pp, nullptr);
    if (s == 0 && pp.rotation > 3) s = JPM_ERROR_RENDER_ORIENTATION;
    if (s != 0) {
        FreeAndClear(memory, &painted);
        FreeAndClear(memory, &images);
        FreeAndClear(memory, &masks);
        d->colourspace = 0;
        // The orientation status is the engine's own; the others come from the document library
        // and are translated.
        return s == JPM_ERROR_RENDER_ORIENTATION ? s : JPM_PDF_Handle_Translate_Error(s);
    }
    d->orientation = pp.rotation;
    d->region.x0 = d->region.y0 = 0;
    // Orientations 1 and 3 are quarter turns, so across and down change places: 612 by 792 gives a
    // region of 792 by 612.
    const bool turned = d->orientation == 1 || d->orientation == 3;
    d->region.x1 = turned ? d->height : d->width;
    d->region.y1 = turned ? d->width : d->height;
    d->imageCount = count;
    d->estimated = estimated;
    d->painted = painted;
    d->images = images;
    d->masks = masks;
    return 0;
}

long JPM_PDF_Decompress_Set_Region(JPM_PDF_Decompress_S* d,
                                   const JPM_PDF_Decompress_Region_S* region) {
    if (d == nullptr || region == nullptr) return 0;
    if (d->orientation > 3) return JPM_ERROR_RENDER_ORIENTATION;
    // Checked against the page as it is now turned and sized, so resolution and orientation are to
    // be set before the region.
    const bool turned = d->orientation == 1 || d->orientation == 3;
    const uint64_t across = turned ? d->height : d->width;
    const uint64_t down = turned ? d->width : d->height;
    if (region->x1 > across || region->y1 > down) return JPM_ERROR_RENDER_REGION;
    // An empty or reversed region would size the page buffer from a wrapped
    // difference.
    if (region->x0 >= region->x1 || region->y0 >= region->y1) return JPM_ERROR_RENDER_REGION;
    d->region = *region;
    return 0;
}

long JPM_PDF_Decompress_Get_Region(const JPM_PDF_Decompress_S* d,
                                   JPM_PDF_Decompress_Region_S* region) {
    if (d == nullptr || region == nullptr) return 0;
    *region = d->region;
    return 0;
}

long JPM_PDF_Decompress_Set_Property(JPM_PDF_Decompress_S* d, JPM_Memory_S*, PDF_Document_S*,
                                     long id, uint64_t value) {
    if (d == nullptr) return 0;
    switch (id) {
        case JPM_PDF_DECOMPRESS_RESOLUTION:
            // The region is not recomputed here or for a new orientation: it keeps its old pixels
            // until Set_Region is called.
            d->resolution = value;
            SetPageSize(d);
            return 0;
        case JPM_PDF_DECOMPRESS_COLOURSPACE:
            if (value != JPM_COLOURSPACE_GREY && value != JPM_COLOURSPACE_SRGB)
                return JPM_ERROR_RENDER_VALUE;
            d->colourspace = static_cast<long>(value);
            return 0;
        case JPM_PDF_DECOMPRESS_ORIENTATION:
            if (value > 3) return JPM_ERROR_RENDER_VALUE;
            d->orientation = value;
            return 0;
        case JPM_PDF_DECOMPRESS_ICC_MODE:
            if (value == 2) return JPM_ERROR_RENDER_ICC_MODE;
            if (value > 2) return JPM_ERROR_RENDER_VALUE;
            d->iccMode = static_cast<uint16_t>(value);
            return 0;
        case JPM_PDF_DECOMPRESS_SKIP:
            if (value > 1) return JPM_ERROR_RENDER_VALUE;
            d->skip = static_cast<uint16_t>(value);
            return 0;
        case JPM_PDF_DECOMPRESS_INTERPOLATION:
            if (value > 1) return JPM_ERROR_RENDER_VALUE;
            d->interpolation = value;
            return 0;
        default:
            return JPM_ERROR_RENDER_PROPERTY;
    }
}

long JPM_PDF_Decompress_Get_Property(const JPM_PDF_Decompress_S* d, long id, uint64_t* value) {
    if (d == nullptr || value == nullptr) return 0;
    switch (id) {
        case JPM_PDF_DECOMPRESS_RESOLUTION:
            *value = d->resolution;
            return 0;
        case JPM_PDF_DECOMPRESS_COLOURSPACE:
            *value = static_cast<uint64_t>(d->colourspace);
            return 0;
        case JPM_PDF_DECOMPRESS_ORIENTATION:
            *value = d->orientation;
            return 0;
        case JPM_PDF_DECOMPRESS_ICC_MODE:
            *value = d->iccMode;
            return 0;
        case JPM_PDF_DECOMPRESS_SKIP:
            *value = d->skip;
            return 0;
        case JPM_PDF_DECOMPRESS_WIDTH:
            *value = d->width;
            return 0;
        case JPM_PDF_DECOMPRESS_HEIGHT:
            *value = d->height;
            return 0;
        case JPM_PDF_DECOMPRESS_IMAGES:
            *value = d->imageCount;
            return 0;
        case JPM_PDF_DECOMPRESS_ESTIMATED:
            *value = d->estimated;
            return 0;
        case JPM_PDF_DECOMPRESS_DRAWN:
            *value = d->drawn;
            return 0;
        case JPM_PDF_DECOMPRESS_ICC_FLAGS:
            *value = d->iccFlags;
            return 0;
        case JPM_PDF_DECOMPRESS_PLAIN_COLOUR:
            *value = d->plainColour;
            return 0;
        case JPM_PDF_DECOMPRESS_INTERPOLATION:
            *value = d->interpolation;
            return 0;
        default:
            return JPM_ERROR_RENDER_PROPERTY;
    }
}

long JPM_PDF_Decompress_Get_ICC_Data(JPM_PDF_Decompress_S* d, JPM_Memory_S* memory,
                                     PDF_Document_S* document, const unsigned char** data,
                                     uint64_t* length) {
    if (d == nullptr || data == nullptr || length == nullptr) return 0;
    *data = nullptr;
    *length = 0;
    if (d->profileId == 0) return 0;
    if (d->profile == nullptr) {
        // Both are needed only for the first fetch. The data handed out stays the record's and
        // lasts until the next Page_Init or Delete.
        if (memory == nullptr || document == nullptr) return 0;
        if (long s = JPM_PDF_Handle_Object_Get_Profile(document, memory, d->profileId, &d->profile,
                                                       &d->profileLength))
            return s;
    }
    *data = d->profile;
    *length = d->profileLength;
    return 0;
}

// Draws the page last given to Page_Init, whose lists and geometry it uses; page_index only goes
// into messages, so the two have to agree. Painted pages are composed whole before the first row
// goes to out.
long JPM_PDF_Decompress_Page(JPM_PDF_Decompress_S* d, JPM_Memory_S* memory,
                             PDF_Document_S* document, uint64_t page_index, JPM_Callback_Line out,
                             void* param) {
    if (d == nullptr || memory == nullptr || document == nullptr || out == nullptr) return 0;
    long components = 0;
    if (d->colourspace == JPM_COLOURSPACE_SRGB) {
        components = 3;
    } else if (d->colourspace == JPM_COLOURSPACE_GREY) {
        components = 1;
    } else {
        return JPM_ERROR_RENDER_COLOURSPACE;
    }
    const JPM_PDF_Decompress_Region_S region = d->region;
    // A page smaller than one pixel at its resolution has no rows.
    if (region.x1 <= region.x0 || region.y1 <= region.y0) return 0;
    const uint64_t w = region.x1 - region.x0;
    const uint64_t h = region.y1 - region.y0;
    uint64_t rowBytes = 0;
    if (!mrc::CheckedMul(w, static_cast<uint64_t>(components), &rowBytes))
        return JPM_ERROR_OUT_OF_MEMORY;
    if (d->imageCount == 0) {
        // With no paints there is nothing to compose, so one white row is delivered h times
        // instead of allocating the whole page.
        unsigned char* row = mrc::AllocArray<unsigned char>(memory, rowBytes);
        if (row == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
        std::memset(row, 0xFF, rowBytes);
        long s = 0;
        for (uint64_t y = 0; s == 0 && y < h; ++y)
            s = out(row, 0, static_cast<uint64_t>(components) - 1, y, 0, w, param);
        FreeAndClear(memory, &row);
        return s;
    }
    uint64_t size = 0;
    if (!mrc::CheckedMul(rowBytes, h, &size)) return JPM_ERROR_OUT_OF_MEMORY;
    unsigned char* page = mrc::AllocArray<unsigned char>(memory, size);
    if (page == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    std::memset(page, 0xFF, size);
    d->drawn = 0;
    uint64_t drawn = 0;
    long status = 0;
    // Images go onto the same buffer in list order, so a later one covers an earlier one where
    // they meet.
    for (uint64_t i = 0; status == 0 && i < d->imageCount; ++i) {
        const PDF_Page_Painted_Image_S& paint = d->painted[i];
        if (paint.hidden != 0) continue;
        JPM_PDF_Render_Source_S image{};
        unsigned char* imagePixels = nullptr;
        long s =
            DecodeSource(d, memory, document, &d->images[i], d->iccMode, 6, &image, &imagePixels);
        if (s != 0) {
            // skip covers decoding failures only; a failure in the composer further down ends the
            // page whatever its value.
            if (d->skip == 0) status = TellUndrawn(document, page_index, d->images[i], false, s);
            continue;
        }
        if (d->orientation > 3) {
            // The break leaves the loop before the usual release, so the pixels are freed here;
            // the page buffer is freed after the loop.
            FreeAndClear(memory, &imagePixels);
            status = JPM_ERROR_RENDER_ORIENTATION;
            break;
        }
        double matrix[6];
        Placement(d, paint.matrix, matrix);
        JPM_PDF_Render_Source_S mask{};
        unsigned char* maskPixels = nullptr;
        const JPM_PDF_Render_Source_S* maskUsed = nullptr;
        if (d->masks[i].imageId != 0) {
            s = DecodeSource(d, memory, document, &d->masks[i], 1, 2, &mask, &maskPixels);
            if (s != 0) {
                FreeAndClear(memory, &imagePixels);
                if (d->skip == 0) status = TellUndrawn(document, page_index, d->masks[i], true, s);
                continue;
            }
            const PDF_Image_Properties_S& mp = d->masks[i].properties;
            if (mp.colorSpace == PDF_COLORSPACE_DEVICE_GRAY && mp.imageMask == 0) {
                // A soft mask gives opacity; the composer takes 0 as opaque.
                mask.decode[0] = 1.0 - mask.decode[0];
                // Taking both ends from 1 turns the usual 0 1 into 1 0, so a sample of 255, full
                // opacity, reaches the composer as 0.
                mask.decode[1] = 1.0 - mask.decode[1];
            }
            maskUsed = &mask;
        } else if (d->images[i].properties.imageMask != 0) {
            // A stencil without a mask serves as its own: where its sample maps to 0 the colour is
            // black and the mask opaque, and where it maps to 255 nothing shows. Both records
            // point at the same pixels, so maskPixels stays null and they are freed once.
            mask = image;
            maskUsed = &mask;
        }
        status = JPM_PDF_Render_Image(page, components, &region, matrix, &image, maskUsed,
                                      static_cast<long>(d->interpolation), memory);
        if (status != 0) status = TellUndrawn(document, page_index, d->images[i], false, status);
        FreeAndClear(memory, &imagePixels);
        if (maskPixels != nullptr) FreeAndClear(memory, &maskPixels);
        if (status == 0) ++drawn;
    }
    // Written even after a failure, when it tells how many images were drawn before it.
    d->drawn = drawn;
    // Rows go out only if no image ended the page, so the caller gets no part of a failed drawing;
    // a nonzero status from out stops the rest and is returned.
    for (uint64_t y = 0; status == 0 && y < h; ++y)
        status = out(page + y * rowBytes, 0, static_cast<uint64_t>(components) - 1, y, 0, w, param);
    FreeAndClear(memory, &page);
    return status;
}

}  // extern "C"
