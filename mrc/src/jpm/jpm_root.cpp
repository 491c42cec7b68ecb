// The file root's accessors, properties and validation, and the header boxes
// of a new file.
#include "jpm/jpm_page_box_index.h"
#include "jpm/jpm_root_index.h"
#include "runtime/data_message.h"

namespace {

using mrc::jpm::GetRootIndex;
using mrc::jpm::RootIndex;

// Box types and brands are both four packed characters, padded with spaces where the name is
// shorter.
constexpr uint64_t kJP = JPM_BOX_TYPE('j', 'P', ' ', ' ');
constexpr uint64_t kFtyp = JPM_BOX_TYPE('f', 't', 'y', 'p');
constexpr uint64_t kMhdr = JPM_BOX_TYPE('m', 'h', 'd', 'r');
constexpr uint64_t kBrandJpm = JPM_BOX_TYPE('j', 'p', 'm', ' ');
constexpr uint64_t kBrandJp2 = JPM_BOX_TYPE('j', 'p', '2', ' ');
constexpr uint64_t kBrandJpx = JPM_BOX_TYPE('j', 'p', 'x', ' ');
// Colourspace numbers as JPM_Box_jp2h_Get_Colourspace delivers them; PreviewProperty is their only
// user here.
constexpr long kColourspaceBitonal = 20;
constexpr long kColourspaceSrgb = 40;
constexpr long kColourspaceSycc = 50;

// Shared body of the accessors for boxes the root index holds one of. The slot is a pointer to
// member that picks the RootIndex field. An absent box is reported as success with a null result,
// so callers must test the pointer as well as the status.
long Single(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, JPM_Box_S** sub,
            JPM_Box_S* RootIndex::*slot) {
    if (box == nullptr || sub == nullptr) return 0;
    *sub = nullptr;
    // The index belongs to the root box and is only borrowed here; nothing in these helpers frees
    // it.
    RootIndex* index = nullptr;
    if (long status = GetRootIndex(box, memory, readData, &index)) return status;
    *sub = index->*slot;
    return 0;
}

// Reads the length from the index instead of walking the sub-boxes. If the index cannot be
// obtained, the count is left as the caller had it.
long ListCount(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t* count,
               mrc::jpm::RootList list) {
    if (box == nullptr || count == nullptr) return 0;
    RootIndex* index = nullptr;
    if (long status = GetRootIndex(box, memory, readData, &index)) return status;
    *count = index->listCount[list];
    return 0;
}

long ListEntry(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t n,
               JPM_Box_S** sub, mrc::jpm::RootList list) {
    if (box == nullptr || sub == nullptr) return 0;
    RootIndex* index = nullptr;
    if (long status = GetRootIndex(box, memory, readData, &index)) return status;
    // Entries are numbered from 0, so with three pages n may be 0 to 2 and 3 gives
    // JPM_ERROR_INDEX. Unlike Single, this helper does not clear the result on that path.
    if (n >= index->listCount[list]) return JPM_ERROR_INDEX;
    *sub = index->list[list][n];
    return 0;
}

// Metadata boxes of different types share one list, kRootMeta, and are counted separately by kind.
// This returns the per-kind number, not the length of the shared list.
long MetaCount(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t* count,
               mrc::jpm::RootMetaKind kind) {
    if (box == nullptr || count == nullptr) return 0;
    RootIndex* index = nullptr;
    if (long status = GetRootIndex(box, memory, readData, &index)) return status;
    *count = index->metaCount[kind];
    return 0;
}

// Fetches metadata box n among those of one type. The kind picks the counter used for the range
// check and the type drives the search, so each caller must pass a matching pair; a mismatch would
// check n against the wrong count.
long Meta(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t n,
          JPM_Box_S** sub, mrc::jpm::RootMetaKind kind, uint64_t type) {
    if (box == nullptr || sub == nullptr) return 0;
    RootIndex* index = nullptr;
    if (long status = GetRootIndex(box, memory, readData, &index)) return status;
    // The bound is the count for this kind, which may be smaller than the shared list: with two
    // uuid boxes among five metadata boxes, n = 2 is already out of range.
    if (n >= index->metaCount[kind]) return JPM_ERROR_INDEX;
    *sub = nullptr;
    // The whole mixed list is handed over together with the type, since n counts only boxes of
    // that type and is not a position in the list.
    return mrc::jpm::GetMetadata(index->list[mrc::jpm::kRootMeta],
                                 index->listCount[mrc::jpm::kRootMeta], memory, readData, type, n,
                                 sub);
}

// Gives the position of a metadata box among the root's direct sub-boxes, rather than the box
// itself. The range check uses the index, but the position comes from a search of the root by
// type, in the same numbering that JPM_Box_Get_Sub_Box takes. As in Meta, kind and type must
// match.
long MetaIndex(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t n,
               uint64_t* position, mrc::jpm::RootMetaKind kind, uint64_t type) {
    if (box == nullptr || position == nullptr) return 0;
    RootIndex* index = nullptr;
    if (long status = GetRootIndex(box, memory, readData, &index)) return status;
    if (n >= index->metaCount[kind]) return JPM_ERROR_INDEX;
    return JPM_Box_Get_Sub_Box_Index(box, memory, readData, n, type, position);
}

// Answers the four preview properties from the JP2 header box. The caller must already have found
// that box and must pass one of those four ids, because any id that is not colourspace, bits or
// width ends up reading the height.
long PreviewProperty(JPM_Box_S* jp2h, JPM_Memory_S* memory, JPM_Read_Data_S* readData, long id,
                     uint64_t* value) {
    long colourspace = 0;
    // Only these two properties depend on the colourspace, so a failure to read it cannot block a
    // width or height query.
    if (id == JPM_ROOT_PROPERTY_PREVIEW_COLOURSPACE || id == JPM_ROOT_PROPERTY_PREVIEW_BITS)
        if (long status = JPM_Box_jp2h_Get_Colourspace(jp2h, memory, readData, &colourspace))
            return status;
    // The sYCC value 50 is reported as the sRGB value 40; any other value passes through
    // unchanged.
    if (id == JPM_ROOT_PROPERTY_PREVIEW_COLOURSPACE) {
        *value =
            static_cast<uint64_t>(colourspace == kColourspaceSycc ? kColourspaceSrgb : colourspace);
        return 0;
    }
    // The depth is derived from the colourspace, not read from the image header: 20 gives 1 bit
    // and everything else gives 8.
    if (id == JPM_ROOT_PROPERTY_PREVIEW_BITS) {
        *value = colourspace == kColourspaceBitonal ? 1 : 8;
        return 0;
    }
    JPM_Box_S* ihdr = nullptr;
    if (long status = JPM_Box_jp2h_Get_ihdr(jp2h, memory, readData, &ihdr)) return status;
    // The lookup can succeed with a null box, so this case needs its own error before the size is
    // read.
    if (ihdr == nullptr)
        return mrc::TellData(readData, JPM_ERROR_BOX_JP2H_MISSING,
                             "the preview's JP2 header box has no image header box");
    // The size goes through a local so that a failed read leaves the caller's value alone.
    uint64_t size = 0;
    long status = id == JPM_ROOT_PROPERTY_PREVIEW_WIDTH
                      ? JPM_Box_ihdr_Get_Width(ihdr, memory, readData, &size)
                      : JPM_Box_ihdr_Get_Height(ihdr, memory, readData, &size);
    if (status == 0) *value = size;
    return status;
}

}  // namespace

