// Capture and display resolution boxes and the Resolution superbox that holds
// them.
#include "mrc/jpm.h"

namespace {

// Box types are four characters packed by JPM_BOX_TYPE, so the three-letter superbox name needs
// its trailing space to match.
constexpr uint64_t kRes = JPM_BOX_TYPE('r', 'e', 's', ' ');
constexpr uint64_t kResc = JPM_BOX_TYPE('r', 'e', 's', 'c');
constexpr uint64_t kResd = JPM_BOX_TYPE('r', 'e', 's', 'd');

// Integer division that never returns 0, because a zero numerator would make JPM_Box_resx_Check
// reject the box. With divisor 4, 300 gives 75, while 3 gives 0 and is raised to 1. The divisor
// must not be 0; JPM_Box_resx_Set checks that first. The quotient cannot exceed the 16-bit
// numerator, so the narrowing cast loses nothing.
uint16_t Divided(uint16_t numerator, uint64_t divisor) {
    const uint64_t quotient = numerator / divisor;
    return quotient == 0 ? uint16_t{1} : static_cast<uint16_t>(quotient);
}

// The exponents are left out on purpose: an exponent of 0 is a valid scale, whereas a zero in
// either fraction gives no usable resolution.
bool Complete(const JPM_DPM_Resolution& record) {
    return record.vertical_numerator != 0 && record.vertical_denominator != 0 &&
           record.horizontal_numerator != 0 && record.horizontal_denominator != 0;
}

}  // namespace

long JPM_Box_resx_Get(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                      JPM_DPM_Resolution* record) {
    if (box == nullptr || record == nullptr) return 0;
    // Fields are gathered in a local copy, so the caller's record changes only when all six reads
    // succeed. JPM_Box_res__Get_Resolution relies on this to keep its preset values after a failed
    // read.
    JPM_DPM_Resolution read = {};
    unsigned char vertical = 0;
    unsigned char horizontal = 0;
    long status = JPM_Box_Get_UShort(box, memory, read_data, 0, &read.vertical_numerator);
    if (status == 0)
        status = JPM_Box_Get_UShort(box, memory, read_data, 2, &read.vertical_denominator);
    if (status == 0)
        status = JPM_Box_Get_UShort(box, memory, read_data, 4, &read.horizontal_numerator);
    if (status == 0)
        status = JPM_Box_Get_UShort(box, memory, read_data, 6, &read.horizontal_denominator);
    if (status == 0) status = JPM_Box_Get_UChar(box, memory, read_data, 8, &vertical);
    if (status == 0) status = JPM_Box_Get_UChar(box, memory, read_data, 9, &horizontal);
    if (status != 0) return status;
    // Exponents are stored as single bytes but are signed: a byte of 0xFE becomes -2.
    read.vertical_exponent = static_cast<int8_t>(vertical);
    read.horizontal_exponent = static_cast<int8_t>(horizontal);
    *record = read;
    return 0;
}

// Writes the ten-byte layout that JPM_Box_resx_Get reads: vertical fraction at 0 and 2, horizontal
// fraction at 4 and 6, exponents at 8 and 9. The divisor reduces only the numerators, so 300/1
// with divisor 4 is stored as 75/1. Writing stops at the first failure, and fields already set
// stay set.
long JPM_Box_resx_Set(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                      const JPM_DPM_Resolution* record, uint64_t divisor) {
    if (box == nullptr || record == nullptr) return 0;
    if (divisor == 0) return JPM_ERROR_VALUE_RANGE;
    long status =
        JPM_Box_Set_UShort(box, memory, read_data, 0, Divided(record->vertical_numerator, divisor));
    if (status == 0)
        status = JPM_Box_Set_UShort(box, memory, read_data, 2, record->vertical_denominator);
    if (status == 0)
        status = JPM_Box_Set_UShort(box, memory, read_data, 4,
                                    Divided(record->horizontal_numerator, divisor));
    if (status == 0)
        status = JPM_Box_Set_UShort(box, memory, read_data, 6, record->horizontal_denominator);
    if (status == 0)
        status = JPM_Box_Set_UChar(box, memory, read_data, 8,
                                   static_cast<unsigned char>(record->vertical_exponent));
    if (status == 0)
        status = JPM_Box_Set_UChar(box, memory, read_data, 9,
                                   static_cast<unsigned char>(record->horizontal_exponent));
    return status;
}

long JPM_Box_resx_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    JPM_DPM_Resolution record = {};
    if (long status = JPM_Box_resx_Get(box, memory, read_data, &record)) return status;
    return Complete(record) ? 0 : JPM_ERROR_BOX_RESOLUTION_ZERO;
}

long JPM_Box_Add_Resolution(JPM_Box_S* superbox, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            JPM_External_Cache_S* external, uint64_t index,
                            const JPM_DPM_Resolution* capture, const JPM_DPM_Resolution* display,
                            uint64_t divisor) {
    // With neither record given, no empty superbox is created.
    if (superbox == nullptr || (capture == nullptr && display == nullptr)) return 0;
    JPM_Box_S* res = nullptr;
    if (long status = JPM_Box_Create_and_Add_Sub_Box(superbox, memory, read_data, external, index,
                                                     kRes, &res))
        return status;
    // Position inside the superbox: a capture box takes 0 and moves the display box to 1; without
    // a capture box the display box takes 0.
    uint64_t next = 0;
    if (capture != nullptr) {
        JPM_Box_S* resc = nullptr;
        if (long status = JPM_Box_Create_and_Add_Sub_Box(res, memory, read_data, external, next++,
                                                         kResc, &resc))
            return status;
        if (long status = JPM_Box_resx_Set(resc, memory, read_data, capture, divisor))
            return status;
    }
    // An incomplete display record is skipped without an error.
    if (display != nullptr && Complete(*display)) {
        JPM_Box_S* resd = nullptr;
        if (long status = JPM_Box_Create_and_Add_Sub_Box(res, memory, read_data, external, next,
                                                         kResd, &resd))
            return status;
        // Display resolution is stored unscaled; the caller's divisor applies to the capture
        // record alone.
        if (long status = JPM_Box_resx_Set(resd, memory, read_data, display, 1)) return status;
    }
    return 0;
}

long JPM_Box_res__Get_Resolution(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 JPM_DPM_Resolution* record, long kind) {
    if (box == nullptr || record == nullptr) return 0;
    *record = JPM_DPM_Resolution{0, 1, 0, 0, 1, 0};
    // Kind 0 selects the capture box and 1 the display box. The preset record is already written
    // here, so it is also what a caller sees after this error.
    if (kind != 0 && kind != 1) return JPM_ERROR_RESOLUTION_KIND;
    uint64_t index = 0;
    long status =
        JPM_Box_Get_Sub_Box_Index(box, memory, read_data, 0, kind == 0 ? kResc : kResd, &index);
    // A missing box is not an error: the caller gets 0 and the preset record.
    if (status == JPM_ERROR_INDEX) return 0;
    if (status != 0) return status;
    JPM_Box_S* sub = nullptr;
    if (long failed = JPM_Box_Get_Sub_Box(box, memory, read_data, index, &sub)) return failed;
    return JPM_Box_resx_Get(sub, memory, read_data, record);
}
