// Entries of the page dictionary: metadata, thumbnail, structure parents,
// annotations, associated files, optional entries, and the GoTo actions of
// links that would point into another document once the page is copied.
#include "document/pdf_page.h"
#include "document/pdf_page_internal.h"
#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"

namespace {

// Action chains come from files: one chain is cut at this depth, and a page's
// whole walk (Next arrays can fan out) stops after this many actions.
constexpr int kMaxActionDepth = 100;
// Depth alone does not bound the work. If every Next array held two actions, 20 levels would
// already give 2^20 = 1,048,576 actions, so the visit count puts a second limit on wide trees.
constexpr uint64_t kMaxActionVisits = 100000;

// Writes or clears one page entry that holds an object reference. A null object is a request to
// delete the key, not an error, and this is how the setters below remove an entry.
long SetReference(PDF_Object_S* page, PDF_File_S* file, const char* key, PDF_Object_S* object) {
    if (!page || !file) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    if (!object) return PDF_Dictionary__Delete_Entry(dictionary, file, key, PDF_DELETE_RELEASE);
    return PDF_Dictionary__Add_Reference(dictionary, file, key, object);
}

// Adds a reference to an array entry of the page and creates the array on first use. Unlike
// SetReference, a null object is an argument error here. No check for duplicates is made, so
// adding the same object twice lists it twice.
long AppendReference(PDF_Object_S* page, PDF_File_S* file, const char* key, PDF_Object_S* object) {
    if (!page || !file || !object) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(dictionary, key);
    if (value) {
        // An entry that exists but does not resolve to an array gives PDF_ERR_PAGE and is left as
        // it was, rather than being overwritten with a new array.
        auto* array = static_cast<PDF_Array_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
        return array ? PDF_Array__Add_Reference(array, file, object) : PDF_ERR_PAGE;
    }
    // The new array is filled and wrapped before it is attached, so a failure in these steps
    // leaves the page dictionary without a half-built entry.
    PDF_Array_S* array = nullptr;
    long status = PDF_Array__New(&array, file);
    if (status == PDF_OK) status = PDF_Array__Add_Reference(array, file, object);
    if (status == PDF_OK) status = PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, array);
    // A failure up to this point means no data object has taken the array, so the array is deleted
    // directly. Once wrapped, it must be released through value instead, as the Add_Data failure
    // path below does; deleting both would free it twice.
    if (status != PDF_OK) {
        if (array) PDF_Array__Delete(&array, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Dictionary__Add_Data(dictionary, file, key, value);
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

// State shared by one whole walk. The same instance must be passed to every recursive call and
// every entry of a page, because visits is a running total and not a count per chain.
struct ActionWalk {
    PDF_File_S* file;
    uint64_t visits;
};

// A copy of the successor standing where a removed action stood.
long CopySuccessor(PDF_Data_Object_S* successor, PDF_File_S* file, PDF_Data_Object_S** copy) {
    // The successor still lives inside the action about to be replaced or deleted, so the copy has
    // to be made before that action is touched. On failure *copy may already be set, which is why
    // callers test it and delete it.
    long status = PDF_Data_Object__New_Copy(copy, file, successor, false, PDF_COPY_SHALLOW);
    if (status == PDF_OK) status = PDF_Data_Object__Finish_Copy(*copy);
    return status;
}

// Cuts GoTo actions out of the chain starting at `action`. *remove tells
// whether `action` itself goes; *successor (borrowed from inside it) is what
// takes its place, null for nothing.
long RemoveGoTo(ActionWalk& walk, PDF_Data_Object_S* action, int depth, bool* remove,
                PDF_Data_Object_S** successor) {
    *remove = false;
    *successor = nullptr;
    PDF_Dictionary_S* dictionary = PdfDictionaryOf(action);
    // A value that is not a dictionary is no action: it stays where it is and uses up no visit.
    if (!dictionary) return PDF_OK;
    // Depths 0 to 99 are examined and depth 100 is cut, so in a chain of 150 actions the 101st
    // goes together with all that hangs from it. The cut ignores the action's type and reports no
    // successor. It also ends chains whose Next leads back to an earlier action. Once visits
    // passes its limit, each further action reached is removed in the same way.
    if (depth >= kMaxActionDepth || ++walk.visits > kMaxActionVisits) {
        *remove = true;
        return PDF_OK;
    }
    PDF_File_S* file = walk.file;
    // What follows is cleaned before the action itself is judged, so a successor handed upwards
    // has already been through the walk. Take GoTo, GoTo, URI: the second GoTo reports URI, the
    // first gets a copy of URI as its Next and then reports that copy, and the caller ends up with
    // URI alone.
    PDF_Data_Object_S* next = PDF_Dictionary__Get_Value(dictionary, "Next");
    if (PdfDictionaryOf(next)) {
        bool goes = false;
        PDF_Data_Object_S* after = nullptr;
        long status = RemoveGoTo(walk, next, depth + 1, &goes, &after);
        if (status != PDF_OK) return status;
        // Here the current action keeps its place and only its Next changes: URI, GoTo, Named
        // becomes URI, Named.
        if (goes && after) {
            PDF_Data_Object_S* copy = nullptr;
            status = CopySuccessor(after, file, &copy);
            if (status == PDF_OK) status = PDF_Dictionary__Add_Data(dictionary, file, "Next", copy);
            if (status != PDF_OK) {
                if (copy) PDF_Data_Object__Delete(&copy, file, PDF_DELETE_RELEASE);
                return status;
            }
        } else if (goes) {
            status = PDF_Dictionary__Delete_Entry(dictionary, file, "Next", PDF_DELETE_RELEASE);
            if (status != PDF_OK) return status;
        }
    } else if (auto* array = static_cast<PDF_Array_S*>(
                   PDF_Data_Object__Get_Data_Of_Type_Follow(next, PDF_DATA_ARRAY))) {
        for (PDF_Array_Element_S* element = array->first; element;) {
            // Read before any edit, because the element may be deleted below. A copy inserted in
            // front of the element is not visited by this loop, and need not be, since its own
            // chain was cleaned in the recursive call.
            PDF_Array_Element_S* following = element->next;
            bool goes = false;
            PDF_Data_Object_S* after = nullptr;
            long status = RemoveGoTo(walk, element->value, depth + 1, &goes, &after);
            if (status != PDF_OK) return status;
            if (goes) {
                if (after) {
                    PDF_Data_Object_S* copy = nullptr;
                    status = CopySuccessor(after, file, &copy);
                    if (status != PDF_OK) {
                        if (copy) PDF_Data_Object__Delete(&copy, file, PDF_DELETE_RELEASE);
                        return status;
                    }
                    // In front of the element, so it takes the element's position.
                    uint64_t index = 0;
                    // The array is edited by position, so the index is found by counting from the
                    // start. With a GoTo at index 1, the copy goes in at 1, the GoTo moves to 2
                    // and is then deleted, so the order of the other actions is kept.
                    for (PDF_Array_Element_S* e = array->first; e != element; e = e->next) ++index;
                    status = PDF_Array__Add_Data_At_Position(array, file, copy, index);
                    if (status != PDF_OK) {
                        PDF_Data_Object__Delete(&copy, file, PDF_DELETE_RELEASE);
                        return status;
                    }
                }
                // Must come after the copy is stored, since the successor is borrowed from inside
                // this element.
                status = PdfArrayDeleteElementRecord(array, file, element, PDF_DELETE_COLLECT);
                if (status != PDF_OK) return status;
            }
            element = following;
        }
        // An array that lost all its actions is dropped with its key, so a GoTo judged below finds
        // no Next and reports no successor instead of an empty array.
        if (PDF_Array__Is_Empty(array)) {
            long status =
                PDF_Dictionary__Delete_Entry(dictionary, file, "Next", PDF_DELETE_RELEASE);
            if (status != PDF_OK) return status;
        }
    }
    auto* type = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, "S"), PDF_DATA_NAME));
    // Only the name GoTo matches. Other types, such as GoToR or URI, stay, and so does an action
    // without a name under S. Next is read again here because the steps above may have replaced or
    // deleted it.
    if (type && PDF_Name__Compare(type, "GoTo") == 0) {
        *remove = true;
        *successor = PDF_Dictionary__Get_Value(dictionary, "Next");
    }
    return PDF_OK;
}

