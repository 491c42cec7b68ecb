// Copying a page from another document: the page with everything it refers
// to, its optional-content groups with the state they start in at the
// source, and its associated files.
#include <algorithm>

#include "document/pdf_catalog.h"
#include "document/pdf_file_pages.h"
#include "document/pdf_file_pages_internal.h"
#include "document/pdf_page.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_image.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"

namespace {

PDF_Dictionary_S* DictionaryOf(PDF_Object_S* object) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_DICTIONARY));
}

// The dictionary of an XObject (a stream's dictionary).
PDF_Dictionary_S* XobjectDictionary(PDF_Object_S* object) {
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
    return stream ? PDF_Stream__Dictionary(stream) : DictionaryOf(object);
}

bool HasType(PDF_Object_S* object, const char* type) {
    PDF_Name_S* name = PDF_Dictionary__Type(DictionaryOf(object));
    return name && PDF_Name__Compare(name, type) == 0;
}

// The version rules: the limit takes the source's version (a source of 1.1
// only where a limit is set), the header rises to the source's.
void TakeVersion(PDF_File_S* file, const PDF_File_S* source) {
    uint8_t code = source->version;
    if (code != 0 && (code != 1 || file->versionLimit != 0))
        file->versionLimit = std::max(file->versionLimit, code);
    file->version = std::max(file->version, code);
}

// The copy of the page, registered with every object it refers to.
long CopyPage(PDF_File_S* file, PDF_Object_S* sourcePage, PDF_Object_S** out) {
    PDF_Object_S* copy = nullptr;
    long status = PDF_Object__New_Copy(&copy, file, true, sourcePage, PDF_COPY_PLAIN);
    long finished = PDF_Object__Finish_Copy(sourcePage);
    // Also below a page whose mark is already clear: the objects below it may
    // still name copies a failed copy freed.
    if (finished == PDF_OK)
        finished = PDF_Data_Object__Finish_Copy(PDF_Object__Get_Data(sourcePage));
    if (status == PDF_OK) status = finished;
    if (status != PDF_OK) {
        if (copy) PDF_Object__Delete(&copy, file, PDF_DELETE_COLLECT);
        return status;
    }
    status = PDF_Page__Disable_Link_Annotations(copy, file);
    if (status == PDF_OK) status = PDF_Xref_Trailer__Add_Object(file->mainSection, file, copy);
    if (status != PDF_OK) {
        PDF_Object__Delete(&copy, file, PDF_DELETE_COLLECT);
        return status;
    }
    // Every copied object joins the table as it is, shared copies once. On
    // failure the copies not yet in the table are reachable only through the
    // page: taking the page out collects them with those already added.
    status = PDF_Object__Add_Referenced_To_Xref(copy, file, 2);
    // The marks of what the walk reached, not of every object the document
    // holds: a document built page by page would clear them all for each.
    if (PDF_Object__Clear_Access_Reached(copy, file) != PDF_OK) PdfFilePagesClearMarks(file);
    if (status != PDF_OK) {
        PDF_Xref_Trailer__Remove_Object(file->mainSection, file, copy);
        return status;
    }
    *out = copy;
    return PDF_OK;
}

struct Carry {
    PDF_File_S* file;
    PDF_Object_S* catalog;
    PDF_Object_S* sourceCatalog;
};

long CarryGroup(const Carry& carry, PDF_Object_S* copy, PDF_Object_S* source) {
    if (!copy || !source || !HasType(copy, "OCG")) return PDF_OK;
    bool off = PDF_Catalog__Get_OCG_Initial_Off(carry.sourceCatalog, source) == 1;
    return PDF_Catalog__Add_OCG(carry.catalog, copy, off, carry.file);
}

