// Writing a file, removing codestreams nothing refers to, and the header
// boxes of a new file without pages.
#include "jpm/jpm_file_record.h"

namespace {

// Writes the box tree of a file in two recursive passes and builds or trims that tree.
// JPM_File_Write reads the tree, corrects the page count in the header box, then runs Pull over
// every box before Put sends the first byte to the output. Both passes descend through superboxes
// and treat the other boxes as plain data. The remaining entry points work on the root's direct
// sub-boxes: one drops codestreams by reference count, the other fills a new file with its header
// boxes. Box functions return 0 on success, and a nonzero status ends the operation at once.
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
    // Links come first because updating them can write pointer fields into the box's own data, as
    // the mhdr box does, and that data is cached just below.
    if (long status = JPM_Box_Update_Links(box, memory, readData)) return status;
    bool superbox = false;
    if (long status = IsSuperbox(box, memory, readData, &superbox)) return status;
    if (!superbox) return JPM_Box_Output_Read_Data(box, memory, readData);
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, readData, &count)) return status;
    JPM_Box_Set_Added_All_Sub_Boxes(box);
    // Only an empty root is an error; a nested superbox without sub-boxes passes and contributes
    // nothing but its header in Put.
    if (root && count == 0) return JPM_ERROR_FILE_EMPTY;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* sub = nullptr;
        if (long status = JPM_Box_Get_Sub_Box(box, memory, readData, i, &sub)) return status;
        if (long status = Pull(sub, memory, readData, false)) return status;
    }
    return 0;
}

// Walks the tree in the same order as Pull, so each header is followed by its box's data or
// sub-boxes. The root is a container without a header of its own, hence the flag, which is false
// for every nested call.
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

// The Compound Image Header box states the number of pages its primary
// collection lists (a file assembled page by page would otherwise state one
// more). Left alone when the count cannot be made in this file.
long SetPageCount(JPM_File_S* file, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                  bool* changed) {
    *changed = false;
    // A file without a header box, or whose header box links to no collection, is left as it is
    // and still counts as success. Only a failed search, a failed load of the header box or a
    // failed NP update stops the write.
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
    // A looping tree lists no page; a count that cannot be made leaves NP.
    uint64_t pages = 0;
    int loop = 0;
    if (JPM_Box_pcol_Count_Pages(collection, memory, readData, file, &pages, &loop) != 0) return 0;
    uint64_t stated = 0;
    // An equal count leaves the box unaltered and spares the caller a second read. With NP stated
    // as 3 and 2 pages counted, NP becomes 2 and changed is true.
    if (JPM_Box_mhdr_Get_NP(mhdr, memory, readData, &stated) != 0 || stated == pages) return 0;
    *changed = true;
    return JPM_Box_mhdr_Set_NP(mhdr, memory, readData, pages);
}

// Adds four boxes to the root at fixed positions 0 to 3, and the page table inside the collection.
// Read data is null throughout because the boxes are made in memory. A failure leaves the boxes
// added so far in the root, and the caller deletes the whole file.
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
    // NP starts at 1 although the page table is empty; JPM_File_Write replaces it when it can
    // count the pages and finds another number.
    long status = JPM_Box_mhdr_Set_NP(mhdr, memory, nullptr, 1);
    if (status == 0) status = JPM_Box_mhdr_Set_P(mhdr, memory, nullptr, 1);
    if (status == 0) status = JPM_Box_mhdr_Set_SC(mhdr, memory, nullptr, 1);
    JPM_Box_S* collection = nullptr;
    if (status == 0)
        status = JPM_Box_Create_and_Add_Sub_Box(root, memory, nullptr, nullptr, 3,
                                                JPM_BOX_TYPE_PCOL, &collection);
    // The collection must exist before it can be linked, and the link is required: updating the
    // header box's links fails with JPM_ERROR_NO_PAGE_COLLECTION without it.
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
    // The new count goes into the header box's parsed structure, and JPM_Box_mhdr_Update is what
    // copies that into its data. The tree is therefore read again before Pull and Put handle the
    // bytes.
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
    // Going from the last index down keeps the indices still to be visited valid after a removal.
    // With 5 boxes, removing index 3 moves box 4 to 3, and the loop goes on at 2. Testing before
    // the decrement lets the unsigned counter stop at 0 and skips an empty root.
    for (uint64_t i = count; i-- > 0;) {
        JPM_Box_S* box = nullptr;
        if (long status = JPM_Box_Get_Sub_Box(file->root, memory, read_data, i, &box))
            return status;
        uint64_t type = 0;
        uint64_t references = 0;
        if (long status = JPM_Box_Get_Type(box, memory, read_data, &type)) return status;
        JPM_Box_Get_Ref_Count(box, &references);
        // A count of exactly 1 is what marks a codestream as unused here. Codestreams nested
        // inside other boxes are not looked at, and removals made before a failure stay in effect.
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
        // The caller gets either a complete file or null, so a half-built one is deleted here.
        JPM_File_Delete(&file, memory);
        return status;
    }
    *new_file = file;
    return 0;
}
