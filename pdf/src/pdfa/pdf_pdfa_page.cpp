// PDF/A check of the page tree and of page dictionaries. Entries are walked
// in order; a removed entry does not advance the walk, and a replaced one
// (appended at the end) is met again and then passes.
#include "pdfa/pdf_pdfa_page.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "document/pdf_page.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "pdfa/pdf_pdfa_content.h"
#include "pdfa/pdf_pdfa_image.h"
#include "pdfa/pdf_pdfa_key_table.h"
#include "pdfa/pdf_pdfa_resources.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"

namespace {

constexpr const char* kPageLabel = "Page";
constexpr const char* kNodeLabel = "Page Tree Node";
constexpr const char* kKidsLabel = "Page Tree Node Kids Array";
constexpr const char* kContentsLabel = "Content Stream Array";
// The order is shared: BoxIndex returns a position in this list, Inherited::boxes is filled by it,
// and ValidateKid passes boxes[0] to boxes[4] on as MediaBox to ArtBox. Reordering the names would
// hand a page the wrong boxes.
constexpr const char* kBoxes[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};

// True when at least one of `bits` is set, so a combined mask asks for either permission, not for
// both.
bool Has(const PDF_PdfA_Context_S* context, uint16_t bits) {
    return (context->fixFlags & bits) != 0;
}

// Gives -1 for a key that is not a box. InheritBox uses the result as an array index without a
// test, so it may be hooked to box rules only.
int BoxIndex(const PDF_Name_S* key) {
    for (int i = 0; i < 5; ++i)
        if (PDF_Name__Compare(key, kBoxes[i]) == 0) return i;
    return -1;
}

// Follows a reference to the dictionary behind it. ValidateNode and the page check both test the
// result for null before they use it.
PDF_Dictionary_S* DictionaryOf(PDF_Object_S* object) {
    return static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Object__Get_Data(object), PDF_DATA_DICTIONARY));
}

// The pages and nodes met so far, so that a kid listed twice, or a node
// reached again through a cycle, ends the walk instead of repeating it.
class Visited {
  public:
    explicit Visited(PDF_Memory_S* memory) : memory_(memory) {}
    // Frees the slot array alone; the objects in it belong to the file.
    ~Visited() {
        if (slots_) PDF_Memory_Free(memory_, &slots_);
    }
    // The set owns its slot array, so a copy would free the same memory twice.
    Visited(const Visited&) = delete;
    Visited& operator=(const Visited&) = delete;

    // 1 when added, 0 when met before, -7 when the set cannot grow.
    long add(const PDF_Object_S* object) {
        // The table is kept at most half full, counting the object about to be added. The first
        // add finds capacity 0 and grows to 64; the 33rd distinct object gives (32 + 1) * 2 = 66 >
        // 64 and doubles it to 128. The free slots this leaves are what ends the probe loop in
        // SlotOf.
        if ((count_ + 1) * 2 > capacity_) {
            long status = Grow();
            if (status != PDF_OK) return status;
        }
        // SlotOf gives either the slot already holding the object or the free slot where it
        // belongs, so one comparison tells the two cases apart.
        size_t at = SlotOf(object);
        if (slots_[at] == object) return 0;
        slots_[at] = object;
        ++count_;
        return 1;
    }

  private:
    // Linear probing from the hashed position, wrapping at the end of the table. It needs a
    // non-zero capacity and at least one free slot; add() sees to both before calling it.
    size_t SlotOf(const PDF_Object_S* object) const {
        // Objects are aligned, so the low address bits carry no information; the division drops
        // them before hashing.
        size_t hash = reinterpret_cast<uintptr_t>(object) / alignof(PDF_Object_S);
        // Masking with capacity_ - 1 stands in for a modulo and works only for a power of two,
        // e.g. 64 gives the mask 63.
        size_t at = (hash * 0x9E3779B97F4A7C15ull) & (capacity_ - 1);
        while (slots_[at] && slots_[at] != object) at = (at + 1) & (capacity_ - 1);
        return at;
    }
    // Doubles the table, or creates it with 64 slots, and places the old entries anew. When the
    // allocation fails the old table is still in place and unchanged.
    long Grow() {
        size_t capacity = capacity_ ? capacity_ * 2 : 64;
        auto** slots = static_cast<const PDF_Object_S**>(
            PDF_Memory_Alloc(memory_, capacity * sizeof(const PDF_Object_S*)));
        if (!slots) return PDF_ERR_OUT_OF_MEMORY;
        // A null pointer marks a free slot, so the new array must be cleared before any lookup.
        std::memset(slots, 0, capacity * sizeof(const PDF_Object_S*));
        const PDF_Object_S** old = slots_;
        size_t oldCapacity = capacity_;
        // The members are switched before the entries are moved, because SlotOf probes slots_ with
        // capacity_. Positions have to be computed again since the mask has changed; count_ stays
        // as it is.
        slots_ = slots;
        capacity_ = capacity;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i]) slots_[SlotOf(old[i])] = old[i];
        if (old) PDF_Memory_Free(memory_, &old);
        return PDF_OK;
    }

    PDF_Memory_S* memory_;
    const PDF_Object_S** slots_ = nullptr;
    // Zero before the first add, afterwards a power of two from 64 up.
    size_t capacity_ = 0;
    size_t count_ = 0;
};