// Runs the removal on holder[key] and replaces or deletes the entry.
long RemoveGoToEntry(ActionWalk& walk, PDF_Dictionary_S* holder, const char* key) {
    PDF_Data_Object_S* action = PDF_Dictionary__Get_Value(holder, key);
    if (!PdfDictionaryOf(action)) return PDF_OK;
    bool goes = false;
    PDF_Data_Object_S* after = nullptr;
    long status = RemoveGoTo(walk, action, 0, &goes, &after);
    // When the first action stays, any changes further down its chain were already made in place,
    // so the holder needs no update.
    if (status != PDF_OK || !goes) return status;
    if (!after) return PDF_Dictionary__Delete_Entry(holder, walk.file, key, PDF_DELETE_RELEASE);
    PDF_Data_Object_S* copy = nullptr;
    status = CopySuccessor(after, walk.file, &copy);
    if (status == PDF_OK) status = PDF_Dictionary__Add_Data(holder, walk.file, key, copy);
    if (status != PDF_OK && copy) PDF_Data_Object__Delete(&copy, walk.file, PDF_DELETE_RELEASE);
    return status;
}

}  // namespace

long PDF_Page__Set_Metadata(PDF_Object_S* page, PDF_File_S* file, PDF_Object_S* metadata) {
    long status = SetReference(page, file, "Metadata", metadata);
    // The id cached in the page info is changed only after the dictionary was, so the two stay in
    // step. A page whose info has not been built has nothing to update. page is not null here,
    // because SetReference would have returned an error.
    if (status == PDF_OK && page->info)
        static_cast<PDF_Page_Info_S*>(page->info)->properties.metadataId = PDF_Object__ID(metadata);
    return status;
}

