// Adding a tagged page to the structure tree and its parent tree.
#include "document/pdf_structure_tree.h"

#include <cstring>
#include <initializer_list>

#include "document/pdf_structure_tree_internal.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"
#include "text/pdf_tag_list.h"

namespace {

// The structure type of an element: its S name, read only when the
// dictionary has S and either no Type or Type StructElem.
const char* StructType(PDF_Dictionary_S* element) {
    // A null element simply has no type, so callers can pass the result of a dictionary lookup
    // without testing it first.
    if (!element) return nullptr;
    PDF_Name_S* type = PDF_Dictionary__Type(element);
    // A missing Type is accepted, but a Type entry that yields no name is refused just like a
    // wrong name.
    if (PDF_Dictionary__Contains_Entry(element, "Type") &&
        (!type || PDF_Name__Compare(type, "StructElem") != 0))
        return nullptr;
    auto* s = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(element, "S"), PDF_DATA_NAME));
    return s ? PDF_Name__Get(s) : nullptr;
}

// Folds only the ASCII letters A to Z (lower case lies 32 higher); other bytes must match exactly.
// The loop stops where the shorter string ends, so the last comparison is true only if both ended:
// "Figure" against "FIGURES" matches six letters, then compares the terminator with 'S' and gives
// false.
bool EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// The match is exact, case included, and type must not be null; ChooseParent tests for that before
// calling.
bool IsGrouping(const char* type) {
    for (const char* name : {"Document", "Part", "Sect", "Div"})
        if (std::strcmp(type, name) == 0) return true;
    return false;
}

// The figure's alternative text: a literal string when every character fits
// one byte, else the UTF-16 form with its byte-order mark as a hex string.
long AddAlternativeText(PDF_Dictionary_S* element, PDF_File_S* file) {
    // Without a text the figure gets no Alt entry at all, which is not an error.
    const char* text = file->imageAlternativeText;
    if (!text || !*text) return PDF_OK;
    unsigned char* converted = nullptr;
    size_t length = 0;
    bool utf16 = false;
    long status =
        PDF_Misc__Convert_From_UTF8(file->memory, reinterpret_cast<const unsigned char*>(text),
                                    std::strlen(text), &converted, &length, &utf16, false);
    if (status != PDF_OK) return status;
    if (!utf16) {
        // The converted bytes are freed right after this call whatever its result, so the
        // dictionary must not depend on the buffer afterwards.
        status =
            PDF_Dictionary__Add_String(element, file, "Alt", converted, length, PDF_STRING_LITERAL);
        PDF_Memory_Free(file->memory, &converted);
        return status;
    }
    // Two digits for each byte; the one extra byte is not written, and the length given to the
    // string, 2 * length, leaves it out.
    auto* hex = static_cast<unsigned char*>(PDF_Memory_Alloc(file->memory, 2 * length + 1));
    if (!hex) {
        PDF_Memory_Free(file->memory, &converted);
        return PDF_ERR_OUT_OF_MEMORY;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < length; ++i) {
        // High half first, then the low half: byte 0xFE is 254, so 254 >> 4 = 15 gives 'F' and 254
        // & 15 = 14 gives 'E'.
        hex[2 * i] = static_cast<unsigned char>(kDigits[converted[i] >> 4]);
        hex[2 * i + 1] = static_cast<unsigned char>(kDigits[converted[i] & 15]);
    }
    PDF_Memory_Free(file->memory, &converted);
    PDF_String_S* string = nullptr;
    status = PDF_String__New(&string, file, hex, PDF_STRING_HEX, 2 * length, false);
    PDF_Memory_Free(file->memory, &hex);
    if (status != PDF_OK) return status;
    return PdfDictionaryAddTyped(element, file, "Alt", PDF_DATA_STRING, string);
}

