/*
 * Codes the bitmap of a generic region segment, using the segment's own fields as the settings.
 * Creation checks that the segment can be encoded, reads its flags and size, and builds either an
 * MMR or an arithmetic context encoder. Each row is passed on to whichever of the two exists, and
 * the coded bytes return to the segment through a write callback, starting behind its data header.
 */
#include "encode/region_encoders.h"
#include "segments/region_fields.h"

namespace {

struct RegionShape {
    unsigned char flags = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t headerLength = 0;
};

// Reads the fields in one go before anything is allocated, so a failure here needs no clean-up.
long readShape(JB2_Segment_S* segment, RegionShape* shape, JB2_Message_S* sink) {
    if (JB2_Segment_Generic_Region_Get_Flags(segment, &shape->flags) != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Error getting generic region segment flags!");
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    if (JB2_Segment_Region_Get_Width(segment, &shape->width) != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Error getting region width!");
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    if (JB2_Segment_Region_Get_Height(segment, &shape->height) != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Error getting region height!");
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    if (JB2_Segment_Generic_Region_Get_Data_Header_Length(segment, &shape->headerLength) != JB2_OK)
        return JB2_ERROR_INVALID_ARGUMENT;
    return JB2_OK;
}

long makeCoder(JB2_Encoder_Generic_Region_S* e, JB2_Memory_S* memory, const RegionShape& shape,
               JB2_Write_Data_S* write, JB2_Message_S* sink) {
    // Bit 0 of the flags selects MMR, bits 1 and 2 hold the template and bit 3 turns on typical
    // prediction. Flags of 0x0C thus give arithmetic coding, template (0x0C >> 1) & 3 = 2, with
    // prediction on. The header length is the output offset, which keeps coded data from
    // overwriting the header.
    if (shape.flags & 1)
        return JB2_MMR_Encoder_New(&e->mmr, memory, shape.width, shape.height, shape.headerLength,
                                   write, sink);
    long status = JB2_Context_Encoder_New(&e->context, memory, shape.width, shape.height,
                                          (shape.flags >> 1) & 3u, shape.headerLength, write, sink);
    // Prediction has to be switched on now, as the context encoder refuses it once a row has been
    // coded.
    if (status == JB2_OK && (shape.flags & 0x08))
        status = JB2_Context_Encoder_Set_Typical_Prediction(e->context, 1);
    return status;
}

}  // namespace

long JB2_Encoder_Generic_Region_New(JB2_Encoder_Generic_Region_S** encoder, JB2_Memory_S* memory,
                                    JB2_Segment_S* segment, JB2_Message_S* sink) {
    if (!encoder || !segment || !JB2_Segment_Type_Is_Generic_Region(segment->type))
        return JB2_ERROR_INVALID_ARGUMENT;
    *encoder = nullptr;
    int supported = 0;
    if (JB2_Segment_Generic_Region_Check_Supported(segment, &supported, sink) != JB2_OK ||
        !supported)
        return JB2_ERROR_INVALID_ARGUMENT;
    RegionShape shape;
    long status = readShape(segment, &shape, sink);
    if (status != JB2_OK) return status;
    int nominal = 0;
    // MMR coding uses no template, so the pixel positions matter only when bit 0 is clear.
    if (!(shape.flags & 1) &&
        (JB2_Segment_Generic_Region_Check_Nominal_AT_Positions(segment, &nominal) != JB2_OK ||
         !nominal)) {
        // The encoder codes with the nominal template pixels only.
        JB2_REPORT_ERROR(sink, "Generic region encoder needs the nominal template pixels!");
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    auto* e = static_cast<JB2_Encoder_Generic_Region_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Encoder_Generic_Region_S)));
    if (!e) {
        JB2_REPORT_ERROR(sink, "Unable to allocate generic region encoder object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *e = JB2_Encoder_Generic_Region_S{};
    JB2_Write_Data_S* write = nullptr;
    status = JB2_Write_Data_New(&write, memory, JB2_Segment_Generic_Region_Write_Callback, segment,
                                sink);
    if (status == JB2_OK) status = makeCoder(e, memory, shape, write, sink);
    // This drops the local reference whether or not a coder was built; a finished coder holds its
    // own, as the MMR encoder does by adding one.
    if (write) JB2_Write_Data_Delete(&write, memory);
    if (status != JB2_OK) {
        // The object may be only partly built at this point; deletion skips a coder that is still
        // null.
        JB2_Encoder_Generic_Region_Delete(&e, memory);
        return status;
    }
    *encoder = e;
    return JB2_OK;
}

long JB2_Encoder_Generic_Region_Add_Line(JB2_Encoder_Generic_Region_S* encoder,
                                         const unsigned char* row) {
    if (!encoder) return JB2_ERROR_INVALID_ARGUMENT;
    // Exactly one of the two coders exists after a successful creation, so testing one pointer
    // decides the path.
    if (encoder->mmr) return JB2_MMR_Encoder_Add_Line(encoder->mmr, row);
    return JB2_Context_Encoder_Add_Line(encoder->context, row);
}

long JB2_Encoder_Generic_Region_Delete(JB2_Encoder_Generic_Region_S** encoder,
                                       JB2_Memory_S* memory) {
    if (!encoder || !*encoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Encoder_Generic_Region_S* e = *encoder;
    *encoder = nullptr;
    // Since makeCoder creates one coder or the other, the second assignment does not hide an error
    // from the first.
    long status = JB2_OK;
    if (e->mmr) status = JB2_MMR_Encoder_Delete(&e->mmr, memory);
    if (e->context) status = JB2_Context_Encoder_Delete(&e->context, memory);
    long s = JB2_Memory_Release(memory, &e);
    return status == JB2_OK ? s : status;
}
