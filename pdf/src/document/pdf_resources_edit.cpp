// Placing images and fonts under fresh names, re-pointing an image name, and
// default colour spaces.
#include <bitset>
#include <cstdio>

#include "document/pdf_resources.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_form.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"

namespace {

// Bounds the numbers in use to 0 ... 999, so each one fits the %03d of AddNumbered and has its own
// bit in UsedNumbers.
constexpr int kNameNumbers = 1000;  // three decimal digits
using UsedNumbers = std::bitset<kNameNumbers>;

// The number of a key made of `prefix` and exactly three digits, else -1.
int NumberOf(const PDF_Name_S* key, const char* prefix, size_t prefixLength) {
    // For the prefix "Im", the key Im012 has length 6 with its slash and gives 0, then 1, then 12.
    // Im12 and Im0123 fail the length test, so they never block a number.
    const char* text = PDF_Name__Get(key);
    // The length counts the slash.
    if (!text || PDF_Name__Length(key) != prefixLength + 4) return -1;
    for (size_t i = 0; i < prefixLength; ++i)
        if (text[i] != prefix[i]) return -1;
    int number = 0;
    for (size_t i = prefixLength; i < prefixLength + 3; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        number = number * 10 + (text[i] - '0');
    }
    return number;
}

// Marks the names of the form prefix+ddd a dictionary holds, in one pass.
UsedNumbers CollectUsedNumbers(PDF_Dictionary_S* dictionary, const char* prefix,
                               size_t prefixLength) {
    // Keys of any other shape yield -1 and leave no mark. They cannot clash with a new name
    // either, because new names always have the prefix and three digits.
    UsedNumbers used;
    uint64_t entries = PDF_Dictionary__Number_Of_Entries(dictionary);
    for (uint64_t i = 0; i < entries; ++i) {
        PDF_Name_S* key = nullptr;
        if (PDF_Dictionary__Get_Entry(dictionary, i, &key, nullptr) != PDF_OK) break;
        int number = NumberOf(key, prefix, prefixLength);
        if (number >= 0) used.set(static_cast<size_t>(number));
    }
    return used;
}

// The first free number of 1 ... 999, then 0 when `withZero`; -1 when none.
int FirstFree(const UsedNumbers& used, bool withZero) {
    // With 1, 2 and 4 taken the result is 3: gaps are filled before higher numbers are used. Zero
    // is tried last, and only for callers that accept it.
    for (int n = 1; n < kNameNumbers; ++n)
        if (!used.test(static_cast<size_t>(n))) return n;
    return withZero && !used.test(0) ? 0 : -1;
}

// resources[key] as an existing dictionary, or a new empty direct one.
long SubDictionaryOrNew(PDF_Dictionary_S* resources, PDF_File_S* file, const char* key,
                        PDF_Dictionary_S** out) {
    // A failed lookup, such as an entry of the wrong kind, is returned as it is, so an existing
    // entry is never replaced. Only success with a null result leads to a new dictionary.
    long status = PdfResourcesSubDictionary(resources, key, out);
    if (status != PDF_OK || *out) return status;
    PDF_Data_Object_S* value = nullptr;
    status = PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, nullptr);
    if (status != PDF_OK) return status;
    status = PDF_Dictionary__Add_Data(resources, file, key, value);
    if (status != PDF_OK) {
        // The value was not taken over by the resources, so it is still owned here and has to be
        // released.
        PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        return status;
    }
    *out = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(value));
    return PDF_OK;
}

// Adds dictionary[prefix+ddd] = reference to the object and returns the key
// the dictionary keeps (new entries are appended last).
long AddNumbered(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* prefix, int number,
                 PDF_Object_S* object, PDF_Name_S** name) {
    // Holds the longest name built here: two prefix letters, three digits and the terminating zero
    // make six bytes.
    char text[8];
    std::snprintf(text, sizeof text, "%s%03d", prefix, number);
    long status = PDF_Dictionary__Add_Reference(dictionary, file, text, object);
    if (status != PDF_OK) return status;
    // The key is read back from the dictionary because callers keep the pointer after the local
    // text is gone. The position is right only as long as the name was new, which callers ensure
    // by taking a free number.
    uint64_t last = PDF_Dictionary__Number_Of_Entries(dictionary) - 1;
    return PDF_Dictionary__Get_Entry(dictionary, last, name, nullptr);
}

// The key of the first entry referring to the object, or null.
PDF_Name_S* NameReferringTo(PDF_Dictionary_S* dictionary, PDF_Object_S* object) {
    // Compares object identity, not content, and entry order decides when several names share one
    // object. The object must not be null: an entry without a target would then match.
    uint64_t entries = PDF_Dictionary__Number_Of_Entries(dictionary);
    for (uint64_t i = 0; i < entries; ++i) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        if (PDF_Dictionary__Get_Entry(dictionary, i, &key, &value) != PDF_OK) break;
        if (PdfResourcesEntryTarget(value) == object) return key;
    }
    return nullptr;
}

