// The page tree: nodes, insertion and removal by index, and the lookups.
#include "document/pdf_page_tree.h"

#include "document/pdf_page.h"
#include "document/pdf_page_index.h"
#include "document/pdf_page_tree_internal.h"
#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"

// Node helpers

PDF_Dictionary_S* PdfPageTreeDictionary(PDF_Object_S* object) {
    // Only a dictionary held directly by the object counts here; a reference in its place is not
    // followed.
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_DICTIONARY));
}

// Null means the object has no Kids to walk. A page gives null by its kind even if its dictionary
// has a Kids entry, so no walk goes below a page.
PDF_Array_S* PdfPageTreeKids(PDF_Object_S* node) {
    if (PDF_Object__Type(node) == PDF_OBJECT_PAGE) return nullptr;
    return static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(PdfPageTreeDictionary(node), "Kids"), PDF_DATA_ARRAY));
}

// Null for a missing element and for one that holds no reference; the walks treat such a kid as
// holding no pages.
PDF_Object_S* PdfPageTreeKid(PDF_Array_Element_S* element) {
    return element ? PDF_Data_Object__Get_Referenced_Object(element->value) : nullptr;
}

bool PdfPageTreeIsNode(PDF_Object_S* object) {
    int32_t kind = PDF_Object__Type(object);
    if (kind == PDF_OBJECT_PAGES) return true;
    // A node without Type still reads as a plain dictionary.
    return kind == PDF_DATA_DICTIONARY && PdfPageTreeKids(object) != nullptr;
}

namespace {

// Count as held: a direct number is changed in place (no allocation, so it
// cannot fail once the child has changed); anything else is replaced.
long SetCount(PDF_Object_S* node, PDF_File_S* file, uint64_t count) {
    // Only a direct number is changed in place. A Count held by reference is replaced by a direct
    // number, so an object that others may refer to keeps its value. The in-place change touches
    // no dictionary entry, so the file's shape epoch is raised here.
    PDF_Dictionary_S* dictionary = PdfPageTreeDictionary(node);
    if (auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(
            PDF_Dictionary__Get_Value(dictionary, "Count"), PDF_DATA_NUMBER))) {
        ++file->shapeEpoch;
        return PDF_Number__Set_UInteger(number, count);
    }
    return PDF_Dictionary__Add_Number(dictionary, file, "Count", 0, static_cast<double>(count));
}

// Makes room for the new Count before the child changes, so that raising
// it afterwards cannot fail.
long PrepareCount(PDF_Object_S* node, PDF_File_S* file) {
    // The present page count is written back unchanged, as a direct number. After that SetCount
    // takes its in-place branch for this node.
    PDF_Dictionary_S* dictionary = PdfPageTreeDictionary(node);
    if (PDF_Data_Object__Type(PDF_Dictionary__Get_Value(dictionary, "Count")) == PDF_DATA_NUMBER)
        return PDF_OK;
    return PDF_Dictionary__Add_Number(dictionary, file, "Count", 0,
                                      static_cast<double>(PDF_Page_Tree__Number_Of_Pages(node)));
}

// Pages below one kid according to Count, with 0 for the place past the last kid, so addPage can
// ask before it tests for the end.
uint64_t KidPages(PDF_Array_Element_S* element) {
    return element ? PDF_Page_Tree__Number_Of_Pages(PdfPageTreeKid(element)) : 0;
}

// Where InsertKid puts a kid after the last without walking the list to it.
constexpr uint64_t kAfterLastKid = UINT64_MAX;

// Links a page directly under `node`: room for Count first, then the kid, then the page's Parent,
// and the raised Count last. Count is thus raised only when both links stand.
long InsertKid(PDF_Object_S* node, PDF_Array_S* kids, PDF_File_S* file, PDF_Object_S* page,
               uint64_t index) {
    long status = PrepareCount(node, file);
    if (status != PDF_OK) return status;
    status = PDF_Array__Add_Reference_At_Position(kids, file, page, index);
    if (status != PDF_OK) return status;
    status = PDF_Page__Set_Parent(page, file, node);
    if (status != PDF_OK) {
        // The new kid is taken out again when Parent could not be set. An append has no real index
        // to delete by, so the last element is removed instead.
        if (index == kAfterLastKid)
            PdfArrayDeleteElementRecord(kids, file, kids->last, PDF_DELETE_RELEASE);
        else
            PDF_Array__Delete_Element(kids, file, index, PDF_DELETE_RELEASE);
        return status;
    }
    // The stored Count is still the old one here, as PrepareCount only rewrites the same number,
    // so adding 1 is right.
    return SetCount(node, file, PDF_Page_Tree__Number_Of_Pages(node) + 1);
}

