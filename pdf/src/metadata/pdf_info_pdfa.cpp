// PDF/A check and repair of the Info dictionary.
#include <cstdio>
#include <cstring>

#include "file/pdf_file.h"
#include "metadata/pdf_info_keys.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"

namespace {

// Checks the entries of the Info dictionary against PDF/A and repairs or removes what the fix
// flags allow. The entry point walks the dictionary by index and has each key judged by the check
// that fits it; the verdict then decides between keeping the entry, removing it, and ending with
// an error code. Date repair alone changes the dictionary inside a check, so its verdict tells the
// loop when the entry has already gone. Repairs made before an error stay in place.
constexpr const char* kLabel = "Document Information Dictionary";

// Keys of the scanning application, kept without a check.
constexpr const char* kAccepted[] = {"BrixScanModel", "BrixScanCompression", "BrixScanResolution",
                                     "BrixScanImageLogic", "BrixImageTagOrientation"};

// Invalid and Undefined leave the entry in place for RemoveOrFail, each under its own fix bit.
// Removed means that the check has deleted it already, so the loop must neither delete again nor
// step on.
enum class Verdict { Keep, Invalid, Undefined, Removed };

// What the checks share during one validation; the pointers are borrowed from the caller.
struct Check {
    PDF_Dictionary_S* dictionary;
    PDF_File_S* file;
    uint16_t fix;
};

// Covers the first six rows of the key table only; the two date rows after them need the date
// check instead.
bool IsTextKey(const PDF_Name_S* key) {
    for (int i = 0; i < kInfoStringCount; ++i)
        if (PDF_Name__Compare(key, g_sInfoKeys[i].key) == 0) return true;
    return false;
}

bool IsAcceptedKey(const PDF_Name_S* key) {
    for (const char* accepted : kAccepted)
        if (PDF_Name__Compare(key, accepted) == 0) return true;
    return false;
}

Verdict CheckTrapped(const Check& c, const PDF_Name_S* key, PDF_Data_Object_S* value) {
    // The same bit lets RemoveOrFail delete the entry later, so a finding that will be repaired is
    // reported as a warning instead of an error.
    bool warning = c.fix & PDF_PDFA_FIX_INVALID;
    void* found = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, c.file->message, warning, kLabel,
                                                       &found))
        return Verdict::Invalid;
    auto* name = static_cast<const PDF_Name_S*>(found);
    // Being a name is not enough: any other name gets the message below and the same verdict as a
    // wrong type.
    for (const char* allowed : {"True", "False", "Unknown"})
        if (PDF_Name__Compare(name, allowed) == 0) return Verdict::Keep;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        key, c.file->message, warning, kLabel,
        "Only values /True, /False and /Unknown are allowed.");
    return Verdict::Invalid;
}

// The string's content as it reads (NUL-terminated), for the repair message.
unsigned char* Readable(PDF_File_S* file, const PDF_String_S* string) {
    size_t length = static_cast<size_t>(string->length);
    // Decoding works in place, so it is done on a copy; the extra byte holds the terminator even
    // when nothing gets shorter.
    auto* copy = static_cast<unsigned char*>(PDF_Memory_Alloc(file->memory, length + 1));
    if (!copy) return nullptr;
    if (length) std::memcpy(copy, string->buffer, length);
    copy[length] = 0;
    size_t decoded = length;
    if (string->kind == PDF_STRING_HEX)
        PDF_Misc__Hex_String_To_Literal_String(copy, length, &decoded, false);
    else
        PDF_Misc__Unescape_String(copy, length, &decoded, false);
    // Ends the text at its decoded length, since the tail of the encoded form may still stand
    // behind it.
    copy[decoded] = 0;
    return copy;
}

Verdict RepairDate(const Check& c, const PDF_Name_S* key, PDF_Data_Object_S* value) {
    auto* string = static_cast<PDF_String_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_STRING));
    // An empty string offers nothing to build a date from, so the entry is removed at once, under
    // the date bit and without needing the bit for invalid entries.
    if (string && string->length == 0) {
        PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry(
            key, c.file->message, PDF_ERR_PDFA_INVALID_ENTRY, kLabel, "removed empty date string");
        PDF_Dictionary__Delete_Entry(c.dictionary, c.file, PDF_Name__Get(key), PDF_DELETE_RELEASE);
        return Verdict::Removed;
    }
    // Has to be taken before the fix, which replaces the string's content; the message shows both
    // the old and the new text.
    unsigned char* old = string ? Readable(c.file, string) : nullptr;
    // Without memory for the copy no repair is tried, and the entry is treated like one that
    // cannot be repaired.
    if (string && !old) return Verdict::Invalid;
    Verdict verdict = Verdict::Invalid;
    if (PDF_Misc_Validation__Fix_Date_String(value, c.file, true)) {
        char detail[1024];
        // The buffer is read again here, after the fix, and so supplies the new value. A long old
        // text is cut to fit detail.
        std::snprintf(detail, sizeof detail, "Value '%s' was replaced by '%s'.",
                      reinterpret_cast<char*>(old), reinterpret_cast<const char*>(string->buffer));
        PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry(
            key, c.file->message, PDF_ERR_PDFA_INVALID_ENTRY, kLabel, detail);
        verdict = Verdict::Keep;
    }
    // Reached after a successful and a failed repair alike, so the copy is released either way.
    if (old) PDF_Memory_Free(c.file->memory, &old);
    return verdict;
}