// The groups of an OC entry in pairs: an OCG itself, or each OCG of an
// OCMD's OCGs (one reference or an array of them).
long CarryMembership(const Carry& carry, PDF_Object_S* copy, PDF_Object_S* source) {
    if (!copy || !source) return PDF_OK;
    if (HasType(copy, "OCG")) return CarryGroup(carry, copy, source);
    if (!HasType(copy, "OCMD")) return PDF_OK;
    PDF_Data_Object_S* copied = PDF_Dictionary__Get_Value(DictionaryOf(copy), "OCGs");
    PDF_Data_Object_S* original = PDF_Dictionary__Get_Value(DictionaryOf(source), "OCGs");
    if (PDF_Data_Object__Type(copied) == PDF_DATA_REFERENCE)
        return CarryGroup(carry, PDF_Data_Object__Get_Referenced_Object(copied),
                          PDF_Data_Object__Get_Referenced_Object(original));
    auto* copies =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(copied, PDF_DATA_ARRAY));
    auto* originals = static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(original, PDF_DATA_ARRAY));
    if (!copies || !originals) return PDF_OK;
    PDF_Array_Element_S* s = originals->first;
    for (PDF_Array_Element_S* c = copies->first; c && s; c = c->next, s = s->next) {
        long status = CarryGroup(carry, PDF_Data_Object__Get_Referenced_Object(c->value),
                                 PDF_Data_Object__Get_Referenced_Object(s->value));
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

long CarryXObject(const Carry& carry, PDF_Object_S* copy, PDF_Object_S* source) {
    if (!copy || !source) return PDF_OK;
    PDF_Data_Object_S* oc = PDF_Dictionary__Get_Value(XobjectDictionary(copy), "OC");
    if (!oc) return PDF_OK;
    PDF_Data_Object_S* sourceOc = PDF_Dictionary__Get_Value(XobjectDictionary(source), "OC");
    return CarryMembership(carry, PDF_Data_Object__Get_Referenced_Object(oc),
                           PDF_Data_Object__Get_Referenced_Object(sourceOc));
}

long CarryOptionalContent(const Carry& carry, PDF_File_S* source, PDF_Object_S* copy,
                          PDF_Object_S* sourcePage) {
    PDF_Page_Properties_S properties{};
    long status = PDF_Page__Get_Properties(copy, carry.file, &properties);
    for (uint64_t i = 0; status == PDF_OK && i < properties.imageCount; ++i) {
        uint64_t copyId = 0, sourceId = 0;
        PDF_Image_Properties_S image{};
        PDF_Stream_Properties_S stream{};
        status =
            PDF_Page__Get_Image_Properties(copy, carry.file, i, &copyId, &image, &stream, nullptr);
        if (status == PDF_OK)
            status = PDF_Page__Get_Image_Properties(sourcePage, source, i, &sourceId, &image,
                                                    &stream, nullptr);
        if (status == PDF_OK)
            status =
                CarryXObject(carry, PdfXrefTrailerGetObjectById(carry.file->mainSection, copyId),
                             PdfXrefTrailerGetObjectById(source->mainSection, sourceId));
    }
    for (uint64_t i = 0; status == PDF_OK && i < properties.formCount; ++i) {
        PDF_Object_S* copyForm = nullptr;
        PDF_Object_S* sourceForm = nullptr;
        status = PDF_Page__Get_Form(copy, carry.file, i, &copyForm, nullptr);
        if (status == PDF_OK)
            status = PDF_Page__Get_Form(sourcePage, source, i, &sourceForm, nullptr);
        if (status == PDF_OK) status = CarryXObject(carry, copyForm, sourceForm);
    }
    return status;
}

// Associated files the embedded files do not hold yet join them.
long CarryAssociatedFiles(PDF_File_S* file, PDF_Object_S* catalog, PDF_Object_S* copy) {
    PDF_Array_S* files = PDF_Page__Get_Associated_Files(copy);
    for (PDF_Array_Element_S* e = files ? files->first : nullptr; e; e = e->next) {
        PDF_Object_S* filespec = PDF_Data_Object__Get_Referenced_Object(e->value);
        if (!PDF_Filespec__Get_Name(filespec)) continue;
        long status = PDF_Catalog__Add_Embedded_File(catalog, file, filespec);
        if (status != PDF_OK && status != -37) return status;  // -37: there already
    }
    return PDF_OK;
}

}  // namespace

long PDF_File__Copy_Page(PDF_File_S* file, uint64_t position, PDF_File_S* source,
                         uint64_t sourceIndex) {
    if (!file || !source) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status == PDF_OK) status = PdfFileCheckLock(source);
    if (status != PDF_OK) return status;
    TakeVersion(file, source);
    PDF_Object_S* catalog =
        file->mainSection ? PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection) : nullptr;
    PDF_Object_S* sourceCatalog =
        source->mainSection ? PDF_Xref_Trailer__Get_Catalog_Object(source->mainSection) : nullptr;
    if (!catalog || !sourceCatalog) return PDF_ERR_NO_CATALOG;
    PDF_Object_S* sourceRoot = PDF_Catalog__Get_Page_Tree_Object(sourceCatalog);
    PDF_Object_S* root = PDF_Catalog__Get_Page_Tree_Object(catalog);
    if (!sourceRoot || !root) return PDF_ERR_NO_PAGE_TREE;
    if ((status = PdfFilePagesLink(source)) != PDF_OK) return status;
    if ((status = PdfFilePagesLink(file)) != PDF_OK) return status;
    status =
        PDF_Page_Tree__Pass_Inheritables(sourceRoot, source, nullptr, nullptr, nullptr, nullptr);
    if (status != PDF_OK) return status;
    PDF_Object_S* sourcePage = PDF_Page_Tree__Get_Page(sourceRoot, sourceIndex);
    if (!sourcePage) return PDF_ERR_INDEX;
    PDF_Object_S* copy = nullptr;
    if ((status = CopyPage(file, sourcePage, &copy)) != PDF_OK) return status;
    if ((status = PDF_Page_Tree__Add_Page(root, file, copy, position)) != PDF_OK) return status;
    status = CarryOptionalContent(Carry{file, catalog, sourceCatalog}, source, copy, sourcePage);
    if (status == PDF_OK) status = CarryAssociatedFiles(file, catalog, copy);
    return status;
}
