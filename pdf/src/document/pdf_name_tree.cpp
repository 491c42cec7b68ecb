// Name trees: embedded files inserted in key order and found again, named
// destinations of a deleted page removed.
#include "document/pdf_name_tree.h"

#include <cstring>
#include <utility>

#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_message.h"

namespace {

// Real name trees are a few levels deep; a tree from a file may loop back
// through Kids or share one node many times over.
constexpr size_t kMaxDepth = 64;
constexpr uint64_t kMaxNodes = uint64_t{1} << 18;

constexpr long kCheckNotSupported = -99;

// The nodes on the path from the root, and how many nodes the walk entered.
struct TreeWalk {
    PDF_Dictionary_S* path[kMaxDepth];
    size_t depth = 0;
    uint64_t nodes = 0;

    // False for a node already on the path, past the depth cap or the node budget.
    bool Enter(PDF_Dictionary_S* node) {
        for (size_t i = 0; i < depth; ++i)
            if (path[i] == node) return false;
        if (depth == kMaxDepth || ++nodes > kMaxNodes) return false;
        path[depth++] = node;
        return true;
    }
    void Leave() { --depth; }
};

// Leaves the node on every way out of a step.
class Entered {
  public:
    Entered(TreeWalk& walk, PDF_Dictionary_S* node) : walk_(walk), ok_(walk.Enter(node)) {}
    ~Entered() {
        if (ok_) walk_.Leave();
    }
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;
    bool Ok() const { return ok_; }

  private:
    TreeWalk& walk_;
    bool ok_;
};

PDF_Array_S* ArrayOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
}

PDF_String_S* StringOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_String_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_STRING));
}

// The object a value refers to; null for a direct value.
PDF_Object_S* Referenced(PDF_Data_Object_S* value) {
    auto* reference =
        static_cast<PDF_Reference_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_REFERENCE));
    return reference ? PDF_Reference__Get_Object(reference) : nullptr;
}

struct Key {
    const unsigned char* bytes;
    uint64_t length;
};

// -1, 0, 1 as the stored string sorts before, equal to or after the key; 2
// for a string of another kind than literal.
int Compare(const PDF_String_S* stored, const Key& key) {
    return PDF_String__Compare_Lexically(stored, key.bytes, PDF_STRING_LITERAL, key.length);
}

// --- Inserting ---------------------------------------------------------------

// A Limits array on the insertion path: its two strings, and the new values
// made for those the key falls outside of.
struct LimitsEdit {
    PDF_Data_Object_S* least = nullptr;
    PDF_Data_Object_S* greatest = nullptr;
    PDF_Data_Object_S* newLeast = nullptr;
    PDF_Data_Object_S* newGreatest = nullptr;
};

long NewKeyString(PDF_Data_Object_S** out, PDF_File_S* file, const Key& key) {
    PDF_String_S* string = nullptr;
    long status = PDF_String__New(&string, file, key.bytes, PDF_STRING_LITERAL, key.length, true);
    if (status != PDF_OK) return status;
    status = PDF_Data_Object__New(out, file, PDF_DATA_STRING, string);
    if (status != PDF_OK) PDF_String__Delete(&string, file);
    return status;
}

// Reads a node's Limits (absent is fine) and makes the strings that widen it
// to the key. -84 for Limits that are no two literal strings.
long PlanLimits(PDF_Dictionary_S* node, PDF_File_S* file, const Key& key, LimitsEdit* edit) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(node, "Limits");
    if (!value) return PDF_OK;
    PDF_Array_S* limits = ArrayOf(value);
    if (!limits || PDF_Array__Number_Of_Elements(limits) != 2) return PDF_ERR_NAME_TREE;
    edit->least = PDF_Data_Object__Follow_References(limits->first->value);
    edit->greatest = PDF_Data_Object__Follow_References(limits->last->value);
    PDF_String_S* least = StringOf(edit->least);
    PDF_String_S* greatest = StringOf(edit->greatest);
    if (!least || !greatest) return PDF_ERR_NAME_TREE;
    int belowLeast = Compare(least, key);
    int aboveGreatest = Compare(greatest, key);
    if (belowLeast == 2 || aboveGreatest == 2) return PDF_ERR_NAME_TREE;
    long status = PDF_OK;
    if (belowLeast > 0) status = NewKeyString(&edit->newLeast, file, key);
    if (status == PDF_OK && aboveGreatest < 0) status = NewKeyString(&edit->newGreatest, file, key);
    return status;
}

