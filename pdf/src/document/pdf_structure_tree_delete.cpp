// Removing a deleted page's structure elements from K and the parent tree.
//
// Trees from files may share nodes, loop back through references or nest very
// deeply: every element is visited at most once per walk (a node met again is
// left alone) and the walk stops descending beyond kMaxDepth.
#include "document/pdf_structure_tree.h"
#include "document/pdf_structure_tree_internal.h"
#include "file/pdf_file.h"
#include "support/pdf_memory.h"

namespace {

constexpr int kMaxDepth = 256;

// The nodes a walk has met: an open-addressing set of pointers in the file's
// memory, doubled at half load.
struct VisitedSet {
    PDF_Memory_S* memory = nullptr;
    const void** slots = nullptr;
    size_t capacity = 0;
    size_t count = 0;
};

size_t SlotOf(const void* item, size_t capacity) {
    auto bits = reinterpret_cast<uintptr_t>(item);
    bits ^= bits >> 17;
    bits *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(bits ^ (bits >> 29)) & (capacity - 1);
}

void PlaceIn(const void** slots, size_t capacity, const void* item) {
    size_t i = SlotOf(item, capacity);
    while (slots[i]) i = (i + 1) & (capacity - 1);
    slots[i] = item;
}

bool VisitedHas(const VisitedSet& set, const void* item) {
    if (!set.capacity) return false;
    for (size_t i = SlotOf(item, set.capacity); set.slots[i]; i = (i + 1) & (set.capacity - 1))
        if (set.slots[i] == item) return true;
    return false;
}

long VisitedAdd(VisitedSet& set, const void* item) {
    if (2 * (set.count + 1) > set.capacity) {
        size_t capacity = set.capacity ? 2 * set.capacity : 64;
        if (capacity > SIZE_MAX / sizeof(void*)) return PDF_ERR_OUT_OF_MEMORY;
        auto* slots =
            static_cast<const void**>(PDF_Memory_Alloc(set.memory, capacity * sizeof(void*)));
        if (!slots) return PDF_ERR_OUT_OF_MEMORY;
        for (size_t i = 0; i < capacity; ++i) slots[i] = nullptr;
        for (size_t i = 0; i < set.capacity; ++i)
            if (set.slots[i]) PlaceIn(slots, capacity, set.slots[i]);
        if (set.slots) PDF_Memory_Free(set.memory, &set.slots);
        set.slots = slots;
        set.capacity = capacity;
    }
    PlaceIn(set.slots, set.capacity, item);
    ++set.count;
    return PDF_OK;
}

void VisitedRelease(VisitedSet& set) {
    if (set.slots) PDF_Memory_Free(set.memory, &set.slots);
    set = VisitedSet{};
}

struct NodeWalk {
    PDF_File_S* file;
    PDF_Object_S* page;
    VisitedSet visited;
    // Nodes judged to belong to the page while K was walked; the parent tree
    // pass finds them changed (their K may be gone) and takes them as judged.
    VisitedSet* gone;
    bool record;  // true in the K walk, which fills `gone`
    long status;
};

PDF_Object_S* PageOf(PDF_Dictionary_S* dictionary) {
    return PDF_Data_Object__Get_Referenced_Object(PDF_Dictionary__Get_Value(dictionary, "Pg"));
}

// A dictionary without K (a marked-content or object reference, or an
// element such as a figure) belongs to the page its own Pg names, or without
// Pg to the page of the element holding it.
bool LeafForPage(PDF_Dictionary_S* leaf, PDF_Object_S* holderPage, PDF_Object_S* page) {
    PDF_Object_S* own = PageOf(leaf);
    if (own) return own == page;
    return PDF_Dictionary__Contains_Entry(leaf, "Pg") ? false : holderPage == page;
}

bool NodeToDelete(NodeWalk& walk, PDF_Dictionary_S* node, int depth);

// A kid dictionary: tested as a node when it has K, else by its page.
bool KidToDelete(NodeWalk& walk, PDF_Dictionary_S* kid, PDF_Object_S* nodePage, int depth) {
    if (PDF_Dictionary__Contains_Entry(kid, "K")) return NodeToDelete(walk, kid, depth + 1);
    return LeafForPage(kid, nodePage, walk.page);
}

bool ArrayToDelete(NodeWalk& walk, PDF_Array_S* kids, PDF_Object_S* nodePage, int depth) {
    bool allGone = true;
    bool otherMcid = false;
    for (PDF_Array_Element_S* e = kids->first; e && walk.status == PDF_OK;) {
        PDF_Array_Element_S* next = e->next;
        PDF_Data_Object_S* value = PDF_Data_Object__Follow_References(e->value);
        int32_t kind = PDF_Data_Object__Type(value);
        if (kind == PDF_DATA_DICTIONARY) {
            auto* kid = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(value));
            if (KidToDelete(walk, kid, nodePage, depth)) {
                long status = PdfArrayDeleteElementRecord(kids, walk.file, e, PDF_DELETE_RELEASE);
                if (status != PDF_OK) walk.status = status;
            } else {
                allGone = false;
            }
        } else if (kind == PDF_DATA_NUMBER && nodePage != walk.page) {
            otherMcid = true;
        }
        e = next;
    }
    if (walk.status != PDF_OK) return false;
    return allGone && !otherMcid;
}

