// A page tree as a damaged or careless file holds it, made into the one the
// page operations walk: page dictionaries held directly in Kids become objects
// of their own, nodes and pages without Type take the kind their place gives
// them, entries that are neither are dropped, and a Count that disagrees
// with the pages below it is corrected.
#include "document/pdf_page_tree.h"
#include "document/pdf_page_tree_internal.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"

namespace {

bool HoldsKids(PDF_Dictionary_S* dictionary) {
    return PDF_Data_Object__Type_Follow(PDF_Dictionary__Get_Value(dictionary, "Kids")) ==
           PDF_DATA_ARRAY;
}

// The element's direct dictionary becomes a new object the element refers to.
long MakeIndirect(PDF_Array_Element_S* element, PDF_File_S* file) {
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(element->value, PDF_DATA_DICTIONARY));
    int32_t kind = HoldsKids(dictionary) ? PDF_OBJECT_PAGES : PDF_OBJECT_PAGE;
    PDF_Data_Object_S* copy = nullptr;
    long status = PDF_Data_Object__New_Copy(&copy, file, element->value, false, PDF_COPY_SHALLOW);
    if (status == PDF_OK) status = PDF_Data_Object__Finish_Copy(copy);
    if (status != PDF_OK) {
        if (copy) PDF_Data_Object__Delete(&copy, file, PDF_DELETE_RELEASE);
        return status;
    }
    PDF_Object_S* object = nullptr;
    if ((status = PdfXrefTrailerRegisterValue(file, &copy, kind, &object)) != PDF_OK) return status;
    PDF_Data_Object_S* reference = nullptr;
    if ((status = PdfReferenceNewValue(&reference, file, object)) != PDF_OK) return status;
    status = PDF_Data_Object__Exchange_Data(element->value, reference, file);
    PdfDataObjectSetBackLink(element->value);
    PdfDataObjectSetBackLink(reference);
    PDF_Data_Object__Delete(&reference, file, PDF_DELETE_RELEASE);  // now the dictionary
    return status;
}

// A dictionary without Type under a node: a node when it holds Kids, else a page.
long GiveKind(PDF_Object_S* kid, PDF_File_S* file) {
    if (PDF_Object__Type(kid) != PDF_DATA_DICTIONARY) return PDF_OK;
    PDF_Dictionary_S* dictionary = PdfPageTreeDictionary(kid);
    if (!dictionary) return PDF_OK;
    bool node = HoldsKids(dictionary);
    long status = PDF_Object__Set_Type(kid, node ? PDF_OBJECT_PAGES : PDF_OBJECT_PAGE);
    if (status == PDF_OK && !PDF_Dictionary__Get_Value(dictionary, "Type"))
        status = PDF_Dictionary__Add_Name(dictionary, file, "Type", node ? "Pages" : "Page");
    return status;
}

long SetCount(PDF_Object_S* node, PDF_File_S* file, uint64_t pages) {
    if (PDF_Page_Tree__Number_Of_Pages(node) == pages) return PDF_OK;
    return PDF_Dictionary__Add_Number(PdfPageTreeDictionary(node), file, "Count", 0,
                                      static_cast<double>(pages));
}

// A Kids entry that is neither a page nor a node (null where a missing page
// was, an object that cannot be read) is dropped: written, it would stand in
// the tree as a page no reader can use, beside a Count that leaves it out.
long DropKid(PDF_Array_S* kids, PDF_Array_Element_S* element, PDF_Object_S* node,
             PDF_File_S* file) {
    PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                    "An entry of the Kids of page tree node %llu is neither a page nor a node; "
                    "it is dropped.",
                    static_cast<unsigned long long>(PDF_Object__Number(node)));
    return PdfArrayDeleteElementRecord(kids, file, element, PDF_DELETE_RELEASE);
}

