// Generic box queries the box core relies on: data size, read length and the
// one-byte setter.
#include <algorithm>

#include "boxes/box_record.h"
#include "runtime/records.h"

long JPM_Box_Get_Data_Size(JPM_Box_S* box, JPM_Memory_S* /*memory*/, JPM_Read_Data_S* read_data,
                           uint64_t* size) {
    if (box == nullptr || size == nullptr) return 0;
    *size = 0;
    if (read_data != nullptr)
        if (long status = mrc::boxes::ParseHeader(box, read_data)) return status;
    const JPM_Location_S* read = box->readLocation;
    // Open-ended contents have no size until they are read to the end.
    if (read_data != nullptr && read != nullptr && read->length == 0 && !box->emptyInFile) return 0;
    uint64_t length = read != nullptr ? read->length : 0;
    if (read == nullptr && box->superbox && box->outputLocation != nullptr)
        length = box->outputLocation->length;
    *size = std::max(length, JPM_Cache_Get_Size(box->cache));
    return 0;
}

long JPM_Box_Get_Read_Length(JPM_Box_S* box, JPM_Memory_S* /*memory*/, JPM_Read_Data_S* read_data,
                             uint64_t* length) {
    if (box == nullptr || length == nullptr) return 0;
    *length = 0;
    if (long status = mrc::boxes::ParseHeader(box, read_data)) return status;
    if (box->readLocation != nullptr) *length = box->readLocation->length;
    return 0;
}

long JPM_Box_Set_UChar(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                       uint64_t offset, unsigned char value) {
    uint64_t written = 0;
    return JPM_Box_Set_Data(box, memory, read_data, offset, 1, &written, &value);
}
