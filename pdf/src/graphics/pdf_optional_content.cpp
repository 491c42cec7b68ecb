// Creating groups and membership dictionaries, and reading a group's name.
#include "graphics/pdf_optional_content.h"

#include <cstring>

#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"

namespace {

// Indexed by the policy number, so the order must follow the PDF_OC_POLICY values. The null at 1
// makes MembershipEntries leave P out.
constexpr const char* kPolicyNames[] = {"AllOn", nullptr, "AnyOff", "AllOff"};

// Wraps the finished dictionary into an indirect object of `kind`; the
// dictionary is released when that fails.
long Wrap(PDF_Object_S** out, PDF_File_S* file, PDF_Dictionary_S* dictionary, int32_t kind) {
    // Ownership moves in steps: until the value exists the dictionary is released by itself,
    // afterwards releasing the value takes the dictionary with it. Callers must not touch the
    // dictionary once they have passed it here.
    PDF_Data_Object_S* value = nullptr;
    long status = PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, dictionary);
    if (status != PDF_OK) {
        PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Object__New(out, file, value, 0, 0, kind);
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

long GroupEntries(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* name) {
    long status = PDF_Dictionary__Add_Name(dictionary, file, "Type", "OCG");
    if (status != PDF_OK) return status;
    return PDF_Dictionary__Add_String(dictionary, file, "Name",
                                      reinterpret_cast<const unsigned char*>(name),
                                      std::strlen(name), PDF_STRING_LITERAL);
}

// A count of 0 gives an empty array. *out must be null on entry, because it is tested when
// creation fails; a half-filled array is released here, not by the caller.
long GroupArray(PDF_Array_S** out, PDF_File_S* file, uint64_t count, PDF_Object_S* const* groups) {
    long status = PDF_Array__New(out, file);
    for (uint64_t i = 0; status == PDF_OK && i < count; ++i)
        status = PDF_Array__Add_Reference(*out, file, groups[i]);
    if (status != PDF_OK && *out) PDF_Array__Delete(out, file, PDF_DELETE_RELEASE);
    return status;
}

long MembershipEntries(PDF_Dictionary_S* dictionary, PDF_File_S* file, long policy, uint64_t count,
                       PDF_Object_S* const* groups) {
    long status = PDF_Dictionary__Add_Name(dictionary, file, "Type", "OCMD");
    if (status != PDF_OK) return status;
    PDF_Array_S* array = nullptr;
    status = GroupArray(&array, file, count, groups);
    if (status != PDF_OK) return status;
    status = PdfDictionaryAddTyped(dictionary, file, "OCGs", PDF_DATA_ARRAY, array);
    if (status != PDF_OK) return status;
    const char* name = kPolicyNames[policy];
    return name ? PDF_Dictionary__Add_Name(dictionary, file, "P", name) : PDF_OK;
}

}  // namespace

// The dictionary is filled first and wrapped last. A failure while filling has to release it here;
// from Wrap on, the cleaning up is done there.
long PDF_OCG__New(PDF_Object_S** out, PDF_File_S* file, const char* name) {
    if (!out) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    if (!file || !name) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = nullptr;
    long status = PDF_Dictionary__New(&dictionary, file);
    if (status != PDF_OK) return status;
    status = GroupEntries(dictionary, file, name);
    if (status != PDF_OK) {
        PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE);
        return status;
    }
    return Wrap(out, file, dictionary, PDF_OBJECT_OCG);
}

// The steps are not checked one by one: a wrong type at either lookup ends in a null result.
// Neither lookup follows references, so a Name kept in another object is not found.
const char* PDF_OCG__Name(PDF_Object_S* group) {
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(group), PDF_DATA_DICTIONARY));
    auto* name = static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Dictionary__Get_Value(dictionary, "Name"), PDF_DATA_STRING));
    return reinterpret_cast<const char*>(PDF_String__Get(name));
}

long PDF_OCMD__New(PDF_Object_S** out, PDF_File_S* file, long policy, uint64_t count,
                   PDF_Object_S* const* groups) {
    if (!out) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    if (!file || !groups) return PDF_ERR_ARGUMENT;
    // All arguments are checked before anything is allocated, so these exits have nothing to
    // release. The range test also keeps the later index into kPolicyNames within its four
    // entries.
    if (policy < PDF_OC_POLICY_ALL_ON || policy > PDF_OC_POLICY_ALL_OFF) return PDF_ERR_OC_POLICY;
    for (uint64_t i = 0; i < count; ++i)
        if (!groups[i]) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = nullptr;
    long status = PDF_Dictionary__New(&dictionary, file);
    if (status != PDF_OK) return status;
    status = MembershipEntries(dictionary, file, policy, count, groups);
    if (status != PDF_OK) {
        PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE);
        return status;
    }
    return Wrap(out, file, dictionary, PDF_OBJECT_OCMD);
}
