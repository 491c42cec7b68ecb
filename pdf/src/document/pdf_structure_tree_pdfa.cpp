// The PDF/A check of a structure tree root. Elements and non-trivial parent
// trees are not examined: such entries are reported as not checkable and
// removed when the options allow, else they end the check.
#include "document/pdf_structure_tree.h"
#include "document/pdf_structure_tree_internal.h"
#include "file/pdf_file.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"

namespace {

constexpr const char* kLabel = "StructTreeRoot";
// Allows both removals here (as in ViewerPreferences and MarkInfo).
constexpr uint16_t kFixBoth = 0x0100;

// What CheckK and CheckParentTree report back. CheckEntry alone turns a verdict into a status or a
// removal, so the two checks never change the dictionary.
enum class Verdict { Pass, Invalid, Unsupported };

// The options, worked out once per run from the context's fix flags. removeInvalid decides what
// happens on Verdict::Invalid, removeUndefined on Verdict::Unsupported. For keys unknown to
// CheckEntry, removeUndefined only goes into the message, since those entries are removed either
// way.
struct Check {
    PDF_File_S* file;
    bool removeInvalid;
    bool removeUndefined;
};

// The kind is taken after following references, so an indirect array is judged like a direct one.
// Only an empty array passes; any dictionary, even an empty one, is Unsupported.
Verdict CheckK(const Check& check, const PDF_Name_S* key, PDF_Data_Object_S* value) {
    PDF_Data_Object_S* target = PDF_Data_Object__Follow_References(value);
    int32_t kind = PDF_Data_Object__Type(target);
    if (kind == PDF_DATA_ARRAY) {
        if (PDF_Array__Is_Empty(static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(target))))
            return Verdict::Pass;
        PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(
            key, check.file->message, false, kLabel,
            "Checking structure element dictionaries not yet supported.");
        return Verdict::Unsupported;
    }
    if (kind == PDF_DATA_DICTIONARY) {
        PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(
            key, check.file->message, false, kLabel,
            "Checking structure element dictionary not yet supported.");
        return Verdict::Unsupported;
    }
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        key, check.file->message, check.removeInvalid, kLabel,
        "Must be valid struct tree array or structure element dictionary.");
    return Verdict::Invalid;
}

// Writes *out only when it returns true. A number with fraction digits is refused, so it cannot
// serve as a tree key.
bool IsInteger(PDF_Data_Object_S* value, int64_t* out) {
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NUMBER));
    if (!number || number->fractionDigits != 0) return false;
    *out = PDF_Number__Get_Integer(number);
    return true;
}

// Broken shapes are sorted out first as Invalid, and whatever remains but is not one of the two
// trivial forms is Unsupported. For example, Nums [0] has an odd count and is Invalid, [0 []]
// passes, and [0 [x]] or [1 []] is Unsupported.
Verdict CheckParentTree(const Check& check, const PDF_Name_S* key, PDF_Data_Object_S* value) {
    void* data = nullptr;
    auto invalid = [&] {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            key, check.file->message, check.removeInvalid, kLabel,
            "Must be valid number tree of structure elements.");
        return Verdict::Invalid;
    };
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary(key, value, check.file->message, true,
                                                             kLabel, &data))
        return invalid();
    auto* tree = static_cast<PDF_Dictionary_S*>(data);
    PDF_Data_Object_S* numsValue = PDF_Dictionary__Get_Value(tree, "Nums");
    // Nums must be the only entry: a tree with a further key beside it, or one built from Kids
    // without Nums, ends as Unsupported rather than Invalid.
    bool supported = numsValue && PDF_Dictionary__Number_Of_Entries(tree) == 1;
    if (numsValue) {
        PDF_Array_S* nums = PdfStructArrayOf(numsValue);
        if (!nums) return invalid();
        uint64_t count = PDF_Array__Number_Of_Elements(nums);
        // Keys and values alternate, so an odd count leaves a key without its value. Passing this
        // test with count above 0 also guarantees the second element that is dereferenced below.
        if (count % 2 != 0) return invalid();
        if (count > 0) {
            int64_t first = 0;
            if (!IsInteger(nums->first->value, &first)) return invalid();
            PDF_Array_S* entry = PdfStructArrayOf(nums->first->next->value);
            // PdfStructArrayOf follows references, so the kind of the raw value is tested as well:
            // an empty array passes only when it stands directly in Nums, not when a reference
            // leads to it.
            supported = supported && count == 2 && first == 0 && entry && !entry->first &&
                        PDF_Data_Object__Type(nums->first->next->value) == PDF_DATA_ARRAY;
        }
    }
    if (supported) return Verdict::Pass;
    PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(
        key, check.file->message, false, kLabel,
        "Checking structure parent tree not yet supported.");
    return Verdict::Unsupported;
}