// A << /O /Layout /BBox [..] >> with a copy of the tag's box (an empty array
// without one).
long AddLayout(PDF_Dictionary_S* element, PDF_File_S* file, const PDF_Array_S* box) {
    PDF_Dictionary_S* attributes = nullptr;
    long status = PDF_Dictionary__New(&attributes, file);
    if (status != PDF_OK) return status;
    PDF_Array_S* copy = nullptr;
    status = PDF_Dictionary__Add_Name(attributes, file, "O", "Layout");
    // The box stays with the tag list, so the element needs an array of its own that it can own
    // and delete.
    if (status == PDF_OK)
        status = box ? PDF_Array__New_Copy(&copy, file, box, false, PDF_COPY_PLAIN)
                     : PDF_Array__New(&copy, file);
    if (status == PDF_OK)
        status = PdfDictionaryAddTyped(attributes, file, "BBox", PDF_DATA_ARRAY, copy);
    if (status != PDF_OK) {
        // The attributes do not belong to the element until the final add, so a failure before
        // that has to release them here.
        PDF_Dictionary__Delete(&attributes, file, PDF_DELETE_RELEASE);
        return status;
    }
    return PdfDictionaryAddTyped(element, file, "A", PDF_DATA_DICTIONARY, attributes);
}

// What NewElement needs to build one element. The kids are passed by the address of the caller's
// pointer, so that clearing it shows the caller that the array now belongs to the element.
struct ElementSpec {
    const char* type;
    PDF_Array_S** kids;      // taken over when given (cleared), else no K
    PDF_Object_S* parent;    // P, or null
    PDF_Object_S* page;      // Pg, or null
    const PDF_Array_S* box;  // Figure only
};

// A new registered element object: S, [Alt, A], Type, K, P, Pg.
long NewElement(PDF_File_S* file, ElementSpec spec, PDF_Object_S** out) {
    *out = nullptr;
    // Each step runs only while status is still PDF_OK, so the first failure skips the rest and
    // reaches the one cleanup block below.
    PDF_Dictionary_S* element = nullptr;
    long status = PDF_Dictionary__New(&element, file);
    if (status == PDF_OK) status = PDF_Dictionary__Add_Name(element, file, "S", spec.type);
    // Any spelling of the tag, such as "figure" or "FIGURE", gets the figure entries, while S
    // keeps the spelling it was given.
    if (status == PDF_OK && EqualNoCase(spec.type, "Figure")) {
        status = AddAlternativeText(element, file);
        if (status == PDF_OK) status = AddLayout(element, file, spec.box);
    }
    if (status == PDF_OK) status = PDF_Dictionary__Add_Name(element, file, "Type", "StructElem");
    if (status == PDF_OK && spec.kids) {
        // The array counts as handed over from this call on, even if the call fails. Clearing the
        // caller's pointer keeps the cleanup below from deleting it a second time.
        status = PdfDictionaryAddTyped(element, file, "K", PDF_DATA_ARRAY, *spec.kids);
        *spec.kids = nullptr;
    }
    if (status == PDF_OK && spec.parent)
        status = PDF_Dictionary__Add_Reference(element, file, "P", spec.parent);
    if (status == PDF_OK && spec.page)
        status = PDF_Dictionary__Add_Reference(element, file, "Pg", spec.page);
    if (status != PDF_OK) {
        // Kids not yet handed over are deleted here, so the array is used up whether the element
        // is made or not, and callers must not free it after a failure.
        if (spec.kids && *spec.kids) PDF_Array__Delete(spec.kids, file, PDF_DELETE_RELEASE);
        if (element) PDF_Dictionary__Delete(&element, file, PDF_DELETE_RELEASE);
        return status;
    }
    // Registering comes last, when the entries are complete, so a failure while building leaves no
    // half-filled object in the file's table.
    return PdfXrefTrailerRegisterData(file, PDF_DATA_DICTIONARY, element, kPdfObjectStructElem,
                                      out);
}

// Appends a reference to a just-made element; on failure the element leaves
// the table again so nothing unlinked stays behind.
long Link(PDF_Array_S* kids, PDF_File_S* file, PDF_Object_S* element) {
    // The element's P already points up to its parent; this reference in the parent's kids is the
    // way down.
    long status = PDF_Array__Add_Reference(kids, file, element);
    if (status != PDF_OK) PDF_Xref_Trailer__Remove_Object(file->mainSection, file, element);
    return status;
}

