// Page operations of a whole file: lookups, adding, deleting, moving, rotation,
// properties and thumbnail. Copying is in pdf_file_pages_copy.cpp, content in
// pdf_file_pages_content.cpp.
#include "document/pdf_file_pages.h"

#include <algorithm>
#include <cmath>

#include "document/pdf_catalog.h"
#include "document/pdf_file_pages_internal.h"
#include "document/pdf_page.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"
#include "file/pdf_file_header.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "streams/pdf_stream.h"

namespace {

// 25.5, not 25.4: the long-standing divisor of the millimetre-like unit.
constexpr double kUnitDivisors[4] = {1.0, 25.5, 2.55, 0.0255};
constexpr uint8_t kUserUnitVersion = 6;  // UserUnit came with 1.6

// The stream is made first and then wrapped and registered as a content object in one call, whose
// status is the result; *out is the object a page can refer to.
long NewEmptyContentStream(PDF_File_S* file, PDF_Object_S** out) {
    PDF_Stream_S* stream = nullptr;
    long status = PDF_Stream__New_Empty(&stream, file);
    if (status != PDF_OK) return status;
    return PdfXrefTrailerRegisterData(file, PDF_DATA_STREAM, stream, PDF_OBJECT_CONTENT, out);
}

}  // namespace

// The lock is tested before the page-tree repair, so the tree of a locked file is not touched.
// Because the other operations start here, directly or through PdfFilePagesCatalog, even a plain
// query passes through the repair step.
long PdfFilePagesCheckFile(PDF_File_S* file) {
    if (!file) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    return status == PDF_OK ? PdfFileRepairPageTree(file) : status;
}

// *catalog is written only once the file checks have passed and a main section exists. Success
// therefore promises callers both a main section and a catalog, and they use file->mainSection
// without testing it again.
long PdfFilePagesCatalog(PDF_File_S* file, PDF_Object_S** catalog) {
    long status = PdfFilePagesCheckFile(file);
    if (status != PDF_OK) return status;
    if (!file->mainSection) return PDF_ERR_NO_ROOT;
    *catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    return *catalog ? PDF_OK : PDF_ERR_NO_ROOT;
}

long PdfFilePagesLink(PDF_File_S* file) {
    if (file->referencesLinked) return PDF_OK;
    PDF_Xref_Trailer_S* section = file->mainSection;
    // The status is kept until the marks are cleared, so a failed linking run also leaves none
    // behind.
    long status = PDF_Xref_Trailer__Link_References(section, file);
    // Linking leaves its visit marks; later walks of the same objects need them clear.
    PdfFilePagesClearMarks(file);
    return status;
}

// Covers every section in the chain, and in each both the cross-reference table's entries and the
// section's own object array.
void PdfFilePagesClearMarks(PDF_File_S* file) {
    for (PDF_Xref_Trailer_S* s = file->mainSection; s; s = s->next) {
        if (s->xref) PDF_Xref__Clear_Object_Access(s->xref);
        for (size_t i = 0; i < s->count; ++i) PDF_Object__Clear_Access(s->objects[i]);
    }
}

// *page is null after any failure past the first check. `link` asks for the file's references to
// be linked before the page is looked up; an index past the last page gives PDF_ERR_INDEX.
long PdfFilePagesFindPage(PDF_File_S* file, uint64_t index, bool link, PDF_Object_S** page) {
    if (!page) return PDF_ERR_ARGUMENT;
    *page = nullptr;
    PDF_Object_S* catalog = nullptr;
    long status = PdfFilePagesCatalog(file, &catalog);
    if (status != PDF_OK) return status;
    if (link && (status = PdfFilePagesLink(file)) != PDF_OK) return status;
    *page = PDF_Catalog__Get_Page_Object(catalog, index);
    return *page ? PDF_OK : PDF_ERR_INDEX;
}

// With unit 1 and a user unit of 1, 255 becomes 255 / 25.5 * 72 = 720; a user unit of 2 halves
// that to 360. The user unit is not checked here and must not be 0. After an error `out` may be
// partly filled, since each coordinate is tested just before it is converted.
long PdfFilePagesConvertRect(const double* in, int8_t unit, double userUnit, double out[4]) {
    if (!in) return PDF_ERR_NO_RECTANGLE;
    // As an unsigned byte a negative unit becomes large, -1 turning into 255, so the single upper
    // bound also refuses negatives.
    uint8_t code = static_cast<uint8_t>(unit);
    if (code > 3) return PDF_ERR_LENGTH_UNIT;
    double scale = 72.0 / userUnit;
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(in[i])) return PDF_ERR_NO_RECTANGLE;
        out[i] = in[i] / kUnitDivisors[code] * scale;
    }
    return PDF_OK;
}

