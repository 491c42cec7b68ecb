// Colour Specification box: its parsed structure, the write-back, the check
// and the queries on its colour space.
#include <cstring>

#include "jpm/jpm_box_param.h"
#include "jpm/jpm_image_desc.h"
#include "mrc/jpm.h"
#include "runtime/memory_helpers.h"

namespace {

constexpr unsigned char kMethEnumerated = 1;
constexpr unsigned char kMethIcc = 2;
// Also the offset at which the EnumCS or the ICC profile begins.
constexpr uint64_t kFixedBytes = 3;  // METH, PREC, APPROX
constexpr uint64_t kEnumBytes = 4;
// 4 bytes of EnumCS and 7 * 4 bytes of parameters.
constexpr uint64_t kLabWithParameters = 32;  // EnumCS and seven Lab parameters
// Stands in a structure made without stored data until an EnumCS is set. EnumeratedValid does not
// know it, so an enumerated box still holding it fails the check.
constexpr uint64_t kNoEnumCS = 255;

constexpr uint32_t kEnumBilevel = 0;
constexpr uint32_t kEnumYCbCr = 3;
constexpr uint32_t kEnumCIELab = 14;
constexpr uint32_t kEnumSRGB = 16;
constexpr uint32_t kEnumGrey = 17;
constexpr uint32_t kEnumSYCC = 18;

struct ColrParam {
    // JPM_Box_colr_Update writes only while this is nonzero.
    uint64_t altered;
    // Bytes behind the three fixed fields: the length of the ICC profile, or of the EnumCS with
    // any parameters after it. GetParam refreshes it from the data size on each call.
    uint64_t extraBytes;
    unsigned char meth;
    unsigned char prec;
    unsigned char approx;
    // Filled by Parse only for the enumerated method; with any other method it does not describe
    // the data.
    uint64_t enumCS;
};

// Reads only the fixed fields and the EnumCS. A profile or the Lab parameters stay in the box and
// are merely counted: 35 bytes of data give 32 extra bytes.
long Parse(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t size,
           ColrParam* param) {
    // One or two bytes cannot hold the three fixed fields.
    if (size < kFixedBytes) return JPM_ERROR_BOX_COLR;
    unsigned char head[kFixedBytes];
    uint64_t read = 0;
    if (long status = JPM_Box_Get_Data(box, memory, readData, 0, kFixedBytes, &read, head))
        return status;
    param->meth = head[0];
    param->prec = head[1];
    param->approx = head[2];
    param->extraBytes = size - kFixedBytes;
    // An EnumCS cut short is left 0: the check then refuses its length.
    if (param->meth == kMethEnumerated && param->extraBytes >= kEnumBytes)
        return JPM_Box_Get_ULong(box, memory, readData, kFixedBytes, &param->enumCS);
    return 0;
}

// The box's structure, made on first use; the extra byte count follows the
// data, which the box's owner may have changed since.
long GetParam(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, ColrParam** out) {
    // Shared by the callbacks below: the first one fills it in, and Parse depends on it.
    uint64_t size = 0;
    if (long status = mrc::jpm::HeldParam(
            box, memory, out,
            [&](bool* stored) {
                return mrc::jpm::HasLocationOrSize(box, memory, readData, stored, &size);
            },
            [&](ColrParam* param) { return Parse(box, memory, readData, size, param); },
            [](ColrParam* param) { param->enumCS = kNoEnumCS; }))
        return status;
    if (long status = JPM_Box_Get_Data_Size(box, memory, readData, &size)) return status;
    // A box with fewer than three bytes, such as a new one not yet written, keeps the count in its
    // structure. That is how the 4 set by JPM_Box_colr_Set_EnumCS lasts until the first update.
    if (size >= kFixedBytes) (*out)->extraBytes = size - kFixedBytes;
    return 0;
}

// The setters differ only in the member they name. Passing GetParam along makes the first access
// parse the box, whichever accessor it comes from.
template <typename T, typename V>
long SetMember(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
               T ColrParam::*member, V value) {
    return mrc::jpm::SetParamField<ColrParam>(GetParam, box, memory, readData, member, value);
}

template <typename T, typename V>
long GetMember(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
               T ColrParam::*member, V* value) {
    return mrc::jpm::GetParamField<ColrParam>(GetParam, box, memory, readData, member, value);
}

// The length must fit the colour space exactly. With 4 extra bytes each listed space passes, with
// 32 only Lab does, and an unlisted space fails at any length.
bool EnumeratedValid(uint64_t enumCS, uint64_t extra) {
    switch (enumCS) {
        case kEnumBilevel:
        case kEnumYCbCr:
        case kEnumSRGB:
        case kEnumGrey:
        case kEnumSYCC:
            return extra == kEnumBytes;
        case kEnumCIELab:
            return extra == kEnumBytes || extra == kLabWithParameters;
        default:
            return false;
    }
}

}  // namespace

