// Changing the catalog: deleting a page with what points to it, embedded and
// associated files, the portfolio marker, page labels, tagging, the XMP
// metadata stream and private data.
#include "document/pdf_catalog.h"
#include "document/pdf_catalog_internal.h"
#include "document/pdf_name_tree.h"
#include "document/pdf_page.h"
#include "document/pdf_page_labels.h"
#include "document/pdf_page_tree.h"
#include "document/pdf_structure_tree.h"
#include "document/pdf_threads.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "metadata/pdf_xmp.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "outline/pdf_outline.h"
#include "streams/pdf_stream.h"

namespace {

// What a deleted page loses of its own entries: Thumb, B, Dur, Trans, Annots
// with AA, Metadata.
constexpr uint32_t kDeletedPageEntries = PDF_PAGE_DELETE_THUMB | PDF_PAGE_DELETE_BEADS |
                                         PDF_PAGE_DELETE_DUR | PDF_PAGE_DELETE_TRANS |
                                         PDF_PAGE_DELETE_ANNOTS | PDF_PAGE_DELETE_METADATA;

// The structure tree root a catalog without an indirect one gets: the
// entries of a direct root moved into a new object, or a fresh root.
long NewStructTreeRoot(PDF_Dictionary_S* root, PDF_File_S* file) {
    PDF_Dictionary_S* dictionary = nullptr;
    long status = PDF_Dictionary__New(&dictionary, file);
    if (status != PDF_OK) return status;
    // The value is read without following references, so this is non-null just for a dictionary
    // written straight into the catalog. An absent entry or one of another kind gives null and
    // leads to a fresh root.
    auto* direct = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Dictionary__Get_Value(root, "StructTreeRoot"), PDF_DATA_DICTIONARY));
    // Moving keeps whatever the direct root already held, its Type entry included, so Type is
    // written just for a fresh root.
    status = direct ? PDF_Dictionary__Move_Entries(dictionary, direct, file)
                    : PDF_Dictionary__Add_Name(dictionary, file, "Type", "StructTreeRoot");
    if (status != PDF_OK) {
        PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE);
        return status;
    }
    PDF_Object_S* object = nullptr;
    status = PdfXrefTrailerRegisterData(file, PDF_DATA_DICTIONARY, dictionary, PDF_DATA_DICTIONARY,
                                        &object);
    if (status != PDF_OK) return status;
    // The entries have to be in the registered object by now, because the reference is stored
    // under the same key that held the direct dictionary.
    status = PDF_Dictionary__Add_Reference(root, file, "StructTreeRoot", object);
    if (status != PDF_OK) {
        // The direct root gets its entries back; the emptied object refers to
        // nothing, so deleting it reaches no other object.
        if (direct) PDF_Dictionary__Move_Entries(direct, dictionary, file);
        PDF_Xref_Trailer__Remove_Object(file->mainSection, file, object);
    }
    return status;
}

// The page's structure elements; a tree left empty leaves the catalog.
long DeleteStructure(PDF_Dictionary_S* root, PDF_Object_S* catalog, PDF_File_S* file,
                     PDF_Object_S* page) {
    // A catalog without a usable structure tree has nothing to clean, so the null result below
    // counts as success and the page deletion goes on.
    PDF_Dictionary_S* tree = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Object__Get_Data(PDF_Catalog__Get_StructTree(catalog)), PDF_DATA_DICTIONARY));
    if (!tree) return PDF_OK;
    bool empty = false;
    long status = PDF_Struct_Tree_Dictionary__Delete_Page(tree, file, page, &empty);
    // The flag is trusted just after a successful deletion. A failed one leaves StructTreeRoot in
    // place, whatever the tree still holds.
    if (status == PDF_OK && empty)
        status = PDF_Dictionary__Delete_Entry(root, file, "StructTreeRoot", PDF_DELETE_RELEASE);
    return status;
}

}  // namespace

// Gives the F string of a file specification, following a reference to it. The check is on the
// kind recorded for the object, not on a Type entry in its dictionary. The result is null for
// another kind of object, for a missing F and for an F that is no string;
// PDF_Catalog__Add_Embedded_File turns that null into an argument error.
const char* PDF_Filespec__Get_Name(PDF_Object_S* filespec) {
    if (PDF_Object__Type(filespec) != PDF_OBJECT_FILESPEC) return nullptr;
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(filespec), PDF_DATA_DICTIONARY));
    auto* name = static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, "F"), PDF_DATA_STRING));
    return name ? reinterpret_cast<const char*>(PDF_String__Get(name)) : nullptr;
}

