// A page's resources: inherited data pushed down, shared dictionaries split
// before the page changes them, and the page's default colour spaces.
#include <initializer_list>

#include "content/pdf_content_editing.h"
#include "document/pdf_page.h"
#include "document/pdf_page_internal.h"
#include "document/pdf_resources.h"
#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"

namespace {

// A deep copy that shares the objects references point to.
long CopyValue(PDF_Data_Object_S* source, PDF_File_S* file, PDF_Data_Object_S** copy) {
    *copy = nullptr;
    // Copying takes two calls, New_Copy and then Finish_Copy. If either fails, whatever was built
    // so far is deleted, so callers need to release a copy only when they were given PDF_OK.
    long status = PDF_Data_Object__New_Copy(copy, file, source, false, PDF_COPY_SHALLOW);
    if (status == PDF_OK) status = PDF_Data_Object__Finish_Copy(*copy);
    if (status != PDF_OK && *copy) PDF_Data_Object__Delete(copy, file, PDF_DELETE_RELEASE);
    return status;
}

// Stores a copy of `value` under `key`.
long StoreCopy(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
               PDF_Data_Object_S* value) {
    // Ownership passes to the dictionary only once Add_Data succeeds; until then the copy belongs
    // to this function, which deletes it on failure. A value that is itself a reference is copied
    // as a reference, so callers that need a separate dictionary must follow it first.
    PDF_Data_Object_S* copy = nullptr;
    long status = CopyValue(value, file, &copy);
    if (status != PDF_OK) return status;
    status = PDF_Dictionary__Add_Data(dictionary, file, key, copy);
    if (status != PDF_OK) PDF_Data_Object__Delete(&copy, file, PDF_DELETE_RELEASE);
    return status;
}

// Puts a copy of the dictionary `value` refers to in the place of the
// reference itself, so the entry keeps its position.
long InlineCopy(PDF_Data_Object_S* value, PDF_File_S* file) {
    // The data object `value` stays where it is and only what it holds changes, so pointers to the
    // entry remain good for the caller.
    PDF_Data_Object_S* copy = nullptr;
    long status = CopyValue(PDF_Data_Object__Follow_References(value), file, &copy);
    if (status != PDF_OK) return status;
    status = PDF_Data_Object__Exchange_Data(value, copy, file);
    // The exchange moved each content into the other data object, so both back links are set again
    // to match their new holders.
    PdfDataObjectSetBackLink(value);
    PdfDataObjectSetBackLink(copy);
    PDF_Data_Object__Delete(&copy, file, PDF_DELETE_RELEASE);  // now the reference
    return status;
}

// Deletes the entries of resources[key] whose names neither the content nor
// what the resources' forms, patterns and glyphs draw ever uses.
long PruneUnused(PDF_Dictionary_S* resources, PDF_File_S* file, const char* key,
                 PDF_Data_Object_S* contents) {
    // A missing or non-dictionary entry leaves nothing to prune and counts as success. The
    // deletion works on the dictionary found here, even when it lies behind a reference, so a
    // shared one has to be inlined before this call.
    PDF_Dictionary_S* entries = PdfDictionaryOf(PDF_Dictionary__Get_Value(resources, key));
    return entries ? PdfResourcesPruneUnused(resources, entries, file, contents) : PDF_OK;
}

// Adds an empty dictionary under `key` and hands it out. Ownership moves outward step by step:
// `value` takes the dictionary, then `holder` takes `value`. Each failure therefore deletes just
// the outermost piece built so far, and *out stays null.
long NewDictionaryEntry(PDF_Dictionary_S* holder, PDF_File_S* file, const char* key,
                        PDF_Dictionary_S** out) {
    *out = nullptr;
    PDF_Dictionary_S* dictionary = nullptr;
    long status = PDF_Dictionary__New(&dictionary, file);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* value = nullptr;
    status = PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, dictionary);
    if (status != PDF_OK) {
        PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Dictionary__Add_Data(holder, file, key, value);
    if (status != PDF_OK) {
        PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        return status;
    }
    *out = dictionary;
    return PDF_OK;
}

// True only for a reference whose target is referred to more than once. A direct value is never
// shared, and a target with a single referencing may be changed in place.
bool SharedObject(PDF_Data_Object_S* value) {
    PDF_Object_S* target = PDF_Data_Object__Get_Referenced_Object(value);
    return target && PDF_Object__Num_Referencings(target) > 1;
}

// A value that is no stream is passed over with PDF_OK, so one odd appearance entry does not stop
// the page. A stream without a Resources dictionary gets one first, because the default colour
// space has to be stored in it.
long AddDefaultColorspaceToStream(PDF_Data_Object_S* value, PDF_File_S* file, int kind,
                                  uint64_t profileId) {
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_STREAM));
    if (!stream) return PDF_OK;
    PDF_Dictionary_S* resources = PdfDictionaryOf(PDF_Stream__Get_Value(stream, "Resources"));
    if (!resources) {
        long status = PDF_Resources__Create_In_Stream(&resources, file, stream);
        if (status != PDF_OK) return status;
    }
    return PDF_Resources__Add_Default_Colorspace(resources, file, kind, profileId);
}

}  // namespace

