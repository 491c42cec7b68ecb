// The codec's own small PDF file (export format 20): one page per JBIG2 page,
// each an image XObject holding the page's segment stream under the
// JBIG2Decode filter, drawn to fill the page. Written in one pass with a
// cross-reference table of 20-byte entries kept aside.
#pragma once

#include <cstdint>

#include "segments/jb2_file.h"

struct JB2_PDF_File_S {
    unsigned char* entries;  // 20 bytes per object
    uint64_t capacity;       // bytes
    uint64_t objects;        // the next free object number
};

struct JB2_PDF_Rect_S {
    float x, y, width, height;  // points; x and y must be 0
};

struct JB2_Write_PDF_S {
    JB2_PDF_File_S* table;
    uint64_t globalObject;  // 0 when there is none
    uint64_t pageObjectCount;
    uint64_t* pageObjects;
    JB2_File_S* file;
    JB2_Write_Data_S* write;
    uint64_t offset;  // where the next text goes
};

long JB2_PDF_File_New(JB2_PDF_File_S** table, JB2_Memory_S* memory, JB2_Message_S* sink);
long JB2_PDF_File_Delete(JB2_PDF_File_S** table, JB2_Memory_S* memory);
long JB2_PDF_File_Add_To_XRef_Table(JB2_PDF_File_S* table, JB2_Memory_S* memory,
                                    JB2_Message_S* sink, uint64_t object, uint64_t offset,
                                    uint64_t generation, char type);

long JB2_Write_PDF_New(JB2_Write_PDF_S** writer, JB2_Memory_S* memory, JB2_File_S* file,
                       JB2_Write_Data_S* write, JB2_Message_S* sink);
long JB2_Write_PDF_Delete(JB2_Write_PDF_S** writer, JB2_Memory_S* memory);
long JB2_Write_PDF_Header_and_Global(JB2_Write_PDF_S* writer, JB2_Memory_S* memory,
                                     JB2_Message_S* sink);
long JB2_Write_PDF_Page(JB2_Write_PDF_S* writer, JB2_Memory_S* memory, uint64_t page,
                        JB2_Message_S* sink);
long JB2_Write_PDF_Trailer(JB2_Write_PDF_S* writer, JB2_Memory_S* memory, JB2_Message_S* sink);

// The whole export: header, every page, trailer.
long JB2_Write_PDF_Document(JB2_File_S* file, JB2_Memory_S* memory, JB2_Write_Data_S* write,
                            JB2_Message_S* sink);

// Page size in points from pixels and pixels per metre (1 point per pixel
// when either resolution is 0).
JB2_PDF_Rect_S JB2_PDF_Page_Rect(uint64_t width, uint64_t height, uint64_t xResolution,
                                 uint64_t yResolution);
