// What a page paints: images, text and finished layers added to its content
// (each after the shared streams are copied for this page alone), and the
// queries about the images, forms and text it paints.
#include <cstdio>

#include "content/pdf_content_editing.h"
#include "content/pdf_content_stream.h"
#include "document/pdf_page.h"
#include "document/pdf_page_internal.h"
#include "document/pdf_resources.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_content_analysis_images.h"
#include "graphics/pdf_image.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_depth_guard.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"

namespace {

// Clears the walk marks a registration walk left from `value` on.
void ClearMarks(PDF_Data_Object_S* value) {
    // Recursion depth follows the file's nesting, so the guard bounds it; marks below the depth at
    // which it gives up stay set.
    PdfDepthGuard guard;
    if (!guard.ok() || !value) return;
    switch (PDF_Data_Object__Type(value)) {
        case PDF_DATA_REFERENCE: {
            auto* reference = static_cast<PDF_Reference_S*>(PDF_Data_Object__Get_Data(value));
            PDF_Object_S* target = reference->target;
            // Only marked targets are entered. The mark is taken off before descending, so a cycle
            // such as A to B to A ends when A is met again, unmarked.
            if (!target || !target->walkMark) return;
            target->walkMark = false;
            ClearMarks(target->value);
            return;
        }
        case PDF_DATA_ARRAY:
            for (PDF_Array_Element_S* e =
                     static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(value))->first;
                 e; e = e->next)
                ClearMarks(e->value);
            return;
        case PDF_DATA_DICTIONARY:
        case PDF_DATA_STREAM: {
            // A stream contributes its dictionary entries here; its bytes hold no references to
            // follow.
            PDF_Dictionary_S* dictionary = PdfStreamOrDictionaryEntries(value);
            for (PDF_Dictionary_Entry_S* e = dictionary ? dictionary->first : nullptr; e;
                 e = e->next)
                ClearMarks(e->value);
            return;
        }
        default:
            return;
    }
}

// Points the reference at a copy of its stream when other references share it.
long CopyIfShared(PDF_Data_Object_S* value, PDF_File_S* file) {
    // Contents must name their streams by reference, so a direct value in a Contents array ends
    // the edit with an error.
    if (PDF_Data_Object__Type(value) != PDF_DATA_REFERENCE) return PDF_ERR_ARGUMENT;
    auto* reference = static_cast<PDF_Reference_S*>(PDF_Data_Object__Get_Data(value));
    PDF_Object_S* stream = PDF_Reference__Get_Object(reference);
    // One reference means that only this page's entry leads to the stream, so it can be edited in
    // place.
    if (!stream || PDF_Object__Num_Referencings(stream) <= 1) return PDF_OK;
    PDF_Object_S* copy = nullptr;
    long status = PDF_Object__New_Copy(&copy, file, true, stream, PDF_COPY_ANNOTATION);
    // The copy is finished on the source object even when copying failed; the first of the two
    // errors is the one reported.
    long finished = PDF_Object__Finish_Copy(stream);
    if (status == PDF_OK) status = finished;
    if (status != PDF_OK) {
        if (copy) PDF_Object__Delete(&copy, file, PDF_DELETE_COLLECT);
        return status;
    }
    // Objects the copy refers to join the table (or an equal one there is used).
    status = PDF_Object__Add_Referenced_To_Xref(copy, file, 1);
    // The marks are cleared before the status is looked at, so a failed registration leaves none
    // behind to cut a later walk short. The copy's own mark goes first, because ClearMarks only
    // resets objects it reaches through a reference.
    copy->walkMark = false;
    ClearMarks(copy->value);
    // The copy itself is registered last, after the objects it refers to. Until this succeeds
    // nothing else holds it, so the failure branch has to delete it.
    if (status == PDF_OK) status = PDF_Xref_Trailer__Add_Object(file->mainSection, file, copy);
    if (status != PDF_OK) {
        PDF_Object__Delete(&copy, file, PDF_DELETE_COLLECT);
        return status;
    }
    // Only this reference moves to the copy; the other users of the stream keep the old object.
    return PDF_Reference__Set_Object(reference, copy);
}

