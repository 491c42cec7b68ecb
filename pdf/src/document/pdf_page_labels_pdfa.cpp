// The PDF/A check of a PageLabels number tree: the root and every Kids node,
// their Limits against a running page index. Nums pairs are not examined.
#include <cstring>

#include "document/pdf_page_labels.h"
#include "file/pdf_file.h"
#include "graphics/pdf_optional_content_walk.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"

namespace {

// Walks a PageLabels number tree depth first and returns the code of the first finding, reported
// to the file's message sink. CheckEntries sorts the entries of a node, CheckKids goes through its
// kids in order, and CheckNode checks the Limits of one kid before descending into its own Kids.
// They share one LabelWalk, whose running page index makes the order of visits matter: each node
// is judged against where the one before it ended. The root is handled apart, as it has no Limits
// and so sets no upper bound for its kids.
constexpr const char* kLabel = "PageLabels";
constexpr const char* kNeither = "are required in page labels tree nodes ";

// Real label trees are one or two levels deep; a tree from a file may loop
// back through Kids or share one node many times over.
constexpr size_t kMaxDepth = 64;
// Counts visits, not distinct nodes: one reached through several branches is counted each time,
// which the path test alone would not bound.
constexpr uint64_t kMaxNodes = uint64_t{1} << 16;

// `path` holds the dictionaries from the root down to the current node, with `depth` of its slots
// in use. `nodes` leaves the root out.
struct LabelWalk {
    PdfOcWalk oc;
    PDF_Message_S* sink;
    PDF_Dictionary_S* path[kMaxDepth];
    size_t depth;
    uint64_t nodes;
    uint64_t next;  // first page the next node may start at
};

// Values borrowed from the node's dictionary; null means the entry is absent.
struct NodeEntries {
    PDF_Data_Object_S* kids = nullptr;
    PDF_Data_Object_S* nums = nullptr;
    PDF_Data_Object_S* limits = nullptr;
};

bool IsKey(const PDF_Name_S* key, const char* text) { return PDF_Name__Compare(key, text) == 0; }

// Kids and Nums (and in a child node Limits) must be arrays; any other entry
// is undefined and goes when 0x20 allows it.
long CheckEntries(LabelWalk& walk, PDF_Dictionary_S* node, bool child, NodeEntries* found) {
    long status = PdfOcForEachEntry(node, [&](PDF_Name_S* key, PDF_Data_Object_S* value) -> long {
        PDF_Data_Object_S** slot = IsKey(key, "Kids")              ? &found->kids
                                   : IsKey(key, "Nums")            ? &found->nums
                                   : child && IsKey(key, "Limits") ? &found->limits
                                                                   : nullptr;
        // Limits in the root finds no slot and is treated as undefined like any other unknown key.
        if (!slot) return PdfOcUnknownEntry(walk.oc, node, key, kLabel);
        // A slot is filled only after this check, so callers pass a slot that is set to ArrayOf
        // and use the result without a null test.
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Array(key, value, walk.sink, false, kLabel,
                                                            nullptr))
            return PDF_ERR_PDFA_CORRUPTED_ENTRY;
        *slot = value;
        return 0;
    });
    if (status != PDF_OK) return status;
    // A node with neither passes here; the callers report that, for a child only after its Limits
    // have been checked.
    if (found->kids && found->nums) {
        PDF_Misc_Validation__Set_Error(
            walk.sink, PDF_ERR_PDFA_ILLEGAL_ENTRY, false,
            "Page Labels dictionary can only have Kids or Nums array, not both.");
        return PDF_ERR_PDFA_ILLEGAL_ENTRY;
    }
    return PDF_OK;
}

PDF_Array_S* ArrayOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
}

// A Limits element: an integer of at least 0.
bool LimitValue(PDF_Data_Object_S* value, uint64_t* out) {
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NUMBER));
    // Fraction digits are refused rather than cut off, so 3.5 never counts as page 3.
    if (!number || number->fractionDigits != 0 || !(number->value >= 0)) return false;
    *out = PDF_Number__Get_UInteger(number);
    return true;
}

// CheckKids and CheckNode call each other, one tree level per round. The root takes one of the 64
// path slots, so at most 63 CheckNode calls are nested.
long CheckNode(LabelWalk& walk, PDF_Dictionary_S* node);

