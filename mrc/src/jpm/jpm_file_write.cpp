// Writing a file, removing codestreams nothing refers to, and the header
// boxes of a new file without pages.
#include "jpm/jpm_file_record.h"

namespace {

constexpr uint64_t kJP = JPM_BOX_TYPE('j', 'P', ' ', ' ');
constexpr uint64_t kFtyp = JPM_BOX_TYPE('f', 't', 'y', 'p');
constexpr uint64_t kMhdr = JPM_BOX_TYPE('m', 'h', 'd', 'r');
constexpr uint64_t kPagt = JPM_BOX_TYPE('p', 'a', 'g', 't');

long IsSuperbox(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, bool* superbox) {
    int flag = 0;
    long status = JPM_Box_Is_Superbox(box, memory, readData, &flag);
    *superbox = flag != 0;
    return status;
}

// Reads every box's data into its cache before anything is written, so that
// an output over the input cannot destroy bytes still to be copied.
long Pull(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, bool root) {
    if (long status = JPM_Box_Update_Links(box, memory, readData)) return status;
    bool superbox = false;
    if (long status = IsSuperbox(box, memory, readData, &superbox)) return status;
    if (!superbox) return JPM_Box_Output_Read_Data(box, memory, readData);
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, readData, &count)) return status;
    JPM_Box_Set_Added_All_Sub_Boxes(box);
    if (root && count == 0) return JPM_ERROR_FILE_EMPTY;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* sub = nullptr;
        if (long status = JPM_Box_Get_Sub_Box(box, memory, readData, i, &sub)) return status;
        if (long status = Pull(sub, memory, readData, false)) return status;
    }
    return 0;
}

long Put(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
         JPM_Write_Data_S* writeData, bool root) {
    if (long status = JPM_Box_Update_Links(box, memory, readData)) return status;
    if (!root)
        if (long status = JPM_Box_Output_Header(box, memory, readData, writeData)) return status;
    bool superbox = false;
    if (long status = IsSuperbox(box, memory, readData, &superbox)) return status;
    if (!superbox) return JPM_Box_Output_Write_Data(box, memory, readData, writeData);
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, readData, &count)) return status;
    if (root && count == 0) return JPM_ERROR_FILE_EMPTY;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* sub = nullptr;
        if (long status = JPM_Box_Get_Sub_Box(box, memory, readData, i, &sub)) return status;
        if (long status = Put(sub, memory, readData, writeData, false)) return status;
    }
    return 0;
}

// Counting the pages a page table lists, through nested collections, without
// visiting a collection twice.
struct PageCount {
    uint64_t pages = 0;
    bool known = true;
    JPM_Box_S* visited[mrc::jpm::kMaxLoadDepth] = {};
    uint32_t depth = 0;
};

long FindTopLevelAt(JPM_Box_S* root, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                    uint64_t offset, JPM_Box_S** found) {
    *found = nullptr;
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(root, memory, readData, &count)) return status;
    for (uint64_t i = 0; i < count && *found == nullptr; ++i) {
        JPM_Box_S* box = nullptr;
        if (long status = JPM_Box_Get_Sub_Box(root, memory, readData, i, &box)) return status;
        JPM_Data_Reference_S* reference = nullptr;
        uint64_t at = 0;
        JPM_Location_S* location = nullptr;
        JPM_Box_Get_Read_Location(box, memory, readData, &location);
        if (location == nullptr) continue;
        if (long status = JPM_Box_Get_Read_Offset(box, memory, readData, &reference, &at))
            return status;
        if (reference == nullptr && at == offset) *found = box;
    }
    return 0;
}

long CountCollection(JPM_File_S* file, JPM_Box_S* collection, JPM_Memory_S* memory,
                     JPM_Read_Data_S* readData, PageCount* count);

