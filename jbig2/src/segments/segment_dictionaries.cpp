// Decoding the symbol dictionaries a segment refers to, before a text region
// or another dictionary uses their symbols.
#include "segments/region_fields.h"
#include "segments/symbol_dict.h"

namespace {

// Walks a segment's referred-to list and decodes each symbol dictionary in it, skipping other
// segment types. Missing references and failed decodes go through one reporting function, which
// turns them into warnings and JB2_OK when the context tolerates missing references, so the walk
// goes on.
long report(const JB2_Render_Context_S* context, const char* text, int number, long status) {
    bool tolerated = context->tolerance & JB2_TOLERATE_MISSING_REFERENCES;
    long level = tolerated ? JB2_MESSAGE_WARNING : JB2_MESSAGE_ERROR;
    JB2_Message_Set(context->sink, level, text, number);
    JB2_Message_Set(context->sink, level, "%s", "");
    return tolerated ? JB2_OK : status;
}

}  // namespace

long JB2_Segment_Decode_Referred_To_Symbol_Dicts(JB2_Segment_S* s,
                                                 const JB2_Render_Context_S* context,
                                                 uint64_t iaidBase) {
    if (!s || !context) return JB2_ERROR_INVALID_ARGUMENT;
    for (uint64_t i = 0; i < s->referredCount; ++i) {
        JB2_Segment_S* r = s->referred[i];
        // Linking the header leaves a null entry for a number it could not find.
        if (!r) {
            long status = report(context, "Failure getting referred to segment! (Segment %d)",
                                 static_cast<int>(s->number), JB2_ERROR_INVALID_DATA);
            if (status != JB2_OK) return status;
            continue;
        }
        if (r->type != JB2_SEGMENT_SYMBOL_DICTIONARY) continue;
        JB2_Symbol_Dict_S* dictionary = nullptr;
        long status = JB2_Segment_Symbol_Dict_Get_Dictionary(r, &dictionary);
        // Unlike the other two failures, this one ends the walk whatever the tolerance.
        if (status != JB2_OK) {
            JB2_REPORT_ERROR(context->sink, "Failure getting referred to symbol dictionary!");
            return status;
        }
        status = JB2_Symbol_Dict_Decode(dictionary, context, iaidBase);
        if (status != JB2_OK) {
            // The tolerance decides the new status: JB2_OK moves on to the next reference,
            // otherwise the decoder's own error is returned.
            status = report(context, "Failure decoding symbol dictionary! (Segment %d)",
                            static_cast<int>(r->number), status);
            if (status != JB2_OK) return status;
        }
    }
    return JB2_OK;
}