// Clears what points to the page, then takes the page out of the tree. The cleaning steps
// recognise the page by its object, while the last step uses the index again, so nothing in
// between may add, remove or reorder pages. Each step runs just when the ones before it succeeded,
// and the first error is returned.
long PDF_Catalog__Delete_Page(PDF_Object_S* catalog, PDF_File_S* file, uint64_t index) {
    if (!catalog || !file) return PDF_ERR_ARGUMENT;
    PDF_Object_S* page = PDF_Catalog__Get_Page_Object(catalog, index);
    if (!page) return PDF_ERR_INDEX;
    PDF_Dictionary_S* root = PdfCatalogDictionary(catalog);
    if (!root) return PdfCatalogRefused(file, catalog, "deleting a page");
    long status = PDF_OK;
    // OpenAction may hold a destination or an action. It is dropped just when it leads to this
    // page; one that opens another page stays.
    if (PDF_Action_Destination__Goes_To_Page(PDF_Dictionary__Get_Value(root, "OpenAction"), page))
        status = PDF_Dictionary__Delete_Entry(root, file, "OpenAction", PDF_DELETE_RELEASE);
    if (status == PDF_OK) status = PDF_Page__Delete_Properties(page, file, kDeletedPageEntries);
    // Names, outlines and threads are optional in a catalog, so a null from any of these lookups
    // skips that step and leaves the status as it was.
    if (status == PDF_OK)
        if (PDF_Dictionary_S* names = PDF_Catalog__Get_Names_Dictionary(catalog))
            status = PDF_Names_Dictionary__Delete_Page(names, file, page);
    if (status == PDF_OK)
        if (PDF_Object_S* outlines = PDF_Catalog__Get_Outlines_Object(catalog))
            status = PDF_Outline__Delete_Page(outlines, file, page);
    if (status == PDF_OK)
        if (PDF_Object_S* threads = PDF_Catalog__Get_Threads_Object(catalog))
            status = PDF_Threads__Delete_Page(threads, file, page);
    if (status == PDF_OK) status = DeleteStructure(root, catalog, file, page);
    // The tree comes last: the steps above still need the page object, and an error in one of them
    // returns with the page still in the document.
    if (status == PDF_OK)
        status =
            PDF_Page_Tree__Delete_Page(PDF_Catalog__Get_Page_Tree_Object(catalog), file, index);
    return status;
}

// Enters the file specification in the catalog's Names dictionary under its own F string. The name
// is fetched before Names is touched, so a specification without a usable name is refused with the
// catalog unchanged.
long PDF_Catalog__Add_Embedded_File(PDF_Object_S* catalog, PDF_File_S* file,
                                    PDF_Object_S* filespec) {
    if (!catalog) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* root = PdfCatalogDictionary(catalog);
    if (!root) return PdfCatalogRefused(file, catalog, "embedding a file");
    if (!file || !filespec) return PDF_ERR_ARGUMENT;
    const char* name = PDF_Filespec__Get_Name(filespec);
    if (!name) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* names = PDF_Catalog__Get_Names_Dictionary(catalog);
    // A Names dictionary is made just when the lookup finds none, and the new one is empty and
    // direct in the catalog.
    long status = names ? PDF_OK : PdfCatalogTakeOrAddDictionary(root, file, "Names", &names);
    if (status != PDF_OK) return status;
    return PDF_Names_Dictionary__Add_FileSpec(names, file, name, filespec);
}

// Appends a reference to the file specification to the AF array, making the array on first use.
// There is no search for an earlier reference, so adding the same specification twice lists it
// twice.
long PDF_Catalog__Add_Associated_File(PDF_Object_S* catalog, PDF_File_S* file,
                                      PDF_Object_S* filespec) {
    if (!catalog) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* root = PdfCatalogDictionary(catalog);
    if (!root) return PdfCatalogRefused(file, catalog, "associating a file with the document");
    if (!file || !filespec) return PDF_ERR_ARGUMENT;
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(root, "AF");
    // An AF of another kind is reported as an error here. Going straight to
    // PdfCatalogTakeOrAddArray would replace it with an empty array and lose its content.
    if (value) {
        auto* array = static_cast<PDF_Array_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
        return array ? PDF_Array__Add_Reference(array, file, filespec) : PDF_ERR_CATALOG;
    }
    PDF_Array_S* array = nullptr;
    long status = PdfCatalogTakeOrAddArray(root, file, "AF", &array);
    return status == PDF_OK ? PDF_Array__Add_Reference(array, file, filespec) : status;
}

