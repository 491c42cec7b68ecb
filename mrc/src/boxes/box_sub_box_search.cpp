// Sub-boxes by type: creating and inserting one, finding and removing the
// n-th of a type, and the IPTC metadata test of 'uuid' boxes.
#include <cstring>

#include "boxes/box_record.h"

namespace {

constexpr uint64_t kUuid = JPM_BOX_TYPE('u', 'u', 'i', 'd');
constexpr unsigned char kIptcUuid[16] = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                                         0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};

// Whether the data starts with the IPTC UUID. Data too short to hold it is
// no match; any other failure (memory, a broken read) is the caller's to see.
long StartsWithIptc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, bool* match) {
    *match = false;
    unsigned char head[sizeof kIptcUuid];
    uint64_t read = 0;
    long status = JPM_Box_Get_Data(box, memory, readData, 0, sizeof head, &read, head);
    if (status == JPM_ERROR_SHORT_READ) return 0;
    if (status != 0) return status;
    *match = read == sizeof head && std::memcmp(head, kIptcUuid, sizeof head) == 0;
    return 0;
}

// JPM_BOX_TYPE_UUID_IPTC is not compared with the stored type: it asks for a 'uuid' box whose data
// begins with the IPTC UUID. A search for plain 'uuid' matches those boxes too. Data is read only
// for the IPTC search, and only from 'uuid' boxes.
long Matches(JPM_Box_S* sub, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t wanted,
             bool* match) {
    uint64_t type = 0;
    if (long status = JPM_Box_Get_Type(sub, memory, readData, &type)) return status;
    if (wanted != JPM_BOX_TYPE_UUID_IPTC) {
        *match = type == wanted;
        return 0;
    }
    *match = false;
    return type == kUuid ? StartsWithIptc(sub, memory, readData, match) : 0;
}

// The index of the n-th sub-box of `type`; *found stays false when there are fewer.
long FindNth(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t n,
             uint64_t type, uint64_t* index, bool* found) {
    *found = false;
    uint64_t count = 0;
    // Asking for the count lists the remaining sub-boxes first, so the search covers the boxes in
    // the file as well as inserted ones.
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, readData, &count)) return status;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* sub = nullptr;
        if (long status = JPM_Box_Get_Sub_Box(box, memory, readData, i, &sub)) return status;
        bool match = false;
        if (long status = Matches(sub, memory, readData, type, &match)) return status;
        // n counts from 0 and goes down only on a match. With n = 1 the first match lowers it to
        // 0, and the second finds 0 and is the answer.
        if (match && n-- == 0) {
            *index = i;
            *found = true;
            return 0;
        }
    }
    return 0;
}

}  // namespace

// The superbox's list takes over the new box's only reference, so *new_box is a borrowed pointer.
// A caller that keeps it beyond the life of the list entry needs JPM_Box_Add_Ref.
long JPM_Box_Create_and_Add_Sub_Box(JPM_Box_S* box, JPM_Memory_S* memory,
                                    JPM_Read_Data_S* read_data, JPM_External_Cache_S* external,
                                    uint64_t index, uint64_t type, JPM_Box_S** new_box) {
    if (box == nullptr || new_box == nullptr) return 0;
    *new_box = nullptr;
    int superbox = 0;
    if (long status = JPM_Box_Is_Superbox(box, memory, read_data, &superbox)) return status;
    // Inserting into a plain box would do nothing and leave the new box unowned.
    if (superbox == 0) return JPM_ERROR_INVALID_ARGUMENT;
    JPM_Box_S* created = nullptr;
    if (long status = JPM_Box_New_Create(&created, memory, type)) return status;
    long status = 0;
    // The cache style is set before the insertion, so a failure here leaves the superbox
    // untouched.
    if (external != nullptr)
        status =
            JPM_Box_Set_Cache_Style(created, memory, read_data, JPM_CACHE_STYLE_EXTERNAL, external);
    if (status == 0) status = JPM_Box_Insert_Sub_Box(box, memory, read_data, created, index);
    if (status != 0) {
        // JPM_Box_Insert_Sub_Box does not list the box when it fails, so the creator's reference
        // is still held here and this releases the box.
        JPM_Box_Delete(&created, memory);
        return status;
    }
    *new_box = created;
    return 0;
}

long JPM_Box_Remove_Sub_Box_Of_Type(JPM_Box_S* box, JPM_Memory_S* memory,
                                    JPM_Read_Data_S* read_data, uint64_t n, uint64_t type) {
    if (box == nullptr) return 0;
    uint64_t index = 0;
    bool found = false;
    if (long status = FindNth(box, memory, read_data, n, type, &index, &found)) return status;
    // A plain box has no sub-boxes to count and also ends here, whereas JPM_Box_Get_Sub_Box_Index
    // refuses it as an invalid argument.
    if (!found) return JPM_ERROR_BOX_NO_SUCH_SUB_BOX;
    return JPM_Box_Remove_Sub_Box(box, memory, read_data, index);
}

long JPM_Box_Get_Sub_Box_Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t n, uint64_t type, uint64_t* index) {
    if (box == nullptr || index == nullptr) return 0;
    int superbox = 0;
    if (long status = JPM_Box_Is_Superbox(box, memory, read_data, &superbox)) return status;
    if (superbox == 0) return JPM_ERROR_INVALID_ARGUMENT;
    bool found = false;
    // *index is written only when a match is found; on an error the caller's value stays as it
    // was.
    if (long status = FindNth(box, memory, read_data, n, type, index, &found)) return status;
    return found ? 0 : JPM_ERROR_INDEX;
}

// Returns an answer, not a status: 1 for a match, and 0 for no match, a null box or data that
// could not be read. Only the data is tested, not the box type.
long JPM_Box_Is_UUID_IPTC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    bool match = false;
    if (box == nullptr || StartsWithIptc(box, memory, read_data, &match) != 0) return 0;
    return match ? 1 : 0;
}
