// The pointer fields of Object Header and Primary Locator boxes registered
// with their file, and the data references of their targets.
#include "mrc/jpm.h"

namespace {

// Reads OFF (8 bytes), LEN (4) and DR (2) at `at` and registers link 0.
long RegisterPointer(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                     JPM_Read_Data_S* readData, uint64_t at, uint64_t targetType) {
    // The three fields take 14 bytes in a row. For an object header, where `at` is 10, OFF is read
    // at 10, LEN at 18 and DR at 22.
    uint64_t offset = 0;
    uint64_t length = 0;
    uint16_t index = 0;
    if (long status = JPM_Box_Get_UInt64(box, memory, readData, at, &offset)) return status;
    if (long status = JPM_Box_Get_ULong(box, memory, readData, at + 8, &length)) return status;
    if (long status = JPM_Box_Get_UShort(box, memory, readData, at + 12, &index)) return status;
    return JPM_File_Add_Link(file, memory, readData, box, 0, offset, length, index, targetType);
}

// A box without a read location has no stored pointer bytes to parse. *read is set only on
// success.
long ReadFromFile(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, bool* read) {
    JPM_Location_S* location = nullptr;
    if (long status = JPM_Box_Get_Read_Location(box, memory, readData, &location)) return status;
    *read = location != nullptr;
    return 0;
}

// The link count is set before RegisterPointer adds link 0, and it is set to 1 even for a box that
// wasn't read from a file, which then gets no link registered here.
long AddOneLink(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                uint64_t at, uint64_t targetType) {
    if (long status = JPM_Box_Set_Number_Links(box, memory, 1)) return status;
    bool fromFile = false;
    if (long status = ReadFromFile(box, memory, readData, &fromFile)) return status;
    return fromFile ? RegisterPointer(box, file, memory, readData, at, targetType) : 0;
}

}  // namespace

long JPM_Box_ohdr_Add_Links(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                            JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    unsigned char noCodestream = 0;
    if (long status = JPM_Box_ohdr_Get_NoCodestream(box, memory, read_data, &noCodestream))
        return status;
    // A header that declares no codestream has no pointer to follow, so its link count isn't
    // touched either.
    if (noCodestream != 0) return 0;
    // The pointer fields start at byte 10 of the object header's content.
    return AddOneLink(box, file, memory, read_data, 10, JPM_BOX_TYPE_JP2C);
}

// Does for output what JPM_Box_ohdr_Add_Links does for input: the codestream box itself is handed
// to the file, which decides whether its data reference table needs an entry. An object without a
// codestream needs none.
long JPM_Box_ohdr_Update_Data_References(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                                         JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    JPM_Box_S* codestream = nullptr;
    if (long status = JPM_Box_ohdr_Get_Codestream(box, memory, read_data, &codestream))
        return status;
    if (codestream == nullptr) return 0;
    return JPM_File_Add_Output_Data_Reference_To_Table_If_Necessary(file, codestream, memory,
                                                                    read_data);
}

long JPM_Box_ppcl_Add_Links(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                            JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    // The pointer starts at byte 0, and no flag can declare it absent, so unlike an object header
    // this box gets its link count in every case.
    return AddOneLink(box, file, memory, read_data, 0, JPM_BOX_TYPE_PCOL);
}

// The same step as for an object header, with the page collection as the target; a locator that
// yields no collection is left alone.
long JPM_Box_ppcl_Update_Data_References(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                                         JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    JPM_Box_S* collection = nullptr;
    if (long status = JPM_Box_ppcl_Get_PPC(box, memory, read_data, &collection)) return status;
    if (collection == nullptr) return 0;
    return JPM_File_Add_Output_Data_Reference_To_Table_If_Necessary(file, collection, memory,
                                                                    read_data);
}