// Copy on write of the page's content streams.
long CopyContentStreams(PDF_Object_S* page, PDF_File_S* file) {
    // Sharing can occur at two levels, an array object used by several pages and the streams it
    // lists, so the array is made private first and its streams after that.
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(dictionary, "Contents");
    // A page without contents shares nothing; callers that need contents create them afterwards.
    if (!contents) return PDF_OK;
    if (PDF_Data_Object__Type(contents) == PDF_DATA_REFERENCE) {
        PDF_Object_S* target = PDF_Data_Object__Get_Referenced_Object(contents);
        int32_t kind = PDF_Data_Object__Type(PDF_Object__Get_Data(target));
        if (kind == PDF_DATA_STREAM) return CopyIfShared(contents, file);
        if (kind != PDF_DATA_ARRAY) return PDF_ERR_ARGUMENT;
        // An array object other pages share: this page takes a direct copy.
        if (PDF_Object__Num_Referencings(target) > 1) {
            PDF_Data_Object_S* copy = nullptr;
            long status = PDF_Data_Object__New_Copy(&copy, file, PDF_Object__Get_Data(target),
                                                    false, PDF_COPY_SHALLOW);
            // Until Add_Data succeeds the copy belongs to this function, which is why each failure
            // up to there ends in the delete below.
            if (status == PDF_OK) status = PDF_Data_Object__Finish_Copy(copy);
            if (status == PDF_OK)
                status = PDF_Dictionary__Add_Data(dictionary, file, "Contents", copy);
            if (status != PDF_OK) {
                if (copy) PDF_Data_Object__Delete(&copy, file, PDF_DELETE_RELEASE);
                return status;
            }
            // The entry's value has been replaced, so the pointer is fetched again. The record
            // only borrows its Contents pointer and must follow, or its readers would use the old
            // value.
            contents = PDF_Dictionary__Get_Value(dictionary, "Contents");
            if (auto* info = static_cast<PDF_Page_Info_S*>(page->info)) info->contents = contents;
        } else {
            // This page alone refers to the array object, so its elements are changed where they
            // are.
            contents = PDF_Object__Get_Data(target);
        }
    }
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(contents, PDF_DATA_ARRAY));
    if (!array) return PDF_ERR_ARGUMENT;
    // A stream listed twice by this page alone counts two references: for [A A] the first element
    // gets a copy, which lowers A's count to 1, and the second keeps A. An error stops the loop,
    // with earlier elements already pointing at their copies.
    for (PDF_Array_Element_S* e = array->first; e; e = e->next) {
        long status = CopyIfShared(e->value, file);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

// A new stream becomes an indirect object registered in the file. Consumes
// the stream, whatever the outcome.
long RegisterStream(PDF_File_S* file, PDF_Stream_S** stream, PDF_Object_S** out) {
    // The caller's pointer is cleared before the call, so no caller can free the stream a second
    // time after a failure.
    PDF_Stream_S* data = *stream;
    *stream = nullptr;
    return PdfXrefTrailerRegisterData(file, PDF_DATA_STREAM, data, PDF_OBJECT_STREAM, out);
}

// A stream the content editing made becomes a registered object, put in front
// of the contents or behind them. Consumes the stream.
long AddNewStream(PDF_Data_Object_S* contents, PDF_File_S* file, PDF_Stream_S** stream,
                  bool atEnd) {
    // The editing functions leave the pointer null when they need no stream on this side, which
    // counts as success.
    if (!*stream) return PDF_OK;
    PDF_Object_S* object = nullptr;
    // Contents hold references, so the stream must be an object of the file before it can be added
    // to them.
    long status = RegisterStream(file, stream, &object);
    if (status != PDF_OK) return status;
    return PDF_Content_Stream__Add_Stream(contents, file, object, atEnd);
}

// Puts the opening stream in front and the closing one behind; frees both on failure.
long AddOpeningAndClosing(PDF_Data_Object_S* contents, PDF_File_S* file, PDF_Stream_S** opening,
                          PDF_Stream_S** closing) {
    // If this fails, the opening stream has already been consumed and its pointer cleared, so only
    // the closing one is left to free.
    long status = AddNewStream(contents, file, opening, false);
    if (status == PDF_OK) return AddNewStream(contents, file, closing, true);
    if (*closing) PDF_Stream__Delete(closing, PDF_DELETE_RELEASE);
    return status;
}

// Contents of the page for an edit: copied where shared, created when absent.
long EditableContents(PDF_Object_S* page, PDF_File_S* file, PDF_Page_Info_S** info,
                      PDF_Data_Object_S** contents) {
    // Copying comes before the record is fetched: a record parsed now sees the private contents,
    // and one that already existed had its pointer updated during the copying.
    long status = CopyContentStreams(page, file);
    if (status == PDF_OK) status = PDF_Page__Get_Info(page, file, info);
    if (status != PDF_OK) return status;
    *contents = PDF_Dictionary__Get_Value(PdfPageDictionary(page), "Contents");
    if (*contents) return PDF_OK;
    return PDF_Dictionary__Create_Dict_Empty_Stream_Contents(contents, page, file);
}

// How often the content uses the name, with an error counted as no use. Callers cast the result to
// unsigned and multiply it, where an error of -1 would turn into a huge count.
long UsageOf(PDF_Data_Object_S* contents, const PDF_Name_S* name) {
    long uses = contents ? PDF_Content_Stream__Get_Resource_Usage(contents, name) : 0;
    return uses < 0 ? 0 : uses;
}

}  // namespace

