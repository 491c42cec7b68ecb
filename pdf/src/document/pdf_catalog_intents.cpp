// The catalog's output intents: the PDF/A intent (S /GTS_PDFA1) found, set
// from a predefined profile, and copied from another document.
#include <cstring>

#include "document/pdf_catalog.h"
#include "document/pdf_catalog_internal.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_icc.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_depth_guard.h"

namespace {

constexpr const char* kPdfA = "GTS_PDFA1";

// Follows a reference, since the array may be an object of its own. An absent entry and one of
// another kind both come back as null.
PDF_Array_S* IntentsOf(PDF_Dictionary_S* catalog) {
    return static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(catalog, "OutputIntents"), PDF_DATA_ARRAY));
}

// Returns the element's dictionary when its S name equals the subtype, otherwise null. The element
// may be a reference or a direct dictionary, but S has to be a direct name: a reference there
// counts as no match.
PDF_Dictionary_S* IntentOfSubtype(PDF_Data_Object_S* element, const char* subtype) {
    auto* intent = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(element, PDF_DATA_DICTIONARY));
    auto* name = static_cast<PDF_Name_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Dictionary__Get_Value(intent, "S"), PDF_DATA_NAME));
    return name && PDF_Name__Compare(name, subtype) == 0 ? intent : nullptr;
}

// Objects of a copy that came from another document join this document's
// main section. Being registered already is the walk's visit mark, so every
// object is entered once, loops included.
long RegisterCopied(PDF_Data_Object_S* value, PDF_File_S* file) {
    // The walk recurses once per nested container or reference, so a long chain of objects could
    // exhaust the call stack. Past the guard's limit it ends with an argument error.
    PdfDepthGuard guard;
    if (!guard.ok()) return PDF_ERR_ARGUMENT;
    switch (PDF_Data_Object__Type(value)) {
        case PDF_DATA_REFERENCE: {
            PDF_Object_S* target = PDF_Data_Object__Get_Referenced_Object(value);
            if (!target || PdfXrefTrailerContains(file->mainSection, target)) return PDF_OK;
            // The target is registered before its content is walked, and that order ends loops. If
            // A refers to B and B back to A, A is added, then B, and the second meeting with A
            // finds it in the section and returns.
            long status = PDF_Xref_Trailer__Add_Object(file->mainSection, file, target);
            return status != PDF_OK ? status : RegisterCopied(PDF_Object__Get_Data(target), file);
        }
        case PDF_DATA_ARRAY: {
            auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(value));
            for (PDF_Array_Element_S* e = array->first; e; e = e->next) {
                long status = RegisterCopied(e->value, file);
                if (status != PDF_OK) return status;
            }
            return PDF_OK;
        }
        case PDF_DATA_DICTIONARY:
        case PDF_DATA_STREAM: {
            // A stream is walked through its dictionary entries, so objects that a profile
            // stream's dictionary refers to are registered too.
            PDF_Dictionary_S* dictionary = PdfStreamOrDictionaryEntries(value);
            for (PDF_Dictionary_Entry_S* e = dictionary ? dictionary->first : nullptr; e;
                 e = e->next) {
                long status = RegisterCopied(e->value, file);
                if (status != PDF_OK) return status;
            }
            return PDF_OK;
        }
        default:
            return PDF_OK;
    }
}

// Unregisters and deletes a profile stream this operation made when a later
// step fails (a stream that refers to nothing, so its deletion reaches no
// other object).
void DropNewProfile(PDF_Object_S* profile, PDF_File_S* file, uint64_t firstNewId) {
    // Both tests protect a profile that others use. With firstNewId 40, a profile numbered 12
    // existed before the operation and stays, while one numbered 40 or more was made by it. Even a
    // new one stays while something refers to it, so callers must delete the intent first.
    if (profile && PDF_Object__ID(profile) >= firstNewId &&
        PDF_Object__Num_Referencings(profile) == 0)
        PDF_Xref_Trailer__Remove_Object(file->mainSection, file, profile);
}