long CountEntries(JPM_File_S* file, JPM_Box_S* table, JPM_Memory_S* memory,
                  JPM_Read_Data_S* readData, PageCount* count) {
    if (long status = JPM_Box_Update_Data(table, memory, readData)) return status;
    uint64_t entries = 0;
    uint64_t size = 0;
    if (long status = JPM_Box_Get_Data_Size(table, memory, readData, &size)) return status;
    if (size >= 4)
        if (long status = JPM_Box_Get_ULong(table, memory, readData, 0, &entries)) return status;
    if (size < 4 || entries > (size - 4) / 15) {
        count->known = false;
        return 0;
    }
    for (uint64_t i = 0; i < entries && count->known; ++i) {
        const uint64_t at = 4 + 15 * i;
        unsigned char flag = 0;
        if (long status = JPM_Box_Get_UChar(table, memory, readData, at + 14, &flag)) return status;
        const unsigned kind = flag & 3u;
        if (kind == 1 || kind == 3) ++count->pages;
        if (kind != 0) continue;
        JPM_Box_S* target = nullptr;
        JPM_Box_Get_Link(table, i, &target);
        uint16_t dr = 0;
        uint64_t offset = 0;
        if (target == nullptr) {
            if (long status = JPM_Box_Get_UShort(table, memory, readData, at + 12, &dr))
                return status;
            long status = JPM_Box_Get_UInt64(table, memory, readData, at, &offset);
            if (status != 0 && status != JPM_ERROR_BOX_UINT64) return status;
            if (status == 0 && dr == 0)
                if (long failed = FindTopLevelAt(file->root, memory, readData, offset, &target))
                    return failed;
        }
        if (target == nullptr) {
            count->known = false;  // a collection in another file, or none
            return 0;
        }
        if (long status = CountCollection(file, target, memory, readData, count)) return status;
    }
    return 0;
}

long CountCollection(JPM_File_S* file, JPM_Box_S* collection, JPM_Memory_S* memory,
                     JPM_Read_Data_S* readData, PageCount* count) {
    for (uint32_t i = 0; i < count->depth; ++i)
        if (count->visited[i] == collection) return 0;  // a loop lists no further page
    if (count->depth >= mrc::jpm::kMaxLoadDepth) {
        count->known = false;
        return 0;
    }
    count->visited[count->depth++] = collection;
    uint64_t index = 0;
    long status = JPM_Box_Get_Sub_Box_Index(collection, memory, readData, 0, kPagt, &index);
    JPM_Box_S* table = nullptr;
    if (status == 0) status = JPM_Box_Get_Sub_Box(collection, memory, readData, index, &table);
    if (status == JPM_ERROR_INDEX || status == JPM_ERROR_INVALID_ARGUMENT) {
        count->known = false;
        status = 0;
    } else if (status == 0) {
        status = CountEntries(file, table, memory, readData, count);
    }
    --count->depth;
    return status;
}

// The Compound Image Header box states the number of pages its primary
// collection lists (a file assembled page by page would otherwise state one
// more). Left alone when the count cannot be made in this file.
long SetPageCount(JPM_File_S* file, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                  bool* changed) {
    *changed = false;
    uint64_t index = 0;
    long status = JPM_Box_Get_Sub_Box_Index(file->root, memory, readData, 0, kMhdr, &index);
    if (status == JPM_ERROR_INDEX) return 0;
    if (status != 0) return status;
    JPM_Box_S* mhdr = nullptr;
    if (long failed = JPM_Box_Get_Sub_Box(file->root, memory, readData, index, &mhdr))
        return failed;
    JPM_Box_S* collection = nullptr;
    JPM_Box_mhdr_Get_MPC(mhdr, memory, readData, &collection);
    if (collection == nullptr) return 0;
    PageCount count;
    if (long failed = CountCollection(file, collection, memory, readData, &count)) return failed;
    uint64_t stated = 0;
    if (!count.known || JPM_Box_mhdr_Get_NP(mhdr, memory, readData, &stated) != 0 ||
        stated == count.pages)
        return 0;
    *changed = true;
    return JPM_Box_mhdr_Set_NP(mhdr, memory, readData, count.pages);
}

