// Listing resource dictionaries and looking names up in them.
#include "document/pdf_resources.h"

#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"

namespace {

// Visits the XObject entries that refer to objects of `kind` in order; the
// visitor returns true to stop. -79 for an entry that cannot be read.
template <typename Visit>
long ForEachXObject(PDF_Dictionary_S* xobjects, int32_t kind, Visit visit) {
    uint64_t entries = PDF_Dictionary__Number_Of_Entries(xobjects);
    uint64_t position = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        // An unreadable entry ends the walk with an error, but only when the walk gets to it: a
        // visitor that stopped earlier never sees the damage.
        if (PDF_Dictionary__Get_Entry(xobjects, i, &key, &value) != PDF_OK)
            return PDF_ERR_RESOURCES_KIND;
        PDF_Object_S* target = PdfResourcesEntryTarget(value);
        // The position advances only for a match, so skipped entries leave no gap. With an image,
        // a form and an image in the dictionary, a walk for images passes positions 0 and 1, the
        // second being entry 2.
        if (!target || PDF_Object__Type(target) != kind) continue;
        if (visit(position++, target, key)) break;
    }
    return PDF_OK;
}

// The shared body of the image and form getters. Both outputs are cleared before any check, so a
// failed call leaves no stale pointer behind.
long GetObject(PDF_Dictionary_S* resources, int32_t kind, uint64_t index, PDF_Object_S** object,
               PDF_Name_S** name) {
    if (object) *object = nullptr;
    if (name) *name = nullptr;
    // This test comes before the one on the outputs, so null resources give PDF_OK even when an
    // output pointer is null too.
    if (!resources) return PDF_OK;
    if (!object || !name) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* xobjects = nullptr;
    long status = PdfResourcesSubDictionary(resources, "XObject", &xobjects);
    if (status != PDF_OK) return status;
    if (!xobjects) return PDF_ERR_INDEX;
    status =
        ForEachXObject(xobjects, kind, [&](uint64_t at, PDF_Object_S* target, PDF_Name_S* key) {
            if (at != index) return false;
            *object = target;
            *name = key;
            return true;
        });
    if (status != PDF_OK) return status;
    // The walk hands over only non-null targets, so a null object here means the index was at or
    // past the number of matches.
    return *object ? PDF_OK : PDF_ERR_INDEX;
}

// Every failure becomes null here: a sub-dictionary that is absent, one of the wrong type, a name
// not listed and a value that is no reference all look the same to the caller.
PDF_Object_S* FindIn(PDF_Dictionary_S* resources, const char* key, const PDF_Name_S* name) {
    if (!resources || !name) return nullptr;
    PDF_Dictionary_S* dictionary = nullptr;
    if (PdfResourcesSubDictionary(resources, key, &dictionary) != PDF_OK || !dictionary)
        return nullptr;
    return PdfResourcesEntryTarget(PDF_Dictionary__Get_Value(dictionary, PDF_Name__Get(name)));
}

// Adds a check of the object's kind to FindIn, so a name that belongs to a form gives null when an
// image is asked for.
PDF_Object_S* FindOfKind(PDF_Dictionary_S* resources, const char* key, const PDF_Name_S* name,
                         int32_t kind) {
    PDF_Object_S* object = FindIn(resources, key, name);
    return object && PDF_Object__Type(object) == kind ? object : nullptr;
}

}  // namespace

// Callers must test both results: PDF_OK with a null dictionary means the key is absent, while
// PDF_ERR_RESOURCES_KIND means a value is there but is no dictionary.
long PdfResourcesSubDictionary(PDF_Dictionary_S* resources, const char* key,
                               PDF_Dictionary_S** out) {
    *out = nullptr;
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(resources, key);
    if (!value) return PDF_OK;
    *out = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_DICTIONARY));
    return *out ? PDF_OK : PDF_ERR_RESOURCES_KIND;
}

PDF_Object_S* PdfResourcesEntryTarget(PDF_Data_Object_S* value) {
    // The value's own type is tested, without following it; the following variant would report the
    // type of what the reference leads to and hide the reference itself.
    if (PDF_Data_Object__Type(value) != PDF_DATA_REFERENCE) return nullptr;
    return PDF_Data_Object__Get_Referenced_Object(value);
}

// Counts both kinds in a single pass of its own, since ForEachXObject filters for one kind. If an
// entry cannot be read, the counts keep what was added up to that point.
long PDF_Resources__Number_Of_XObjects(PDF_Dictionary_S* resources, uint64_t* images,
                                       uint64_t* forms) {
    if (images) *images = 0;
    if (forms) *forms = 0;
    if (!resources || !images || !forms) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* xobjects = nullptr;
    long status = PdfResourcesSubDictionary(resources, "XObject", &xobjects);
    // Covers two cases: an error is passed on, and an absent XObject returns PDF_OK with both
    // counts still 0.
    if (status != PDF_OK || !xobjects) return status;
    uint64_t entries = PDF_Dictionary__Number_Of_Entries(xobjects);
    for (uint64_t i = 0; i < entries; ++i) {
        PDF_Data_Object_S* value = nullptr;
        if (PDF_Dictionary__Get_Entry(xobjects, i, nullptr, &value) != PDF_OK)
            return PDF_ERR_RESOURCES_KIND;
        PDF_Object_S* target = PdfResourcesEntryTarget(value);
        int32_t kind = target ? PDF_Object__Type(target) : PDF_OBJECT_NONE;
        if (kind == PDF_OBJECT_IMAGE) ++*images;
        if (kind == PDF_OBJECT_FORM) ++*forms;
    }
    return PDF_OK;
}