// The inheritable values a node hands down: Resources and the five boxes.
struct Inherited {
    // Borrowed from the dictionary of the nearest ancestor that has the entry; null when none has
    // it.
    PDF_Data_Object_S* resources = nullptr;
    // Indexed in the order of kBoxes.
    PDF_Data_Object_S* boxes[5] = {};
};

// A Parent that must be a reference to `parent`; with 0x02 a wrong one is
// replaced (the entry moves to the end), else `failure`.
long CheckParent(PdfAEntry& entry, PDF_Object_S* parent, const char* wrongText, long failure) {
    // Shared by pages and inner nodes. The value passes only when it is a reference and leads to
    // the very object whose Kids array is being walked; an equal-looking dictionary elsewhere does
    // not count.
    PdfAKeyWalk& walk = entry.walk;
    bool fix = walk.may(PDF_PDFA_FIX_CORRUPTED);
    const char* label = walk.table.label;
    bool indirect = PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(
        entry.key, entry.value, walk.sink(), fix, label, nullptr);
    if (indirect && PDF_Data_Object__Get_Referenced_Object(entry.value) == parent) return PDF_OK;
    // This report is for a reference to the wrong object; a direct value has already gone through
    // the indirect check above.
    if (indirect)
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(entry.key, walk.sink(), fix, label,
                                                            wrongText);
    if (!fix) return failure;
    // Adding under the same key displaces the entry the walk stands on, so the walk must be told
    // not to step past it. The new entry refers to `parent` and passes when the walk reaches it.
    entry.verdict = PdfAVerdict::Gone;
    return PDF_Dictionary__Add_Reference(walk.dictionary, walk.file, "Parent", parent);
}

// Rotate: a multiple of 90.
long CheckRotation(PdfAEntry& entry) {
    // Negative and large multiples pass: -90 % 90 and 450 % 90 are both 0, while 45 leaves 45 and
    // is reported. The cast relies on the rule asking for an integer.
    if (PDF_Number__Get_Integer(static_cast<PDF_Number_S*>(entry.found)) % 90 == 0) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(entry.key, entry.walk.sink(), entry.warning,
                                                        entry.walk.table.label,
                                                        "The value must be a multiple of 90.");
    // OK together with an Invalid verdict means the check itself ran; what becomes of the entry is
    // left to the key walk and the table's bits.
    entry.verdict = PdfAVerdict::Invalid;
    return PDF_OK;
}

// A number whose integer part is not negative.
long CheckPositive(PdfAEntry& entry) {
    double number = PDF_Number__Get_Floating(static_cast<PDF_Number_S*>(entry.found));
    // Truncation goes toward zero, so 0 and -0.5 pass (the latter becomes -0.0), while -1.2
    // becomes -1 and is reported.
    if (std::trunc(number) >= 0) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(entry.key, entry.walk.sink(), entry.warning,
                                                        entry.walk.table.label,
                                                        "The value must be positiv.");
    entry.verdict = PdfAVerdict::Invalid;
    return PDF_OK;
}

// ---- Page ------------------------------------------------------------------

struct PageWalk {
    // State of one page check, reached by the hooks through the walk's owner pointer.
    PDF_Object_S* page;
    PDF_Object_S* catalog;
    PDF_File_S* file;
    PDF_PdfA_Context_S* context;
    // The tree node whose Kids array lists the page, which Parent has to refer to.
    PDF_Object_S* parent;
    PDF_Dictionary_S* dictionary;
    // Starts as the inherited value, is replaced when the page has its own entry, and ends as the
    // new empty dictionary if neither exists.
    PDF_Data_Object_S* resources;  // in force
    // Starts as the inherited box; still null after the walk means that neither the page nor an
    // ancestor supplies one.
    PDF_Data_Object_S* mediaBox;   // in force
};