// Works in a fixed order: look up the image, make contents and resources private, enter the image
// under a name, then write the content that uses this name. The content function may hand back two
// streams, which go around the existing contents.
long PDF_Page__Place_Image(PDF_Object_S* page, PDF_File_S* file, uint64_t imageId,
                           const double rect[4], int64_t rotation) {
    if (!page || !file || !rect) return PDF_ERR_ARGUMENT;
    if (imageId == 0) return PDF_OK;
    // The lookup precedes every change, so an unknown ID leaves the page as it was.
    PDF_Object_S* image = PdfXrefTrailerGetObjectById(file->mainSection, imageId);
    if (!image) return PDF_ERR_PAGE_NO_OBJECT;
    PDF_Page_Info_S* info = nullptr;
    PDF_Data_Object_S* contents = nullptr;
    long status = EditableContents(page, file, &info, &contents);
    PDF_Dictionary_S* resources = nullptr;
    // Only the XObject part is about to change, so that is the part named here to be made the
    // page's own.
    if (status == PDF_OK) status = PdfPageOwnResources(page, file, "XObject", &resources);
    PDF_Name_S* name = nullptr;
    if (status == PDF_OK) status = PDF_Resources__Add_Image(resources, file, image, &name);
    if (status != PDF_OK) return status;
    info->properties.imageCount++;
    PDF_Stream_S* opening = nullptr;
    PDF_Stream_S* closing = nullptr;
    status =
        PDF_Content_Stream__Place_Image(contents, file, name, rect, rotation, &opening, &closing);
    if (status == PDF_OK) status = AddOpeningAndClosing(contents, file, &opening, &closing);
    // Recomputed even after a failure, because the contents may have been altered before the error
    // occurred.
    info->properties.changeable = PdfPageChangeable(contents);
    return status;
}

