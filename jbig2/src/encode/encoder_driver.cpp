/*
 * Drives the compression of a page from its packed rows to a finished in-memory file. The first
 * row checks the properties, creates the stripe encoder and the file, and adds the page
 * information segment; rows are then collected until the stripe encoder has enough. At that point
 * the stages run in sequence, each later one skipped if the stripe is already marked fully
 * encoded, and the end-of-page and end-of-file segments close the file. Only then can a document
 * handle be made from it.
 */
#include <cstdint>

#include "decode/document_props.h"
#include "encode/compress_props.h"
#include "encode/region_encoders.h"
#include "segments/region_fields.h"

namespace {

// Checks of the first row; the handle stays as it was when one fails.
long checkFirstRow(const JB2_Props_Compress_S* p, JB2_Message_S* sink) {
    if (p->width == 0) {
        JB2_REPORT_ERROR(sink, "Width must be larger than 0!");
        return JB2_ERROR_VALUE_REFUSED;
    }
    if (p->height == 0) {
        JB2_REPORT_ERROR(sink, "Height must be larger than 0!");
        return JB2_ERROR_VALUE_REFUSED;
    }
    // The page information carries 32-bit sizes; larger ones would be cut.
    if (p->width > UINT32_MAX || p->height > UINT32_MAX) {
        JB2_REPORT_ERROR(sink, "Page width and height must be below 2^32!");
        return JB2_ERROR_VALUE_REFUSED;
    }
    // A zero resolution draws a warning but does not stop the page, unlike a zero size. The setter
    // refuses 0, so this value means the property was left at its default.
    if (p->xResolution == 0) {
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "X Resolution is set to 0 dpm!");
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
    }
    if (p->yResolution == 0) {
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "Y Resolution is set to 0 dpm!");
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
    }
    // This pair can be checked only here: the setter sees one property at a time, and the two may
    // be set in either order.
    if (p->lossy && p->matching == 0) {
        JB2_REPORT_ERROR(sink, "Lossy encoding is only possible with symbol matching!");
        return JB2_ERROR_VALUE_REFUSED;
    }
    // Flags and encoding mode are stored separately; a mismatch would make the page information
    // announce the wrong kind of coding.
    if (p->pageFlags != (p->lossy ? 0x50 : 0x51)) return JB2_ERROR_INVALID_ARGUMENT;
    return JB2_OK;
}

// Adds the first segment of the file, which describes the page. The casts of width and height lose
// nothing because checkFirstRow has already limited both to 32 bits.
long addPageInformation(JB2_Props_Compress_S* p, JB2_Memory_S* memory, JB2_Message_S* sink) {
    JB2_Segment_S* s = nullptr;
    long status = JB2_Segment_New_Create(&s, memory, 0, JB2_SEGMENT_PAGE_INFORMATION, sink);
    if (status != JB2_OK) return status;
    status = JB2_Segment_Page_Info_Set_Width(s, static_cast<uint32_t>(p->width));
    if (status == JB2_OK)
        status = JB2_Segment_Page_Info_Set_Height(s, static_cast<uint32_t>(p->height));
    if (status == JB2_OK)
        status = JB2_Segment_Page_Info_Set_X_Resolution(s, static_cast<uint32_t>(p->xResolution));
    if (status == JB2_OK)
        status = JB2_Segment_Page_Info_Set_Y_Resolution(s, static_cast<uint32_t>(p->yResolution));
    if (status == JB2_OK) status = JB2_Segment_Page_Info_Set_Flags(s, p->pageFlags);
    if (status == JB2_OK) status = JB2_Segment_Page_Info_Set_Striping(s, 0);
    if (status == JB2_OK) status = JB2_Segment_Set_Page_Association(s, 1);
    // Up to this point the segment belongs to this function alone, so a failed setter has to
    // delete it here.
    if (status != JB2_OK) {
        JB2_Segment_Delete(&s);
        return status;
    }
    status = JB2_File_Add_Segment(p->file, memory, s, sink);
    if (status == JB2_OK) status = JB2_Segment_Page_Info_Check(s, sink);
    // The file was empty before, so exactly one segment and one page must be present now.
    if (status == JB2_OK && (JB2_File_Get_Number_Of_Segments(p->file) != 1 ||
                             JB2_File_Get_Number_Of_Pages(p->file) != 1))
        return JB2_ERROR_INVALID_ARGUMENT;
    return status;
}

long startPage(JB2_Props_Compress_S* p, JB2_Memory_S* memory, JB2_Message_S* sink) {
    long status = checkFirstRow(p, sink);
    if (status != JB2_OK) return status;
    // Stripe encoder and file are created as a pair; a file without a stripe encoder is not a
    // state from which a page can start.
    if (p->file) return JB2_ERROR_INVALID_ARGUMENT;
    // The argument after the height is the inverse of the lossy property: 1 for a lossless page, 0
    // for a lossy one. From here on the setter refuses changes.
    status = JB2_Stripe_Encoder_New(&p->stripe, memory, p->width, p->height, p->lossy ? 0 : 1,
                                    p->quality, sink);
    if (status != JB2_OK) return status;
    status = JB2_File_New_Create(&p->file, memory, sink);
    if (status == JB2_OK) status = JB2_File_Set_File_Format(p->file, JB2_FILE_SEQUENTIAL);
    if (status == JB2_OK && JB2_File_Get_Number_Of_Segments(p->file) != 0)
        status = JB2_ERROR_INVALID_ARGUMENT;
    if (status == JB2_OK) status = addPageInformation(p, memory, sink);
    return status;
}

