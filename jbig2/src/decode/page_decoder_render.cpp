// The segment walk of one page: every region of the page, in file order,
// decoded and combined onto the page bitmap, under the tolerance bits.
#include "decode/halftone_region_render.h"
#include "decode/page_decoder.h"
#include "decode/region_render.h"
#include "segments/region_fields.h"
#include "segments/symbol_dict.h"

namespace {

enum class Walk { Next, Stop };

void warn(JB2_Message_S* sink, const char* format, long value) {
    JB2_Message_Set(sink, JB2_MESSAGE_WARNING, format, value);
    JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
}

// What the design leaves out, by the region type that carries it.
const char* unsupportedFeature(unsigned char type) {
    switch (type) {
        case JB2_SEGMENT_INTERMEDIATE_TEXT_REGION:
            return "an intermediate text region (kept to be refined)";
        case JB2_SEGMENT_INTERMEDIATE_HALFTONE_REGION:
            return "an intermediate halftone region (kept to be refined)";
        case JB2_SEGMENT_INTERMEDIATE_GENERIC_REGION:
            return "an intermediate generic region (kept to be refined)";
        case JB2_SEGMENT_INTERMEDIATE_REFINEMENT_REGION:
            return "an intermediate generic refinement region";
        case JB2_SEGMENT_IMMEDIATE_REFINEMENT_REGION:
            return "a generic refinement region";
        case JB2_SEGMENT_IMMEDIATE_LOSSLESS_REFINEMENT_REGION:
            return "a lossless generic refinement region";
        default:
            return nullptr;
    }
}

// One error line naming the segment and the feature the support check
// refused, after the check's own texts: those name the feature only.
void reportUnsupported(JB2_Message_S* sink, const JB2_Segment_S* s) {
    const long number = static_cast<long>(s->number);
    if (const char* feature = unsupportedFeature(s->type)) {
        JB2_REPORT_ERROR(sink, "Segment %ld is %s, which this decoder does not support!", number,
                         feature);
        return;
    }
    for (uint64_t i = 0; i < s->referredCount; ++i) {
        const JB2_Segment_S* r = s->referred[i];
        if (!r || r->type != JB2_SEGMENT_SYMBOL_DICTIONARY || !r->privatePart) continue;
        const auto* d = static_cast<const JB2_Symbol_Dict_S*>(r->privatePart);
        if (!d->contextUsed && !d->contextRetained) continue;
        JB2_REPORT_ERROR(sink,
                         "Segment %ld, a symbol dictionary of text region segment %ld, %s, which "
                         "this decoder does not support!",
                         static_cast<long>(r->number), number,
                         d->contextUsed ? "goes on with the coding contexts of an earlier one"
                                        : "keeps its coding contexts for a later one");
        return;
    }
    JB2_REPORT_ERROR(sink, "Segment %ld is a region this decoder does not support!", number);
}

const char* regionKind(unsigned char type) {
    if (JB2_Segment_Type_Is_Generic_Region(type)) return "a generic region";
    if (JB2_Segment_Type_Is_Text_Region(type)) return "a text region";
    return "a halftone region";
}

// The region decoders below say what in the data is wrong but not which
// segment holds it, and -500 is the status of many causes: one last report
// names the segment and quotes the first cause, for a caller that shows one.
void reportInconsistentRegion(const JB2_Render_Context_S* context, const JB2_Segment_S* s,
                              unsigned long pageIndex) {
    JB2_Message_S* sink = context->sink;
    long level = (context->tolerance & JB2_TOLERATE_SEGMENT_FAILURES) ? JB2_MESSAGE_WARNING
                                                                      : JB2_MESSAGE_ERROR;
    const long number = static_cast<long>(s->number);
    const char* cause = JB2_Message_Cause(sink);
    const char* where = s->referredCount == 0 ? "," : ", or a segment it refers to,";
    if (cause[0] == '\0')
        JB2_Message_Set(sink, level,
                        "Segment %ld, %s of page %lu%s holds inconsistent data and cannot be "
                        "decoded!",
                        number, regionKind(s->type), pageIndex + 1, where);
    else
        JB2_Message_Set(sink, level, "Segment %ld, %s of page %lu%s holds inconsistent data: %s",
                        number, regionKind(s->type), pageIndex + 1, where, cause);
    JB2_Message_Set(sink, level, "%s", "");
}

long renderRegion(JB2_Props_Decompress_S* p, const JB2_Render_Context_S* context,
                  JB2_Segment_S* s) {
    unsigned char type = JB2_Segment_Get_Type(s);
    unsigned char op = p->defaultOperator;
    if (JB2_Segment_Type_Is_Generic_Region(type))
        return JB2_Segment_Generic_Region_Render(s, context, p->pageBitmap, p->bitmapWidth,
                                                 p->bitmapHeight, op);
    if (JB2_Segment_Type_Is_Text_Region(type))
        return JB2_Segment_Text_Region_Render(s, context, p->pageBitmap, p->bitmapWidth,
                                              p->bitmapHeight, op, p);
    return JB2_Segment_Halftone_Region_Render(s, context, p->pageBitmap, p->bitmapWidth,
                                              p->bitmapHeight, op);
}

// One segment of the page; a non-zero status is a failure of this segment.
long handleSegment(JB2_Props_Decompress_S* p, const JB2_Render_Context_S* context, JB2_Segment_S* s,
                   Walk* walk) {
    JB2_Message_S* sink = context->sink;
    unsigned char type = JB2_Segment_Get_Type(s);
    if (type == JB2_SEGMENT_END_OF_PAGE) {
        *walk = Walk::Stop;
        return JB2_OK;
    }
    if (!JB2_Segment_Type_Is_Known(type)) {
        if (context->tolerance & JB2_TOLERATE_UNKNOWN_SEGMENTS) {
            warn(sink, "Ignoring unknown segment type (%ld)!", type);
            return JB2_OK;
        }
        JB2_REPORT_ERROR(sink, "Unknown segment type (%ld)!", static_cast<long>(type));
        return JB2_ERROR_INVALID_DATA;
    }
    if (type == JB2_SEGMENT_END_OF_FILE) {
        auto page = static_cast<long>(p->pageIndex);
        if (context->tolerance & JB2_TOLERATE_END_OF_FILE) {
            warn(sink, "End of file segment found before end of page for page %ld!", page);
            return JB2_OK;
        }
        JB2_REPORT_ERROR(sink, "End of file segment found before end of page for page %ld!", page);
        return JB2_ERROR_INVALID_HEADER;
    }
    if (!JB2_Segment_Type_Is_Region(type)) return JB2_OK;
    // A decoder may stop reading before the end of its data: data that the
    // source cuts short would otherwise draw a region from a part of it.
    if (s->cutShort) {
        JB2_REPORT_ERROR(sink, "Data of segment %ld ends before its declared length!",
                         static_cast<long>(s->cutShortNumber));
        return JB2_ERROR_SHORT_READ;
    }
    int supported = 0;
    long status = JB2_Segment_Region_Check_Supported(s, &supported, sink);
    if (status != JB2_OK) return status;
    if (!supported) {
        if (context->tolerance & JB2_TOLERATE_UNKNOWN_SEGMENTS) return JB2_OK;
        reportUnsupported(sink, s);
        return JB2_ERROR_NOT_SUPPORTED;
    }
    JB2_Message_Mark_Cause(sink);
    status = renderRegion(p, context, s);
    if (status == JB2_ERROR_INVALID_ARGUMENT) reportInconsistentRegion(context, s, p->pageIndex);
    if (status == JB2_ERROR_NOT_SUPPORTED && (context->tolerance & JB2_TOLERATE_UNKNOWN_SEGMENTS))
        return JB2_OK;
    return status;
}

// Immediate regions (bit 1 of the type) of the page placed after its
// end-of-page segment: that segment ends the page, so the walk never draws
// them. Intermediate regions draw nothing and are not counted.
void countRegionsAfterEnd(const JB2_Props_Decompress_S* p, const JB2_Render_Context_S* context,
                          uint64_t from, uint64_t count) {
    if (!context->counts) return;
    for (uint64_t i = from; i < count; ++i) {
        JB2_Segment_S* s = nullptr;
        if (JB2_File_Get_Segment(p->file, i, &s) != JB2_OK) return;
        unsigned char type = JB2_Segment_Get_Type(s);
        if (JB2_Segment_Get_Page_Association(s) == uint64_t{p->pageIndex} + 1 &&
            JB2_Segment_Type_Is_Region(type) && (type & 2))
            ++context->counts->regionsAfterPageEnd;
    }
}

}  // namespace

