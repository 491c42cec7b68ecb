// The page object: creation, the parsed record and the inherited entries.
#include "document/pdf_page.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "content/pdf_content_editing.h"
#include "document/pdf_page_internal.h"
#include "document/pdf_resources.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"

// Builds page objects, edits entries of their dictionaries, and keeps what it reads from them in a
// record at page->info. Inheritable entries are found by walking from the page up its Parent
// links. PDF_Page__Get_Info parses the record on first use and hands back the same one afterwards;
// some getters use it when present and read the dictionaries otherwise. The record borrows
// pointers into those dictionaries, so changing the parent, rotation or MediaBox here drops it,
// and the next PDF_Page__Get_Info parses afresh. Functions reach the page's entries through
// PdfPageDictionary, which gives null for an object that is not of page type.
PDF_Dictionary_S* PdfPageDictionary(PDF_Object_S* page) {
    if (PDF_Object__Type(page) != PDF_OBJECT_PAGE) return nullptr;
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(page), PDF_DATA_DICTIONARY));
}

namespace {

// The chain from a page up its Parent entries: a Parent that points back into
// the chain, or a chain longer than kPdfPageMaxAncestors, is an error.
class ParentChain {
  public:
    // The page itself is the first node seen, so a Parent leading back to it is caught like any
    // other loop.
    explicit ParentChain(PDF_Object_S* page) : seen_{page} {}

    // Moves *node to its parent's dictionary; null at the top of the tree or
    // where the Parent is no dictionary.
    long Up(PDF_Dictionary_S** node) {
        PDF_Data_Object_S* parent = PDF_Dictionary__Get_Value(*node, "Parent");
        *node = nullptr;
        if (!parent) return PDF_OK;
        // A parent held by reference is recognised by its object's address. A direct dictionary
        // has no object to compare, so it only counts towards the length limit.
        if (PDF_Object_S* target = PDF_Data_Object__Get_Referenced_Object(parent)) {
            for (size_t i = 0; i < count_; ++i)
                if (seen_[i] == target) return PDF_ERR_PAGE;
            // count_ starts at 1 for the page, so kPdfPageMaxAncestors parents fit and the last
            // one lands in the final slot of seen_. One more is refused before the write could run
            // past the array.
            if (count_ > kPdfPageMaxAncestors) return PDF_ERR_PAGE;
            seen_[count_++] = target;
        } else if (count_++ > kPdfPageMaxAncestors) {
            return PDF_ERR_PAGE;
        }
        *node = static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(parent, PDF_DATA_DICTIONARY));
        return PDF_OK;
    }

  private:
    // Slots beyond the first start as null, and a direct parent leaves its slot null, which never
    // equals a real target.
    PDF_Object_S* seen_[kPdfPageMaxAncestors + 1];  // nodes met so far
    size_t count_ = 1;
};

}  // namespace

// Finds the nearest entry of that key, on the page or above it. PDF_OK with *value null means no
// node up to the top has it, so callers must check both. The value comes back unresolved and of
// whatever type it has: a wrong type low in the tree still hides a good entry above it.
long PdfPageFindInherited(PDF_Object_S* page, const char* key, PDF_Data_Object_S** value) {
    if (!value) return PDF_ERR_ARGUMENT;
    *value = nullptr;
    PDF_Dictionary_S* node = PdfPageDictionary(page);
    if (!node) return PDF_ERR_PAGE;
    ParentChain chain(page);
    for (;;) {
        if (PDF_Data_Object_S* found = PDF_Dictionary__Get_Value(node, key)) {
            *value = found;
            return PDF_OK;
        }
        long status = chain.Up(&node);
        // A null node with PDF_OK is the ordinary end of the walk, not a failure.
        if (status != PDF_OK || !node) return status;
    }
}

