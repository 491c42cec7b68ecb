// The reader-requirements record and its box: which standard and vendor
// features a JPX file uses (FUAM) and which a reader needs to show it
// completely (DCM). Bit i of a mask is bit 7 - (i mod 8) of byte i / 8.
#pragma once

#include <cstdint>

#include "support/block_cache.h"
#include "support/io_wrappers.h"

struct JP2_Reader_Req_S {
    uint8_t ml;  // 1, 2, 4 or 8; 0 until set
    unsigned char fuam[8];
    unsigned char dcm[8];
    uint64_t nsf;
    uint16_t* sf;
    unsigned char (*sm)[8];
    uint64_t nvf;
    unsigned char (*vf)[16];
    unsigned char (*vm)[8];
};

// All return 0, -5 for a null pointer, -8 for a mask length or index out of
// range, -1 out of memory.
long JP2_Reader_Req_New_Create(JP2_Reader_Req_S** record, JP2_Memory_S* memory);
long JP2_Reader_Req_Delete(JP2_Reader_Req_S** record, JP2_Memory_S* memory);
long JP2_Reader_Req_Get_ML(const JP2_Reader_Req_S* record, uint8_t* ml);
long JP2_Reader_Req_Set_ML(JP2_Reader_Req_S* record, uint8_t ml);
long JP2_Reader_Req_Get_FUAM(const JP2_Reader_Req_S* record, unsigned char mask[8]);
long JP2_Reader_Req_Set_FUAM(JP2_Reader_Req_S* record, const unsigned char* mask);
long JP2_Reader_Req_Get_DCM(const JP2_Reader_Req_S* record, unsigned char mask[8]);
long JP2_Reader_Req_Set_DCM(JP2_Reader_Req_S* record, const unsigned char* mask);
long JP2_Reader_Req_Get_NSF(const JP2_Reader_Req_S* record, uint64_t* count);
long JP2_Reader_Req_Set_NSF(JP2_Reader_Req_S* record, JP2_Memory_S* memory, uint64_t count);
long JP2_Reader_Req_Get_SF(const JP2_Reader_Req_S* record, uint64_t index, uint16_t* feature);
long JP2_Reader_Req_Set_SF(JP2_Reader_Req_S* record, uint64_t index, uint16_t feature);
long JP2_Reader_Req_Get_SM(const JP2_Reader_Req_S* record, uint64_t index, unsigned char mask[8]);
long JP2_Reader_Req_Set_SM(JP2_Reader_Req_S* record, uint64_t index, const unsigned char* mask);
long JP2_Reader_Req_Get_NVF(const JP2_Reader_Req_S* record, uint64_t* count);
long JP2_Reader_Req_Set_NVF(JP2_Reader_Req_S* record, JP2_Memory_S* memory, uint64_t count);
long JP2_Reader_Req_Get_VF(const JP2_Reader_Req_S* record, uint64_t index, unsigned char uuid[16]);
long JP2_Reader_Req_Set_VF(JP2_Reader_Req_S* record, uint64_t index, const unsigned char* uuid);
long JP2_Reader_Req_Get_VM(const JP2_Reader_Req_S* record, uint64_t index, unsigned char mask[8]);
long JP2_Reader_Req_Set_VM(JP2_Reader_Req_S* record, uint64_t index, const unsigned char* mask);

// 0 when ML is 0, else the box's content length plus its 8-byte header.
uint64_t JP2_Reader_Req_Get_Contents_Length(const JP2_Reader_Req_S* record);

// SF[index] = feature and SM[index] = bit index alone; the bit is also ORed
// into the masks given (either may be null).
long JP2_Reader_Req_Set_Standard_Feature(JP2_Reader_Req_S* record, uint16_t feature, uint64_t index,
                                         unsigned char* fuam, unsigned char* dcm);
long JP2_Reader_Req_Set_Colorspace_Feature(JP2_Reader_Req_S* record, uint64_t colourspace,
                                           uint8_t icc_restricted, uint8_t lab_default,
                                           uint64_t index, unsigned char* fuam, unsigned char* dcm);
uint16_t JP2_Reader_Req_Colourspace_Feature(uint64_t colourspace, uint8_t icc_restricted,
                                            uint8_t lab_default);

// -8 when ML is 0; the write wrapper's status otherwise.
long JP2_Reader_Req_Write_Box(const JP2_Reader_Req_S* record, uint64_t offset,
                              JP2_Write_Comp_S* output, uint64_t* size);

// Reads the box at `offset` (header included). -19 not 'rreq', -8 bad ML,
// -2 a mask cut short, -50 a header or count cut short; a vendor feature cut
// short ends reading with 0.
long JP2_Reader_Req_Read_Box(JP2_Reader_Req_S* record, JP2_Memory_S* memory, uint64_t offset,
                             JP2_Cache_S* cache, uint64_t* size);
// 1 when some SF equals `feature` and its SM shares a bit with FUAM or DCM.
long JP2_Reader_Req_Contains_Standard_Feature(const JP2_Reader_Req_S* record, uint16_t feature);
