// Document handle: one JBIG2 document read from a source or made from a
// finished compression, with its decompression properties (current page,
// page bitmap of the page decoding driver, text region setting, tolerance bits,
// counts of odd data).
#pragma once

#include <cstdint>

#include "segments/jb2_file.h"
#include "support/render_context.h"

inline constexpr uint32_t kJB2DocumentTag = 0x6A646563;  // 'jdec'

struct JB2_Props_Decompress_S {
    JB2_File_S* file;  // not counted: the handle owns the file
    unsigned long pageIndex;
    unsigned char* lineBuffer;
    unsigned char* pageBitmap;
    unsigned long bitmapWidth;
    unsigned long bitmapHeight;
    unsigned long bitmapStride;
    unsigned long decoded;
    unsigned char defaultOperator;
    unsigned long x0, x1, y0, y1;
    unsigned long scaleUp, scaleDown;
    JB2_Callback_Output output;
    void* outputParam;
    unsigned long textRegionSetting;   // property 80
    unsigned long tolerance;           // property 81
    JB2_Decode_Counts_S decodeCounts;  // over every page decoded so far
};

struct JB2_Handle_Document_S {
    uint32_t tag;
    JB2_Memory_S* memory;
    JB2_Props_Decompress_S* props;
    JB2_Read_Data_S* read;  // null for a document made from a compression
    JB2_File_S* file;
    JB2_Message_S* sink;
};

long JB2_Props_Decompress_New(JB2_Props_Decompress_S** props, JB2_Memory_S* memory,
                              JB2_File_S* file, JB2_Message_S* sink);
// Releases the page bitmap and line buffer, then the record.
long JB2_Props_Decompress_Delete(JB2_Props_Decompress_S** props, JB2_Memory_S* memory);
long JB2_Props_Decompress_Set_Page_Index(JB2_Props_Decompress_S* props, JB2_Memory_S* memory,
                                         unsigned long index, JB2_Message_S* sink);
long JB2_Props_Decompress_Adjust_Page_Index_After_Insert(JB2_Props_Decompress_S* props,
                                                         unsigned long index);
long JB2_Props_Decompress_Get(JB2_Props_Decompress_S* props, unsigned long key,
                              unsigned long* value, JB2_Message_S* sink);
long JB2_Props_Decompress_Set(JB2_Props_Decompress_S* props, unsigned long key, unsigned long value,
                              JB2_Message_S* sink);

// Takes references on the memory object, the sink (when given) and the file.
long JB2_Document_Create(JB2_Handle_Document_S** document, JB2_Memory_S* memory, JB2_File_S* file,
                         JB2_Message_S* sink);
// Releases what the handle holds in order; the memory object last.
long JB2_Document_Release(JB2_Handle_Document_S** document);