namespace {

// A loop or overlong chain of parents also ends in null here, so callers cannot tell it from a
// page without the box.
PDF_Array_S* InheritedBox(PDF_Object_S* page, const char* key) {
    PDF_Data_Object_S* value = nullptr;
    if (PdfPageFindInherited(page, key, &value) != PDF_OK) return nullptr;
    return static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
}

// The four numbers of a box (each may be a reference to one), each pair
// ordered. A box of another form is a damaged page entry (PDF_ERR_PAGE), as
// peers take it, not a refused request.
long ReadBox(PDF_Array_S* box, double out[4]) {
    // Only the first four elements are read. On failure out may be partly written, so callers pass
    // a scratch array and copy from it after PDF_OK.
    for (uint64_t i = 0; i < 4; ++i) {
        auto* number = static_cast<PDF_Number_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Array__Get_Data(box, i), PDF_DATA_NUMBER));
        if (!number) return PDF_ERR_PAGE;
        out[i] = PDF_Number__Get_Floating(number);
    }
    // Corners may come in either order: 612 792 0 0 becomes 0 0 612 792. The intersection in
    // PDF_Page__Get_Page_Rect relies on the lower corner coming first.
    if (out[0] > out[2]) std::swap(out[0], out[2]);
    if (out[1] > out[3]) std::swap(out[1], out[3]);
    return PDF_OK;
}

// Rotate in force reduced to a quarter-turn code (4: no multiple of 90).
uint8_t RotationCode(PDF_Object_S* page) {
    PDF_Data_Object_S* value = nullptr;
    // An unreadable parent chain counts as unrotated, the same as no Rotate at all.
    if (PdfPageFindInherited(page, "Rotate", &value) != PDF_OK) return 0;
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NUMBER));
    if (!number) return 0;
    // The remainder keeps the sign of the dividend, hence the correction: -90 stays -90, becomes
    // 270 and gives code 3. 450 leaves 90 and gives 1, while 45 gives 4.
    int64_t degrees = PDF_Number__Get_Integer(number) % 360;
    if (degrees < 0) degrees += 360;
    return static_cast<uint8_t>(degrees % 90 == 0 ? degrees / 90 : 4);
}

// Looks in this one dictionary and does not climb to the parents.
PDF_Number_S* OwnNumber(PDF_Dictionary_S* dictionary, const char* key) {
    return static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, key), PDF_DATA_NUMBER));
}

long UserUnitOf(PDF_Dictionary_S* dictionary, double* unit) {
    PDF_Number_S* number = OwnNumber(dictionary, "UserUnit");
    *unit = number ? PDF_Number__Get_Floating(number) : 1.0;
    // Zero is refused because it would collapse every page size to nothing. *unit is written even
    // then, so callers must go by the status.
    return *unit == 0.0 ? PDF_ERR_PAGE : PDF_OK;
}

// Fills the record from the dictionaries. It is attached to the page before it is complete, so a
// failure leaves a half-filled one behind, which PDF_Page__Get_Info removes. *out is set only on
// success.
long ParseRecord(PDF_Object_S* page, PDF_File_S* file, PDF_Page_Info_S** out) {
    auto* info = static_cast<PDF_Page_Info_S*>(page->info);
    if (!info) {
        info = PDF_Memory_New_Record<PDF_Page_Info_S>(file->memory);
        if (!info) return PDF_ERR_OUT_OF_MEMORY;
        page->info = info;
    }
    *info = PDF_Page_Info_S{};
    PDF_Page_Properties_S& p = info->properties;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    p.thumbnailId = PDF_Object__ID(
        PDF_Data_Object__Get_Referenced_Object(PDF_Dictionary__Get_Value(dictionary, "Thumb")));
    // PDF_Page__Get_Rotation would not do here: the record is already attached, so it would return
    // the field just reset instead of reading Rotate.
    p.rotation = RotationCode(page);
    long status = UserUnitOf(dictionary, &p.userUnit);
    if (status != PDF_OK) return status;
    status = PDF_Page__Get_Page_Rect(page, p.rect);
    // A missing or damaged box does not fail the whole record. The rect then stays at the zeros
    // PDF_Page__Get_Page_Rect starts with, and width and height come out as 0.
    if (status != PDF_OK && status != PDF_ERR_NO_OBJECT && status != PDF_ERR_PAGE) return status;
    // User space has 72 units to the inch, so the sizes are in inches: 612 wide gives 8.5 with a
    // UserUnit of 1, and 17 with 2.
    p.width = std::fabs(p.rect[2] - p.rect[0]) * p.userUnit / 72.0;
    p.height = std::fabs(p.rect[3] - p.rect[1]) * p.userUnit / 72.0;
    status = PdfPageResourcesInForce(page, &info->resources);
    if (status != PDF_OK) return status;
    // Borrowed from the page dictionary and not followed, so it may be a reference. It must be
    // renewed whenever Contents is replaced.
    info->contents = PDF_Dictionary__Get_Value(dictionary, "Contents");
    // No Resources anywhere up the tree is accepted; the counts then keep their reset values.
    if (info->resources) {
        status = PdfPageCountResources(info->resources, &p);
        if (status != PDF_OK) return status;
    }
    p.changeable = PdfPageChangeable(info->contents);
    *out = info;
    return PDF_OK;
}

}  // namespace