bool JudgeNode(NodeWalk& walk, PDF_Dictionary_S* node, int depth);

// Whether the node belongs wholly to the page; the parts that do are deleted.
bool NodeToDelete(NodeWalk& walk, PDF_Dictionary_S* node, int depth) {
    if (walk.status != PDF_OK || depth > kMaxDepth) return false;
    if (walk.gone && walk.gone->count && VisitedHas(*walk.gone, node)) return true;
    if (VisitedHas(walk.visited, node)) return false;
    long status = VisitedAdd(walk.visited, node);
    if (status != PDF_OK) {
        walk.status = status;
        return false;
    }
    bool belongs = JudgeNode(walk, node, depth);
    if (belongs && walk.record && walk.status == PDF_OK) {
        status = VisitedAdd(*walk.gone, node);
        if (status != PDF_OK) walk.status = status;
    }
    return belongs;
}

bool JudgeNode(NodeWalk& walk, PDF_Dictionary_S* node, int depth) {
    long status = PDF_OK;
    PDF_Object_S* nodePage = PageOf(node);
    PDF_Data_Object_S* k = PDF_Data_Object__Follow_References(PDF_Dictionary__Get_Value(node, "K"));
    switch (PDF_Data_Object__Type(k)) {
        case PDF_DATA_NONE:
            // Not every K-less node: only one whose Pg is the page.
            return nodePage != nullptr && nodePage == walk.page;
        case PDF_DATA_NUMBER:
            return nodePage == walk.page;
        case PDF_DATA_DICTIONARY: {
            auto* kid = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(k));
            if (!KidToDelete(walk, kid, nodePage, depth)) return false;
            status = PDF_Dictionary__Delete_Entry(node, walk.file, "K", PDF_DELETE_RELEASE);
            if (status != PDF_OK) walk.status = status;
            return status == PDF_OK;
        }
        case PDF_DATA_ARRAY: {
            auto* kids = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(k));
            if (!kids->first) return nodePage == walk.page || !nodePage;
            return ArrayToDelete(walk, kids, nodePage, depth);
        }
        default:
            return false;
    }
}

NodeWalk StartWalk(PDF_File_S* file, PDF_Object_S* page, VisitedSet* gone, bool record) {
    NodeWalk walk{file, page, VisitedSet{}, gone, record, PDF_OK};
    walk.visited.memory = file->memory;
    return walk;
}

long DropTree(PDF_Dictionary_S* root, PDF_File_S* file) {
    long status = PDF_Dictionary__Delete_Entry(root, file, "K", PDF_DELETE_RELEASE);
    if (status == PDF_OK)
        status = PDF_Dictionary__Delete_Entry(root, file, "ParentTree", PDF_DELETE_RELEASE);
    if (status == PDF_OK)
        status = PDF_Dictionary__Delete_Entry(root, file, "IDTree", PDF_DELETE_RELEASE);
    return status;
}

// Step 1: K of the root.
long DeleteFromK(PDF_Dictionary_S* root, PDF_File_S* file, PDF_Object_S* page, VisitedSet* gone,
                 bool* empty) {
    PDF_Data_Object_S* k = PDF_Data_Object__Follow_References(PDF_Dictionary__Get_Value(root, "K"));
    NodeWalk walk = StartWalk(file, page, gone, true);
    bool drop = false;
    if (PDF_Data_Object__Type(k) == PDF_DATA_DICTIONARY) {
        drop = NodeToDelete(walk, static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(k)), 0);
    } else if (PDF_Data_Object__Type(k) == PDF_DATA_ARRAY) {
        auto* kids = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(k));
        for (PDF_Array_Element_S* e = kids->first; e && walk.status == PDF_OK;) {
            PDF_Array_Element_S* next = e->next;
            auto* kid = PdfStructDictionaryOf(e->value);
            if (kid && NodeToDelete(walk, kid, 1)) {
                long status = PdfArrayDeleteElementRecord(kids, file, e, PDF_DELETE_RELEASE);
                if (status != PDF_OK) walk.status = status;
            }
            e = next;
        }
        drop = walk.status == PDF_OK && !kids->first;
    }
    VisitedRelease(walk.visited);
    if (walk.status != PDF_OK) return walk.status;
    if (!drop) return PDF_OK;
    *empty = true;
    return DropTree(root, file);
}