// Finds the kid at which `position` falls and inserts there or goes down into it. With kids of 1,
// 3 and 1 pages, position 1 passes the first kid and enters the second at 0, position 4 enters it
// at 3 and appends there, and position 5 runs past all kids and appends to this node.
long addPage(PDF_Object_S* node, PDF_File_S* file, PDF_Object_S* page, uint64_t position,
             PdfPageTreePath& path) {
    PDF_Array_S* kids = PdfPageTreeKids(node);
    if (!kids) return PDF_ERR_PAGE_TREE;
    if (!path.enter(node)) return PDF_ERR_PAGE_TREE;
    uint64_t pages = PDF_Page_Tree__Number_Of_Pages(node);
    if (position > pages) position = pages;
    long status = PDF_ERR_PAGE_TREE;
    PDF_Array_Element_S* element = kids->first;
    // One step past the last kid is where an append lands; a Count that
    // claims more pages than the kids hold runs out there.
    for (uint64_t i = 0;; ++i) {
        uint64_t here = KidPages(element);
        // The page goes before a kid with no or one page, or after the last kid. Before a kid with
        // more pages the walk goes down instead, and the page becomes the first one inside it.
        if (position == 0 && here < 2) {
            status = InsertKid(node, kids, file, page, element ? i : kAfterLastKid);
            break;
        }
        if (position <= here && here > 1) {
            // A one-page node is never entered: its page counts like a kid page.
            PDF_Object_S* kid = PdfPageTreeKid(element);
            if (!PdfPageTreeIsNode(kid)) break;
            // Made ready before the descent, so that once the child has taken the page this node's
            // Count can follow without an allocation.
            status = PrepareCount(node, file);
            if (status == PDF_OK) status = addPage(kid, file, page, position, path);
            if (status == PDF_OK) status = SetCount(node, file, pages + 1);
            break;
        }
        // The kids are used up while pages are still to be passed, so Count claims more than they
        // hold and the tree error stands.
        if (!element) break;
        // This cannot wrap: a kid with more than one page gets here only when `position` exceeds
        // its pages, and a one-page kid only when `position` is at least 1.
        position -= here;
        element = element->next;
    }
    // Once enter has succeeded, the walk leaves the loop by break and never returns from inside
    // it, so every enter is matched by this leave. The other walks here keep to the same rule.
    path.leave();
    return status;
}

// Removes the page at `index`, counted from 0 within this node, and lowers Count on the way back
// up, only where the level below succeeded. The range check also makes sure `pages` is at least 1
// before 1 is taken off.
long DeletePage(PDF_Object_S* node, PDF_File_S* file, uint64_t index, PdfPageTreePath& path) {
    PDF_Array_S* kids = PdfPageTreeKids(node);
    if (!kids) return PDF_ERR_PAGE_TREE;
    uint64_t pages = PDF_Page_Tree__Number_Of_Pages(node);
    if (index >= pages) return PDF_ERR_INDEX;
    if (!path.enter(node)) return PDF_ERR_PAGE_TREE;
    long status = PDF_ERR_PAGE_TREE;
    for (PDF_Array_Element_S* element = kids->first; element; element = element->next) {
        uint64_t here = KidPages(element);
        // Kids holding no page (empty nodes, dangling references) are passed
        // over, so that the page the index names is the one removed.
        if (index == 0 && here == 1) {
            // A kid that is a node with a single page is removed whole, so deleting its page
            // leaves no empty node in this list.
            status = PdfArrayDeleteElementRecord(kids, file, element, PDF_DELETE_RELEASE);
            if (status == PDF_OK) status = SetCount(node, file, pages - 1);
            break;
        }
        // With kids of 1, 0 and 2 pages and index 1, the first kid brings the index to 0, the
        // empty one is passed, and the walk enters the third at index 0.
        if (index < here) {
            PDF_Object_S* kid = PdfPageTreeKid(element);
            if (!PdfPageTreeIsNode(kid)) break;
            status = DeletePage(kid, file, index, path);
            if (status == PDF_OK) status = SetCount(node, file, pages - 1);
            break;
        }
        index -= here;
    }
    path.leave();
    return status;
}

