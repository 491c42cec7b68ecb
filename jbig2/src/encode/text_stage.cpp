// The text stage: page components become symbols of one or two dictionaries
// and instances of one text region; what it leaves goes to the generic region.
#include "encode/text_stage.h"

#include "segments/region_fields.h"
#include "segments/segment.h"

namespace {

// Turns the components of a page buffer into symbol dictionaries and one text region.
// JB2_Stripe_Text checks the arguments and passes one stage struct through the steps: runStage
// creates the dictionary segments, has the components found and matched, and codes the
// dictionaries before the region that refers to them. Matching 1 adds a refinement dictionary and
// takes the instances' pixels out of the buffer before anything is coded; matching 2 works with
// the base dictionary alone. The first error status stops the stage, and the entry point releases
// the component and instance arrays either way.
long fail(JB2_Message_S* sink, long status, const char* text) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status == JB2_OK ? JB2_ERROR_INVALID_ARGUMENT : status;
}

// Adds a dictionary segment to the file and sets up its template. The dictionary is reached
// through its segment, and JB2_Stripe_Text does not delete it.
long newDictionary(JB2_File_S* file, JB2_Memory_S* memory, unsigned long tmpl,
                   JB2_Segment_S** segment, JB2_Symbol_Dict_S** dictionary, JB2_Message_S* sink) {
    long status = JB2_File_Add_Symbol_Dictionary_Segment(file, memory, segment, sink);
    if (status == JB2_OK) status = JB2_Segment_Symbol_Dict_Get_Dictionary(*segment, dictionary);
    if (status != JB2_OK) return fail(sink, status, "Failure getting new symbol dictionary!");
    status = JB2_Symbol_Dict_Set_Template(*dictionary, tmpl);
    if (status != JB2_OK)
        return fail(sink, status, "Failure setting template for new symbol dictionary!");
    // Nominal AT positions depend on the template, so both calls must get the same tmpl.
    status = JB2_Symbol_Dict_Set_Nominal_AT_Positions(*dictionary, tmpl);
    if (status != JB2_OK)
        return fail(sink, status,
                    "Failure setting template AT pixel positions for new symbol dictionary!");
    return JB2_OK;
}

// Makes a dictionary that can build its symbols from those of base. The segment of base must
// already be in the file, because a segment may only refer to earlier ones.
long makeRefinementDictionary(JB2_File_S* file, JB2_Memory_S* memory, unsigned long tmpl,
                              JB2_Segment_S* base, JB2_Segment_S** segment,
                              JB2_Symbol_Dict_S** dictionary, JB2_Message_S* sink) {
    long status = newDictionary(file, memory, tmpl, segment, dictionary, sink);
    if (status != JB2_OK) return status;
    status = JB2_Symbol_Dict_Set_Ref_Agg_Flag(*dictionary, 1);
    if (status != JB2_OK)
        return fail(sink, status, "Failure setting refinement flag for new symbol dictionary!");
    status = JB2_Segment_Set_Number_Of_Referred_To_Segments(*segment, 1, sink);
    if (status != JB2_OK)
        return fail(sink, status,
                    "Failure setting number of referred to segments for new symbol dictionary!");
    status = JB2_Segment_Set_Referred_To_Segment(*segment, 0, base);
    if (status != JB2_OK)
        return fail(sink, status,
                    "Failure linking direct and referred to segments for new symbol dictionary!");
    // The refinement template is 0 whatever tmpl is, and the AT positions below are set for that
    // same 0.
    status = JB2_Symbol_Dict_Set_RTemplate(*dictionary, 0);
    if (status != JB2_OK)
        return fail(sink, status, "Failure setting refinement template for new symbol dictionary!");
    status = JB2_Symbol_Dict_Set_Nominal_Ref_AT_Positions(*dictionary, 0);
    if (status != JB2_OK)
        return fail(
            sink, status,
            "Failure setting refinement template AT pixel positions for new symbol dictionary!");
    return JB2_OK;
}

// Fits the stripe encoder's line access to a callback that carries its source as a void pointer,
// so the pointer passed along with it must be a JB2_Stripe_Encoder_S.
const unsigned char* stripeLine(void* stripe, uint64_t y) {
    return JB2_Stripe_Encoder_Get_Line(static_cast<JB2_Stripe_Encoder_S*>(stripe), y);
}

