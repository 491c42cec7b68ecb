// The public boundary of the document handle: start and end, properties,
// passwords, pages, image and text placement, export and object printing. The
// other PDF_* functions of pdf/pdf.h and pdf/pdf_pdfa_pages.h are in the files
// named for their subjects: pdf_api_metadata.cpp, pdf_api_attachments.cpp,
// pdf_api_pdfa.cpp, pdf_document_images.cpp, pdf_hidden_text_api.cpp and
// outline/pdf_outline_document.cpp (pdf/README.md, "Which way calls go", says
// what each holds). Each runs its core inside PdfGuarded(), so nothing throws
// past a PDF_* function: std::bad_alloc answers -7, anything else unexpected
// -500. An allocation the caller's allocator refused during a call answers -7
// too, whatever the core made of it (a parser may have taken it for damage and
// repaired around it).
#include <new>

#include "document/pdf_file_pages.h"
#include "document/pdf_page.h"
#include "document/pdf_resources.h"
#include "pdf_api_guard.h"
#include "pdf_open_document.h"

// Guarded without a document, because the handle does not exist until the core has made it. The
// callbacks and their user values are passed on unchanged.
long PDF_Document_Start(PDF_Document_S** document, PDF_Callback_Alloc alloc, void* alloc_user,
                        PDF_Callback_Free free_block, void* free_user, PDF_Callback_Read read,
                        void* read_user, PDF_Callback_Message message, intptr_t message_user,
                        int8_t repair_level) {
    return PdfGuarded([&] {
        return PdfDocumentStart(document, alloc, alloc_user, free_block, free_user, read, read_user,
                                message, message_user, repair_level);
    });
}

// Takes the address of the handle and, like the start, uses the guard that is given no document,
// as this call is what ends it.
long PDF_Document_End(PDF_Document_S** document) {
    return PdfGuarded([&] { return PdfDocumentEnd(document); });
}

// From here on the guard is given the handle as well. Where a function checks nothing itself, its
// arguments reach the core as the caller gave them.
long PDF_Document_Get_Structure(PDF_Document_S* document, PDF_Document_Structure_S* structure) {
    return PdfGuardedOn(document, [&] { return PdfDocumentGetStructure(document, structure); });
}

// The password travels as bytes with a separate length; neither is checked at this level.
long PDF_Document_Decrypt(PDF_Document_S* document, const unsigned char* password, size_t length) {
    return PdfGuardedOn(document, [&] { return PdfDocumentDecrypt(document, password, length); });
}

// The owner password comes first, then the user password, each followed by its own length. All
// four have the same two types, so the compiler would not notice a swapped pair.
long PDF_Document_Verify_Owner_Password(PDF_Document_S* document, const unsigned char* owner,
                                        size_t owner_length, const unsigned char* user,
                                        size_t user_length) {
    return PdfGuardedOn(document, [&] {
        return PdfDocumentVerifyOwnerPassword(document, owner, owner_length, user, user_length);
    });
}

// Works on the same record type and the same encoding argument as PDF_Document_Get_Info_Content,
// so a change to either belongs in both functions.
long PDF_Document_Get_Info_Content_Lengths(PDF_Document_S* document, PDF_Info_Content_S* content,
                                           long encoding) {
    return PdfGuardedOn(
        document, [&] { return PdfDocumentGetInfoContentLengths(document, content, encoding); });
}

long PDF_Document_Get_Info_Content(PDF_Document_S* document, PDF_Info_Content_S* content,
                                   long encoding) {
    return PdfGuardedOn(document,
                        [&] { return PdfDocumentGetInfoContent(document, content, encoding); });
}

// The output leaves through the caller's write callback, which gets write_user; no buffer is
// returned.
long PDF_Document_Print_Object(PDF_Document_S* document, uint64_t number, unsigned long flags,
                               PDF_Callback_Write write, void* write_user) {
    return PdfGuardedOn(document, [&] {
        return PdfDocumentPrintObject(document, number, flags, write, write_user);
    });
}

// ---- Properties, passwords, page properties -------------------------------

long PDF_Document_Get_Property(PDF_Document_S* document, unsigned long id, unsigned long* value) {
    // Identifiers and values are not interpreted here. Which ids exist is decided in the core.
    return PdfGuardedOn(document, [&] { return PdfDocumentGetProperty(document, id, value); });
}

long PDF_Document_Set_Property(PDF_Document_S* document, unsigned long id, unsigned long value) {
    return PdfGuardedOn(document, [&] { return PdfDocumentSetProperty(document, id, value); });
}