// Two parallel arrays run alongside the items: fonts[i] is the font object of items[i], and
// names[i] receives the resource name under which the content will select it. Both live only for
// this call.
long PDF_Page__Place_Text(PDF_Object_S* page, PDF_File_S* file, const PDF_Page_Text_Item_S* items,
                          uint64_t count) {
    if (!page || !file) return PDF_ERR_ARGUMENT;
    if (count == 0) return PDF_OK;
    if (!items) return PDF_ERR_MISSING_BYTES;
    // Keeps the allocation size from wrapping: with 8-byte pointers a count of 2^61 would multiply
    // to 2^64, which is 0, and the loop would write past the block.
    if (count > SIZE_MAX / sizeof(PDF_Object_S*)) return PDF_ERR_OUT_OF_MEMORY;
    auto* fonts =
        static_cast<PDF_Object_S**>(PDF_Memory_Alloc(file->memory, count * sizeof(PDF_Object_S*)));
    auto* names =
        static_cast<PDF_Name_S**>(PDF_Memory_Alloc(file->memory, count * sizeof(PDF_Name_S*)));
    long status = fonts && names ? PDF_OK : PDF_ERR_OUT_OF_MEMORY;
    // All fonts are resolved before the page is touched, so one unknown ID among many items
    // changes nothing. The loop also stops here when an allocation failed.
    for (uint64_t i = 0; i < count && status == PDF_OK; ++i) {
        names[i] = nullptr;
        fonts[i] = PdfXrefTrailerGetObjectById(file->mainSection, items[i].fontId);
        if (!fonts[i]) status = PDF_ERR_PAGE_NO_OBJECT;
    }
    PDF_Page_Info_S* info = nullptr;
    PDF_Data_Object_S* contents = nullptr;
    PDF_Dictionary_S* resources = nullptr;
    if (status == PDF_OK) status = EditableContents(page, file, &info, &contents);
    if (status == PDF_OK) status = PdfPageOwnResources(page, file, "Font", &resources);
    // Fills names, which the text operators written below refer to, so it has to run before the
    // content is built.
    if (status == PDF_OK) status = PDF_Resources__Add_Fonts(resources, file, fonts, names, count);
    if (status == PDF_OK) {
        info->properties.fontCount += count;
        PDF_Stream_S* opening = nullptr;
        PDF_Stream_S* closing = nullptr;
        status = PDF_Content_Stream__Add_Text(contents, file, names, items, count, &opening,
                                              info->properties.userUnit, &closing);
        if (status == PDF_OK) status = AddOpeningAndClosing(contents, file, &opening, &closing);
        info->properties.changeable = PdfPageChangeable(contents);
    }
    // Reached on every path after the allocations, including failures. A release error is reported
    // only when everything else succeeded, so it cannot hide an earlier one; the text is already
    // on the page by then.
    bool freed = (!fonts || PDF_Memory_Free(file->memory, &fonts) == PDF_OK) &&
                 (!names || PDF_Memory_Free(file->memory, &names) == PDF_OK);
    if (status == PDF_OK && !freed) return PDF_ERR_NOT_RELEASED;
    return status;
}