// The sorted components of the page buffer; dropped ones stay for the clean-up stage.
long findComponents(JB2_Text_Stage_S* t) {
    JB2_Stripe_Encoder_S* e = t->stripe;
    long status = JB2_Component_Array_New_Kept_From_Rows(&t->components, t->memory, stripeLine, e,
                                                         e->stripeWidth, e->stripeHeight,
                                                         t->lossless, t->sink);
    if (status != JB2_OK) return fail(t->sink, status, "Error adding line to run array!");
    uint64_t dropped = 0;
    status = JB2_Component_Array_Sort_Components(t->components, &dropped);
    // Set to 1 only when sorting drops nothing. With even one component dropped, pixels remain
    // that a later stage has to code.
    if (status == JB2_OK) e->fullyEncoded = dropped == 0 ? 1 : 0;
    return status;
}

// Sorting must come before aggregation: the region encoder compares aggregation entries with array
// positions, so a later sort would make them point at the wrong instances.
long classBased(JB2_Text_Stage_S* t) {
    long status = _JB2_Stripe_Text_Add_Class_Instances(t);
    if (status == JB2_OK) status = JB2_Symbol_Instance_Array_Sort(t->instances);
    if (status == JB2_OK)
        status =
            JB2_Symbol_Dict_Export_Symbols_And_Assign_Indices(t->dictionary, t->memory, t->sink);
    if (status == JB2_OK && !t->lossless) {
        status =
            JB2_Symbol_Instance_Array_Aggregate(t->instances, t->memory, t->dictionary, t->sink);
        if (status != JB2_OK)
            return fail(t->sink, status, "Failure aggregating symbols for text region!");
        // Aggregation is given the dictionary and may change its symbols, so the indices, which
        // the region writes as symbol IDs, are assigned afresh.
        status =
            JB2_Symbol_Dict_Export_Symbols_And_Assign_Indices(t->dictionary, t->memory, t->sink);
    }
    if (status == JB2_OK) status = _JB2_Stripe_Text_Update_Buffer(t);
    return status;
}

// The region covers the whole stripe. The dictionary has to be linked before encoding, because the
// encoder asks the region segment for its symbol code length.
long codeTextRegion(JB2_Text_Stage_S* t, JB2_File_S* file, JB2_Segment_S* dictionary) {
    if (!dictionary || dictionary->type != JB2_SEGMENT_SYMBOL_DICTIONARY)
        return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Segment_S* region = nullptr;
    long status = JB2_File_Add_Immediate_Text_Region_Segment(
        file, t->memory, static_cast<uint32_t>(t->stripe->stripeWidth),
        static_cast<uint32_t>(t->stripe->stripeHeight), &region, t->sink);
    if (status == JB2_OK)
        status = JB2_Segment_Set_Number_Of_Referred_To_Segments(region, 1, t->sink);
    if (status == JB2_OK) status = JB2_Segment_Set_Referred_To_Segment(region, 0, dictionary);
    if (status == JB2_OK)
        status = JB2_Segment_Text_Region_Encode(region, t->memory, t->instances, t->sink);
    return status;
}

long runStage(JB2_Text_Stage_S* t, JB2_File_S* file, unsigned long matching,
              unsigned long textTemplate) {
    JB2_Segment_S *baseSegment = nullptr, *refineSegment = nullptr;
    JB2_Symbol_Dict_S *base = nullptr, *refine = nullptr;
    long status = newDictionary(file, t->memory, textTemplate, &baseSegment, &base, t->sink);
    if (status == JB2_OK && matching == 1)
        status = makeRefinementDictionary(file, t->memory, textTemplate, baseSegment,
                                          &refineSegment, &refine, t->sink);
    if (status != JB2_OK) return status;
    // If there is a refinement dictionary, new symbols go there by default and base serves as the
    // one it refers to.
    t->dictionary = refine ? refine : base;
    status = findComponents(t);
    // Without components no instance array is made, but the dictionaries are still coded below.
    if (status == JB2_OK && JB2_Component_Array_Get_Size(t->components) > 0) {
        status = JB2_Symbol_Instance_Array_New(&t->instances, t->memory, 0, t->sink);
        if (status == JB2_OK)
            status = matching == 1 ? classBased(t) : _JB2_Stripe_Text_Sequential(t);
    }
    // Coded only after matching, which may still add symbols. The base dictionary goes first
    // because the refinement dictionary refers to it.
    if (status == JB2_OK) status = JB2_Symbol_Dict_Encode(base, t->memory, t->sink);
    if (status == JB2_OK && refine) status = JB2_Symbol_Dict_Encode(refine, t->memory, t->sink);
    // With two dictionaries the region refers to the refinement one alone, so it can use just the
    // symbols which that one exports.
    if (status == JB2_OK && JB2_Symbol_Instance_Array_Get_Number_Of_Instances(t->instances) > 0)
        status = codeTextRegion(t, file, refineSegment ? refineSegment : baseSegment);
    return status;
}

}  // namespace