// Goes down by Count, skipping whole subtrees without opening them. With kids of 2 and 3 pages,
// index 3 passes the first and enters the second at 1. Null comes back for an index out of range,
// a refused node, or a Count larger than what the kids hold.
PDF_Object_S* GetPage(PDF_Object_S* node, uint64_t index, PdfPageTreePath& path) {
    if (PDF_Object__Type(node) == PDF_OBJECT_PAGE) return index == 0 ? node : nullptr;
    if (index >= PDF_Page_Tree__Number_Of_Pages(node)) return nullptr;
    PDF_Array_S* kids = PdfPageTreeKids(node);
    if (!kids || !path.enter(node)) return nullptr;
    PDF_Object_S* found = nullptr;
    for (PDF_Array_Element_S* element = kids->first; element; element = element->next) {
        PDF_Object_S* kid = PdfPageTreeKid(element);
        if (!kid) continue;
        uint64_t here = PDF_Page_Tree__Number_Of_Pages(kid);
        if (index < here) {
            found = GetPage(kid, index, path);
            break;
        }
        index -= here;
    }
    path.leave();
    return found;
}

// Pages are counted by walking, not by Count.
long NumberOfPage(PDF_Object_S* node, PDF_Object_S* page, uint64_t* number, PdfPageTreePath& path) {
    // `number` runs through the whole walk and grows by one for each page passed. With a page A, a
    // node holding B and C, and a page D, looking for C passes A and B and gives 2.
    PDF_Array_S* kids = PdfPageTreeKids(node);
    if (!kids) return PDF_ERR_PAGE_TREE;
    if (!path.enter(node)) return PDF_ERR_PAGE_TREE;
    long status = PDF_ERR_NO_OBJECT;
    for (PDF_Array_Element_S* element = kids->first; element; element = element->next) {
        PDF_Object_S* kid = PdfPageTreeKid(element);
        if (PdfPageTreeIsNode(kid)) {
            status = NumberOfPage(kid, page, number, path);
            // Only "not found" lets the search go on to the next kid. A match or a damaged subtree
            // ends it at every level, since pages after a subtree that could not be counted would
            // get a wrong number.
            if (status != PDF_ERR_NO_OBJECT) break;
        } else if (PDF_Object__Type(kid) == PDF_OBJECT_PAGE) {
            if (kid == page) {
                status = PDF_OK;
                break;
            }
            ++*number;
        }
    }
    path.leave();
    return status;
}

// Visits each page by Kids, not by Count, so a wrong Count does not change the result. A page
// listed twice is counted twice.
long PagesUsing(PDF_Object_S* node, uint64_t objectId, uint64_t* count, PdfPageTreePath& path) {
    if (PDF_Object__Type(node) == PDF_OBJECT_PAGE) {
        if (PDF_Page__Uses_Object(node, objectId, true)) ++*count;
        return PDF_OK;
    }
    // A Pages node may lack Kids: it holds no page then.
    PDF_Array_S* kids = PdfPageTreeIsNode(node) ? PdfPageTreeKids(node) : nullptr;
    if (!kids) return PDF_OK;
    if (!path.enter(node)) return PDF_ERR_PAGE_TREE;
    long status = PDF_OK;
    for (PDF_Array_Element_S* element = kids->first; element && status == PDF_OK;
         element = element->next)
        if (PDF_Object_S* kid = PdfPageTreeKid(element))
            status = PagesUsing(kid, objectId, count, path);
    path.leave();
    return status;
}

}  // namespace