long PdfFilePagesCheckNewPage(const double* rect, int8_t unit, double userUnit, double out[4]) {
    if (!rect) return PDF_ERR_NO_RECTANGLE;
    // Written as a negated range so that NaN, which fails every comparison, is refused too. It
    // must come before the conversion, which divides by the user unit.
    if (!(userUnit >= PDF_PAGE_MIN_USER_UNIT && userUnit <= PDF_PAGE_MAX_USER_UNIT))
        return PDF_ERR_USER_UNIT;
    long status = PdfFilePagesConvertRect(rect, unit, userUnit, out);
    if (status != PDF_OK) return status;
    // A reversed rectangle is as large as the ordered one.
    if (std::fabs(out[2] - out[0]) > PDF_PAGE_MAX_SIZE ||
        std::fabs(out[3] - out[1]) > PDF_PAGE_MAX_SIZE)
        return PDF_ERR_PAGE_TOO_LARGE;
    // The size limit applies to the converted values and includes its end: at user unit 1, 200
    // inches give 14400 and pass, 201 give 14472 and are refused, while at user unit 2 even 400
    // inches pass.
    return PDF_OK;
}

// The rectangle goes to the page unconverted; units, finite values and the size limit are the
// business of PdfFilePagesCheckNewPage.
long PDF_File__Add_Page(PDF_File_S* file, void*, const double rect[4], uint64_t position,
                        double userUnit) {
    // PdfFilePagesCatalog repeats this check below. Doing it here as well makes a locked file
    // answer before a bad rectangle or user unit, and those before a missing catalog.
    long status = PdfFilePagesCheckFile(file);
    if (status != PDF_OK) return status;
    if (!rect) return PDF_ERR_NO_RECTANGLE;
    if (!(userUnit >= PDF_PAGE_MIN_USER_UNIT && userUnit <= PDF_PAGE_MAX_USER_UNIT))
        return PDF_ERR_USER_UNIT;
    PDF_Object_S* catalog = nullptr;
    if ((status = PdfFilePagesCatalog(file, &catalog)) != PDF_OK) return status;
    PDF_Object_S* root = PDF_Catalog__Get_Page_Tree_Object(catalog);
    if (!root) return PDF_ERR_NO_PAGE_TREE;
    if (userUnit > 1.0) {
        // Taking the maximum only ever raises the codes: 4 becomes 6, while 7 stays 7.
        file->versionLimit = std::max(file->versionLimit, kUserUnitVersion);
        file->version = std::max(file->version, kUserUnitVersion);
    }
    // A failure after this leaves the stream registered with nothing referring
    // to it; writing drops such objects.
    PDF_Object_S* contents = nullptr;
    if ((status = NewEmptyContentStream(file, &contents)) != PDF_OK) return status;
    PDF_Object_S* page = nullptr;
    status =
        PDF_Page__New(&page, file, rect[0], rect[1], rect[2], rect[3], nullptr, contents, userUnit);
    if (status != PDF_OK) return status;
    // A page the section refuses still belongs to this function and is deleted directly. Once
    // registered, it is taken back through the section instead, as after a failed insertion into
    // the tree.
    if ((status = PDF_Xref_Trailer__Add_Object(file->mainSection, file, page)) != PDF_OK) {
        PDF_Object__Delete(&page, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Page_Tree__Add_Page(root, file, page, position);
    if (status != PDF_OK) PDF_Xref_Trailer__Remove_Object(file->mainSection, file, page);
    return status;
}

long PDF_File__Delete_Page(PDF_File_S* file, uint64_t index) {
    PDF_Object_S* catalog = nullptr;
    long status = PdfFilePagesCatalog(file, &catalog);
    if (status != PDF_OK) return status;
    // Removing the page's entries drops references, whose counts must be complete.
    if ((status = PdfFilePagesLink(file)) != PDF_OK) return status;
    return PDF_Catalog__Delete_Page(catalog, file, index);
}

// `to` counts positions in the tree after the page has left it. With pages A B C D, moving 0 to 2
// first leaves B C D and then gives B C A D.
long PDF_File__Move_Page(PDF_File_S* file, uint64_t from, uint64_t to) {
    long status = PdfFilePagesCheckFile(file);
    if (status != PDF_OK) return status;
    // The catalog is fetched here rather than through PdfFilePagesCatalog because a missing one
    // must answer PDF_ERR_NO_CATALOG, not PDF_ERR_NO_ROOT.
    PDF_Object_S* catalog =
        file->mainSection ? PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection) : nullptr;
    if (!catalog) return PDF_ERR_NO_CATALOG;
    PDF_Object_S* root = PDF_Catalog__Get_Page_Tree_Object(catalog);
    if (!root) return PDF_ERR_NO_PAGE_TREE;
    if ((status = PdfFilePagesLink(file)) != PDF_OK) return status;
    PDF_Object_S* page = PDF_Page_Tree__Get_Page(root, from);
    if (!page) return PDF_ERR_INDEX;
    // The tree's entry holds one count on the page; keep the page alive
    // between leaving its old place and taking the new one.
    PDF_Object__Add_Referencing(page);
    status = PDF_Page_Tree__Delete_Page(root, file, from);
    if (status == PDF_OK) status = PDF_Page_Tree__Add_Page(root, file, page, to);
    // Runs whether or not the move succeeded, to balance the count added above.
    PDF_Object__Remove_Referencing(page);
    return status;
}

long PDF_File__Get_Page_Properties(PDF_File_S* file, uint64_t index,
                                   PDF_Page_Properties_S* properties, uint64_t* pageId) {
    if (!properties) return PDF_ERR_ARGUMENT;
    PDF_Object_S* page = nullptr;
    long status = PdfFilePagesFindPage(file, index, true, &page);
    if (status != PDF_OK) return status;
    // `pageId` is optional and is set before the properties are read, so it can hold a valid ID
    // even when the call then fails.
    if (pageId) *pageId = PDF_Object__ID(page);
    return PDF_Page__Get_Properties(page, file, properties);
}

long PDF_File__Set_Page_Rotation(PDF_File_S* file, uint64_t index, uint64_t value) {
    PDF_Object_S* page = nullptr;
    long status = PdfFilePagesFindPage(file, index, false, &page);
    if (status != PDF_OK) return status;
    // Only the low byte counts: 257 sets rotation 1, while 260 arrives as 4 and is out of range.
    return PDF_Page__Set_Rotation(page, file, static_cast<uint8_t>(value & 0xFF));
}

long PDF_File__Get_Page_Rotation(PDF_File_S* file, uint64_t index, uint8_t* rotation) {
    if (!rotation) return PDF_ERR_ARGUMENT;
    PDF_Object_S* page = nullptr;
    long status = PdfFilePagesFindPage(file, index, true, &page);
    if (status != PDF_OK) return status;
    *rotation = PDF_Page__Get_Rotation(page);
    return PDF_OK;
}

long PDF_File__Get_Page_User_Unit(PDF_File_S* file, uint64_t index, double* unit) {
    if (!unit) return PDF_ERR_ARGUMENT;
    PDF_Object_S* page = nullptr;
    long status = PdfFilePagesFindPage(file, index, false, &page);
    if (status != PDF_OK) return status;
    return PDF_Page__Get_User_Unit(page, unit);
}

long PDF_File__Set_Page_Thumbnail(PDF_File_S* file, uint64_t index, uint64_t imageId) {
    PDF_Object_S* page = nullptr;
    long status = PdfFilePagesFindPage(file, index, true, &page);
    if (status != PDF_OK) return status;
    PDF_Object_S* image = nullptr;
    // ID 0 leaves `image` null, which is how the page function is told to remove the thumbnail.
    // The page was looked up first, so a bad index is reported before an unknown image ID.
    if (imageId != 0) {
        image = PdfXrefTrailerGetObjectById(file->mainSection, imageId);
        if (!image) return PDF_ERR_OBJECT_NOT_FOUND;
    }
    return PDF_Page__Set_Thumbnail(page, file, image);
}

long PDF_File__Fix_Usage_Of_Missing_Font_Resources(PDF_File_S* file) {
    PDF_Object_S* catalog = nullptr;
    long status = PdfFilePagesCatalog(file, &catalog);
    if (status != PDF_OK) return status;
    PDF_Object_S* root = PDF_Catalog__Get_Page_Tree_Object(catalog);
    if (!root) return PDF_ERR_NO_PAGE_TREE;
    if ((status = PdfFilePagesLink(file)) != PDF_OK) return status;
    uint64_t pages = PDF_Page_Tree__Number_Of_Pages(root);
    // The count is read once and may promise more than the tree holds: with a count of 5 and 3
    // reachable pages the loop ends at i = 3, and the result is still PDF_OK.
    for (uint64_t i = 0; i < pages; ++i) {
        PDF_Object_S* page = PDF_Page_Tree__Get_Page(root, i);
        if (!page) break;  // a Count larger than the tree
        // A page that cannot be repaired is left as it was; the others still are.
        PDF_Page__Fix_Usage_Of_Missing_Font_Resources(page, file);
    }
    return PDF_OK;
}
