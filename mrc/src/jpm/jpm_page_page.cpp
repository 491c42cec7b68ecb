// Page box: its sub-box index (one header, one locator, layout objects and
// metadata) and the page-level queries.
#include "jpm/jpm_object.h"
#include "jpm/jpm_page_box_index.h"
#include "mrc/jpm.h"

namespace {

using mrc::jpm::BoxIndex;
using mrc::jpm::GetMetaCount;
using mrc::jpm::GetMiscBox;
using mrc::jpm::GetMiscCount;
using mrc::jpm::GetSlotBox;
using mrc::jpm::Overflow;
using mrc::jpm::SlotSpec;

// These are the types given to the lookups, while counts go by MetaKind. Wherever the two are
// passed together they must name the same sort of box, or a count will not fit its getter.
constexpr uint64_t kUuid = JPM_BOX_TYPE('u', 'u', 'i', 'd');
constexpr uint64_t kUinf = JPM_BOX_TYPE('u', 'i', 'n', 'f');
constexpr uint64_t kXml = JPM_BOX_TYPE('x', 'm', 'l', ' ');
constexpr uint64_t kLbl = JPM_BOX_TYPE('l', 'b', 'l', ' ');
constexpr uint64_t kJp2i = JPM_BOX_TYPE('j', 'p', '2', 'i');

// The values are subscripts into kPageSlots, so both must keep the same order.
enum PageSlot { kPhdr, kPpcl, kRes, kBclr };
// A second 'phdr' or 'ppcl' makes the index fail, and with it the getters that need the index. A
// second 'res ' or 'bclr' is skipped: the first one stays, and the later one does not appear among
// the misc boxes either.
constexpr SlotSpec kPageSlots[] = {
    {JPM_BOX_TYPE('p', 'h', 'd', 'r'), 1, Overflow::kFail, JPM_ERROR_BOX_SECOND_PHDR},
    {JPM_BOX_TYPE('p', 'p', 'c', 'l'), 1, Overflow::kFail, JPM_ERROR_BOX_SECOND_PPCL},
    {JPM_BOX_TYPE('r', 'e', 's', ' '), 1, Overflow::kIgnore, 0},
    {JPM_BOX_TYPE('b', 'c', 'l', 'r'), 1, Overflow::kIgnore, 0},
};
// The 4 must match the number of rows above. 'lobj' boxes go to the list, and metadata includes
// 'jp2i'; types that fit nowhere end up in misc.
constexpr mrc::jpm::IndexSpec kPageIndex = {kPageSlots, 4, JPM_BOX_TYPE('l', 'o', 'b', 'j'), true,
                                            true};

long Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, BoxIndex** index) {
    return mrc::jpm::GetIndex(box, memory, readData, kPageIndex, index);
}

// Lets the shared colourspace and coder flag helpers walk the page's layout objects through the
// index.
constexpr mrc::jpm::ChildList kLayouts = {JPM_Box_page_Get_lobj_Num, JPM_Box_page_Get_lobj};

// Where the n-th metadata box of a kind lies among all sub-boxes.
long MetaPosition(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                  mrc::jpm::MetaKind kind, uint64_t type, uint64_t n, uint64_t* position) {
    if (box == nullptr || position == nullptr) return 0;
    uint64_t count = 0;
    // Counting first turns an n that is too large into JPM_ERROR_INDEX. For sub-boxes 'phdr', 'xml
    // ', 'lobj', 'xml ', asking for the 'xml ' box with n = 1 gives position 3.
    if (long status = GetMetaCount(box, memory, readData, kPageIndex, kind, &count)) return status;
    if (n >= count) return JPM_ERROR_INDEX;
    return JPM_Box_Get_Sub_Box_Index(box, memory, readData, n, type, position);
}

}  // namespace

// A page without a header gives null with status 0, so callers must test the box as well as the
// status. The other three slot getters behave alike.
long JPM_Box_page_Get_phdr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return GetSlotBox(box, memory, read_data, kPageIndex, kPhdr, sub);
}
long JPM_Box_page_Get_ppcl(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return GetSlotBox(box, memory, read_data, kPageIndex, kPpcl, sub);
}
long JPM_Box_page_Get_res_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return GetSlotBox(box, memory, read_data, kPageIndex, kRes, sub);
}
long JPM_Box_page_Get_bclr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return GetSlotBox(box, memory, read_data, kPageIndex, kBclr, sub);
}

// Counts the 'lobj' boxes really found in the page. The NLobj field of the page header is not
// consulted, so the two numbers can differ.
long JPM_Box_page_Get_lobj_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    if (box == nullptr || count == nullptr) return 0;
    BoxIndex* index = nullptr;
    if (long status = Index(box, memory, read_data, &index)) return status;
    *count = index->listCount;
    return 0;
}

// i counts 'lobj' boxes only, in file order. Beyond the last one the status is JPM_ERROR_INDEX and
// *sub is left as it was.
long JPM_Box_page_Get_lobj(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t i, JPM_Box_S** sub) {
    if (box == nullptr || sub == nullptr) return 0;
    BoxIndex* index = nullptr;
    if (long status = Index(box, memory, read_data, &index)) return status;
    return mrc::jpm::GetListEntry(index->list, index->listCount, i, sub);
}