long AddHeaderBoxes(JPM_File_S* file, JPM_Memory_S* memory) {
    JPM_Box_S* root = file->root;
    JPM_Box_S* box = nullptr;
    if (long status = JPM_Box_Create_and_Add_Sub_Box(root, memory, nullptr, nullptr, 0, kJP, &box))
        return status;
    if (long status =
            JPM_Box_Create_and_Add_Sub_Box(root, memory, nullptr, nullptr, 1, kFtyp, &box))
        return status;
    const uint64_t compatible = JPM_BOX_TYPE('j', 'p', 'm', ' ');
    if (long status = JPM_Box_ftyp_Set_CL(box, memory, nullptr, 1, &compatible)) return status;
    JPM_Box_S* mhdr = nullptr;
    if (long status =
            JPM_Box_Create_and_Add_Sub_Box(root, memory, nullptr, nullptr, 2, kMhdr, &mhdr))
        return status;
    long status = JPM_Box_mhdr_Set_NP(mhdr, memory, nullptr, 1);
    if (status == 0) status = JPM_Box_mhdr_Set_P(mhdr, memory, nullptr, 1);
    if (status == 0) status = JPM_Box_mhdr_Set_SC(mhdr, memory, nullptr, 1);
    JPM_Box_S* collection = nullptr;
    if (status == 0)
        status = JPM_Box_Create_and_Add_Sub_Box(root, memory, nullptr, nullptr, 3,
                                                JPM_BOX_TYPE_PCOL, &collection);
    if (status == 0) status = JPM_Box_mhdr_Set_MPC(mhdr, memory, nullptr, collection);
    JPM_Box_S* table = nullptr;
    if (status == 0)
        status =
            JPM_Box_Create_and_Add_Sub_Box(collection, memory, nullptr, nullptr, 0, kPagt, &table);
    // No entries: NE 0.
    if (status == 0) status = JPM_Box_Set_ULong(table, memory, nullptr, 0, 0);
    return status;
}

}  // namespace

long JPM_File_Write(JPM_File_S* file, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                    JPM_Write_Data_S* write_data) {
    if (file == nullptr || write_data == nullptr) return 0;
    JPM_Box_S* root = nullptr;
    if (long status = JPM_File_Read(file, memory, read_data, &root)) return status;
    bool changed = false;
    if (long status = SetPageCount(file, memory, read_data, &changed)) return status;
    if (changed)
        if (long status = JPM_File_Read(file, memory, read_data, &root)) return status;
    if (long status = Pull(file->root, memory, read_data, true)) return status;
    return Put(file->root, memory, read_data, write_data, true);
}

long JPM_File_Delete_Unused_Codestreams(JPM_File_S* file, JPM_Memory_S* memory,
                                        JPM_Read_Data_S* read_data) {
    if (file == nullptr) return 0;
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(file->root, memory, read_data, &count))
        return status;
    for (uint64_t i = count; i-- > 0;) {
        JPM_Box_S* box = nullptr;
        if (long status = JPM_Box_Get_Sub_Box(file->root, memory, read_data, i, &box))
            return status;
        uint64_t type = 0;
        uint64_t references = 0;
        if (long status = JPM_Box_Get_Type(box, memory, read_data, &type)) return status;
        JPM_Box_Get_Ref_Count(box, &references);
        if (type == JPM_BOX_TYPE_JP2C && references == 1)
            if (long status = JPM_Box_Remove_Sub_Box(file->root, memory, read_data, i))
                return status;
    }
    return 0;
}

long JPM_File_Create_With_No_Pages(JPM_File_S* source, JPM_Memory_S* memory,
                                   JPM_File_S** new_file) {
    if (source == nullptr || new_file == nullptr) return 0;
    *new_file = nullptr;
    JPM_File_S* file = nullptr;
    if (long status = JPM_File_New(&file, memory)) return status;
    long status = JPM_File_Read(file, memory, nullptr, nullptr);
    if (status == 0) status = JPM_Box_Set_Added_All_Sub_Boxes(file->root);
    if (status == 0) status = AddHeaderBoxes(file, memory);
    if (status != 0) {
        JPM_File_Delete(&file, memory);
        return status;
    }
    *new_file = file;
    return 0;
}