// Takes the number of entries without looking at their values, so a font held directly is counted
// here although PDF_Resources__Find_Font_Object returns null for it.
long PDF_Resources__Number_Of_Fonts(PDF_Dictionary_S* resources, uint64_t* count) {
    if (count) *count = 0;
    if (!resources || !count) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* fonts = nullptr;
    long status = PdfResourcesSubDictionary(resources, "Font", &fonts);
    if (status == PDF_OK && fonts) *count = PDF_Dictionary__Number_Of_Entries(fonts);
    return status;
}

long PDF_Resources__Get_Image_Object(PDF_Dictionary_S* resources, uint64_t index,
                                     PDF_Object_S** image, PDF_Name_S** name) {
    return GetObject(resources, PDF_OBJECT_IMAGE, index, image, name);
}

long PDF_Resources__Get_Form_Object(PDF_Dictionary_S* resources, uint64_t index,
                                    PDF_Object_S** form, PDF_Name_S** name) {
    return GetObject(resources, PDF_OBJECT_FORM, index, form, name);
}

long PDF_Resources__Get_Image_Index(PDF_Dictionary_S* resources, PDF_Object_S* image,
                                    uint64_t* index) {
    if (!resources || !image || !index) return PDF_ERR_ARGUMENT;
    *index = 0;
    PDF_Dictionary_S* xobjects = nullptr;
    long status = PdfResourcesSubDictionary(resources, "XObject", &xobjects);
    if (status != PDF_OK) return status;
    if (!xobjects) return PDF_ERR_RESOURCES_KIND;
    bool found = false;
    uint64_t images = 0;
    status = ForEachXObject(xobjects, PDF_OBJECT_IMAGE,
                            [&](uint64_t at, PDF_Object_S* target, PDF_Name_S*) {
                                // Updated before the comparison, so a walk that ends without a
                                // match leaves the total: positions 0, 1 and 2 leave 3.
                                images = at + 1;
                                // Compares object pointers. When several names refer to the same
                                // image, the first entry decides the position.
                                if (target != image) return false;
                                *index = at;
                                found = true;
                                return true;
                            });
    if (status != PDF_OK) return status;
    if (found) return PDF_OK;
    *index = images;
    return PDF_ERR_NO_OBJECT;
}

// The index is both input and output, and the search includes the starting position, so a caller
// continues from the last hit plus one. With image IDs 7, 9, 7 and a search for 7, starting at 0
// gives 0, starting at 1 gives 2, and starting at 3 gives PDF_ERR_NO_OBJECT with the index at 3.
long PDF_Resources__Get_Next_Image_Index(PDF_Dictionary_S* resources, uint64_t imageId,
                                         uint64_t* index, PDF_Name_S** name) {
    if (name) *name = nullptr;
    if (!resources || !index || !name) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* xobjects = nullptr;
    long status = PdfResourcesSubDictionary(resources, "XObject", &xobjects);
    if (status != PDF_OK) return status;
    if (!xobjects) {
        *index = 0;
        return PDF_ERR_NO_OBJECT;
    }
    uint64_t start = *index;
    uint64_t images = 0;
    bool found = false;
    status = ForEachXObject(xobjects, PDF_OBJECT_IMAGE,
                            [&](uint64_t at, PDF_Object_S* target, PDF_Name_S* key) {
                                // Images before the start are counted as well, which keeps the
                                // final total independent of where the search began.
                                images = at + 1;
                                if (at < start || PDF_Object__ID(target) != imageId) return false;
                                *index = at;
                                *name = key;
                                found = true;
                                return true;
                            });
    if (status != PDF_OK) return status;
    if (found) return PDF_OK;
    *index = images;
    return PDF_ERR_NO_OBJECT;
}

long PDF_Resources__Get_Image_Name(PDF_Dictionary_S* resources, PDF_Object_S* image,
                                   PDF_Name_S** name) {
    if (name) *name = nullptr;
    if (!resources || !image || !name) return PDF_ERR_ARGUMENT;
    // The walk below visits only images, so another kind could never match. Testing first also
    // means such an object gets PDF_ERR_NO_OBJECT even where XObject is missing or damaged.
    if (PDF_Object__Type(image) != PDF_OBJECT_IMAGE) return PDF_ERR_NO_OBJECT;
    PDF_Dictionary_S* xobjects = nullptr;
    long status = PdfResourcesSubDictionary(resources, "XObject", &xobjects);
    if (status != PDF_OK) return status;
    if (!xobjects) return PDF_ERR_RESOURCES_KIND;
    status = ForEachXObject(xobjects, PDF_OBJECT_IMAGE,
                            [&](uint64_t, PDF_Object_S* target, PDF_Name_S* key) {
                                if (target != image) return false;
                                *name = key;
                                return true;
                            });
    if (status != PDF_OK) return status;
    return *name ? PDF_OK : PDF_ERR_NO_OBJECT;
}

// Does not check the kind, so whatever object the entry refers to is returned; the image and form
// lookups below narrow it.
PDF_Object_S* PDF_Resources__Find_XObject(PDF_Dictionary_S* resources, const PDF_Name_S* name) {
    return FindIn(resources, "XObject", name);
}

PDF_Object_S* PDF_Resources__Find_Image_Object(PDF_Dictionary_S* resources,
                                               const PDF_Name_S* name) {
    return FindOfKind(resources, "XObject", name, PDF_OBJECT_IMAGE);
}

PDF_Object_S* PDF_Resources__Find_Form_Object(PDF_Dictionary_S* resources, const PDF_Name_S* name) {
    return FindOfKind(resources, "XObject", name, PDF_OBJECT_FORM);
}

PDF_Object_S* PDF_Resources__Find_Font_Object(PDF_Dictionary_S* resources, const PDF_Name_S* name) {
    return FindOfKind(resources, "Font", name, PDF_OBJECT_FONT);
}