// Turns the collected rows into segments. The order matters: text coding gets the first chance at
// the stripe, clean-up codes it as a generic region if it is still open, and the two end segments
// must follow all region data.
long runStages(JB2_Props_Compress_S* p, JB2_Memory_S* memory, JB2_Message_S* sink) {
    JB2_Stripe_Encoder_S* e = p->stripe;
    long status = JB2_Stripe_Preprocessing(e);
    // Matching mode 0 bypasses text coding entirely, leaving the stripe to the clean-up stage.
    if (status == JB2_OK && !e->fullyEncoded && (p->matching == 1 || p->matching == 2))
        status = JB2_Stripe_Text(e, memory, p->file, p->matching, p->textTemplate, sink);
    if (status == JB2_OK && !e->fullyEncoded) status = JB2_Stripe_Half_Tone(e);
    if (status == JB2_OK && !e->fullyEncoded)
        status = JB2_Stripe_Clean_Up(e, memory, p->file, p->coder, p->genericTemplate, sink);
    // A failed stage leaves the file without its end segments, and the error goes back to the
    // caller that supplied the last row.
    if (status == JB2_OK) status = JB2_File_Add_End_Of_Page_Segment(p->file, memory, sink);
    if (status == JB2_OK) status = JB2_File_Add_End_Of_File_Segment(p->file, memory, sink);
    return status;
}

}  // namespace

long JB2_Props_Compress_Process_Line(JB2_Props_Compress_S* p, JB2_Memory_S* memory,
                                     const unsigned char* row, JB2_Message_S* sink) {
    if (!p || !row) return JB2_ERROR_INVALID_ARGUMENT;
    // A missing stripe encoder is what identifies the first row; there is no separate flag.
    if (!p->stripe) {
        long status = startPage(p, memory, sink);
        if (status != JB2_OK) {
            // A refused first row leaves the handle open for new properties.
            if (p->stripe) JB2_Stripe_Encoder_Delete(&p->stripe, memory);
            if (p->file) JB2_File_Delete(&p->file, memory);
            return status;
        }
    }
    long status = JB2_Stripe_Encoder_Add_Line(p->stripe, row);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Error compressing line!");
        return status;
    }
    // Until the last row is in, a call does no more than store its row. The call that completes
    // the stripe runs all the coding, so it takes far longer and can return errors from any stage.
    if (!JB2_Stripe_Encoder_Has_Enough_Lines(p->stripe)) return JB2_OK;
    return runStages(p, memory, sink);
}

long JB2_Props_Compress_Create_Document(JB2_Props_Compress_S* p, JB2_Memory_S* memory,
                                        JB2_Handle_Document_S** document, JB2_Message_S* sink) {
    if (!p || !document) return JB2_ERROR_INVALID_ARGUMENT;
    *document = nullptr;
    // This tests that the rows are complete, not that the stages succeeded; a caller must also
    // heed the status of the last row.
    if (!JB2_Stripe_Encoder_Has_Enough_Lines(p->stripe)) {
        JB2_REPORT_ERROR(sink,
                         "Unable to create document handle : Compression has not yet finished!");
        return JB2_ERROR_NOT_FINISHED;
    }
    if (!p->file) return JB2_ERROR_INVALID_ARGUMENT;
    return JB2_Document_Create(document, memory, p->file, sink);
}

// Changes nothing in the stripe; it only confirms that all rows are there before the coding stages
// start.
long JB2_Stripe_Preprocessing(JB2_Stripe_Encoder_S* e) {
    return JB2_Stripe_Encoder_Has_Enough_Lines(e) ? JB2_OK : JB2_ERROR_INVALID_ARGUMENT;
}

// Produces no halftone segment and never marks the stripe as encoded, so the clean-up stage still
// runs after it.
long JB2_Stripe_Half_Tone(JB2_Stripe_Encoder_S* e) {
    return JB2_Stripe_Encoder_Has_Enough_Lines(e) ? JB2_OK : JB2_ERROR_INVALID_ARGUMENT;
}

// Codes the whole stripe as one immediate generic region. The segment is added first because the
// region encoder takes its size, coder and template from the segment's fields and writes its
// output into it.
long JB2_Stripe_Clean_Up(JB2_Stripe_Encoder_S* e, JB2_Memory_S* memory, JB2_File_S* file,
                         unsigned long coder, unsigned long genericTemplate, JB2_Message_S* sink) {
    if (!JB2_Stripe_Encoder_Has_Enough_Lines(e) || e->fullyEncoded || !file)
        return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Segment_S* segment = nullptr;
    long status = JB2_File_Add_Immediate_Generic_Region_Segment(
        file, memory, static_cast<uint32_t>(e->stripeWidth), static_cast<uint32_t>(e->stripeHeight),
        coder, genericTemplate, &segment, sink);
    if (status != JB2_OK) return status;
    JB2_Encoder_Generic_Region_S* encoder = nullptr;
    status = JB2_Encoder_Generic_Region_New(&encoder, memory, segment, sink);
    if (status != JB2_OK) return status;
    for (uint64_t y = 0; y < e->stripeHeight; ++y) {
        status = JB2_Encoder_Generic_Region_Add_Line(encoder, JB2_Stripe_Encoder_Get_Line(e, y));
        if (status != JB2_OK) {
            JB2_REPORT_ERROR(sink, "Error adding line to generic region encoder!");
            // The deletion's own status is dropped here so that the caller sees the row error that
            // caused it.
            JB2_Encoder_Generic_Region_Delete(&encoder, memory);
            return status;
        }
    }
    // Deletion is part of the coding result: if it fails, the stripe is not marked as encoded.
    status = JB2_Encoder_Generic_Region_Delete(&encoder, memory);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Error freeing generic region encoder!");
        return status;
    }
    return JB2_Stripe_Encoder_Set_Stripe_Fully_Encoded(e, 1);
}
