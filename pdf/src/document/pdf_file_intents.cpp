// The PDF/A output intent of a whole file.
#include "document/pdf_file_intents.h"

#include "document/pdf_catalog.h"
#include "document/pdf_file_pages_internal.h"
#include "document/pdf_page.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_icc.h"
#include "objects/pdf_object.h"

namespace {

// The intent's colour kind and profile object; a kind of 0 and no profile
// when there is no intent or its profile cannot be read.
long ReadIntent(PDF_File_S* file, int* kind, PDF_Object_S** profile) {
    *kind = 0;
    *profile = nullptr;
    // PDF_OK does not mean that an intent was found, so callers must test the profile as well as
    // the status.
    PDF_Object_S* catalog = nullptr;
    long status = PdfFilePagesCatalog(file, &catalog);
    if (status == PDF_OK) status = PdfFilePagesLink(file);
    if (status != PDF_OK) return status;
    uint64_t id = 0;
    status = PDF_Catalog__Get_PdfA_Output_Intent(catalog, nullptr, kind, &id);
    if (status != PDF_OK) return status;
    // The ID is resolved in the main section only, and one that names nothing there leaves the
    // profile null.
    if (id != 0) *profile = PdfXrefTrailerGetObjectById(file->mainSection, id);
    // Keeps the pair consistent: a kind without its profile never leaves here. With kind 3 and ID
    // 12, but no object 12, the answer is kind 0, a null profile and PDF_OK.
    if (!*profile) *kind = 0;
    return PDF_OK;
}

}  // namespace

long PDF_File__Set_PdfA_Output_Intent(PDF_File_S* file, int32_t predefined) {
    PDF_Object_S* catalog = nullptr;
    long status = PdfFilePagesCatalog(file, &catalog);
    if (status != PDF_OK) return status;
    return PDF_Catalog__Set_Predefined_PdfA_Output_Intent(catalog, file, predefined);
}

// Both out values are cleared before the null test, so a caller passing just one of them still
// gets 0 in it along with the error. The ID is handed on as the catalog reports it, without the
// object lookup that ReadIntent makes.
long PDF_File__Get_PdfA_Output_Intent(PDF_File_S* file, int* colourKind, uint64_t* profileId) {
    if (colourKind) *colourKind = 0;
    if (profileId) *profileId = 0;
    if (!colourKind || !profileId) return PDF_ERR_ARGUMENT;
    PDF_Object_S* catalog = nullptr;
    long status = PdfFilePagesCatalog(file, &catalog);
    if (status != PDF_OK) return status;
    if ((status = PdfFilePagesLink(file)) != PDF_OK) return status;
    return PDF_Catalog__Get_PdfA_Output_Intent(catalog, nullptr, colourKind, profileId);
}

int PDF_File__Has_Predefined_PdfA_Output_Intent(PDF_File_S* file, int32_t predefined) {
    int kind = 0;
    PDF_Object_S* profile = nullptr;
    if (ReadIntent(file, &kind, &profile) != PDF_OK || !profile) return 0;
    // Any comparison result other than PDF_ICC_EQUAL, errors included, counts as different.
    return PDF_ICC__Compare_To_Predefined(profile, predefined) == PDF_ICC_EQUAL ? 1 : 0;
}

int PDF_File__Equal_PdfA_Output_Intents(PDF_File_S* file, PDF_File_S* other) {
    int kind = 0, otherKind = 0;
    PDF_Object_S* profile = nullptr;
    PDF_Object_S* otherProfile = nullptr;
    if (ReadIntent(file, &kind, &profile) != PDF_OK || !profile) return 0;
    if (ReadIntent(other, &otherKind, &otherProfile) != PDF_OK || !otherProfile) return 0;
    // The profiles are compared only once both intents are readable and of one kind.
    if (kind != otherKind) return 0;
    return PDF_ICC__Compare(profile, otherProfile) == PDF_ICC_EQUAL ? 1 : 0;
}

long PDF_File__Copy_PdfA_Output_Intent(PDF_File_S* file, PDF_File_S* source) {
    PDF_Object_S* catalog = nullptr;
    PDF_Object_S* sourceCatalog = nullptr;
    long status = PdfFilePagesCatalog(file, &catalog);
    if (status == PDF_OK) status = PdfFilePagesCatalog(source, &sourceCatalog);
    // The copy follows the source's references, so they are linked first.
    if (status == PDF_OK) status = PdfFilePagesLink(source);
    // The target's intent stays untouched until both catalogs are found and both files are linked.
    if (status == PDF_OK) status = PdfFilePagesLink(file);
    if (status != PDF_OK) return status;
    return PDF_Catalog__Copy_PdfA_Output_Intent(catalog, file, sourceCatalog);
}

long PDF_File__Set_Profile_as_DefaultColorspace(PDF_File_S* file, int kind, uint64_t profileId) {
    PDF_Object_S* catalog = nullptr;
    long status = PdfFilePagesCatalog(file, &catalog);
    if (status != PDF_OK) return status;
    if ((status = PdfFilePagesLink(file)) != PDF_OK) return status;
    PDF_Object_S* root = PDF_Catalog__Get_Page_Tree_Object(catalog);
    // A catalog without a page tree root counts as zero pages, so the call succeeds and changes
    // nothing.
    uint64_t pages = root ? PDF_Page_Tree__Number_Of_Pages(root) : 0;
    for (uint64_t i = 0; i < pages; ++i) {
        PDF_Object_S* page = PDF_Page_Tree__Get_Page(root, i);
        if (!page) return PDF_ERR_INDEX;
        status = PDF_Page__Set_Default_Colorspace(page, file, kind, profileId);
        // Pages already done are not rolled back: a failure at index 2 leaves the entries set on
        // pages 0 and 1.
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

long PdfFileCopyCmykIntentToResources(PDF_File_S* file, bool* copied) {
    if (!copied) return PDF_ERR_ARGUMENT;
    *copied = false;
    int kind = 0;
    PDF_Object_S* profile = nullptr;
    // Checked separately because a failure of ReadIntent below is turned into PDF_OK, which would
    // hide a null or locked file from the caller.
    long status = PdfFilePagesCheckFile(file);
    if (status != PDF_OK) return status;
    // A document whose intent cannot be read is left as it is.
    if (ReadIntent(file, &kind, &profile) != PDF_OK || kind != 3 || !profile) return PDF_OK;
    status = PDF_File__Set_Profile_as_DefaultColorspace(file, kind, PDF_Object__ID(profile));
    // Set only after every page succeeded, so after a failure it stays false even if earlier pages
    // were changed.
    if (status == PDF_OK) *copied = true;
    return status;
}

long PDF_File__Set_Page_Colors_To_Intent(PDF_File_S* file, uint64_t page) {
    PDF_Object_S* object = nullptr;
    long status = PdfFilePagesFindPage(file, page, true, &object);
    if (status != PDF_OK) return status;
    int kind = 0;
    PDF_Object_S* profile = nullptr;
    // Unlike PdfFileCopyCmykIntentToResources, an intent that fails to read is reported to the
    // caller here, and any colour kind is applied.
    if ((status = ReadIntent(file, &kind, &profile)) != PDF_OK) return status;
    if (!profile) return PDF_OK;
    return PDF_Page__Set_Default_Colorspace(object, file, kind, PDF_Object__ID(profile));
}