long PDF_Document_Set_User_Password(PDF_Document_S* document, const unsigned char* password,
                                    size_t length) {
    return PdfGuardedOn(document,
                        [&] { return PdfDocumentSetUserPassword(document, password, length); });
}

long PDF_Document_Set_Owner_Password(PDF_Document_S* document, const unsigned char* password,
                                     size_t length) {
    return PdfGuardedOn(document,
                        [&] { return PdfDocumentSetOwnerPassword(document, password, length); });
}

// Uses the guard for the whole document, while the matching getter uses the one that also takes
// the page index.
long PDF_Document_Set_Page_Property(PDF_Document_S* document, uint64_t index, unsigned long id,
                                    unsigned long value) {
    return PdfGuardedOn(document,
                        [&] { return PdfDocumentSetPageProperty(document, index, id, value); });
}

// The value comes back as a single byte although the setter takes an unsigned long, so callers
// must pass a uint8_t to be written to.
long PDF_Document_Get_Page_Property(PDF_Document_S* document, uint64_t index, unsigned long id,
                                    uint8_t* value) {
    return PdfGuardedOnPage(document, index,
                            [&] { return PdfDocumentGetPageProperty(document, index, id, value); });
}

long PDF_Document_Fix(PDF_Document_S* document) {
    return PdfGuardedOn(document, [&] { return PdfDocumentFix(document); });
}

// Writing.
long PdfDocumentExportDocument(PDF_Document_S* document, PDF_Callback_Write write, void* writeUser);

// The core function is declared just above instead of coming from a header, so its signature there
// must be kept in step with its definition by hand.
long PDF_Document_Export_Document(PDF_Document_S* document, PDF_Callback_Write write,
                                  void* write_user) {
    return PdfGuardedOn(document,
                        [&] { return PdfDocumentExportDocument(document, write, write_user); });
}

// ---- Pages ----------------------------------------------------------------

namespace {

// The file of a live handle, or null (the page entries answer -500 then).
PDF_File_S* PageFile(PDF_Document_S* document) {
    // Several entries below pass this result straight on, so a null handle reaches the PDF_File__
    // function as a null file.
    return document ? PdfDocumentFile(document) : nullptr;
}

}  // namespace

// Gives a full sentence for the one status explained here and null for any other, so the caller
// needs a text of its own to fall back on. The results are string literals and must not be freed.
const char* PdfDocumentFailureText(long status) {
    switch (status) {
        case PDF_ERR_NO_PAGE_TREE:
            return "The page tree cannot be walked: the catalog names no Pages node, or a node "
                   "has no Kids array, a kid that is no page or node, holds itself or lies too "
                   "deep.";
        default:
            return nullptr;
    }
}

// These texts are fragments without a capital or full stop, meant to continue a sentence about a
// page, unlike the text of PdfDocumentFailureText. New cases should keep that form.
const char* PdfPageFailureText(long status) {
    switch (status) {
        case PDF_ERR_PAGE:
            return "its page dictionary, or an entry of it (Resources, a page box, Contents, "
                   "Parent), is missing or not of the kind it must be";
        case PDF_ERR_RESOURCES_KIND:
            return "its XObject or Font resources are not a dictionary, or an entry of them "
                   "cannot be read";
        case PDF_ERR_NO_OBJECT:
            return "an object it refers to does not exist";
        case PDF_ERR_XREF_OBJECT:
            return "an object it uses cannot be read";
        case PDF_ERR_NO_LENGTH:
            return "a stream it uses has no Length";
        case PDF_ERR_BAD_LENGTH:
            return "a stream it uses has a Length that is not a number";
        case PDF_ERR_NO_DATA:
            return "the data of a stream it uses is missing, or its filter parameters are "
                   "malformed";
        case PDF_ERR_FLATE_DATA:
            return "a stream it uses holds corrupt Flate or LZW data";
        // One status covers both bad entries of the page and a missing argument, so the text has
        // to name both.
        case PDF_ERR_ARGUMENT:
            return "the library refused it: an entry of the page failed a length, count or "
                   "kind check (or an argument was missing)";
        // Null tells the caller that the status has no wording here; it does not mean success.
        default:
            return nullptr;
    }
}

// The rectangle is checked and converted into a local array before the file is touched, so a bad
// size or unit adds no page and the caller's array is left alone.
long PDF_Document_Add_Page(PDF_Document_S* document, const double* rectangle, int8_t unit,
                           uint64_t position, void* ignored, double user_unit) {
    return PdfGuardedOn(document, [&] {
        PDF_File_S* file = PageFile(document);
        // Checked here because the steps below would otherwise run without a file.
        if (!file) return PDF_ERR_ARGUMENT;
        double rect[4];
        long status = PdfFilePagesCheckNewPage(rectangle, unit, user_unit, rect);
        if (status != PDF_OK) return status;
        // The converted rectangle goes on, not the caller's, together with the same user unit it
        // was checked with.
        return PDF_File__Add_Page(file, ignored, rect, position, user_unit);
    });
}

