// Fixed fields at the start of segment data, read from and stored into the
// segment's data store at their offsets: page information, region
// information, and the data headers of generic, text and halftone regions and
// pattern dictionaries; the support check of regions and the end of generic
// regions of unknown length.
#pragma once

#include <cstdint>

#include "segments/segment.h"

// Page information (type 48).
long JB2_Segment_Page_Info_Get_Width(JB2_Segment_S* s, uint32_t* value);
long JB2_Segment_Page_Info_Get_Height(JB2_Segment_S* s, uint32_t* value);
long JB2_Segment_Page_Info_Get_X_Resolution(JB2_Segment_S* s, uint32_t* value);
long JB2_Segment_Page_Info_Get_Y_Resolution(JB2_Segment_S* s, uint32_t* value);
long JB2_Segment_Page_Info_Get_Flags(JB2_Segment_S* s, unsigned char* value);
long JB2_Segment_Page_Info_Get_Striping(JB2_Segment_S* s, uint16_t* value);
long JB2_Segment_Page_Info_Get_Default_Pixel_Value(JB2_Segment_S* s, unsigned char* value);
// 128 when each region uses its own operator.
long JB2_Segment_Page_Info_Get_Default_Operator(JB2_Segment_S* s, unsigned char* value);
long JB2_Segment_Page_Info_Set_Width(JB2_Segment_S* s, uint32_t value);
long JB2_Segment_Page_Info_Set_Height(JB2_Segment_S* s, uint32_t value);
long JB2_Segment_Page_Info_Set_X_Resolution(JB2_Segment_S* s, uint32_t value);
long JB2_Segment_Page_Info_Set_Y_Resolution(JB2_Segment_S* s, uint32_t value);
long JB2_Segment_Page_Info_Set_Flags(JB2_Segment_S* s, unsigned char value);
long JB2_Segment_Page_Info_Set_Striping(JB2_Segment_S* s, uint16_t value);
long JB2_Segment_Page_Info_Check(JB2_Segment_S* s, JB2_Message_S* sink);

// Region information (all region types).
long JB2_Segment_Region_Get_Width(JB2_Segment_S* s, uint32_t* value);
long JB2_Segment_Region_Get_Height(JB2_Segment_S* s, uint32_t* value);
long JB2_Segment_Region_Get_X_Location(JB2_Segment_S* s, uint32_t* value);
long JB2_Segment_Region_Get_Y_Location(JB2_Segment_S* s, uint32_t* value);
long JB2_Segment_Region_Get_Flags(JB2_Segment_S* s, unsigned char* value);
long JB2_Segment_Region_Set_Width(JB2_Segment_S* s, uint32_t value);
long JB2_Segment_Region_Set_Height(JB2_Segment_S* s, uint32_t value);
long JB2_Segment_Region_Set_X_Location(JB2_Segment_S* s, uint32_t value);
long JB2_Segment_Region_Set_Y_Location(JB2_Segment_S* s, uint32_t value);
long JB2_Segment_Region_Set_Flags(JB2_Segment_S* s, unsigned char value);
// supported = 0 with a warning for regions the decoder does not render.
long JB2_Segment_Region_Check_Supported(JB2_Segment_S* s, int* supported, JB2_Message_S* sink);

// Generic regions (types 36 to 43).
long JB2_Segment_Generic_Region_Get_Flags(JB2_Segment_S* s, unsigned char* flags);
long JB2_Segment_Generic_Region_Set_Flags(JB2_Segment_S* s, unsigned char flags);
long JB2_Segment_Generic_Region_Set_Nominal_AT_Positions(JB2_Segment_S* s, unsigned tmpl);
long JB2_Segment_Generic_Region_Get_AT_Positions(JB2_Segment_S* s, signed char x[4],
                                                 signed char y[4]);
long JB2_Segment_Generic_Region_Check_Nominal_AT_Positions(JB2_Segment_S* s, int* nominal);
long JB2_Segment_Generic_Region_Get_Data_Header_Length(JB2_Segment_S* s, uint64_t* length);
// Write callback of the generic region encoder: stores coded bytes at the
// data offset; returns count, or 0 on failure.
unsigned long JB2_Segment_Generic_Region_Write_Callback(const unsigned char* buffer,
                                                        unsigned long offset, unsigned long count,
                                                        void* segment);
// Decodes the region and combines it onto the page (region_render.cpp).
long JB2_Segment_Generic_Region_Render(JB2_Segment_S* s, const JB2_Render_Context_S* context,
                                       unsigned char* page, uint64_t pageWidth, uint64_t pageHeight,
                                       unsigned char defaultOperator);
long JB2_Segment_Generic_Region_Check_Supported(JB2_Segment_S* s, int* supported,
                                                JB2_Message_S* sink);
// Finds the end marker and row count of an immediate generic region whose
// data length is unknown; the row count becomes the segment's private part.
long JB2_Segment_Generic_Region_Get_Unknown_Length(JB2_Segment_S* s, JB2_Read_Data_S* source,
                                                   JB2_Message_S* sink, uint64_t* length);