// Builds one new stream made of the reset of the graphics state, an optional q and matrix, the
// caller's bytes and the matching Q, and puts it behind the contents. The fonts are entered under
// the names the caller's bytes already use, so unlike in PDF_Page__Place_Text the names are given,
// not chosen here.
long PDF_Page__Add_Content_Stream(PDF_Object_S* page, PDF_File_S* file, const unsigned char* bytes,
                                  uint64_t length, const PDF_Page_Font_Entry_S* fonts,
                                  uint64_t fontCount, uint8_t extraRotation) {
    if (!page || !file) return PDF_ERR_ARGUMENT;
    // Tested before the fonts, so a call without bytes succeeds and adds no font entries either.
    if (!bytes || length == 0) return PDF_OK;
    if (fontCount && !fonts) return PDF_ERR_ARGUMENT;
    long status = CopyContentStreams(page, file);
    PDF_Page_Info_S* info = nullptr;
    if (status == PDF_OK) status = PDF_Page__Get_Info(page, file, &info);
    PDF_Dictionary_S* resources = nullptr;
    // Without fonts the resources do not change, so shared or inherited ones are left as they are.
    if (status == PDF_OK && fontCount) status = PdfPageOwnResources(page, file, "Font", &resources);
    if (status != PDF_OK) return status;
    if (fontCount) {
        PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(resources, "Font");
        // The Font entry may be a dictionary or a reference to one. Being absent and being of the
        // wrong kind both give null here, which is why the next test also looks at the entry
        // itself.
        auto* fontDictionary = static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_DICTIONARY));
        if (value && !fontDictionary) return PDF_ERR_PAGE_RESOURCE_KIND;
        if (!fontDictionary) {
            status = PDF_Dictionary__New(&fontDictionary, file);
            PDF_Data_Object_S* wrapped = nullptr;
            if (status == PDF_OK)
                status = PDF_Data_Object__New(&wrapped, file, PDF_DATA_DICTIONARY, fontDictionary);
            if (status == PDF_OK)
                status = PDF_Dictionary__Add_Data(resources, file, "Font", wrapped);
            if (status != PDF_OK) {
                // Once wrapped exists it owns the dictionary, so exactly one of the two is
                // deleted; deleting both would free the dictionary twice.
                if (wrapped)
                    PDF_Data_Object__Delete(&wrapped, file, PDF_DELETE_RELEASE);
                else if (fontDictionary)
                    PDF_Dictionary__Delete(&fontDictionary, file, PDF_DELETE_RELEASE);
                return status;
            }
        }
        // Fonts are entered one at a time, so an unknown ID returns with the earlier ones already
        // listed in the resources.
        for (uint64_t i = 0; i < fontCount; ++i) {
            PDF_Object_S* font = PdfXrefTrailerGetObjectById(file->mainSection, fonts[i].fontId);
            if (!font) return PDF_ERR_MISSING_BYTES;
            // One byte longer than the field and zero-filled, so a name that uses all 128
            // characters without a NUL still ends in one.
            char name[sizeof fonts[i].name + 1] = {};
            for (size_t k = 0; k < sizeof fonts[i].name && fonts[i].name[k]; ++k)
                name[k] = fonts[i].name[k];
            status = PDF_Dictionary__Add_Reference(fontDictionary, file, name, font);
            if (status != PDF_OK) return status;
        }
        info->properties.fontCount += fontCount;
    }
    PDF_Stream_S* layer = nullptr;
    status = PDF_Stream__New_Empty(&layer, file);
    if (status != PDF_OK) return status;
    // Read only now, because CopyContentStreams may have replaced the entry's value.
    PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(PdfPageDictionary(page), "Contents");
    if (contents) {
        PDF_Stream_S* opening = nullptr;
        // The layer is passed in as well, so whatever must follow the old contents to restore the
        // state becomes the start of the layer, while the opening stream goes in front of the
        // page's contents.
        status = PDF_Content_Stream__Reset_GraphicState(contents, file, &opening, layer);
        if (status == PDF_OK) status = AddNewStream(contents, file, &opening, false);
    }
    static const unsigned char kLineEnd = '\n';
    // Separates what the reset wrote from the operators that follow, so that two tokens cannot run
    // together.
    if (status == PDF_OK) status = PDF_Stream__Append_Stream(layer, &kLineEnd, 1);
    double rect[4];
    if (status == PDF_OK) status = PDF_Page__Get_Page_Rect(page, rect);
    bool wrapped = false;
    if (status == PDF_OK) {
        uint8_t rotation = info->properties.rotation;
        // An angle off the quarter turns keeps the layer unturned, whatever is asked.
        auto combined = static_cast<uint8_t>(rotation == 4 ? 0 : (rotation + extraRotation) % 4);
        // Indexed by the combined quarter turns, like the corner tables below. Each entry opens
        // with q and holds the first four numbers of the matrix; the corner supplies the last two.
        static const char* const kFormats[] = {"%cq%c1 0 0 1 ", "%cq%c0 1 -1 0 ", "%cq%c-1 0 0 -1 ",
                                               "%cq%c0 -1 1 0 "};
        // The page corner the layer's origin is moved to: lower left, lower right, upper right,
        // upper left for 0 to 3 turns. With one turn on a page 0 0 612 792 the matrix is 0 1 -1 0
        // 612 0, so the layer's point (10, 20) lands at (612 - 20, 0 + 10) = (592, 10).
        const double x[] = {rect[0], rect[2], rect[2], rect[0]};
        const double y[] = {rect[1], rect[1], rect[3], rect[3]};
        // With no turn and the page's corner at 0 0 the matrix would be the identity, so neither q
        // and cm nor the closing Q is written.
        wrapped = combined != 0 || rect[0] != 0 || rect[1] != 0;
        if (wrapped) {
            char text[128];
            int used = std::snprintf(text, sizeof text, kFormats[combined], '\n', '\n');
            bool limit = file->versionLimit >= 1 && file->versionLimit <= 4;
            const double translation[] = {x[combined], y[combined]};
            // Appends the two translation numbers with a space between them; used is the length of
            // the text so far and the place where the next part starts.
            for (int k = 0; k < 2 && status == PDF_OK; ++k) {
                size_t n = 0;
                status =
                    PDF_Number_To_Buffer(3, text + used, sizeof text - static_cast<size_t>(used),
                                         &n, limit, translation[k]);
                used += static_cast<int>(n);
                if (k == 0) text[used++] = ' ';
            }
            if (status == PDF_OK) {
                used += std::snprintf(text + used, sizeof text - static_cast<size_t>(used), " cm%c",
                                      '\n');
                status =
                    PDF_Stream__Append_Stream(layer, reinterpret_cast<const unsigned char*>(text),
                                              static_cast<uint64_t>(used));
            }
        }
    }
    if (status == PDF_OK) status = PDF_Stream__Append_Stream(layer, bytes, length);
    if (status == PDF_OK && wrapped) {
        // The leading line end matters when the caller's bytes stop without white space: ET
        // followed directly by Q would read as the single token ETQ.
        static const unsigned char kClose[] = {'\n', 'Q', '\n'};
        status = PDF_Stream__Append_Stream(layer, kClose, sizeof kClose);
    }
    // The layer is still owned here. Past this point AddNewStream or RegisterStream consumes it,
    // even when they fail.
    if (status != PDF_OK) {
        PDF_Stream__Delete(&layer, PDF_DELETE_RELEASE);
        return status;
    }
    if (contents) {
        status = AddNewStream(contents, file, &layer, true);
    } else {
        // With no contents to append to, the layer itself becomes the Contents entry, and the
        // record gets the new value, which it lacked until now.
        PDF_Object_S* object = nullptr;
        status = RegisterStream(file, &layer, &object);
        if (status != PDF_OK) return status;
        status = PDF_Dictionary__Add_Reference(PdfPageDictionary(page), file, "Contents", object);
        if (status == PDF_OK)
            info->contents = PDF_Dictionary__Get_Value(PdfPageDictionary(page), "Contents");
    }
    info->properties.changeable = PdfPageChangeable(info->contents);
    return status;
}