// The cast is unchecked: these hooks may stand only in tables walked with a PageWalk as owner, as
// kPageTable is.
PageWalk& PageOf(const PdfAEntry& entry) { return *static_cast<PageWalk*>(entry.walk.owner); }

long CheckPageParent(PdfAEntry& entry) {
    return CheckParent(entry, PageOf(entry).parent, "Invalid reference to parent object",
                       PDF_ERR_PAGE);
}

// Runs once the entry has passed its type check, so the page's own dictionary takes the place of
// the inherited one.
long RememberResources(PdfAEntry& entry) {
    PageOf(entry).resources = entry.value;
    return PDF_OK;
}

long RememberMediaBox(PdfAEntry& entry) {
    PageOf(entry).mediaBox = entry.value;
    return PDF_OK;
}

// Accepts an indirect stream or an array of indirect streams; an empty array passes. A value of
// another type gets an Invalid verdict and the walk decides, but a direct stream or a bad array
// element fails the page at once.
long CheckContents(PdfAEntry& entry) {
    const PDF_Name_S* key = entry.key;
    PDF_Data_Object_S* value = entry.value;
    PDF_Message_S* sink = entry.walk.sink();
    // The type is taken behind the reference, while the indirect check below looks at the entry
    // value itself. An array may therefore be direct or indirect.
    int32_t kind = PDF_Data_Object__Type_Follow(value);
    if (kind == PDF_DATA_STREAM) {
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(key, value, sink, false, kPageLabel,
                                                               nullptr))
            return PDF_ERR_PAGE;
        return PDF_OK;
    }
    if (kind != PDF_DATA_ARRAY) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            key, sink, entry.walk.may(PDF_PDFA_FIX_INVALID), kPageLabel,
            "The entry must have stream or array type value.");
        entry.verdict = PdfAVerdict::Invalid;
        return PDF_OK;
    }
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
    uint64_t index = 0;
    for (PDF_Array_Element_S* element = array->first; element; element = element->next, ++index) {
        // The elements are checked with the fix argument false: dropping one would change what the
        // page draws.
        if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Indirect(index, element->value, sink, false,
                                                              kContentsLabel, nullptr) ||
            !PDF_Misc_Validation__Check_Arr_Entry_Is_Stream(index, element->value, sink, false,
                                                            kContentsLabel, nullptr))
            return PDF_ERR_PAGE;
    }
    return PDF_OK;
}

long CheckThumb(PdfAEntry& entry) {
    PageWalk& p = PageOf(entry);
    // The image check needs a place for this result; a thumbnail has no use for it.
    uint8_t imageMask = 0;
    return PDF_Image__PdfA_Validate_And_Fix(PDF_Data_Object__Get_Referenced_Object(entry.value),
                                            p.catalog, p.file, p.context, &imageMask);
}

// An empty or null Annots stands; annotations themselves are not judged.
long CheckAnnots(PdfAEntry& entry) {
    // Null has to be let through first, as the array check below would reject it.
    if (PDF_Data_Object__Type_Follow(entry.value) == PDF_DATA_NULL) return PDF_OK;
    if (!PdfACheckValue(entry, PdfAValue::Array, entry.walk.may(PDF_PDFA_FIX_INVALID))) {
        entry.verdict = PdfAVerdict::Invalid;
        return PDF_OK;
    }
    if (PDF_Array__Is_Empty(static_cast<PDF_Array_S*>(entry.found))) return PDF_OK;
    // An array with at least one element is treated like a key the table does not know.
    return PdfAUndefinedEntry(entry);
}

// The sign check applies at each level. Only PDF/A-1 goes on to forbid the key itself, so at other
// levels a value that passed the sign check stays.
long CheckUserUnit(PdfAEntry& entry) {
    long status = CheckPositive(entry);
    // A value already judged invalid keeps that verdict and is not reported a second time.
    if (status != PDF_OK || entry.verdict != PdfAVerdict::Keep) return status;
    if (!PdfAIsLevel1(entry.walk.context)) return PDF_OK;
    double unit = PDF_Number__Get_Floating(static_cast<PDF_Number_S*>(entry.found));
    // A unit of 1.0 is the PDF default, so dropping it leaves the page size as it was and the
    // optional bit is enough. A unit of 2.0 goes quietly only under the illegal bit; with the
    // optional bit alone it is reported and marked invalid.
    if ((entry.walk.may(PDF_PDFA_FIX_OPTIONAL) && unit == 1.0) ||
        entry.walk.may(PDF_PDFA_FIX_ILLEGAL)) {
        entry.verdict = PdfAVerdict::Quiet;
        return PDF_OK;
    }
    PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(entry.key, entry.walk.sink(), entry.warning,
                                                      kPageLabel,
                                                      "UserUnit not allowed in PDF/A 1.");
    entry.verdict = PdfAVerdict::Invalid;
    return PDF_OK;
}