// Text regions (types 4, 6, 7).
long JB2_Segment_Text_Region_Get_Flags(JB2_Segment_S* s, uint16_t* flags);
long JB2_Segment_Text_Region_Set_Flags(JB2_Segment_S* s, uint16_t flags);
long JB2_Segment_Text_Region_Get_Huffman_Flags(JB2_Segment_S* s, uint16_t* flags);
long JB2_Segment_Text_Region_Set_Huffman_Flags(JB2_Segment_S* s, uint16_t flags);
long JB2_Segment_Text_Region_Get_Header_Length(JB2_Segment_S* s, uint64_t* length);
long JB2_Segment_Text_Region_Set_Nominal_AT_Positions(JB2_Segment_S* s);
long JB2_Segment_Text_Region_Check_Nominal_AT_Positions(JB2_Segment_S* s, int* nominal);
long JB2_Segment_Text_Region_Get_AT_Positions(JB2_Segment_S* s, signed char x[2], signed char y[2]);
long JB2_Segment_Text_Region_Get_Number_Of_Instances(JB2_Segment_S* s, uint32_t* count);
long JB2_Segment_Text_Region_Set_Number_Of_Instances(JB2_Segment_S* s, uint32_t count);
long JB2_Segment_Text_Region_Get_Offset_S(JB2_Segment_S* s, long* offset);
long JB2_Segment_Text_Region_Get_Strip_Size(JB2_Segment_S* s, unsigned long* size);
long JB2_Segment_Text_Region_Set_Strip_Size(JB2_Segment_S* s, unsigned long size);
long JB2_Segment_Text_Region_Get_Number_Of_Dictionary_Symbols(JB2_Segment_S* s, uint64_t* count,
                                                              unsigned long tolerance,
                                                              JB2_Message_S* sink);
long JB2_Segment_Text_Region_Get_Length_Symbol_Codes(JB2_Segment_S* s, unsigned long* length,
                                                     unsigned long tolerance, JB2_Message_S* sink);
uint64_t JB2_Segment_Text_Region_Get_Data_Length(JB2_Segment_S* s);
long JB2_Segment_Text_Region_Get_Data(JB2_Segment_S* s, uint64_t offset, uint64_t count,
                                      unsigned char* buffer);
// Table index: 0 delta-T, 1 first-S, 2 delta-S, 3 to 6 refinement delta
// width, height, x, y, 7 refinement size.
long JB2_Segment_Text_Region_Create_Huffman_Table(JB2_Segment_S* s, JB2_Memory_S* memory,
                                                  unsigned index, JB2_Huffman_Table_S** table,
                                                  JB2_Message_S* sink);
// The index counts through the exported symbols of the referred-to
// dictionaries in order; the dictionary must have been decoded.
struct JB2_Symbol_S;
long JB2_Segment_Text_Region_Get_Symbol(JB2_Segment_S* s, uint64_t index, JB2_Symbol_S** symbol,
                                        JB2_Message_S* sink);
// Store callback of the text region encoder: data behind the header.
unsigned long JB2_Segment_Text_Region_Store_Data_Callback(const unsigned char* buffer,
                                                          unsigned long offset, unsigned long count,
                                                          void* segment);
// Decodes the region and combines it onto the page; nothing for a region
// without instances (text_region_decoder_render.cpp).
long JB2_Segment_Text_Region_Render(JB2_Segment_S* s, const JB2_Render_Context_S* context,
                                    unsigned char* page, uint64_t pageWidth, uint64_t pageHeight,
                                    unsigned char defaultOperator, void* properties);
long JB2_Segment_Text_Region_Check_Supported(JB2_Segment_S* s, int* supported, JB2_Message_S* sink);

// Halftone regions (types 20, 22, 23).
long JB2_Segment_Halftone_Region_Get_Flags(JB2_Segment_S* s, unsigned char* flags);
long JB2_Segment_Halftone_Region_Get_Width(JB2_Segment_S* s, uint32_t* value);
long JB2_Segment_Halftone_Region_Get_Height(JB2_Segment_S* s, uint32_t* value);
long JB2_Segment_Halftone_Region_Get_Offset_X(JB2_Segment_S* s, int32_t* value);
long JB2_Segment_Halftone_Region_Get_Offset_Y(JB2_Segment_S* s, int32_t* value);
long JB2_Segment_Halftone_Region_Get_Vector_X(JB2_Segment_S* s, uint16_t* value);
long JB2_Segment_Halftone_Region_Get_Vector_Y(JB2_Segment_S* s, uint16_t* value);
JB2_Segment_S* JB2_Segment_Halftone_Region_Get_Pattern_Dict_Segment(JB2_Segment_S* s);
long JB2_Segment_Halftone_Region_Check_Supported(JB2_Segment_S* s, int* supported,
                                                 JB2_Message_S* sink);

// Pattern dictionaries (type 16).
long JB2_Segment_Pattern_Dict_Get_Flags(JB2_Segment_S* s, unsigned char* flags);
long JB2_Segment_Pattern_Dict_Get_Width(JB2_Segment_S* s, unsigned char* width);
long JB2_Segment_Pattern_Dict_Get_Height(JB2_Segment_S* s, unsigned char* height);
long JB2_Segment_Pattern_Dict_Get_Gray_Max(JB2_Segment_S* s, uint32_t* grayMax);

// Symbol dictionaries (type 0): the private dictionary object.
struct JB2_Symbol_Dict_S;
long JB2_Segment_Symbol_Dict_Get_Dictionary(JB2_Segment_S* s, JB2_Symbol_Dict_S** dictionary);
long JB2_Segment_Symbol_Dict_Create_Private(JB2_Segment_S* s, JB2_Memory_S* memory,
                                            JB2_Message_S* sink);
long JB2_Segment_Symbol_Dict_Parse_Private(JB2_Segment_S* s, JB2_Memory_S* memory,
                                           JB2_Message_S* sink);
long JB2_Segment_Symbol_Dict_Free_Private(JB2_Segment_S* s, JB2_Memory_S* memory);
