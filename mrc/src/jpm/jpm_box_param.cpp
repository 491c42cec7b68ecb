// The tests by which a box type decides to parse its structure.
#include "jpm/jpm_box_param.h"

namespace mrc::jpm {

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
    if (long status = JPM_Box_Get_Data_Size(box, memory, readData, size)) return status;
    *stored = location != nullptr || *size != 0;
    return 0;
}

}  // namespace mrc::jpm