// This and the next three accessors differ only in the index field they name. Each returns 0 with
// a null box when the file has no such box.
long JPM_Box_file_Get_mhdr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return Single(box, memory, read_data, sub, &RootIndex::mhdr);
}
long JPM_Box_file_Get_ftyp(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return Single(box, memory, read_data, sub, &RootIndex::ftyp);
}
long JPM_Box_file_Get_dtbl(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return Single(box, memory, read_data, sub, &RootIndex::dtbl);
}
long JPM_Box_file_Get_jp2h(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return Single(box, memory, read_data, sub, &RootIndex::jp2h);
}

// The list accessors below come in pairs using the same list id, so a count from the first gives
// the valid range of n for the second.
long JPM_Box_file_Get_page_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    return ListCount(box, memory, read_data, count, mrc::jpm::kRootPage);
}
long JPM_Box_file_Get_page(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub) {
    return ListEntry(box, memory, read_data, n, sub, mrc::jpm::kRootPage);
}
long JPM_Box_file_Get_pcol_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    return ListCount(box, memory, read_data, count, mrc::jpm::kRootPcol);
}
long JPM_Box_file_Get_pcol(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub) {
    // ListEntry would return 0 for these null arguments without delivering a box. Checking first
    // makes this accessor report an error instead, unlike its page, jp2c and misc counterparts.
    if (box == nullptr || sub == nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    return ListEntry(box, memory, read_data, n, sub, mrc::jpm::kRootPcol);
}
long JPM_Box_file_Get_jp2c_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    return ListCount(box, memory, read_data, count, mrc::jpm::kRootJp2c);
}
long JPM_Box_file_Get_jp2c(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub) {
    return ListEntry(box, memory, read_data, n, sub, mrc::jpm::kRootJp2c);
}
long JPM_Box_file_Get_misc_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    return ListCount(box, memory, read_data, count, mrc::jpm::kRootMisc);
}
long JPM_Box_file_Get_misc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub) {
    return ListEntry(box, memory, read_data, n, sub, mrc::jpm::kRootMisc);
}

