// Images that lie inside the form XObjects of a resource dictionary, numbered
// form by form in entry order, each form's own images before those of the
// forms it holds.
//
// Forms come from files: the walks keep to PdfFormPath's bounds.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "content/pdf_content_editing.h"
#include "document/pdf_resources.h"
#include "graphics/pdf_form.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"

namespace {

// Points are what the content layer gives for a unit of 72.
constexpr double kFormUnit = 72.0;

// Enters a form on the path for the scope's length.
class PathStep {
  public:
    PathStep(PdfFormPath* path, PDF_Object_S* form) : path_(path) { entered_ = path->enter(form); }
    ~PathStep() {
        if (entered_) path_->leave();
    }
    PathStep(const PathStep&) = delete;
    PathStep& operator=(const PathStep&) = delete;
    bool Entered() const { return entered_; }

  private:
    PdfFormPath* path_;
    bool entered_ = false;
};

// What the walk looks for and what it found.
struct Search {
    uint64_t index = 0;   // among the images not yet passed
    uint64_t passed = 0;  // images of the forms passed over
    PDF_Object_S* image = nullptr;
    uint64_t usage = 0;
    // Boxes, when asked: the caller's array, its capacity and the count found.
    PDF_Image_Box_S* boxes = nullptr;
    uint64_t capacity = 0;
    uint64_t boxCount = 0;
    PdfFormPath path;
};

// Uses of the name in the form's content; a content that cannot be read stops
// the walk.
long UsesIn(PDF_Object_S* form, const PDF_Name_S* name, uint64_t* uses) {
    long count = PDF_Content_Stream__Get_Resource_Usage(PDF_Object__Get_Data(form), name);
    if (count < 0) return PDF_ERR_FILTER_UNSUPPORTED;
    *uses = static_cast<uint64_t>(count);
    return PDF_OK;
}

// Uses multiply along nested forms; a file may make the product overflow.
uint64_t Times(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

long SearchForms(PDF_Dictionary_S* resources, Search* search, PDF_Name_S** found);

// Boxes found in a form's own space, mapped through its Matrix into the space
// of the content that paints the form: the bounding box of each mapped box.
// A missing or malformed Matrix is the identity.
void ApplyFormMatrix(PDF_Object_S* form, PDF_Image_Box_S* boxes, uint64_t count) {
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(form), PDF_DATA_STREAM));
    auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        stream ? PDF_Stream__Get_Value(stream, "Matrix") : nullptr, PDF_DATA_ARRAY));
    if (!array || PDF_Array__Number_Of_Elements(array) != 6) return;
    double m[6];
    for (uint64_t i = 0; i < 6; ++i) {
        auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Array__Get_Data(array, i), PDF_DATA_NUMBER));
        if (!number) return;
        m[i] = PDF_Number__Get_Floating(number);
        if (!std::isfinite(m[i])) return;
    }
    for (uint64_t i = 0; i < count; ++i) {
        PDF_Image_Box_S& box = boxes[i];
        double corners[4][2] = {
            {box.x1, box.y1}, {box.x2, box.y1}, {box.x1, box.y2}, {box.x2, box.y2}};
        for (auto& corner : corners) PDF_Content_Stream__Apply_Transfer_Matrix(m, corner);
        box.x1 = box.x2 = corners[0][0];
        box.y1 = box.y2 = corners[0][1];
        for (const auto& corner : corners) {
            box.x1 = std::min(box.x1, corner[0]);
            box.x2 = std::max(box.x2, corner[0]);
            box.y1 = std::min(box.y1, corner[1]);
            box.y2 = std::max(box.y2, corner[1]);
        }
    }
}