// Under 0x100 StructParents goes without a report.
long CheckStructParents(PdfAEntry& entry) {
    if (!entry.walk.may(PDF_PDFA_FIX_OPTIONAL)) return PdfAUndefinedEntry(entry);
    entry.verdict = PdfAVerdict::Quiet;
    return PDF_OK;
}

// Either bit is enough to downgrade the finding or to remove the entry.
constexpr uint16_t kOptionalNumber = PDF_PDFA_FIX_INVALID | PDF_PDFA_FIX_OPTIONAL;
// The lists of permitted names end with a null pointer.
constexpr const char* kPageType[] = {"Page", nullptr};
constexpr const char* kTabOrders[] = {"R", "C", "S", nullptr};

// Used by both tables. A page hooks only MediaBox, the one box it must end up with, whereas a node
// hooks all five in order to pass them down.
constexpr PdfAKeyRule Box(const char* key, long failCode, PdfAHook then = nullptr) {
    return {.key = key, .value = PdfAValue::Rectangle, .failCode = failCode, .then = then};
}
constexpr PdfAKeyRule rotate() {
    return {.key = "Rotate",
            .value = PdfAValue::Integer,
            .warnBits = PDF_PDFA_FIX_INVALID,
            .then = CheckRotation};
}
constexpr PdfAKeyRule OptionalNumber(const char* key, PdfAHook then) {
    return {.key = key,
            .value = PdfAValue::Number,
            .warnBits = kOptionalNumber,
            .then = then,
            .removeBits = kOptionalNumber};
}

// Parent, Contents, Annots and StructParents name no value type, so their hooks judge the type
// themselves. Hooks that cast entry.found depend on the type given in their row; change the two
// together.
const PdfAKeyRule kPageRules[] = {
    {.key = "Type",
     .value = PdfAValue::Name,
     .failCode = PDF_ERR_PAGE,
     .names = kPageType,
     .detail = "Value must be 'Page'"},
    {.key = "Parent", .then = CheckPageParent},
    {.key = "Resources",
     .value = PdfAValue::Dictionary,
     .failCode = PDF_ERR_PAGE,
     .then = RememberResources},
    Box("MediaBox", PDF_ERR_PAGE, RememberMediaBox),
    Box("CropBox", PDF_ERR_PAGE),
    Box("BleedBox", PDF_ERR_PAGE),
    Box("TrimBox", PDF_ERR_PAGE),
    Box("ArtBox", PDF_ERR_PAGE),
    rotate(),
    {.key = "Contents", .then = CheckContents},
    {.key = "Thumb",
     .value = PdfAValue::IndirectStream,
     .warnBits = PDF_PDFA_FIX_INVALID,
     .then = CheckThumb},
    OptionalNumber("Dur", CheckPositive),
    OptionalNumber("PZ", CheckPositive),
    {.key = "Annots", .then = CheckAnnots},
    OptionalNumber("UserUnit", CheckUserUnit),
    {.key = "Tabs",
     .value = PdfAValue::Name,
     .warnBits = PDF_PDFA_FIX_INVALID,
     .names = kTabOrders,
     .detail = "Tab order value must be either 'R' (row), 'C' (column) or 'S' (structure)."},
    {.key = "StructParents", .then = CheckStructParents},
};

// The two pairs at the end give the fix bits and the status for an invalid entry, then for an
// undefined one.
const PdfAKeyTable kPageTable{kPageLabel,
                              kPageRules,
                              std::size(kPageRules),
                              PDF_PDFA_FIX_INVALID,
                              PDF_ERR_PDFA_INVALID_ENTRY,
                              PDF_PDFA_FIX_UNDEFINED,
                              PDF_ERR_PDFA_UNDEFINED_ENTRY};

// Used when Parent is absent. No entry is displaced here, so unlike CheckParent it sets no
// verdict.
long AddPageParent(PdfAEntry& entry) {
    return PDF_Dictionary__Add_Reference(entry.walk.dictionary, entry.walk.file, "Parent",
                                         PageOf(entry).parent);
}