// One parent-tree value: an array of elements or a single element. True when
// nothing of it is left.
bool ValueToDelete(NodeWalk& walk, PDF_Data_Object_S* value) {
    PDF_Data_Object_S* target = PDF_Data_Object__Follow_References(value);
    if (PDF_Data_Object__Type(target) == PDF_DATA_DICTIONARY)
        return NodeToDelete(walk, static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(target)),
                            0);
    if (PDF_Data_Object__Type(target) != PDF_DATA_ARRAY) return false;
    auto* elements = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(target));
    for (PDF_Array_Element_S* e = elements->first; e && walk.status == PDF_OK;) {
        PDF_Array_Element_S* next = e->next;
        auto* element = PdfStructDictionaryOf(e->value);
        if (element && NodeToDelete(walk, element, 0)) {
            long status = PdfArrayDeleteElementRecord(elements, walk.file, e, PDF_DELETE_RELEASE);
            if (status != PDF_OK) walk.status = status;
        }
        e = next;
    }
    return walk.status == PDF_OK && !elements->first;
}

// A parent-tree node; true when it is left empty.
bool TreeNodeToDelete(NodeWalk& walk, PDF_Dictionary_S* node, int depth) {
    if (depth > kMaxDepth || walk.status != PDF_OK) return false;
    if (PDF_Array_S* nums = PdfStructArrayOf(PDF_Dictionary__Get_Value(node, "Nums"))) {
        for (PDF_Array_Element_S* key = nums->first; key && key->next && walk.status == PDF_OK;) {
            PDF_Array_Element_S* value = key->next;
            PDF_Array_Element_S* next = value->next;
            // Each parent-tree value is its own walk: the same element may be
            // listed under one key and reached again from another.
            NodeWalk own = StartWalk(walk.file, walk.page, walk.gone, false);
            bool gone = ValueToDelete(own, value->value);
            VisitedRelease(own.visited);
            walk.status = own.status;
            if (gone) {
                long status =
                    PdfArrayDeleteElementRecord(nums, walk.file, value, PDF_DELETE_RELEASE);
                if (status == PDF_OK)
                    status = PdfArrayDeleteElementRecord(nums, walk.file, key, PDF_DELETE_RELEASE);
                if (status != PDF_OK) walk.status = status;
            }
            key = next;
        }
        return walk.status == PDF_OK && !nums->first;
    }
    PDF_Array_S* kids = PdfStructArrayOf(PDF_Dictionary__Get_Value(node, "Kids"));
    if (!kids) return false;
    for (PDF_Array_Element_S* e = kids->first; e && walk.status == PDF_OK;) {
        PDF_Array_Element_S* next = e->next;
        PDF_Dictionary_S* kid = PdfStructDictionaryOf(e->value);
        if (kid && !VisitedHas(walk.visited, kid)) {
            long status = VisitedAdd(walk.visited, kid);
            if (status != PDF_OK)
                walk.status = status;
            else if (TreeNodeToDelete(walk, kid, depth + 1)) {
                status = PdfArrayDeleteElementRecord(kids, walk.file, e, PDF_DELETE_RELEASE);
                if (status != PDF_OK) walk.status = status;
            }
        }
        e = next;
    }
    return walk.status == PDF_OK && !kids->first;
}

// Step 2: the page's entries of ParentTree.
long DeleteFromParentTree(PDF_Dictionary_S* root, PDF_File_S* file, PDF_Object_S* page,
                          VisitedSet* gone) {
    PDF_Dictionary_S* tree = PdfStructDictionaryOf(PDF_Dictionary__Get_Value(root, "ParentTree"));
    if (!tree) return PDF_OK;
    NodeWalk walk = StartWalk(file, page, gone, false);
    bool empty = TreeNodeToDelete(walk, tree, 0);
    VisitedRelease(walk.visited);
    if (walk.status != PDF_OK) return walk.status;
    if (!empty) return PDF_OK;
    long status = PDF_Dictionary__Delete_Entry(root, file, "ParentTree", PDF_DELETE_RELEASE);
    if (status == PDF_OK)
        status = PDF_Dictionary__Delete_Entry(root, file, "ParentTreeNextKey", PDF_DELETE_RELEASE);
    return status;
}

}  // namespace

long PDF_Struct_Tree_Dictionary__Delete_Page(PDF_Dictionary_S* root, PDF_File_S* file,
                                             PDF_Object_S* page, bool* empty) {
    if (!root || !page || !file) return PDF_ERR_ARGUMENT;
    if (!empty) return PDF_ERR_STRUCT_TREE_FLAG;
    *empty = false;
    VisitedSet gone;
    gone.memory = file->memory;
    long status = DeleteFromK(root, file, page, &gone, empty);
    if (status == PDF_OK) status = DeleteFromParentTree(root, file, page, &gone);
    VisitedRelease(gone);
    return status;
}