// Works from the dictionary alone, so it neither needs nor creates the page's record.
long PDF_Page__Get_Next_MCID(PDF_Object_S* page, int64_t* next) {
    if (!page || !next) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    return PDF_Content_Stream__Get_Next_MCID(PDF_Dictionary__Get_Value(dictionary, "Contents"),
                                             next);
}

// Reading through the record means that the first such query on a page parses it. A page without
// contents gives false with status 0.
long PDF_Page__Has_Text(PDF_Object_S* page, PDF_File_S* file, bool* flag) {
    if (!page || !file || !flag) return PDF_ERR_ARGUMENT;
    *flag = false;
    PDF_Page_Info_S* info = nullptr;
    long status = PDF_Page__Get_Info(page, file, &info);
    if (status != PDF_OK || !info->contents) return status;
    return PDF_Content_Stream__Has_Text(info->contents, file, flag);
}

// The resources are handed along with the contents because the content only names its images; a
// page without contents gives false, not true.
long PDF_Page__Consists_Of_Raster_Images(PDF_Object_S* page, PDF_File_S* file, bool* flag) {
    if (!page || !file || !flag) return PDF_ERR_ARGUMENT;
    *flag = false;
    PDF_Page_Info_S* info = nullptr;
    long status = PDF_Page__Get_Info(page, file, &info);
    if (status != PDF_OK || !info->contents) return status;
    return PDF_Content_Stream__Consists_Of_Raster_Images(info->contents, file, info->resources,
                                                         flag);
}

long PDF_Page__Get_Painted_Images_Count(PDF_Object_S* page, PDF_File_S* file, uint64_t* count) {
    if (!page || !file || !count) return PDF_ERR_ARGUMENT;
    *count = 0;
    PDF_Page_Info_S* info = nullptr;
    long status = PDF_Page__Get_Info(page, file, &info);
    if (status != PDF_OK || !info->contents) return status;
    return PDF_Content_Stream__Get_Painted_Images_Count(info->contents, file, info->resources,
                                                        count);
}

long PDF_Page__Get_Painted_Images(PDF_Object_S* page, PDF_File_S* file, PDF_Object_S* catalog,
                                  PDF_Page_Painted_Image_S* records, uint64_t capacity,
                                  uint64_t* count) {
    // The records pointer is not tested here; it goes on together with its capacity.
    if (!page || !file || !count) return PDF_ERR_ARGUMENT;
    *count = 0;
    PDF_Page_Info_S* info = nullptr;
    long status = PDF_Page__Get_Info(page, file, &info);
    if (status != PDF_OK || !info->contents) return status;
    return PDF_Content_Stream__Get_Painted_Images(info->contents, file, catalog, info->resources,
                                                  records, capacity, count);
}

