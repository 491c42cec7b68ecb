// JP2 Header and Base Colour superboxes: their sub-box indexes, component
// depths, colour spaces and checks.
#include "jpm/jpm_image_desc.h"
#include "jpm/jpm_page_box_index.h"
#include "mrc/jpm.h"
#include "runtime/data_message.h"

namespace {

using mrc::jpm::GetSlotBox;
using mrc::jpm::Overflow;
using mrc::jpm::SlotSpec;

// The values index kJp2hSlots, so both must keep the same order: kColr is 2 and 'colr' is the
// third row. A new sub-box needs a row, an enumerator and a higher count in kJp2hIndex.
enum Jp2hSlot { kIhdr, kBpcc, kColr, kPclr, kCmap, kCdef, kRes };
constexpr SlotSpec kJp2hSlots[] = {
    {JPM_BOX_TYPE('i', 'h', 'd', 'r'), 1, Overflow::kIgnore, 0},
    {JPM_BOX_TYPE('b', 'p', 'c', 'c'), 1, Overflow::kIgnore, 0},
    {JPM_BOX_TYPE('c', 'o', 'l', 'r'), 1, Overflow::kIgnore, 0},
    {JPM_BOX_TYPE('p', 'c', 'l', 'r'), 1, Overflow::kIgnore, 0},
    {JPM_BOX_TYPE('c', 'm', 'a', 'p'), 1, Overflow::kIgnore, 0},
    {JPM_BOX_TYPE('c', 'd', 'e', 'f'), 1, Overflow::kIgnore, 0},
    {JPM_BOX_TYPE('r', 'e', 's', ' '), 1, Overflow::kIgnore, 0},
};
// The 7 is the number of rows above and must change with them.
constexpr mrc::jpm::IndexSpec kJp2hIndex = {kJp2hSlots, 7, 0, false, false};

// Tied to kBclrSlots in the same way; the 3 in kBclrIndex counts its rows.
enum BclrSlot { kBcvl, kBclrColr, kBclrBpcc };
constexpr SlotSpec kBclrSlots[] = {
    {JPM_BOX_TYPE('b', 'c', 'v', 'l'), 1, Overflow::kIgnore, 0},
    {JPM_BOX_TYPE('c', 'o', 'l', 'r'), 1, Overflow::kIgnore, 0},
    {JPM_BOX_TYPE('b', 'p', 'c', 'c'), 1, Overflow::kIgnore, 0},
};
constexpr mrc::jpm::IndexSpec kBclrIndex = {kBclrSlots, 3, 0, false, false};

}  // namespace

// Makes one getter per sub-box, each differing only in name and slot. The name is pasted into the
// function's name, so res_ gives JPM_Box_jp2h_Get_res_. A missing sub-box can come back as null
// with status 0, so callers must test both.
#define JP2H_GETTER(name, slot)                                                                    \
    long JPM_Box_jp2h_Get_##name(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data, \
                                 JPM_Box_S** sub) {                                                \
        return GetSlotBox(box, memory, read_data, kJp2hIndex, slot, sub);                          \
    }
JP2H_GETTER(ihdr, kIhdr)
JP2H_GETTER(bpcc, kBpcc)
JP2H_GETTER(colr, kColr)
JP2H_GETTER(pclr, kPclr)
JP2H_GETTER(cmap, kCmap)
JP2H_GETTER(cdef, kCdef)
JP2H_GETTER(res_, kRes)
#undef JP2H_GETTER

long JPM_Box_bclr_Get_bcvl(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    // As with the 'jp2h' getters, status 0 does not mean the box was found; the functions below
    // test the pointer before they use it.
    return GetSlotBox(box, memory, read_data, kBclrIndex, kBcvl, sub);
}
long JPM_Box_bclr_Get_colr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return GetSlotBox(box, memory, read_data, kBclrIndex, kBclrColr, sub);
}
long JPM_Box_bclr_Get_bpcc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return GetSlotBox(box, memory, read_data, kBclrIndex, kBclrBpcc, sub);
}

long JPM_Box_jp2h_Altered(JPM_Box_S* box) { return mrc::jpm::MarkIndexAltered(box); }
long JPM_Box_bclr_Altered(JPM_Box_S* box) { return mrc::jpm::MarkIndexAltered(box); }

// Accepts any header without looking at its sub-boxes. A missing image header is reported only
// once the components are counted.
long JPM_Box_jp2h_Check(JPM_Box_S*, JPM_Memory_S*, JPM_Read_Data_S*) { return 0; }

// The count comes from the image header box, so a header without one is an error here and not a
// count of 0.
long JPM_Box_jp2h_Get_Num_Components(JPM_Box_S* box, JPM_Memory_S* memory,
                                     JPM_Read_Data_S* read_data, uint16_t* count) {
    if (box == nullptr || count == nullptr) return 0;
    JPM_Box_S* ihdr = nullptr;
    if (long status = JPM_Box_jp2h_Get_ihdr(box, memory, read_data, &ihdr)) return status;
    if (ihdr == nullptr)
        return mrc::TellData(read_data, JPM_ERROR_BOX_JP2H_MISSING,
                             "a JP2 header box has no image header box to count components in");
    return JPM_Box_ihdr_Get_NC(ihdr, memory, read_data, count);
}

