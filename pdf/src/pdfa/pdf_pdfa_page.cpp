// PDF/A check of the page tree and of page dictionaries. Entries are walked
// in order; a removed entry does not advance the walk, and a replaced one
// (appended at the end) is met again and then passes.
#include "pdfa/pdf_pdfa_page.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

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
#include "pdfa/pdf_pdfa_resources.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"

namespace {

constexpr const char* kPageLabel = "Page";
constexpr const char* kNodeLabel = "Page Tree Node";
constexpr const char* kKidsLabel = "Page Tree Node Kids Array";
constexpr const char* kContentsLabel = "Content Stream Array";
constexpr const char* kBoxes[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};

// What becomes of an entry after its check.
enum class Verdict { Keep, Invalid, Unknown, RemoveQuietly, Replaced };

bool has(const PDF_PdfA_Context_S* context, uint16_t bits) {
    return (context->fixFlags & bits) != 0;
}

int32_t rangeOf(const PDF_PdfA_Context_S* context) {
    return PdfAIsLevel1(context) ? PDF_RANGE_SHORT : PDF_RANGE_LONG;
}

int boxIndex(const PDF_Name_S* key) {
    for (int i = 0; i < 5; ++i)
        if (PDF_Name__Compare(key, kBoxes[i]) == 0) return i;
    return -1;
}

PDF_Dictionary_S* dictionaryOf(PDF_Object_S* object) {
    return static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Object__Get_Data(object), PDF_DATA_DICTIONARY));
}

// The pages and nodes met so far, so that a kid listed twice, or a node
// reached again through a cycle, ends the walk instead of repeating it.
class Visited {
  public:
    explicit Visited(PDF_Memory_S* memory) : memory_(memory) {}
    ~Visited() {
        if (slots_) PDF_Memory_Free(memory_, &slots_);
    }
    Visited(const Visited&) = delete;
    Visited& operator=(const Visited&) = delete;

    // 1 when added, 0 when met before, -7 when the set cannot grow.
    long add(const PDF_Object_S* object) {
        if ((count_ + 1) * 2 > capacity_) {
            long status = grow();
            if (status != PDF_OK) return status;
        }
        size_t at = slotOf(object);
        if (slots_[at] == object) return 0;
        slots_[at] = object;
        ++count_;
        return 1;
    }

  private:
    size_t slotOf(const PDF_Object_S* object) const {
        size_t hash = reinterpret_cast<uintptr_t>(object) / alignof(PDF_Object_S);
        size_t at = (hash * 0x9E3779B97F4A7C15ull) & (capacity_ - 1);
        while (slots_[at] && slots_[at] != object) at = (at + 1) & (capacity_ - 1);
        return at;
    }
    long grow() {
        size_t capacity = capacity_ ? capacity_ * 2 : 64;
        auto** slots = static_cast<const PDF_Object_S**>(
            PDF_Memory_Alloc(memory_, capacity * sizeof(const PDF_Object_S*)));
        if (!slots) return PDF_ERR_OUT_OF_MEMORY;
        std::memset(slots, 0, capacity * sizeof(const PDF_Object_S*));
        const PDF_Object_S** old = slots_;
        size_t oldCapacity = capacity_;
        slots_ = slots;
        capacity_ = capacity;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i]) slots_[slotOf(old[i])] = old[i];
        if (old) PDF_Memory_Free(memory_, &old);
        return PDF_OK;
    }

    PDF_Memory_S* memory_;
    const PDF_Object_S** slots_ = nullptr;
    size_t capacity_ = 0;
    size_t count_ = 0;
};

// The inheritable values a node hands down: Resources and the five boxes.
struct Inherited {
    PDF_Data_Object_S* resources = nullptr;
    PDF_Data_Object_S* boxes[5] = {};
};

// Removes the entry as the verdict and the allowing bits say, or fails.
long settleEntry(PDF_Dictionary_S* dictionary, PDF_File_S* file, const PDF_Name_S* key,
                 Verdict verdict, bool allowed, const char* label) {
    long code =
        verdict == Verdict::Unknown ? PDF_ERR_PDFA_UNDEFINED_ENTRY : PDF_ERR_PDFA_INVALID_ENTRY;
    if (verdict != Verdict::RemoveQuietly) {
        if (!allowed) return code;
        PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(key, file->message, code, label);
    }
    return PDF_Dictionary__Delete_Entry(dictionary, file, PDF_Name__Get(key), PDF_DELETE_RELEASE);
}