long PDF_Page__Get_Image_Properties(PDF_Object_S* page, PDF_File_S* file, uint64_t index,
                                    uint64_t* imageId, PDF_Image_Properties_S* properties,
                                    PDF_Stream_Properties_S* extra, uint64_t* paintCount) {
    if (!page || !file || !imageId || !properties || !extra) return PDF_ERR_ARGUMENT;
    *imageId = 0;
    PDF_Page_Info_S* info = nullptr;
    long status = PDF_Page__Get_Info(page, file, &info);
    if (status != PDF_OK) return status;
    // Without resources there are no images, so any index is past the last.
    if (!info->resources) return PDF_ERR_INDEX;
    PDF_Object_S* image = nullptr;
    PDF_Name_S* name = nullptr;
    uint64_t multiplier = 1;
    status = PDF_Resources__Get_Image_Object(info->resources, index, &image, &name);
    // Positions below imageCount belong to the page's own images and the rest to those in its
    // forms: with 3 own images, index 5 is number 2 among the form images. The comparison also
    // keeps the subtraction from wrapping below zero.
    if (status == PDF_ERR_INDEX && index >= info->properties.imageCount)
        status = PDF_Resources__Get_Image_Object_From_XForms(info->resources,
                                                             index - info->properties.imageCount,
                                                             &image, &multiplier, &name, nullptr);
    if (status != PDF_OK) return status;
    if (!image) return PDF_ERR_INDEX;
    status = PDF_Image__Properties(image, properties, extra);
    if (status != PDF_OK) return status;
    *imageId = PDF_Object__ID(image);
    // For an image inside a form, name is the form's name: a form that paints the image twice and
    // is used three times on the page gives 2 * 3 = 6. For an own image the multiplier stays 1.
    if (paintCount) *paintCount = multiplier * static_cast<uint64_t>(UsageOf(info->contents, name));
    return PDF_OK;
}

long PDF_Page__Get_Image_Index(PDF_Object_S* page, PDF_File_S* file, PDF_Object_S* image,
                               uint64_t* index, uint64_t* paintCount) {
    if (!page || !file || !image || !index || !paintCount) return PDF_ERR_ARGUMENT;
    *paintCount = 0;
    PDF_Page_Info_S* info = nullptr;
    long status = PDF_Page__Get_Info(page, file, &info);
    if (status != PDF_OK) return status;
    if (!info->resources) return PDF_ERR_NO_OBJECT;
    PDF_Name_S* name = nullptr;
    uint64_t multiplier = 1;
    uint64_t own = info->properties.imageCount;
    // The search runs on a copy, so *index keeps the caller's value when nothing is found.
    uint64_t at = *index;
    status =
        PDF_Resources__Get_Next_Image_Index(info->resources, PDF_Object__ID(image), &at, &name);
    if (status == PDF_ERR_NO_OBJECT) {
        // Converts the start into the numbering of the form images and clamps it at their
        // beginning: with 3 own images a start of 5 becomes 2 and a start of 1 becomes 0. Adding
        // own afterwards converts the result back.
        uint64_t inForms = *index > own ? *index - own : 0;
        status = PDF_Resources__Get_Next_XForm_Image_Index(info->resources, PDF_Object__ID(image),
                                                           &inForms, &multiplier, &name);
        at = inForms + own;
    }
    if (status != PDF_OK) return status;
    *index = at;
    *paintCount = multiplier * static_cast<uint64_t>(UsageOf(info->contents, name));
    return PDF_OK;
}

