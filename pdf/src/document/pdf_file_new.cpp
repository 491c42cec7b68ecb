// An empty document, and the lookups over the file's sections.
#include "document/pdf_file_new.h"

#include <climits>
#include <initializer_list>

#include "document/pdf_catalog.h"
#include "document/pdf_catalog_internal.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"
#include "file/pdf_file_header.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"

namespace {

// Visits the registered objects, then the table entries in use, of one
// section until `visit` returns true; answers that object. Entries inside
// object streams are read first, so they are counted like the others; not
// while the file is locked, since their object stream cannot be deciphered.
template <typename Visit>
PDF_Object_S* VisitSection(PDF_File_S* file, PDF_Xref_Trailer_S* section, Visit visit) {
    if (!section) return nullptr;
    bool locked = PdfFileCheckLock(file) != PDF_OK;
    for (size_t i = 0; i < section->count; ++i)
        if (section->objects[i] && visit(section->objects[i])) return section->objects[i];
    PDF_Xref_S* table = section->xref;
    for (PDF_Xref_Subsection_S* s = table ? table->first : nullptr; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next) {
            if (e->type == PDF_XREF_COMPRESSED &&
                (locked || PdfXrefEntryReadFromObjectStream(table, e) != PDF_OK))
                continue;
            if (e->type != PDF_XREF_IN_USE || !e->object) continue;
            if (visit(e->object)) return e->object;
        }
    return nullptr;
}

template <typename Visit>
PDF_Object_S* VisitFile(PDF_File_S* file, Visit visit) {
    if (PDF_Object_S* found = VisitSection(file, file->mainSection, visit)) return found;
    return VisitSection(file, file->firstPageSection, visit);
}

// The catalog as a dictionary object, and its page tree root.
long PageTree(PDF_File_S* file, PDF_Object_S** tree) {
    *tree = nullptr;
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    if (!catalog || PDF_Object__Data_Type(catalog) != PDF_DATA_DICTIONARY)
        return PdfCatalogRefused(file, catalog, "finding its pages");
    PDF_Object_S* root = PDF_Catalog__Get_Page_Tree_Object(catalog);
    if (!root || PDF_Object__Data_Type(root) != PDF_DATA_DICTIONARY) return PDF_ERR_PAGE_TREE;
    *tree = root;
    return PDF_OK;
}

// The embedded file stream a file specification names.
PDF_Object_S* EmbeddedStream(PDF_Object_S* filespec) {
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(filespec), PDF_DATA_DICTIONARY));
    auto* files = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, "EF"), PDF_DATA_DICTIONARY));
    for (const char* key : {"UF", "F", "DOS", "Mac", "Unix"}) {
        PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(files, key);
        if (value) return PDF_Data_Object__Get_Referenced_Object(value);
    }
    return nullptr;
}

// Builds the parts of an empty document into a fresh record.
long BuildEmpty(PDF_File_S* file) {
    file->version = PDF_VERSION_1_4;
    PDF_Object_S* tree = nullptr;
    PDF_Object_S* catalog = nullptr;
    long status = PDF_Page_Tree__New(&tree, file, nullptr);
    if (status == PDF_OK) status = PDF_Catalog__New(&catalog, file, tree);
    // The blank object list of a new record gives way to a section with a
    // table and a trailer.
    PDF_Xref_Trailer_S* section = nullptr;
    if (status == PDF_OK) status = PDF_Xref_Trailer__New_Empty(&section, file, catalog, true);
    if (status == PDF_OK) {
        status = PDF_Xref_Trailer__Delete(&file->mainSection, file);
        file->mainSection = section;
        section = nullptr;
    }
    if (status == PDF_OK) {
        status = PDF_Xref_Trailer__Add_Object(file->mainSection, file, catalog);
        if (status == PDF_OK) catalog = nullptr;
    }
    if (status == PDF_OK) {
        status = PDF_Xref_Trailer__Add_Object(file->mainSection, file, tree);
        if (status == PDF_OK) tree = nullptr;
    }
    if (status == PDF_OK) {
        file->referencesLinked = true;
        return PDF_OK;
    }
    // The section owns what was registered and its trailer refers to the
    // catalog, so it goes before the objects left over; the catalog refers to
    // the tree, so it goes before the tree.
    if (section) PDF_Xref_Trailer__Delete(&section, file);
    if (file->mainSection) PDF_Xref_Trailer__Delete(&file->mainSection, file);
    if (catalog) PDF_Object__Delete(&catalog, file, PDF_DELETE_RELEASE);
    if (tree) PDF_Object__Delete(&tree, file, PDF_DELETE_RELEASE);
    return status;
}

}  // namespace

long PDF_File__New(PDF_File_S** out, PDF_Memory_S* memory, PDF_Message_S* message) {
    if (!out) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    if (!memory) return PDF_ERR_ARGUMENT;
    PDF_File_S* file = nullptr;
    long status = PdfFileNewRecord(&file, memory, message);
    if (status != PDF_OK) return status;
    status = BuildEmpty(file);
    if (status != PDF_OK) {
        PDF_File__Delete(&file);
        return status;
    }
    *out = file;
    return PDF_OK;
}

PDF_Object_S* PDF_File__Object_from_ID(PDF_File_S* file, uint64_t id) {
    if (!file || id == 0) return nullptr;
    if (PDF_Object_S* found = PdfXrefTrailerGetObjectById(file->mainSection, id)) return found;
    return PdfXrefTrailerGetObjectById(file->firstPageSection, id);
}

PDF_Object_S* PdfFileFindObjectOfType(PDF_File_S* file, uint64_t n, int32_t kind) {
    if (!file) return nullptr;
    uint64_t seen = 0;
    return VisitFile(file, [&](PDF_Object_S* object) {
        return PDF_Object__Type(object) == kind && seen++ == n;
    });
}

PDF_Object_S* PdfFileFindStream(PDF_File_S* file, uint64_t id) {
    PDF_Object_S* object = PDF_File__Object_from_ID(file, id);
    if (object && PDF_Object__Type(object) == PDF_OBJECT_FILESPEC) object = EmbeddedStream(object);
    return object && PDF_Object__Data_Type(object) == PDF_DATA_STREAM ? object : nullptr;
}

long PDF_File__Number_Of_Pages(PDF_File_S* file, uint64_t* count) {
    if (count) *count = 0;
    if (!file || !count) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status == PDF_OK) status = PdfFileRepairPageTree(file);
    PDF_Object_S* tree = nullptr;
    if (status == PDF_OK) status = PageTree(file, &tree);
    if (status == PDF_OK) *count = PDF_Page_Tree__Number_Of_Pages(tree);
    return status;
}

long PDF_File__Number_Of_Images(PDF_File_S* file) {
    if (!file) return 0;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    long images = 0;
    VisitFile(file, [&](PDF_Object_S* object) {
        if (PDF_Object__Type(object) == PDF_OBJECT_IMAGE && images < LONG_MAX) ++images;
        return false;
    });
    return images;
}

long PDF_File__Get_Version(PDF_File_S* file, uint8_t* code) {
    if (!file || !code) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status == PDF_OK) *code = file->version;
    return status;
}

long PDF_File__Fix(PDF_File_S* file, PDF_Read_Data_S* /*source*/) {
    if (!file) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status == PDF_OK) status = PdfFileRepairPageTree(file);
    PDF_Object_S* tree = nullptr;
    if (status == PDF_OK) status = PageTree(file, &tree);
    return status;
}
