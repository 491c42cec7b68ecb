// The tests by which a box type decides to parse its structure, and the link
// that stands for a pointer field.
#include "jpm/jpm_box_param.h"

namespace mrc::jpm {

// Decides whether a box's structure is parsed from bytes or starts from defaults, and keeps a
// pointer field's target as link 0 of the box. Both tests clear `stored` first and set it only
// after their queries succeed, so a failure leaves it false.
long HasStoredData(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, bool* stored) {
    *stored = false;
    int holdsData = 0;
    if (long status = JPM_Box_Contains_Data(box, memory, readData, &holdsData)) return status;
    JPM_Location_S* location = nullptr;
    if (long status = JPM_Box_Get_Read_Location(box, memory, readData, &location)) return status;
    *stored = holdsData != 0 || location != nullptr;
    return 0;
}

long HasLocationOrSize(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                       bool* stored, uint64_t* size) {
    *stored = false;
    JPM_Location_S* location = nullptr;
    if (long status = JPM_Box_Get_Read_Location(box, memory, readData, &location)) return status;
    // Asked even when a location was found, since `size` is an output as well.
    if (long status = JPM_Box_Get_Data_Size(box, memory, readData, size)) return status;
    *stored = location != nullptr || *size != 0;
    return 0;
}

long SetPointerLink(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Box_S* target) {
    uint64_t links = 0;
    JPM_Box_Get_Number_Links(box, &links);
    // A box that already has links keeps its number of them; only link 0 is set anew.
    if (links == 0)
        if (long status = JPM_Box_Set_Number_Links(box, memory, 1)) return status;
    return JPM_Box_Set_Link(box, memory, 0, target);
}

}  // namespace mrc::jpm