long PdfPageResourcesInForce(PDF_Object_S* page, PDF_Dictionary_S** resources) {
    *resources = nullptr;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    if (PDF_Data_Object_S* own = PDF_Dictionary__Get_Value(dictionary, "Resources")) {
        *resources = static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(own, PDF_DATA_DICTIONARY));
        // The page's own entry decides. If it is no dictionary the page is damaged, and the search
        // does not fall back to the parents.
        return *resources ? PDF_OK : PDF_ERR_PAGE;
    }
    // Up the tree the first Resources that is a dictionary counts; others are passed over.
    ParentChain chain(page);
    // The walk starts at the page but moves up before it reads, so the page's own entry is not
    // looked at twice.
    PDF_Dictionary_S* node = dictionary;
    for (;;) {
        long status = chain.Up(&node);
        // Reaching the top without a dictionary gives PDF_OK and null resources.
        if (status != PDF_OK || !node) return status;
        *resources = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Dictionary__Get_Value(node, "Resources"), PDF_DATA_DICTIONARY));
        if (*resources) return PDF_OK;
    }
}

// On success the page takes over the resources value, while contents is only referred to. The
// corners are stored as given; ordering them is left to ReadBox.
long PDF_Page__New(PDF_Object_S** page, PDF_File_S* file, double x1, double y1, double x2,
                   double y2, PDF_Data_Object_S* resources, PDF_Object_S* contents,
                   double userUnit) {
    if (!page || !file) return PDF_ERR_ARGUMENT;
    *page = nullptr;
    PDF_Dictionary_S* dictionary = nullptr;
    long status = PDF_Dictionary__New(&dictionary, file);
    if (status != PDF_OK) return status;
    PDF_Array_S* box = nullptr;
    status = PDF_Dictionary__Add_Name(dictionary, file, "Type", "Page");
    if (status == PDF_OK) status = PDF_Array__New(&box, file);
    // After the first failure the remaining numbers are skipped, and the array is released further
    // down.
    for (double v : {x1, y1, x2, y2})
        if (status == PDF_OK) status = PDF_Array__Add_Number(box, file, 3, v);
    if (status == PDF_OK) {
        PDF_Data_Object_S* value = nullptr;
        status = PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, box);
        if (status == PDF_OK) {
            // The value owns the array from here on. Without clearing box, the release below would
            // free it a second time.
            box = nullptr;
            status = PDF_Dictionary__Add_Data(dictionary, file, "MediaBox", value);
            if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        }
    }
    if (box) PDF_Array__Delete(&box, file, PDF_DELETE_RELEASE);
    // Remembers whether the dictionary has taken the value, because only then must the failure
    // path take it out again.
    bool holdsResources = false;
    if (status == PDF_OK && resources) {
        status = PDF_Dictionary__Add_Data(dictionary, file, "Resources", resources);
        holdsResources = status == PDF_OK;
    }
    if (status == PDF_OK && contents)
        status = PDF_Dictionary__Add_Reference(dictionary, file, "Contents", contents);
    // A missing UserUnit reads back as 1.0 in UserUnitOf, so the default need not be written.
    if (status == PDF_OK && userUnit != 1.0)
        status = PDF_Dictionary__Add_Number(dictionary, file, "UserUnit", 10, userUnit);
    PDF_Data_Object_S* value = nullptr;
    if (status == PDF_OK)
        status = PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, dictionary);
    if (status == PDF_OK) {
        status = PDF_Object__New(page, file, value, 0, 0, PDF_OBJECT_PAGE);
        if (status == PDF_OK) return PDF_OK;
        value->data = nullptr;  // the dictionary is released below
        PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    }
    // On failure the resources stay the caller's.
    if (holdsResources)
        PDF_Dictionary__Delete_Entry(dictionary, file, "Resources", PDF_DELETE_KEEP);
    // Must follow the removal of Resources with PDF_DELETE_KEEP, or the release would take the
    // caller's value along.
    PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE);
    return status;
}

