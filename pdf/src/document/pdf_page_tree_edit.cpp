// The page tree's walks over resources: image usage and replacement,
// inherited attributes pushed down, and the moves of a linearised file.
#include <cstdint>
#include <initializer_list>

#include "content/pdf_content_editing.h"
#include "document/pdf_page.h"
#include "document/pdf_page_internal.h"
#include "document/pdf_page_tree_internal.h"
#include "document/pdf_resources.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"

namespace {

// 0 with *listed when the resources' XObject dictionary holds the image;
// resources without XObject list nothing.
long ListsImage(PDF_Dictionary_S* resources, PDF_Object_S* image, bool* listed) {
    *listed = false;
    // A missing XObject dictionary returns PDF_OK with *listed false, so callers must read the
    // flag as well as the status.
    PDF_Dictionary_S* xobjects = nullptr;
    long status = PdfResourcesSubDictionary(resources, "XObject", &xobjects);
    if (status != PDF_OK || !xobjects) return status;
    uint64_t index = 0;
    status = PDF_Resources__Get_Image_Index(resources, image, &index);
    // Not finding the image is an answer, not a failure: it becomes PDF_OK with *listed still
    // false. Other statuses go up unchanged.
    if (status == PDF_ERR_NO_OBJECT) return PDF_OK;
    *listed = status == PDF_OK;
    return status;
}

// Depth-first search that ends at the first use. A page must both list the image and paint it,
// while a node counts as using it as soon as its own Resources list it, whether or not a page
// below paints it.
long ImageUsage(PDF_Object_S* object, PDF_Object_S* image, bool* used, PdfPageTreePath& path) {
    if (PDF_Object__Type(object) == PDF_OBJECT_PAGE) {
        // The resources in force: a page that inherits them is answered by
        // the node holding them.
        PDF_Dictionary_S* resources = nullptr;
        long status = PdfPageResourcesInForce(object, &resources);
        if (status != PDF_OK || !resources) return status;
        bool listed = false;
        status = ListsImage(resources, image, &listed);
        // The content is examined only when the resources list the image, which spares that work
        // for the other pages.
        if (status != PDF_OK || !listed) return status;
        return PDF_Page__Image_Usage(object, image, used);
    }
    // A Pages node may lack Kids.
    if (!PdfPageTreeIsNode(object) || !PdfPageTreeKids(object)) return PDF_ERR_PAGE_TREE;
    PDF_Dictionary_S* dictionary = PdfPageTreeDictionary(object);
    if (PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(dictionary, "Resources")) {
        PDF_Dictionary_S* resources = PdfDictionaryOf(value);
        if (!resources) return PDF_ERR_PAGE_RESOURCE_KIND;
        bool listed = false;
        long status = ListsImage(resources, image, &listed);
        if (status != PDF_OK) return status;
        if (listed) {
            *used = true;
            return PDF_OK;
        }
    }
    // Pages never enter the path, only nodes do, so the depth and visit limits count inner nodes
    // alone.
    if (!path.enter(object)) return PDF_ERR_PAGE_TREE;
    long status = PDF_OK;
    // Kids that lead to no object are skipped here. The test of *used stops the loop at every
    // level once a use is found.
    for (PDF_Array_Element_S* element = PdfPageTreeKids(object)->first;
         element && status == PDF_OK && !*used; element = element->next)
        if (PDF_Object_S* kid = PdfPageTreeKid(element))
            status = ImageUsage(kid, image, used, path);
    // Reached after a failed kid too, so each successful enter has its leave. The visit count is
    // not lowered by leaving.
    path.leave();
    return status;
}

// Names of one level: a few on the stack, more from the allocator.
class NameList {
  public:
    NameList(PDF_File_S* file, uint64_t count) : file_(file), count_(count) {}
    ~NameList() {
        if (heap_) PDF_Memory_Free(file_->memory, &heap_);
    }
    // A copy would hold the same heap_ pointer, and both destructors would free it.
    NameList(const NameList&) = delete;
    NameList& operator=(const NameList&) = delete;
    // Must succeed before Names() is used for more than kLocal names; otherwise Names() would hand
    // out the shorter local_ array. With 5 names nothing is allocated, with 6 the whole list goes
    // to the heap.
    long Allocate() {
        if (count_ <= kLocal) return PDF_OK;
        // Keeps the multiplication below from wrapping to a small size that the loop would then
        // write past.
        if (count_ > SIZE_MAX / sizeof(PDF_Name_S*)) return PDF_ERR_OUT_OF_MEMORY;
        size_t size = static_cast<size_t>(count_) * sizeof(PDF_Name_S*);
        heap_ = static_cast<PDF_Name_S**>(PDF_Memory_Alloc(file_->memory, size));
        if (!heap_) return PDF_ERR_OUT_OF_MEMORY;
        for (uint64_t i = 0; i < count_; ++i) heap_[i] = nullptr;
        return PDF_OK;
    }
    PDF_Name_S** Names() { return heap_ ? heap_ : local_; }

