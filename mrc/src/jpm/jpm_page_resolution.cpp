// Resolutions of pages and codestream headers from their Resolution boxes.
#include "mrc/jpm.h"

namespace {

// Finds the res box under a jp2h or page box and reads from it the resolution that kind selects.
// Both entry points set the result to the unknown value first, so a box without a res box returns
// 0 and leaves that value in place.
constexpr JPM_DPM_Resolution kUnknown = {0, 1, 0, 0, 1, 0};

long FromRes(JPM_Box_S* res, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
             JPM_DPM_Resolution* resolution, long kind) {
    if (res == nullptr) return 0;
    return JPM_Box_res__Get_Resolution(res, memory, readData, resolution, kind);
}

}  // namespace

long JPM_Box_jp2h_Get_Resolution(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 JPM_DPM_Resolution* resolution, long kind) {
    // Returns 0 without writing anything, so a 0 status alone does not show that a resolution was
    // found.
    if (box == nullptr || resolution == nullptr) return 0;
    *resolution = kUnknown;
    JPM_Box_S* res = nullptr;
    if (long status = JPM_Box_jp2h_Get_res_(box, memory, read_data, &res)) return status;
    return FromRes(res, memory, read_data, resolution, kind);
}

long JPM_Box_page_Get_Resolution(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 JPM_DPM_Resolution* resolution, long kind) {
    if (box == nullptr || resolution == nullptr) return 0;
    *resolution = kUnknown;
    JPM_Box_S* res = nullptr;
    if (long status = JPM_Box_page_Get_res_(box, memory, read_data, &res)) return status;
    return FromRes(res, memory, read_data, resolution, kind);
}