// These counters are the limits that Meta and MetaIndex test n against, so the getters below
// accept n from 0 up to the matching count minus one.
long JPM_Box_file_Get_uuid_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    return MetaCount(box, memory, read_data, count, mrc::jpm::kRootMetaUuid);
}
long JPM_Box_file_Get_uinf_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    return MetaCount(box, memory, read_data, count, mrc::jpm::kRootMetaUinf);
}
long JPM_Box_file_Get_xml__Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    return MetaCount(box, memory, read_data, count, mrc::jpm::kRootMetaXml);
}
long JPM_Box_file_Get_lbl__Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    return MetaCount(box, memory, read_data, count, mrc::jpm::kRootMetaLbl);
}
long JPM_Box_file_Get_jp2i_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    return MetaCount(box, memory, read_data, count, mrc::jpm::kRootMetaJp2i);
}
// IPTC boxes have a counter of their own, separate from the one for uuid boxes.
long JPM_Box_file_Get_iptc_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    return MetaCount(box, memory, read_data, count, mrc::jpm::kRootMetaIptc);
}

// Each getter below pairs a counter kind with its box type. When adding one, keep the two in step,
// and use the same pair in its index variant.
long JPM_Box_file_Get_uuid(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub) {
    return Meta(box, memory, read_data, n, sub, mrc::jpm::kRootMetaUuid,
                JPM_BOX_TYPE('u', 'u', 'i', 'd'));
}
long JPM_Box_file_Get_uinf(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub) {
    return Meta(box, memory, read_data, n, sub, mrc::jpm::kRootMetaUinf,
                JPM_BOX_TYPE('u', 'i', 'n', 'f'));
}
long JPM_Box_file_Get_xml_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub) {
    return Meta(box, memory, read_data, n, sub, mrc::jpm::kRootMetaXml,
                JPM_BOX_TYPE('x', 'm', 'l', ' '));
}
long JPM_Box_file_Get_lbl_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub) {
    return Meta(box, memory, read_data, n, sub, mrc::jpm::kRootMetaLbl,
                JPM_BOX_TYPE('l', 'b', 'l', ' '));
}
long JPM_Box_file_Get_jp2i(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub) {
    return Meta(box, memory, read_data, n, sub, mrc::jpm::kRootMetaJp2i,
                JPM_BOX_TYPE('j', 'p', '2', 'i'));
}
// The type here is the dedicated IPTC constant, not the plain uuid code, so the search agrees with
// the separate IPTC counter.
long JPM_Box_file_Get_iptc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub) {
    return Meta(box, memory, read_data, n, sub, mrc::jpm::kRootMetaIptc, JPM_BOX_TYPE_UUID_IPTC);
}

// The index variants serve callers that need a place in the root, for example to address a sub-box
// by number. There is none for uinf.
long JPM_Box_file_Get_uuid_Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t n, uint64_t* position) {
    return MetaIndex(box, memory, read_data, n, position, mrc::jpm::kRootMetaUuid,
                     JPM_BOX_TYPE('u', 'u', 'i', 'd'));
}
long JPM_Box_file_Get_xml__Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t n, uint64_t* position) {
    return MetaIndex(box, memory, read_data, n, position, mrc::jpm::kRootMetaXml,
                     JPM_BOX_TYPE('x', 'm', 'l', ' '));
}
long JPM_Box_file_Get_lbl__Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t n, uint64_t* position) {
    return MetaIndex(box, memory, read_data, n, position, mrc::jpm::kRootMetaLbl,
                     JPM_BOX_TYPE('l', 'b', 'l', ' '));
}
long JPM_Box_file_Get_jp2i_Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t n, uint64_t* position) {
    return MetaIndex(box, memory, read_data, n, position, mrc::jpm::kRootMetaJp2i,
                     JPM_BOX_TYPE('j', 'p', '2', 'i'));
}
long JPM_Box_file_Get_iptc_Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t n, uint64_t* position) {
    return MetaIndex(box, memory, read_data, n, position, mrc::jpm::kRootMetaIptc,
                     JPM_BOX_TYPE_UUID_IPTC);
}