long JPM_Box_colr_Get_METH(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           unsigned char* meth) {
    return GetMember(box, memory, read_data, &ColrParam::meth, meth);
}
long JPM_Box_colr_Get_PREC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           unsigned char* prec) {
    return GetMember(box, memory, read_data, &ColrParam::prec, prec);
}
long JPM_Box_colr_Get_APPROX(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             unsigned char* approx) {
    return GetMember(box, memory, read_data, &ColrParam::approx, approx);
}
long JPM_Box_colr_Get_EnumCS(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             uint64_t* enum_cs) {
    return GetMember(box, memory, read_data, &ColrParam::enumCS, enum_cs);
}
long JPM_Box_colr_Get_Extra_Bytes(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  uint64_t* extra_bytes) {
    return GetMember(box, memory, read_data, &ColrParam::extraBytes, extra_bytes);
}

long JPM_Box_colr_Set_METH(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           unsigned char meth) {
    return SetMember(box, memory, read_data, &ColrParam::meth, meth);
}
long JPM_Box_colr_Set_PREC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           unsigned char prec) {
    return SetMember(box, memory, read_data, &ColrParam::prec, prec);
}
long JPM_Box_colr_Set_APPROX(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             unsigned char approx) {
    return SetMember(box, memory, read_data, &ColrParam::approx, approx);
}
long JPM_Box_colr_Set_EnumCS(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             uint64_t enum_cs) {
    if (long status = SetMember(box, memory, read_data, &ColrParam::enumCS, enum_cs)) return status;
    // An EnumCS alone takes 4 bytes. If the box already has data, the next GetParam counts again
    // from there, so Lab parameters that are stored are still seen by the update.
    return SetMember(box, memory, read_data, &ColrParam::extraBytes, kEnumBytes);
}

// Writes the fixed fields, then for the enumerated method the EnumCS, and fits the length to it.
// With any other method just the first three bytes are written, so a profile behind them stays as
// it is.
long JPM_Box_colr_Update(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    ColrParam* param = nullptr;
    if (long status = GetParam(box, memory, read_data, &param)) return status;
    if (param->altered == 0) return 0;
    const unsigned char head[kFixedBytes] = {param->meth, param->prec, param->approx};
    uint64_t written = 0;
    if (long status = JPM_Box_Set_Data(box, memory, read_data, 0, kFixedBytes, &written, head))
        return status;
    if (param->meth == kMethEnumerated) {
        if (long status = JPM_Box_Set_ULong(box, memory, read_data, kFixedBytes, param->enumCS))
            return status;
        // Lab keeps the parameters that follow its EnumCS.
        const bool labParameters =
            param->enumCS == kEnumCIELab && param->extraBytes == kLabWithParameters;
        // The data ends up 35 bytes long for Lab with parameters and 7 bytes long otherwise.
        // Cutting also drops what is left of a longer content, for instance after a switch from a
        // profile to an enumerated space.
        const uint64_t length = kFixedBytes + (labParameters ? kLabWithParameters : kEnumBytes);
        if (long status = JPM_Box_Reduce_Data(box, memory, read_data, length)) return status;
        param->extraBytes = length - kFixedBytes;
    }
    // Reached only when all writes went through; an earlier return leaves the mark set for another
    // try.
    param->altered = 0;
    return 0;
}