  private:
    static constexpr uint64_t kLocal = 5;
    PDF_File_S* file_;
    uint64_t count_;
    PDF_Name_S* local_[kLocal] = {};
    PDF_Name_S** heap_ = nullptr;
};

// What stays the same through one replacement walk. The image array is borrowed from the caller,
// and count is at least 1 because newImages[0] is read without a check.
struct Replacement {
    PDF_File_S* file;
    PDF_Object_S* oldImage;
    PDF_Object_S* const* newImages;
    uint64_t count;
};

// Handles the object's own Resources first, then its kids or its content. `names` carries the
// names that the nearest Resources above gave the new images, or null when there is nothing to add
// to the content.
long ReplaceXObject(PDF_Object_S* object, const Replacement& r, PDF_Name_S* const* names,
                    PdfPageTreePath& path) {
    PDF_Dictionary_S* dictionary = PdfPageTreeDictionary(object);
    bool page = PDF_Object__Type(object) == PDF_OBJECT_PAGE;
    if (!dictionary || (!page && (!PdfPageTreeIsNode(object) || !PdfPageTreeKids(object))))
        return PDF_ERR_PAGE_TREE;
    // Lives in this call's frame, and `names` may point into it while the kids are walked, so it
    // must outlast the recursion below.
    NameList found(r.file, r.count);
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(dictionary, "Resources");
    if (PDF_Dictionary_S* resources = PdfDictionaryOf(value)) {
        long status = PDF_OK;
        if (page && PDF_Data_Object__Type(value) == PDF_DATA_REFERENCE) {
            // Resources other pages share: this page changes its own copy only.
            PDF_Dictionary_S* own = nullptr;
            status = PDF_Page__Copy_Multiple_Referenced_Resources(object, dictionary, &own, r.file,
                                                                  value);
            // A null `own` with PDF_OK means no copy was made; the referenced dictionary is then
            // edited in place and not pruned.
            if (status == PDF_OK && own) {
                resources = own;
                status = PDF_Page_Tree__Cleanup_Unused_Resources(dictionary, own, r.file);
            }
            if (status != PDF_OK) return status;
        }
        PDF_Name_S* name = nullptr;
        // The old entry's name comes back in `name` and now stands for newImages[0], so content
        // painting that name needs no change for the first image. A null name means these
        // resources did not list the old image.
        status = PDF_Resources__Replace_Image(resources, r.file, r.oldImage, r.newImages[0], &name);
        if (status != PDF_OK) return status;
        // Resources of its own hide those above from this object's content,
        // so names found higher up no longer apply here.
        names = nullptr;
        if (name) {
            status = found.Allocate();
            if (status != PDF_OK) return status;
            PDF_Name_S** list = found.Names();
            // The order matches newImages: with three images, list[0] is the name taken over from
            // the old image and list[1] and list[2] are the names Add_Image gives the others.
            list[0] = name;
            for (uint64_t i = 1; i < r.count && status == PDF_OK; ++i)
                status = PDF_Resources__Add_Image(resources, r.file, r.newImages[i], &list[i]);
            if (status != PDF_OK) return status;
            names = list;
        }
    } else if (value) {
        // A Resources value that is no dictionary still hides the inherited one, so the names from
        // above are dropped. Only an object with no Resources entry keeps them.
        names = nullptr;
    }
    if (page) {
        // With a single new image the name already leads to the replacement, so the content is
        // left alone.
        if (r.count > 1 && names)
            return PDF_Page__AddToReplaced_Image(object, r.file, names, r.count);
        return PDF_OK;
    }
    if (!path.enter(object)) return PDF_ERR_PAGE_TREE;
    long status = PDF_OK;
    for (PDF_Array_Element_S* element = PdfPageTreeKids(object)->first; element && status == PDF_OK;
         element = element->next)
        if (PDF_Object_S* kid = PdfPageTreeKid(element))
            status = ReplaceXObject(kid, r, names, path);
    path.leave();
    return status;
}

// The values in force at one level; null means nothing is handed down. They are borrowed pointers
// into the dictionaries of the nodes above or from the caller.
struct Inherited {
    PDF_Data_Object_S* resources;
    PDF_Data_Object_S* mediaBox;
    PDF_Data_Object_S* cropBox;
    PDF_Data_Object_S* rotate;
};

// `values` is passed by copy, so what a node overrides reaches its own kids but not its siblings.
long PassInheritables(PDF_Object_S* object, PDF_File_S* file, Inherited values,
                      PdfPageTreePath& path) {
    if (PDF_Object__Type(object) == PDF_OBJECT_PAGE)
        return PDF_Page__Copy_Inherited_Data(object, file, values.resources, values.mediaBox,
                                             values.cropBox, values.rotate);
    PDF_Dictionary_S* dictionary = PdfPageTreeDictionary(object);
    PDF_Array_S* kids = PdfPageTreeKids(object);
    if (!dictionary || !kids) {
        PDF_Message_Set(file->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                        "Page tree: object %llu is neither a page nor a node with a Kids array.",
                        static_cast<unsigned long long>(PDF_Object__Number(object)));
        return PDF_ERR_ARGUMENT;
    }
    if (PDF_Data_Object_S* own = PDF_Dictionary__Get_Value(dictionary, "Resources"))
        values.resources = own;
    if (PDF_Data_Object_S* own = PDF_Dictionary__Get_Value(dictionary, "MediaBox"))
        values.mediaBox = own;
    if (PDF_Data_Object_S* own = PDF_Dictionary__Get_Value(dictionary, "CropBox"))
        values.cropBox = own;
    if (PDF_Data_Object_S* own = PDF_Dictionary__Get_Value(dictionary, "Rotate")) {
        // The reference is followed only for the test; `own` itself is handed down. Under a root
        // with Rotate 90, a node with Rotate 0 passes null and one with 180 passes 180. A value
        // that is no number is passed on as it stands.
        auto* angle = static_cast<PDF_Number_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(own, PDF_DATA_NUMBER));
        // An upright node cancels a turn handed down from above.
        values.rotate = angle && PDF_Number__Get_Integer(angle) == 0 ? nullptr : own;
    }
    if (!path.enter(object)) return PDF_ERR_PAGE_TREE;
    long status = PDF_OK;
    for (PDF_Array_Element_S* element = kids->first; element && status == PDF_OK;
         element = element->next) {
        PDF_Object_S* kid = PdfPageTreeKid(element);
        if (!kid) break;
        status = PassInheritables(kid, file, values, path);
    }
    path.leave();
    if (status != PDF_OK) return status;
    // The kids copy from these very entries through `values`, so deletion has to wait until they
    // have been walked. A failed walk returns earlier and leaves this node's entries in place.
    for (const char* key : {"Resources", "MediaBox", "CropBox", "Rotate"}) {
        status = PDF_Dictionary__Delete_Entry(dictionary, file, key, PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

long MoveTree(PDF_Object_S* node, PDF_Xref_Trailer_S* source, PDF_Xref_Trailer_S* target,
              uint64_t* counter, PdfPageTreePath& path) {
    PDF_Array_S* kids = PdfPageTreeKids(node);
    // The Kids test comes first, so a node without Kids is refused before it is entered and needs
    // no leave.
    if (!kids || !path.enter(node)) return PDF_ERR_PAGE_TREE;
    // A node a page's annotation names went with that page's objects.
    long status = PDF_OK;
    // The access mark keeps a node from being moved or counted twice, but its kids are walked
    // either way. Nodes go before their kids: with the counter at 12, the root takes 12 and the
    // next node moved takes 13.
    if (!PDF_Object__Access(node)) {
        status = PDF_Xref__Move_Object(target->xref, source->xref, node, *counter);
        if (status == PDF_OK) {
            PDF_Object__Set_Access(node);
            ++*counter;
        }
    }
    for (PDF_Array_Element_S* element = kids->first; element && status == PDF_OK;
         element = element->next) {
        // Page kids are passed over without a move. Unlike the image walks, a kid that leads to no
        // object ends this one with an error.
        PDF_Object_S* kid = PdfPageTreeKid(element);
        if (!kid)
            status = PDF_ERR_PAGE_TREE;
        else if (PDF_Object__Type(kid) == PDF_OBJECT_PAGES)
            status = MoveTree(kid, source, target, counter, path);
    }
    path.leave();
    return status;
}

}  // namespace

long PDF_Page_Tree__Image_Usage(PDF_Object_S* node, PDF_Object_S* image, bool* used) {
    // *used is not cleared here, and a true value on entry stops the walk over the kids, so
    // callers set it to false first.
    if (!node || !image || !used) return PDF_ERR_ARGUMENT;
    PdfPageTreePath path;
    return ImageUsage(node, image, used, path);
}

long PDF_Page_Tree__Replace_XObject(PDF_Object_S* node, PDF_File_S* file, uint64_t oldImageId,
                                    PDF_Name_S* const* names, const uint64_t* newImageIds,
                                    uint64_t count) {
    if (!node || !file || !file->mainSection || (count && !newImageIds)) return PDF_ERR_ARGUMENT;
    if (count == 0) return PDF_OK;
    PDF_Object_S* oldImage = PdfXrefTrailerGetObjectById(file->mainSection, oldImageId);
    if (!oldImage) return PDF_OK;  // nothing refers to what does not exist
    if (count > SIZE_MAX / sizeof(PDF_Object_S*)) return PDF_ERR_OUT_OF_MEMORY;
    auto* images = static_cast<PDF_Object_S**>(
        PDF_Memory_Alloc(file->memory, static_cast<size_t>(count) * sizeof(PDF_Object_S*)));
    if (!images) return PDF_ERR_OUT_OF_MEMORY;
    long status = PDF_OK;
    // All IDs are looked up before the tree is touched, so an unknown one gives PDF_ERR_NO_OBJECT
    // with nothing changed.
    for (uint64_t i = 0; i < count && status == PDF_OK; ++i) {
        images[i] = PdfXrefTrailerGetObjectById(file->mainSection, newImageIds[i]);
        if (!images[i]) status = PDF_ERR_NO_OBJECT;
    }
    if (status == PDF_OK) {
        PdfPageTreePath path;
        status = ReplaceXObject(node, Replacement{file, oldImage, images, count}, names, path);
    }
    // Frees only the array of pointers, on success and failure alike; the image objects stay with
    // the file.
    PDF_Memory_Free(file->memory, &images);
    return status;
}

long PDF_Page_Tree__Cleanup_Unused_Resources(PDF_Dictionary_S* page, PDF_Dictionary_S* resources,
                                             PDF_File_S* file) {
    if (!page || !resources || !file) return PDF_ERR_ARGUMENT;
    PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(page, "Contents");
    // Without Contents there is nothing to judge use by, so every XObject entry is kept.
    if (!contents) return PDF_OK;
    PDF_Dictionary_S* xobjects = nullptr;
    long status = PdfResourcesSubDictionary(resources, "XObject", &xobjects);
    if (status != PDF_OK || !xobjects) return status;
    return PdfResourcesPruneUnused(resources, xobjects, file, contents);
}

long PDF_Page_Tree__Pass_Inheritables(PDF_Object_S* node, PDF_File_S* file,
                                      PDF_Data_Object_S* resources, PDF_Data_Object_S* mediaBox,
                                      PDF_Data_Object_S* cropBox, PDF_Data_Object_S* rotate) {
    if (!node || !file) return PDF_ERR_ARGUMENT;
    PdfPageTreePath path;
    return PassInheritables(node, file, Inherited{resources, mediaBox, cropBox, rotate}, path);
}

long PDF_Page_Tree__Move_Page_Tree(PDF_Object_S* node, PDF_Xref_Trailer_S* source,
                                   PDF_Xref_Trailer_S* target, uint64_t* counter) {
    if (!node || !counter || !source || !target || !source->xref || !target->xref)
        return PDF_ERR_ARGUMENT;
    // Each call starts with an empty path, so the visit limit applies to one walk and not to the
    // file's lifetime.
    PdfPageTreePath path;
    return MoveTree(node, source, target, counter, path);
}