long PDF_Page__Get_Image_Boxes(PDF_Object_S* page, PDF_File_S* file, uint64_t index,
                               PDF_Image_Box_S* boxes, uint64_t capacity, uint64_t* count) {
    // A null boxes pointer is accepted only together with capacity 0.
    if (!page || !file || !count || (capacity && !boxes)) return PDF_ERR_ARGUMENT;
    *count = 0;
    PDF_Page_Info_S* info = nullptr;
    long status = PDF_Page__Get_Info(page, file, &info);
    if (status != PDF_OK) return status;
    if (!info->resources) return PDF_ERR_INDEX;
    double unit = info->properties.userUnit;
    if (index < info->properties.imageCount) {
        PDF_Object_S* image = nullptr;
        PDF_Name_S* name = nullptr;
        status = PDF_Resources__Get_Image_Object(info->resources, index, &image, &name);
        if (status != PDF_OK) return status;
        // The image exists in the resources but nothing paints it, so the answer is success with 0
        // boxes, unlike an index past the last.
        if (!info->contents) return PDF_OK;
        return PDF_Content_Stream__Get_Image_Boxes(info->contents, name, boxes, capacity, count,
                                                   unit);
    }
    if (info->properties.formCount == 0) return PDF_ERR_INDEX;
    PDF_Name_S* form = nullptr;
    // Carries a value both ways: it goes in as the room in boxes and comes back as the number of
    // boxes found inside the form.
    uint64_t found = capacity;
    status = PDF_Resources__Get_Image_Boxes_From_XForms(
        info->resources, index - info->properties.imageCount, boxes, &found, &form, nullptr);
    if (status != PDF_OK) return status;
    if (!info->contents) return PDF_OK;
    // The boxes so far are relative to the form, so they are now converted for the places where
    // the page's content uses the form's name. This can change their number, hence capacity is
    // passed again, and *count is set only on success.
    status = PDF_Content_Stream__Update_BoundingBoxes(info->contents, form, boxes, capacity, &found,
                                                      unit);
    if (status == PDF_OK) *count = found;
    return status;
}

// *paintCount is written only on success, and a form that is listed but not painted gives 0.
long PDF_Page__Get_Form(PDF_Object_S* page, PDF_File_S* file, uint64_t index, PDF_Object_S** form,
                        uint64_t* paintCount) {
    if (!page || !file || !form) return PDF_ERR_ARGUMENT;
    *form = nullptr;
    PDF_Page_Info_S* info = nullptr;
    long status = PDF_Page__Get_Info(page, file, &info);
    if (status != PDF_OK) return status;
    if (!info->resources) return PDF_ERR_INDEX;
    PDF_Name_S* name = nullptr;
    status = PDF_Resources__Get_Form_Object(info->resources, index, form, &name);
    if (status == PDF_OK && paintCount)
        *paintCount = static_cast<uint64_t>(UsageOf(info->contents, name));
    return status;
}

long PDF_Page__AddToReplaced_Image(PDF_Object_S* page, PDF_File_S* file, PDF_Name_S* const* names,
                                   uint64_t count) {
    if (!page || !file) return PDF_ERR_ARGUMENT;
    if (count == 0) return PDF_OK;
    if (!names) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    // The record points into the entries changed below, so it is dropped first and the next reader
    // parses the page afresh.
    PDF_Page__Delete_Info(page, file);
    long status = PDF_Dictionary__Delete_Entry(dictionary, file, "Images", PDF_DELETE_RELEASE);
    if (status == PDF_OK) status = CopyContentStreams(page, file);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(dictionary, "Contents");
    // A single name has nothing to be painted after it, so the content stays as it is; the Images
    // entry has been removed and the streams made private all the same.
    if (!contents || count < 2) return PDF_OK;
    // names[0] is the image searched for and the others are the additions: a count of 3 passes
    // names[1] and names[2] with a count of 2.
    return PDF_Content_Stream__Add_Images(contents, file, names[0], names + 1, count - 1);
}

long PDF_Page__Fix_Usage_Of_Missing_Font_Resources(PDF_Object_S* page, PDF_File_S* file) {
    if (!page || !file) return PDF_ERR_ARGUMENT;
    PDF_Page_Info_S* info = nullptr;
    long status = PDF_Page__Get_Info(page, file, &info);
    if (status != PDF_OK) return status;
    // References are followed first, so a Contents array held as its own object is treated like a
    // direct one.
    PDF_Data_Object_S* contents = PDF_Data_Object__Follow_References(info->contents);
    if (PDF_Data_Object__Type(contents) == PDF_DATA_STREAM)
        return PDF_Content_Stream__Fix_Usage_Of_Missing_Font_Resources(contents, file,
                                                                       info->resources);
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(contents, PDF_DATA_ARRAY));
    if (!array) return PDF_ERR_CONTENTS_KIND;
    // Each stream is handled on its own against the same resources; an error returns at once, with
    // the streams before it already processed.
    for (PDF_Array_Element_S* e = array->first; e; e = e->next) {
        status = PDF_Content_Stream__Fix_Usage_Of_Missing_Font_Resources(e->value, file,
                                                                         info->resources);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}