// The index is not checked here, so a page out of range is for PDF_File__Delete_Page to answer.
long PDF_Document_Delete_Page(PDF_Document_S* document, uint64_t index) {
    return PdfGuardedOn(document, [&] { return PDF_File__Delete_Page(PageFile(document), index); });
}

// Both positions are passed on as given, from first and to second; their meaning after the page is
// taken out is settled in PDF_File__Move_Page.
long PDF_Document_Move_Page(PDF_Document_S* document, uint64_t from, uint64_t to) {
    return PdfGuardedOn(document,
                        [&] { return PDF_File__Move_Page(PageFile(document), from, to); });
}

// Works on two documents while the guard is given just the destination, so refused allocations of
// the source are watched by hand.
long PDF_Document_Copy_Page(PDF_Document_S* document, uint64_t position, PDF_Document_S* source,
                            uint64_t source_index) {
    return PdfGuardedOn(document, [&] {
        PDF_File_S* file = PageFile(document);
        PDF_File_S* from = PageFile(source);
        // Both handles are needed; either one missing is refused before anything is copied.
        if (!file || !from) return PDF_ERR_ARGUMENT;
        // The source is edited too (its inherited attributes pushed down).
        uint64_t refusals = PdfDocumentAllocationRefusals(source);
        // Note the order: destination and its position first, then source and its index.
        long status = PDF_File__Copy_Page(file, position, from, source_index);
        // A change in the source's count means its allocator refused a block during the copy. If
        // it was 4 before and is 5 now, the answer is out of memory, even when the copy itself
        // reported PDF_OK.
        return PdfDocumentAllocationRefusals(source) != refusals ? PDF_ERR_OUT_OF_MEMORY : status;
    });
}

// Guarded with the page index, like the other functions that read from one page. Those that change
// a page use PdfGuardedOn.
long PDF_Document_Get_Page_Properties(PDF_Document_S* document, uint64_t index,
                                      PDF_Page_Properties_S* properties, uint64_t* page_id) {
    return PdfGuardedOnPage(document, index, [&] {
        return PDF_File__Get_Page_Properties(PageFile(document), index, properties, page_id);
    });
}

// Converts the caller's rectangle by the page's own user unit and reduces the rotation to less
// than one turn before placing the image. A rotation of 450000 becomes 90000.
long PDF_Page_Place_Image(PDF_Document_S* document, uint64_t index, uint64_t image_id,
                          const double* rectangle, int8_t unit, uint64_t rotation) {
    return PdfGuardedOn(document, [&] {
        PDF_File_S* file = PageFile(document);
        if (!file) return PDF_ERR_ARGUMENT;
        double userUnit = 1.0;
        // Has to come before the conversion, which depends on it. It also fails early for a page
        // that cannot be read.
        long status = PDF_File__Get_Page_User_Unit(file, index, &userUnit);
        if (status != PDF_OK) return status;
        double rect[4];
        // The page is changed only after this has succeeded, so a bad rectangle or unit leaves it
        // as it was.
        status = PdfFilePagesConvertRect(rectangle, unit, userUnit, rect);
        if (status != PDF_OK) return status;
        // Whole turns change nothing; the rest fits the page function's signed angle.
        auto angle = static_cast<int64_t>(rotation % 360000u);
        return PDF_File__Place_Image(file, index, image_id, rect, angle);
    });
}

long PDF_Page_Get_Image_Index(PDF_Document_S* document, uint64_t index, uint64_t image_id,
                              uint64_t* resource_index, uint64_t* paint_count) {
    // -91 ends a caller's walk over the page's resources: no image further.
    return PdfGuardedOnPage(
        document, index,
        [&] {
            // Both outputs are required here, unlike the paint count of
            // PDF_Page_Get_Image_Properties, which may be null.
            if (!resource_index || !paint_count) return PDF_ERR_ARGUMENT;
            return PDF_File__Get_Page_Image_Index(PageFile(document), index, image_id,
                                                  resource_index, paint_count);
        },
        PDF_ERR_NO_OBJECT);
}

long PDF_Page_Get_Painted_Images_Count(PDF_Document_S* document, uint64_t index, uint64_t* count) {
    return PdfGuardedOnPage(document, index, [&] {
        // Checked inside the guarded call, so a null pointer is answered by the same route as
        // other errors.
        if (!count) return PDF_ERR_ARGUMENT;
        return PDF_File__Get_Page_Painted_Images_Count(PageFile(document), index, count);
    });
}