// Looks for the index in one form: its own images, then its nested forms.
// PDF_ERR_INDEX when the form does not hold it (search->index then moved past
// the form's images).
long SearchForm(PDF_Object_S* form, PDF_Dictionary_S* formResources, Search* search) {
    PDF_Data_Object_S* content = PDF_Object__Get_Data(form);
    PDF_Name_S* imageName = nullptr;
    long status =
        PDF_Resources__Get_Image_Object(formResources, search->index, &search->image, &imageName);
    if (status == PDF_OK) {
        status = UsesIn(form, imageName, &search->usage);
        if (status == PDF_OK && search->boxes)
            status = PDF_Content_Stream__Get_Image_Boxes(
                content, imageName, search->boxes, search->capacity, &search->boxCount, kFormUnit);
        if (status == PDF_OK && search->boxes && search->boxCount <= search->capacity)
            ApplyFormMatrix(form, search->boxes, search->boxCount);
        return status;
    }
    if (status != PDF_ERR_INDEX) return status;
    uint64_t images = 0, forms = 0;
    status = PDF_Resources__Number_Of_XObjects(formResources, &images, &forms);
    if (status != PDF_OK) return status;
    search->passed += images;
    search->index -= images;
    if (forms == 0) return PDF_ERR_INDEX;
    PDF_Name_S* nestedName = nullptr;
    status = SearchForms(formResources, search, &nestedName);
    if (status != PDF_OK) return status;
    uint64_t uses = 0;
    status = UsesIn(form, nestedName, &uses);
    if (status != PDF_OK) return status;
    search->usage = Times(search->usage, uses);
    if (search->boxes)
        status = PDF_Content_Stream__Update_BoundingBoxes(
            content, nestedName, search->boxes, search->capacity, &search->boxCount, kFormUnit);
    if (status == PDF_OK && search->boxes && search->boxCount <= search->capacity)
        ApplyFormMatrix(form, search->boxes, search->boxCount);
    return status;
}

// Walks the forms of one resource dictionary; *found is the name of the form
// (in these resources) that holds the image.
long SearchForms(PDF_Dictionary_S* resources, Search* search, PDF_Name_S** found) {
    PDF_Dictionary_S* xobjects = nullptr;
    long status = PdfResourcesSubDictionary(resources, "XObject", &xobjects);
    if (status != PDF_OK || !xobjects) return status != PDF_OK ? status : PDF_ERR_INDEX;
    uint64_t entries = PDF_Dictionary__Number_Of_Entries(xobjects);
    for (uint64_t i = 0; i < entries; ++i) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        if (PDF_Dictionary__Get_Entry(xobjects, i, &key, &value) != PDF_OK)
            return PDF_ERR_RESOURCES_KIND;
        PDF_Object_S* form = PdfResourcesEntryTarget(value);
        if (!form || PDF_Object__Type(form) != PDF_OBJECT_FORM) continue;
        PDF_Dictionary_S* formResources = PDF_Form__Get_Resources_Dict(form);
        if (!formResources) continue;  // holds no image
        PathStep step(&search->path, form);
        if (!step.Entered()) continue;
        status = SearchForm(form, formResources, search);
        if (status == PDF_OK) *found = key;
        if (status != PDF_ERR_INDEX) return status;
    }
    return PDF_ERR_INDEX;
}

// Checks shared by the two index searches: -91 without XObject, -79 when it is
// no dictionary, -25 when it is empty.
long StartSearch(PDF_Dictionary_S* resources) {
    PDF_Dictionary_S* xobjects = nullptr;
    long status = PdfResourcesSubDictionary(resources, "XObject", &xobjects);
    if (status != PDF_OK) return status;
    if (!xobjects) return PDF_ERR_NO_OBJECT;
    return PDF_Dictionary__Is_Empty(xobjects) ? PDF_ERR_INDEX : PDF_OK;
}

