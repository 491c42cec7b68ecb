// The recoding loop: one image after the other, each with its own property
// record, decision, decoding, coding and replacement.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pdfdoc/engine_message.h"
#include "pdfdoc/pdfdoc_internal.h"
#include "recode/recode_internal.h"
#include "runtime/memory_helpers.h"

namespace mrc::recode {
namespace {

using mrc::pdfdoc::Pdf;

// RecodeDescribed compares with less-than, so a 51200-byte stream still counts as small and one of
// 51201 bytes does not.
constexpr uint64_t kSmallFlateLimit = 51201;
constexpr uint64_t kTinyStream = 99;
// Boxes taken from one painting of an image; further ones are dropped. AnalysePages sizes two
// stack arrays by this, so raising it costs stack.
constexpr uint64_t kLayoutCapacity = 64;

bool IsSkip(long status) {
    return status == JPM_ERROR_IMAGE_FILTERS || status == JPM_ERROR_IMAGE_COLOURSPACE ||
           status == JPM_ERROR_IMAGE_NOT_DECODABLE;
}

// Decoded pixels handed to the pipeline row by row.
struct InputRows {
    // Borrowed from CodeImage, which frees the buffer only after the pipeline call has returned.
    // Bitonal rows are packed eight pixels to a byte, other rows hold interleaved 8-bit
    // components.
    const unsigned char* pixels = nullptr;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t components = 1;
    bool bitonal = false;
    unsigned char bit_value[2] = {0xFF, 0x00};  // mask byte of a clear and a set bit
};

// Row callback for the pipeline; param must point to an InputRows. Bitonal input is widened to one
// mask byte per pixel and ignores the component range, other input is copied with only the
// components asked for.
long InputImage(unsigned char* line, uint64_t first_component, uint64_t last_component,
                uint64_t row, uint64_t first_pixel, uint64_t count, void* param) {
    const auto* in = static_cast<const InputRows*>(param);
    uint64_t end = 0;
    // Refuses a request past the last row or column before any pixel is read. The end is one past
    // the last pixel and may equal the width: at width 10, first_pixel 4 with count 6 passes and
    // count 7 fails.
    if (row >= in->height || !CheckedAdd(first_pixel, count, &end) || end > in->width)
        return JPM_ERROR_PAGE_HEIGHT;
    if (in->bitonal) {
        // Each packed row starts on a byte boundary, so the stride rounds up: width 10 takes 2
        // bytes and row 3 starts at byte 6.
        const unsigned char* source = in->pixels + row * ((in->width + 7) / 8);
        for (uint64_t x = 0; x < count; ++x) {
            const uint64_t at = first_pixel + x;
            // The leftmost pixel is the highest bit. Pixel 10 sits in byte 1 and is shifted down
            // by 5.
            line[x] = in->bit_value[(source[at >> 3] >> (7 - (at & 7))) & 1];
        }
        return 0;
    }
    // The component range includes both ends. A reversed range must be refused here, or the
    // unsigned subtraction below would wrap to a huge step.
    if (last_component < first_component || last_component >= in->components)
        return JPM_ERROR_PAGE_WIDTH;
    const uint64_t step = last_component - first_component + 1;
    // For a 100-pixel-wide RGB image, row 2, pixel 5 and first component 1 give offset (200 + 5) *
    // 3 + 1 = 616.
    const unsigned char* source =
        in->pixels + (row * in->width + first_pixel) * in->components + first_component;
    // With every component wanted the pixels are contiguous, so one copy serves the whole run.
    if (step == in->components) {
        std::memcpy(line, source, count * step);
        return 0;
    }
    for (uint64_t x = 0; x < count; ++x)
        std::memcpy(line + x * step, source + x * in->components, step);
    return 0;
}

// Bakes a non-default Decode of an 8-bit image into its samples, so the new
// images (written without Decode) look the same.
void ApplyDecode(unsigned char* pixels, uint64_t pixel_count, uint64_t components,
                 const double* decode) {
    // The exact comparison is enough, since the default range is made of the literals 0 and 1, and
    // it spares the pass over all pixels.
    bool identity = true;
    for (uint64_t c = 0; c < components; ++c)
        if (decode[2 * c] != 0.0 || decode[2 * c + 1] != 1.0) identity = false;
    if (identity) return;
    // Room for three components at most; CodeImage passes 1 or 3. A wider format would need a
    // larger table.
    unsigned char map[3][256];
    for (uint64_t c = 0; c < components; ++c)
        for (int v = 0; v < 256; ++v) {
            // Maps the sample linearly onto the Decode range. With the inverted range 1 to 0,
            // sample 51 is 0.2 of the way and gives 0.8, stored as 204.
            double level = decode[2 * c] + v / 255.0 * (decode[2 * c + 1] - decode[2 * c]);
            // Written as a negated test so that a NaN from a bad Decode also becomes 0 and never
            // reaches lround.
            if (!(level > 0.0)) level = 0.0;
            if (level > 1.0) level = 1.0;
            map[c][v] = static_cast<unsigned char>(std::lround(level * 255.0));
        }
    for (uint64_t i = 0; i < pixel_count; ++i)
        for (uint64_t c = 0; c < components; ++c)
            pixels[i * components + c] = map[c][pixels[i * components + c]];
}

long GetProp(const JPM_Props_Compress_S* record, long id, uint64_t* value) {
    *value = 0;
    return JPM_Props_Compress_Get(record, id, value);
}

// Where the image is painted, and whether it may be split into layers.
long AnalysePages(PDF_Document_S* pdf, JPM_Memory_S* memory, const JPM_PDF_Image_Entry_S& entry,
                  JPM_Handle_PDF_Image_S* image) {
    // Starts from the image's own masking and is only ever lowered below; no later step sets it
    // back to true.
    bool page_image = entry.properties.maskObjectId == 0 && entry.properties.colorKeyMask == 0;
    PDF_Object_Usage_S usage{};
    if (long status = Pdf(PDF_Document_Get_Object_Usage(pdf, entry.imageId, &usage))) return status;
    if ((usage.usage & (PDF_OBJECT_USAGE_THUMBNAIL | PDF_OBJECT_USAGE_MASK)) != 0)
        page_image = false;
    unsigned long pages = 0;
    if (long status = Pdf(PDF_Document_Get_Property(pdf, PDF_PROPERTY_PAGES, &pages)))
        return status;
    uint64_t found = 0;
    bool first_seen = false;
    // Declared outside the loop because the second loop further down resumes at the page where
    // this one stopped.
    uint64_t page = 0;
    auto editable = [&](const PDF_Page_Properties_S& properties) {
        return properties.changeable == 1 && properties.thumbnailId != entry.imageId;
    };
    for (; page < pages && found < usage.pages; ++page) {
        PDF_Page_Properties_S properties{};
        if (long status = Pdf(PDF_Document_Get_Page_Properties(pdf, page, &properties, nullptr)))
            return status;
        // Applies to each page walked, even one that does not paint this image.
        if (!editable(properties)) page_image = false;
        const double page_area = properties.width * properties.height;
        // The search takes position by address and the layout call then uses it for the painting
        // found. The increment moves past that painting, so an image drawn twice on a page is
        // handled twice.
        for (uint64_t position = 0;; ++position) {
            uint64_t paints = 0;
            // Kept as the raw status, because one error code is the normal end of the search and
            // must be told apart before Pdf sees it.
            const long status =
                PDF_Page_Get_Image_Index(pdf, page, entry.imageId, &position, &paints);
            if (status == PDF_ERR_OUTLINE_MISSING) break;  // -91: none further on this page
            if (status != 0) return Pdf(status);
            ++found;
            // Only the first painting sets this property, as a page index counted from 0.
            if (!first_seen) {
                first_seen = true;
                if (long s = JPM_Handle_PDF_Image_Set_Property(image, JPM_PDF_IMAGE_PROP_FIRST_PAGE,
                                                               page))
                    return s;
            }
            PDF_Image_Box_S boxes[kLayoutCapacity];
            uint64_t count = 0;
            const long laid =
                PDF_Page_Get_Image_Layout(pdf, page, position, boxes, kLayoutCapacity, &count);
            // Too many boxes is not a failure here: the boxes that fit are used.
            if (laid != 0 && laid != PDF_ERR_TOO_MANY_RESULTS) return Pdf(laid);
            // Keeps the copy below inside both arrays, whatever total the call reported.
            if (count > kLayoutCapacity) count = kLayoutCapacity;
            // Four numbers per box in the order x1, y1, x2, y2, so box 2 fills entries 8 to 11.
            double corners[4 * kLayoutCapacity];
            for (uint64_t b = 0; b < count; ++b) {
                corners[4 * b] = boxes[b].x1;
                corners[4 * b + 1] = boxes[b].y1;
                corners[4 * b + 2] = boxes[b].x2;
                corners[4 * b + 3] = boxes[b].y2;
            }
            if (long s = JPM_Handle_PDF_Image_Add_Layout_Areas(
                    image, memory, entry.properties.width, entry.properties.height, corners, count,
                    page_area))
                return s;
        }
    }
    // The first loop may stop before the last page. The remaining pages are still checked, since a
    // single uneditable page is enough to rule out splitting.
    if (page_image && found > 0) {
        for (; page < pages && page_image; ++page) {
            PDF_Page_Properties_S properties{};
            if (long status =
                    Pdf(PDF_Document_Get_Page_Properties(pdf, page, &properties, nullptr)))
                return status;
            if (!editable(properties)) page_image = false;
        }
    }
    // RecodeDescribed reads this back and hands it to ConfigureRecord, which refuses layered
    // recoding without it.
    return JPM_Handle_PDF_Image_Set_Property(image, JPM_PDF_IMAGE_PROP_PAGE_IMAGE,
                                             page_image ? 1 : 0);
}

// Must run before RecodeDescribed, because the decision callback receives this handle and the
// page-image flag is read from it.
long DescribeImage(const ImageJob& job, JPM_Handle_PDF_Image_S* image) {
    const JPM_PDF_Image_Decode_Info_S& info = job.info;
    // The bit depth is the one the image declares, with the decoder's figure standing in when the
    // declared value is 0. The coded size is the length of the stored stream, not of the decoded
    // pixels.
    const struct {
        long id;
        uint64_t value;
    } values[] = {
        {JPM_PDF_IMAGE_PROP_WIDTH, info.width},
        {JPM_PDF_IMAGE_PROP_HEIGHT, info.height},
        {JPM_PDF_IMAGE_PROP_BITS, job.entry->properties.bitsPerComponent != 0
                                      ? job.entry->properties.bitsPerComponent
                                      : static_cast<uint64_t>(info.bits)},
        {JPM_PDF_IMAGE_PROP_CODED_SIZE, job.entry->stream.dataLength},
        {JPM_PDF_IMAGE_PROP_COLOURSPACE, static_cast<uint64_t>(info.colourspace)},
        {JPM_PDF_IMAGE_PROP_CODER, static_cast<uint64_t>(info.coder)},
    };
    for (const auto& v : values)
        if (long status = JPM_Handle_PDF_Image_Set_Property(image, v.id, v.value)) return status;
    return AnalysePages(job.pdf, job.memory, *job.entry, image);
}

// Layered recoding splits only images that are whole editable pages; the
// caller chose it for another, which stops the run.
long TellNotPageImage(const ImageJob& job) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "Image %" PRIu64
                  " cannot be split into layers: it is not a whole editable page (it is masked, "
                  "a mask or a thumbnail, or on a page whose content cannot be rewritten).",
                  job.entry->imageId);
    return mrc::pdfdoc::TellError(job.pdf, JPM_ERROR_RECODE_NOT_PAGE_IMAGE, text);
}