// A Parent that must be a reference to `parent`; with `fix` a wrong one is
// replaced (the entry moves to the end), else `failure`.
long checkParent(PDF_Dictionary_S* dictionary, PDF_File_S* file, const PDF_Name_S* key,
                 PDF_Data_Object_S* value, PDF_Object_S* parent, bool fix, const char* label,
                 const char* wrongText, long failure, Verdict* verdict) {
    bool indirect = PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(key, value, file->message,
                                                                      fix, label, nullptr);
    if (indirect && PDF_Data_Object__Get_Referenced_Object(value) == parent) return PDF_OK;
    if (indirect)
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, file->message, fix, label,
                                                            wrongText);
    if (!fix) return failure;
    *verdict = Verdict::Replaced;
    return PDF_Dictionary__Add_Reference(dictionary, file, "Parent", parent);
}

// Rotate: an integer that is a multiple of 90.
bool rotationValid(const PDF_Name_S* key, PDF_Data_Object_S* value, PDF_Message_S* sink,
                   bool warning, const char* label) {
    void* data = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Integer(key, value, sink, warning, label, &data))
        return false;
    if (PDF_Number__Get_Integer(static_cast<PDF_Number_S*>(data)) % 90 == 0) return true;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, sink, warning, label,
                                                        "The value must be a multiple of 90.");
    return false;
}

// A number in the range mode whose integer part is not negative.
bool positiveNumber(const PDF_Name_S* key, PDF_Data_Object_S* value, PDF_Message_S* sink,
                    int32_t range, bool warning, double* out) {
    void* data = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Number(key, value, sink, range, warning,
                                                         kPageLabel, &data))
        return false;
    double number = PDF_Number__Get_Floating(static_cast<PDF_Number_S*>(data));
    if (std::trunc(number) >= 0) {
        if (out) *out = number;
        return true;
    }
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, sink, warning, kPageLabel,
                                                        "The value must be positiv.");
    return false;
}

// ---- Page ------------------------------------------------------------------

struct PageWalk {
    PDF_Object_S* page;
    PDF_Object_S* catalog;
    PDF_File_S* file;
    PDF_PdfA_Context_S* context;
    PDF_Object_S* parent;
    PDF_Dictionary_S* dictionary;
    PDF_Data_Object_S* resources;  // in force
    PDF_Data_Object_S* mediaBox;   // in force
};

long checkContents(PageWalk& p, const PDF_Name_S* key, PDF_Data_Object_S* value, Verdict* verdict) {
    PDF_Message_S* sink = p.file->message;
    int32_t kind = PDF_Data_Object__Type_Follow(value);
    if (kind == PDF_DATA_STREAM) {
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(key, value, sink, false, kPageLabel,
                                                               nullptr))
            return PDF_ERR_PAGE;
        return PDF_OK;
    }
    if (kind != PDF_DATA_ARRAY) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            key, sink, has(p.context, PDF_PDFA_FIX_INVALID), kPageLabel,
            "The entry must have stream or array type value.");
        *verdict = Verdict::Invalid;
        return PDF_OK;
    }
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
    uint64_t index = 0;
    for (PDF_Array_Element_S* element = array->first; element; element = element->next, ++index) {
        if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Indirect(index, element->value, sink, false,
                                                              kContentsLabel, nullptr) ||
            !PDF_Misc_Validation__Check_Arr_Entry_Is_Stream(index, element->value, sink, false,
                                                            kContentsLabel, nullptr))
            return PDF_ERR_PAGE;
    }
    return PDF_OK;
}

