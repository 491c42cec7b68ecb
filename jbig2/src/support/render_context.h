// What every region decoder receives: the handle's memory object and message
// sink, the caller's tolerance bits and where the coders count odd data.
#pragma once

#include <cstdint>

#include "support/message.h"

// Data no encoder writes, on which decoders of the standard may differ. A
// document counts them over the pages it decodes (the differential fuzz
// target lets such input pass); they change nothing in the decoding.
struct JB2_Decode_Counts_S {
    // Byte reads after which an MQ decoder's code value lay outside its
    // interval: up to there every decoder decides alike; from there on one
    // that keeps the code register complemented (libjbig2dec) decides
    // otherwise, and the standard leaves the result open.
    uint64_t mqOutsideInterval;
    // MMR lines whose pass code ended at the right edge: this decoder then
    // reads the V0 code that follows as the line's imaginary last changing
    // element, while libjbig2dec and libtiff end the line there and read that
    // code as the next line's.
    uint64_t mmrEdgePasses;
    // MMR extension codes (0000001, uncompressed mode among them), which the
    // decoder takes as the rest of the line in its current colour.
    // libjbig2dec ends the region there and leaves the rows below white;
    // libtiff refuses the line.
    uint64_t mmrExtensions;
    // Immediate regions of a page that follow its end-of-page segment. The
    // page ends there and they are not drawn; libjbig2dec draws them on the
    // page it has already finished.
    uint64_t regionsAfterPageEnd;
};

struct JB2_Pattern_Cache_S;

struct JB2_Render_Context_S {
    JB2_Memory_S* memory;
    JB2_Message_S* sink;
    unsigned long tolerance;                // JB2_TOLERATE_* bits
    JB2_Decode_Counts_S* counts = nullptr;  // the document's, or null: not counted
    // The page walk's decoded pattern dictionaries, or null: each region
    // decodes its dictionary itself.
    JB2_Pattern_Cache_S* patterns = nullptr;
};

// A fault JB2_TOLERATE_END_OF_FILE lets pass: with that bit a warning, and
// decoding goes on (0); without it an error, -19.
inline long JB2_Render_Context_Warn_Or_Fail(const JB2_Render_Context_S* context, const char* text) {
    if (!(context->tolerance & JB2_TOLERATE_END_OF_FILE)) {
        JB2_REPORT_ERROR(context->sink, "%s", text);
        return JB2_ERROR_INVALID_DATA;
    }
    JB2_Message_Set(context->sink, JB2_MESSAGE_WARNING, "%s", text);
    JB2_Message_Set(context->sink, JB2_MESSAGE_WARNING, "Attempting to continue decoding!");
    JB2_Message_Set(context->sink, JB2_MESSAGE_WARNING, "%s", "");
    return JB2_OK;
}