long JPM_Box_jp2h_Get_Component_Depth(JPM_Box_S* box, JPM_Memory_S* memory,
                                      JPM_Read_Data_S* read_data, uint64_t component, long* depth) {
    if (box == nullptr || depth == nullptr) return 0;
    uint16_t count = 0;
    // Comes first for two reasons: it gives the limit for component, and it fails when there is no
    // image header box, which is why ihdr is used below without a test for null.
    if (long status = JPM_Box_jp2h_Get_Num_Components(box, memory, read_data, &count))
        return status;
    // Components count from 0, so with three of them 2 is the last valid index.
    if (component >= count) return JPM_ERROR_INDEX;
    JPM_Box_S* ihdr = nullptr;
    JPM_Box_S* bpcc = nullptr;
    unsigned char bpc = 0;
    if (long status = JPM_Box_jp2h_Get_ihdr(box, memory, read_data, &ihdr)) return status;
    if (long status = JPM_Box_ihdr_Get_BPC(ihdr, memory, read_data, &bpc)) return status;
    // Looked up whatever the depth byte says, and it may be null. SignedDepth needs it only when
    // that byte is 255.
    if (long status = JPM_Box_jp2h_Get_bpcc(box, memory, read_data, &bpcc)) return status;
    return mrc::jpm::SignedDepth(bpcc, memory, read_data, bpc, component, depth);
}

long JPM_Box_jp2h_Get_Colourspace(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  long* colourspace) {
    if (box == nullptr || colourspace == nullptr) return 0;
    JPM_Box_S* colr = nullptr;
    if (long status = JPM_Box_jp2h_Get_colr(box, memory, read_data, &colr)) return status;
    // A local takes the result because OwnerColourspace writes grey before it can fail; the
    // caller's value changes only on success.
    long space = 0;
    if (long status = mrc::jpm::OwnerColourspace(box, false, colr, memory, read_data, &space))
        return status;
    *colourspace = space;
    return 0;
}

// Here the 'bcvl' box has the part the image header has in a 'jp2h' box: it holds both the
// component count and the common depth byte.
long JPM_Box_bclr_Get_Num_Components(JPM_Box_S* box, JPM_Memory_S* memory,
                                     JPM_Read_Data_S* read_data, uint16_t* count) {
    if (box == nullptr || count == nullptr) return 0;
    JPM_Box_S* bcvl = nullptr;
    if (long status = JPM_Box_bclr_Get_bcvl(box, memory, read_data, &bcvl)) return status;
    if (bcvl == nullptr) return JPM_ERROR_BOX_BCLR_NO_BCVL;
    return JPM_Box_bcvl_Get_NC(bcvl, memory, read_data, count);
}

long JPM_Box_bclr_Get_Component_Depth(JPM_Box_S* box, JPM_Memory_S* memory,
                                      JPM_Read_Data_S* read_data, uint64_t component, long* depth) {
    if (box == nullptr || depth == nullptr) return 0;
    uint16_t count = 0;
    // Also proves that the 'bcvl' box is there, so the depth byte can be read from it below
    // without another test.
    if (long status = JPM_Box_bclr_Get_Num_Components(box, memory, read_data, &count))
        return status;
    if (component >= count) return JPM_ERROR_INDEX;
    JPM_Box_S* bcvl = nullptr;
    JPM_Box_S* bpcc = nullptr;
    unsigned char bpc = 0;
    if (long status = JPM_Box_bclr_Get_bcvl(box, memory, read_data, &bcvl)) return status;
    if (long status = JPM_Box_bcvl_Get_BPC(bcvl, memory, read_data, &bpc)) return status;
    if (long status = JPM_Box_bclr_Get_bpcc(box, memory, read_data, &bpcc)) return status;
    return mrc::jpm::SignedDepth(bpcc, memory, read_data, bpc, component, depth);
}

long JPM_Box_bclr_Get_Colourspace(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  long* colourspace) {
    if (box == nullptr || colourspace == nullptr) return 0;
    JPM_Box_S* colr = nullptr;
    if (long status = JPM_Box_bclr_Get_colr(box, memory, read_data, &colr)) return status;
    long space = 0;
    // The true marks the owner as a base colour: YCbCr and sYCC are then reported as sRGB, and the
    // depth of a grey one is read from the 'bclr' box.
    if (long status = mrc::jpm::OwnerColourspace(box, true, colr, memory, read_data, &space))
        return status;
    *colourspace = space;
    return 0;
}

// Requires a value box and a colour box, with at least one value per colour channel. A box that
// lacks both is reported as having no 'bcvl', since that one is looked for first.
long JPM_Box_bclr_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    uint64_t subBoxes = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, read_data, &subBoxes)) return status;
    // An empty box with no read data behind it passes, but is not marked as checked, so it can be
    // looked at again once it has sub-boxes.
    if (read_data == nullptr && subBoxes == 0) return 0;
    JPM_Box_S* bcvl = nullptr;
    JPM_Box_S* colr = nullptr;
    if (long status = JPM_Box_bclr_Get_bcvl(box, memory, read_data, &bcvl)) return status;
    if (bcvl == nullptr) return JPM_ERROR_BOX_BCLR_NO_BCVL;
    if (long status = JPM_Box_bclr_Get_colr(box, memory, read_data, &colr)) return status;
    if (colr == nullptr) return JPM_ERROR_BOX_BCLR_NO_COLR;
    uint16_t values = 0;
    long channels = 0;
    if (long status = JPM_Box_bcvl_Get_NC(bcvl, memory, read_data, &values)) return status;
    if (long status = JPM_Box_colr_Get_Number_Colour_Channels(colr, memory, read_data, &channels))
        return status;
    // An sRGB 'colr' box has three channels, so one or two values are refused, while three or more
    // pass. Any beyond the channel count are accepted.
    if (values < channels) return JPM_ERROR_BOX_VALUES;
    return JPM_Box_Set_Checked(box, 1);
}