long checkThumb(PageWalk& p, const PDF_Name_S* key, PDF_Data_Object_S* value, Verdict* verdict) {
    PDF_Message_S* sink = p.file->message;
    bool warning = has(p.context, PDF_PDFA_FIX_INVALID);
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(key, value, sink, warning, kPageLabel,
                                                           nullptr) ||
        !PDF_Misc_Validation__Check_Dict_Entry_Is_Stream(key, value, sink, warning, kPageLabel,
                                                         nullptr)) {
        *verdict = Verdict::Invalid;
        return PDF_OK;
    }
    uint8_t imageMask = 0;
    return PDF_Image__PdfA_Validate_And_Fix(PDF_Data_Object__Get_Referenced_Object(value),
                                            p.catalog, p.file, p.context, &imageMask);
}

long checkUserUnit(PageWalk& p, const PDF_Name_S* key, PDF_Data_Object_S* value, Verdict* verdict,
                   bool* allowed) {
    PDF_Message_S* sink = p.file->message;
    bool removable = has(p.context, PDF_PDFA_FIX_INVALID | PDF_PDFA_FIX_OPTIONAL);
    *allowed = removable;
    double unit = 0;
    if (!positiveNumber(key, value, sink, rangeOf(p.context), removable, &unit)) {
        *verdict = Verdict::Invalid;
        return PDF_OK;
    }
    if (!PdfAIsLevel1(p.context)) return PDF_OK;
    if ((has(p.context, PDF_PDFA_FIX_OPTIONAL) && unit == 1.0) ||
        has(p.context, PDF_PDFA_FIX_ILLEGAL)) {
        *verdict = Verdict::RemoveQuietly;
        return PDF_OK;
    }
    PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(key, sink, removable, kPageLabel,
                                                      "UserUnit not allowed in PDF/A 1.");
    *verdict = Verdict::Invalid;
    return PDF_OK;
}

// One entry of the page dictionary; *allowed tells whether an invalid or
// unknown verdict may be carried out.
long checkPageEntry(PageWalk& p, const PDF_Name_S* key, PDF_Data_Object_S* value, Verdict* verdict,
                    bool* allowed) {
    PDF_Message_S* sink = p.file->message;
    const PDF_PdfA_Context_S* context = p.context;
    bool invalidFix = has(context, PDF_PDFA_FIX_INVALID);
    bool unknownFix = has(context, PDF_PDFA_FIX_UNDEFINED);
    *allowed = invalidFix;
    if (PDF_Name__Compare(key, "Type") == 0) {
        void* name = nullptr;
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, sink, false, kPageLabel,
                                                           &name))
            return PDF_ERR_PAGE;
        if (PDF_Name__Compare(static_cast<PDF_Name_S*>(name), "Page") == 0) return PDF_OK;
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, sink, false, kPageLabel,
                                                            "Value must be 'Page'");
        return PDF_ERR_PAGE;
    }
    if (PDF_Name__Compare(key, "Parent") == 0)
        return checkParent(p.dictionary, p.file, key, value, p.parent,
                           has(context, PDF_PDFA_FIX_CORRUPTED), kPageLabel,
                           "Invalid reference to parent object", PDF_ERR_PAGE, verdict);
    if (PDF_Name__Compare(key, "Resources") == 0) {
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary(key, value, sink, false,
                                                                 kPageLabel, nullptr))
            return PDF_ERR_PAGE;
        p.resources = value;
        return PDF_OK;
    }
    if (int box = boxIndex(key); box >= 0) {
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Rectangle(key, value, sink, rangeOf(context),
                                                                false, kPageLabel, nullptr))
            return PDF_ERR_PAGE;
        if (box == 0) p.mediaBox = value;
        return PDF_OK;
    }
    if (PDF_Name__Compare(key, "Rotate") == 0) {
        if (!rotationValid(key, value, sink, invalidFix, kPageLabel)) *verdict = Verdict::Invalid;
        return PDF_OK;
    }
    if (PDF_Name__Compare(key, "Contents") == 0) return checkContents(p, key, value, verdict);
    if (PDF_Name__Compare(key, "Thumb") == 0) return checkThumb(p, key, value, verdict);
    if (PDF_Name__Compare(key, "Dur") == 0 || PDF_Name__Compare(key, "PZ") == 0) {
        *allowed = has(context, PDF_PDFA_FIX_INVALID | PDF_PDFA_FIX_OPTIONAL);
        if (!positiveNumber(key, value, sink, rangeOf(context), *allowed, nullptr))
            *verdict = Verdict::Invalid;
        return PDF_OK;
    }
    if (PDF_Name__Compare(key, "Annots") == 0) {
        int32_t kind = PDF_Data_Object__Type_Follow(value);
        if (kind == PDF_DATA_NULL) return PDF_OK;
        void* array = nullptr;
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Array(key, value, sink, invalidFix,
                                                            kPageLabel, &array)) {
            *verdict = Verdict::Invalid;
            return PDF_OK;
        }
        if (PDF_Array__Is_Empty(static_cast<PDF_Array_S*>(array))) return PDF_OK;
        PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, sink, unknownFix, kPageLabel);
        *verdict = Verdict::Unknown;
        *allowed = unknownFix;
        return PDF_OK;
    }
    if (PDF_Name__Compare(key, "UserUnit") == 0)
        return checkUserUnit(p, key, value, verdict, allowed);
    if (PDF_Name__Compare(key, "Tabs") == 0) {
        void* name = nullptr;
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, sink, invalidFix, kPageLabel,
                                                           &name)) {
            *verdict = Verdict::Invalid;
            return PDF_OK;
        }
        for (const char* order : {"R", "C", "S"})
            if (PDF_Name__Compare(static_cast<PDF_Name_S*>(name), order) == 0) return PDF_OK;
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            key, sink, invalidFix, kPageLabel,
            "Tab order value must be either 'R' (row), 'C' (column) or 'S' (structure).");
        *verdict = Verdict::Invalid;
        return PDF_OK;
    }
    if (PDF_Name__Compare(key, "StructParents") == 0 && has(context, PDF_PDFA_FIX_OPTIONAL)) {
        *verdict = Verdict::RemoveQuietly;
        return PDF_OK;
    }
    PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, sink, unknownFix, kPageLabel);
    *verdict = Verdict::Unknown;
    *allowed = unknownFix;
    return PDF_OK;
}

