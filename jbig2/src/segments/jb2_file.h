// File object: one JBIG2 document as an ordered segment list with a page
// count and an organisation, read from a source (file or embedded stream) or
// built by the encoder, and exported as a file, a PDF page stream or one page.
#pragma once

#include <cstdint>

#include "segments/segment.h"

enum JB2_File_Format : unsigned long {
    JB2_FILE_SEQUENTIAL = 0,  // also an embedded stream without file header
    JB2_FILE_RANDOM_ACCESS = 1,
    JB2_FILE_FORMAT_UNSET = 2,
};

enum JB2_Export_Format : unsigned long {
    cJB2_Export_Format_JBIG2_File = JB2_EXPORT_JBIG2_FILE,
    cJB2_Export_Format_PDF_File = JB2_EXPORT_PDF_FILE,
    cJB2_Export_Format_Stream_For_PDF = JB2_EXPORT_STREAM_FOR_PDF,
};

struct JB2_File_S {
    unsigned long format;
    JB2_Segment_Array_S* segments;
    uint64_t pageCount;
    uint64_t refCount;
    // Where reading stopped at a segment header it reported unreadable (0:
    // nowhere), 1 + its offset: segments it hid are missing for that reason.
    uint64_t damagedHeaderAt;
};

long JB2_File_New_Create(JB2_File_S** file, JB2_Memory_S* memory, JB2_Message_S* sink);
// Reads a whole document; a source that simply ends counts as its end.
long JB2_File_New_Read(JB2_File_S** file, JB2_Memory_S* memory, JB2_Read_Data_S* source,
                       JB2_Message_S* sink);
long JB2_File_Add_Ref(JB2_File_S* file);
long JB2_File_Delete(JB2_File_S** file, JB2_Memory_S* memory);
long JB2_File_Set_File_Format(JB2_File_S* file, unsigned long format);
uint64_t JB2_File_Get_Number_Of_Pages(const JB2_File_S* file);

// Page queries, page index from 0.
long JB2_File_Get_Page_Width(JB2_File_S* file, uint64_t page, uint64_t* value, JB2_Message_S* sink);
long JB2_File_Get_Page_Height(JB2_File_S* file, uint64_t page, uint64_t* value,
                              JB2_Message_S* sink);
long JB2_File_Get_Page_X_Resolution(JB2_File_S* file, uint64_t page, uint64_t* value,
                                    JB2_Message_S* sink);
long JB2_File_Get_Page_Y_Resolution(JB2_File_S* file, uint64_t page, uint64_t* value,
                                    JB2_Message_S* sink);
long JB2_File_Get_Page_Default_Pixel_Value(JB2_File_S* file, uint64_t page, uint64_t* value,
                                           JB2_Message_S* sink);
long JB2_File_Get_Page_Default_Operator(JB2_File_S* file, uint64_t page, uint64_t* value,
                                        JB2_Message_S* sink);

// Segment queries.
uint64_t JB2_File_Get_Number_Of_Segments(const JB2_File_S* file);
long JB2_File_Get_Segment(const JB2_File_S* file, uint64_t index, JB2_Segment_S** segment);
long JB2_File_Get_Segment_Using_Number(const JB2_File_S* file, uint64_t number,
                                       JB2_Segment_S** segment, JB2_Message_S* sink);
long JB2_File_Find_Segment(const JB2_File_S* file, unsigned char type, uint64_t page,
                           JB2_Segment_S** segment, JB2_Message_S* sink);
uint64_t JB2_File_Get_Maximum_Page_Association(const JB2_File_S* file);
long JB2_File_Check_All_Regions_Supported(const JB2_File_S* file, int* supported,
                                          JB2_Message_S* sink);
int JB2_File_Contains_Global_Segments(const JB2_File_S* file);
// The list takes over the caller's reference on the segment.
long JB2_File_Add_Segment(JB2_File_S* file, JB2_Memory_S* memory, JB2_Segment_S* segment,
                          JB2_Message_S* sink);

// Segments made by the encoder; the pointers handed back are borrowed from the file.
long JB2_File_Add_Immediate_Generic_Region_Segment(JB2_File_S* file, JB2_Memory_S* memory,
                                                   uint32_t width, uint32_t height,
                                                   unsigned long coder, unsigned long tmpl,
                                                   JB2_Segment_S** segment, JB2_Message_S* sink);
long JB2_File_Add_Immediate_Text_Region_Segment(JB2_File_S* file, JB2_Memory_S* memory,
                                                uint32_t width, uint32_t height,
                                                JB2_Segment_S** segment, JB2_Message_S* sink);
long JB2_File_Add_Symbol_Dictionary_Segment(JB2_File_S* file, JB2_Memory_S* memory,
                                            JB2_Segment_S** segment, JB2_Message_S* sink);
long JB2_File_Add_End_Of_Page_Segment(JB2_File_S* file, JB2_Memory_S* memory, JB2_Message_S* sink);
long JB2_File_Add_End_Of_File_Segment(JB2_File_S* file, JB2_Memory_S* memory, JB2_Message_S* sink);

// Export through the caller's write callback.
long JB2_File_Export_Document(JB2_File_S* file, JB2_Memory_S* memory, JB2_Callback_Write write,
                              void* param, unsigned long format, JB2_Message_S* sink);
long JB2_File_Export_Page(JB2_File_S* file, JB2_Memory_S* memory, uint64_t page,
                          JB2_Callback_Write write, void* param, unsigned long format,
                          JB2_Message_S* sink);
long JB2_File_Insert_Page(JB2_File_S* file, JB2_Memory_S* memory, uint64_t destination,
                          JB2_File_S* source, uint64_t sourcePage, JB2_Message_S* sink);
// A new file holding page index (from 0) with the segments it refers to.
long JB2_File_Copy_Page(JB2_File_S* source, JB2_Memory_S* memory, uint64_t page, JB2_File_S** out,
                        JB2_Message_S* sink);
// Writes the file as a JBIG2 file (file header and every segment).
long JB2_File_Write_JBIG2(JB2_File_S* file, JB2_Write_Data_S* write, JB2_Message_S* sink);

// One page (or, for page 0, the global segments) seen as one PDF stream.
struct JB2_PDF_Stream_S {
    JB2_File_S* file;
    uint64_t page;
};

long JB2_PDF_Stream_New(JB2_PDF_Stream_S** stream, JB2_Memory_S* memory, JB2_File_S* file,
                        uint64_t page, JB2_Message_S* sink);
long JB2_PDF_Stream_Delete(JB2_PDF_Stream_S** stream, JB2_Memory_S* memory);
long JB2_PDF_Stream_Get_Width(JB2_PDF_Stream_S* stream, uint64_t* value, JB2_Message_S* sink);
long JB2_PDF_Stream_Get_Height(JB2_PDF_Stream_S* stream, uint64_t* value, JB2_Message_S* sink);
uint64_t JB2_PDF_Stream_Get_Length(JB2_PDF_Stream_S* stream);
long JB2_PDF_Stream_Write(JB2_PDF_Stream_S* stream, JB2_Write_Data_S* write, uint64_t* offset,
                          uint64_t* written, JB2_Message_S* sink);
