// Page operations of a whole file: adding, deleting, moving and copying
// pages, their rotation, properties, thumbnail and content, addressed by the
// page's 0-based index in the catalog's page tree.
//
// Every operation answers -500 for a null file (or a null output it fills)
// and -240 while the file is locked; those that start from the main section
// answer -70 when there is none or it has no catalog, those that look a page
// up -25 when the index is past the last page. Operations that read or edit
// page content first link every reference of the file.
//
// Rectangles reach these functions in default user-space units of the page
// (PdfFilePagesConvertRect turns a caller's length unit into them).
#pragma once

#include "support/pdf_types.h"

struct PDF_Page_Properties_S;
struct PDF_Page_Text_Item_S;
struct PDF_Page_Painted_Image_S;
struct PDF_Image_Box_S;
struct PDF_Image_Properties_S;
struct PDF_Stream_Properties_S;

// Statuses (pdf.h): -22 PDF_ERR_NO_RECTANGLE, -31 PDF_ERR_LENGTH_UNIT, -35
// PDF_ERR_PAGE_TOO_LARGE, -36 PDF_ERR_USER_UNIT, -70 PDF_ERR_NO_ROOT, -72
// PDF_ERR_NO_CATALOG, -75 PDF_ERR_NO_PAGE_TREE, -95 PDF_ERR_OBJECT_NOT_FOUND.

// The page property of rotation (quarter turns clockwise, 0..3).
inline constexpr long PDF_PAGE_PROPERTY_ROTATION = 250;

inline constexpr double PDF_PAGE_MAX_SIZE = 14400.0;
inline constexpr double PDF_PAGE_MIN_USER_UNIT = 1.0;
inline constexpr double PDF_PAGE_MAX_USER_UNIT = 75000.0;

// Converts x1 y1 x2 y2 from the unit (0 inches; 1, 2, 3 the value divided by
// 25.5, 2.55, 0.0255) into units of userUnit / 72 inch. -31 for a unit above
// 3 (as an unsigned byte), -22 for a null or non-finite rectangle.
long PdfFilePagesConvertRect(const double* in, int8_t unit, double userUnit, double out[4]);

// The checks of the public Add_Page in their order (-22, -36, -31, -35),
// then the conversion; `out` holds the page rectangle on success.
long PdfFilePagesCheckNewPage(const double* rect, int8_t unit, double userUnit, double out[4]);

// A new page of the rectangle (default user-space units) with an empty
// content stream, at `position` (clamped to the page count). A user unit
// above 1 raises the version and its limit to 1.6. `ignored` is not read.
long PDF_File__Add_Page(PDF_File_S* file, void* ignored, const double rect[4], uint64_t position,
                        double userUnit);
// The page leaves the tree with what points to it (see PDF_Catalog__Delete_Page).
long PDF_File__Delete_Page(PDF_File_S* file, uint64_t index);
// -72 without catalog, -75 without page tree, -25 without that page.
long PDF_File__Move_Page(PDF_File_S* file, uint64_t from, uint64_t to);
// Copies page `sourceIndex` of `source` with everything it refers to into
// `file` at `position`. Inherited attributes are pushed down into the
// source's pages first; links of the copy leave the document no more; its
// optional-content groups join this catalog with the source's initial OFF
// state; its associated files join the embedded files.
long PDF_File__Copy_Page(PDF_File_S* file, uint64_t position, PDF_File_S* source,
                         uint64_t sourceIndex);

long PDF_File__Get_Page_Properties(PDF_File_S* file, uint64_t index,
                                   PDF_Page_Properties_S* properties, uint64_t* pageId);
// The low 8 bits of `value` (-22 above 3) as the page's rotation.
long PDF_File__Set_Page_Rotation(PDF_File_S* file, uint64_t index, uint64_t value);
// 0..3, 4 for a Rotate that is no multiple of 90.
long PDF_File__Get_Page_Rotation(PDF_File_S* file, uint64_t index, uint8_t* rotation);
long PDF_File__Get_Page_User_Unit(PDF_File_S* file, uint64_t index, double* unit);
// ID 0 removes the thumbnail; another ID must name an object of the main
// section (-95).
long PDF_File__Set_Page_Thumbnail(PDF_File_S* file, uint64_t index, uint64_t imageId);

// Content (forwarded to the page functions of the same names)
long PDF_File__Place_Image(PDF_File_S* file, uint64_t index, uint64_t imageId, const double rect[4],
                           int64_t rotation);
long PDF_File__Place_Text(PDF_File_S* file, uint64_t index, const PDF_Page_Text_Item_S* items,
                          uint64_t count);
long PDF_File__Get_Page_Image_Properties(PDF_File_S* file, uint64_t index, uint64_t n,
                                         uint64_t* imageId, PDF_Image_Properties_S* properties,
                                         PDF_Stream_Properties_S* extra, uint64_t* paintCount);
long PDF_File__Get_Page_Image_Index(PDF_File_S* file, uint64_t index, uint64_t imageId,
                                    uint64_t* resourceIndex, uint64_t* paintCount);
long PDF_File__Get_Page_Image_Boxes(PDF_File_S* file, uint64_t index, uint64_t n,
                                    PDF_Image_Box_S* boxes, uint64_t capacity, uint64_t* count);
long PDF_File__Get_Page_Painted_Images_Count(PDF_File_S* file, uint64_t index, uint64_t* count);
long PDF_File__Get_Page_Painted_Images(PDF_File_S* file, uint64_t index,
                                       PDF_Page_Painted_Image_S* records, uint64_t capacity,
                                       uint64_t* count);
long PDF_File__Has_Text(PDF_File_S* file, uint64_t index, bool* flag);
long PDF_File__Consists_Of_Raster_Images(PDF_File_S* file, uint64_t index, bool* flag);
// Repairs every page; the pages' own statuses are not reported.
long PDF_File__Fix_Usage_Of_Missing_Font_Resources(PDF_File_S* file);
