// Walks of dictionaries: copy, link, inline, search and register, entry by entry.
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_context.h"

namespace {

// Keys whose values stay references for a dictionary of the given Type.
bool MustStayReference(const PDF_Name_S* type, const PDF_Name_S* key) {
    // Each row has room for five keys. Shorter rows are padded with null pointers, which the
    // lookup has to skip; a sixth key would need a larger array bound.
    static const struct {
        const char* type;
        const char* keys[5];
    } kTable[] = {{"Catalog", {"Pages", "Dests", "Names", "Outlines", "Threads"}},
                  {"Pages", {"Parent", "Thumb"}},
                  {"Page", {"Parent", "Thumb"}},
                  {"Font", {"FontDescriptor", "ToUnicode"}},
                  {"FontDescriptor", {"FontFile", "FontFile2", "FontFile3"}}};
    // These two keys stay references whatever the dictionary's Type, even when it has none, so
    // they are tested before the null check on type.
    if (PDF_Name__Compare(key, "Metadata") == 0 || PDF_Name__Compare(key, "Dests") == 0)
        return true;
    if (!type) return false;
    for (const auto& row : kTable) {
        if (PDF_Name__Compare(type, row.type) != 0) continue;
        for (const char* name : row.keys)
            if (name && PDF_Name__Compare(key, name) == 0) return true;
    }
    return false;
}

// Which entries a copy leaves out, and the copy mode of the rest.
bool SkipInCopy(bool isPage, int32_t mode, const PDF_Name_S* key) {
    // The first rule depends only on the source being a Page, the second only on the mode, so a
    // Page loses its B in whichever mode it is copied.
    if (isPage && PDF_Name__Compare(key, "B") == 0) return true;
    return mode == PDF_COPY_ANNOTATION && PDF_Name__Compare(key, "SE") == 0;
}

// Under PDF_COPY_ANNOTATION the values of Dest and A are copied with PDF_COPY_KEEP_PAGES; every
// other pairing of mode and key passes the caller's mode through.
int32_t EntryCopyMode(int32_t mode, const PDF_Name_S* key) {
    bool keepsPages = PDF_Name__Compare(key, "Dest") == 0 || PDF_Name__Compare(key, "A") == 0;
    return mode == PDF_COPY_ANNOTATION && keepsPages ? PDF_COPY_KEEP_PAGES : mode;
}

}  // namespace

// Builds the copy aside and hands it over through out only when complete, so after a failure out
// is untouched and the partial copy has been deleted.
long PDF_Dictionary__New_Copy(PDF_Dictionary_S** out, PDF_Context_S* context,
                              const PDF_Dictionary_S* source, bool follow, int32_t mode) {
    if (!out || !context || !source) return PDF_ERR_ARGUMENT;
    auto* mutableSource = const_cast<PDF_Dictionary_S*>(source);
    PDF_Name_S* type = PDF_Dictionary__Type(mutableSource);
    bool isPage = type && PDF_Name__Compare(type, "Page") == 0;
    if (isPage && mode == PDF_COPY_ANNOTATION) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = nullptr;
    long status = PDF_Dictionary__New(&dictionary, context);
    for (auto* e = source->first; e && status == PDF_OK; e = e->next) {
        if (SkipInCopy(isPage, mode, e->key)) continue;
        PDF_Data_Object_S* copy = nullptr;
        // The copy belongs to this function until Add_Data succeeds, which is why only a failed
        // add deletes it separately from the dictionary.
        status = PDF_Data_Object__New_Copy(&copy, context, e->value, follow,
                                           EntryCopyMode(mode, e->key));
        if (status != PDF_OK) break;
        status = PDF_Dictionary__Add_Data(dictionary, context, PDF_Name__Get(e->key), copy);
        if (status != PDF_OK) PDF_Data_Object__Delete(&copy, context, PDF_DELETE_COLLECT);
    }
    if (status != PDF_OK) {
        // The dictionary is still null here when creating it was what failed.
        if (dictionary) PDF_Dictionary__Delete(&dictionary, context, PDF_DELETE_COLLECT);
        return status;
    }
    *out = dictionary;
    return PDF_OK;
}

// Stops at the first value that fails; the entries after it are then left unfinished.
long PDF_Dictionary__Finish_Copy(PDF_Dictionary_S* dictionary) {
    if (!dictionary) return PDF_ERR_ARGUMENT;
    for (auto* e = dictionary->first; e; e = e->next) {
        long status = PDF_Data_Object__Finish_Copy(e->value);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

// Looks at values only and stops at the first hit. A null dictionary references nothing.
int PDF_Dictionary__References_Object(PDF_Dictionary_S* dictionary, uint64_t objectId, bool deep,
                                      bool walkMark) {
    if (!dictionary) return 0;
    for (auto* e = dictionary->first; e; e = e->next)
        if (PDF_Data_Object__References_Object(e->value, objectId, deep, walkMark)) return 1;
    return 0;
}

long PDF_Dictionary__Link_References(PDF_Dictionary_S* dictionary, PDF_Context_S* context) {
    if (!dictionary || !context) return PDF_ERR_ARGUMENT;
    auto* e = dictionary->first;
    while (e) {
        // Taken before the entry can be deleted below, since e must not be read after that.
        auto* next = e->next;
        long status = PDF_Data_Object__Link_References(e->value, context);
        // From this repair level on, a reference to a missing object costs only its entry: the
        // status becomes that of the deletion and the walk goes on. At lower levels the error ends
        // the walk.
        if (status == PDF_ERR_NO_OBJECT && context->repairLevel >= PDF_REPAIR_SKIP_DAMAGE)
            status = PDF_Dictionary__Delete_Entry(dictionary, context, PDF_Name__Get(e->key),
                                                  PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
        e = next;
    }
    return PDF_OK;
}

// Replaces references by the data they point to, then descends into each value. An error midway
// leaves the earlier entries already inlined.
long PDF_Dictionary__Include_References(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                                        uint64_t ownerId) {
    if (!dictionary || !context) return PDF_ERR_ARGUMENT;
    PDF_Name_S* type = PDF_Dictionary__Type(dictionary);
    for (auto* e = dictionary->first; e; e = e->next) {
        long status = PDF_OK;
        if (PDF_Data_Object__Type(e->value) == PDF_DATA_REFERENCE &&
            !MustStayReference(type, e->key)) {
            PDF_Object_S* target =
                PDF_Reference__Get_Object(static_cast<PDF_Reference_S*>(e->value->data));
            // A target that refers back to the owner stays a reference, since inlining it would
            // put a path to the owner inside the owner itself. An unresolved target also stays as
            // it is.
            if (target && !PDF_Data_Object__References_Object(PDF_Object__Get_Data(target), ownerId,
                                                              false, false))
                status = PDF_Data_Object__Replace_Reference(e->value, context);
        }
        // Runs after the replacement, so references within freshly inlined data are treated too.
        // The value of Kids may itself be replaced, but is not descended into.
        if (status == PDF_OK && PDF_Name__Compare(e->key, "Kids") != 0)
            status = PDF_Data_Object__Include_References(e->value, context, ownerId);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

// Registers what each value refers to, in entry order; a failure ends the walk with the earlier
// entries' objects already handled.
long PDF_Dictionary__Add_Referenced_To_Xref(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                                            int32_t mode) {
    if (!dictionary) return PDF_ERR_ARGUMENT;
    for (auto* e = dictionary->first; e; e = e->next) {
        long status = PDF_Data_Object__Add_Referenced_To_Xref(e->value, context, mode);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}