Verdict CheckDate(const Check& c, const PDF_Name_S* key, PDF_Data_Object_S* value) {
    bool repair = c.fix & PDF_PDFA_FIX_CORRUPTED;
    if (PDF_Misc_Validation__Check_Dict_Entry_Is_Date(key, value, c.file->message, repair, kLabel,
                                                      nullptr))
        return Verdict::Keep;
    // Without the date bit, or when the repair fails, the verdict is Invalid; the entry can then
    // still be removed if the bit for invalid entries is set.
    return repair ? RepairDate(c, key, value) : Verdict::Invalid;
}

// Chooses the check by key: texts must be strings, Trapped one of three names, the two dates valid
// dates. The order has no effect on the result, since no key belongs to two groups.
Verdict CheckEntry(const Check& c, const PDF_Name_S* key, PDF_Data_Object_S* value) {
    if (IsTextKey(key)) {
        return PDF_Misc_Validation__Check_Dict_Entry_Is_String(
                   key, value, c.file->message, c.fix & PDF_PDFA_FIX_INVALID, kLabel, nullptr)
                   ? Verdict::Keep
                   : Verdict::Invalid;
    }
    if (PDF_Name__Compare(key, "Trapped") == 0) return CheckTrapped(c, key, value);
    if (PDF_Name__Compare(key, "CreationDate") == 0 || PDF_Name__Compare(key, "ModDate") == 0)
        return CheckDate(c, key, value);
    // Returns before the unknown-key message, whatever the value's type is.
    if (IsAcceptedKey(key)) return Verdict::Keep;
    PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, c.file->message,
                                                      c.fix & PDF_PDFA_FIX_UNDEFINED, kLabel);
    return Verdict::Undefined;
}

// Removes the entry with its warning when the fix bit allows, else the finding's code.
long RemoveOrFail(const Check& c, const PDF_Name_S* key, uint16_t bit, long code) {
    // Without the bit the entry stays, and the code returned here ends the whole validation.
    if (!(c.fix & bit)) return code;
    // Comes before the deletion, because the key was handed out by the very entry that is about to
    // go.
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(key, c.file->message, code, kLabel);
    // The deletion's status replaces the finding's code, so a removed entry counts as solved and
    // the loop goes on.
    return PDF_Dictionary__Delete_Entry(c.dictionary, c.file, PDF_Name__Get(key),
                                        PDF_DELETE_RELEASE);
}

}  // namespace

long PDF_Info__PdfA_Validate_And_Fix(PDF_Object_S* info, PDF_File_S* file,
                                     const PDF_PdfA_Context_S* context) {
    if (!info || !file || !context) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfInfoDictionary(info);
    if (!dictionary) return PDF_ERR_NOT_DICTIONARY;
    Check c{dictionary, file, context->fixFlags};
    // The count is asked for again on each pass because removals shrink it. With three entries and
    // the second removed at index 1, the third moves to index 1 and the count is 2, so it is still
    // checked.
    for (uint64_t i = 0; i < PDF_Dictionary__Number_Of_Entries(dictionary);) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(dictionary, i, &key, &value);
        if (status != PDF_OK) return status;
        Verdict verdict = CheckEntry(c, key, value);
        // Keep and Removed match neither branch and retain the good status of Get_Entry.
        if (verdict == Verdict::Invalid)
            status = RemoveOrFail(c, key, PDF_PDFA_FIX_INVALID, PDF_ERR_PDFA_INVALID_ENTRY);
        else if (verdict == Verdict::Undefined)
            status = RemoveOrFail(c, key, PDF_PDFA_FIX_UNDEFINED, PDF_ERR_PDFA_UNDEFINED_ENTRY);
        // The first finding that may not be removed ends the walk, so entries after it are not
        // checked in this call.
        if (status != PDF_OK) return status;
        // A removed entry makes the next one take its index.
        if (verdict == Verdict::Keep) ++i;
    }
    return PDF_OK;
}
