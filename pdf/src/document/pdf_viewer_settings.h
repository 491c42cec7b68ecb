// How a viewer opens the document: page mode, page layout, viewer flags and
// the start view in the catalog; and two catalog values a host reads, a top
// level form field's value and the document language.
#pragma once

#include "support/pdf_types.h"

// Statuses beyond these are in pdf/pdf.h (-109, -110, -113, -114, -260, -261, -306).

inline constexpr long PDF_ERR_VIEWER_BUFFER = -15;  // the value does not fit the buffer
inline constexpr long PDF_ERR_VIEWER_VIEW = -20;    // start view code below -6

// Viewer flag bits.
enum : unsigned long {
    PDF_VIEWER_FULL_SCREEN = 1,
    PDF_VIEWER_FIT_WINDOW = 2,
    PDF_VIEWER_CENTER_WINDOW = 4,
    PDF_VIEWER_HIDE_MENUBAR = 8,
    PDF_VIEWER_HIDE_TOOLBAR = 16,
    PDF_VIEWER_HIDE_WINDOW_UI = 32,
    PDF_VIEWER_DISPLAY_DOC_TITLE = 64,
};

// Properties 103 to 105. -500 null file or value, -70 no catalog dictionary;
// the lock is not checked.
long PDF_File__Get_Document_Layout(PDF_File_S* file, unsigned long* code);
long PDF_File__Set_Document_Layout(PDF_File_S* file, unsigned long code);
long PDF_File__Get_Page_Layout(PDF_File_S* file, unsigned long* code);
long PDF_File__Set_Page_Layout(PDF_File_S* file, unsigned long code);
long PDF_File__Get_Viewer_Layout(PDF_File_S* file, unsigned long* flags);
long PDF_File__Set_Viewer_Layout(PDF_File_S* file, unsigned long flags);

// /OpenAction becomes a destination on the page by the view code (z > 0:
// /XYZ null null z/100; 0 /XYZ null null null; -1 Fit ... -6 FitBV); page 0
// with view 0 only removes it. -72, -25, -20.
long PDF_File__Set_Startup_Page(PDF_File_S* file, uint64_t page, long view);

// The catalog's /PageLabels from `count` sections; count 0 removes them.
// -240 locked, -72 no catalog, and the label builder's -32, -33, -500.
long PDF_File__Add_Page_Labels(PDF_File_S* file, const PDF_Page_Label_S* labels, uint64_t count);

// Buffer rules: *length gives the capacity and comes back as the value's size;
// the value is copied only when it fits (NUL after it when there is room), -15
// otherwise. Encodings 0 bytes, 1 UTF-8, 2 UTF-16BE with mark.
long PDF_File__Get_AcroForm_Field_Value(PDF_File_S* file, const unsigned char* name,
                                        size_t nameLength, unsigned char* buffer, uint64_t* length,
                                        int encoding);
long PDF_File__Get_Default_Language(PDF_File_S* file, unsigned char* buffer, uint64_t* length);
long PDF_File__Set_Default_Language(PDF_File_S* file, const char* language);