// Gives the page its own copies of values it would otherwise inherit. An entry the page already
// has wins over the inherited one, so a second call with the same values adds nothing. A failure
// part way leaves the entries stored before it in place.
long PDF_Page__Copy_Inherited_Data(PDF_Object_S* page, PDF_File_S* file,
                                   PDF_Data_Object_S* resources, PDF_Data_Object_S* mediaBox,
                                   PDF_Data_Object_S* cropBox, PDF_Data_Object_S* rotate) {
    if (!page || !file) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    if (resources && !PDF_Dictionary__Get_Value(dictionary, "Resources")) {
        // A reference would leave the page sharing the tree's object, which the
        // pruning below then changes for every page.
        PDF_Data_Object_S* source = PDF_Data_Object__Follow_References(resources);
        // Checked before anything is stored, so an inherited value that is no dictionary leaves
        // the page unchanged.
        if (!PdfDictionaryOf(source)) return PDF_ERR_PAGE;
        long status = StoreCopy(dictionary, file, "Resources", source);
        if (status != PDF_OK) return status;
        PDF_Dictionary_S* own = PdfDictionaryOf(PDF_Dictionary__Get_Value(dictionary, "Resources"));
        // The page info, where there is one, keeps a pointer to the resources, which must now name
        // the page's own dictionary.
        if (auto* info = static_cast<PDF_Page_Info_S*>(page->info)) info->resources = own;
        // Pruning needs the contents to tell which names are used; a page without Contents keeps
        // the full copy.
        PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(dictionary, "Contents");
        if (own && contents) {
            // A sub-dictionary shared through a reference is made the page's own first.
            for (const char* key : {"XObject", "Font"}) {
                PDF_Data_Object_S* entries = PDF_Dictionary__Get_Value(own, key);
                // The copy above still shares whatever its references point to. If the tree's
                // Resources hold Font as a reference, the copied entry refers to the same font
                // list, and pruning it would take fonts from other pages. A direct sub-dictionary
                // was copied along and needs no such step.
                if (PDF_Data_Object__Type(entries) == PDF_DATA_REFERENCE &&
                    PdfDictionaryOf(entries)) {
                    status = InlineCopy(entries, file);
                    if (status != PDF_OK) return status;
                }
                status = PruneUnused(own, file, key, contents);
                if (status != PDF_OK) return status;
            }
            // The counts follow the pruned lists.
            PDF_Page__Delete_Info(page, file);
        }
    }
    const struct {
        const char* key;
        PDF_Data_Object_S* value;
    } inherited[] = {{"MediaBox", mediaBox}, {"CropBox", cropBox}, {"Rotate", rotate}};
    for (const auto& entry : inherited) {
        // Unlike Resources, these values are not followed: an inherited box given as a reference
        // becomes a reference to the same object, which is enough because nothing here changes it
        // afterwards.
        if (!entry.value || PDF_Dictionary__Get_Value(dictionary, entry.key)) continue;
        long status = StoreCopy(dictionary, file, entry.key, entry.value);
        if (status != PDF_OK) return status;
        // Page info gathered before this entry existed no longer matches the page, so it is
        // dropped.
        PDF_Page__Delete_Info(page, file);
    }
    return PDF_OK;
}