PDF_Object_S* PDF_Page__Get_Metadata(PDF_Object_S* page) {
    return PDF_Data_Object__Get_Referenced_Object(
        PDF_Dictionary__Get_Value(PdfPageDictionary(page), "Metadata"));
}

long PDF_Page__Set_Thumbnail(PDF_Object_S* page, PDF_File_S* file, PDF_Object_S* thumbnail) {
    // Same order as for the metadata: first the dictionary entry, then the cached id.
    long status = SetReference(page, file, "Thumb", thumbnail);
    if (status == PDF_OK && page->info)
        static_cast<PDF_Page_Info_S*>(page->info)->properties.thumbnailId =
            PDF_Object__ID(thumbnail);
    return status;
}

long PDF_Page__Set_StructParent(PDF_Object_S* page, PDF_File_S* file, int64_t number) {
    if (!page || !file) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    // The number is passed as a double, which holds integers exactly up to 2^53.
    return PDF_Dictionary__Add_Number(dictionary, file, "StructParents", 0,
                                      static_cast<double>(number));
}

long PDF_Page__Get_StructParent(PDF_Object_S* page, int64_t* number) {
    if (!page || !number) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    auto* value = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, "StructParents"), PDF_DATA_NUMBER));
    // A missing entry and one that is not a number give the same result, and *number is left
    // unwritten, so callers must check the status before using it.
    if (!value) return PDF_ERR_NO_OBJECT;
    *number = PDF_Number__Get_Integer(value);
    return PDF_OK;
}

long PDF_Page__Add_Annotation(PDF_Object_S* page, PDF_File_S* file, PDF_Object_S* annotation) {
    return AppendReference(page, file, "Annots", annotation);
}

long PDF_Page__Add_Associated_File(PDF_Object_S* page, PDF_File_S* file, PDF_Object_S* filespec) {
    return AppendReference(page, file, "AF", filespec);
}

PDF_Array_S* PDF_Page__Get_Associated_Files(PDF_Object_S* page) {
    return static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Dictionary__Get_Value(PdfPageDictionary(page), "AF"), PDF_DATA_ARRAY));
}