long JPM_Box_colr_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    ColrParam* param = nullptr;
    if (long status = GetParam(box, memory, read_data, &param)) return status;
    // An ICC box passes on its method alone; the profile is not read here. A bad one shows up when
    // the channels are counted or the profile is used.
    if (param->meth == kMethIcc) return 0;
    if (param->meth == kMethEnumerated && EnumeratedValid(param->enumCS, param->extraBytes))
        return 0;
    return JPM_ERROR_BOX_COLR;
}

// For an ICC box the answer lies in the profile, so each call reads it into memory and releases it
// again. Callers that need the count repeatedly should keep it.
long JPM_Box_colr_Get_Number_Colour_Channels(JPM_Box_S* box, JPM_Memory_S* memory,
                                             JPM_Read_Data_S* read_data, long* count) {
    if (box == nullptr || count == nullptr) return 0;
    ColrParam* param = nullptr;
    if (long status = GetParam(box, memory, read_data, &param)) return status;
    if (param->meth == kMethIcc) {
        unsigned char* profile = nullptr;
        uint64_t length = 0;
        if (long status = mrc::jpm::ReadColrProfile(box, memory, read_data, &profile, &length))
            return status;
        int channels = 0;
        long status = JPM_ICC_Check(nullptr, profile, length, 0, nullptr, &channels);
        mrc::FreeAndClear(memory, &profile);
        // *count is left alone when the profile is refused.
        if (status == 0) *count = channels;
        return status;
    }
    // Bilevel, grey, an unknown EnumCS and an unknown method all count as one channel.
    const bool three = param->meth == kMethEnumerated &&
                       (param->enumCS == kEnumYCbCr || param->enumCS == kEnumCIELab ||
                        param->enumCS == kEnumSRGB || param->enumCS == kEnumSYCC);
    *count = three ? 3 : 1;
    return 0;
}

// Answers from the method and EnumCS alone. For a profile it says just that there is one, where
// OwnerColourspace goes on to name sRGB or grey by the channel count.
long JPM_Box_colr_Get_Colourspace(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  long* colourspace) {
    if (box == nullptr || colourspace == nullptr) return 0;
    ColrParam* param = nullptr;
    if (long status = GetParam(box, memory, read_data, &param)) return status;
    if (param->meth == kMethIcc)
        *colourspace = JPM_COLOURSPACE_ICC;
    else if (param->meth == kMethEnumerated)
        *colourspace = JPM_Misc_EnumCS_To_Colourspace(static_cast<uint32_t>(param->enumCS));
    else
        *colourspace = JPM_COLOURSPACE_GREY;
    return 0;
}

