// A page tree as a damaged or careless file holds it, made into the one the
// page operations walk: page dictionaries held directly in Kids become objects
// of their own, nodes and pages without Type take the kind their place gives
// them, entries that are neither are dropped, a page or node listed a second
// time becomes a copy of its own (each place of a tree is one object to
// readers that number pages by object, and one page to edit), an entry that
// leads back to a node holding it is dropped, and a Count that disagrees with
// the pages below it is corrected.
#include "document/pdf_page.h"
#include "document/pdf_page_tree.h"
#include "document/pdf_page_tree_internal.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_pointer_set.h"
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

// Copies made in one repair at most: a few nodes each listing the next twice
// would otherwise ask for 2^depth copies (and a file of a few bytes become
// one of millions of pages). Places past it are dropped: each shows pages the
// tree holds elsewhere.
constexpr uint64_t kMaxCopies = uint64_t{1} << 12;

// One repair walk: the nodes on its path, the pages and nodes met so far
// (with the page number each first stood at), and the pages passed.
struct RepairWalk {
    PDF_File_S* file;
    PdfPageTreePath path;
    PdfPointerSet met;
    uint64_t pagesPassed = 0;
    uint64_t copies = 0;
    bool dropping = false;  // past kMaxCopies

    explicit RepairWalk(PDF_File_S* f) : file(f), met(f->memory) {}
};

// An entry leading back to a node on the walk's path would make the tree
// hold itself; the pages below that node are in the tree already.
long DropLoop(PDF_Array_S* kids, PDF_Array_Element_S* element, PDF_Object_S* node,
              PDF_Object_S* kid, PDF_File_S* file) {
    if (kid == node)
        PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "Page tree node %llu lists itself among its Kids; the entry is dropped.",
                        static_cast<unsigned long long>(PDF_Object__Number(node)));
    else
        PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "Page tree node %llu lists node %llu, which holds it, so the page tree "
                        "would hold itself; the entry is dropped.",
                        static_cast<unsigned long long>(PDF_Object__Number(node)),
                        static_cast<unsigned long long>(PDF_Object__Number(kid)));
    return PdfArrayDeleteElementRecord(kids, file, element, PDF_DELETE_RELEASE);
}

long DropRepeat(PDF_Array_S* kids, PDF_Array_Element_S* element, RepairWalk& walk) {
    if (!walk.dropping)
        PDF_Message_Set(walk.file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "The page tree names its pages or nodes again in more than %llu places; "
                        "the places past those are dropped.",
                        static_cast<unsigned long long>(kMaxCopies));
    walk.dropping = true;
    return PdfArrayDeleteElementRecord(kids, walk.file, element, PDF_DELETE_RELEASE);
}

// A copy of a node holds Kids of its own, so the pages below this place can
// become copies without changing the first place.
long OwnKids(PDF_Object_S* copy, PDF_File_S* file) {
    PDF_Dictionary_S* dictionary = PdfPageTreeDictionary(copy);
    PDF_Data_Object_S* kids = PDF_Dictionary__Get_Value(dictionary, "Kids");
    if (PDF_Data_Object__Type(kids) != PDF_DATA_REFERENCE) return PDF_OK;
    PDF_Data_Object_S* array = nullptr;
    long status = PDF_Data_Object__New_Copy(&array, file, PDF_Data_Object__Follow_References(kids),
                                            false, PDF_COPY_SHALLOW);
    if (status == PDF_OK) status = PDF_Data_Object__Finish_Copy(array);
    if (status == PDF_OK) status = PDF_Dictionary__Add_Data(dictionary, file, "Kids", array);
    if (status != PDF_OK && array) PDF_Data_Object__Delete(&array, file, PDF_DELETE_RELEASE);
    return status;
}

// The element's page or node, met before, is replaced by a copy of it whose
// Parent is this node: its direct values copied, the objects it refers to
// shared.
long Separate(PDF_Array_Element_S* element, PDF_Object_S* node, PDF_Object_S* kid,
              RepairWalk& walk) {
    PDF_File_S* file = walk.file;
    bool page = PDF_Object__Type(kid) == PDF_OBJECT_PAGE;
    uint64_t first = 0;
    walk.met.Get(kid, &first);
    if (page)
        PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "Page %llu of the page tree is page %llu again (object %llu); it becomes "
                        "a copy of its own.",
                        static_cast<unsigned long long>(walk.pagesPassed + 1),
                        static_cast<unsigned long long>(first),
                        static_cast<unsigned long long>(PDF_Object__Number(kid)));
    else
        PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "Page tree node %llu is listed again in node %llu; that place becomes a "
                        "copy of its own.",
                        static_cast<unsigned long long>(PDF_Object__Number(kid)),
                        static_cast<unsigned long long>(PDF_Object__Number(node)));
    PDF_Data_Object_S* value = nullptr;
    long status =
        PDF_Data_Object__New_Copy(&value, file, PDF_Object__Get_Data(kid), false, PDF_COPY_SHALLOW);
    if (status == PDF_OK) status = PDF_Data_Object__Finish_Copy(value);
    if (status != PDF_OK) {
        if (value) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        return status;
    }
    PDF_Object_S* copy = nullptr;
    status = PdfXrefTrailerRegisterValue(file, &value, PDF_Object__Type(kid), &copy);
    if (status == PDF_OK && !page) status = OwnKids(copy, file);
    if (status == PDF_OK)
        status =
            page ? PDF_Page__Set_Parent(copy, file, node)
                 : PDF_Dictionary__Add_Reference(PdfPageTreeDictionary(copy), file, "Parent", node);
    // A copy left unreferenced on failure is dropped by the write's cleanup.
    if (status != PDF_OK) return status;
    status =
        PDF_Reference__Set_Object(static_cast<PDF_Reference_S*>(PDF_Data_Object__Get_Data_Of_Type(
                                      element->value, PDF_DATA_REFERENCE)),
                                  copy);
    ++file->shapeEpoch;
    ++walk.copies;
    // A copy of a node is copied with it wherever that node is named again.
    return status == PDF_OK ? walk.met.Put(copy, walk.pagesPassed + 1) : status;
}

long RepairNode(PDF_Object_S* node, RepairWalk& walk, uint64_t* pages) {
    *pages = 0;
    PDF_File_S* file = walk.file;
    PDF_Array_S* kids = PdfPageTreeKids(node);
    if (!kids || !walk.path.enter(node)) return PDF_OK;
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
        if (walk.path.holds(kid)) {
            status = DropLoop(kids, e, node, kid, file);
            continue;
        }
        if (!walk.met.Contains(kid)) {
            status = walk.met.Put(kid, walk.pagesPassed + 1);
        } else if (walk.copies < kMaxCopies) {
            status = Separate(e, node, kid, walk);
            kid = PdfPageTreeKid(e);
        } else {
            status = DropRepeat(kids, e, walk);
            continue;
        }
        if (status != PDF_OK) continue;
        if (PDF_Object__Type(kid) == PDF_OBJECT_PAGE) {
            ++*pages;
            ++walk.pagesPassed;
        } else {
            uint64_t below = 0;
            status = RepairNode(kid, walk, &below);
            *pages += below;
        }
    }
    walk.path.leave();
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
    RepairWalk walk(file);
    bool added = false;
    if (status == PDF_OK) status = walk.met.Insert(root, &added);
    uint64_t pages = 0;
    return status == PDF_OK ? RepairNode(root, walk, &pages) : status;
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