void ApplyLimits(LimitsEdit& edit, PDF_File_S* file) {
    for (auto [target, made] :
         {std::pair{edit.least, &edit.newLeast}, std::pair{edit.greatest, &edit.newGreatest}}) {
        if (!*made) continue;
        PDF_Data_Object__Exchange_Data(target, *made, file);
        PdfDataObjectSetBackLink(target);
        PdfDataObjectSetBackLink(*made);
    }
}

void ReleaseLimits(LimitsEdit* edits, size_t count, PDF_File_S* file) {
    for (size_t i = 0; i < count; ++i) {
        if (edits[i].newLeast)
            PDF_Data_Object__Delete(&edits[i].newLeast, file, PDF_DELETE_RELEASE);
        if (edits[i].newGreatest)
            PDF_Data_Object__Delete(&edits[i].newGreatest, file, PDF_DELETE_RELEASE);
    }
}

// The kid to descend into: the first whose greatest key is not below the key,
// else the last. Every kid looked at must carry Limits with a string second.
long ChooseKid(PDF_Array_S* kids, const Key& key, PDF_Dictionary_S** chosen) {
    *chosen = nullptr;
    if (!kids || !kids->first) return PDF_ERR_NAME_TREE;
    for (PDF_Array_Element_S* element = kids->first; element; element = element->next) {
        PDF_Dictionary_S* kid = PdfDictionaryOf(element->value);
        PDF_Array_S* limits = kid ? ArrayOf(PDF_Dictionary__Get_Value(kid, "Limits")) : nullptr;
        PDF_String_S* greatest = limits && limits->first && limits->first->next
                                     ? StringOf(limits->first->next->value)
                                     : nullptr;
        if (!greatest) return PDF_ERR_NAME_TREE;
        *chosen = kid;
        if (Compare(greatest, key) != -1) break;
    }
    return PDF_OK;
}

// Where the key goes in a leaf's Names: the element it goes before (null at
// the end) and its index. -14 for a key present or of another kind, -84 for
// a key that is no direct string or one without a value.
long FindPlace(PDF_Array_S* names, const Key& key, PDF_Array_Element_S** before, uint64_t* index) {
    *index = 0;
    for (PDF_Array_Element_S* element = names->first; element; element = element->next->next) {
        auto* stored = static_cast<PDF_String_S*>(
            PDF_Data_Object__Get_Data_Of_Type(element->value, PDF_DATA_STRING));
        if (!stored || !element->next) return PDF_ERR_NAME_TREE;
        int order = Compare(stored, key);
        if (order == 0 || order == 2) return PDF_ERR_INVALID_NAME;
        if (order > 0) {
            *before = element;
            return PDF_OK;
        }
        *index += 2;
    }
    *before = nullptr;
    *index = UINT64_MAX;
    return PDF_OK;
}

long InsertPair(PDF_Array_S* names, PDF_File_S* file, const Key& key, PDF_Object_S* object,
                PDF_Array_Element_S* before, uint64_t index) {
    PDF_Data_Object_S* keyValue = nullptr;
    long status = NewKeyString(&keyValue, file, key);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* value = nullptr;
    status = PdfReferenceNewValue(&value, file, object);
    if (status == PDF_OK) status = PDF_Array__Add_Data_At_Position(names, file, keyValue, index);
    if (status != PDF_OK) {
        PDF_Data_Object__Delete(&keyValue, file, PDF_DELETE_RELEASE);
        if (value) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Array__Add_Data_At_Position(names, file, value,
                                             index == UINT64_MAX ? UINT64_MAX : index + 1);
    if (status != PDF_OK) {
        // The key goes again, so the tree never holds a key without its value.
        PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        PdfArrayDeleteElementRecord(names, file, before ? before->previous : names->last,
                                    PDF_DELETE_RELEASE);
    }
    return status;
}

// Descends to the leaf for the key, checks every step before changing
// anything, then inserts the pair and widens the Limits of every node on the
// path that the key falls outside of (not only the leaf's, or a key beyond a
// grandparent's range would be missed by readers that trust Limits).
long AddObject(PDF_Dictionary_S* root, PDF_File_S* file, const Key& key, PDF_Object_S* object) {
    TreeWalk walk;
    LimitsEdit edits[kMaxDepth];
    PDF_Dictionary_S* node = root;
    long status = PDF_OK;
    for (;;) {
        if (!walk.Enter(node)) {
            status = PDF_ERR_NAME_TREE;
            break;
        }
        status = PlanLimits(node, file, key, &edits[walk.depth - 1]);
        if (status != PDF_OK) break;
        PDF_Data_Object_S* kids = PDF_Dictionary__Get_Value(node, "Kids");
        if (!kids) break;
        status = ChooseKid(ArrayOf(kids), key, &node);
        if (status != PDF_OK) break;
    }
    size_t planned = walk.depth;
    PDF_Array_S* names = nullptr;
    bool madeNames = false;
    PDF_Array_Element_S* before = nullptr;
    uint64_t index = 0;
    if (status == PDF_OK) {
        PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(node, "Names");
        if (value) {
            names = ArrayOf(value);
            if (!names) status = PDF_ERR_NAME_TREE;
        } else {
            status = PDF_Array__New(&names, file);
            madeNames = status == PDF_OK;
        }
    }
    if (status == PDF_OK) status = FindPlace(names, key, &before, &index);
    if (status == PDF_OK) status = InsertPair(names, file, key, object, before, index);
    if (status == PDF_OK && madeNames) {
        PDF_Data_Object_S* value = nullptr;
        status = PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, names);
        if (status == PDF_OK) {
            madeNames = false;  // the value owns it now, with the pair inside
            status = PDF_Dictionary__Add_Data(node, file, "Names", value);
            if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        }
    }
    if (madeNames) PDF_Array__Delete(&names, file, PDF_DELETE_RELEASE);
    if (status == PDF_OK)
        for (size_t i = 0; i < planned; ++i) ApplyLimits(edits[i], file);
    ReleaseLimits(edits, kMaxDepth, file);
    return status;
}

