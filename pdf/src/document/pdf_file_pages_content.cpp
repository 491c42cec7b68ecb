// Page content operations of a file: each finds the page, with every
// reference of the file linked, and hands it to the page function of the
// same name.
#include "document/pdf_catalog.h"
#include "document/pdf_file_pages.h"
#include "document/pdf_file_pages_internal.h"
#include "document/pdf_page.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"

// The rectangle is tested before the file, so a null one is reported even for a null or locked
// file. `imageId` is passed on as a number; finding the image is left to the page function.
long PDF_File__Place_Image(PDF_File_S* file, uint64_t index, uint64_t imageId, const double rect[4],
                           int64_t rotation) {
    if (!rect) return PDF_ERR_NO_RECTANGLE;
    PDF_Object_S* page = nullptr;
    long status = PdfFilePagesFindPage(file, index, true, &page);
    if (status != PDF_OK) return status;
    return PDF_Page__Place_Image(page, file, imageId, rect, rotation);
}

// `items` and `count` are not checked here; a bad page index is reported before the page function
// sees them.
long PDF_File__Place_Text(PDF_File_S* file, uint64_t index, const PDF_Page_Text_Item_S* items,
                          uint64_t count) {
    PDF_Object_S* page = nullptr;
    long status = PdfFilePagesFindPage(file, index, true, &page);
    if (status != PDF_OK) return status;
    return PDF_Page__Place_Text(page, file, items, count);
}

// The outputs are not cleared here, so when the page lookup fails they keep the caller's values
// and only the status tells.
long PDF_File__Get_Page_Image_Properties(PDF_File_S* file, uint64_t index, uint64_t n,
                                         uint64_t* imageId, PDF_Image_Properties_S* properties,
                                         PDF_Stream_Properties_S* extra, uint64_t* paintCount) {
    PDF_Object_S* page = nullptr;
    long status = PdfFilePagesFindPage(file, index, true, &page);
    if (status != PDF_OK) return status;
    return PDF_Page__Get_Image_Properties(page, file, n, imageId, properties, extra, paintCount);
}

long PDF_File__Get_Page_Image_Index(PDF_File_S* file, uint64_t index, uint64_t imageId,
                                    uint64_t* resourceIndex, uint64_t* paintCount) {
    PDF_Object_S* page = nullptr;
    long status = PdfFilePagesFindPage(file, index, true, &page);
    if (status != PDF_OK) return status;
    // The page function takes the image as an object, so the ID is resolved here, in the main
    // section only. An ID unknown there gives PDF_ERR_OBJECT_NOT_FOUND, which is reported only
    // once the page itself has been found.
    PDF_Object_S* image = PdfXrefTrailerGetObjectById(file->mainSection, imageId);
    if (!image) return PDF_ERR_OBJECT_NOT_FOUND;
    return PDF_Page__Get_Image_Index(page, file, image, resourceIndex, paintCount);
}

// `n`, the buffer and its capacity are passed on together unchanged, so the limit on writing to
// `boxes` is kept by the page function. A failed lookup leaves both `boxes` and `count` as they
// were.
long PDF_File__Get_Page_Image_Boxes(PDF_File_S* file, uint64_t index, uint64_t n,
                                    PDF_Image_Box_S* boxes, uint64_t capacity, uint64_t* count) {
    PDF_Object_S* page = nullptr;
    long status = PdfFilePagesFindPage(file, index, true, &page);
    if (status != PDF_OK) return status;
    return PDF_Page__Get_Image_Boxes(page, file, n, boxes, capacity, count);
}

// Counting and fetching are separate calls that each look the page up by index, so a count holds
// for PDF_File__Get_Page_Painted_Images only while the pages and their content stay unchanged in
// between.
long PDF_File__Get_Page_Painted_Images_Count(PDF_File_S* file, uint64_t index, uint64_t* count) {
    PDF_Object_S* page = nullptr;
    long status = PdfFilePagesFindPage(file, index, true, &page);
    if (status != PDF_OK) return status;
    return PDF_Page__Get_Painted_Images_Count(page, file, count);
}

long PDF_File__Get_Page_Painted_Images(PDF_File_S* file, uint64_t index,
                                       PDF_Page_Painted_Image_S* records, uint64_t capacity,
                                       uint64_t* count) {
    PDF_Object_S* page = nullptr;
    long status = PdfFilePagesFindPage(file, index, true, &page);
    if (status != PDF_OK) return status;
    // No null check is needed: PdfFilePagesFindPage succeeds only when the file has a main section
    // with a catalog. It is fetched again because that function hands back just the page.
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    return PDF_Page__Get_Painted_Images(page, file, catalog, records, capacity, count);
}

// `flag` is not set when the page lookup fails, so the status must be tested before it is read.
long PDF_File__Has_Text(PDF_File_S* file, uint64_t index, bool* flag) {
    PDF_Object_S* page = nullptr;
    long status = PdfFilePagesFindPage(file, index, true, &page);
    if (status != PDF_OK) return status;
    return PDF_Page__Has_Text(page, file, flag);
}

// As with PDF_File__Has_Text, a failed lookup leaves `flag` untouched; false must not be assumed
// from an error.
long PDF_File__Consists_Of_Raster_Images(PDF_File_S* file, uint64_t index, bool* flag) {
    PDF_Object_S* page = nullptr;
    long status = PdfFilePagesFindPage(file, index, true, &page);
    if (status != PDF_OK) return status;
    return PDF_Page__Consists_Of_Raster_Images(page, file, flag);
}