long walkPageEntries(PageWalk& p) {
    for (uint64_t index = 0; index < PDF_Dictionary__Number_Of_Entries(p.dictionary);) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(p.dictionary, index, &key, &value);
        if (status != PDF_OK) return status;
        Verdict verdict = Verdict::Keep;
        bool allowed = false;
        status = checkPageEntry(p, key, value, &verdict, &allowed);
        if (status != PDF_OK) return status;
        if (verdict == Verdict::Keep) {
            ++index;
        } else if (verdict != Verdict::Replaced) {
            status = settleEntry(p.dictionary, p.file, key, verdict, allowed, kPageLabel);
            if (status != PDF_OK) return status;
        }
    }
    return PDF_OK;
}

long addMissingPageEntries(PageWalk& p) {
    PDF_Message_S* sink = p.file->message;
    bool add = has(p.context, PDF_PDFA_FIX_ADD_MISSING);
    long status = PDF_OK;
    if (!PDF_Dictionary__Get_Value(p.dictionary, "Type")) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Type", sink, add, kPageLabel, nullptr);
        if (!add) return PDF_ERR_PDFA_MISSING_ENTRY;
        status = PDF_Dictionary__Add_Name(p.dictionary, p.file, "Type", "Page");
        if (status != PDF_OK) return status;
    }
    if (!PDF_Dictionary__Get_Value(p.dictionary, "Parent")) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Parent", sink, add, kPageLabel, nullptr);
        if (!add) return PDF_ERR_PDFA_MISSING_ENTRY;
        status = PDF_Dictionary__Add_Reference(p.dictionary, p.file, "Parent", p.parent);
        if (status != PDF_OK) return status;
    }
    if (!p.mediaBox) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("MediaBox", sink, false, kPageLabel,
                                                          "The page media box is required.");
        return PDF_ERR_PDFA_MISSING_ENTRY;
    }
    if (!p.resources) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Resources", sink, add, kPageLabel,
                                                          nullptr);
        if (!add) return PDF_ERR_PDFA_MISSING_ENTRY;
        PDF_Dictionary_S* empty = nullptr;
        status = PDF_Dictionary__New(&empty, p.file);
        PDF_Data_Object_S* value = nullptr;
        if (status == PDF_OK)
            status = PDF_Data_Object__New(&value, p.file, PDF_DATA_DICTIONARY, empty);
        if (status != PDF_OK) {
            if (empty) PDF_Dictionary__Delete(&empty, p.file, PDF_DELETE_RELEASE);
            return status;
        }
        status = PDF_Dictionary__Add_Data(p.dictionary, p.file, "Resources", value);
        if (status != PDF_OK) {
            PDF_Data_Object__Delete(&value, p.file, PDF_DELETE_RELEASE);
            return status;
        }
        p.resources = value;
    }
    return PDF_OK;
}