// Writes only the page's side of the link; the parent's Kids is not touched here.
long PDF_Page__Set_Parent(PDF_Object_S* page, PDF_File_S* file, PDF_Object_S* parent) {
    if (!page || !file || !parent) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    // Inherited entries may change with the parent.
    PDF_Page__Delete_Info(page, file);
    return PDF_Dictionary__Add_Reference(dictionary, file, "Parent", parent);
}

// The record belongs to the page. Don't hold the pointer across a call that drops it, such as
// PDF_Page__Set_Parent or PDF_Page__Set_Rotation.
long PDF_Page__Get_Info(PDF_Object_S* page, PDF_File_S* file, PDF_Page_Info_S** info) {
    if (!page || !file || !info) return PDF_ERR_ARGUMENT;
    *info = nullptr;
    if (page->info && PdfPageDictionary(page)) {
        *info = static_cast<PDF_Page_Info_S*>(page->info);
        return PDF_OK;
    }
    long status = ParseRecord(page, file, info);
    // Otherwise the half-filled record would pass for a finished one on the next call, and in
    // getters that read page->info directly.
    if (status != PDF_OK) PDF_Page__Delete_Info(page, file);
    return status;
}

// Hands out a copy, which stays usable after the record is dropped. On failure the caller gets
// reset properties.
long PDF_Page__Get_Properties(PDF_Object_S* page, PDF_File_S* file,
                              PDF_Page_Properties_S* properties) {
    if (!properties) return PDF_ERR_ARGUMENT;
    *properties = PDF_Page_Properties_S{};
    PDF_Page_Info_S* info = nullptr;
    long status = PDF_Page__Get_Info(page, file, &info);
    if (status == PDF_OK) *properties = info->properties;
    return status;
}

long PDF_Page__Delete_Info(PDF_Object_S* page, PDF_File_S* file) {
    if (!page || !file) return PDF_ERR_ARGUMENT;
    if (!page->info) return PDF_OK;
    // Frees the record alone; the resources and contents it points to belong to the dictionaries.
    return PDF_Memory_Free(file->memory, &page->info);
}