// Gives a root without K one Document element, which ChooseParent then finds as the single kid and
// takes as parent. K is written only when its array is filled, so an earlier failure leaves the
// root without K and a later call can start again.
long PrepareRoot(PDF_Dictionary_S* root, PDF_File_S* file, PDF_Object_S* rootObject) {
    PDF_Object_S* document = nullptr;
    long status = NewElement(file, {"Document", nullptr, rootObject, nullptr, nullptr}, &document);
    if (status != PDF_OK) return status;
    PDF_Array_S* kids = nullptr;
    status = PDF_Array__New(&kids, file);
    // Link removes the document itself when it fails, so the removal here is needed only when
    // there is no array to link it into.
    if (status == PDF_OK)
        status = Link(kids, file, document);
    else
        PDF_Xref_Trailer__Remove_Object(file->mainSection, file, document);
    if (status != PDF_OK) {
        if (kids) PDF_Array__Delete(&kids, file, PDF_DELETE_RELEASE);
        return status;
    }
    return PdfDictionaryAddTyped(root, file, "K", PDF_DATA_ARRAY, kids);
}

// The parent of a new Div: a grouping element K names, else the root.
long ChooseParent(PDF_Dictionary_S* root, PDF_Object_S* rootObject, PDF_Object_S** parent) {
    *parent = rootObject;
    // One kid is judged by its type; among several in a direct array only a Document is taken. So
    // K [Sect] gives the Sect, [Part Document] gives the Document, and [Part Sect] or an empty
    // array gives the root.
    PDF_Data_Object_S* k = PDF_Dictionary__Get_Value(root, "K");
    PDF_Object_S* candidate = nullptr;
    if (PDF_Array_S* kids = PdfStructArrayOf(k)) {
        uint64_t count = PDF_Array__Number_Of_Elements(kids);
        if (count == 1) {
            candidate = PDF_Data_Object__Get_Referenced_Object(kids->first->value);
        } else if (PDF_Data_Object__Type(k) == PDF_DATA_ARRAY) {
            // The first Document wins. Kids that are no readable elements are passed over here,
            // whereas a single kid without a type is an error below.
            for (PDF_Array_Element_S* e = kids->first; e; e = e->next) {
                PDF_Object_S* target = PDF_Data_Object__Get_Referenced_Object(e->value);
                const char* type = StructType(PdfStructObjectDictionary(target));
                if (type && std::strcmp(type, "Document") == 0) {
                    *parent = target;
                    return PDF_OK;
                }
            }
            return PDF_OK;
        }
    } else if (PDF_Data_Object__Type(k) == PDF_DATA_REFERENCE) {
        candidate = PDF_Data_Object__Get_Referenced_Object(k);
    }
    // A single kid that refers to no object, such as a direct dictionary or a number, leaves the
    // root as parent.
    if (!candidate) return PDF_OK;
    const char* type = StructType(PdfStructObjectDictionary(candidate));
    if (!type) return PDF_ERR_STRUCT_TREE;
    // A lone element of another type, such as P, is not an error; the new Div then goes beside it
    // under the root.
    if (IsGrouping(type)) *parent = candidate;
    return PDF_OK;
}

// Tells why the parent tree cannot take a page; returns `status`.
long BadParentTree(PDF_Message_S* sink, long status, const char* why) {
    PDF_Message_Set(sink, status, PDF_SEVERITY_ERROR,
                    "The structure tree's parent tree cannot be extended: %s.", why);
    return status;
}

// The Nums array of a parent tree that has one, checked; null and *status
// set when it is malformed.
PDF_Array_S* CheckedNums(PDF_Data_Object_S* value, PDF_Message_S* sink, long* status) {
    // Callers must set *status to PDF_OK beforehand, because it is written only on failure and
    // also decides the return value. An empty array passes, since zero elements are an even
    // number.
    auto* nums =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_ARRAY));
    if (!nums)
        *status = BadParentTree(sink, PDF_ERR_STRUCT_TREE, "its Nums is not an array");
    else if (PDF_Array__Number_Of_Elements(nums) % 2 != 0)
        *status = BadParentTree(sink, PDF_ERR_STRUCT_TREE,
                                "its Nums array has an odd number of elements, not key and "
                                "value pairs");
    return *status == PDF_OK ? nums : nullptr;
}