// Splits a Resources object that several users refer to, giving this page its own copy.
// `resourcesValue` must be a reference to a dictionary; a direct one gives PDF_ERR_PAGE. PDF_OK
// with *out null means the object has one user and was never split, so there was nothing to do.
long PDF_Page__Copy_Multiple_Referenced_Resources(PDF_Object_S* page, PDF_Dictionary_S* dictionary,
                                                  PDF_Dictionary_S** out, PDF_File_S* file,
                                                  PDF_Data_Object_S* resourcesValue) {
    if (!page || !dictionary || !out || !file || !resourcesValue) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    PDF_Object_S* resources = PDF_Data_Object__Get_Referenced_Object(resourcesValue);
    PDF_Dictionary_S* shared = PdfDictionaryOf(resourcesValue);
    if (!resources || !shared) return PDF_ERR_PAGE;
    // Say three pages share one object. The first two calls each store a copy, and once the count
    // is down to 1 the third page keeps the original; the mark then makes *out name it, as if it
    // had been split off too.
    if (PDF_Object__Num_Referencings(resources) <= 1) {
        if (resources->info) *out = shared;
        return PDF_OK;
    }
    // Marks the shared object so the last page using it knows it was split.
    if (!resources->info) {
        auto* mark = static_cast<uint8_t*>(PDF_Memory_Alloc(file->memory, sizeof(uint8_t)));
        if (!mark) return PDF_ERR_OUT_OF_MEMORY;
        *mark = 1;
        resources->info = mark;
    }
    PDF_Data_Object_S* copy = nullptr;
    long status = CopyValue(PDF_Object__Get_Data(resources), file, &copy);
    if (status != PDF_OK) return status;
    auto* own = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(copy));
    // The copy shares what its references point to, so an XObject list held by reference would
    // still be common to all users. It is inlined while the copy is unattached, so a failure here
    // leaves the page's entry as it was.
    PDF_Data_Object_S* xobjects = PDF_Dictionary__Get_Value(own, "XObject");
    if (PDF_Data_Object__Type(xobjects) == PDF_DATA_REFERENCE && PdfDictionaryOf(xobjects))
        status = InlineCopy(xobjects, file);
    // This puts a new value under Resources, so a caller must look the entry up again instead of
    // going on with the value it passed in; PdfPageOwnResources does so.
    if (status == PDF_OK) status = PDF_Dictionary__Add_Data(dictionary, file, "Resources", copy);
    if (status != PDF_OK) {
        PDF_Data_Object__Delete(&copy, file, PDF_DELETE_RELEASE);
        return status;
    }
    if (auto* info = static_cast<PDF_Page_Info_S*>(page->info)) info->resources = own;
    *out = own;
    return PDF_OK;
}

// Returns resources the page may change without affecting others, with the sub-dictionary under
// `key` made separate as well. Missing Resources are copied from the tree or created empty, shared
// ones are split, and direct or singly referenced ones are used as they stand. An absent `key`
// entry is not created.
long PdfPageOwnResources(PDF_Object_S* page, PDF_File_S* file, const char* key,
                         PDF_Dictionary_S** resources) {
    *resources = nullptr;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(dictionary, "Resources");
    long status = PDF_OK;
    if (!value) {
        PDF_Dictionary_S* inherited = nullptr;
        status = PdfPageResourcesInForce(page, &inherited);
        if (status != PDF_OK) return status;
        // The tree's resources serve other pages too: the page takes a copy.
        if (inherited)
            status = StoreCopy(dictionary, file, "Resources", inherited->owner);
        else
            status = NewDictionaryEntry(dictionary, file, "Resources", resources);
        if (status != PDF_OK) return status;
        value = PDF_Dictionary__Get_Value(dictionary, "Resources");
    } else if (SharedObject(value)) {
        status =
            PDF_Page__Copy_Multiple_Referenced_Resources(page, dictionary, resources, file, value);
        if (status != PDF_OK) return status;
        value = PDF_Dictionary__Get_Value(dictionary, "Resources");
    }
    *resources = PdfDictionaryOf(value);
    if (!*resources) return PDF_ERR_PAGE;
    PDF_Data_Object_S* entries = PDF_Dictionary__Get_Value(*resources, key);
    // Owning the outer dictionary is not enough: its `key` entry can still refer to a list that
    // other resources use. Only a shared one is inlined.
    if (SharedObject(entries) && PdfDictionaryOf(entries)) status = InlineCopy(entries, file);
    if (status == PDF_OK) {
        if (auto* info = static_cast<PDF_Page_Info_S*>(page->info)) info->resources = *resources;
    }
    return status;
}