// Looks up one numeric property by id. All answers start from the root index, so even a simple
// count can fail with the status of obtaining that index. The value is written only when a known
// property is answered successfully.
long JPM_Box_file_Get_Property(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               long id, uint64_t* value) {
    if (box == nullptr || value == nullptr) return 0;
    RootIndex* index = nullptr;
    if (long status = GetRootIndex(box, memory, read_data, &index)) return status;
    switch (id) {
        // This query is how a caller can learn whether a preview exists without provoking
        // JPM_ERROR_NO_PREVIEW from the cases below.
        case JPM_ROOT_PROPERTY_HAS_PREVIEW:
            *value = index->jp2h != nullptr ? 1 : 0;
            return 0;
        case JPM_ROOT_PROPERTY_PREVIEW_COLOURSPACE:
        case JPM_ROOT_PROPERTY_PREVIEW_WIDTH:
        case JPM_ROOT_PROPERTY_PREVIEW_HEIGHT:
        case JPM_ROOT_PROPERTY_PREVIEW_BITS:
            // PreviewProperty works directly on the header box and does not expect null, so
            // absence is settled here.
            if (index->jp2h == nullptr) return JPM_ERROR_NO_PREVIEW;
            return PreviewProperty(index->jp2h, memory, read_data, id, value);
        // The count cases return the same counters as the matching Num functions.
        case JPM_ROOT_PROPERTY_LBL_COUNT:
            *value = index->metaCount[mrc::jpm::kRootMetaLbl];
            return 0;
        case JPM_ROOT_PROPERTY_XML_COUNT:
            *value = index->metaCount[mrc::jpm::kRootMetaXml];
            return 0;
        case JPM_ROOT_PROPERTY_UUID_COUNT:
            *value = index->metaCount[mrc::jpm::kRootMetaUuid];
            return 0;
        case JPM_ROOT_PROPERTY_JP2I_COUNT:
            *value = index->metaCount[mrc::jpm::kRootMetaJp2i];
            return 0;
        case JPM_ROOT_PROPERTY_IPTC_COUNT:
            *value = index->metaCount[mrc::jpm::kRootMetaIptc];
            return 0;
        default:
            // An unknown id counts as success and leaves the value untouched, so callers should
            // set it beforehand if they may pass one.
            return 0;
    }
}

// Verifies that the root has its signature, file type and main header boxes, then marks the root
// as checked. Presence is all that is tested here; the contents of those boxes are not examined.
long JPM_Box_file_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    uint64_t count = 0;
    // The count is taken before the index is requested, so an empty file in memory returns without
    // needing one. With read data present, an empty root goes on to the tests below.
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, read_data, &count)) return status;
    // A file being built in memory has nothing to check yet.
    if (read_data == nullptr && count == 0) return 0;
    RootIndex* index = nullptr;
    if (long status = GetRootIndex(box, memory, read_data, &index)) return status;
    // Tests run in a fixed order and stop at the first gap: a root lacking both ftyp and mhdr
    // reports JPM_ERROR_NO_FTYP.
    if (index->jp == nullptr) return JPM_ERROR_NO_JP;
    if (index->ftyp == nullptr) return JPM_ERROR_NO_FTYP;
    if (index->mhdr == nullptr) return JPM_ERROR_NO_MHDR;
    // Reached only after all three boxes were found. The early return for an empty file in memory
    // does not set the mark.
    return JPM_Box_Set_Checked(box, 1);
}

// Flags an existing root index as altered. It never builds one: with no index attached there is
// nothing to flag, and that returns 0, as does a failure to fetch the parameter.
long JPM_Box_file_Altered(JPM_Box_S* box) {
    void* param = nullptr;
    if (box == nullptr || JPM_Box_Get_Param(box, &param) != 0 || param == nullptr) return 0;
    // The parameter is untyped, so this cast is valid only for a file root, whose parameter is a
    // RootIndex. Calling it on another kind of box would write into an unrelated structure.
    static_cast<RootIndex*>(param)->altered = 1;
    return 0;
}