// MediaBox and Resources are left out because an ancestor may supply them; AddMissingPageEntries
// looks at those two itself.
const PdfARequiredKey kPageRequired[] = {
    {.key = "Type", .addName = "Page"},
    {.key = "Parent", .add = AddPageParent},
};

// An empty Resources dictionary for a page that inherits none.
long AddEmptyResources(PageWalk& p) {
    // Ownership moves in steps: the dictionary is ours until the data object wraps it, and the
    // data object is ours until the page dictionary takes it. Each failure path releases what is
    // still held at that point.
    PDF_Dictionary_S* empty = nullptr;
    long status = PDF_Dictionary__New(&empty, p.file);
    PDF_Data_Object_S* value = nullptr;
    if (status == PDF_OK) status = PDF_Data_Object__New(&value, p.file, PDF_DATA_DICTIONARY, empty);
    if (status != PDF_OK) {
        if (empty) PDF_Dictionary__Delete(&empty, p.file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Dictionary__Add_Data(p.dictionary, p.file, "Resources", value);
    if (status != PDF_OK) {
        PDF_Data_Object__Delete(&value, p.file, PDF_DELETE_RELEASE);
        return status;
    }
    // CheckResourcesAndContent runs next and reads p.resources, so the new value has to be
    // recorded here.
    p.resources = value;
    return PDF_OK;
}

// MediaBox and Resources may come from an ancestor.
long AddMissingPageEntries(PdfAKeyWalk& walk, PageWalk& p) {
    // Must follow the key walk, since only then do p.mediaBox and p.resources show the page's own
    // entries as well as the inherited ones.
    long status = PdfACheckRequiredKeys(walk, kPageRequired, std::size(kPageRequired));
    if (status != PDF_OK) return status;
    // No page size can be made up, so this finding is an error whatever the fix bits. Missing
    // Resources, by contrast, can be filled with an empty dictionary.
    if (!p.mediaBox) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(
            "MediaBox", walk.sink(), false, kPageLabel, "The page media box is required.");
        return PDF_ERR_PDFA_MISSING_ENTRY;
    }
    if (p.resources) return PDF_OK;
    bool add = walk.may(PDF_PDFA_FIX_ADD_MISSING);
    PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Resources", walk.sink(), add, kPageLabel,
                                                      nullptr);
    if (!add) return PDF_ERR_PDFA_MISSING_ENTRY;
    return AddEmptyResources(p);
}

long CheckResourcesAndContent(PageWalk& p) {
    // The resource check gets this list first and the content check gets it afterwards, so the
    // content is judged with the names removed from the resources at hand. The two calls cannot
    // change places.
    PDF_Names_S* removed = PDF_Misc__Names_New(p.file->memory);
    if (!removed) return PDF_ERR_OUT_OF_MEMORY;
    // The dictionary may be an inherited one, in which case a repair also shows on other pages
    // that use it.
    auto* resources = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(p.resources, PDF_DATA_DICTIONARY));
    long status = resources ? PDF_Resources__PdfA_Validate_And_Fix(resources, p.catalog, p.file,
                                                                   p.context, removed)
                            : PDF_ERR_PAGE;
    PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(p.dictionary, "Contents");
    // A page without Contents is valid and simply blank, so the content check is skipped.
    if (status == PDF_OK && contents)
        status = PDF_Content_Stream__PdfA_Validate_And_Fix(contents, p.file, p.context, p.page,
                                                           resources, removed);
    PDF_Misc__Names_Delete(&removed);
    return status;
}

// ---- Tree ------------------------------------------------------------------

struct TreeWalk {
    // State shared by the whole descent, as opposed to NodeWalk, which exists once per node.
    PDF_Object_S* catalog;
    PDF_File_S* file;
    PDF_PdfA_Context_S* context;
    // One set for the entire tree: a page listed under two different nodes is caught just like one
    // listed twice in the same array.
    Visited visited;
    // Counts pages as their check begins, for the progress callback; it plays no part in the Count
    // entries.
    uint64_t pagesStarted = 0;
};

struct NodeWalk {
    PDF_Object_S* node;
    PDF_Object_S* parent;  // null at the root
    PDF_Dictionary_S* dictionary;
    // Begins as a copy of what the parent hands down and is overwritten by the node's own entries.
    // Being a copy, it keeps one subtree's values from reaching its siblings.
    Inherited inherited;  // what the kids receive
};

// As with PageOf, valid only for walks whose owner is a NodeWalk.
NodeWalk& NodeOf(const PdfAEntry& entry) { return *static_cast<NodeWalk*>(entry.walk.owner); }

