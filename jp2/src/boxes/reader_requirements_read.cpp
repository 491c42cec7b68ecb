// Reading a reader-requirements box from an input.
#include <cstring>

#include "boxes/reader_requirements.h"

namespace {

// Parses a box from a cache into a record, field by field in file order, with at as the running
// position. The record is emptied first, then ML is read and checked, since the size of the masks
// and feature entries depends on it. Each feature count is compared with the box length before the
// record's setters allocate for it. A failure can leave the record partly filled.
long readBytes(JP2_Cache_S* cache, uint64_t offset, uint64_t length, unsigned char* out) {
    uint64_t got = 0;
    long status = JP2_Cache_Read(cache, offset, length, &got, out);
    if (status != JP2_OK) return status;
    return got == length ? JP2_OK : JP2_ERR_SHORT_READ;
}

void reset(JP2_Reader_Req_S* r, JP2_Memory_S* memory) {
    // The arrays must be released through the setters before the memset wipes their pointers. The
    // record therefore has to be a valid one on entry, not raw memory.
    JP2_Reader_Req_Set_NSF(r, memory, 0);
    JP2_Reader_Req_Set_NVF(r, memory, 0);
    std::memset(r, 0, sizeof *r);
}

// A count of features may not promise more bytes than the box holds.
bool countFits(uint64_t count, uint64_t entry, uint64_t used, uint64_t box_length) {
    // A box length of 0 sets no bound. In a 40-byte box with ML 1, NSF ends at byte 13, so 27
    // bytes remain and two features of 3 bytes fit. When used is past the length, just a count of
    // 0 passes.
    return box_length == 0 || count * entry <= (box_length > used ? box_length - used : 0);
}

}  // namespace

long JP2_Reader_Req_Read_Box(JP2_Reader_Req_S* r, JP2_Memory_S* memory, uint64_t offset,
                             JP2_Cache_S* cache, uint64_t* size) {
    if (!r || !cache || !size) return JP2_ERR_NULL_ARGUMENT;
    reset(r, memory);
    uint32_t length = 0, type = 0;
    if (JP2_Cache_Read_ULong(cache, offset, &length) != JP2_OK) return JP2_ERR_DATA_ENDED;
    if (JP2_Cache_Read_ULong(cache, offset + 4, &type) != JP2_OK) return JP2_ERR_DATA_ENDED;
    if (type != 0x72726571u) return JP2_ERR_MALFORMED;  // 'rreq'
    uint64_t at = offset + 8;
    unsigned char ml = 0;
    if (JP2_Cache_Read_UChar(cache, at++, &ml) != JP2_OK) return JP2_ERR_DATA_ENDED;
    // Rejecting other lengths here also keeps the mask reads below within their 8-byte arrays.
    if (JP2_Reader_Req_Set_ML(r, ml) != JP2_OK) return JP2_ERR_VALUE;
    if (readBytes(cache, at, ml, r->fuam) != JP2_OK) return JP2_ERR_SHORT_READ;
    if (readBytes(cache, at + ml, ml, r->dcm) != JP2_OK) return JP2_ERR_SHORT_READ;
    at += 2u * ml;
    uint16_t nsf = 0;
    if (JP2_Cache_Read_UShort(cache, at, &nsf) != JP2_OK) return JP2_ERR_DATA_ENDED;
    at += 2;
    if (!countFits(nsf, 2u + ml, at - offset, length)) return JP2_ERR_MALFORMED;
    long status = JP2_Reader_Req_Set_NSF(r, memory, nsf);
    if (status != JP2_OK) return status;
    for (uint64_t i = 0; i < nsf; ++i, at += 2u + ml) {
        if (JP2_Cache_Read_UShort(cache, at, &r->sf[i]) != JP2_OK) return JP2_ERR_SHORT_READ;
        if (readBytes(cache, at + 2, ml, r->sm[i]) != JP2_OK) return JP2_ERR_SHORT_READ;
    }
    uint16_t nvf = 0;
    if (JP2_Cache_Read_UShort(cache, at, &nvf) != JP2_OK) return JP2_ERR_DATA_ENDED;
    at += 2;
    if (!countFits(nvf, 16u + ml, at - offset, length)) return JP2_ERR_MALFORMED;
    status = JP2_Reader_Req_Set_NVF(r, memory, nvf);
    if (status != JP2_OK) return status;
    for (uint64_t i = 0; i < nvf; ++i, at += 16u + ml) {
        // A vendor feature cut short ends the reading with success, unlike a standard feature,
        // which gives JP2_ERR_SHORT_READ.
        if (readBytes(cache, at, 16, r->vf[i]) != JP2_OK) return JP2_OK;
        if (readBytes(cache, at + 16, ml, r->vm[i]) != JP2_OK) return JP2_OK;
    }
    *size = length;
    return JP2_OK;
}
