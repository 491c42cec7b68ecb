// The catalog's outline entries, the file operations behind them, and the
// public entries of outlines and links. Like every public entry, each runs
// inside a guard: nothing throws past it, and an allocation the caller's
// allocator refused during the call answers -7.
#include "document/pdf_catalog.h"
#include "document/pdf_catalog_internal.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "outline/pdf_outline.h"
#include "pdf_api_guard.h"
#include "pdf_open_document.h"
#include "support/pdf_message.h"

namespace {

// The root a catalog operation works on: the current one for mode 2, a new
// registered empty one for mode 1 or a document without outlines.
long ChooseRoot(PDF_Object_S* catalog, PDF_File_S* file, int mode, PDF_Object_S** root) {
    *root = PDF_Catalog__Get_Outlines_Object(catalog);
    if (*root && mode == 2) return PDF_OK;
    if (*root && mode != 1) return PDF_ERR_OUTLINE_NAMED_DEST;
    // The new root is registered but not yet named by the catalog; PointCatalog does that after
    // the items are in. In mode 1 an existing root therefore stays current until then.
    PDF_Dictionary_S* entries = nullptr;
    long status = PDF_Dictionary__New(&entries, file);
    if (status != PDF_OK) return status;
    return PdfXrefTrailerRegisterData(file, PDF_DATA_DICTIONARY, entries, PDF_DATA_DICTIONARY,
                                      root);
}

// Outlines leads to the root used, when it is not the current one already.
long PointCatalog(PDF_Dictionary_S* catalogEntries, PDF_Object_S* catalog, PDF_File_S* file,
                  PDF_Object_S* root) {
    // They are equal in mode 2, where the root came from the catalog, so nothing is written; a new
    // root goes into the Outlines entry.
    if (PDF_Catalog__Get_Outlines_Object(catalog) == root) return PDF_OK;
    return PDF_Dictionary__Add_Reference(catalogEntries, file, "Outlines", root);
}

// The catalog of an unlocked file (-500 null file, -240 locked, -72 none).
long FileCatalog(PDF_File_S* file, PDF_Object_S** catalog) {
    *catalog = nullptr;
    if (!file) return PDF_ERR_ARGUMENT;
    // The lock is checked before the catalog is looked up, and a file without a main section
    // counts as one without a catalog.
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    *catalog =
        file->mainSection ? PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection) : nullptr;
    return *catalog ? PDF_OK : PDF_ERR_NO_CATALOG;
}

}  // namespace

// ChooseRoot picks the root, the XML reader hangs its items there, and PointCatalog then links it.
// The catalog's dictionary is fetched first because that last step writes to it; without it, items
// would be built under a root that could not be linked.
long PDF_Catalog__Add_Outlines(PDF_Object_S* catalog, PDF_File_S* file, PDF_Callback_Read read,
                               void* readUser, int64_t pageOffset, int mode) {
    PDF_Dictionary_S* entries = PdfCatalogDictionary(catalog);
    if (!entries) return PDF_ERR_CATALOG;
    if (!file || !read) return PDF_ERR_ARGUMENT;
    PDF_Object_S* root = nullptr;
    long status = ChooseRoot(catalog, file, mode, &root);
    if (status != PDF_OK) return status;
    status = PDF_Outline__Add_From_XML(root, catalog, file, read, readUser, pageOffset);
    // Items made before a failure stay, so the root they hang on is linked either way.
    long linked = PointCatalog(entries, catalog, file, root);
    return status != PDF_OK ? status : linked;
}

// Takes the same path as PDF_Catalog__Add_Outlines with one item in place of XML, and likewise
// links the root even when adding the item failed.
long PDF_Catalog__Add_Outline(PDF_Object_S* catalog, PDF_File_S* file,
                              const PDF_Outline_Item_S* item, int mode) {
    PDF_Dictionary_S* entries = PdfCatalogDictionary(catalog);
    if (!entries) return PDF_ERR_CATALOG;
    if (!file || !item) return PDF_ERR_ARGUMENT;
    PDF_Object_S* root = nullptr;
    long status = ChooseRoot(catalog, file, mode, &root);
    if (status != PDF_OK) return status;
    status = PDF_Outline__Add_Outline(root, catalog, file, item);
    long linked = PointCatalog(entries, catalog, file, root);
    return status != PDF_OK ? status : linked;
}

long PDF_Catalog__Write_Outlines(PDF_Object_S* catalog, PDF_File_S* file, PDF_Callback_Write write,
                                 void* writeUser) {
    if (!PdfCatalogDictionary(catalog)) return PDF_ERR_CATALOG;
    if (!file || !file->memory) return PDF_ERR_NO_ALLOC;
    if (!write) return PDF_ERR_ARGUMENT;
    PDF_Object_S* root = PDF_Catalog__Get_Outlines_Object(catalog);
    // Having no outline is an error here, unlike in PDF_Catalog__Fix_Missing_Outlines_Count,
    // because there is nothing to write.
    if (!root) {
        // An entry that is present but gave no root could not be resolved, which calls for another
        // message than a missing entry.
        const bool named = PDF_Dictionary__Get_Value(PdfCatalogDictionary(catalog), "Outlines");
        PDF_Message_Set(file->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR, "%s",
                        named ? "The catalog's Outlines entry does not refer to an object the "
                                "file holds."
                              : "The document has no outline: its catalog has no Outlines entry.");
        return PDF_ERR_ARGUMENT;
    }
    return PDF_Outline__Write_To_XML(root, catalog, file, write, writeUser);
}