// Only the status comes back; the handle of the new box is dropped. The index argument is the
// position among the root's sub-boxes.
long JPM_Box_file_Add_jP__(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_External_Cache_S* external, uint64_t index) {
    if (box == nullptr) return 0;
    JPM_Box_S* created = nullptr;
    return JPM_Box_Create_and_Add_Sub_Box(box, memory, read_data, external, index, kJP, &created);
}

// Creates the file type box with brand jpm, minor version 0 and a compatibility list of one or two
// brands. The box is added to the root first and filled afterwards, so a failing setter returns
// with the box already in place.
long JPM_Box_file_Add_ftyp(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_External_Cache_S* external, uint64_t index, int jp2, int jpx) {
    if (box == nullptr) return 0;
    JPM_Box_S* ftyp = nullptr;
    if (long status =
            JPM_Box_Create_and_Add_Sub_Box(box, memory, read_data, external, index, kFtyp, &ftyp))
        return status;
    // Two slots are enough because jpm is always listed and at most one other brand joins it. The
    // count tells the setter how many are valid, so the unused zero is not counted.
    uint64_t list[2] = {kBrandJpm, 0};
    uint64_t count = 1;
    // jp2 wins when both flags are set. For example, jp2 = 0 and jpx = 1 gives jpm and jpx with a
    // count of 2; both flags 0 gives jpm alone with a count of 1.
    if (jp2 != 0)
        list[count++] = kBrandJp2;
    else if (jpx != 0)
        list[count++] = kBrandJpx;
    if (long status = JPM_Box_ftyp_Set_BR(ftyp, memory, read_data, kBrandJpm)) return status;
    if (long status = JPM_Box_ftyp_Set_MinV(ftyp, memory, read_data, 0)) return status;
    return JPM_Box_ftyp_Set_CL(ftyp, memory, read_data, count, list);
}

// Adds the main header box and fills six fields: NP, P and SC start at 1, and the other three come
// from the caller. The mhdr argument is optional and may be null.
long JPM_Box_file_Add_mhdr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_External_Cache_S* external, uint64_t index, uint64_t mc, uint64_t ic,
                           unsigned char ipr, JPM_Box_S** mhdr) {
    if (box == nullptr) return 0;
    // Cleared up front so that a failure in any later step leaves the caller with null instead of
    // a stale pointer.
    if (mhdr != nullptr) *mhdr = nullptr;
    JPM_Box_S* created = nullptr;
    if (long status = JPM_Box_Create_and_Add_Sub_Box(box, memory, read_data, external, index, kMhdr,
                                                     &created))
        return status;
    if (long status = JPM_Box_mhdr_Set_NP(created, memory, read_data, 1)) return status;
    if (long status = JPM_Box_mhdr_Set_P(created, memory, read_data, 1)) return status;
    if (long status = JPM_Box_mhdr_Set_SC(created, memory, read_data, 1)) return status;
    if (long status = JPM_Box_mhdr_Set_MC(created, memory, read_data, mc)) return status;
    if (long status = JPM_Box_mhdr_Set_IC(created, memory, read_data, ic)) return status;
    if (long status = JPM_Box_mhdr_Set_IPR(created, memory, read_data, ipr)) return status;
    // Handed out only once every field is set, so a non-null result means a fully filled header.
    // After a setter fails the box may exist in the root, but the caller gets no handle to it.
    if (mhdr != nullptr) *mhdr = created;
    return 0;
}

// Adds a codestream box after all existing sub-boxes and optionally returns it. No content is
// written here; a caller that wants to fill the box needs the returned handle.
long JPM_Box_file_Append_jp2c(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              JPM_External_Cache_S* external, JPM_Box_S** codestream) {
    if (box == nullptr) return 0;
    if (codestream != nullptr) *codestream = nullptr;
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, read_data, &count)) return status;
    JPM_Box_S* created = nullptr;
    // The current count doubles as the insert position: with boxes at 0, 1 and 2, the count is 3
    // and the new box becomes number 3. Existing boxes therefore keep their positions.
    if (long status = JPM_Box_Create_and_Add_Sub_Box(box, memory, read_data, external, count,
                                                     JPM_BOX_TYPE_JP2C, &created))
        return status;
    if (codestream != nullptr) *codestream = created;
    return 0;
}
