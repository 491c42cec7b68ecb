// Layout Object box: its sub-box index (a header and up to two objects) and
// the walks over its objects.
#include <algorithm>

#include "jpm/jpm_object.h"
#include "jpm/jpm_page_box_index.h"
#include "mrc/jpm.h"
#include "runtime/memory_helpers.h"

namespace {

using mrc::jpm::BoxIndex;
using mrc::jpm::GetMiscBox;
using mrc::jpm::GetMiscCount;
using mrc::jpm::GetSlotBox;
using mrc::jpm::Overflow;
using mrc::jpm::SlotSpec;

// These values index kLobjSlots and the slots of the built index, so the two lists must keep the
// same order.
enum LobjSlot { kLhdr, kObjc };
// Room for one header and two objects. A further header is dropped, while a third object goes to
// the miscellaneous boxes, so it can still be reached there but is not counted or walked as an
// object.
constexpr SlotSpec kLobjSlots[] = {
    {JPM_BOX_TYPE('l', 'h', 'd', 'r'), 1, Overflow::kIgnore, 0},
    {JPM_BOX_TYPE('o', 'b', 'j', 'c'), 2, Overflow::kToMisc, 0},
};
constexpr mrc::jpm::IndexSpec kLobjIndex = {kLobjSlots, 2, 0, true, false};

constexpr unsigned char kLargestStyle = 3;

// The count and fetch functions that the shared walks at the end need to visit a layout's objects,
// which keeps those walks free of anything specific to this box type.
constexpr mrc::jpm::ChildList kObjects = {JPM_Box_lobj_Get_objc_Num, JPM_Box_lobj_Get_objc};

long Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, BoxIndex** index) {
    return mrc::jpm::GetIndex(box, memory, readData, kLobjIndex, index);
}

// Largest of `current` and `size` * numerator / denominator.
uint64_t Larger(uint64_t current, uint64_t size, uint16_t numerator, uint16_t denominator) {
    // Sizes are 32-bit fields and factors 16-bit: the product fits.
    return std::max(current, size * numerator / denominator);
}

}  // namespace

// A missing header can show up as a null sub-box with a zero status, so callers must test the
// pointer as well as the status.
long JPM_Box_lobj_Get_lhdr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return GetSlotBox(box, memory, read_data, kLobjIndex, kLhdr, sub);
}

// Counts the filled object slots, so the result is at most 2 however many objects the box
// contains. With a null box or count it returns 0 and writes nothing.
long JPM_Box_lobj_Get_objc_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    if (box == nullptr || count == nullptr) return 0;
    BoxIndex* index = nullptr;
    if (long status = Index(box, memory, read_data, &index)) return status;
    *count = index->slotFilled[kObjc];
    return 0;
}

long JPM_Box_lobj_Get_objc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t i, JPM_Box_S** sub) {
    if (box == nullptr || sub == nullptr) return 0;
    BoxIndex* index = nullptr;
    if (long status = Index(box, memory, read_data, &index)) return status;
    return mrc::jpm::GetListEntry(index->slot[kObjc], index->slotFilled[kObjc], i, sub);
}

JPM_INDEXED_METADATA_GETTERS(lobj, kLobjIndex, uuid, kMetaUuid, JPM_BOX_TYPE('u', 'u', 'i', 'd'))
JPM_INDEXED_METADATA_GETTERS(lobj, kLobjIndex, uinf, kMetaUinf, JPM_BOX_TYPE('u', 'i', 'n', 'f'))
JPM_INDEXED_METADATA_GETTERS(lobj, kLobjIndex, xml_, kMetaXml, JPM_BOX_TYPE('x', 'm', 'l', ' '))
JPM_INDEXED_METADATA_GETTERS(lobj, kLobjIndex, lbl_, kMetaLbl, JPM_BOX_TYPE('l', 'b', 'l', ' '))

long JPM_Box_lobj_Get_misc_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    return GetMiscCount(box, memory, read_data, kLobjIndex, count);
}