namespace mrc::jpm {

// The outputs are cleared first and set only on success, so after an error the caller has nothing
// to release.
long ReadColrProfile(JPM_Box_S* colr, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                     unsigned char** profile, uint64_t* length) {
    *profile = nullptr;
    *length = 0;
    uint64_t extra = 0;
    if (long status = JPM_Box_colr_Get_Extra_Bytes(colr, memory, readData, &extra)) return status;
    // A header claiming a huge box must not make us allocate before reading.
    if (extra > JPM_COLR_MAX_PROFILE_BYTES) return JPM_ERROR_ICC_PROFILE;
    // An empty profile still gets one byte, so that success always comes with a real pointer to
    // release, here with length 0.
    auto* bytes = AllocArray<unsigned char>(memory, extra == 0 ? 1 : extra);
    if (bytes == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    uint64_t read = 0;
    long status =
        extra == 0 ? 0 : JPM_Box_Get_Data(colr, memory, readData, kFixedBytes, extra, &read, bytes);
    if (status != 0) {
        FreeAndClear(memory, &bytes);
        return status;
    }
    *profile = bytes;
    *length = extra;
    return 0;
}

// Tells its two outcomes apart through *profile. If it still holds the bytes, the caller owns them
// and *space was not written; if it was released, *space holds the answer.
long TakeColrProfile(JPM_Box_S* colr, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                     unsigned char** profile, long* space) {
    constexpr uint32_t kIccLab = 0x4C616220;  // 'Lab '
    constexpr uint32_t kIccRgb = 0x52474220;  // 'RGB '
    uint64_t length = 0;
    if (long status = ReadColrProfile(colr, memory, readData, profile, &length)) return status;
    JPM_ICC_Header_S header = {};
    int restricted = 0;
    if (long status = JPM_ICC_Check(&header, *profile, length, 0, &restricted, nullptr))
        return status;
    // A restricted profile is kept for the caller to convert with, so no colour space is named for
    // it.
    if (restricted == 1) return 0;
    if (long status = FreeAndClear(memory, profile)) return status;
    *space = header.colour_space == kIccLab   ? JPM_COLOURSPACE_CIELAB
             : header.colour_space == kIccRgb ? JPM_COLOURSPACE_SRGB
                                              : JPM_COLOURSPACE_GREY;
    return 0;
}

// owner must match baseColour: a 'bclr' box when it is true, a 'jp2h' box when it is false. Grey
// is set first and remains the answer for a missing 'colr' box, an unknown method or an unknown
// EnumCS.
long OwnerColourspace(JPM_Box_S* owner, bool baseColour, JPM_Box_S* colr, JPM_Memory_S* memory,
                      JPM_Read_Data_S* readData, long* space) {
    *space = JPM_COLOURSPACE_GREY;
    if (colr == nullptr) return 0;
    unsigned char meth = 0;
    if (long status = JPM_Box_colr_Get_METH(colr, memory, readData, &meth)) return status;
    // Only the number of channels counts here, not the space the profile header names: three give
    // sRGB, any other number grey.
    if (meth == kMethIcc) {
        long channels = 0;
        if (long status =
                JPM_Box_colr_Get_Number_Colour_Channels(colr, memory, readData, &channels))
            return status;
        *space = channels == 3 ? JPM_COLOURSPACE_SRGB : JPM_COLOURSPACE_GREY;
        return 0;
    }
    if (meth != kMethEnumerated) return 0;
    uint64_t enumCS = 0;
    if (long status = JPM_Box_colr_Get_EnumCS(colr, memory, readData, &enumCS)) return status;
    switch (enumCS) {
        case kEnumBilevel:
            *space = JPM_COLOURSPACE_BITONAL;
            break;
        case kEnumYCbCr:
        case kEnumSYCC:
            *space = baseColour ? JPM_COLOURSPACE_SRGB : JPM_COLOURSPACE_SYCC;
            break;
        case kEnumCIELab:
            *space = JPM_COLOURSPACE_CIELAB;
            break;
        case kEnumSRGB:
            *space = JPM_COLOURSPACE_SRGB;
            break;
        // Grey alone does not settle it, so the depth of component 0 is looked up in the owner. A
        // depth of 1 or -1 is a single bit, signed or not.
        case kEnumGrey: {
            long depth = 0;
            long status =
                baseColour ? JPM_Box_bclr_Get_Component_Depth(owner, memory, readData, 0, &depth)
                           : JPM_Box_jp2h_Get_Component_Depth(owner, memory, readData, 0, &depth);
            if (status != 0) return status;
            if (depth == 1 || depth == -1) *space = JPM_COLOURSPACE_BITONAL;
            break;
        }
        default:
            break;
    }
    return 0;
}

}  // namespace mrc::jpm
