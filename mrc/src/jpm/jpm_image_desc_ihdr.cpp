// Image Header, Base Colour Value and Bits Per Component boxes: fixed fields
// read and written in place.
#include <cstdint>

#include "jpm/jpm_image_desc.h"
#include "mrc/jpm.h"
#include "runtime/data_message.h"

namespace {

// Byte offsets into the box's data, shared by the getters, the setters and the check below. They
// must stay in step with the accessor used on each field: height fills bytes 0 to 3, width 4 to 7,
// NC 8 and 9, and the four single-byte fields 10 to 13, which makes 14 bytes in total.
constexpr uint64_t kHeight = 0;
constexpr uint64_t kWidth = 4;
constexpr uint64_t kNC = 8;
constexpr uint64_t kBPC = 10;
constexpr uint64_t kC = 11;
constexpr uint64_t kUnkC = 12;
constexpr uint64_t kIPR = 13;

// More components than any codestream can declare (ISO/IEC 15444-1 allows 16384).
constexpr uint16_t kMaxComponents = 16384;

}  // namespace

// The value comes back in 64 bits although the field has four bytes in the box, since width starts
// at offset 4. The getters add no checks of their own: zero heights and the like pass through, and
// JPM_Box_ihdr_Check is where they are refused.
long JPM_Box_ihdr_Get_Height(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             uint64_t* height) {
    return JPM_Box_Get_ULong(box, memory, read_data, kHeight, height);
}
long JPM_Box_ihdr_Get_Width(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t* width) {
    return JPM_Box_Get_ULong(box, memory, read_data, kWidth, width);
}
long JPM_Box_ihdr_Get_NC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint16_t* nc) {
    return JPM_Box_Get_UShort(box, memory, read_data, kNC, nc);
}
long JPM_Box_ihdr_Get_BPC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          unsigned char* bpc) {
    return JPM_Box_Get_UChar(box, memory, read_data, kBPC, bpc);
}
long JPM_Box_ihdr_Get_C(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        unsigned char* c) {
    return JPM_Box_Get_UChar(box, memory, read_data, kC, c);
}
long JPM_Box_ihdr_Get_UnkC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           unsigned char* unkc) {
    return JPM_Box_Get_UChar(box, memory, read_data, kUnkC, unkc);
}
long JPM_Box_ihdr_Get_IPR(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          unsigned char* ipr) {
    return JPM_Box_Get_UChar(box, memory, read_data, kIPR, ipr);
}

// The setters pass the value on without a range test. A caller must supply a height that fits the
// four bytes before kWidth, and should expect a zero to be refused later by JPM_Box_ihdr_Check
// rather than here.
long JPM_Box_ihdr_Set_Height(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             uint64_t height) {
    return JPM_Box_Set_ULong(box, memory, read_data, kHeight, height);
}
long JPM_Box_ihdr_Set_Width(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t width) {
    return JPM_Box_Set_ULong(box, memory, read_data, kWidth, width);
}
// A count above kMaxComponents is not refused here either; the limit is applied by
// JPM_Box_ihdr_Check.
long JPM_Box_ihdr_Set_NC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint16_t nc) {
    return JPM_Box_Set_UShort(box, memory, read_data, kNC, nc);
}
long JPM_Box_ihdr_Set_BPC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          unsigned char bpc) {
    return JPM_Box_Set_UChar(box, memory, read_data, kBPC, bpc);
}
long JPM_Box_ihdr_Set_C(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        unsigned char c) {
    return JPM_Box_Set_UChar(box, memory, read_data, kC, c);
}
long JPM_Box_ihdr_Set_UnkC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           unsigned char unkc) {
    return JPM_Box_Set_UChar(box, memory, read_data, kUnkC, unkc);
}
long JPM_Box_ihdr_Set_IPR(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          unsigned char ipr) {
    return JPM_Box_Set_UChar(box, memory, read_data, kIPR, ipr);
}

// Validates in two passes: first the three fields whose values have limits, then the single-byte
// fields, which need only be readable. A null box passes, and a failed read returns the accessor's
// own status instead of JPM_ERROR_BOX_IHDR.
long JPM_Box_ihdr_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    uint64_t height = 0;
    uint64_t width = 0;
    uint16_t nc = 0;
    if (long status = JPM_Box_ihdr_Get_Height(box, memory, read_data, &height)) return status;
    if (long status = JPM_Box_ihdr_Get_Width(box, memory, read_data, &width)) return status;
    if (long status = JPM_Box_ihdr_Get_NC(box, memory, read_data, &nc)) return status;
    // The component limit is inclusive: 16384 is accepted and 16385 refused.
    if (height == 0 || width == 0 || nc == 0 || nc > kMaxComponents) return JPM_ERROR_BOX_IHDR;
    unsigned char byte = 0;
    // The bytes read here are thrown away, because just the status of each read matters. The loop
    // relies on offsets 10 to 13 being consecutive single-byte fields, so a wider field placed
    // among them would need its own read.
    for (uint64_t offset = kBPC; offset <= kIPR; ++offset)
        if (long status = JPM_Box_Get_UChar(box, memory, read_data, offset, &byte)) return status;
    return 0;
}