long JPM_Box_lobj_Get_misc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t i, JPM_Box_S** sub) {
    return GetMiscBox(box, memory, read_data, kLobjIndex, i, sub);
}

long JPM_Box_lobj_Altered(JPM_Box_S* box) { return mrc::jpm::MarkIndexAltered(box); }

// Needs a header but no objects, and marks the box as checked just after that test has passed.
long JPM_Box_lobj_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    uint64_t subBoxes = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, read_data, &subBoxes)) return status;
    // Without read data, a box that has no sub-boxes yet is let through, but it is not marked as
    // checked, so a later check looks again.
    if (read_data == nullptr && subBoxes == 0) return 0;
    JPM_Box_S* lhdr = nullptr;
    if (long status = JPM_Box_lobj_Get_lhdr(box, memory, read_data, &lhdr)) return status;
    if (lhdr == nullptr) return JPM_ERROR_BOX_LOBJ_NO_LHDR;
    return JPM_Box_Set_Checked(box, 1);
}

long JPM_Box_lobj_Get_Colourspace(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  long* colourspace) {
    if (box == nullptr || colourspace == nullptr) return 0;
    return mrc::jpm::JoinChildColourspaces(box, memory, read_data, kObjects,
                                           JPM_Box_objc_Get_Colourspace, colourspace);
}

long JPM_Box_lobj_Get_Coder_Flags(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  uint64_t* mask_flags, uint64_t* image_flags) {
    if (box == nullptr || mask_flags == nullptr || image_flags == nullptr) return 0;
    return mrc::jpm::AddChildCoderFlags(box, memory, read_data, kObjects,
                                        JPM_Box_objc_Get_Coder_Flags, mask_flags, image_flags);
}

// Finds the size at which the layout would show its objects unscaled, by applying each object's
// scale factors to the layout size and keeping the largest result. Both outputs are zeroed once
// the header is read, so after a later failure they may hold zero or a partial result.
long JPM_Box_lobj_Get_Unscaled_Width_Height(JPM_Box_S* box, JPM_Memory_S* memory,
                                            JPM_Read_Data_S* read_data, uint64_t* width,
                                            uint64_t* height) {
    if (box == nullptr || width == nullptr || height == nullptr) return 0;
    JPM_Box_S* lhdr = nullptr;
    if (long status = JPM_Box_lobj_Get_lhdr(box, memory, read_data, &lhdr)) return status;
    if (lhdr == nullptr) return JPM_ERROR_BOX_LOBJ_NO_LHDR;
    uint64_t w = 0;
    uint64_t h = 0;
    unsigned char style = 0;
    if (long status = JPM_Box_lhdr_Get_LWidth(lhdr, memory, read_data, &w)) return status;
    if (long status = JPM_Box_lhdr_Get_LHeight(lhdr, memory, read_data, &h)) return status;
    if (long status = JPM_Box_lhdr_Get_Style(lhdr, memory, read_data, &style)) return status;
    *width = 0;
    *height = 0;
    // An unknown style yields 0 x 0 with success, not an error.
    if (style > kLargestStyle) return 0;
    // Style 0 has separate mask and image objects, each with its own scale; the other styles need
    // just the first object.
    const uint64_t visits = style == 0 ? 2 : 1;
    uint64_t objects = 0;
    if (long status = JPM_Box_lobj_Get_objc_Num(box, memory, read_data, &objects)) return status;
    // Refused before the loop, since the walk below expects each object it asks for to exist.
    if (objects < visits) return JPM_ERROR_INDEX;
    for (uint64_t i = 0; i < visits; ++i) {
        JPM_Box_S* object = nullptr;
        JPM_Box_S* scal = nullptr;
        if (long status = JPM_Box_lobj_Get_objc(box, memory, read_data, i, &object)) return status;
        if (long status = JPM_Box_objc_Get_scal(object, memory, read_data, &scal)) return status;
        // Read as two fractions, s[1] / s[0] and s[3] / s[2]. An object without a scale box keeps
        // 1 / 1. With a width of 1000 and s = {1, 2, 1, 3} the candidates are 2000 and 3000, so
        // the width becomes 3000. With {4, 1, 4, 1} it is 250, so the result can be smaller than
        // the layout.
        uint16_t s[4] = {1, 1, 1, 1};
        if (scal != nullptr)
            if (long status = mrc::jpm::ReadScale(scal, memory, read_data, s)) return status;
        // Both are divisors in Larger, so a zero must be stopped here.
        if (s[0] == 0 || s[2] == 0) return JPM_ERROR_BOX_SCALE;
        *width = Larger(Larger(*width, w, s[1], s[0]), w, s[3], s[2]);
        *height = Larger(Larger(*height, h, s[1], s[0]), h, s[3], s[2]);
    }
    return 0;
}