// Nums of the root's parent tree: found, or made with ParentTree and
// RoleMap; -112 malformed, -99 Kids.
long TakeNums(PDF_Dictionary_S* root, PDF_File_S* file, PDF_Array_S** nums) {
    PDF_Dictionary_S* tree = nullptr;
    if (PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(root, "ParentTree")) {
        tree = PdfStructDictionaryOf(value);
        if (!tree)
            return BadParentTree(file->message, PDF_ERR_STRUCT_TREE, "it is not a dictionary");
    } else {
        long status = PDF_Dictionary__New(&tree, file);
        if (status == PDF_OK)
            status = PdfDictionaryAddTyped(root, file, "ParentTree", PDF_DATA_DICTIONARY, tree);
        if (status != PDF_OK) return status;
    }
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(tree, "Nums");
    if (!value) {
        // Kids matter only when Nums is missing; a tree with both is extended through its Nums.
        if (PDF_Dictionary__Contains_Entry(tree, "Kids"))
            return BadParentTree(file->message, PDF_ERR_STRUCT_TREE_KIDS,
                                 "it is split into Kids, which are not extended");
        PDF_Array_S* made = nullptr;
        long status = PDF_Array__New(&made, file);
        if (status == PDF_OK)
            status = PdfDictionaryAddTyped(tree, file, "Nums", PDF_DATA_ARRAY, made);
        if (status != PDF_OK) return status;
        // Adding the array returns only a status, so the value that wraps it is fetched again for
        // the check at the end.
        value = PDF_Dictionary__Get_Value(tree, "Nums");
    }
    // Tested separately from the parent tree, so a root that already had a ParentTree but no
    // RoleMap gets an empty one too.
    if (!PDF_Dictionary__Contains_Entry(root, "RoleMap")) {
        PDF_Dictionary_S* roleMap = nullptr;
        long status = PDF_Dictionary__New(&roleMap, file);
        if (status == PDF_OK)
            status = PdfDictionaryAddTyped(root, file, "RoleMap", PDF_DATA_DICTIONARY, roleMap);
        if (status != PDF_OK) return status;
    }
    long status = PDF_OK;
    *nums = CheckedNums(value, file->message, &status);
    return status;
}

// Reads a key as a double, following a reference to the number if there is one. Integers up to
// 2^53 are exact in a double, so the comparisons with the page's key are exact in that range.
long KeyOf(PDF_Data_Object_S* value, PDF_Message_S* sink, double* key) {
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NUMBER));
    if (!number)
        return BadParentTree(sink, PDF_ERR_STRUCT_TREE, "a key of its Nums is not a number");
    *key = PDF_Number__Get_Floating(number);
    return PDF_OK;
}

// Merges `*array` into the Nums value of `key`, or inserts the pair keeping
// the keys ascending. The array is consumed on success only.
long UpdateParentTree(PDF_Dictionary_S* root, PDF_File_S* file, PDF_Array_S** array, int64_t key) {
    PDF_Array_S* nums = nullptr;
    long status = TakeNums(root, file, &nums);
    if (status != PDF_OK) return status;
    uint64_t index = 0;
    // Steps over pairs, with index as the position of the current key. For key 1 in [0 a 2 b] the
    // loop stops at 2 with index 2, and the new pair goes in at 2 and 3: [0 a 1 new 2 b]. For key
    // 5 it runs out with index 4, which appends. The early stop relies on the keys being in
    // ascending order.
    for (PDF_Array_Element_S* e = nums->first; e && e->next; e = e->next->next, index += 2) {
        double found = 0;
        status = KeyOf(e->value, file->message, &found);
        if (status != PDF_OK) return status;
        if (found == static_cast<double>(key)) {
            PDF_Array_S* existing = PdfStructArrayOf(e->next->value);
            if (!existing)
                return BadParentTree(file->message, PDF_ERR_STRUCT_TREE,
                                     "the value of the page's key is not an array");
            return PDF_Array__Merge(existing, file, array);
        }
        if (found > static_cast<double>(key)) break;
    }
    PDF_Number_S* number = nullptr;
    status = PDF_Number__New(&number, file, 0, static_cast<double>(key));
    if (status == PDF_OK) status = PdfArrayInsertTyped(nums, file, PDF_DATA_NUMBER, number, index);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* value = nullptr;
    status = PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, *array);
    if (status == PDF_OK) status = PDF_Array__Add_Data_At_Position(nums, file, value, index + 1);
    if (status != PDF_OK) {
        if (value) {
            // The array stays the caller's: unwrap it before freeing the wrapper.
            value->data = nullptr;
            value->kind = PDF_DATA_NULL;
            PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        }
        // The key went in before its value, so it must come out again; otherwise the array would
        // have an odd number of elements and CheckedNums would refuse it from then on.
        PDF_Array__Delete_Element(nums, file, index, PDF_DELETE_RELEASE);
        return status;
    }
    *array = nullptr;
    return PDF_OK;
}

