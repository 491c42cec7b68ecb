// Packet headers gathered in PPM or PPT segments: the segments' data, joined
// in the order of their Z index, is one run of headers whatever order the
// segments stand in the file. Cursors count bytes of that run; the reader
// and the walker keep file positions, turned into run offsets to compare.
#include "codestream/codestream_reader.h"
#include "support/message.h"

namespace {

uint64_t total(const JP2_Segment_Table_S& table) {
    uint64_t sum = 0;
    for (uint64_t j = 0; j < table.count; ++j) sum += table.length[j];
    return sum;
}

}  // namespace

uint64_t JP2_Segment_Table_Offset(const JP2_Segment_Table_S* table, uint64_t at) {
    uint64_t before = 0;
    for (uint64_t j = 0; j < table->count; ++j) {
        const uint64_t start = table->position[j], length = table->length[j];
        // Segments' data never touch (a marker stands between any two), so a
        // segment's end is in no other segment.
        if (length > 0 && start <= at && at <= start + length) return before + (at - start);
        before += length;
    }
    return before;
}

uint64_t JP2_Segment_Table_Position(const JP2_Segment_Table_S* table, uint64_t offset) {
    uint64_t before = 0, last = 0;
    for (uint64_t j = 0; j < table->count; ++j) {
        const uint64_t length = table->length[j];
        if (length == 0) continue;
        if (offset < before + length) return table->position[j] + (offset - before);
        before += length;
        last = table->position[j] + length;
    }
    return last;
}

long JP2_Codestream_PPM_Headers(JP2_Codestream_S* cs, JP2_Tile_State_S* t) {
    const JP2_Segment_Table_S& ppm = cs->ppm;
    const uint64_t end = total(ppm);
    if (cs->ppm_cursor + 4 > end)
        return jp2::fail(cs->memory, JP2_ERR_DATA_ENDED,
                         "the PPM segments' %llu bytes of packet headers end before the Nppm of "
                         "the tile-part at byte %llu",
                         static_cast<unsigned long long>(end),
                         static_cast<unsigned long long>(t->data_position));
    uint32_t nppm = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned char byte = 0;
        const uint64_t at = JP2_Segment_Table_Position(&ppm, cs->ppm_cursor++);
        long status = JP2_Cache_Read_UChar(cs->cache, at, &byte);
        if (status != JP2_OK) return status;
        nppm = nppm << 8 | byte;
    }
    t->header_position = JP2_Segment_Table_Position(&ppm, cs->ppm_cursor);
    cs->ppm_cursor += nppm;
    t->header_limit = JP2_Segment_Table_Position(&ppm, cs->ppm_cursor);
    return JP2_OK;
}

void JP2_Codestream_PPT_Headers(JP2_Tile_State_S* t) {
    const JP2_Segment_Table_S& ppt = *t->ppt;
    // A later tile-part goes on where the walk of the one before left off;
    // its headers may fill several segments, and the tile's later
    // tile-parts' segments are not read yet.
    const uint64_t from = t->ppt_started ? JP2_Segment_Table_Offset(&ppt, t->header_position) : 0;
    t->ppt_started = 1;
    t->header_position = JP2_Segment_Table_Position(&ppt, from);
    t->header_limit = JP2_Segment_Table_Position(&ppt, total(ppt));
}