// Sets up the per-image record for the method in force (step h).
long ConfigureRecord(const ImageJob& job, const JPM_Props_Compress_S* handle_record,
                     JPM_Props_Compress_S* record, uint64_t method, bool page_image) {
    // Works on a copy, so the overrides below end with this image and the caller's record keeps
    // its settings for the next one.
    JPM_Props_Compress_Copy(record, handle_record);
    const JPM_PDF_Image_Decode_Info_S& info = job.info;
    const struct {
        long id;
        uint64_t value;
    } size[] = {
        {JPM_COMPRESS_PROP_WIDTH, info.width},
        {JPM_COMPRESS_PROP_HEIGHT, info.height},
        {JPM_COMPRESS_PROP_COLOURSPACE, static_cast<uint64_t>(info.colourspace)},
        {JPM_COMPRESS_PROP_BITS, static_cast<uint64_t>(info.bits)},
    };
    for (const auto& v : size)
        if (long status = JPM_Props_Compress_Set(record, v.id, v.value)) return status;
    // Single recoding overrides the layer settings that came with the copy. Images of a depth
    // other than 8 or 1 get only the first two overrides.
    if (method == JPM_RECODE_METHOD_SINGLE) {
        if (long status = JPM_Props_Compress_Set(record, JPM_COMPRESS_PROP_FOREGROUND_CODER, 0))
            return status;
        if (long status = JPM_Props_Compress_Set(record, JPM_COMPRESS_PROP_BACKGROUND_FACTOR, 1))
            return status;
        if (info.bits == 8) {
            uint64_t coder = 0, quality_mode = 0, quality = 0, size_target = 0;
            if (long s = GetProp(handle_record, JPM_COMPRESS_PROP_RECODE_CODER, &coder)) return s;
            if (long s =
                    GetProp(handle_record, JPM_COMPRESS_PROP_RECODE_QUALITY_MODE, &quality_mode))
                return s;
            if (long s = GetProp(handle_record, JPM_COMPRESS_PROP_RECODE_QUALITY, &quality))
                return s;
            if (long s = GetProp(handle_record, JPM_COMPRESS_PROP_RECODE_SIZE, &size_target))
                return s;
            // Only one of the two targets is written: mode 1 sets the quality and any other mode
            // sets the size. The other target keeps its copied value.
            const bool by_quality = quality_mode == 1;
            const struct {
                long id;
                uint64_t value;
            } single[] = {
                {JPM_COMPRESS_PROP_SEGMENTATION_MODE, 4},
                {JPM_COMPRESS_PROP_MASK_CODER, 0},
                {JPM_COMPRESS_PROP_BACKGROUND_CODER, coder},
                {by_quality ? JPM_COMPRESS_PROP_BACKGROUND_QUALITY
                            : JPM_COMPRESS_PROP_BACKGROUND_SIZE,
                 by_quality ? quality : size_target},
            };
            for (const auto& v : single)
                if (long status = JPM_Props_Compress_Set(record, v.id, v.value)) return status;
        } else if (info.bits == 1) {
            // The threshold of 128 falls between 0x00 and 0xFF, the only two bytes InputImage
            // delivers for bitonal input.
            const struct {
                long id;
                uint64_t value;
            } bitonal[] = {
                {JPM_COMPRESS_PROP_SEGMENTATION_MODE, 3},
                {JPM_COMPRESS_PROP_THRESHOLD, 128},
                {JPM_COMPRESS_PROP_BACKGROUND_CODER, 0},
            };
            for (const auto& v : bitonal)
                if (long status = JPM_Props_Compress_Set(record, v.id, v.value)) return status;
        }
        return 0;
    }
    uint64_t mode = 0;
    if (long status = GetProp(record, JPM_COMPRESS_PROP_SEGMENTATION_MODE, &mode)) return status;
    // Mode 4 is accepted for any image, while every other mode needs a whole editable page.
    if (mode != 4 && !page_image) return TellNotPageImage(job);
    return 0;
}