// --- Finding -----------------------------------------------------------------

bool ContainsObject(PDF_Dictionary_S* node, PDF_Object_S* object, TreeWalk& walk) {
    Entered entered(walk, node);
    if (!entered.Ok()) return false;
    if (PDF_Data_Object_S* kids = PDF_Dictionary__Get_Value(node, "Kids")) {
        PDF_Array_S* array = ArrayOf(kids);
        for (PDF_Array_Element_S* element = array ? array->first : nullptr; element;
             element = element->next)
            if (PDF_Dictionary_S* kid = PdfDictionaryOf(element->value))
                if (ContainsObject(kid, object, walk)) return true;
        return false;
    }
    PDF_Array_S* names = ArrayOf(PDF_Dictionary__Get_Value(node, "Names"));
    for (PDF_Array_Element_S* element = names ? names->first : nullptr; element && element->next;
         element = element->next->next)
        if (Referenced(element->next->value) == object) return true;
    return false;
}

PDF_Object_S* FindFileSpec(PDF_Dictionary_S* node, const Key& name, TreeWalk& walk) {
    Entered entered(walk, node);
    if (!entered.Ok()) return nullptr;
    if (PDF_Data_Object_S* kids = PDF_Dictionary__Get_Value(node, "Kids")) {
        PDF_Array_S* array = ArrayOf(kids);
        for (PDF_Array_Element_S* element = array ? array->first : nullptr; element;
             element = element->next) {
            PDF_Dictionary_S* kid = PdfDictionaryOf(element->value);
            if (!kid) break;
            if (PDF_Object_S* found = FindFileSpec(kid, name, walk)) return found;
        }
        return nullptr;
    }
    PDF_Array_S* names = ArrayOf(PDF_Dictionary__Get_Value(node, "Names"));
    for (PDF_Array_Element_S* element = names ? names->first : nullptr; element && element->next;
         element = element->next->next) {
        PDF_Object_S* spec = Referenced(element->next->value);
        auto* dictionary = spec ? static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
                                      PDF_Object__Get_Data(spec), PDF_DATA_DICTIONARY))
                                : nullptr;
        auto* file = dictionary ? static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type(
                                      PDF_Dictionary__Get_Value(dictionary, "F"), PDF_DATA_STRING))
                                : nullptr;
        if (!PDF_Data_Object__Get_Data_Of_Type(element->value, PDF_DATA_STRING) || !file) break;
        if (Compare(file, name) == 0) return spec;
    }
    return nullptr;
}

// --- Named destinations of a page ----------------------------------------------

bool RefersTo(PDF_Data_Object_S* destination, PDF_Object_S* page) {
    if (PDF_Dictionary_S* dictionary = PdfDictionaryOf(destination)) {
        PDF_Data_Object_S* first = nullptr;
        PDF_Name_S* key = nullptr;
        if (PDF_Dictionary__Get_Entry(dictionary, 0, &key, &first) != PDF_OK) return false;
        destination = first;
    }
    PDF_Array_S* array = ArrayOf(destination);
    for (PDF_Array_Element_S* element = array ? array->first : nullptr; element;
         element = element->next)
        if (Referenced(element->value) == page) return true;
    return false;
}