// Without an outline there is no count to repair, so the answer is PDF_OK.
long PDF_Catalog__Fix_Missing_Outlines_Count(PDF_Object_S* catalog, PDF_File_S* file) {
    PDF_Object_S* root = PDF_Catalog__Get_Outlines_Object(catalog);
    return root ? PDF_Outline__Fix_Missing_Count(root, file) : PDF_OK;
}

// The guard is given the target document alone, so the source is checked by hand inside it: that
// its handle is alive, that its file is unlocked, and that its allocator refused nothing.
long PDF_Document_Copy_Outlines(PDF_Document_S* document, PDF_Document_S* source,
                                int64_t page_offset) {
    if (!document || !source) return PDF_ERR_ARGUMENT;
    return PdfGuardedOnFile(document, PDF_ERR_BAD_HANDLE, [&](PDF_File_S* file) {
        if (!PdfDocumentAlive(source)) return PDF_ERR_ARGUMENT;
        PDF_File_S* from = PdfDocumentFile(source);
        if (!file || !from) return PDF_ERR_ARGUMENT;
        long status = PdfFileCheckLock(file);
        if (status == PDF_OK) status = PdfFileCheckLock(from);
        if (status != PDF_OK) return status;
        PDF_Object_S* sourceCatalog =
            from->mainSection ? PDF_Xref_Trailer__Get_Catalog_Object(from->mainSection) : nullptr;
        if (!PdfCatalogDictionary(sourceCatalog)) return PDF_ERR_NO_CATALOG;
        PDF_Object_S* outlines = PDF_Catalog__Get_Outlines_Object(sourceCatalog);
        // A source without an outline has nothing to copy and leaves the target unchanged.
        if (!outlines) return PDF_OK;
        // The source's page tree is needed to turn destinations into page indexes, which
        // page_offset then shifts: source index 3 with offset 10 leads to target index 13.
        PDF_Object_S* tree = PDF_Catalog__Get_Page_Tree_Object(sourceCatalog);
        if (!tree) return PDF_ERR_NO_CATALOG;
        // Taken before the copy and compared after it, this count shows refusals by the source's
        // allocator. If it goes from 2 to 3, the answer is PDF_ERR_OUT_OF_MEMORY, whatever status
        // the copy returned.
        uint64_t refusals = PdfDocumentAllocationRefusals(source);
        status = PDF_Outline__Copy_And_Transfer(outlines, tree, from, file, page_offset);
        return PdfDocumentAllocationRefusals(source) != refusals ? PDF_ERR_OUT_OF_MEMORY : status;
    });
}

// FileCatalog answers for a null or locked file before the catalog is touched; a null read
// callback is caught further down, in PDF_Catalog__Add_Outlines.
long PDF_Document_Add_Outlines(PDF_Document_S* document, PDF_Callback_Read read, void* read_user,
                               int64_t page_offset, long mode) {
    return PdfGuardedOnFile(document, PDF_ERR_BAD_HANDLE, [&](PDF_File_S* file) {
        PDF_Object_S* catalog = nullptr;
        long status = FileCatalog(file, &catalog);
        if (status != PDF_OK) return status;
        return PDF_Catalog__Add_Outlines(catalog, file, read, read_user, page_offset,
                                         static_cast<int>(mode));
    });
}

// A null item is refused by PDF_Catalog__Add_Outline, after the lock and the catalog have been
// checked, so the statuses of those come first.
long PDF_Document_Add_Outline(PDF_Document_S* document, const PDF_Outline_Item_S* item, long mode) {
    return PdfGuardedOnFile(document, PDF_ERR_BAD_HANDLE, [&](PDF_File_S* file) {
        PDF_Object_S* catalog = nullptr;
        long status = FileCatalog(file, &catalog);
        if (status != PDF_OK) return status;
        return PDF_Catalog__Add_Outline(catalog, file, item, static_cast<int>(mode));
    });
}

long PDF_Document_Write_Outlines(PDF_Document_S* document, PDF_Callback_Write write,
                                 void* write_user) {
    return PdfGuardedOnFile(document, PDF_ERR_BAD_HANDLE, [&](PDF_File_S* file) {
        PDF_Object_S* catalog = nullptr;
        long status = FileCatalog(file, &catalog);
        if (status != PDF_OK) return status;
        return PDF_Catalog__Write_Outlines(catalog, file, write, write_user);
    });
}

// An unlocked file with a catalog but no outline answers PDF_OK and is left unchanged.
long PDF_Document_Fix_Missing_Outlines_Count(PDF_Document_S* document) {
    return PdfGuardedOnFile(document, PDF_ERR_BAD_HANDLE, [&](PDF_File_S* file) {
        PDF_Object_S* catalog = nullptr;
        long status = FileCatalog(file, &catalog);
        if (status != PDF_OK) return status;
        return PDF_Catalog__Fix_Missing_Outlines_Count(catalog, file);
    });
}

// The base is added to the page an annotation sits on and to the target of internal links, so XML
// written for pages appended behind 10 others can keep its own numbers with a base of 10.
long PDF_Document_Add_Annotations(PDF_Document_S* document, PDF_Callback_Read read, void* read_user,
                                  int64_t page_base) {
    return PdfGuardedOnFile(document, PDF_ERR_BAD_HANDLE, [&](PDF_File_S* file) {
        PDF_Object_S* catalog = nullptr;
        long status = FileCatalog(file, &catalog);
        if (status != PDF_OK) return status;
        return PDF_Annotation__Add_From_XML(catalog, file, read, read_user, page_base);
    });
}