// A failure that only the image's own data caused (a stream that cannot be
// read, a codestream that does not decode): the image is kept as it is, told
// as undecodable, and the run goes on (so is one declared beyond the pixel
// cap, -9101). Memory exhaustion still ends the run.
bool BrokenImage(long status) { return status != 0 && status != JPM_ERROR_OUT_OF_MEMORY; }

// Decodes the image and codes it through the per-image record's pipeline;
// an image whose data does not decode sets `broken` and codes nothing.
long CodeImage(const ImageJob& job, JPM_Props_Compress_S* record, bool* broken) {
    unsigned char* pixels = nullptr;
    long colourspace = 0;
    // A low and high pair for each of up to three components, preset to the default range.
    double decode[6] = {0, 1, 0, 1, 0, 1};
    JPM_PDF_Image_Decode_Info_S info{};
    long status = JPM_PDF_Handle_Decode_Image(job.pdf, job.memory, job.entry, 1, &pixels,
                                              &colourspace, decode, 6, &info);
    if (status != 0) {
        // The decoder may have allocated the buffer before it failed, so it is released on this
        // path too.
        if (pixels != nullptr) FreeAndClear(job.memory, &pixels);
        *broken = BrokenImage(status);
        // A broken image returns 0 with the flag set, so the caller can report it and go on. Only
        // memory exhaustion leaves as an error.
        return *broken ? 0 : status;
    }
    InputRows in;
    in.pixels = pixels;
    in.width = job.info.width;
    in.height = job.info.height;
    // The layout follows the colour space the decoder reports for this buffer, which decides how
    // InputImage reads it.
    in.bitonal = colourspace == JPM_COLOURSPACE_BITONAL;
    in.components = colourspace == JPM_COLOURSPACE_SRGB ? 3 : 1;
    if (in.bitonal) {
        // Mask rows: 0x00 where the image is dark (or painted, for a stencil).
        in.bit_value[0] = decode[0] < 0.5 ? 0x00 : 0xFF;
        // A Decode of 0 1 gives 0x00 for clear bits and 0xFF for set bits; 1 0 swaps them.
        // Polarity is settled in this table, so the packed pixels stay untouched.
        in.bit_value[1] = decode[1] < 0.5 ? 0x00 : 0xFF;
        status = JPM_Props_Compress_Add_Bitonal_Codestream(record, job.memory, InputImage, &in);
    } else {
        // Changes the buffer in place, so it has to come before the pipeline starts pulling rows.
        if (!job.info.indexed && !job.info.iccBased)
            ApplyDecode(pixels, in.width * in.height, in.components, decode);
        status = JPM_Props_Compress_Add_Codestreams(record, job.memory, InputImage, &in, nullptr,
                                                    nullptr);
    }
    // Released whether or not coding worked. A coding error takes precedence over an error from
    // the release.
    const long freed = FreeAndClear(job.memory, &pixels);
    return status != 0 ? status : freed;
}