// Steps 6 and 7: one element per tag below the Div, then the parent tree.
long AddBlocks(PDF_Dictionary_S* root, PDF_File_S* file, int64_t key, PDF_Object_S* page,
               int64_t mcid, uint64_t count, const PDF_Hidden_Text_Tags_S* tags, PDF_Object_S* div,
               PDF_Array_S* divKids) {
    // Collects the elements that have a marked-content id, in the order of their ids. It becomes
    // the page's array in the parent tree, where a reader finds an element by using the id as the
    // position, so the order matters.
    PDF_Array_S* marked = nullptr;
    long status = PDF_Array__New(&marked, file);
    if (status != PDF_OK) return status;
    for (uint64_t i = 0; status == PDF_OK && i < count; ++i) {
        // A tag without an id gets no K and uses up no number: with mcid starting at 4 and tags
        // with, without and with an id, the ids are 4, none and 5.
        bool hasId = PDF_Hidden_Text_TagHasId(tags, i) != 0;
        PDF_Array_S* k = nullptr;
        if (hasId) {
            status = PDF_Array__New(&k, file);
            if (status == PDF_OK)
                status = PDF_Array__Add_Number(k, file, 0, static_cast<double>(mcid));
            if (status != PDF_OK) {
                if (k) PDF_Array__Delete(&k, file, PDF_DELETE_RELEASE);
                break;
            }
        }
        PDF_Object_S* element = nullptr;
        // NewElement uses up k on success and on failure, so it is not deleted after this call.
        status = NewElement(file,
                            {PDF_Hidden_Text_GetTagText(tags, i), hasId ? &k : nullptr, div, page,
                             PDF_Hidden_Text_GetBBoxArray(tags, i)},
                            &element);
        if (status == PDF_OK) status = Link(divKids, file, element);
        if (status == PDF_OK && hasId) {
            status = PDF_Array__Add_Reference(marked, file, element);
            ++mcid;
        }
    }
    if (status == PDF_OK) status = UpdateParentTree(root, file, &marked, key);
    // A successful update has taken the array and cleared the pointer; after any failure it is
    // still owned here.
    if (marked) PDF_Array__Delete(&marked, file, PDF_DELETE_RELEASE);
    return status;
}

}  // namespace

