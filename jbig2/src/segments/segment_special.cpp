// The two small segment kinds without fields of their own: end of stripe
// and tables (a user-defined Huffman table).
#include "segments/segment.h"

long JB2_Segment_End_Of_Stripe_Get_End_Row(JB2_Segment_S* s, uint32_t* row) {
    if (!s || !row || s->type != JB2_SEGMENT_END_OF_STRIPE) return JB2_ERROR_INVALID_ARGUMENT;
    // The store reads on past the segment's end, into the next header.
    if (JB2_Segment_Get_Data_Length(s) < 4) return JB2_ERROR_INVALID_DATA;
    return JB2_Segment_Read_ULong(s, 0, row);
}

long JB2_Segment_Table_Decode_Table(JB2_Segment_S* s, JB2_Memory_S* memory,
                                    JB2_Huffman_Table_S** table, JB2_Message_S* sink) {
    if (!s || !table || s->type != JB2_SEGMENT_TABLES) return JB2_ERROR_INVALID_ARGUMENT;
    uint64_t length = JB2_Segment_Get_Data_Length(s);
    if (length == 0 || length == kJB2UnknownDataLength) {
        JB2_REPORT_ERROR(sink, "Error getting segment data length!");
        return JB2_ERROR_INVALID_DATA;
    }
    // The last byte must exist before a buffer is sized by the header's length.
    unsigned char last = 0;
    uint64_t got = 0;
    long probe = JB2_Segment_Read_Data(s, length - 1, 1, &got, &last);
    if (probe != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Unable to read user defined huffman table segment data!");
        return probe;
    }
    auto* data = JB2_Memory_New_Array<unsigned char>(memory, length);
    if (!data) {
        JB2_REPORT_ERROR(sink, "Unable to allocate user defined huffman table buffer!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    long status = JB2_Segment_Read_Data(s, 0, length, &got, data);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Unable to read user defined huffman table segment data!");
    } else {
        status = JB2_Huffman_Table_New_User_Defined(table, memory, data, length, sink);
    }
    JB2_Memory_Release(memory, &data);
    return status;
}