// Context shared by all images of one run. It is passed as const, yet the record it points to is
// still changed for each image.
struct Run {
    PDF_Document_S* pdf;
    JPM_Memory_S* memory;
    JPM_Props_Compress_S* record;
    struct JPM_Handle_PDF_Document_S* handle;
    long conformance;
    JPM_PDF_Callback_Recode_Decision decision;
    void* decision_param;
    JPM_PDF_Callback_Recode_Report report;
    void* report_param;
    // The rule found in the record before the first image, written back ahead of each decision.
    uint64_t default_rule;
};

// Does nothing without a report callback. Images kept before any coding pass 0 for the new size
// and the layers.
void Tell(const Run& run, const JPM_PDF_Image_Entry_S& entry, long outcome, uint64_t new_size,
          uint64_t layers) {
    if (run.report != nullptr)
        run.report(entry.imageId, outcome, entry.stream.dataLength, new_size, layers,
                   run.report_param);
}

// Everything done for one image once it was found decodable and described.
long RecodeDescribed(const Run& run, ImageJob& job, JPM_Handle_PDF_Image_S* image,
                     JPM_Props_Compress_S* per_image) {
    const JPM_PDF_Image_Entry_S& entry = *job.entry;
    const PDF_Filter_S& final_filter = job.info.finalFilter;
    const bool colour_key = entry.properties.colorKeyMask != 0;
    // The rule returns to its start value before the callback, so a rule the
    // callback chooses holds for this image.
    if (long s =
            JPM_Props_Compress_Set(run.record, JPM_COMPRESS_PROP_RECODE_OPTION, run.default_rule))
        return s;
    // A colour-keyed image is kept whatever is chosen, so the callback is not asked about it. A
    // nonzero return ends the whole run.
    if (!colour_key && run.decision != nullptr)
        if (long s = run.decision(run.handle, image, run.decision_param)) return s;
    // Unlike the rule, the treatment is not reset between images, so a change made to it in the
    // record also holds for the images that follow.
    uint64_t method = 0;
    if (long s = GetProp(run.record, JPM_COMPRESS_PROP_RECODE_TREATMENT, &method)) return s;
    // Two kinds of stream may not stay as they are: CCITT data with endOfBlock set, and JPEG 2000
    // in a PDF/A-1 file, a format that standard does not permit.
    const bool forced =
        (final_filter.filter == kFilterCcitt && final_filter.endOfBlock != 0) ||
        (JPM_PDF_Handle_Is_PdfA1(run.conformance) && final_filter.filter == kFilterJpx);
    if (forced && !colour_key) {
        // Changes only the local copy, so the next image still sees the treatment in the record.
        if (method == JPM_RECODE_METHOD_KEEP) method = JPM_RECODE_METHOD_SINGLE;
        if (long s = JPM_Props_Compress_Set(run.record, JPM_COMPRESS_PROP_RECODE_OPTION,
                                            JPM_RECODE_RULE_ALWAYS))
            return s;
    }
    // Read after the forced case above, so that an enforced rule is seen here. The reset at the
    // start of the next image undoes it.
    uint64_t rule = 0;
    if (long s = GetProp(run.record, JPM_COMPRESS_PROP_RECODE_OPTION, &rule)) return s;
    // A colour-keyed image is kept without touching the method of the images
    // after it.
    if (colour_key) {
        Tell(run, entry, JPM_RECODE_KEPT_COLOUR_KEY, 0, 0);
        return 0;
    }
    if (method == JPM_RECODE_METHOD_KEEP) {
        Tell(run, entry, JPM_RECODE_KEPT_METHOD, 0, 0);
        return 0;
    }
    // A 50000-byte Flate image is kept here under the default rule but goes on to coding when the
    // rule is to recode always.
    if (entry.stream.filterCount > 0 && IsFlateOrLzw(final_filter) &&
        entry.stream.dataLength < kSmallFlateLimit && rule != JPM_RECODE_RULE_ALWAYS) {
        Tell(run, entry, JPM_RECODE_KEPT_SMALL_FLATE, 0, 0);
        return 0;
    }
    uint64_t page_image = 0;
    if (long s = JPM_PDF_Image_Get_Property(image, JPM_PDF_IMAGE_PROP_PAGE_IMAGE, &page_image))
        return s;
    if (long s = ConfigureRecord(job, run.record, per_image, method, page_image != 0)) return s;
    // The order matters: the record is completed, then checked for PDF output, then set up for the
    // page, and only then given pixels.
    if (long s = JPM_Props_Compress_Check(per_image, JPM_CODER_OUTPUT_PDF)) return s;
    if (long s = JPM_PDF_Props_Compress_Setup_Page(per_image, run.memory)) return s;
    // ReplaceWithLayers receives only the job and the per-image record, so what it needs from the
    // run's record is copied into the job first.
    job.rule = static_cast<long>(rule);
    if (long s = GetProp(run.record, JPM_COMPRESS_PROP_OC_BACKGROUND, &job.oc_background)) return s;
    if (long s = GetProp(run.record, JPM_COMPRESS_PROP_OC_TEXT_COLOUR, &job.oc_text_colour))
        return s;
    bool broken = false;
    if (long s = CodeImage(job, per_image, &broken)) return s;
    // The earlier check can pass and the full decode still fail, so an undecodable image may first
    // show up here.
    if (broken) {
        Tell(run, entry, JPM_RECODE_KEPT_UNDECODABLE, 0, 0);
        return 0;
    }
    LayerResult result;
    if (long s = ReplaceWithLayers(job, per_image, &result)) return s;
    Tell(run, entry, result.replaced ? JPM_RECODE_REPLACED : JPM_RECODE_KEPT_NO_GAIN,
         result.new_size, result.layers);
    return 0;
}