long CheckNodeParent(PdfAEntry& entry) {
    NodeWalk& n = NodeOf(entry);
    if (n.parent)
        return CheckParent(entry, n.parent, "Invalid reference to parent tree node",
                           PDF_ERR_PAGE_TREE);
    // The root has nothing above it, so a Parent here cannot be corrected to a right value; it is
    // judged as an entry that must not exist.
    PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(
        entry.key, entry.walk.sink(), entry.walk.may(PDF_PDFA_FIX_INVALID), kNodeLabel,
        "Entry not allowed on root node.");
    entry.verdict = PdfAVerdict::Invalid;
    return PDF_OK;
}

long InheritResources(PdfAEntry& entry) {
    NodeOf(entry).inherited.resources = entry.value;
    return PDF_OK;
}

// The node's own box replaces the inherited one for all its kids. A later entry of the same key
// would win.
long InheritBox(PdfAEntry& entry) {
    NodeOf(entry).inherited.boxes[BoxIndex(entry.key)] = entry.value;
    return PDF_OK;
}

// Under 0x100 ITXT goes with the removal report alone.
long CheckItxt(PdfAEntry& entry) {
    if (!entry.walk.may(PDF_PDFA_FIX_OPTIONAL)) return PdfAUndefinedEntry(entry);
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(entry.key, entry.walk.sink(),
                                                         PDF_ERR_PDFA_UNDEFINED_ENTRY, kNodeLabel);
    entry.verdict = PdfAVerdict::Quiet;
    return PDF_OK;
}

constexpr const char* kNodeType[] = {"Pages", nullptr};

// Kids and Count are checked here for their type only. That Kids is present and that Count is
// right is settled in CloseNode, after the kids have been walked.
const PdfAKeyRule kNodeRules[] = {
    {.key = "Type",
     .value = PdfAValue::Name,
     .failCode = PDF_ERR_PAGE_TREE,
     .names = kNodeType,
     .detail = "Value must be 'Pages'"},
    {.key = "Parent", .then = CheckNodeParent},
    {.key = "Kids", .value = PdfAValue::Array, .failCode = PDF_ERR_PAGE_TREE},
    {.key = "Count", .value = PdfAValue::Integer, .failCode = PDF_ERR_PAGE_TREE},
    {.key = "Resources",
     .value = PdfAValue::Dictionary,
     .failCode = PDF_ERR_PAGE,
     .then = InheritResources},
    Box("MediaBox", PDF_ERR_PAGE, InheritBox),
    Box("CropBox", PDF_ERR_PAGE, InheritBox),
    Box("BleedBox", PDF_ERR_PAGE, InheritBox),
    Box("TrimBox", PDF_ERR_PAGE, InheritBox),
    Box("ArtBox", PDF_ERR_PAGE, InheritBox),
    rotate(),
    {.key = "ITXT", .then = CheckItxt},
};

const PdfAKeyTable kNodeTable{kNodeLabel,
                              kNodeRules,
                              std::size(kNodeRules),
                              PDF_PDFA_FIX_INVALID,
                              PDF_ERR_PDFA_INVALID_ENTRY,
                              PDF_PDFA_FIX_UNDEFINED,
                              PDF_ERR_PDFA_UNDEFINED_ENTRY};

// Reached through kNodeRequired alone, which CloseNode picks only when the parent is not null.
long AddNodeParent(PdfAEntry& entry) {
    return PDF_Dictionary__Add_Reference(entry.walk.dictionary, entry.walk.file, "Parent",
                                         NodeOf(entry).parent);
}

// Without a name or a hook to add it there is nothing to supply, so a missing Kids array cannot be
// repaired.
constexpr PdfARequiredKey kNodeKids{.key = "Kids", .detail = "The kids array is required."};
const PdfARequiredKey kRootRequired[] = {{.key = "Type", .addName = "Pages"}, kNodeKids};
const PdfARequiredKey kNodeRequired[] = {
    {.key = "Type", .addName = "Pages"}, {.key = "Parent", .add = AddNodeParent}, kNodeKids};

// Declared ahead because ValidateKid and ValidateNode call each other.
long ValidateNode(TreeWalk& t, PDF_Object_S* node, PDF_Object_S* parent, const Inherited& above,
                  size_t depth, uint64_t* total);