long JB2_Page_Decoder_Render_Segments(JB2_Props_Decompress_S* p,
                                      const JB2_Render_Context_S* context, JB2_Message_S* sink) {
    if (!p || !context || !p->pageBitmap) return JB2_ERROR_INVALID_ARGUMENT;
    uint64_t count = JB2_File_Get_Number_Of_Segments(p->file);
    Walk walk = Walk::Next;
    uint64_t i = 0;
    for (; i < count && walk == Walk::Next; ++i) {
        JB2_Segment_S* s = nullptr;
        long status = JB2_File_Get_Segment(p->file, i, &s);
        if (status != JB2_OK) {
            JB2_REPORT_ERROR(sink, "Error getting segment %ld during page rendering!",
                             static_cast<long>(i));
            return status;
        }
        if (JB2_Segment_Get_Page_Association(s) != uint64_t{p->pageIndex} + 1) continue;
        status = handleSegment(p, context, s, &walk);
        if (status == JB2_OK) continue;
        if (!(context->tolerance & JB2_TOLERATE_SEGMENT_FAILURES)) return status;
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "Segment Decoding Error!");
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "continue...");
    }
    if (walk == Walk::Stop) countRegionsAfterEnd(p, context, i, count);
    p->decoded = 1;
    return JB2_OK;
}