// Answers one question, whether the layout's id is zero. Other property ids give the value 0 with
// success, so a caller cannot tell an unknown property from a negative answer.
long JPM_Box_lobj_Get_Property(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               long id, uint64_t* value) {
    if (box == nullptr || value == nullptr) return 0;
    *value = 0;
    if (id != JPM_LAYOUT_PROPERTY_ID_ZERO) return 0;
    JPM_Box_S* lhdr = nullptr;
    if (long status = JPM_Box_lobj_Get_lhdr(box, memory, read_data, &lhdr)) return status;
    // Starting from zero makes a layout without a header report 1, just as one with id 0 does.
    // JPM_Layout_Merge_Initialise leaves layouts with id 0 out of a rendering.
    uint16_t id_value = 0;
    if (lhdr != nullptr)
        if (long status = JPM_Box_lhdr_Get_LObjID(lhdr, memory, read_data, &id_value))
            return status;
    *value = id_value == 0 ? 1 : 0;
    return 0;
}

namespace mrc::jpm {
namespace {

// Joins the colour space of one more child into a walk's result.
long JoinColourspace(long* current, long next) {
    // Bitonal counts as grey, so a bitonal mask neither decides the result nor conflicts with a
    // coloured image.
    if (next == JPM_COLOURSPACE_BITONAL) next = JPM_COLOURSPACE_GREY;
    // sRGB and CIELAB cannot be joined in either order, so this pair is an error.
    if ((*current == JPM_COLOURSPACE_SRGB && next == JPM_COLOURSPACE_CIELAB) ||
        (*current == JPM_COLOURSPACE_CIELAB && next == JPM_COLOURSPACE_SRGB))
        return JPM_ERROR_BOX_COLOURSPACES;
    // Grey gives way to whatever comes next, and after that the first other space stays. Grey,
    // sRGB, grey gives sRGB.
    if (*current == JPM_COLOURSPACE_GREY) *current = next;
    return 0;
}

}  // namespace

// Starts from grey, so a box with no children reports grey. The output is written after the last
// child has joined, so a failure or a clash leaves the caller's value alone.
long JoinChildColourspaces(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                           const ChildList& children, ColourspaceGetter childColourspace,
                           long* colourspace) {
    uint64_t count = 0;
    if (long status = children.count(box, memory, readData, &count)) return status;
    long space = JPM_COLOURSPACE_GREY;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* child = nullptr;
        long childSpace = 0;
        if (long status = children.child(box, memory, readData, i, &child)) return status;
        if (long status = childColourspace(child, memory, readData, &childSpace)) return status;
        if (long status = JoinColourspace(&space, childSpace)) return status;
    }
    *colourspace = space;
    return 0;
}

// Hands the caller's two flag words straight to each child's getter and does not clear them, so
// the caller must set their starting values. After a failure they may already hold the flags of
// earlier children.
long AddChildCoderFlags(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                        const ChildList& children, CoderFlagsGetter childCoderFlags,
                        uint64_t* maskFlags, uint64_t* imageFlags) {
    uint64_t count = 0;
    if (long status = children.count(box, memory, readData, &count)) return status;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* child = nullptr;
        if (long status = children.child(box, memory, readData, i, &child)) return status;
        if (long status = childCoderFlags(child, memory, readData, maskFlags, imageFlags))
            return status;
    }
    return 0;
}

}  // namespace mrc::jpm