// The entry itself is the marker, so an empty Collection dictionary is enough and the pointer to
// it is not used further. A dictionary already there is kept with its entries, which makes a
// repeated call harmless. The third parameter is ignored.
long PDF_Catalog__Add_Collection(PDF_Object_S* catalog, PDF_File_S* file, void*) {
    if (!catalog) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* root = PdfCatalogDictionary(catalog);
    if (!root) return PdfCatalogRefused(file, catalog, "making a portfolio");
    if (!file) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* collection = nullptr;
    return PdfCatalogTakeOrAddDictionary(root, file, "Collection", &collection);
}

long PDF_Catalog__Add_Page_Labels(PDF_Object_S* catalog, PDF_File_S* file,
                                  const PDF_Page_Label_S* labels, uint64_t count) {
    PDF_Dictionary_S* root = PdfCatalogDictionary(catalog);
    if (!root) return PdfCatalogRefused(file, catalog, "setting page labels");
    if (!file) return PDF_ERR_ARGUMENT;
    // A count of zero means no labels at all: the entry is removed and the labels pointer is not
    // read, so it may be null in that case.
    if (count == 0) {
        return PDF_Dictionary__Delete_Entry(root, file, "PageLabels", PDF_DELETE_RELEASE);
    }
    PDF_Dictionary_S* dictionary = nullptr;
    // The new dictionary is complete before the catalog is changed, so labels that cannot be built
    // leave the existing PageLabels as they were.
    long status = PDF_Page_Labels__New(&dictionary, file, labels, count);
    if (status != PDF_OK) return status;
    return PdfDictionaryAddTyped(root, file, "PageLabels", PDF_DATA_DICTIONARY, dictionary);
}

long PDF_Catalog__Add_Tagging(PDF_Object_S* catalog, PDF_File_S* file) {
    PDF_Dictionary_S* root = PdfCatalogDictionary(catalog);
    if (!root) return PdfCatalogRefused(file, catalog, "tagging the document");
    if (!file) return PDF_ERR_ARGUMENT;
    // On before anything else: the switch stays on even when a step fails.
    file->tagging = true;
    PDF_Dictionary_S* markInfo = nullptr;
    if (PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(root, "MarkInfo")) {
        markInfo = static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_DICTIONARY));
        // A MarkInfo that is present but no dictionary stops the call, whereas the helper in the
        // other branch would overwrite it. That branch is therefore reached just when the key is
        // absent.
        if (!markInfo) return PDF_ERR_CATALOG_MARKINFO;
    } else {
        long status = PdfCatalogTakeOrAddDictionary(root, file, "MarkInfo", &markInfo);
        if (status != PDF_OK) return status;
    }
    long status = PDF_Dictionary__Add_Boolean(markInfo, file, "Marked", true);
    if (status != PDF_OK) return status;
    // An indirect root is kept as it is, so calling this twice does not make a second tree. A
    // direct or absent one goes on to NewStructTreeRoot, which ends with an indirect entry.
    if (PDF_Data_Object__Type(PDF_Dictionary__Get_Value(root, "StructTreeRoot")) ==
        PDF_DATA_REFERENCE)
        return PDF_OK;
    return NewStructTreeRoot(root, file);
}