long PDF_Page__Get_Page_Rect(PDF_Object_S* page, double rect[4]) {
    if (!page || !rect) return PDF_ERR_ARGUMENT;
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    PDF_Data_Object_S* found = nullptr;
    long status = PdfPageFindInherited(page, "MediaBox", &found);
    if (status != PDF_OK) return status;
    auto* media =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(found, PDF_DATA_ARRAY));
    // A MediaBox that is no array counts as missing, while an array without four numbers is
    // PDF_ERR_PAGE.
    if (!media) return PDF_ERR_NO_OBJECT;
    double box[4];
    status = ReadBox(media, box);
    if (status != PDF_OK) return status;
    // A CropBox that is no box crops nothing.
    double c[4];
    if (PDF_Array_S* crop = InheritedBox(page, "CropBox"); crop && ReadBox(crop, c) == PDF_OK) {
        // The visible area is the overlap of both boxes: media 0 0 612 792 with crop 10 10 700 500
        // gives 10 10 612 500.
        box[0] = std::fmax(box[0], c[0]);
        box[1] = std::fmax(box[1], c[1]);
        box[2] = std::fmin(box[2], c[2]);
        box[3] = std::fmin(box[3], c[3]);
        // Boxes that do not overlap leave no page: a crop from x 700 to 800 on a 612 wide sheet
        // gives a left edge of 700 and a right edge of 612.
        if (box[0] >= box[2] || box[1] >= box[3]) return PDF_ERR_PAGE;
    }
    // Copied last, so that every failure leaves rect at zeros.
    for (int i = 0; i < 4; ++i) rect[i] = box[i];
    return PDF_OK;
}

long PDF_Page__Get_User_Unit(PDF_Object_S* page, double* unit) {
    if (!page || !unit) return PDF_ERR_ARGUMENT;
    if (auto* info = static_cast<PDF_Page_Info_S*>(page->info)) {
        *unit = info->properties.userUnit;
        return PDF_OK;
    }
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    return UserUnitOf(dictionary, unit);
}

// Returns quarter turns from 0 to 3, or 4 when the angle is no multiple of 90, so check the range
// before using it as an index.
uint8_t PDF_Page__Get_Rotation(PDF_Object_S* page) {
    if (!page) return 0;
    if (auto* info = static_cast<PDF_Page_Info_S*>(page->info)) return info->properties.rotation;
    return RotationCode(page);
}

long PDF_Page__Set_Rotation(PDF_Object_S* page, PDF_File_S* file, uint8_t code) {
    if (!page || !file) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    // The 4 that PDF_Page__Get_Rotation may return cannot be written back. The test comes before
    // the record is dropped, so a refused code changes nothing.
    if (code > 3) return PDF_ERR_PAGE_ROTATION;
    PDF_Page__Delete_Info(page, file);
    if (code == 0)
        return PDF_Dictionary__Delete_Entry(dictionary, file, "Rotate", PDF_DELETE_RELEASE);
    return PDF_Dictionary__Add_Number(dictionary, file, "Rotate", 0, 90.0 * code);
}

PDF_Array_S* PDF_Page__Get_MediaBox(PDF_Object_S* page) { return InheritedBox(page, "MediaBox"); }

PDF_Array_S* PDF_Page__Get_CropBox(PDF_Object_S* page) { return InheritedBox(page, "CropBox"); }

// Gives the target the source's rect in force, already cut by its CropBox, rather than a copy of
// the raw MediaBox entry. It also leaves a parsed record on the source.
long PDF_Page__Copy_Mediabox(PDF_Object_S* target, PDF_Object_S* source, PDF_File_S* file) {
    if (!target || !source || !file) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(target);
    if (!dictionary) return PDF_ERR_PAGE;
    // Only an entry of the target's own counts; a MediaBox it merely inherits does not stop the
    // copy.
    if (PDF_Dictionary__Get_Value(dictionary, "MediaBox")) return PDF_OK;
    PDF_Page_Info_S* info = nullptr;
    long status = PDF_Page__Get_Info(source, file, &info);
    if (status != PDF_OK) return status;
    PDF_Array_S* box = nullptr;
    status = PDF_Array__New(&box, file);
    for (int i = 0; i < 4 && status == PDF_OK; ++i)
        status = PDF_Array__Add_Number(box, file, 3, info->properties.rect[i]);
    PDF_Data_Object_S* value = nullptr;
    if (status == PDF_OK) status = PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, box);
    if (status != PDF_OK) {
        // The array is still unowned at this point. Once wrapped it goes with the value, so the
        // later failure path deletes only that.
        if (box) PDF_Array__Delete(&box, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Dictionary__Add_Data(dictionary, file, "MediaBox", value);
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    PDF_Page__Delete_Info(target, file);
    return status;
}

// Searches the resources first, then Contents. 0 also covers a page or Resources that cannot be
// read, so it does not prove the object unused.
int PDF_Page__Uses_Object(PDF_Object_S* page, uint64_t objectId, bool inherit) {
    if (!page || objectId == 0) return 0;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return 0;
    PDF_Dictionary_S* resources = nullptr;
    if (auto* info = static_cast<PDF_Page_Info_S*>(page->info)) {
        resources = info->resources;
    } else if (inherit) {
        if (PdfPageResourcesInForce(page, &resources) != PDF_OK) return 0;
    } else if (PDF_Data_Object_S* own = PDF_Dictionary__Get_Value(dictionary, "Resources")) {
        resources = static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(own, PDF_DATA_DICTIONARY));
        if (!resources) return 0;
    }
    if (resources && PDF_Dictionary__References_Object(resources, objectId, true, false)) return 1;
    PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(dictionary, "Contents");
    return contents && PDF_Data_Object__References_Object(contents, objectId, true, false) ? 1 : 0;
}