long DeletePage(PDF_Data_Object_S* value, PDF_File_S* file, PDF_Object_S* page, TreeWalk& walk) {
    PDF_Dictionary_S* node = PdfDictionaryOf(value);
    if (!node) return PDF_ERR_NAME_TREE;
    Entered entered(walk, node);
    if (!entered.Ok()) return PDF_ERR_NAME_TREE;
    if (PDF_Data_Object_S* kids = PDF_Dictionary__Get_Value(node, "Kids")) {
        PDF_Array_S* array = ArrayOf(kids);
        if (!array) return PDF_ERR_NAME_TREE;
        for (PDF_Array_Element_S* element = array->first; element; element = element->next) {
            long status = DeletePage(element->value, file, page, walk);
            if (status != PDF_OK) return status;
        }
        return PDF_OK;
    }
    PDF_Array_S* names = ArrayOf(PDF_Dictionary__Get_Value(node, "Names"));
    if (!names) return PDF_ERR_NAME_TREE;
    for (PDF_Array_Element_S* element = names->first; element && element->next;) {
        PDF_Array_Element_S* key = element;
        PDF_Array_Element_S* destination = element->next;
        element = destination->next;
        if (!RefersTo(destination->value, page)) continue;
        long status = PdfArrayDeleteElementRecord(names, file, destination, PDF_DELETE_RELEASE);
        if (status == PDF_OK)
            status = PdfArrayDeleteElementRecord(names, file, key, PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

Key KeyOf(const char* text) {
    return Key{reinterpret_cast<const unsigned char*>(text), std::strlen(text)};
}

}  // namespace

long PDF_Names_Dictionary__Add_FileSpec(PDF_Dictionary_S* names, PDF_File_S* file, const char* name,
                                        PDF_Object_S* fileSpec) {
    if (!names || !file || !name || !fileSpec) return PDF_ERR_ARGUMENT;
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(names, "EmbeddedFiles");
    PDF_Dictionary_S* root = nullptr;
    if (value) {
        root = PdfDictionaryOf(value);
        if (!root) return PDF_ERR_NAME_TREE;
    } else {
        long status = PDF_Dictionary__New(&root, file);
        if (status != PDF_OK) return status;
        status = PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, root);
        if (status != PDF_OK) {
            PDF_Dictionary__Delete(&root, file, PDF_DELETE_RELEASE);
            return status;
        }
        status = PDF_Dictionary__Add_Data(names, file, "EmbeddedFiles", value);
        if (status != PDF_OK) {
            PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
            return status;
        }
        value = nullptr;  // made here: taken out again when the insertion fails
    }
    long status = AddObject(root, file, KeyOf(name), fileSpec);
    if (status != PDF_OK && !value)
        PDF_Dictionary__Delete_Entry(names, file, "EmbeddedFiles", PDF_DELETE_RELEASE);
    return status == PDF_ERR_INVALID_NAME ? PDF_ERR_NAME_PRESENT : status;
}

int PDF_Names_Dictionary__Contains_FileSpec(PDF_Dictionary_S* names, PDF_Object_S* object) {
    if (!names || !object) return 0;
    PDF_Dictionary_S* root = PdfDictionaryOf(PDF_Dictionary__Get_Value(names, "EmbeddedFiles"));
    if (!root) return 0;
    TreeWalk walk;
    return ContainsObject(root, object, walk) ? 1 : 0;
}

PDF_Object_S* PDF_Names_Dictionary__Find_FileSpec(PDF_Dictionary_S* names, const char* fileName) {
    if (!names || !fileName) return nullptr;
    PDF_Dictionary_S* root = PdfDictionaryOf(PDF_Dictionary__Get_Value(names, "EmbeddedFiles"));
    if (!root) return nullptr;
    TreeWalk walk;
    return FindFileSpec(root, KeyOf(fileName), walk);
}

long PDF_Names_Dictionary__Delete_Page(PDF_Dictionary_S* names, PDF_File_S* file,
                                       PDF_Object_S* page) {
    if (!names || !file) return PDF_ERR_ARGUMENT;
    PDF_Data_Object_S* dests = PDF_Dictionary__Get_Value(names, "Dests");
    if (!page || !dests) return PDF_OK;
    TreeWalk walk;
    return DeletePage(dests, file, page, walk);
}

long PDF_Names_Dictionary__PdfA_Validate_And_Fix(PDF_Dictionary_S*, PDF_File_S* file) {
    if (file)
        PDF_Message_Set(file->message, kCheckNotSupported, PDF_SEVERITY_ERROR,
                        "Name tree check not supported!");
    return PDF_ERR_ARGUMENT;
}