// The next image with the ID from position `start` on (positions counted over
// the images inside the forms); on PDF_ERR_NO_OBJECT *position is the number
// of images inside the forms.
long NextInForms(PDF_Dictionary_S* resources, PdfFormPath* path, uint64_t imageId, uint64_t start,
                 uint64_t* position, uint64_t* usage, PDF_Name_S** found) {
    *position = 0;
    PDF_Dictionary_S* xobjects = nullptr;
    long status = PdfResourcesSubDictionary(resources, "XObject", &xobjects);
    if (status != PDF_OK || !xobjects) return status != PDF_OK ? status : PDF_ERR_NO_OBJECT;
    uint64_t counted = 0;
    uint64_t entries = PDF_Dictionary__Number_Of_Entries(xobjects);
    for (uint64_t i = 0; i < entries; ++i) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        if (PDF_Dictionary__Get_Entry(xobjects, i, &key, &value) != PDF_OK)
            return PDF_ERR_RESOURCES_KIND;
        PDF_Object_S* form = PdfResourcesEntryTarget(value);
        if (!form || PDF_Object__Type(form) != PDF_OBJECT_FORM) continue;
        PDF_Dictionary_S* formResources = PDF_Form__Get_Resources_Dict(form);
        if (!formResources) continue;
        PathStep step(path, form);
        if (!step.Entered()) continue;
        uint64_t local = start > counted ? start - counted : 0;
        PDF_Name_S* name = nullptr;
        status = PDF_Resources__Get_Next_Image_Index(formResources, imageId, &local, &name);
        if (status == PDF_OK) {
            status = UsesIn(form, name, usage);
        } else if (status == PDF_ERR_NO_OBJECT) {
            uint64_t images = 0, forms = 0;
            status = PDF_Resources__Number_Of_XObjects(formResources, &images, &forms);
            if (status != PDF_OK) return status;
            counted += images;
            uint64_t below = 0, belowUsage = 0;
            status = NextInForms(formResources, path, imageId,
                                 start > counted ? start - counted : 0, &below, &belowUsage, &name);
            if (status == PDF_ERR_NO_OBJECT) {
                counted += below;
                continue;
            }
            local = below;
            uint64_t uses = 0;
            if (status == PDF_OK) status = UsesIn(form, name, &uses);
            *usage = Times(belowUsage, uses);
        }
        if (status != PDF_OK) return status;
        *position = counted + local;
        *found = key;
        return PDF_OK;
    }
    *position = counted;
    return PDF_ERR_NO_OBJECT;
}

}  // namespace

long PDF_Resources__Get_Image_Object_From_XForms(PDF_Dictionary_S* resources, uint64_t index,
                                                 PDF_Object_S** image, uint64_t* usage,
                                                 PDF_Name_S** name, uint64_t* passed) {
    if (name) *name = nullptr;
    if (image) *image = nullptr;
    if (!resources || !image || !name) return PDF_ERR_ARGUMENT;
    if (passed) *passed = 0;
    long status = StartSearch(resources);
    if (status != PDF_OK) return status;
    Search search;
    search.index = index;
    status = SearchForms(resources, &search, name);
    if (passed) *passed = search.passed;
    if (status != PDF_OK) {
        *name = nullptr;
        return status;
    }
    *image = search.image;
    if (usage) *usage = search.usage;
    return PDF_OK;
}

long PDF_Resources__Get_Image_Boxes_From_XForms(PDF_Dictionary_S* resources, uint64_t index,
                                                PDF_Image_Box_S* boxes, uint64_t* count,
                                                PDF_Name_S** name, uint64_t* passed) {
    if (name) *name = nullptr;
    if (!resources || !boxes || !count || !name) return PDF_ERR_ARGUMENT;
    if (passed) *passed = 0;
    uint64_t capacity = *count;
    *count = 0;
    long status = StartSearch(resources);
    if (status != PDF_OK) return status;
    Search search;
    search.index = index;
    search.boxes = boxes;
    search.capacity = capacity;
    status = SearchForms(resources, &search, name);
    if (passed) *passed = search.passed;
    if (status != PDF_OK) {
        *name = nullptr;
        return status;
    }
    *count = search.boxCount;
    return PDF_OK;
}

long PDF_Resources__Get_Next_XForm_Image_Index(PDF_Dictionary_S* resources, uint64_t imageId,
                                               uint64_t* index, uint64_t* usage,
                                               PDF_Name_S** name) {
    if (name) *name = nullptr;
    if (!resources || !index || !usage || !name) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* xobjects = nullptr;
    long status = PdfResourcesSubDictionary(resources, "XObject", &xobjects);
    if (status != PDF_OK) return status;
    if (!xobjects) return PDF_ERR_NO_OBJECT;
    uint64_t position = 0, found = 0;
    PdfFormPath path;
    status = NextInForms(resources, &path, imageId, *index, &position, &found, name);
    *index = position;
    if (status == PDF_OK) *usage = found;
    return status;
}
