// The boxes of a JPM file that receives one compressed page: the header
// boxes, the preview, the page collection, and a page whose layout objects
// hold the coded layers. The codestream boxes become the layers' boxes, so
// that the page pipeline codes straight into the file.
#include "mrc/jpm.h"
#include "pipeline/props_record.h"

namespace {

using Record = JPM_Props_Compress_S;

constexpr uint64_t kPage = JPM_BOX_TYPE('p', 'a', 'g', 'e');
constexpr uint64_t kPagt = JPM_BOX_TYPE('p', 'a', 'g', 't');
constexpr uint64_t kPhdr = JPM_BOX_TYPE('p', 'h', 'd', 'r');
constexpr uint64_t kPpcl = JPM_BOX_TYPE('p', 'p', 'c', 'l');
constexpr uint64_t kLobj = JPM_BOX_TYPE('l', 'o', 'b', 'j');
constexpr uint64_t kObjc = JPM_BOX_TYPE('o', 'b', 'j', 'c');
constexpr uint64_t kScal = JPM_BOX_TYPE('s', 'c', 'a', 'l');
constexpr uint64_t kJp2h = JPM_BOX_TYPE('j', 'p', '2', 'h');
constexpr uint64_t kIhdr = JPM_BOX_TYPE('i', 'h', 'd', 'r');
constexpr uint64_t kColr = JPM_BOX_TYPE('c', 'o', 'l', 'r');
// Layout styles as AddLayerLayouts picks them: 0 for a mask with a foreground, 3 for a mask alone,
// 2 for a lone image such as the background or the thumbnail.
constexpr unsigned char kStyleMaskAndImage = 0;
constexpr unsigned char kStyleImage = 2;
constexpr unsigned char kStyleMask = 3;
// Object types for the object header. A layout of style 0 holds one object of each, the mask
// first.
constexpr unsigned char kObjectMask = 0;
constexpr unsigned char kObjectImage = 1;
constexpr uint32_t kEnumGrey = 17;
constexpr uint32_t kEnumCielab = 14;
// Range and offset of L, a, b, then the illuminant (D50).
constexpr uint32_t kCielabParameters[] = {100, 0, 255, 127, 255, 127, 0x00443530u};

// A reduction of 0 counts as 1, full size, so the factor used for sizes and ratios is at least 1.
uint64_t Factor(const JPM_Layer_Props_S& layer) {
    return layer.reduction == 0 ? 1 : layer.reduction;
}

// Writes raw bytes at offset `at` of the box data, for content that has no field setter here. A
// write that stops early without an error status still fails, so callers need to test only the
// result.
long SetBytes(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t at,
              const unsigned char* bytes, uint64_t length) {
    uint64_t written = 0;
    if (long status = JPM_Box_Set_Data(box, memory, readData, at, length, &written, bytes))
        return status;
    return written == length ? 0 : JPM_ERROR_SHORT_WRITE;
}

// The layer's (or preview's) 'jp2h' as sub-box `index` of `parent`.
long AddImageHeader(const Record& r, const JPM_Layer_Props_S& layer, JPM_Box_S* parent,
                    JPM_Memory_S* memory, JPM_Read_Data_S* readData, JPM_External_Cache_S* external,
                    uint64_t index, JPM_Box_S** made) {
    JPM_Box_S* jp2h = nullptr;
    if (long status =
            JPM_Box_Create_and_Add_Sub_Box(parent, memory, readData, external, index, kJp2h, &jp2h))
        return status;
    *made = jp2h;
    JPM_Box_S* ihdr = nullptr;
    if (long status =
            JPM_Box_Create_and_Add_Sub_Box(jp2h, memory, readData, external, 0, kIhdr, &ihdr))
        return status;
    // The header describes the coded image, not the page: a page width of 2480 at factor 2 is
    // stored as 1240. For layers in a layout, AddObject writes the same factor into the scaling
    // box so that the image covers the page again.
    const uint64_t factor = Factor(layer);
    const bool bitonal = layer.colourspace == JPM_COLOURSPACE_BITONAL;
    // Bitonal and grey layers have a single component even on a colour page; the record's count
    // holds for the other colourspaces. A mask on a three-component page thus gets 1, its
    // foreground 3.
    const uint16_t components =
        bitonal || layer.colourspace == JPM_COLOURSPACE_GREY ? 1 : r.components;
    long status = JPM_Box_ihdr_Set_Height(ihdr, memory, readData,
                                          mrc::pipeline::ReducedSize(r.height, factor));
    if (status == 0)
        status = JPM_Box_ihdr_Set_Width(ihdr, memory, readData,
                                        mrc::pipeline::ReducedSize(r.width, factor));
    if (status == 0) status = JPM_Box_ihdr_Set_NC(ihdr, memory, readData, components);
    // The field holds the bit depth less one: 0 for one bit, 7 for eight.
    if (status == 0) status = JPM_Box_ihdr_Set_BPC(ihdr, memory, readData, bitonal ? 0 : 7);
    if (status == 0)
        status = JPM_Box_ihdr_Set_C(ihdr, memory, readData,
                                    static_cast<unsigned char>(JPM_Misc_Coder_To_C(layer.coder)));
    if (status == 0) status = JPM_Box_ihdr_Set_UnkC(ihdr, memory, readData, 0);
    if (status == 0) status = JPM_Box_ihdr_Set_IPR(ihdr, memory, readData, r.ipr);
    if (status != 0) return status;

    // The colour box follows the image header as sub-box 1. This leaves index 2 for the resolution
    // box that the preview adds to the same parent.
    JPM_Box_S* colr = nullptr;
    if (long failed =
            JPM_Box_Create_and_Add_Sub_Box(jp2h, memory, readData, external, 1, kColr, &colr))
        return failed;
    status = JPM_Box_colr_Set_PREC(colr, memory, readData, 0);
    if (status == 0) status = JPM_Box_colr_Set_APPROX(colr, memory, readData, 0);
    if (status != 0) return status;
    if (layer.colourspace == JPM_COLOURSPACE_ICC) {
        // Method 2 announces an embedded ICC profile. The method, precedence and approximation
        // take one byte each, so the profile starts at byte 3. The held fields are written out
        // first, so that the raw bytes follow data already in place.
        if (long failed = JPM_Box_colr_Set_METH(colr, memory, readData, 2)) return failed;
        if (long failed = JPM_Box_Update_Data(colr, memory, readData)) return failed;
        return SetBytes(colr, memory, readData, 3, r.icc_profile, r.icc_length);
    }
    uint32_t enumcs = JPM_Misc_Colourspace_To_EnumCS(layer.colourspace);
    // A bitonal layer coded as JPEG 2000 is an ordinary grey image there.
    if (bitonal && layer.coder == JPM_CODER_JPEG2000) enumcs = kEnumGrey;
    // Method 1 announces an enumerated colourspace, whose four-byte number occupies bytes 3 to 6.
    if (long failed = JPM_Box_colr_Set_METH(colr, memory, readData, 1)) return failed;
    if (long failed = JPM_Box_colr_Set_EnumCS(colr, memory, readData, enumcs)) return failed;
    // Only CIELab carries parameters after the number; for the others the box ends here.
    if (enumcs != kEnumCielab) return 0;
    unsigned char parameters[sizeof kCielabParameters];
    // Stores each 32-bit value with its high byte first, whatever the byte order of the machine.
    // The shifts run 24, 16, 8, 0, so 255 becomes 0, 0, 0, 255 and the illuminant 0x00443530
    // becomes 0x00, 0x44, 0x35, 0x30. Seven values make 28 bytes.
    for (size_t i = 0; i < sizeof kCielabParameters / 4; ++i)
        for (int b = 0; b < 4; ++b)
            parameters[4 * i + static_cast<size_t>(b)] =
                static_cast<unsigned char>(kCielabParameters[i] >> (24 - 8 * b));
    if (long failed = JPM_Box_Update_Data(colr, memory, readData)) return failed;
    // Byte 7 is the first after the three single bytes and the four-byte colourspace number.
    return SetBytes(colr, memory, readData, 7, parameters, sizeof parameters);
}

// An empty codestream box appended to the file, made the layer's box (the
// layer keeps a reference of its own until the page is coded).
long AppendLayerBox(JPM_Box_S* root, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                    JPM_External_Cache_S* external, JPM_Layer_Props_S* layer) {
    // The layer's earlier box is given back before the pointer is overwritten; otherwise that
    // reference would be lost.
    if (long status = JPM_Box_Delete(&layer->box, memory)) return status;
    JPM_Box_S* codestream = nullptr;
    if (long status = JPM_Box_file_Append_jp2c(root, memory, readData, external, &codestream))
        return status;
    // The box now has two holders, the file's box tree and the layer. Without the extra reference,
    // deleting the layer's box would take away the one the file relies on.
    JPM_Box_Add_Ref(codestream);
    layer->box = codestream;
    layer->memory = memory;
    return 0;
}

// 'objc' at `index` of the layout: object header, scaling and image header.
long AddObject(const Record& r, const JPM_Layer_Props_S& layer, JPM_Box_S* layout,
               JPM_Memory_S* memory, JPM_Read_Data_S* readData, JPM_External_Cache_S* external,
               uint64_t index, unsigned char type) {
    JPM_Box_S* object = nullptr;
    if (long status = JPM_Box_Create_and_Add_Sub_Box(layout, memory, readData, external, index,
                                                     kObjc, &object))
        return status;
    // The header links to layer.box, so AppendLayerBox must have run for this layer first.
    // Otherwise the object would refer to whatever box the layer held before.
    if (long status =
            JPM_Box_Add_Object_Header(object, memory, readData, external, 0, type, layer.box))
        return status;
    JPM_Box_S* scal = nullptr;
    if (long status =
            JPM_Box_Create_and_Add_Sub_Box(object, memory, readData, external, 1, kScal, &scal))
        return status;
    const uint64_t factor = Factor(layer);
    // Two ratios, one per direction, each a 16-bit numerator and a 16-bit denominator with the
    // high byte first. The denominator is 1. Factor 3 gives 0, 3, 0, 1 twice, and factor 300 gives
    // 1, 44, 0, 1 twice. The factor has to fit in 16 bits.
    const unsigned char scale[8] = {
        static_cast<unsigned char>(factor >> 8), static_cast<unsigned char>(factor), 0, 1,
        static_cast<unsigned char>(factor >> 8), static_cast<unsigned char>(factor), 0, 1};
    if (long status = SetBytes(scal, memory, readData, 0, scale, sizeof scale)) return status;
    // The box is not needed further here; the preview uses this result to add its resolution.
    JPM_Box_S* jp2h = nullptr;
    return AddImageHeader(r, layer, object, memory, readData, external, 2, &jp2h);
}

// Adds a layout object with its header as sub-box `index` of the page. The layout has the full
// page size whatever the reduction of its layers. Callers put their objects in from index 1,
// behind the header.
long AddLayout(JPM_Box_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
               JPM_External_Cache_S* external, uint64_t index, const Record& r, uint16_t id,
               unsigned char style, uint64_t horizontal, uint64_t vertical, JPM_Box_S** layout) {
    if (long status =
            JPM_Box_Create_and_Add_Sub_Box(page, memory, readData, external, index, kLobj, layout))
        return status;
    return JPM_Box_Add_Layout_Object_Header(*layout, memory, readData, external, r.width, r.height,
                                            horizontal, vertical, id, style);
}

// Background, then mask with or without foreground, appended after the
// page's sub-boxes from layout id `id` on; *added counts the layouts.
long AddLayerLayouts(Record& r, JPM_Box_S* root, JPM_Box_S* page, JPM_Memory_S* memory,
                     JPM_Read_Data_S* readData, JPM_External_Cache_S* external, uint16_t id,
                     uint64_t horizontal, uint64_t vertical, uint16_t* added) {
    *added = 0;
    // Starts at the number of sub-boxes the page already has, so new layouts land behind the
    // existing ones. It then advances by one per layout instead of being asked for again.
    uint64_t position = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(page, memory, readData, &position)) return status;
    JPM_Box_S* layout = nullptr;
    if (r.background.coder != 0) {
        // Both the position and the id move on after use. With a starting id of 1, the background
        // gets 1 and the mask 2; without a background the mask gets 1.
        if (long status = AddLayout(page, memory, readData, external, position++, r, id++,
                                    kStyleImage, horizontal, vertical, &layout))
            return status;
        // The codestream must exist before the object, whose header links to it. The same order
        // holds for the mask and foreground below.
        if (long status = AppendLayerBox(root, memory, readData, external, &r.background))
            return status;
        if (long status =
                AddObject(r, r.background, layout, memory, readData, external, 1, kObjectImage))
            return status;
        ++*added;
    }
    // A foreground is placed only together with a mask. Without a mask the function ends here and
    // leaves r.foreground untouched.
    if (r.mask.coder == 0) return 0;
    const bool foreground = r.foreground.coder != 0;
    // Mask and foreground share one layout, and its style tells whether the second object will
    // follow.
    if (long status =
            AddLayout(page, memory, readData, external, position++, r, id,
                      foreground ? kStyleMaskAndImage : kStyleMask, horizontal, vertical, &layout))
        return status;
    // Both codestreams are appended before either object is built, which fixes their order in the
    // file: mask, then foreground. The objects keep that order at indexes 1 and 2.
    if (long status = AppendLayerBox(root, memory, readData, external, &r.mask)) return status;
    if (foreground)
        if (long status = AppendLayerBox(root, memory, readData, external, &r.foreground))
            return status;
    if (long status = AddObject(r, r.mask, layout, memory, readData, external, 1, kObjectMask))
        return status;
    if (foreground)
        if (long status =
                AddObject(r, r.foreground, layout, memory, readData, external, 2, kObjectImage))
            return status;
    // Counts layouts, not layers: background, mask and foreground give three codestreams but
    // *added is 2.
    ++*added;
    return 0;
}

}  // namespace