// Warns before deleting, while the entry that key was read from is still in the dictionary.
// Success gives 1 instead of PDF_OK, which tells the caller's loop that the entry count has
// changed; a failed deletion gives its own status.
long RemoveEntry(PDF_Dictionary_S* root, const Check& check, const PDF_Name_S* key, long code) {
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(key, check.file->message, code, kLabel);
    long status =
        PDF_Dictionary__Delete_Entry(root, check.file, PDF_Name__Get(key), PDF_DELETE_RELEASE);
    return status == PDF_OK ? 1 : status;
}

// 0 to go on, 1 after removing the entry, or the status that ends the check.
long CheckEntry(PDF_Dictionary_S* root, const Check& check, PDF_Name_S* key,
                PDF_Data_Object_S* value) {
    Verdict verdict = Verdict::Pass;
    // A wrong Type is never removed or repaired: it ends the check with -72 whatever the fix flags
    // say.
    if (PDF_Name__Compare(key, "Type") == 0) {
        void* name = nullptr;
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, check.file->message, false,
                                                           kLabel, &name))
            return PDF_ERR_CATALOG_STRUCT_ROOT;
        if (PDF_Name__Compare(static_cast<PDF_Name_S*>(name), "StructTreeRoot") != 0) {
            PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
                key, check.file->message, false, kLabel, "Value must be 'StructTreeRoot'");
            return PDF_ERR_CATALOG_STRUCT_ROOT;
        }
        return 0;
    }
    if (PDF_Name__Compare(key, "K") == 0) {
        verdict = CheckK(check, key, value);
    } else if (PDF_Name__Compare(key, "ParentTree") == 0) {
        verdict = CheckParentTree(check, key, value);
    } else {
        // Entries PDF/A does not define go whatever the options.
        PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, check.file->message,
                                                          check.removeUndefined, kLabel);
        return RemoveEntry(root, check, key, PDF_ERR_PDFA_UNDEFINED_ENTRY);
    }
    // With fix bit 0x40, a K that is a number is removed and the check goes on; without it the
    // same K ends the check with -135.
    if (verdict == Verdict::Invalid)
        return check.removeInvalid ? RemoveEntry(root, check, key, PDF_ERR_PDFA_CORRUPTED_ENTRY)
                                   : PDF_ERR_PDFA_CORRUPTED_ENTRY;
    // This case depends on removeUndefined, not removeInvalid: with 0x40 alone, a non-empty K
    // array still ends the check with -142.
    if (verdict == Verdict::Unsupported)
        return check.removeUndefined ? RemoveEntry(root, check, key, PDF_ERR_PDFA_UNSUPPORTED_ENTRY)
                                     : PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
    return 0;
}

}  // namespace

// Entries are judged and removed in one pass, so removals made before a failing entry stay in
// place when an error status is returned.
long PDF_Struct_Tree_Dictionary__PdfA_Validate_And_Fix(PDF_Dictionary_S* root, PDF_File_S* file,
                                                       const PDF_PdfA_Context_S* context) {
    if (!file || !root || !context) return PDF_ERR_ARGUMENT;
    bool both = (context->fixFlags & kFixBoth) != 0;
    Check check{file, both || (context->fixFlags & PDF_PDFA_FIX_INVALID) != 0,
                both || (context->fixFlags & PDF_PDFA_FIX_UNDEFINED) != 0};
    // The count is read anew on each round because CheckEntry may shrink the dictionary. After a
    // removal the index stays, since the next entry has moved into the freed place: with Type, X,
    // K, removing X at 1 brings K to 1, and advancing would skip it.
    for (uint64_t i = 0; i < PDF_Dictionary__Number_Of_Entries(root);) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(root, i, &key, &value);
        if (status != PDF_OK) return status;
        status = CheckEntry(root, check, key, value);
        // Errors are negative, so the 1 from a removal passes this test and leaves i unchanged
        // below.
        if (status < 0) return status;
        if (status == 0) ++i;
    }
    return PDF_OK;
}
