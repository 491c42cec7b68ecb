// Image XObjects of a PDF document decoded to rows: filter and colour check,
// the Flate stages in front of the final filter, the final decoder, Indexed
// palettes and restricted ICC profiles.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mrc/decoders.h"
#include "mrc/pdf_document.h"
#include "mrc/pdf_image_decode.h"
#include "pdfdoc/engine_message.h"
#include "render/image_fill.h"
#include "runtime/memory_helpers.h"

namespace {

using mrc::AllocArray;
using mrc::CheckedMul;
using mrc::FreeAndClear;

// These codes are compared with the filter field of PDF_Filter_S. A value outside these six fails
// both StageIsPlain and FinalIsDecodable, so supporting another filter means extending those two
// and FilterToCoder together.
constexpr uint8_t kFilterNone = 1;
constexpr uint8_t kFilterFlate = 11;
constexpr uint8_t kFilterCcitt = 13;
constexpr uint8_t kFilterJbig2 = 14;
constexpr uint8_t kFilterDct = 15;
constexpr uint8_t kFilterJpx = 16;
// A file's filter chain longer than this is refused rather than walked.
constexpr uint64_t kMaxFilters = 16;
constexpr uint32_t kIccGrey = 0x47524159;  // 'GRAY'
constexpr uint32_t kIccRgb = 0x52474220;   // 'RGB '
// Room for 256 entries of three bytes. The largest index an 8-bit sample can give, 255, with 3
// components reads bytes 765 to 767, so TakeRow stays inside the palette.
constexpr int kPaletteBytes = 768;
constexpr long kNotAnImage = -93;  // PDF_Document_Get_Image_Properties_From_ID

// Maps an engine status to this library's error codes and leaves 0 as 0, so a result can be
// returned directly whether or not the call succeeded.
long Library(long status) { return status == 0 ? 0 : JPM_PDF_Handle_Translate_Error(status); }

// An image the file declares too large to decode: the failure ends a caller's
// run, so it is told which image and why.
long TellTooLarge(PDF_Document_S* document, const JPM_PDF_Image_Entry_S& image, uint64_t width,
                  uint64_t height) {
    // Four 64-bit numbers of up to 20 digits plus about 75 characters of fixed text fit in 200
    // bytes.
    char text[200];
    std::snprintf(text, sizeof text,
                  "Image %" PRIu64 ": its %" PRIu64 " x %" PRIu64
                  " pixels are more than the engine decodes (at most %" PRIu64 " pixels).",
                  image.imageId, width, height, static_cast<uint64_t>(JPM_PDF_IMAGE_MAX_PIXELS));
    return mrc::pdfdoc::TellError(document, JPM_ERROR_IMAGE_TOO_LARGE, text);
}

// A page the page tree counts but does not lead to: callers that end their
// loops on the index status stop below the count, so this is a damaged tree.
long TellUnreachablePage(PDF_Document_S* document, uint64_t page, long status) {
    unsigned long count = 0;
    // Page indexes start at 0 while the message counts from 1. With a Count of 5, a failure on
    // index 4 is reported as page 5, and index 5 returns its status without a message, which lets
    // a loop run off the end quietly.
    if (PDF_Document_Get_Property(document, PDF_PROPERTY_PAGES, &count) != 0 || page >= count)
        return status;
    char text[200];
    std::snprintf(text, sizeof text,
                  "Page %" PRIu64
                  ": the page tree's Count is %lu, but its Kids entries "
                  "do not lead to this page.",
                  page + 1, count);
    return mrc::pdfdoc::TellError(document, status, text);
}

// Where the JPEG 2000 or JBIG2 codec's reason for a failed image goes: the
// document's listener, as an error about the image.
struct ImageMessages {
    PDF_Document_S* document;
    uint64_t imageId;
    const char* coding;
};

// Callback for the two codecs that report in text. param must point to an ImageMessages that lives
// until the decoder call returns, and a reason longer than the line buffer is cut short.
void TellDocument(const char* text, void* param) {
    const auto& m = *static_cast<const ImageMessages*>(param);
    if (text == nullptr) return;
    char line[640];
    std::snprintf(line, sizeof line, "Image %" PRIu64 ": its %s data: %s", m.imageId, m.coding,
                  text);
    mrc::pdfdoc::TellError(m.document, JPM_ERROR_DECODING, line);
}

// A buffer from the memory context released on scope exit unless taken.
struct Block {
    // The context that allocates and frees data. Two blocks may swap data and length only when
    // they share this context, because each destructor frees with its own.
    JPM_Memory_S* memory;
    unsigned char* data = nullptr;
    uint64_t length = 0;
    explicit Block(JPM_Memory_S* m) : memory(m) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() {
        if (data != nullptr) FreeAndClear(memory, &data);
    }
    // Drops any earlier buffer first. A size of 0 still takes one byte, so a non-null data means
    // success even for empty content, while length stays 0. length is set even when the allocation
    // fails, so test the result before using it.
    bool Allocate(uint64_t size) {
        if (data != nullptr) FreeAndClear(memory, &data);
        data = AllocArray<unsigned char>(memory, size == 0 ? 1 : size);
        length = size;
        return data != nullptr;
    }
    // Hands the buffer to the caller, who must release it through the same memory context.
    // Clearing data keeps the destructor from freeing it as well.
    unsigned char* Take() {
        unsigned char* out = data;
        data = nullptr;
        return out;
    }
};

// ApplyPlainStages inflates with predictor 1, so a Flate stage with a real predictor would come
// out with its rows still predicted. Such a stage is refused here.
bool StageIsPlain(const PDF_Filter_S& f) {
    return f.filter == kFilterNone || (f.filter == kFilterFlate && f.predictor <= 1);
}

bool FinalIsDecodable(const PDF_Filter_S& f) {
    switch (f.filter) {
        case kFilterNone:
        case kFilterCcitt:
        case kFilterJbig2:
        case kFilterDct:
        case kFilterJpx:
            return true;
        case kFilterFlate:
            // 0 and 1 mean no predictor, 2 is the TIFF predictor and 10 to 15 are the PNG ones.
            // Check narrows this further for bitonal images.
            return f.predictor <= 2 || (f.predictor >= 10 && f.predictor <= 15);
        default:
            return false;
    }
}

long FilterToCoder(const PDF_Filter_S& f) {
    switch (f.filter) {
        case kFilterNone:
            return JPM_CODER_RAW;
        case kFilterFlate:
            return JPM_CODER_FLATE;
        case kFilterCcitt:
            // The sign of K picks the fax scheme: negative is pure two-dimensional Group 4, zero
            // is one-dimensional Group 3 and positive is mixed Group 3.
            return f.k < 0 ? JPM_CODER_T6_MMR : (f.k == 0 ? JPM_CODER_T4_MH : JPM_CODER_T4_MR);
        case kFilterJbig2:
            return JPM_CODER_JBIG2;
        case kFilterDct:
            return JPM_CODER_JPEG;
        case kFilterJpx:
            return JPM_CODER_JPEG2000;
        default:
            return 0;
    }
}

// A stream's stored bytes and its filters ("none" for a stream without).
long ReadStream(PDF_Document_S* document, uint64_t id, Block* data, PDF_Filter_S* filters,
                uint64_t* filter_count, bool allow_empty = false) {
    PDF_Stream_Properties_S sp{};
    if (long s = PDF_Document_Get_Stream_Properties(document, id, &sp)) return Library(s);
    if (sp.dataLength == 0 && !allow_empty) return JPM_ERROR_IMAGE_FILTERS;
    // filters is an array of kMaxFilters entries in the callers and the engine call below is given
    // no capacity, so the count has to be checked before the filters are fetched.
    if (sp.filterCount > kMaxFilters) return JPM_ERROR_IMAGE_FILTERS;
    if (sp.filterCount == 0) {
        // A stream without filters gets one made-up "none" entry. This keeps the count at 1 or
        // more, which lets callers use filters[count - 1] as the final filter without a test.
        std::memset(filters, 0, sizeof(PDF_Filter_S));
        filters[0].filter = kFilterNone;
        *filter_count = 1;
    } else {
        if (long s = PDF_Document_Get_Stream_Filters(document, id, filters)) return Library(s);
        *filter_count = sp.filterCount;
    }
    if (!data->Allocate(sp.dataLength)) return JPM_ERROR_OUT_OF_MEMORY;
    // Reached only with allow_empty. The block already holds its one-byte buffer and a length of
    // 0, so there is nothing to fetch.
    if (sp.dataLength == 0) return 0;
    return Library(PDF_Document_Get_Stream(document, id, data->data));
}

// Passes the destination block through the decoder's untyped callback parameter.
struct Collect {
    Block* out;
};

// Takes the whole inflated output as a single row. Each call replaces the block's content, so this
// works only because ApplyPlainStages declares the data as one row.
long CollectWhole(const unsigned char* line, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t count,
                  void* param) {
    auto* c = static_cast<Collect*>(param);
    if (!c->out->Allocate(count)) return JPM_ERROR_OUT_OF_MEMORY;
    if (count != 0) std::memcpy(c->out->data, line, count);
    return 0;
}

// Runs the plain stages (none or Flate) of filters[0 .. stages) over `data`,
// each inflating to at most `cap` bytes.
long ApplyPlainStages(JPM_Memory_S* memory, Block* data, const PDF_Filter_S* filters,
                      uint64_t stages, uint64_t cap) {
    for (uint64_t i = 0; i < stages; ++i) {
        // A "none" stage leaves the bytes as they are. Stages run from index 0 upwards, since a
        // PDF lists its filters in the order they are to be decoded.
        if (filters[i].filter != kFilterFlate) continue;
        Block next(memory);
        Collect c{&next};
        // Plain data has no size of its own; the decoder wants one all the same.
        long s = JPM_Decode_Buffer(memory, data->data, data->length, cap, 1, 1, 0, 0, 1,
                                   JPM_CODER_FLATE, JPM_COLOURSPACE_UNSET, CollectWhole, &c);
        if (s != 0) return s;
        // If the callback never ran, the result is an empty block with a valid pointer, so the
        // next stage or the caller never sees null data.
        if (next.data == nullptr && !next.Allocate(0)) return JPM_ERROR_OUT_OF_MEMORY;
        // After the swap, next holds the old input and frees it at the end of this pass, so at
        // most two buffers are alive at a time.
        std::swap(data->data, next.data);
        std::swap(data->length, next.length);
    }
    return 0;
}

// A side stream (ICC profile, JBIG2 globals) with its plain stages removed;
// an empty one (writers leave JBIG2 globals empty) stays empty.
long ReadPlainStream(PDF_Document_S* document, JPM_Memory_S* memory, uint64_t id, Block* data) {
    // Unlike an image, a side stream has no final image filter, so every entry up to count must be
    // plain and all of them are removed. The whole chain is checked before the first stage is
    // inflated.
    PDF_Filter_S filters[kMaxFilters];
    uint64_t count = 0;
    if (long s = ReadStream(document, id, data, filters, &count, true)) return s;
    if (data->length == 0) return 0;
    for (uint64_t i = 0; i < count; ++i)
        if (!StageIsPlain(filters[i])) return JPM_ERROR_IMAGE_FILTERS;
    return ApplyPlainStages(memory, data, filters, count, JPM_PDF_IMAGE_MAX_SIDE_DATA);
}

// Base colour space of a profile: 1 grey, 2 RGB, 13 other; whether restricted.
long ProfileBase(PDF_Document_S* document, JPM_Memory_S* memory, uint64_t icc_id, long* base,
                 int* restricted, Block* keep) {
    *base = 13;
    *restricted = 0;
    Block local(memory);
    // With keep, the profile bytes outlive this call, which ConvertProfile needs later. Without it
    // they are dropped once the header has been read.
    Block* profile = keep != nullptr ? keep : &local;
    if (long s = ReadPlainStream(document, memory, icc_id, profile)) return s;
    JPM_ICC_Header_S header{};
    int channels = 0;
    if (JPM_ICC_Check(&header, profile->data, profile->length, 0, restricted, &channels) == 0) {
        // A profile that is neither grey nor RGB, such as a CMYK one, is not an error here: the
        // base stays 13 and the caller decides.
        if (header.colour_space == kIccGrey) *base = PDF_COLORSPACE_DEVICE_GRAY;
        if (header.colour_space == kIccRgb) *base = PDF_COLORSPACE_DEVICE_RGB;
        return 0;
    }
    // A header the engine cannot read: go by the stream's component count.
    *restricted = 0;
    // One component counts as grey and three as RGB; with four, for example, the base stays 13.
    // restricted was cleared just above, so a profile with an unreadable header is not used for
    // conversion.
    uint32_t components = 0;
    int32_t kind = 0;
    uint64_t metadata = 0;
    if (PDF_Document_Get_ICC_Properties(document, icc_id, &components, &kind, &metadata) == 0) {
        if (components == 1) *base = PDF_COLORSPACE_DEVICE_GRAY;
        if (components == 3) *base = PDF_COLORSPACE_DEVICE_RGB;
    }
    return 0;
}

// Engine colour space and components of an 8-bit base colour space.
bool EightBitSpace(long pdf_space, long* colourspace, long* components) {
    // The calibrated spaces are treated like their device counterparts, without using their
    // calibration. The outputs are left untouched when the result is false.
    switch (pdf_space) {
        case PDF_COLORSPACE_DEVICE_GRAY:
        case PDF_COLORSPACE_CAL_GRAY:
            *colourspace = JPM_COLOURSPACE_GREY;
            *components = 1;
            return true;
        case PDF_COLORSPACE_DEVICE_RGB:
        case PDF_COLORSPACE_CAL_RGB:
            *colourspace = JPM_COLOURSPACE_SRGB;
            *components = 3;
            return true;
        default:
            return false;
    }
}

// What the check finds besides the info record: the palette and profile.
struct Decoding {
    JPM_PDF_Image_Decode_Info_S info{};
    unsigned char palette[kPaletteBytes] = {};
    // Last valid palette entry. TakeRow fails the image on a larger index instead of clamping it.
    int64_t highestIndex = 0;
    // Bytes per palette entry, 1 or 3 for an Indexed image. It is also the number of output bytes
    // per pixel.
    long paletteComponents = 0;
    uint64_t profileId = 0;
};

// Decides whether an image can be decoded and fills d. info is filled step by step, so a failure
// still leaves what was known by then, such as filter and size. When data is given it receives the
// stored bytes with all filters still applied, and profile receives the ICC bytes; either may be
// null.
long Check(PDF_Document_S* document, JPM_Memory_S* memory, const JPM_PDF_Image_Entry_S* image,
           Decoding* d, Block* data, Block* profile) {
    JPM_PDF_Image_Decode_Info_S& info = d->info;
    info = JPM_PDF_Image_Decode_Info_S{};
    const PDF_Image_Properties_S& p = image->properties;
    PDF_Filter_S filters[kMaxFilters];
    uint64_t count = 0;
    Block local(memory);
    Block* stream = data != nullptr ? data : &local;
    if (long s = ReadStream(document, image->imageId, stream, filters, &count)) return s;
    // Everything before the last filter must be plain. For a chain of Flate then DCT, Flate is
    // checked here and DCT becomes the final filter.
    for (uint64_t i = 0; i + 1 < count; ++i)
        if (!StageIsPlain(filters[i])) return JPM_ERROR_IMAGE_FILTERS;
    if (!FinalIsDecodable(filters[count - 1])) return JPM_ERROR_IMAGE_FILTERS;
    info.finalFilter = filters[count - 1];
    info.coder = FilterToCoder(info.finalFilter);
    info.width = p.width;
    info.height = p.height;
    long space = static_cast<long>(p.colorSpace);
    uint64_t bits = p.bitsPerComponent;
    if (info.finalFilter.filter == kFilterJpx) {
        // The codestream tells its own size, depth and (when the image does
        // not) colour space; its plain stages must come off first.
        Block jpx(memory);
        // Works on a copy because the caller's block must keep its stored bytes: the decode call
        // strips the plain stages from that block itself, and doing it twice would fail.
        if (!jpx.Allocate(stream->length)) return JPM_ERROR_OUT_OF_MEMORY;
        std::memcpy(jpx.data, stream->data, stream->length);
        uint64_t raw = 0;
        // Limits what the earlier stages may inflate to: four bytes per declared pixel plus 65536
        // of slack. For 1000 x 800 that is 3200000 + 65536 = 3265536 bytes. A zero side counts as
        // 1, so the limit never collapses to the slack alone.
        if (!CheckedMul(p.width == 0 ? 1 : p.width, p.height == 0 ? 1 : p.height, &raw) ||
            !CheckedMul(raw, 4, &raw))
            return TellTooLarge(document, *image, p.width, p.height);
        if (long s = ApplyPlainStages(memory, &jpx, filters, count - 1, raw + 65536)) return s;
        // The details are read only for a codestream of the declared size.
        JPM_Decode_Image_Stream_S details{};
        details.width = p.width;
        details.height = p.height;
        details.colourspace = space == PDF_COLORSPACE_NONE ? PDF_COLORSPACE_NONE : space;
        ImageMessages messages{document, image->imageId, "JPEG 2000"};
        JPM_Decode_jp2_Buffer_Get_Details_Heard(memory, jpx.data, jpx.length, &details,
                                                TellDocument, &messages);
        // details starts zeroed and the call's own result is not used, so a bit depth still at 0
        // is the sign that the codestream could not be read.
        if (details.bit_depth == 0) return JPM_ERROR_DECODING;
        info.width = details.width;
        info.height = details.height;
        // From here on the codestream's depth and colour space replace those of the image
        // dictionary, and the tests below apply to them.
        bits = static_cast<uint64_t>(details.bit_depth);
        space = details.colourspace;
    }
    // Tested after the JPEG 2000 branch so that sizes taken from the codestream are covered too.
    if (info.width == 0 || info.height == 0) return JPM_ERROR_IMAGE_COLOURSPACE;
    uint64_t pixels = 0;
    // An overflowing product is treated like one above the limit. Later size calculations rely on
    // this bound but still check their own multiplications.
    if (!CheckedMul(info.width, info.height, &pixels) || pixels > JPM_PDF_IMAGE_MAX_PIXELS)
        return TellTooLarge(document, *image, info.width, info.height);
    if (space == PDF_COLORSPACE_ICC_BASED) {
        info.iccBased = 1;
        d->profileId = p.colorSpaceObjectId;
        long base = 13;
        int restricted = 0;
        if (long s = ProfileBase(document, memory, d->profileId, &base, &restricted, profile))
            return s;
        info.restrictedProfile = static_cast<unsigned char>(restricted);
        // The profile is reduced to its base space, so an ICC image passes the same tests below as
        // a device grey or RGB one.
        space = base;
    }
    // Takes in 8-bit images of any space and 1-bit Indexed ones. An Indexed image of 2 or 4 bits
    // goes past this block and ends in the colour space error, unless it is an image mask.
    if (bits == 8 || (bits == 1 && space == JPM_PDF_COLORSPACE_INDEXED)) {
        if (space == JPM_PDF_COLORSPACE_INDEXED) {
            info.indexed = 1;
            int32_t base = 0;
            uint64_t base_icc = 0;
            long s =
                PDF_Document_Get_Image_Indexed_Colors(document, image->imageId, &base, &base_icc,
                                                      &d->highestIndex, d->palette, kPaletteBytes);
            if (s != 0) base = 0;  // a palette the engine cannot hold: no base
            space = base;
            if (space == PDF_COLORSPACE_ICC_BASED) {
                info.iccBased = 1;
                d->profileId = base_icc;
                long icc_base = 13;
                int restricted = 0;
                if (long s2 =
                        ProfileBase(document, memory, base_icc, &icc_base, &restricted, profile))
                    return s2;
                info.restrictedProfile = static_cast<unsigned char>(restricted);
                // The palette's ICC base is resolved just like an image's own ICC space, and the
                // profile bytes end up in the same block.
                space = icc_base;
            }
            if (!EightBitSpace(space, &info.colourspace, &d->paletteComponents))
                return JPM_ERROR_IMAGE_COLOURSPACE;
            // Describes the pixels after palette expansion, not the stored samples: a 1-bit
            // Indexed image over RGB is reported as 3 components of 8 bits.
            info.components = d->paletteComponents;
            info.bits = 8;
            return 0;
        }
        if (bits != 8 || !EightBitSpace(space, &info.colourspace, &info.components))
            return JPM_ERROR_IMAGE_COLOURSPACE;
        info.bits = 8;
        return 0;
    }
    // An image mask counts as one bit per pixel whatever depth its dictionary gives. JPEG 2000 is
    // excluded because its depth came from the codestream.
    if (bits == 1 || (p.imageMask != 0 && info.finalFilter.filter != kFilterJpx)) {
        const bool grey = space == PDF_COLORSPACE_DEVICE_GRAY || space == PDF_COLORSPACE_CAL_GRAY;
        // An image with no colour space is accepted as bitonal, and a mask is accepted whatever
        // space it names. Any other 1-bit image must be grey.
        if (!grey && !(p.imageMask != 0 || space == PDF_COLORSPACE_NONE))
            return JPM_ERROR_IMAGE_COLOURSPACE;
        // A separate status tells this case from an unsupported colour space. A 1-bit Indexed
        // image has returned earlier, so its predictor is not refused here.
        if (info.finalFilter.filter == kFilterFlate && info.finalFilter.predictor > 1)
            return JPM_ERROR_IMAGE_NOT_DECODABLE;
        info.colourspace = JPM_COLOURSPACE_BITONAL;
        info.components = 1;
        info.bits = 1;
        return 0;
    }
    return JPM_ERROR_IMAGE_COLOURSPACE;
}

// Rows of the final decoder into one buffer, through the palette when given.
struct Rows {
    unsigned char* buffer;
    // Length of an output row. It differs from the decoder's row when a palette expands the
    // samples.
    uint64_t rowBytes;
    uint64_t height;
    uint64_t width;
    long sourceComponents;  // what the decoder must deliver
    // True when rows arrive as packed bits. That includes 1-bit Indexed images, whose output is
    // nevertheless 8 bits per component.
    bool bitonalSource;
    const Decoding* palette;  // null: copy
    // Counts the rows accepted so far, which is also the only row number TakeRow accepts next.
    uint64_t delivered = 0;
};

long TakeRow(const unsigned char* line, uint64_t, uint64_t last_component, uint64_t row, uint64_t,
             uint64_t, void* param) {
    auto* r = static_cast<Rows*>(param);
    // Rows must come in order from 0. A repeated, skipped or surplus row fails, which keeps the
    // write below inside the buffer and makes delivered a true count of filled rows.
    if (row >= r->height || row != r->delivered) return JPM_ERROR_DECODING;
    // last_component starts at 0, so an RGB row passes 2 and must match a count of 3. Without this
    // test, a decoder that delivers grey for an image declared RGB would be read past the end of
    // its row.
    if (!r->bitonalSource && static_cast<long>(last_component) + 1 != r->sourceComponents)
        return JPM_ERROR_IMAGE_COLOURSPACE;
    unsigned char* out = r->buffer + row * r->rowBytes;
    ++r->delivered;
    if (r->palette == nullptr) {
        std::memcpy(out, line, r->rowBytes);
        return 0;
    }
    const Decoding& d = *r->palette;
    const long n = d.paletteComponents;
    for (uint64_t x = 0; x < r->width; ++x) {
        int64_t index;
        // Bits are packed with the leftmost pixel highest: pixel 10 is in byte 1 at shift 5, since
        // 7 - (10 & 7) = 5.
        if (r->bitonalSource) {
            // The decoders complement 1-bit samples: a set bit is index 0.
            index = ((line[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? 0 : 1;
        } else {
            index = line[x];
        }
        if (index > d.highestIndex) return JPM_ERROR_IMAGE_PALETTE;
        // With three components, index 5 copies palette bytes 15 to 17 into the pixel's three
        // output bytes.
        std::memcpy(out + x * static_cast<uint64_t>(n), d.palette + index * n,
                    static_cast<size_t>(n));
    }
    return 0;
}

// Converts the pixels in place, row by row, using the grey or RGB path according to the component
// count. The loops stop at the first failing row, and each path calls its Finish function even if
// Init failed. Any engine failure is reported as a colour space error.
long ConvertProfile(unsigned char* pixels, const JPM_PDF_Image_Decode_Info_S& info,
                    const Block& profile) {
    JPM_ICC_Restricted_S state{};
    long s = 0;
    if (info.components == 1) {
        s = JPM_ICC_Restricted_Init_Grey(&state, profile.data, info.width);
        for (uint64_t y = 0; s == 0 && y < info.height; ++y) {
            unsigned char* row = pixels + y * info.width;
            s = JPM_ICC_Restricted_to_Grey(&state, row, row, info.width);
        }
        JPM_ICC_Restricted_Finish_Grey(&state);
    } else {
        s = JPM_ICC_Restricted_Init_RGB(&state, profile.data, info.width);
        for (uint64_t y = 0; s == 0 && y < info.height; ++y) {
            unsigned char* row = pixels + y * info.width * 3;
            // Input and output are the same three pointers, one byte apart at the start of the
            // row, because the samples are interleaved as R, G, B.
            s = JPM_ICC_Restricted_to_RGB(&state, row, row + 1, row + 2, row, row + 1, row + 2,
                                          info.width);
        }
        JPM_ICC_Restricted_Finish_RGB(&state);
    }
    return s == 0 ? 0 : JPM_ERROR_IMAGE_COLOURSPACE;
}

}  // namespace

extern "C" {

// The output pointers are all optional. A null document is not an error: the resolution is then 72
// and the other outputs are left alone.
long JPM_PDF_Handle_Get_Page_Dimension(PDF_Document_S* document, uint64_t page, double* resolution,
                                       double* width, double* height, double* right, double* top) {
    if (document == nullptr) {
        if (resolution != nullptr) *resolution = 72.0;
        return 0;
    }
    PDF_Page_Properties_S p{};
    if (long s = PDF_Document_Get_Page_Properties(document, page, &p, nullptr)) {
        // Only an index failure gets the page tree explanation; other failures are just
        // translated.
        if (s == PDF_ERR_INDEX) return TellUnreachablePage(document, page, Library(s));
        return Library(s);
    }
    // Units per inch. A UserUnit of 2 makes each unit 2/72 inch, so the scale is 36, and a missing
    // or non-positive value counts as 1.
    const double scale = p.userUnit > 0.0 ? 72.0 / p.userUnit : 72.0;
    if (resolution != nullptr) *resolution = scale;
    if (width != nullptr) *width = p.width;
    if (height != nullptr) *height = p.height;
    // Right and top are in inches: 612 / 72 = 8.5, or 612 / 36 = 17 with a UserUnit of 2. The
    // larger coordinate is taken because a rectangle may list its corners in either order. Width
    // and height above are passed on unscaled.
    if (right != nullptr) *right = std::fmax(p.rect[0], p.rect[2]) / scale;
    if (top != nullptr) *top = std::fmax(p.rect[1], p.rect[3]) / scale;
    return 0;
}

// Returns three parallel arrays in which entry i of each belongs to the same painting, so an image
// painted twice has two entries. On success the caller owns all three and frees them through
// memory. A page without painted images succeeds with count 0 and null arrays.
long JPM_PDF_Handle_Page_Get_ImageLayouts(PDF_Document_S* document, JPM_Memory_S* memory,
                                          uint64_t page, uint64_t* count,
                                          PDF_Page_Painted_Image_S** painted,
                                          JPM_PDF_Image_Entry_S** images,
                                          JPM_PDF_Image_Entry_S** masks) {
    if (document == nullptr || memory == nullptr || count == nullptr || painted == nullptr ||
        images == nullptr || masks == nullptr)
        return 0;
    *count = 0;
    *painted = nullptr;
    *images = nullptr;
    *masks = nullptr;
    uint64_t n = 0;
    if (long s = PDF_Page_Get_Painted_Images_Count(document, page, &n)) return Library(s);
    if (n == 0) return 0;
    // Zeroed memory matters for the masks: an entry that is never filled has imageId 0, which
    // marks an image without a mask.
    auto* p = mrc::AllocZeroedArray<PDF_Page_Painted_Image_S>(memory, n);
    auto* im = mrc::AllocZeroedArray<JPM_PDF_Image_Entry_S>(memory, n);
    auto* mk = mrc::AllocZeroedArray<JPM_PDF_Image_Entry_S>(memory, n);
    long status = (p && im && mk) ? 0 : JPM_ERROR_OUT_OF_MEMORY;
    uint64_t got = 0;
    if (status == 0) status = Library(PDF_Page_Get_Painted_Images(document, page, p, n, &got));
    for (uint64_t i = 0; status == 0 && i < got; ++i) {
        status =
            Library(PDF_Page_Get_Image_Properties(document, page, p[i].imageIndex, &im[i].imageId,
                                                  &im[i].properties, &im[i].stream, nullptr));
        const uint64_t mask = im[i].properties.maskObjectId;
        // An image with a colour key mask is masked by colour values rather than by another image,
        // so no mask entry is looked up.
        if (status == 0 && mask != 0 && im[i].properties.colorKeyMask == 0) {
            mk[i].imageId = mask;
            // A mask that names no image leaves the image unmasked; other
            // failures (memory) end the call.
            const long m = PDF_Document_Get_Image_Properties_From_ID(
                document, mask, &mk[i].properties, &mk[i].stream);
            if (m == kNotAnImage || m == PDF_ERR_OBJECT_NOT_FOUND) {
                // The failed lookup may follow a stored imageId, so the whole entry is reset to
                // read as "no mask".
                mk[i] = JPM_PDF_Image_Entry_S{};
            } else {
                status = Library(m);
            }
        }
    }
    // The caller's pointers are set only after this point, so a failure leaves them null and the
    // count 0.
    if (status != 0) {
        FreeAndClear(memory, &p);
        FreeAndClear(memory, &im);
        FreeAndClear(memory, &mk);
        return status;
    }
    *count = got;
    *painted = p;
    *images = im;
    *masks = mk;
    return 0;
}

long JPM_PDF_Handle_Get_Image_ICC_Props(PDF_Document_S* document, JPM_Memory_S* memory,
                                        const JPM_PDF_Image_Entry_S* image, long* base,
                                        int* restricted) {
    if (document == nullptr || memory == nullptr || image == nullptr || base == nullptr ||
        restricted == nullptr)
        return 0;
    // Covers only images whose own colour space is ICC based. An Indexed image over an ICC base
    // gets this status too; its profile is handled by the decode check.
    if (image->properties.colorSpace != PDF_COLORSPACE_ICC_BASED) return JPM_ERROR_IMAGE_PALETTE;
    return ProfileBase(document, memory, image->properties.colorSpaceObjectId, base, restricted,
                       nullptr);
}

// Returns the profile with its plain filters removed; the caller frees the buffer through memory.
// An empty profile stream succeeds with length 0 and a non-null pointer.
long JPM_PDF_Handle_Object_Get_Profile(PDF_Document_S* document, JPM_Memory_S* memory,
                                       uint64_t icc_id, unsigned char** data, uint64_t* length) {
    if (document == nullptr || memory == nullptr || data == nullptr || length == nullptr) return 0;
    *data = nullptr;
    *length = 0;
    Block block(memory);
    if (long s = ReadPlainStream(document, memory, icc_id, &block)) return s;
    *length = block.length;
    *data = block.Take();
    return 0;
}

// Answers whether the image can be decoded without producing pixels, though it still reads the
// stream. info is written on failure too, but not when an argument is null.
long JPM_PDF_Handle_Decode_Image_Check(PDF_Document_S* document, JPM_Memory_S* memory,
                                       const JPM_PDF_Image_Entry_S* image,
                                       JPM_PDF_Image_Decode_Info_S* info) {
    if (document == nullptr || memory == nullptr || image == nullptr || info == nullptr) return 0;
    Decoding d;
    long s = Check(document, memory, image, &d, nullptr, nullptr);
    *info = d.info;
    return s;
}

// Decodes an image to packed 1-bit or interleaved 8-bit rows. Check approves it and loads its
// bytes, the plain stages are stripped, the final decoder feeds TakeRow, and then the decode
// values and optional profile conversion follow. pixels and decode are filled only on success,
// while info_out is also filled when the check fails. The caller frees pixels through memory.
long JPM_PDF_Handle_Decode_Image(PDF_Document_S* document, JPM_Memory_S* memory,
                                 const JPM_PDF_Image_Entry_S* image, long mode,
                                 unsigned char** pixels, long* colourspace, double* decode,
                                 uint64_t decode_length, JPM_PDF_Image_Decode_Info_S* info_out) {
    if (document == nullptr || memory == nullptr || image == nullptr || pixels == nullptr ||
        colourspace == nullptr || (decode == nullptr && decode_length != 0))
        return 0;
    *pixels = nullptr;
    *colourspace = JPM_COLOURSPACE_UNSET;
    const bool icc = image->properties.colorSpace == PDF_COLORSPACE_ICC_BASED;
    // Mode 0 refuses images whose own space is ICC based, mode 2 converts restricted profiles
    // further down, and other values return ICC samples unconverted. An Indexed image over an ICC
    // base is not stopped here.
    if (icc && mode == 0) return JPM_ERROR_IMAGE_COLOURSPACE;
    Decoding d;
    Block data(memory);
    Block profile(memory);
    long status = Check(document, memory, image, &d, &data, &profile);
    if (info_out != nullptr) *info_out = d.info;
    if (status != 0) return status;
    const JPM_PDF_Image_Decode_Info_S& info = d.info;

    // Decode values: (0, 1) pairs unless the image gives its own.
    double values[32];
    for (int i = 0; i < 32; ++i) values[i] = (i & 1) != 0 ? 1.0 : 0.0;
    // ICC images keep the default pairs. After a failed lookup the defaults are written again, so
    // nothing that call left in the array is used.
    if (!icc && PDF_Document_Get_Image_Decode_Array(document, image->imageId, values, 32) != 0)
        for (int i = 0; i < 32; ++i) values[i] = (i & 1) != 0 ? 1.0 : 0.0;
    if (info.indexed != 0) {
        // [0 2^bits-1] is an Indexed image's default: the palette applies as is.
        const double top = image->properties.bitsPerComponent == 1 ? 1.0 : 255.0;
        // An 8-bit Indexed image with [0 255] becomes (0, 1), because the palette has already
        // turned indexes into colours. An array such as [255 0] is passed on unchanged.
        if (values[0] == 0.0 && values[1] == top) values[1] = 1.0;
    }

    // Plain stages, then the final decoder.
    const uint64_t decodedComponents =
        info.indexed != 0 ? 1 : static_cast<uint64_t>(info.components);
    // The decoder's layout and the output layout are kept apart. A 1-bit Indexed RGB image 1000
    // pixels wide is read in rows of 125 bytes and written in rows of 3000.
    const bool bitonalSource = info.colourspace == JPM_COLOURSPACE_BITONAL ||
                               (info.indexed != 0 && image->properties.bitsPerComponent == 1);
    uint64_t sourceRow = 0;
    if (bitonalSource) {
        // Packed rows are padded to whole bytes, so 10 pixels take 2.
        sourceRow = (info.width + 7) / 8;
    } else if (!CheckedMul(info.width, decodedComponents, &sourceRow)) {
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    uint64_t cap = 0;
    // The extra byte per row leaves room for the tag that PNG predictors put in front of each row.
    // For 100 x 50 RGB this gives (300 + 1) x 50 = 15050 bytes.
    if (!CheckedMul(sourceRow + 1, info.height, &cap)) return JPM_ERROR_OUT_OF_MEMORY;
    PDF_Filter_S filters[kMaxFilters];
    uint64_t count = 0;
    // The check read the stream already; its filters are read again here.
    {
        PDF_Stream_Properties_S sp{};
        if (long s = PDF_Document_Get_Stream_Properties(document, image->imageId, &sp))
            return Library(s);
        count = sp.filterCount;
        if (count > kMaxFilters) return JPM_ERROR_IMAGE_FILTERS;
        if (count != 0) {
            if (long s = PDF_Document_Get_Stream_Filters(document, image->imageId, filters))
                return Library(s);
        } else {
            std::memset(filters, 0, sizeof(PDF_Filter_S));
            filters[0].filter = kFilterNone;
            count = 1;
        }
    }
    // Leaves out the last filter, so data still holds what the final decoder expects. The slack
    // covers a final encoding that is slightly larger than the raw rows.
    if (long s = ApplyPlainStages(memory, &data, filters, count - 1, cap + 65536)) return s;
    // Globals hold segments that the image's own segments refer to, such as shared symbol
    // dictionaries. They must come first, so both parts are joined into one buffer in that order.
    if (info.finalFilter.filter == kFilterJbig2 && info.finalFilter.jbig2Globals != 0) {
        Block globals(memory);
        if (long s = ReadPlainStream(document, memory, info.finalFilter.jbig2Globals, &globals))
            return s;
        Block joined(memory);
        uint64_t total = 0;
        if (!mrc::CheckedAdd(globals.length, data.length, &total) || !joined.Allocate(total))
            return JPM_ERROR_OUT_OF_MEMORY;
        // Empty globals are harmless here: the block still has a valid pointer and zero bytes are
        // copied.
        std::memcpy(joined.data, globals.data, globals.length);
        std::memcpy(joined.data + globals.length, data.data, data.length);
        std::swap(data.data, joined.data);
        std::swap(data.length, joined.length);
    }

    uint64_t rowBytes = 0;
    if (info.colourspace == JPM_COLOURSPACE_BITONAL) {
        rowBytes = (info.width + 7) / 8;
    } else if (!CheckedMul(info.width, static_cast<uint64_t>(info.components), &rowBytes)) {
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    const PDF_Filter_S& f = info.finalFilter;
    // An absent predictor (0) is passed on as 1, as is that of any filter other than Flate.
    const long predictor = f.filter == kFilterFlate ? (f.predictor == 0 ? 1 : f.predictor) : 1;
    // Rows of Flate or plain data that the bytes present cannot fill would
    // fail as short; refused before a buffer of the declared size is taken.
    if (f.filter == kFilterNone || f.filter == kFilterFlate) {
        // PNG predictors store one tag byte per row, so the data must supply sourceRow + 1 bytes
        // for each row instead of sourceRow.
        const uint64_t tag = predictor >= 10 ? 1 : 0;
        if (!mrc::render::DataCanFill(data.length, f.filter == kFilterFlate ? 1 : 0,
                                      sourceRow + tag, info.height))
            return JPM_ERROR_RAW_SHORT;
    }
    uint64_t size = 0;
    Block out(memory);
    if (!CheckedMul(rowBytes, info.height, &size) || !out.Allocate(size))
        return JPM_ERROR_OUT_OF_MEMORY;
    std::memset(out.data, info.colourspace == JPM_COLOURSPACE_BITONAL ? 0 : 0xFF, size);

    // rows points into out and d, which both outlive the decoder call. The palette is set only for
    // Indexed images; with null, TakeRow copies rows unchanged.
    Rows rows{out.data,
              rowBytes,
              info.height,
              info.width,
              static_cast<long>(decodedComponents),
              bitonalSource,
              info.indexed != 0 ? &d : nullptr};
    // Names the space of the decoder's rows, not of the result. An 8-bit Indexed image is
    // requested as grey so that each index arrives as one byte, even if the palette is RGB.
    long decodeSpace = bitonalSource            ? JPM_COLOURSPACE_BITONAL
                       : decodedComponents == 1 ? JPM_COLOURSPACE_GREY
                                                : JPM_COLOURSPACE_SRGB;
    ImageMessages messages{document, image->imageId,
                           info.coder == JPM_CODER_JBIG2 ? "JBIG2" : "JPEG 2000"};
    // JPEG 2000 and JBIG2 have their own entry points because they report reasons through
    // TellDocument. The remaining coders share the general decoder, which also takes the fax and
    // predictor settings.
    if (info.coder == JPM_CODER_JPEG2000)
        status =
            JPM_Decode_jp2_buffer_Heard(memory, data.data, data.length, info.width, info.height,
                                        decodeSpace, TakeRow, &rows, TellDocument, &messages);
    else if (info.coder == JPM_CODER_JBIG2)
        status =
            JPM_Decode_jb2_buffer_Heard(memory, data.data, data.length, info.width, info.height,
                                        decodeSpace, TakeRow, &rows, TellDocument, &messages);
    else
        status = JPM_Decode_Buffer(memory, data.data, data.length, cap, info.width, info.height,
                                   f.encodedByteAlign, f.endOfLine, predictor, info.coder,
                                   decodeSpace, TakeRow, &rows);
    // A decoder may report success after too few rows. Without this test the caller would get the
    // initial fill as image content.
    if (status == 0 && rows.delivered != info.height) status = JPM_ERROR_DECODING;
    if (status != 0) return status;

    if (info.colourspace == JPM_COLOURSPACE_BITONAL) {
        // A bitonal image has one pair of decode values, so room for a single value is refused. A
        // length of 0 means the caller does not want them.
        if (decode_length < 2 && decode_length != 0) return JPM_ERROR_INVALID_ARGUMENT;
        const bool setIsOne = f.filter == kFilterCcitt && f.blackIs1 != 0;
        // Decoded 1-bit samples arrive complemented, so a set bit stands for sample 0. Swapping
        // the pair makes up for that: the default (0, 1) is returned as (1, 0). CCITT data with
        // BlackIs1 keeps the original order.
        if (!setIsOne) std::swap(values[0], values[1]);
    }
    // For an Indexed image the conversion runs on the expanded colours, not on the indexes, so it
    // has to come after decoding.
    if (mode == 2 && info.iccBased != 0 && info.restrictedProfile != 0 &&
        info.colourspace != JPM_COLOURSPACE_BITONAL) {
        if (long s = ConvertProfile(out.data, info, profile)) return s;
    }
    // At most 32 values are written; entries of a longer caller array beyond that are left as they
    // were.
    for (uint64_t i = 0; i < decode_length && i < 32; ++i) decode[i] = values[i];
    *colourspace = info.colourspace;
    *pixels = out.Take();
    return 0;
}

}  // extern "C"