long JB2_Stripe_Text(JB2_Stripe_Encoder_S* e, JB2_Memory_S* memory, JB2_File_S* file,
                     unsigned long matching, unsigned long textTemplate, JB2_Message_S* sink) {
    if (!e || !file || !JB2_Stripe_Encoder_Has_Enough_Lines(e) || e->fullyEncoded ||
        (matching != 1 && matching != 2) || textTemplate > 3)
        return JB2_ERROR_INVALID_ARGUMENT;
    // The values are positional and must follow the field order of JB2_Text_Stage_S. The three
    // nulls are components, instances and dictionary, which the steps of runStage fill in.
    JB2_Text_Stage_S stage{e,       memory,           sink,           nullptr, nullptr,
                           nullptr, e->lossless == 1, e->matchQuality};
    long status = runStage(&stage, file, matching, textTemplate);
    // Either array can still be null here, when the stage failed early or found no components.
    if (stage.components) JB2_Component_Array_Delete(&stage.components, memory);
    if (stage.instances) JB2_Symbol_Instance_Array_Delete(&stage.instances, memory);
    return status;
}

// Flips the buffer at each set pixel of an instance, so an instance may pass through only once; a
// second pass would put its pixels back. Mode 1 uses the component's own bitmap and place. Mode 0
// uses the symbol's bitmap, which may differ from the page, and then the differences stay set:
// page bits 1011 against symbol bits 1110 leave 0101.
long _JB2_Stripe_Text_Update_Buffer(JB2_Text_Stage_S* t) {
    JB2_Stripe_Encoder_S* e = t->stripe;
    for (uint64_t k = 0; k < JB2_Symbol_Instance_Array_Get_Number_Of_Instances(t->instances); ++k) {
        JB2_Symbol_Instance_S* i = nullptr;
        JB2_Symbol_Instance_Array_Get_Instance(t->instances, k, &i);
        const unsigned char* bitmap = nullptr;
        uint64_t stride = 0, width = 0, height = 0;
        int64_t left = 0, top = 0;
        if (i->updateMode == 1) {
            const JB2_Component_S* c = i->component;
            bitmap = c->bitmap, stride = c->byteWidth, width = c->width, height = c->height;
            left = static_cast<int64_t>(c->left), top = static_cast<int64_t>(c->top);
        } else if (i->updateMode == 0) {
            JB2_Symbol_S* s = i->symbol;
            // The symbol's bits are read next, and nothing here builds a missing bitmap, so it
            // must exist by now.
            if (!s->bitmapValid) return JB2_ERROR_INVALID_ARGUMENT;
            bitmap = s->bitmap, stride = s->stride, width = s->width, height = s->height;
            left = i->s, top = i->t;
        } else {
            return JB2_ERROR_INVALID_ARGUMENT;
        }
        for (uint64_t y = 0; y < height; ++y) {
            const int64_t row = top + static_cast<int64_t>(y);
            // A symbol placed at s and t can reach past the stripe's edges, for example with a
            // negative t, so outside rows are passed over, as outside columns are below.
            if (row < 0 || static_cast<uint64_t>(row) >= e->stripeHeight) continue;
            unsigned char* out = JB2_Stripe_Encoder_Get_Line(e, static_cast<uint64_t>(row));
            const unsigned char* in = bitmap + y * stride;
            for (uint64_t x = 0; x < width; ++x) {
                // The leftmost pixel is the highest bit of a byte: x 10 is in byte 1 under mask
                // 0x20.
                if (!(in[x >> 3] & (0x80u >> (x & 7)))) continue;
                const int64_t column = left + static_cast<int64_t>(x);
                if (column < 0 || static_cast<uint64_t>(column) >= e->stripeWidth) continue;
                out[column >> 3] ^= static_cast<unsigned char>(0x80u >> (column & 7));
            }
        }
    }
    return JB2_OK;
}