long PDF_Page__Delete_Properties(PDF_Object_S* page, PDF_File_S* file, uint32_t flags) {
    if (!page || !file) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    static constexpr struct {
        uint32_t flag;
        const char* keys[2];
    } kEntries[] = {
        {PDF_PAGE_DELETE_THUMB, {"Thumb", nullptr}},
        {PDF_PAGE_DELETE_CROPBOX, {"CropBox", nullptr}},
        {PDF_PAGE_DELETE_BLEEDBOX, {"BleedBox", nullptr}},
        {PDF_PAGE_DELETE_TRIMBOX, {"TrimBox", nullptr}},
        {PDF_PAGE_DELETE_ARTBOX, {"ArtBox", nullptr}},
        {PDF_PAGE_DELETE_BOXCOLORINFO, {"BoxColorInfo", nullptr}},
        {PDF_PAGE_DELETE_BEADS, {"B", nullptr}},
        {PDF_PAGE_DELETE_DUR, {"Dur", nullptr}},
        {PDF_PAGE_DELETE_TRANS, {"Trans", nullptr}},
        {PDF_PAGE_DELETE_ANNOTS, {"Annots", "AA"}},
        {PDF_PAGE_DELETE_METADATA, {"Metadata", nullptr}},
    };
    // Flags can be combined, and the keys go in table order. A row can name two keys: deleting the
    // annotations also deletes the page's AA entry.
    for (const auto& entry : kEntries) {
        if (!(flags & entry.flag)) continue;
        for (const char* key : entry.keys) {
            if (!key) continue;
            long status = PDF_Dictionary__Delete_Entry(dictionary, file, key, PDF_DELETE_RELEASE);
            if (status != PDF_OK) return status;
        }
    }
    auto* info = static_cast<PDF_Page_Info_S*>(page->info);
    // The ids cached in the info would otherwise still name objects whose entries were just
    // deleted. Both are reset before the CropBox step below, which acts on the info itself.
    if (info && (flags & PDF_PAGE_DELETE_THUMB)) info->properties.thumbnailId = 0;
    if (info && (flags & PDF_PAGE_DELETE_METADATA)) info->properties.metadataId = 0;
    // The page area follows CropBox.
    if (flags & PDF_PAGE_DELETE_CROPBOX) PDF_Page__Delete_Info(page, file);
    return PDF_OK;
}

long PDF_Page__Remove_Private_Data(PDF_Object_S* page, PDF_File_S* file) {
    if (!page || !file) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    return PDF_Dictionary__Delete_Entry(dictionary, file, "PieceInfo", PDF_DELETE_COLLECT);
}

long PDF_Page__Disable_Link_Annotations(PDF_Object_S* page, PDF_File_S* file) {
    if (!page || !file) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    // One walk serves the whole page, so the visit limit covers all its annotations together and
    // does not start again for each link.
    ActionWalk walk{file, 0};
    if (PDF_Data_Object_S* annots = PDF_Dictionary__Get_Value(dictionary, "Annots")) {
        auto* array = static_cast<PDF_Array_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(annots, PDF_DATA_ARRAY));
        // A page without Annots is fine and skips this block, but an Annots entry that is not an
        // array is reported as a damaged page.
        if (!array) return PDF_ERR_PAGE;
        for (PDF_Array_Element_S* element = array->first; element; element = element->next) {
            PDF_Dictionary_S* annotation = PdfDictionaryOf(element->value);
            // Annotations of other subtypes are passed over, so their actions stay as they are.
            if (!annotation || PDF_Name__Compare(PDF_Dictionary__Subtype(annotation), "Link") != 0)
                continue;
            long status = PDF_OK;
            if (PDF_Dictionary__Get_Value(annotation, "Dest")) {
                status = PDF_Dictionary__Delete_Entry(annotation, file, "Dest", PDF_DELETE_RELEASE);
                if (status != PDF_OK) return status;
                continue;
            }
            status = RemoveGoToEntry(walk, annotation, "A");
            if (status == PDF_OK) status = RemoveGoToEntry(walk, annotation, "AA");
            if (status != PDF_OK) return status;
        }
    }
    return RemoveGoToEntry(walk, dictionary, "AA");
}