// The layouts callers size their arrays by.
static_assert(sizeof(PDF_Image_Box_S) == 32);
// Callers compile these sizes into their arrays, so 10 entries take 640 bytes. A field that
// changes the size stops the build here instead of shifting every later entry.
static_assert(sizeof(PDF_Page_Painted_Image_S) == 64);

long PDF_Page_Get_Painted_Images(PDF_Document_S* document, uint64_t index,
                                 PDF_Page_Painted_Image_S* entries, uint64_t capacity,
                                 uint64_t* count) {
    return PdfGuardedOnPage(document, index, [&] {
        // A null array is accepted together with capacity 0; a null count is not.
        if (!count || (capacity && !entries)) return PDF_ERR_ARGUMENT;
        *count = 0;
        // The count was set to 0 beforehand, so a call that fails before counting does not leave
        // the caller's old number in place.
        return PDF_File__Get_Page_Painted_Images(PageFile(document), index, entries, capacity,
                                                 count);
    });
}

// Neither the items nor their count is checked here; both go to PDF_File__Place_Text as they are.
long PDF_Page_Place_Text(PDF_Document_S* document, uint64_t index,
                         const PDF_Page_Text_Item_S* items, uint64_t count) {
    return PdfGuardedOn(
        document, [&] { return PDF_File__Place_Text(PageFile(document), index, items, count); });
}

long PDF_Page_Get_Image_Properties(PDF_Document_S* document, uint64_t index, uint64_t n,
                                   uint64_t* image_id, PDF_Image_Properties_S* properties,
                                   PDF_Stream_Properties_S* usage, uint64_t* paint_count) {
    return PdfGuardedOnPage(document, index, [&] {
        // The three outputs tested here are required, while paint_count is optional and is passed
        // on even when null.
        if (!image_id || !properties || !usage) return PDF_ERR_ARGUMENT;
        *image_id = 0;
        // Cleared along with image_id, so after an early failure neither holds a value from a
        // previous call.
        if (paint_count) *paint_count = 0;
        return PDF_File__Get_Page_Image_Properties(PageFile(document), index, n, image_id,
                                                   properties, usage, paint_count);
    });
}

long PDF_Page_Get_Image_Layout(PDF_Document_S* document, uint64_t index, uint64_t n,
                               PDF_Image_Box_S* boxes, uint64_t capacity, uint64_t* count) {
    return PdfGuardedOnPage(document, index, [&] {
        // Same rule as for the painted images: boxes may be null only when capacity is 0.
        if (!count || (capacity && !boxes)) return PDF_ERR_ARGUMENT;
        *count = 0;
        return PDF_File__Get_Page_Image_Boxes(PageFile(document), index, n, boxes, capacity, count);
    });
}

// The answer crosses the boundary as an int of 0 or 1 rather than a bool.
long PDF_Page_Has_Text(PDF_Document_S* document, uint64_t index, int* flag) {
    return PdfGuardedOnPage(document, index, [&] {
        if (!flag) return PDF_ERR_ARGUMENT;
        // Starts as false and is copied to the caller whatever the status, so the flag is written
        // on failure too. Callers must look at the status before trusting a 0.
        bool value = false;
        long status = PDF_File__Has_Text(PageFile(document), index, &value);
        *flag = value ? 1 : 0;
        return status;
    });
}

// Follows the same pattern as PDF_Page_Has_Text, including the flag that is written even when the
// status is an error.
long PDF_Page_Consists_Of_Raster_Images(PDF_Document_S* document, uint64_t index, int* flag) {
    return PdfGuardedOnPage(document, index, [&] {
        if (!flag) return PDF_ERR_ARGUMENT;
        bool value = false;
        long status = PDF_File__Consists_Of_Raster_Images(PageFile(document), index, &value);
        *flag = value ? 1 : 0;
        return status;
    });
}

// The image is named by its id, as in PDF_Page_Place_Image, and the page by its index. Neither is
// checked at this level.
long PDF_Page_Set_Thumbnail(PDF_Document_S* document, uint64_t index, uint64_t image_id) {
    return PdfGuardedOn(document, [&] {
        return PDF_File__Set_Page_Thumbnail(PageFile(document), index, image_id);
    });
}

// Works on the whole file, not one page, and so takes no index.
long PDF_Document_Fix_Usage_Of_Missing_Font_Resources(PDF_Document_S* document) {
    return PdfGuardedOn(document, [&] {
        return PDF_File__Fix_Usage_Of_Missing_Font_Resources(PageFile(document));
    });
}