long checkResourcesAndContent(PageWalk& p) {
    PDF_Names_S* removed = PDF_Misc__Names_New(p.file->memory);
    if (!removed) return PDF_ERR_OUT_OF_MEMORY;
    auto* resources = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(p.resources, PDF_DATA_DICTIONARY));
    long status = resources ? PDF_Resources__PdfA_Validate_And_Fix(resources, p.catalog, p.file,
                                                                   p.context, removed)
                            : PDF_ERR_PAGE;
    PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(p.dictionary, "Contents");
    if (status == PDF_OK && contents)
        status = PDF_Content_Stream__PdfA_Validate_And_Fix(contents, p.file, p.context, p.page,
                                                           resources, removed);
    PDF_Misc__Names_Delete(&removed);
    return status;
}

// ---- Tree ------------------------------------------------------------------

struct TreeWalk {
    PDF_Object_S* catalog;
    PDF_File_S* file;
    PDF_PdfA_Context_S* context;
    Visited visited;
    uint64_t pagesStarted = 0;
};

struct NodeWalk {
    PDF_Object_S* node;
    PDF_Object_S* parent;  // null at the root
    PDF_Dictionary_S* dictionary;
    Inherited inherited;  // what the kids receive
};

long checkNodeEntry(TreeWalk& t, NodeWalk& n, const PDF_Name_S* key, PDF_Data_Object_S* value,
                    Verdict* verdict, bool* allowed) {
    PDF_Message_S* sink = t.file->message;
    const PDF_PdfA_Context_S* context = t.context;
    bool invalidFix = has(context, PDF_PDFA_FIX_INVALID);
    *allowed = invalidFix;
    if (PDF_Name__Compare(key, "Type") == 0) {
        void* name = nullptr;
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, sink, false, kNodeLabel,
                                                           &name))
            return PDF_ERR_PAGE_TREE;
        if (PDF_Name__Compare(static_cast<PDF_Name_S*>(name), "Pages") == 0) return PDF_OK;
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, sink, false, kNodeLabel,
                                                            "Value must be 'Pages'");
        return PDF_ERR_PAGE_TREE;
    }
    if (PDF_Name__Compare(key, "Parent") == 0) {
        if (!n.parent) {
            PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(key, sink, invalidFix, kNodeLabel,
                                                              "Entry not allowed on root node.");
            *verdict = Verdict::Invalid;
            return PDF_OK;
        }
        return checkParent(n.dictionary, t.file, key, value, n.parent,
                           has(context, PDF_PDFA_FIX_CORRUPTED), kNodeLabel,
                           "Invalid reference to parent tree node", PDF_ERR_PAGE_TREE, verdict);
    }
    if (PDF_Name__Compare(key, "Kids") == 0)
        return PDF_Misc_Validation__Check_Dict_Entry_Is_Array(key, value, sink, false, kNodeLabel,
                                                              nullptr)
                   ? PDF_OK
                   : PDF_ERR_PAGE_TREE;
    if (PDF_Name__Compare(key, "Count") == 0)
        return PDF_Misc_Validation__Check_Dict_Entry_Is_Integer(key, value, sink, false, kNodeLabel,
                                                                nullptr)
                   ? PDF_OK
                   : PDF_ERR_PAGE_TREE;
    if (PDF_Name__Compare(key, "Resources") == 0) {
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary(key, value, sink, false,
                                                                 kNodeLabel, nullptr))
            return PDF_ERR_PAGE;
        n.inherited.resources = value;
        return PDF_OK;
    }
    if (int box = boxIndex(key); box >= 0) {
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Rectangle(key, value, sink, rangeOf(context),
                                                                false, kNodeLabel, nullptr))
            return PDF_ERR_PAGE;
        n.inherited.boxes[box] = value;
        return PDF_OK;
    }
    if (PDF_Name__Compare(key, "Rotate") == 0) {
        if (!rotationValid(key, value, sink, invalidFix, kNodeLabel)) *verdict = Verdict::Invalid;
        return PDF_OK;
    }
    if (PDF_Name__Compare(key, "ITXT") == 0 && has(context, PDF_PDFA_FIX_OPTIONAL)) {
        PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(
            key, sink, PDF_ERR_PDFA_UNDEFINED_ENTRY, kNodeLabel);
        *verdict = Verdict::RemoveQuietly;
        return PDF_OK;
    }
    bool unknownFix = has(context, PDF_PDFA_FIX_UNDEFINED);
    PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, sink, unknownFix, kNodeLabel);
    *verdict = Verdict::Unknown;
    *allowed = unknownFix;
    return PDF_OK;
}