// Carries one image from the check to the report. Each path that returns 0 has told exactly one
// outcome; a nonzero return stops the loop.
long RecodeOne(const Run& run, const JPM_PDF_Image_Entry_S& entry) {
    ImageJob job;
    job.pdf = run.pdf;
    job.memory = run.memory;
    job.entry = &entry;
    job.conformance = run.conformance;
    // Fills job.info, on which the filter tests, the description and the coding below all rely.
    const long checked = JPM_PDF_Handle_Decode_Image_Check(run.pdf, run.memory, &entry, &job.info);
    if (IsSkip(checked)) {
        Tell(run, entry, JPM_RECODE_KEPT_UNDECODABLE, 0, 0);
        return 0;
    }
    if (BrokenImage(checked)) {
        Tell(run, entry, JPM_RECODE_KEPT_UNDECODABLE, 0, 0);
        return 0;
    }
    // Only memory exhaustion can still be nonzero at this point.
    if (checked != 0) return checked;
    const PDF_Filter_S& final_filter = job.info.finalFilter;
    const bool filtered = entry.stream.filterCount > 0;
    // These filters go on even when tiny, because RecodeDescribed may have to force CCITT or JPEG
    // 2000 streams out of the file. A tiny LZW image can still be kept there as a small stream.
    const bool small_exempt =
        filtered && (final_filter.filter == kFilterLzw || final_filter.filter == kFilterJpx ||
                     (final_filter.filter == kFilterCcitt && final_filter.endOfBlock != 0));
    // The limit is inclusive: a 99-byte Flate stream is kept and one of 100 bytes goes on.
    if (entry.stream.dataLength <= kTinyStream && !small_exempt) {
        Tell(run, entry, JPM_RECODE_KEPT_TINY, 0, 0);
        return 0;
    }
    // Both start as null so that the cleanup below can tell what was created, whichever step
    // failed.
    JPM_Props_Compress_S* per_image = nullptr;
    JPM_Handle_PDF_Image_S* image = nullptr;
    long status = JPM_Props_Compress_New(&per_image, run.memory);
    if (status == 0) status = JPM_Handle_PDF_Image_New(&image, run.memory);
    // A null handle after a reported success is treated as memory exhaustion, so the steps below
    // can rely on both pointers.
    if (status == 0 && (per_image == nullptr || image == nullptr)) status = JPM_ERROR_OUT_OF_MEMORY;
    if (status == 0) status = DescribeImage(job, image);
    if (status == 0) status = RecodeDescribed(run, job, image, per_image);
    if (per_image != nullptr) {
        // The codestreams hang on the record, so they are released before the record itself is
        // deleted.
        JPM_PDF_Props_Compress_Free_Codestreams(per_image, run.memory);
        const long freed = JPM_Props_Compress_Delete(&per_image, run.memory);
        // The first error is the one returned; a cleanup failure shows only when everything before
        // it succeeded.
        if (status == 0) status = freed;
    }
    if (image != nullptr) {
        const long freed = JPM_Handle_PDF_Image_Delete(&image, run.memory);
        if (status == 0) status = freed;
    }
    return status;
}

}  // namespace
}  // namespace mrc::recode