long PDF_Dictionary__Create_Dict_Empty_Stream_Contents(PDF_Data_Object_S** contents,
                                                       PDF_Object_S* page, PDF_File_S* file) {
    if (!contents || !page || !file) return PDF_ERR_ARGUMENT;
    *contents = nullptr;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    PDF_Object_S* stream = nullptr;
    long status = PdfPageNewStreamObject(&stream, file, nullptr, 0);
    if (status != PDF_OK) return status;
    // Registered before the page refers to it. Until this succeeds the stream belongs to this
    // function, which therefore deletes it on failure.
    status = PDF_Xref_Trailer__Add_Object(file->mainSection, file, stream);
    if (status != PDF_OK) {
        PDF_Object__Delete(&stream, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Dictionary__Add_Reference(dictionary, file, "Contents", stream);
    // The stream already stands in the main section by now, so it is not deleted here.
    if (status != PDF_OK) return status;
    *contents = PDF_Dictionary__Get_Value(dictionary, "Contents");
    // Only these two fields depend on Contents, so the record is brought up to date in place
    // instead of being dropped and parsed again.
    if (auto* info = static_cast<PDF_Page_Info_S*>(page->info)) {
        info->contents = *contents;
        info->properties.changeable = PdfPageChangeable(*contents);
    }
    return PDF_OK;
}

// Wraps the stream in a value and the value in an object. Each failure releases the outermost
// wrapper made so far, since that one owns the rest. With length 0 bytes is not read and may be
// null.
long PdfPageNewStreamObject(PDF_Object_S** out, PDF_File_S* file, const unsigned char* bytes,
                            uint64_t length) {
    *out = nullptr;
    PDF_Stream_S* stream = nullptr;
    long status = PDF_Stream__New_Empty(&stream, file);
    if (status != PDF_OK) return status;
    if (length) status = PDF_Stream__Set_Stream(stream, bytes, length);
    PDF_Data_Object_S* value = nullptr;
    if (status == PDF_OK) status = PDF_Data_Object__New(&value, file, PDF_DATA_STREAM, stream);
    if (status != PDF_OK) {
        PDF_Stream__Delete(&stream, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Object__New(out, file, value, 0, 0, PDF_OBJECT_STREAM);
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

// Fonts are counted only after XObjects succeed, so a failure can leave the properties partly
// filled.
long PdfPageCountResources(PDF_Dictionary_S* resources, PDF_Page_Properties_S* properties) {
    long status = PDF_Resources__Number_Of_XObjects(resources, &properties->imageCount,
                                                    &properties->formCount);
    return status != PDF_OK ? status
                            : PDF_Resources__Number_Of_Fonts(resources, &properties->fontCount);
}

// A page without Contents is reported as not changeable.
uint8_t PdfPageChangeable(PDF_Data_Object_S* contents) {
    return contents ? static_cast<uint8_t>(PDF_Content_Stream__Changeable(contents)) : 0;
}