// Builds the intent as a direct dictionary that refers to the profile. On success the caller owns
// it; on failure it is deleted here, which leaves the caller just the profile to drop.
long NewIntentDictionary(PDF_Dictionary_S** out, PDF_File_S* file, PDF_Object_S* profile,
                         const char* description, uint64_t descriptionLength) {
    long status = PDF_Dictionary__New(out, file);
    if (status != PDF_OK) return status;
    PDF_Dictionary_S* intent = *out;
    status = PDF_Dictionary__Add_Name(intent, file, "Type", "OutputIntent");
    if (status == PDF_OK) status = PDF_Dictionary__Add_Name(intent, file, "S", kPdfA);
    // The 6 is the length of "Custom" without its terminator, because the string is stored by
    // length. It must change together with the text.
    if (status == PDF_OK)
        status = PDF_Dictionary__Add_String(intent, file, "OutputConditionIdentifier",
                                            reinterpret_cast<const unsigned char*>("Custom"), 6,
                                            PDF_STRING_LITERAL);
    if (status == PDF_OK)
        status = PDF_Dictionary__Add_String(intent, file, "Info",
                                            reinterpret_cast<const unsigned char*>(description),
                                            descriptionLength, PDF_STRING_LITERAL);
    if (status == PDF_OK)
        status = PDF_Dictionary__Add_Reference(intent, file, "DestOutputProfile", profile);
    if (status != PDF_OK) PDF_Dictionary__Delete(out, file, PDF_DELETE_RELEASE);
    return status;
}

}  // namespace

// Finds the first PDF/A intent in array order. Success with a null intent means there is none, so
// callers have to test the pointer as well as the status. The profile can be null beside a found
// intent, when DestOutputProfile is absent or not a reference.
long PdfCatalogGetPdfaOutputIntent(PDF_Object_S* catalog, PDF_Dictionary_S** intent,
                                   PDF_Object_S** profile) {
    if (!intent || !profile) return PDF_ERR_ARGUMENT;
    *intent = nullptr;
    *profile = nullptr;
    PDF_Dictionary_S* root = PdfCatalogDictionary(catalog);
    if (!root) return PDF_ERR_CATALOG;
    PDF_Array_S* intents = IntentsOf(root);
    uint64_t count = PDF_Array__Number_Of_Elements(intents);
    for (uint64_t i = 0; i < count; ++i) {
        if (PDF_Dictionary_S* found = IntentOfSubtype(PDF_Array__Get_Data(intents, i), kPdfA)) {
            *intent = found;
            *profile = PdfCatalogReferenced(PDF_Dictionary__Get_Value(found, "DestOutputProfile"));
            return PDF_OK;
        }
    }
    return PDF_OK;
}

long PDF_Catalog__Get_PdfA_Output_Intent(PDF_Object_S* catalog, void*, int* colourKind,
                                         uint64_t* profileId) {
    if (!catalog || !colourKind || !profileId) return PDF_ERR_ARGUMENT;
    *colourKind = 0;
    *profileId = 0;
    PDF_Dictionary_S* intent = nullptr;
    PDF_Object_S* profile = nullptr;
    long status = PdfCatalogGetPdfaOutputIntent(catalog, &intent, &profile);
    // Having no intent or no profile is not an error: the status is success and both outputs stay
    // 0.
    if (status != PDF_OK || !profile) return status;
    uint32_t components = 0;
    int32_t kind = 0;
    uint64_t metadataId = 0;
    // The component count and the metadata id are read just to satisfy the call; the caller gets
    // the colour kind and the profile's own id.
    status = PDF_ICC__Properties(profile, &components, &kind, &metadataId);
    if (status != PDF_OK) return status;
    *colourKind = kind;
    *profileId = PDF_Object__ID(profile);
    return PDF_OK;
}