extern "C" {

// Reads the properties of all images first and then recodes them one by one. The list is fixed
// before anything is replaced, so images created along the way are not visited. A nonzero status,
// from a callback too, stops the run.
long JPM_PDF_Handle_Recode_Images_Reported(
    PDF_Document_S* pdf, JPM_Memory_S* memory, JPM_Props_Compress_S* record,
    struct JPM_Handle_PDF_Document_S* handle, long conformance,
    JPM_PDF_Callback_Recode_Decision decision, void* decision_param,
    JPM_PDF_Callback_Recode_Progress progress, void* progress_param,
    JPM_PDF_Callback_Recode_Report report, void* report_param) {
    using namespace mrc::recode;
    // Without these there is nothing to do, which counts as success. The handle is not tested
    // because it is only passed through to the decision callback.
    if (pdf == nullptr || record == nullptr || memory == nullptr) return 0;
    unsigned long count = 0;
    if (long status = mrc::pdfdoc::Pdf(PDF_Document_Get_Property(pdf, PDF_PROPERTY_IMAGES, &count)))
        return status;
    if (count == 0) return 0;
    auto* entries = mrc::AllocZeroedArray<JPM_PDF_Image_Entry_S>(memory, count);
    if (entries == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    long status = 0;
    for (uint64_t n = 0; n < count && status == 0; ++n)
        status = mrc::pdfdoc::Pdf(PDF_Document_Get_Image_Properties(
            pdf, n, &entries[n].properties, &entries[n].stream, &entries[n].imageId));
    // Read once, before any callback can change the record, so every image starts from the
    // caller's rule.
    uint64_t default_rule = JPM_RECODE_RULE_SMALLER;
    if (status == 0)
        status = JPM_Props_Compress_Get(record, JPM_COMPRESS_PROP_RECODE_OPTION, &default_rule);
    const Run run{pdf,      memory,         record, handle,       conformance,
                  decision, decision_param, report, report_param, default_rule};
    for (uint64_t n = 0; n < count && status == 0; ++n) {
        status = RecodeOne(run, entries[n]);
        // Kept images count as progress too. After the third of four images the value is 75, and
        // the last one gives 100.
        if (status == 0 && progress != nullptr)
            status = progress(progress_param,
                              static_cast<double>(n + 1) * 100.0 / static_cast<double>(count));
    }
    // Freed only after the loop, since each job points into this array.
    const long freed = mrc::FreeAndClear(memory, &entries);
    return status != 0 ? status : freed;
}

// The same run without outcome reports: the null callback makes Tell return without doing
// anything.
long JPM_PDF_Handle_Recode_Images(PDF_Document_S* pdf, JPM_Memory_S* memory,
                                  JPM_Props_Compress_S* record,
                                  struct JPM_Handle_PDF_Document_S* handle, long conformance,
                                  JPM_PDF_Callback_Recode_Decision decision, void* decision_param,
                                  JPM_PDF_Callback_Recode_Progress progress, void* progress_param) {
    return JPM_PDF_Handle_Recode_Images_Reported(pdf, memory, record, handle, conformance, decision,
                                                 decision_param, progress, progress_param, nullptr,
                                                 nullptr);
}

}  // extern "C"