long JPM_Box_bcvl_Get_NC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint16_t* nc) {
    return JPM_Box_Get_UShort(box, memory, read_data, 0, nc);
}
long JPM_Box_bcvl_Get_BPC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          unsigned char* bpc) {
    return JPM_Box_Get_UChar(box, memory, read_data, 2, bpc);
}
// Looks up NC on each call so that the index is bounded by what the box itself declares. A null
// box or null output returns 0 without reading.
long JPM_Box_bcvl_Get_Value(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t i, uint16_t* value) {
    if (box == nullptr || value == nullptr) return 0;
    uint16_t nc = 0;
    if (long status = JPM_Box_bcvl_Get_NC(box, memory, read_data, &nc)) return status;
    if (i >= nc) return JPM_ERROR_INDEX;
    // The values start after the two-byte NC and one-byte BPC and take two bytes each, so value 0
    // is at offset 3 and value 2 at 3 + 2 * 2 = 7.
    return JPM_Box_Get_UShort(box, memory, read_data, 3 + 2 * i, value);
}

long JPM_Box_bcvl_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    uint16_t nc = 0;
    unsigned char bpc = 0;
    if (long status = JPM_Box_bcvl_Get_NC(box, memory, read_data, &nc)) return status;
    if (long status = JPM_Box_bcvl_Get_BPC(box, memory, read_data, &bpc)) return status;
    // The last value is the one a short box lacks; reading it proves the rest are there.
    uint16_t value = 0;
    // With no components there is no last value to read: nc - 1u would wrap to the largest
    // unsigned value and come back as JPM_ERROR_INDEX. With nc = 3 the read is of value 2, bytes 7
    // and 8.
    return nc == 0 ? 0 : JPM_Box_bcvl_Get_Value(box, memory, read_data, nc - 1u, &value);
}

namespace mrc::jpm {

// Turns a depth byte into a bit count whose sign tells signed samples from unsigned ones. On
// failure *depth is left as it was.
long SignedDepth(JPM_Box_S* bpcc, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                 unsigned char depthByte, uint64_t component, long* depth) {
    // This one value means the depths differ by component, so the byte is replaced by the
    // component's own entry in bpcc. The replacement is decoded as a plain depth and is not
    // compared with kDepthsInBpcc again.
    if (depthByte == kDepthsInBpcc) {
        if (bpcc == nullptr) return JPM_ERROR_SHORT_READ;
        if (long status = JPM_Box_Get_UChar(bpcc, memory, readData, component, &depthByte))
            return status;
    }
    // The low seven bits hold the depth minus one and the top bit marks signed samples. So 0x07
    // gives 8, 0x87 gives -8, and the magnitude runs from 1 to 128, which leaves zero unused.
    const long magnitude = (depthByte & 0x7F) + 1;
    *depth = (depthByte & 0x80) != 0 ? -magnitude : magnitude;
    return 0;
}

long ReadImageHeader(JPM_Box_S* jp2h, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                     uint64_t* width, uint64_t* height, unsigned char* c) {
    JPM_Box_S* ihdr = nullptr;
    if (long status = JPM_Box_jp2h_Get_ihdr(jp2h, memory, readData, &ihdr)) return status;
    // A zero status with a null ihdr means the box is absent, so this needs its own test before
    // the getters run.
    if (ihdr == nullptr)
        return mrc::TellData(readData, JPM_ERROR_BOX_JP2H_MISSING,
                             "a JP2 header box has no image header box to give the size and coder");
    // The outputs are filled one at a time, so after a failure the later ones have not been set
    // and the caller must not use the group.
    if (long status = JPM_Box_ihdr_Get_Width(ihdr, memory, readData, width)) return status;
    if (long status = JPM_Box_ihdr_Get_Height(ihdr, memory, readData, height)) return status;
    return JPM_Box_ihdr_Get_C(ihdr, memory, readData, c);
}

}  // namespace mrc::jpm