long walkNodeEntries(TreeWalk& t, NodeWalk& n) {
    for (uint64_t index = 0; index < PDF_Dictionary__Number_Of_Entries(n.dictionary);) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(n.dictionary, index, &key, &value);
        if (status != PDF_OK) return status;
        Verdict verdict = Verdict::Keep;
        bool allowed = false;
        status = checkNodeEntry(t, n, key, value, &verdict, &allowed);
        if (status != PDF_OK) return status;
        if (verdict == Verdict::Keep) {
            ++index;
        } else if (verdict != Verdict::Replaced) {
            status = settleEntry(n.dictionary, t.file, key, verdict, allowed, kNodeLabel);
            if (status != PDF_OK) return status;
        }
    }
    return PDF_OK;
}

long validateNode(TreeWalk& t, PDF_Object_S* node, PDF_Object_S* parent, const Inherited& above,
                  size_t depth, uint64_t* total);

// One kid: a node (recursively) or a page.
long validateKid(TreeWalk& t, NodeWalk& n, uint64_t index, PDF_Data_Object_S* element, size_t depth,
                 uint64_t* total) {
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
    bool isNode = type && PDF_Name__Compare(type, "Pages") == 0;
    bool isPage = type && PDF_Name__Compare(type, "Page") == 0;
    if (!isNode && !isPage) {
        PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(
            index, sink, false, kKidsLabel, "Entry must be a page or a page tree node.");
        return PDF_ERR_PAGE_TREE;
    }
    long fresh = t.visited.add(kid);
    if (fresh < 0) return fresh;
    if (fresh == 0) {
        PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(
            index, sink, false, kKidsLabel, "The object is already part of the page tree.");
        return PDF_ERR_PAGE_TREE;
    }
    if (isNode) return validateNode(t, kid, n.node, n.inherited, depth + 1, total);
    if (t.context->onPage) t.context->onPage(++t.pagesStarted, t.context->onPageUser);
    const Inherited& in = n.inherited;
    long status = PDF_Page__PdfA_Validate_And_Fix(kid, t.catalog, t.file, t.context, n.node,
                                                  in.resources, in.boxes[0], in.boxes[1],
                                                  in.boxes[2], in.boxes[3], in.boxes[4]);
    if (status == PDF_OK) ++*total;
    return status;
}