// One kid: a node (recursively) or a page.
long ValidateKid(TreeWalk& t, NodeWalk& n, uint64_t index, PDF_Data_Object_S* element, size_t depth,
                 uint64_t* total) {
    // Findings about the kid entry itself are raised with the fix argument false and end the walk,
    // because removing a kid would remove pages from the document.
    PDF_Message_S* sink = t.file->message;
    if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Indirect(index, element, sink, false, kKidsLabel,
                                                          nullptr))
        return PDF_ERR_PAGE_TREE;
    void* data = nullptr;
    if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Dictionary(index, element, sink, false, kKidsLabel,
                                                            &data))
        return PDF_ERR_PAGE_TREE;
    PDF_Object_S* kid = PDF_Data_Object__Get_Referenced_Object(element);
    auto* type = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(static_cast<PDF_Dictionary_S*>(data), "Type"), PDF_DATA_NAME));
    // The Type entry alone decides between node and page. It must be present already at this
    // point, although both key tables could add a missing one, since without it the kid's kind is
    // unknown.
    bool isNode = type && PDF_Name__Compare(type, "Pages") == 0;
    bool isPage = type && PDF_Name__Compare(type, "Page") == 0;
    if (!isNode && !isPage) {
        PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(
            index, sink, false, kKidsLabel, "Entry must be a page or a page tree node.");
        return PDF_ERR_PAGE_TREE;
    }
    // Marked before the descent, so a node that lists itself or an ancestor below it is met as
    // already known instead of being entered again.
    long fresh = t.visited.add(kid);
    if (fresh < 0) return fresh;
    if (fresh == 0) {
        PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(
            index, sink, false, kKidsLabel, "The object is already part of the page tree.");
        return PDF_ERR_PAGE_TREE;
    }
    // n.inherited is complete here because the node's keys were walked before its kids.
    if (isNode) return ValidateNode(t, kid, n.node, n.inherited, depth + 1, total);
    // Called before the page is checked, with 1 for the first page, so a page that then fails has
    // been announced too.
    if (t.context->onPage) t.context->onPage(++t.pagesStarted, t.context->onPageUser);
    const Inherited& in = n.inherited;
    long status = PDF_Page__PdfA_Validate_And_Fix(kid, t.catalog, t.file, t.context, n.node,
                                                  in.resources, in.boxes[0], in.boxes[1],
                                                  in.boxes[2], in.boxes[3], in.boxes[4]);
    if (status == PDF_OK) ++*total;
    return status;
}

// Runs after the kids because the right Count is known only then. `pages` covers all descendants:
// two direct pages and a child node with three make 5, so a Count of 7 is replaced by 5 under the
// corrupted bit and fails the node without it.
long CloseNode(TreeWalk& t, NodeWalk& n, uint64_t pages) {
    PdfAKeyWalk walk{kNodeTable, n.dictionary, t.file, t.context, &n};
    long status = n.parent ? PdfACheckRequiredKeys(walk, kNodeRequired, std::size(kNodeRequired))
                           : PdfACheckRequiredKeys(walk, kRootRequired, std::size(kRootRequired));
    if (status != PDF_OK) return status;
    PDF_Message_S* sink = t.file->message;
    PDF_Data_Object_S* count = PDF_Dictionary__Get_Value(n.dictionary, "Count");
    if (!count) {
        bool add = Has(t.context, PDF_PDFA_FIX_ADD_MISSING);
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Count", sink, add, kNodeLabel,
                                                          "The descendant page count is required.");
        if (!add) return PDF_ERR_PDFA_MISSING_ENTRY;
        return PDF_Dictionary__Add_Number(n.dictionary, t.file, "Count", 0,
                                          static_cast<double>(pages));
    }
    // A Count that is not a number gives null here and is handled like a wrong one.
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(count, PDF_DATA_NUMBER));
    if (number && PDF_Number__Get_Floating(number) == static_cast<double>(pages)) return PDF_OK;
    bool fix = Has(t.context, PDF_PDFA_FIX_CORRUPTED);
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2("Count", sink, fix, kNodeLabel,
                                                         "Has incorrect value.");
    if (!fix) return PDF_ERR_PAGE_TREE;
    return PDF_Dictionary__Add_Number(n.dictionary, t.file, "Count", 0, static_cast<double>(pages));
}