// Covers the annotation appearances first and the page's own resources last. It stops at the first
// error, and streams handled before that keep their new colour space.
long PDF_Page__Set_Default_Colorspace(PDF_Object_S* page, PDF_File_S* file, int kind,
                                      uint64_t profileId) {
    if (!page || !file) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    if (PDF_Data_Object_S* annots = PDF_Dictionary__Get_Value(dictionary, "Annots")) {
        auto* array = static_cast<PDF_Array_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(annots, PDF_DATA_ARRAY));
        if (!array) return PDF_ERR_PAGE;
        for (PDF_Array_Element_S* element = array->first; element; element = element->next) {
            // Annotations without an AP dictionary run through the loop below zero times and are
            // left alone.
            PDF_Dictionary_S* appearances =
                PdfDictionaryOf(PDF_Dictionary__Get_Value(PdfDictionaryOf(element->value), "AP"));
            for (PDF_Dictionary_Entry_S* entry = appearances ? appearances->first : nullptr; entry;
                 entry = entry->next) {
                long status = PDF_OK;
                // An appearance entry is either one stream or a dictionary of states, each with
                // its own stream. With N holding On and Off, both streams are handled in turn.
                if (PDF_Data_Object__Type_Follow(entry->value) == PDF_DATA_STREAM) {
                    status = AddDefaultColorspaceToStream(entry->value, file, kind, profileId);
                } else if (PDF_Dictionary_S* states = PdfDictionaryOf(entry->value)) {
                    for (PDF_Dictionary_Entry_S* state = states->first; state && status == PDF_OK;
                         state = state->next)
                        status = AddDefaultColorspaceToStream(state->value, file, kind, profileId);
                }
                if (status != PDF_OK) return status;
            }
        }
    }
    PDF_Dictionary_S* resources = nullptr;
    long status = PdfPageResourcesInForce(page, &resources);
    if (status != PDF_OK) return status;
    // Neither the page nor the tree supplies resources, so the page gets an empty dictionary to
    // hold the colour space, and info gathered without it is dropped.
    if (!resources) {
        status = NewDictionaryEntry(dictionary, file, "Resources", &resources);
        if (status != PDF_OK) return status;
        PDF_Page__Delete_Info(page, file);
    }
    return PDF_Resources__Add_Default_Colorspace(resources, file, kind, profileId);
}

// An image is looked up by object but used by name, so its name in the resources in force is found
// first and then sought in the contents. An error from the name lookup is returned with *used
// false, and a page without Contents uses no image.
long PDF_Page__Image_Usage(PDF_Object_S* page, PDF_Object_S* image, bool* used) {
    if (!page || !image || !used) return PDF_ERR_ARGUMENT;
    *used = false;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    PDF_Dictionary_S* resources = nullptr;
    long status = PdfPageResourcesInForce(page, &resources);
    if (status != PDF_OK) return status;
    PDF_Name_S* name = nullptr;
    status = PDF_Resources__Get_Image_Name(resources, image, &name);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(dictionary, "Contents");
    *used = contents && PDF_Content_Stream__Get_Resource_Usage(contents, name) > 0;
    return PDF_OK;
}