long RepairNode(PDF_Object_S* node, PDF_File_S* file, PdfPageTreePath& path, uint64_t* pages) {
    *pages = 0;
    PDF_Array_S* kids = PdfPageTreeKids(node);
    if (!kids || !path.enter(node)) return PDF_OK;
    long status = PDF_OK;
    for (PDF_Array_Element_S *e = kids->first, *next = nullptr; e && status == PDF_OK; e = next) {
        next = e->next;
        if (PDF_Data_Object__Type(e->value) == PDF_DATA_DICTIONARY) status = MakeIndirect(e, file);
        PDF_Object_S* kid = status == PDF_OK ? PdfPageTreeKid(e) : nullptr;
        if (kid) status = GiveKind(kid, file);
        if (status != PDF_OK) continue;
        if (!kid || (PDF_Object__Type(kid) != PDF_OBJECT_PAGE && !PdfPageTreeIsNode(kid))) {
            status = DropKid(kids, e, node, file);
            continue;
        }
        if (PDF_Object__Type(kid) == PDF_OBJECT_PAGE) {
            ++*pages;
        } else if (PdfPageTreeIsNode(kid)) {
            uint64_t below = 0;
            status = RepairNode(kid, file, path, &below);
            *pages += below;
        }
    }
    path.leave();
    return status == PDF_OK ? SetCount(node, file, *pages) : status;
}

// The top of the tree a page hangs in, through its Parent chain; null when
// the chain leads to no node.
PDF_Object_S* TopOf(PDF_Object_S* page) {
    PDF_Object_S* top = nullptr;
    PdfPageTreePath path;
    for (PDF_Object_S* node = page; node && path.enter(node);) {
        node = PDF_Data_Object__Get_Referenced_Object(
            PDF_Dictionary__Get_Value(PdfPageTreeDictionary(node), "Parent"));
        if (node && PdfPageTreeIsNode(node)) top = node;
    }
    return top;
}

}  // namespace

long PDF_Page_Tree__Repair_Catalog(PDF_Dictionary_S* catalog, PDF_File_S* file) {
    if (!catalog || !file) return PDF_ERR_ARGUMENT;
    PDF_Object_S* root =
        PDF_Data_Object__Get_Referenced_Object(PDF_Dictionary__Get_Value(catalog, "Pages"));
    if (!root) return PDF_OK;
    if (PDF_Object__Type(root) == PDF_OBJECT_PAGE) {
        PDF_Object_S* top = TopOf(root);
        if (!top) return PDF_OK;
        PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "The catalog's Pages names a page, not the root of its page tree; "
                        "the root is used.");
        PDF_Data_Object_S* reference = nullptr;
        long status = PdfReferenceNewValue(&reference, file, top);
        if (status == PDF_OK) status = PDF_Dictionary__Add_Data(catalog, file, "Pages", reference);
        if (status != PDF_OK) {
            if (reference) PDF_Data_Object__Delete(&reference, file, PDF_DELETE_RELEASE);
            return status;
        }
        root = top;
    }
    return PDF_Page_Tree__Repair(root, file);
}

long PDF_Page_Tree__Repair(PDF_Object_S* root, PDF_File_S* file) {
    if (!root || !file) return PDF_ERR_ARGUMENT;
    if (!PdfPageTreeIsNode(root)) return PDF_OK;
    long status = GiveKind(root, file);
    PdfPageTreePath path;
    uint64_t pages = 0;
    return status == PDF_OK ? RepairNode(root, file, path, &pages) : status;
}

long PdfFileRepairPageTree(PDF_File_S* file) {
    if (!file) return PDF_ERR_ARGUMENT;
    if (file->pageTreeRepaired || file->repairLevel < PDF_REPAIR_SKIP_DAMAGE ||
        PdfFileCheckLock(file) != PDF_OK || !file->mainSection)
        return PDF_OK;
    const uint64_t refusals = file->memory ? file->memory->refusals : 0;
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(catalog), PDF_DATA_DICTIONARY));
    long status = dictionary ? PDF_Page_Tree__Repair_Catalog(dictionary, file) : PDF_OK;
    if (file->memory && file->memory->refusals != refusals) return PDF_ERR_OUT_OF_MEMORY;
    if (status == PDF_OK) file->pageTreeRepaired = true;
    return status;
}