// Each line defines a count and an n-th box getter. The uuid pair includes IPTC boxes: if the
// second of two 'uuid' boxes is IPTC, it is both uuid number 1 and iptc number 0.
JPM_INDEXED_METADATA_GETTERS(page, kPageIndex, uuid, kMetaUuid, kUuid)
JPM_INDEXED_METADATA_GETTERS(page, kPageIndex, uinf, kMetaUinf, kUinf)
JPM_INDEXED_METADATA_GETTERS(page, kPageIndex, xml_, kMetaXml, kXml)
JPM_INDEXED_METADATA_GETTERS(page, kPageIndex, lbl_, kMetaLbl, kLbl)
JPM_INDEXED_METADATA_GETTERS(page, kPageIndex, jp2i, kMetaJp2i, kJp2i)
JPM_INDEXED_METADATA_GETTERS(page, kPageIndex, iptc, kMetaIptc, JPM_BOX_TYPE_UUID_IPTC)

#define PAGE_METADATA_INDEX(name, kind, type)                                           \
    long JPM_Box_page_Get_##name##_Index(JPM_Box_S* box, JPM_Memory_S* memory,          \
                                         JPM_Read_Data_S* read_data, uint64_t n,        \
                                         uint64_t* position) {                          \
        return MetaPosition(box, memory, read_data, mrc::jpm::kind, type, n, position); \
    }
PAGE_METADATA_INDEX(uuid, kMetaUuid, kUuid)
PAGE_METADATA_INDEX(xml_, kMetaXml, kXml)
PAGE_METADATA_INDEX(lbl_, kMetaLbl, kLbl)
PAGE_METADATA_INDEX(jp2i, kMetaJp2i, kJp2i)
PAGE_METADATA_INDEX(iptc, kMetaIptc, JPM_BOX_TYPE_UUID_IPTC)
#undef PAGE_METADATA_INDEX

long JPM_Box_page_Get_misc_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    // Misc boxes are those that are neither slot types, layout objects nor metadata.
    return GetMiscCount(box, memory, read_data, kPageIndex, count);
}

long JPM_Box_page_Get_misc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t i, JPM_Box_S** sub) {
    return GetMiscBox(box, memory, read_data, kPageIndex, i, sub);
}

// Has to be called when the page's sub-boxes change, as the getters otherwise keep answering from
// the old index. It only sets the flag; the next getter does the rebuild.
long JPM_Box_page_Altered(JPM_Box_S* box) { return mrc::jpm::MarkIndexAltered(box); }

// Accepts any page. A second 'phdr' or 'ppcl' comes to light only when the index is built.
long JPM_Box_page_Check(JPM_Box_S*, JPM_Memory_S*, JPM_Read_Data_S*) { return 0; }

long JPM_Box_page_Get_Colourspace(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  long* colourspace) {
    // Returns 0 without writing *colourspace when an argument is null, so callers should give it a
    // starting value.
    if (box == nullptr || memory == nullptr || colourspace == nullptr) return 0;
    return mrc::jpm::JoinChildColourspaces(box, memory, read_data, kLayouts,
                                           JPM_Box_lobj_Get_Colourspace, colourspace);
}

long JPM_Box_page_Get_Coder_Flags(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  uint64_t* mask_flags, uint64_t* image_flags) {
    // Both outputs are needed; if either is null, neither is filled.
    if (box == nullptr || mask_flags == nullptr || image_flags == nullptr) return 0;
    return mrc::jpm::AddChildCoderFlags(box, memory, read_data, kLayouts,
                                        JPM_Box_lobj_Get_Coder_Flags, mask_flags, image_flags);
}

// Answers the properties that come from the page's contents. Width, height, layout object count
// and quarter turns are answered from the header by JPM_Box_phdr_Get_Property; here they fall to
// the default, which returns 0 and leaves *value alone.
long JPM_Box_page_Get_Property(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               long id, uint64_t* value) {
    if (box == nullptr || value == nullptr) return 0;
    switch (id) {
        case JPM_PAGE_PROPERTY_COLOURSPACE:
        case JPM_PAGE_PROPERTY_BITS_PER_SAMPLE: {
            // Grey is the starting value: with null memory the call below returns 0 without
            // writing, and the page then counts as grey with 8 bits.
            long space = JPM_COLOURSPACE_GREY;
            if (long status = JPM_Box_page_Get_Colourspace(box, memory, read_data, &space))
                return status;
            // Bits per sample follow from the colourspace alone: 1 for bitonal, 8 for any other.
            // The figure is per sample, so colour pages give 8 too.
            if (id == JPM_PAGE_PROPERTY_COLOURSPACE)
                *value = static_cast<uint64_t>(space);
            else
                *value = space == JPM_COLOURSPACE_BITONAL ? 1 : 8;
            return 0;
        }
        case JPM_PAGE_PROPERTY_SIZE: {
            // A local takes the size first, so *value changes only on success.
            uint64_t size = 0;
            if (long status = JPM_Box_page_Get_Size(box, memory, read_data, &size)) return status;
            *value = size;
            return 0;
        }
        case JPM_PAGE_PROPERTY_LABELS:
            return GetMetaCount(box, memory, read_data, kPageIndex, mrc::jpm::kMetaLbl, value);
        case JPM_PAGE_PROPERTY_XML:
            return GetMetaCount(box, memory, read_data, kPageIndex, mrc::jpm::kMetaXml, value);
        // This count includes the IPTC boxes, which are also counted by themselves below: three
        // 'uuid' boxes with one IPTC among them give 3 here and 1 there.
        case JPM_PAGE_PROPERTY_UUID:
            return GetMetaCount(box, memory, read_data, kPageIndex, mrc::jpm::kMetaUuid, value);
        case JPM_PAGE_PROPERTY_IPR:
            return GetMetaCount(box, memory, read_data, kPageIndex, mrc::jpm::kMetaJp2i, value);
        case JPM_PAGE_PROPERTY_IPTC:
            return GetMetaCount(box, memory, read_data, kPageIndex, mrc::jpm::kMetaIptc, value);
        default:
            return 0;
    }
}