long PdfCatalogRemoveOutputIntent(PDF_Object_S* catalog, PDF_File_S* file, const char* subtype) {
    PDF_Dictionary_S* root = PdfCatalogDictionary(catalog);
    if (!root) return PDF_ERR_CATALOG;
    if (!file || !subtype) return PDF_ERR_ARGUMENT;
    PDF_Array_S* intents = IntentsOf(root);
    uint64_t i = 0;
    // Deleting an element moves the later ones down, so the index advances just past elements that
    // stay, and the count is read again each round. With PDF/A, other, PDF/A: index 0 is deleted,
    // the other one is now at 0 and is passed, and the last is deleted at index 1.
    while (i < PDF_Array__Number_Of_Elements(intents)) {
        if (!IntentOfSubtype(PDF_Array__Get_Data(intents, i), subtype)) {
            ++i;
            continue;
        }
        // An intent object left without references is dropped when the file
        // is cleaned up for writing.
        long status = PDF_Array__Delete_Element(intents, file, i, PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

// Puts a reference to the intent at the front of OutputIntents. With keep the existing intents
// follow it; without keep the array is emptied first, whatever the subtypes.
long PdfCatalogSetOutputIntent(PDF_Object_S* catalog, PDF_Object_S* intent, PDF_File_S* file,
                               bool keep) {
    PDF_Dictionary_S* root = PdfCatalogDictionary(catalog);
    if (!root) return PDF_ERR_CATALOG;
    if (!intent || !file) return PDF_ERR_ARGUMENT;
    if (PDF_Array_S* intents = IntentsOf(root)) {
        while (!keep && PDF_Array__Number_Of_Elements(intents) > 0) {
            long status = PDF_Array__Delete_Element(intents, file, 0, PDF_DELETE_RELEASE);
            if (status != PDF_OK) return status;
        }
        // Position 0 is relied on elsewhere: PdfCatalogSetPdfaOutputIntent takes the intent back
        // by deleting element 0.
        return PDF_Array__Add_Reference_At_Position(intents, file, intent, 0);
    }
    PDF_Array_S* intents = nullptr;
    long status = PDF_Array__New(&intents, file);
    if (status != PDF_OK) return status;
    status = PDF_Array__Add_Reference(intents, file, intent);
    PDF_Data_Object_S* value = nullptr;
    if (status == PDF_OK) status = PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, intents);
    // Until the value exists the array is still held here and is deleted directly. Once wrapped,
    // it belongs to the value, so the later failure deletes the value instead.
    if (status != PDF_OK) {
        PDF_Array__Delete(&intents, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Dictionary__Add_Data(root, file, "OutputIntents", value);
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

// Replaces the PDF/A intent with one built around the given profile bytes. Removal, profile,
// dictionary, value, object, link and registration follow in that order, and each failure undoes
// the pieces this call has made so far, the profile last.
long PdfCatalogSetPdfaOutputIntent(PDF_Object_S* catalog, PDF_File_S* file,
                                   const unsigned char* profile, uint64_t profileLength,
                                   const char* description, uint64_t descriptionLength,
                                   int components, int colourKind, bool keep) {
    if (!catalog) return PDF_ERR_ARGUMENT;
    if (!PdfCatalogDictionary(catalog)) return PDF_ERR_CATALOG;
    if (!file || !profile || !description || components < 0) return PDF_ERR_ARGUMENT;
    // This happens even when keep is set, so keep spares just the intents of other subtypes and
    // the new PDF/A intent does not join an old one.
    long status = PdfCatalogRemoveOutputIntent(catalog, file, kPdfA);
    if (status != PDF_OK) return status;
    // Has to be read before the profile is created: DropNewProfile compares ids with it to tell a
    // new profile from one that was there before.
    uint64_t firstNewId = file->nextObjectId;
    PDF_Object_S* stream = nullptr;
    // The profile's colour kind doubles as its Alternate (DeviceGray, RGB, CMYK).
    status =
        PDF_ICC__Create_Object(&stream, file, profile, profileLength,
                               static_cast<uint32_t>(components), colourKind, nullptr, nullptr, 0);
    if (status != PDF_OK) return status;
    PDF_Dictionary_S* dictionary = nullptr;
    status = NewIntentDictionary(&dictionary, file, stream, description, descriptionLength);
    if (status != PDF_OK) {
        DropNewProfile(stream, file, firstNewId);
        return status;
    }
    PDF_Data_Object_S* value = nullptr;
    status = PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, dictionary);
    // No return here: the failed status skips the steps below and reaches the DropNewProfile call
    // at the end.
    if (status != PDF_OK) PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE);
    PDF_Object_S* intent = nullptr;
    if (status == PDF_OK) {
        status = PDF_Object__New(&intent, file, value, 0, 0, kPdfObjectOutputIntent);
        if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    }
    // Referenced first and registered last: until then a failure deletes
    // the intent alone, never what a file's table holds.
    if (status == PDF_OK) {
        status = PdfCatalogSetOutputIntent(catalog, intent, file, keep);
        if (status == PDF_OK) {
            status = PDF_Xref_Trailer__Add_Object(file->mainSection, file, intent);
            // The catalog's reference has to go before the intent is deleted below, or the array
            // would point to a freed object. Element 0 is the intent, both in an existing array
            // and in a new one.
            if (status != PDF_OK)
                PDF_Array__Delete_Element(IntentsOf(PdfCatalogDictionary(catalog)), file, 0,
                                          PDF_DELETE_RELEASE);
        }
        if (status != PDF_OK) PDF_Object__Delete(&intent, file, PDF_DELETE_RELEASE);
    }
    // By now the intent and its reference to the profile have been deleted, which is what lets
    // DropNewProfile find the profile unreferenced.
    if (status != PDF_OK) DropNewProfile(stream, file, firstNewId);
    return status;
}

long PDF_Catalog__Set_Predefined_PdfA_Output_Intent(PDF_Object_S* catalog, PDF_File_S* file,
                                                    int predefined) {
    if (!catalog) return PDF_ERR_ARGUMENT;
    const unsigned char* bytes = nullptr;
    uint64_t length = 0;
    const char* description = nullptr;
    int32_t colourCode = 0;
    uint32_t components = 0;
    long status = PDF_ICC__Get_Predefined(predefined, &bytes, &length, &description, &colourCode,
                                          &components);
    // Whatever the lookup reports, the caller sees a single code for an unknown or unavailable
    // profile.
    if (status != PDF_OK) return PDF_ERR_CATALOG_PROFILE;
    // The last argument keeps intents of other subtypes behind the new one.
    return PdfCatalogSetPdfaOutputIntent(catalog, file, bytes, length, description,
                                         std::strlen(description), static_cast<int>(components),
                                         colourCode, true);
}

long PDF_Catalog__Copy_PdfA_Output_Intent(PDF_Object_S* catalog, PDF_File_S* file,
                                          PDF_Object_S* sourceCatalog) {
    if (!catalog || !file || !sourceCatalog) return PDF_ERR_ARGUMENT;
    if (!PdfCatalogDictionary(catalog)) return PDF_ERR_CATALOG;
    PDF_Dictionary_S* source = nullptr;
    PDF_Object_S* sourceProfile = nullptr;
    long status = PdfCatalogGetPdfaOutputIntent(sourceCatalog, &source, &sourceProfile);
    // A source without a PDF/A intent gives success and leaves the target's own intents untouched.
    if (status != PDF_OK || !source) return status;
    PDF_Dictionary_S* copy = nullptr;
    status = PDF_Dictionary__New_Copy(&copy, file, source, true, PDF_COPY_PLAIN);
    // Finishing runs on the source whether or not the copy succeeded. An error from the copy
    // itself takes precedence over one from finishing.
    long finished = PDF_Dictionary__Finish_Copy(source);
    if (status == PDF_OK) status = finished;
    if (status != PDF_OK) {
        if (copy) PDF_Dictionary__Delete(&copy, file, PDF_DELETE_COLLECT);
        return status;
    }
    PDF_Object_S* intent = nullptr;
    status = PdfXrefTrailerRegisterData(file, PDF_DATA_DICTIONARY, copy, PDF_OBJECT_NONE, &intent);
    if (status != PDF_OK) return status;
    // The walk starts from the intent's content, because the intent is already in the main section
    // and a reference to it would end the walk at once.
    status = RegisterCopied(PDF_Object__Get_Data(intent), file);
    // The old PDF/A intent goes just after the copy is complete and registered, so a failure up to
    // this point leaves the target's intents as they were.
    if (status == PDF_OK) status = PdfCatalogRemoveOutputIntent(catalog, file, kPdfA);
    if (status == PDF_OK) status = PdfCatalogSetOutputIntent(catalog, intent, file, true);
    // A failed copy leaves nothing behind: its objects go with the intent.
    if (status != PDF_OK && PDF_Object__Num_Referencings(intent) == 0)
        PDF_Xref_Trailer__Remove_Object(file->mainSection, file, intent);
    return status;
}