// Handles one subtree: the node's own keys first, which also settles what the kids inherit, then
// each kid in order, then the closing checks. The first failure ends the walk, but repairs made up
// to then stay in the dictionaries.
long ValidateNode(TreeWalk& t, PDF_Object_S* node, PDF_Object_S* parent, const Inherited& above,
                  size_t depth, uint64_t* total) {
    NodeWalk n{node, parent, DictionaryOf(node), above};
    if (!n.dictionary) return PDF_ERR_PAGE_TREE;
    // Held until this call returns, hence through the check of the whole subtree; a dictionary
    // that is already held is refused.
    PdfAHold holdNode(t.context, n.dictionary);
    if (!holdNode.taken()) return PdfARefuseHeld(t.file->message, kNodeLabel);
    // The recursion uses the call stack, so its depth is capped. The root is at 0 and each level
    // adds 1; a node exactly at the limit is still accepted.
    if (depth > kPdfPageTreeMaxDepth) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
            "Kids", t.file->message, false, kNodeLabel, "The page tree is nested too deeply.");
        return PDF_ERR_PAGE_TREE;
    }
    PdfAKeyWalk walk{kNodeTable, n.dictionary, t.file, t.context, &n};
    long status = PdfAWalkKeys(walk);
    if (status != PDF_OK) return status;
    uint64_t pages = 0;
    // Looked up after the key walk, which may have changed the dictionary.
    auto* kids = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(n.dictionary, "Kids"), PDF_DATA_ARRAY));
    // The loop below keeps a pointer into this array while the kids are checked and repaired, so
    // the array is held for as long.
    PdfAHold holdKids(t.context, kids);
    if (!holdKids.taken()) return PdfARefuseHeld(t.file->message, kKidsLabel);
    uint64_t index = 0;
    // A missing Kids array gives an empty loop; CloseNode then reports it.
    for (PDF_Array_Element_S* element = kids ? kids->first : nullptr; element;
         element = element->next, ++index) {
        status = ValidateKid(t, n, index, element->value, depth, &pages);
        if (status != PDF_OK) return status;
    }
    status = CloseNode(t, n, pages);
    // The parent's sum grows by the full count of this subtree, which is how nested pages reach
    // the ancestors' Count.
    if (status == PDF_OK) *total += pages;
    return status;
}

}  // namespace

long PDF_Page__PdfA_Validate_And_Fix(PDF_Object_S* page, PDF_Object_S* catalog, PDF_File_S* file,
                                     PDF_PdfA_Context_S* context, PDF_Object_S* parent,
                                     PDF_Data_Object_S* resources, PDF_Data_Object_S* mediaBox,
                                     PDF_Data_Object_S* /*cropBox*/,
                                     PDF_Data_Object_S* /*bleedBox*/,
                                     PDF_Data_Object_S* /*trimBox*/,
                                     PDF_Data_Object_S* /*artBox*/) {
    // The catalog is not tested here; it is only passed on to the image and resource checks.
    if (!page || !file || !context || !parent) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = DictionaryOf(page);
    if (!dictionary) return PDF_ERR_PAGE;
    PdfAHold hold(context, dictionary);
    if (!hold.taken()) return PdfARefuseHeld(file->message, "Page");
    // The inherited values go in first, so that the key walk can replace them with the page's own.
    PageWalk p{page, catalog, file, context, parent, dictionary, resources, mediaBox};
    PdfAKeyWalk walk{kPageTable, dictionary, file, context, &p};
    // The order matters: the walk finds the page's entries, the next step fills the gaps, and only
    // then is there a resource dictionary to check the content against.
    long status = PdfAWalkKeys(walk);
    if (status == PDF_OK) status = AddMissingPageEntries(walk, p);
    if (status == PDF_OK) status = CheckResourcesAndContent(p);
    // The page's parsed record may describe entries that changed.
    long dropped = PDF_Page__Delete_Info(page, file);
    // The record is dropped even after a failure, since repairs may already have been made; the
    // earlier status takes precedence over one from dropping it.
    return status != PDF_OK ? status : dropped;
}

long PDF_Page_Tree__PdfA_Validate_And_Fix(PDF_Object_S* root, PDF_Object_S* catalog,
                                          PDF_File_S* file, PDF_PdfA_Context_S* context) {
    if (!root || !file || !context) return PDF_ERR_ARGUMENT;
    TreeWalk t{catalog, file, context, Visited(file->memory)};
    // The root is listed in no Kids array on the way down, so it is marked by hand; otherwise a
    // kid referring back to it would be entered once more.
    long fresh = t.visited.add(root);
    if (fresh < 0) return fresh;
    uint64_t total = 0;
    // The null parent marks the root, which selects its rules for Parent and its shorter list of
    // required keys. The total is not needed beyond this call.
    return ValidateNode(t, root, nullptr, Inherited{}, 0, &total);
}