// Every kid an indirect dictionary, checked in order with the running index.
// `last` is the node's second limit, or null for the root.
long CheckKids(LabelWalk& walk, PDF_Array_S* kids, const uint64_t* last) {
    uint64_t index = 0;
    for (PDF_Array_Element_S* element = kids->first; element; element = element->next, ++index) {
        void* data = nullptr;
        if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Indirect(index, element->value, walk.sink,
                                                              false, "Kids", nullptr) ||
            !PDF_Misc_Validation__Check_Arr_Entry_Is_Dictionary(index, element->value, walk.sink,
                                                                false, "Kids", &data))
            return PDF_ERR_PDFA_CORRUPTED_ENTRY;
        auto* kid = static_cast<PDF_Dictionary_S*>(data);
        bool onPath = false;
        // Compares with the ancestors only: a kid met earlier on a finished branch is no cycle and
        // is checked again.
        for (size_t i = 0; i < walk.depth; ++i) onPath = onPath || walk.path[i] == kid;
        // The depth test must come before the kid is stored below, or a full path would be written
        // past its end.
        if (onPath || walk.depth == kMaxDepth || ++walk.nodes > kMaxNodes) {
            PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(
                index, walk.sink, false, "Kids",
                "kids node met again on its own path, or the tree is too deep or too large.");
            return PDF_ERR_PDFA_CORRUPTED_ENTRY;
        }
        walk.path[walk.depth++] = kid;
        long status = CheckNode(walk, kid);
        --walk.depth;
        if (status != PDF_OK) return status;
        // A kid may end on the parent's last page but not after it. With a parent limit of 9, a
        // kid ending at 9 leaves `next` at 10 and passes; one ending at 10 leaves 11 and is
        // refused. The largest value is not incremented, as it would wrap to 0.
        if (last && walk.next > (*last == UINT64_MAX ? *last : *last + 1)) {
            PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry2("Limits", walk.sink, false, "Kids",
                                                                "kids node index out of range.");
            return PDF_ERR_PDFA_CORRUPTED_ENTRY;
        }
    }
    return PDF_OK;
}

long CheckNode(LabelWalk& walk, PDF_Dictionary_S* node) {
    NodeEntries found;
    long status = CheckEntries(walk, node, true, &found);
    if (status != PDF_OK) return status;
    if (!found.limits) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(
            "Limits", walk.sink, false, kLabel,
            "is required in child nodes of a page labels tree ");
        return PDF_ERR_PDFA_MISSING_ENTRY;
    }
    PDF_Array_S* limits = ArrayOf(found.limits);
    // Exactly two elements, so the first and last records read below both exist and differ.
    if (PDF_Array__Number_Of_Elements(limits) != 2) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2("Limits", walk.sink, false, kLabel,
                                                             "must be array with two elements.");
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    uint64_t first = 0;
    uint64_t last = 0;
    const char* wrong = nullptr;
    uint64_t element = 0;
    // The first failing test decides the message, and `element` moves to 1 only for the second
    // limit. After a sibling ending at 9, a first limit of 10 or 15 passes, as gaps are allowed,
    // while 9 is out of range.
    if (!LimitValue(limits->first->value, &first))
        wrong = "positive integer required.";
    else if (first < walk.next)
        wrong = "out of range.";
    else if (!LimitValue(limits->last->value, &last))
        wrong = "positive integer required.", element = 1;
    if (wrong) {
        PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(element, walk.sink, false, "Limits",
                                                           wrong);
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    if (found.kids) {
        status = CheckKids(walk, ArrayOf(found.kids), &last);
        if (status != PDF_OK) return status;
    } else if (!found.nums) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Kids or Nums", walk.sink, false, kLabel,
                                                          kNeither);
        return PDF_ERR_PDFA_MISSING_ENTRY;
    }
    // Moved on only after the kids, which would otherwise be out of range themselves. The node's
    // own limit counts, not where its kids ended: kids ending at 7 under a limit of 9 still make
    // the next sibling start at 10 or later.
    walk.next = last == UINT64_MAX ? last : last + 1;
    return PDF_OK;
}

}  // namespace

long PDF_Page_Labels__PdfA_Validate_And_Fix(PDF_Dictionary_S* labels, PDF_File_S* file,
                                            const PDF_PdfA_Context_S* context) {
    if (!labels || !file || !context) return PDF_ERR_ARGUMENT;
    // Zeroed, so the running index starts at page 0 and the path is empty.
    LabelWalk walk{};
    walk.oc = PdfOcWalkStart(file, context->fixFlags);
    walk.sink = file->message;
    // The root goes on the path first, so that a Kids entry leading back to it is caught as a
    // cycle.
    walk.path[walk.depth++] = labels;
    NodeEntries found;
    long status = CheckEntries(walk, labels, false, &found);
    if (status != PDF_OK) return status;
    if (found.kids) return CheckKids(walk, ArrayOf(found.kids), nullptr);
    if (found.nums) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Kids or Nums", walk.sink, false, kLabel,
                                                      kNeither);
    return PDF_ERR_PDFA_MISSING_ENTRY;
}