// Builds a registered metadata stream without linking it to the catalog. Ownership moves outwards
// step by step: the stream into a value, the value into an object, the object into the main
// section. Each failure therefore deletes just the outermost holder made so far, since deleting an
// inner one as well would free it twice. The output stays null unless every step succeeds.
long PDF_Catalog__Create_Metadata_Stream(PDF_Object_S* catalog, PDF_File_S* file, const char* text,
                                         uint64_t length, PDF_Object_S** object) {
    if (!catalog || !file || !object) return PDF_ERR_ARGUMENT;
    *object = nullptr;
    PDF_XMP_S* xmp = nullptr;
    // A null text is passed with length 0 whatever the caller gave, so a stray length cannot cause
    // a read through null.
    long status = PDF_XMP__New(&xmp, file->memory, text, text ? length : 0);
    if (status != PDF_OK) return status;
    PDF_Stream_S* stream = nullptr;
    status = PDF_Stream__New_Empty(&stream, file);
    if (status == PDF_OK) status = PDF_Stream__Set_Name(stream, "Type", "Metadata");
    if (status == PDF_OK) status = PDF_Stream__Set_Name(stream, "Subtype", "XML");
    if (status == PDF_OK) status = PDF_XMP__Serialize_To_Stream(xmp, stream, false);
    // The packet is needed just until it is serialised, and it is released here on success and
    // failure alike, before the status is looked at.
    PDF_XMP__Delete(&xmp, file->memory);
    PDF_Data_Object_S* value = nullptr;
    if (status == PDF_OK) status = PDF_Data_Object__New(&value, file, PDF_DATA_STREAM, stream);
    if (status != PDF_OK) {
        if (stream) PDF_Stream__Delete(&stream, PDF_DELETE_RELEASE);
        return status;
    }
    PDF_Object_S* made = nullptr;
    status = PDF_Object__New(&made, file, value, 0, 0, PDF_OBJECT_METADATA);
    if (status != PDF_OK) {
        PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Xref_Trailer__Add_Object(file->mainSection, file, made);
    if (status != PDF_OK) {
        PDF_Object__Delete(&made, file, PDF_DELETE_RELEASE);
        return status;
    }
    *object = made;
    return PDF_OK;
}

long PDF_Catalog__Set_Metadata(PDF_Object_S* catalog, PDF_File_S* file, PDF_Object_S* metadata) {
    if (!catalog) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* root = PdfCatalogDictionary(catalog);
    if (!root) return PdfCatalogRefused(file, catalog, "setting the XMP metadata");
    if (!file) return PDF_ERR_ARGUMENT;
    // A null metadata object is a request to remove the entry, not an error. The object given
    // otherwise has to be indirect, because the catalog stores a reference to it.
    if (metadata) return PDF_Dictionary__Add_Reference(root, file, "Metadata", metadata);
    return PDF_Dictionary__Delete_Entry(root, file, "Metadata", PDF_DELETE_RELEASE);
}

long PDF_Catalog__Create_And_Set_Metadata(PDF_Object_S* catalog, PDF_File_S* file, const char* text,
                                          uint64_t length, PDF_Object_S** object) {
    long status = PDF_Catalog__Create_Metadata_Stream(catalog, file, text, length, object);
    // The dereference relies on the first step, which refuses a null output pointer. If linking
    // fails, the output still names the stream, which is registered by then.
    if (status == PDF_OK) status = PDF_Catalog__Set_Metadata(catalog, file, *object);
    // PDF_Catalog__Get_Metadata returns null while this error is set, so without the reset the new
    // stream would stay hidden from it.
    if (status == PDF_OK) file->metadataError = 0;
    return status;
}

// Returns the metadata object, or null when the entry is absent or not an indirect reference. With
// a null file the recorded metadata error is not consulted.
PDF_Object_S* PDF_Catalog__Get_Metadata(PDF_Object_S* catalog, PDF_File_S* file) {
    if (file && file->metadataError != 0) return nullptr;
    return PdfCatalogReferenced(
        PDF_Dictionary__Get_Value(PdfCatalogDictionary(catalog), "Metadata"));
}

long PDF_Catalog__Remove_Private_Data(PDF_Object_S* catalog, PDF_File_S* file) {
    if (!catalog) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* root = PdfCatalogDictionary(catalog);
    if (!root) return PdfCatalogRefused(file, catalog, "removing private data");
    if (!file) return PDF_ERR_ARGUMENT;
    // Objects only PieceInfo referred to are left without references: the
    // clean-up before writing drops them.
    long status = PDF_Dictionary__Delete_Entry(root, file, "PieceInfo", PDF_DELETE_RELEASE);
    PDF_Object_S* tree = PDF_Catalog__Get_Page_Tree_Object(catalog);
    uint64_t pages = PDF_Page_Tree__Number_Of_Pages(tree);
    // The count is read once before the loop. With a count of 10 and three pages to be found,
    // pages 0 to 2 are handled, the lookup of page 3 gives null, and the call still returns
    // success.
    for (uint64_t i = 0; status == PDF_OK && i < pages; ++i) {
        PDF_Object_S* page = PDF_Page_Tree__Get_Page(tree, i);
        // A Count claiming more pages than the tree holds ends the walk.
        if (!page) break;
        status = PDF_Page__Remove_Private_Data(page, file);
    }
    return status;
}