// Builds an empty node with Count 0. `parent` may be null, as for a root; otherwise the node gets
// a Parent reference, but the parent's Kids and Count are not touched here.
long PDF_Page_Tree__New(PDF_Object_S** out, PDF_File_S* file, PDF_Object_S* parent) {
    if (!out) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    if (!file) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = nullptr;
    long status = PDF_Dictionary__New(&dictionary, file);
    if (status != PDF_OK) return status;
    status = PDF_Dictionary__Add_Name(dictionary, file, "Type", "Pages");
    if (status == PDF_OK && parent)
        status = PDF_Dictionary__Add_Reference(dictionary, file, "Parent", parent);
    if (status == PDF_OK) {
        PDF_Array_S* kids = nullptr;
        status = PDF_Array__New(&kids, file);
        PDF_Data_Object_S* value = nullptr;
        if (status == PDF_OK) status = PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, kids);
        if (status == PDF_OK) {
            // The array now belongs to `value`. Clearing the pointer keeps the delete below from
            // releasing it a second time.
            kids = nullptr;
            status = PDF_Dictionary__Add_Data(dictionary, file, "Kids", value);
            if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        }
        if (kids) PDF_Array__Delete(&kids, file, PDF_DELETE_RELEASE);
    }
    if (status == PDF_OK) status = PDF_Dictionary__Add_Number(dictionary, file, "Count", 0, 0);
    PDF_Data_Object_S* value = nullptr;
    if (status == PDF_OK)
        status = PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, dictionary);
    if (status == PDF_OK) {
        status = PDF_Object__New(out, file, value, 0, 0, PDF_OBJECT_PAGES);
        if (status == PDF_OK) return PDF_OK;
        value->data = nullptr;  // the dictionary is released below
        PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    }
    // Every failure after the dictionary was made ends here, and whatever was already added to it
    // goes with it.
    PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE);
    return status;
}

// Takes Count at its word and does not look at the kids: a node without a readable Count has 0
// pages, even with Kids. A page counts as 1, so kids of both sorts can be added up alike.
uint64_t PDF_Page_Tree__Number_Of_Pages(PDF_Object_S* node) {
    if (!node) return 0;
    if (PDF_Object__Type(node) == PDF_OBJECT_PAGE) return 1;
    auto* count = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(PdfPageTreeDictionary(node), "Count"), PDF_DATA_NUMBER));
    return count ? PDF_Number__Get_UInteger(count) : 0;
}

long PDF_Page_Tree__Add_Page(PDF_Object_S* node, PDF_File_S* file, PDF_Object_S* page,
                             uint64_t position) {
    if (!node || !file || !page) return PDF_ERR_ARGUMENT;
    uint64_t pages = PDF_Page_Tree__Number_Of_Pages(node);
    // Clamped before the edit is set up, because the edit is told whether this is an append; any
    // position past the end becomes one.
    if (position > pages) position = pages;
    PdfPageIndexEdit edit(node, position == pages);
    // When kids and pages do not match one to one, the place must be found by walking the kids. In
    // a flat node the position is already the kid's index.
    if (!edit.Flat()) {
        PdfPageTreePath path;
        return addPage(node, file, page, position, path);
    }
    // Kid i is page i: the walk would stop at kid `position`.
    long status = InsertKid(node, PdfPageTreeKids(node), file, page,
                            position == pages ? kAfterLastKid : position);
    if (status == PDF_OK) edit.Inserted(position, page);
    return status;
}

long PDF_Page_Tree__Delete_Page(PDF_Object_S* node, PDF_File_S* file, uint64_t index) {
    if (!node || !file) return PDF_ERR_ARGUMENT;
    PdfPageIndexEdit edit(node, false);
    PdfPageTreePath path;
    long status = DeletePage(node, file, index, path);
    // Kid i is page i in a flat node: the walk removed kid `index`.
    if (status == PDF_OK) edit.Removed(index);
    return status;
}

PDF_Object_S* PDF_Page_Tree__Get_Page(PDF_Object_S* node, uint64_t index) {
    return PdfPageIndexGet(node, index);
}

// The lookup that uses the tree alone, without the page index that PDF_Page_Tree__Get_Page goes
// through.
PDF_Object_S* PdfPageTreeWalkToPage(PDF_Object_S* node, uint64_t index) {
    if (!node) return nullptr;
    PdfPageTreePath path;
    return GetPage(node, index, path);
}

// The number counts from 0 and means something only with PDF_OK. When the page is not found, it
// holds the count of pages passed in the search.
long PDF_Page_Tree__Number_Of_Page(PDF_Object_S* node, PDF_Object_S* page, uint64_t* number) {
    if (!node || !page || !number) return PDF_ERR_ARGUMENT;
    *number = 0;
    PdfPageTreePath path;
    return NumberOfPage(node, page, number, path);
}

uint64_t PDF_Page_Tree__Pages_Using_Object(PDF_Object_S* node, uint64_t objectId) {
    if (!node) return 0;
    PdfPageTreePath path;
    uint64_t count = 0;
    // The status is not handed on: if the walk breaks off, the result is the number of using pages
    // found up to that point.
    PagesUsing(node, objectId, &count, path);
    return count;
}