// Lays out the top level of the file and returns the new, still empty page box. It must run before
// JPM_Props_Compress_Add_Page, which finds the collection through the links made here. The order
// is signature, file type, main header, optional preview header, page collection, optional preview
// codestream, page. After a failure *page is null unless creating the page box itself had set it.
long JPM_Props_Compress_Add_Headers(JPM_Props_Compress_S* record, JPM_File_S* file,
                                    JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                    JPM_External_Cache_S* external, JPM_Box_S** page) {
    if (record == nullptr || page == nullptr) return 0;
    *page = nullptr;
    Record& r = *record;
    JPM_Box_S* root = JPM_File_Get_Dummy_Box(file);
    if (root == nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    if (long status = JPM_Box_file_Add_jP__(root, memory, read_data, external, 0)) return status;
    if (long status = JPM_Box_file_Add_ftyp(root, memory, read_data, external, 1, r.jp2_compatible,
                                            r.jpx_compatible))
        return status;
    JPM_Box_S* mhdr = nullptr;
    if (long status = JPM_Box_file_Add_mhdr(
            root, memory, read_data, external, 2, static_cast<uint64_t>(r.mask_coding_bits),
            static_cast<uint64_t>(r.image_coding_bits), r.ipr, &mhdr))
        return status;
    // Indexes 0 to 2 are taken above. With a preview, its header gets 3, the collection 4, its
    // codestream 5 and the page 6; without one, the collection gets 3 and the page 4.
    uint64_t position = 3;
    const bool preview = r.preview.coder != 0;
    if (preview) {
        JPM_Box_S* jp2h = nullptr;
        if (long status =
                AddImageHeader(r, r.preview, root, memory, read_data, external, position++, &jp2h))
            return status;
        // Index 2 follows the image header and the colour box made by AddImageHeader. The
        // preview's reduction goes along because the capture resolution belongs to the full-size
        // page, and no display resolution is given.
        if (long status = JPM_Box_Add_Resolution(jp2h, memory, read_data, external, 2,
                                                 &r.capture_resolution, nullptr, Factor(r.preview)))
            return status;
    }
    JPM_Box_S* collection = nullptr;
    if (long status = JPM_Box_Create_and_Add_Sub_Box(root, memory, read_data, external, position++,
                                                     JPM_BOX_TYPE_PCOL, &collection))
        return status;
    JPM_Box_S* table = nullptr;
    if (long status = JPM_Box_Create_and_Add_Sub_Box(collection, memory, read_data, external, 0,
                                                     kPagt, &table))
        return status;
    // Can be set only now that the collection exists. JPM_Props_Compress_Add_Page reads this link
    // back to reach the collection and its page table.
    if (long status = JPM_Box_mhdr_Set_MPC(mhdr, memory, read_data, collection)) return status;
    if (preview) {
        // The preview's codestream is the file's first: JP2 readers take it.
        if (long status = JPM_Box_Delete(&r.preview.box, memory)) return status;
        JPM_Box_S* codestream = nullptr;
        if (long status = JPM_Box_Create_and_Add_Sub_Box(
                root, memory, read_data, external, position++, JPM_BOX_TYPE_JP2C, &codestream))
            return status;
        // As in AppendLayerBox, the record's pointer needs a reference besides the one held by the
        // file.
        JPM_Box_Add_Ref(codestream);
        r.preview.box = codestream;
        r.preview.memory = memory;
    }
    return JPM_Box_Create_and_Add_Sub_Box(root, memory, read_data, external, position, kPage, page);
}

// Enters the page into the table, fills its header boxes and adds the layouts with empty
// codestream boxes for the layers. It expects the file and page from
// JPM_Props_Compress_Add_Headers. A null record or page is accepted and does nothing.
long JPM_Props_Compress_Add_Page(JPM_Props_Compress_S* record, JPM_File_S* file,
                                 JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 JPM_External_Cache_S* external, JPM_Box_S* page) {
    if (record == nullptr || page == nullptr) return 0;
    Record& r = *record;
    JPM_Box_S* root = JPM_File_Get_Dummy_Box(file);
    JPM_Box_S* mhdr = nullptr;
    JPM_Box_S* collection = nullptr;
    JPM_Box_S* table = nullptr;
    if (long status = JPM_Box_file_Get_mhdr(root, memory, read_data, &mhdr)) return status;
    if (long status = JPM_Box_mhdr_Get_MPC(mhdr, memory, read_data, &collection)) return status;
    if (long status = JPM_Box_pcol_Get_pagt(collection, memory, read_data, &table)) return status;
    const bool thumbnail = r.thumbnail.coder != 0;
    // The page is already a top-level box: the root keeps its reference.
    if (long status = JPM_Box_pagt_Insert_Entry(
            table, memory, read_data, file, 0, page,
            static_cast<unsigned char>(thumbnail ? JPM_PAGT_KIND_PAGE_THUMBNAIL
                                                 : JPM_PAGT_KIND_PAGE)))
        return status;

    // The page's fixed sub-boxes take indexes 0 to 2: header, collection locator, resolution. The
    // layouts come after them, placed by the number of sub-boxes present, so these three must be
    // created first.
    JPM_Box_S* phdr = nullptr;
    if (long status =
            JPM_Box_Create_and_Add_Sub_Box(page, memory, read_data, external, 0, kPhdr, &phdr))
        return status;
    // The number of layouts comes from the record and is not corrected from what is added below,
    // so the record must hold the final count before this call.
    long status = JPM_Box_phdr_Set_NLobj(phdr, memory, read_data, r.layout_objects);
    if (status == 0) status = JPM_Box_phdr_Set_PHeight(phdr, memory, read_data, r.height);
    if (status == 0) status = JPM_Box_phdr_Set_PWidth(phdr, memory, read_data, r.width);
    if (status == 0) status = JPM_Box_phdr_Set_OR(phdr, memory, read_data, 1);
    if (status == 0) status = JPM_Box_phdr_Set_PColour(phdr, memory, read_data, 1);
    if (status != 0) return status;
    JPM_Box_S* locator = nullptr;
    if (long failed =
            JPM_Box_Create_and_Add_Sub_Box(page, memory, read_data, external, 1, kPpcl, &locator))
        return failed;
    // This index repeats the entry position 0 given to the page table above; the two must change
    // together.
    if (long failed = JPM_Box_ppcl_Set_PIx(locator, memory, read_data, 0)) return failed;
    if (long failed = JPM_Box_ppcl_Set_PPC(locator, memory, read_data, collection)) return failed;
    if (long failed = JPM_Box_Add_Resolution(page, memory, read_data, external, 2,
                                             &r.capture_resolution, &r.display_resolution, 1))
        return failed;

    // Id 0 is kept for the thumbnail, so the page's own layers are numbered from 1 whether or not
    // there is one.
    uint16_t id = 1;
    if (thumbnail) {
        JPM_Box_S* layout = nullptr;
        // The thumbnail's layout is added before the others. AddLayerLayouts counts the sub-boxes
        // again and so continues behind it.
        uint64_t position = 0;
        if (long failed = JPM_Box_Get_Num_Sub_Boxes(page, memory, read_data, &position))
            return failed;
        if (long failed = AddLayout(page, memory, read_data, external, position, r, 0, kStyleImage,
                                    0, 0, &layout))
            return failed;
        if (long failed = AppendLayerBox(root, memory, read_data, external, &r.thumbnail))
            return failed;
        if (long failed =
                AddObject(r, r.thumbnail, layout, memory, read_data, external, 1, kObjectImage))
            return failed;
    }
    uint16_t added = 0;
    if (long failed = AddLayerLayouts(r, root, page, memory, read_data, external, id, 0, 0, &added))
        return failed;
    if (r.second_mask.coder == 0) return 0;
    // The second mask goes to the export sink, not into the file.
    if (long failed = JPM_Box_Delete(&r.second_mask.box, memory)) return failed;
    // A free-standing box without a parent, so the record holds its only reference here and needs
    // no extra one, unlike the boxes appended to the file.
    if (long failed = JPM_Box_New_Create(&r.second_mask.box, memory, JPM_BOX_TYPE_JP2C))
        return failed;
    r.second_mask.memory = memory;
    // Without an external cache the box keeps the cache style it was created with.
    if (external == nullptr) return 0;
    if (long failed = JPM_Box_Set_Cache_Style(r.second_mask.box, memory, read_data, 2, external)) {
        // The box is dropped when its cache cannot be set, so that the record does not keep a box
        // set up only halfway.
        JPM_Box_Delete(&r.second_mask.box, memory);
        return failed;
    }
    return 0;
}

// Adds the record's background, mask and foreground to a page that already has its header, shifted
// by the given offsets. The new codestreams go to `root`. Neither the page table nor the
// resolution is touched, and the record's preview, thumbnail and second mask are not used.
long JPM_Props_Compress_Add_Boxes(JPM_Props_Compress_S* record, JPM_Memory_S* memory,
                                  JPM_Read_Data_S* read_data, JPM_External_Cache_S* external,
                                  JPM_Box_S* page, JPM_Box_S* root, uint64_t horizontal_offset,
                                  uint64_t vertical_offset) {
    if (record == nullptr || page == nullptr) return 0;
    JPM_Box_S* phdr = nullptr;
    if (long status = JPM_Box_page_Get_phdr(page, memory, read_data, &phdr)) return status;
    // A page without a header can be reported with status 0 and a null box, so this needs its own
    // test.
    if (phdr == nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    uint16_t layouts = 0;
    if (long status = JPM_Box_phdr_Get_NLobj(phdr, memory, read_data, &layouts)) return status;
    uint64_t existing = 0;
    if (long status = JPM_Box_page_Get_lobj_Num(page, memory, read_data, &existing)) return status;
    const uint64_t first = layouts + (existing == 0 ? 1u : 0u);
    uint16_t added = 0;
    if (long status = AddLayerLayouts(*record, root, page, memory, read_data, external,
                                      static_cast<uint16_t>(first), horizontal_offset,
                                      vertical_offset, &added))
        return status;
    // Unlike JPM_Props_Compress_Add_Page, this raises the count by the layouts really added: a
    // count of 2 plus a background and a mask gives 4. It is written last, so a failure above
    // leaves the old count in the header.
    return JPM_Box_phdr_Set_NLobj(phdr, memory, read_data, static_cast<uint16_t>(layouts + added));
}