const char* DefaultColorspaceName(int kind) {
    switch (kind) {
        case 1:
            return "DefaultGray";
        case 2:
            return "DefaultRGB";
        case 3:
            return "DefaultCMYK";
        default:
            return nullptr;
    }
}

// The first form of XObject whose value is a stream, with its resources made
// when missing; null resources when there is no such form.
long FirstFormResources(PDF_Dictionary_S* resources, PDF_File_S* file, PDF_Object_S** form,
                        PDF_Dictionary_S** formResources) {
    *form = nullptr;
    *formResources = nullptr;
    PDF_Dictionary_S* xobjects = nullptr;
    // An XObject entry that cannot be read as a dictionary counts as having no form. The caller
    // then goes on with its own dictionary instead of failing.
    if (PdfResourcesSubDictionary(resources, "XObject", &xobjects) != PDF_OK || !xobjects)
        return PDF_OK;
    uint64_t entries = PDF_Dictionary__Number_Of_Entries(xobjects);
    for (uint64_t i = 0; i < entries; ++i) {
        PDF_Data_Object_S* value = nullptr;
        if (PDF_Dictionary__Get_Entry(xobjects, i, nullptr, &value) != PDF_OK) break;
        PDF_Object_S* target = PdfResourcesEntryTarget(value);
        // Images and entries without a target are passed over. The loop ends at the first form
        // that has a stream, whatever happens to its resources.
        if (!target || PDF_Object__Type(target) != PDF_OBJECT_FORM) continue;
        auto* stream = static_cast<PDF_Stream_S*>(
            PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(target), PDF_DATA_STREAM));
        if (!stream) continue;
        *form = target;
        *formResources = PDF_Form__Get_Resources_Dict(target);
        if (*formResources) return PDF_OK;
        // The new dictionary is attached to the form's stream at once, so it stays in the form
        // even if a later step of the caller fails.
        return PDF_Resources__Create_In_Stream(formResources, file, stream);
    }
    return PDF_OK;
}

}  // namespace

// The key stays and only its reference changes, so content that paints the name shows the new
// image without being edited. PDF_OK with a null *name means that no entry refers to the old
// image; callers have to test the name as well as the status.
long PDF_Resources__Replace_Image(PDF_Dictionary_S* resources, PDF_File_S* file,
                                  PDF_Object_S* oldImage, PDF_Object_S* newImage,
                                  PDF_Name_S** name) {
    (void)file;
    if (name) *name = nullptr;
    if (!resources || !oldImage || !name) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* xobjects = nullptr;
    if (PdfResourcesSubDictionary(resources, "XObject", &xobjects) != PDF_OK || !xobjects)
        return PDF_OK;
    // Only the first matching entry is re-pointed; further names of the same image keep the old
    // one.
    PDF_Name_S* key = NameReferringTo(xobjects, oldImage);
    if (!key) return PDF_OK;
    auto* reference = static_cast<PDF_Reference_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Dictionary__Get_Value(xobjects, PDF_Name__Get(key)), PDF_DATA_REFERENCE));
    long status = PDF_Reference__Set_Object(reference, newImage);
    if (status == PDF_OK) *name = key;
    return status;
}

// Does not look for an entry that already refers to the image: adding the same image twice gives
// it two names, unlike PDF_Resources__Add_Fonts.
long PDF_Resources__Add_Image(PDF_Dictionary_S* resources, PDF_File_S* file, PDF_Object_S* image,
                              PDF_Name_S** name) {
    if (name) *name = nullptr;
    if (!resources || !file || !image || !name) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* xobjects = nullptr;
    long status = SubDictionaryOrNew(resources, file, "XObject", &xobjects);
    if (status == PDF_ERR_RESOURCES_KIND) return PDF_ERR_ARGUMENT;
    if (status != PDF_OK) return status;
    // Im001 and Im003 in use give Im002. Im000 is taken only when 1 ... 999 are all in use, so a
    // dictionary can hold a thousand such names.
    int number = FirstFree(CollectUsedNumbers(xobjects, "Im", 2), true);
    if (number < 0) return PDF_ERR_RESOURCES_NO_NAME;
    status = AddNumbered(xobjects, file, "Im", number, image, name);
    // Out of memory stays distinguishable for the caller; every other failure of the insertion is
    // folded into the argument error.
    return status == PDF_OK || status == PDF_ERR_OUT_OF_MEMORY ? status : PDF_ERR_ARGUMENT;
}