// Hangs a new Div for the page under the chosen parent, then fills it with one element per tag.
// The Div must exist first because each block's P refers to it, and the parent tree comes last
// because its array refers to the blocks.
long PDF_Struct_Tree__Add_Page(PDF_Object_S* rootObject, PDF_File_S* file, int64_t key,
                               PDF_Object_S* page, int64_t firstMcid, uint64_t count,
                               const PDF_Hidden_Text_Tags_S* tags) {
    if (!rootObject || !file || !page || !tags) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* root = PdfStructObjectDictionary(rootObject);
    if (!root) return PDF_ERR_STRUCT_TREE;
    // A smaller count is allowed and uses only the first tags; a larger one would index past the
    // end of the list.
    if (count > tags->count) return PDF_ERR_ARGUMENT;
    long status = PDF_OK;
    // This must run before ChooseParent, so that a root without K gets its Document and the Div
    // goes below that.
    if (!PDF_Dictionary__Contains_Entry(root, "K")) status = PrepareRoot(root, file, rootObject);
    PDF_Object_S* parent = nullptr;
    if (status == PDF_OK) status = ChooseParent(root, rootObject, &parent);
    if (status != PDF_OK) return status;
    PDF_Dictionary_S* parentDictionary = PdfStructObjectDictionary(parent);
    if (!parentDictionary) return PDF_ERR_STRUCT_TREE;
    PDF_Array_S* parentKids = nullptr;
    if (PDF_Data_Object_S* k = PDF_Dictionary__Get_Value(parentDictionary, "K")) {
        // A K in any form but an array is refused, and this happens before the Div is made.
        parentKids =
            static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(k, PDF_DATA_ARRAY));
        if (!parentKids) return PDF_ERR_STRUCT_TREE;
    } else {
        status = PDF_Array__New(&parentKids, file);
        if (status == PDF_OK)
            status = PdfDictionaryAddTyped(parentDictionary, file, "K", PDF_DATA_ARRAY, parentKids);
        if (status != PDF_OK) return status;
    }
    PDF_Array_S* divKids = nullptr;
    status = PDF_Array__New(&divKids, file);
    if (status != PDF_OK) return status;
    // NewElement clears divKids once the Div's K has taken the array. The array lives on inside
    // the Div, and this second pointer lets AddBlocks append to it; it does not own it.
    PDF_Array_S* keep = divKids;
    PDF_Object_S* div = nullptr;
    status = NewElement(file, {"Div", &divKids, parent, page, nullptr}, &div);
    if (status == PDF_OK) status = Link(parentKids, file, div);
    if (status != PDF_OK) return status;
    return AddBlocks(root, file, key, page, firstMcid, count, tags, div, keep);
}

// Gives the last key of the parent tree plus one, or 0 when there is no tree or its Nums is
// missing or empty. It changes nothing in the file, and it relies on ascending keys because it
// reads only the last pair.
long PDF_Struct_Tree__Get_Next_Free_ParentTree_Entry_Number(PDF_Object_S* rootObject, int64_t* key,
                                                            PDF_Message_S* sink) {
    if (!rootObject || !key) return PDF_ERR_ARGUMENT;
    *key = 0;
    PDF_Dictionary_S* root = PdfStructObjectDictionary(rootObject);
    if (!root) return PDF_ERR_STRUCT_TREE;
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(root, "ParentTree");
    if (!value) return PDF_OK;
    PDF_Dictionary_S* tree = PdfStructDictionaryOf(value);
    if (!tree) return BadParentTree(sink, PDF_ERR_STRUCT_TREE, "it is not a dictionary");
    PDF_Data_Object_S* numsValue = PDF_Dictionary__Get_Value(tree, "Nums");
    if (!numsValue && PDF_Dictionary__Contains_Entry(tree, "Kids"))
        return BadParentTree(sink, PDF_ERR_STRUCT_TREE_KIDS,
                             "it is split into Kids, which are not extended");
    if (!numsValue) return PDF_OK;
    long status = PDF_OK;
    PDF_Array_S* nums = CheckedNums(numsValue, sink, &status);
    // A null nums means status holds the error; an empty array returns PDF_OK with the key still
    // 0.
    if (!nums || !nums->first) return status;
    double last = 0;
    // The last element is a value and the one before it is its key. Both exist because the array
    // is neither empty nor odd: in [0 a 3 b] the last is b, the key before it is 3, and the result
    // is 4.
    status = KeyOf(nums->last->previous->value, sink, &last);
    if (status != PDF_OK) return status;
    // Keys from a file: one beyond what a page's StructParents can hold is refused.
    if (!(last >= -1 && last < 2147483647.0))
        return BadParentTree(sink, PDF_ERR_STRUCT_TREE,
                             "its last key leaves no next key a page can hold");
    *key = static_cast<int64_t>(last) + 1;
    // The result lies between 0 and 2147483647: a last key of -1 gives 0, and 3.5 is cut to 3 and
    // gives 4. The negated range test also turns away a NaN, which fails both comparisons.
    return PDF_OK;
}