long closeNode(TreeWalk& t, NodeWalk& n, uint64_t pages) {
    PDF_Message_S* sink = t.file->message;
    bool add = has(t.context, PDF_PDFA_FIX_ADD_MISSING);
    long status = PDF_OK;
    if (!PDF_Dictionary__Get_Value(n.dictionary, "Type")) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Type", sink, add, kNodeLabel, nullptr);
        if (!add) return PDF_ERR_PDFA_MISSING_ENTRY;
        status = PDF_Dictionary__Add_Name(n.dictionary, t.file, "Type", "Pages");
        if (status != PDF_OK) return status;
    }
    if (n.parent && !PDF_Dictionary__Get_Value(n.dictionary, "Parent")) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Parent", sink, add, kNodeLabel, nullptr);
        if (!add) return PDF_ERR_PDFA_MISSING_ENTRY;
        status = PDF_Dictionary__Add_Reference(n.dictionary, t.file, "Parent", n.parent);
        if (status != PDF_OK) return status;
    }
    if (!PDF_Dictionary__Get_Value(n.dictionary, "Kids")) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Kids", sink, false, kNodeLabel,
                                                          "The kids array is required.");
        return PDF_ERR_PDFA_MISSING_ENTRY;
    }
    PDF_Data_Object_S* count = PDF_Dictionary__Get_Value(n.dictionary, "Count");
    if (!count) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Count", sink, add, kNodeLabel,
                                                          "The descendant page count is required.");
        if (!add) return PDF_ERR_PDFA_MISSING_ENTRY;
        return PDF_Dictionary__Add_Number(n.dictionary, t.file, "Count", 0,
                                          static_cast<double>(pages));
    }
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(count, PDF_DATA_NUMBER));
    if (number && PDF_Number__Get_Floating(number) == static_cast<double>(pages)) return PDF_OK;
    bool fix = has(t.context, PDF_PDFA_FIX_CORRUPTED);
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2("Count", sink, fix, kNodeLabel,
                                                         "Has incorrect value.");
    if (!fix) return PDF_ERR_PAGE_TREE;
    return PDF_Dictionary__Add_Number(n.dictionary, t.file, "Count", 0, static_cast<double>(pages));
}

long validateNode(TreeWalk& t, PDF_Object_S* node, PDF_Object_S* parent, const Inherited& above,
                  size_t depth, uint64_t* total) {
    NodeWalk n{node, parent, dictionaryOf(node), above};
    if (!n.dictionary) return PDF_ERR_PAGE_TREE;
    PdfAHold holdNode(t.context, n.dictionary);
    if (!holdNode.taken()) return PdfARefuseHeld(t.file->message, kNodeLabel);
    if (depth > kPdfPageTreeMaxDepth) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
            "Kids", t.file->message, false, kNodeLabel, "The page tree is nested too deeply.");
        return PDF_ERR_PAGE_TREE;
    }
    long status = walkNodeEntries(t, n);
    if (status != PDF_OK) return status;
    uint64_t pages = 0;
    auto* kids = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(n.dictionary, "Kids"), PDF_DATA_ARRAY));
    PdfAHold holdKids(t.context, kids);
    if (!holdKids.taken()) return PdfARefuseHeld(t.file->message, kKidsLabel);
    uint64_t index = 0;
    for (PDF_Array_Element_S* element = kids ? kids->first : nullptr; element;
         element = element->next, ++index) {
        status = validateKid(t, n, index, element->value, depth, &pages);
        if (status != PDF_OK) return status;
    }
    status = closeNode(t, n, pages);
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
    if (!page || !file || !context || !parent) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = dictionaryOf(page);
    if (!dictionary) return PDF_ERR_PAGE;
    PdfAHold hold(context, dictionary);
    if (!hold.taken()) return PdfARefuseHeld(file->message, "Page");
    PageWalk p{page, catalog, file, context, parent, dictionary, resources, mediaBox};
    long status = walkPageEntries(p);
    if (status == PDF_OK) status = addMissingPageEntries(p);
    if (status == PDF_OK) status = checkResourcesAndContent(p);
    // The page's parsed record may describe entries that changed.
    long dropped = PDF_Page__Delete_Info(page, file);
    return status != PDF_OK ? status : dropped;
}

long PDF_Page_Tree__PdfA_Validate_And_Fix(PDF_Object_S* root, PDF_Object_S* catalog,
                                          PDF_File_S* file, PDF_PdfA_Context_S* context) {
    if (!root || !file || !context) return PDF_ERR_ARGUMENT;
    TreeWalk t{catalog, file, context, Visited(file->memory)};
    long fresh = t.visited.add(root);
    if (fresh < 0) return fresh;
    uint64_t total = 0;
    return validateNode(t, root, nullptr, Inherited{}, 0, &total);
}