// Fills names[i] with the key under which fonts[i] can be used, reusing an existing entry where
// there is one. The work is not undone on failure: fonts handled before the failing one stay in
// the dictionary and their names stay valid.
long PDF_Resources__Add_Fonts(PDF_Dictionary_S* resources, PDF_File_S* file,
                              PDF_Object_S* const* fonts, PDF_Name_S** names, uint64_t count) {
    // Tested before the pointers, so an empty request succeeds even with null arrays and creates
    // no Font dictionary.
    if (count == 0) return PDF_OK;
    if (!resources || !file || !fonts || !names) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = nullptr;
    long status = SubDictionaryOrNew(resources, file, "Font", &dictionary);
    if (status != PDF_OK) return status;
    for (uint64_t i = 0; i < count; ++i) {
        names[i] = nullptr;
        if (!fonts[i]) return PDF_ERR_ARGUMENT;
        // Also catches a font listed twice in the same call: the second time it finds the entry
        // made by the first and gets the same name.
        names[i] = NameReferringTo(dictionary, fonts[i]);
        if (names[i]) continue;
        // Collected anew for each added font, because the previous round may have taken a number.
        // F000 is never given out.
        int number = FirstFree(CollectUsedNumbers(dictionary, "F", 1), false);
        if (number < 0) return PDF_ERR_ARGUMENT;
        status = AddNumbered(dictionary, file, "F", number, fonts[i], &names[i]);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

// On success *out points into the value the stream's dictionary now holds, so the caller must not
// delete it.
long PDF_Resources__Create_In_Stream(PDF_Dictionary_S** out, PDF_File_S* file,
                                     PDF_Stream_S* stream) {
    if (out) *out = nullptr;
    if (!out || !file || !stream) return PDF_ERR_ARGUMENT;
    PDF_Data_Object_S* value = nullptr;
    long status = PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, nullptr);
    if (status != PDF_OK) return status;
    status = PDF_Dictionary__Add_Data(PDF_Stream__Dictionary(stream), file, "Resources", value);
    if (status != PDF_OK) {
        PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        return status;
    }
    *out = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(value));
    return PDF_OK;
}

namespace {

// Works from the inside out: the first form's resources are served by recursion, then this
// dictionary. An error on the way stops the outer levels, while inner ones already served keep
// their entry.
long AddDefaultColorspace(PDF_Dictionary_S* resources, PDF_File_S* file, int kind,
                          uint64_t profileId, PdfFormPath* path) {
    // Only the first form is served; a form met again inside itself is not.
    PDF_Object_S* form = nullptr;
    PDF_Dictionary_S* formResources = nullptr;
    long status = FirstFormResources(resources, file, &form, &formResources);
    if (status != PDF_OK) return status;
    // A form already on the path is refused, which ends the recursion when a form names itself
    // directly or through others. This level's own dictionary is still served then.
    if (form && formResources && path->enter(form)) {
        status = AddDefaultColorspace(formResources, file, kind, profileId, path);
        // Leaves before the status is looked at, so the path stays balanced on errors too.
        path->leave();
        if (status != PDF_OK) return status;
    }
    const char* name = DefaultColorspaceName(kind);
    // The kind is first tested at the deepest level reached, so an unknown one adds no colour
    // space anywhere.
    if (!name) return PDF_ERR_RESOURCES_COLORSPACE;
    PDF_Data_Object_S* entry = PDF_Dictionary__Get_Value(resources, "ColorSpace");
    if (entry && PDF_Data_Object__Type(entry) != PDF_DATA_DICTIONARY) return PDF_ERR_ARGUMENT;
    auto* colorspaces = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(entry));
    // An existing default is kept, whatever it holds. The profile ID is not looked up in that
    // case, so an unknown ID goes unreported here.
    if (colorspaces && PDF_Dictionary__Contains_Entry(colorspaces, name)) return PDF_OK;
    PDF_Object_S* profile = PdfXrefTrailerGetObjectById(file->mainSection, profileId);
    if (!profile) return PDF_ERR_NO_OBJECT;
    PDF_Data_Object_S* array = nullptr;
    status = PDF_Data_Object__New(&array, file, PDF_DATA_ARRAY, nullptr);
    if (status != PDF_OK) return status;
    auto* items = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(array));
    status = PDF_Array__Add_Name(items, file, "ICCBased");
    if (status == PDF_OK) status = PDF_Array__Add_Reference(items, file, profile);
    // Made only once the profile is found and the array is complete, so a failure before this
    // point leaves no empty ColorSpace dictionary behind.
    if (status == PDF_OK && !colorspaces)
        status = SubDictionaryOrNew(resources, file, "ColorSpace", &colorspaces);
    // For kind 2 this stores DefaultRGB as the array of ICCBased and a reference to the profile.
    // It is the last step that can fail, so after any error the array still belongs to this
    // function and is deleted below.
    if (status == PDF_OK) status = PDF_Dictionary__Add_Data(colorspaces, file, name, array);
    if (status != PDF_OK) PDF_Data_Object__Delete(&array, file, PDF_DELETE_RELEASE);
    return status;
}

}  // namespace

long PDF_Resources__Add_Default_Colorspace(PDF_Dictionary_S* resources, PDF_File_S* file, int kind,
                                           uint64_t profileId) {
    if (!resources || !file) return PDF_ERR_ARGUMENT;
    // One path serves the whole recursion and starts empty for each call.
    PdfFormPath path;
    return AddDefaultColorspace(resources, file, kind, profileId, &path);
}
