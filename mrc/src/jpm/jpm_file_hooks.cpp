// The per-type hooks of the file object; each box type fills in its row.
// Types without a row are only marked checked when validated.
#include "jpm/jpm_file_hooks.h"

namespace {

using CheckHook = long (*)(JPM_Box_S*, JPM_Memory_S*, JPM_Read_Data_S*);
using FileHook = long (*)(JPM_Box_S*, JPM_File_S*, JPM_Memory_S*, JPM_Read_Data_S*);

// Chooses what to do with a box by its four-character type. Each of the three entry points asks
// the box for its type, finds the row for it and calls the hook in one column, passing on any
// failure to read the type. A missing row and a null hook are treated alike: the check falls back
// to marking the box checked, and the other two report success without doing anything.
struct FileHookRow {
    uint64_t type;
    CheckHook check;
    FileHook addLinks;
    FileHook updateDataReferences;
};

// The last two columns have the same function type, so the compiler does not notice when their
// hooks are swapped. A new type with pointer fields needs a row with an addLinks hook; without it
// loading still succeeds, but the pointers are never registered.
constexpr FileHookRow kFileHooks[] = {
    {JPM_BOX_TYPE('j', 'P', ' ', ' '), JPM_Box_jP___Check, nullptr, nullptr},
    {JPM_BOX_TYPE('f', 't', 'y', 'p'), JPM_Box_ftyp_Check, nullptr, nullptr},
    {JPM_BOX_TYPE('m', 'h', 'd', 'r'), JPM_Box_mhdr_Check, JPM_Box_mhdr_Add_Links, nullptr},
    {JPM_BOX_TYPE('d', 't', 'b', 'l'), JPM_Box_dtbl_Check, nullptr, nullptr},
    {JPM_BOX_TYPE('r', 'e', 's', 'c'), JPM_Box_resx_Check, nullptr, nullptr},
    {JPM_BOX_TYPE('r', 'e', 's', 'd'), JPM_Box_resx_Check, nullptr, nullptr},
    {JPM_BOX_TYPE('b', 'c', 'l', 'r'), JPM_Box_bclr_Check, nullptr, nullptr},
    {JPM_BOX_TYPE('c', 'o', 'l', 'r'), JPM_Box_colr_Check, nullptr, nullptr},
    {JPM_BOX_TYPE('i', 'h', 'd', 'r'), JPM_Box_ihdr_Check, nullptr, nullptr},
    {JPM_BOX_TYPE('j', 'p', '2', 'h'), JPM_Box_jp2h_Check, nullptr, nullptr},
    {JPM_BOX_TYPE('l', 'h', 'd', 'r'), JPM_Box_lhdr_Check, nullptr, nullptr},
    {JPM_BOX_TYPE('l', 'o', 'b', 'j'), JPM_Box_lobj_Check, nullptr, nullptr},
    {JPM_BOX_TYPE('o', 'b', 'j', 'c'), JPM_Box_objc_Check, nullptr, nullptr},
    // The object header's data reference hook is not the file object's to call.
    {JPM_BOX_TYPE('o', 'h', 'd', 'r'), JPM_Box_ohdr_Check, JPM_Box_ohdr_Add_Links, nullptr},
    {JPM_BOX_TYPE('p', 'a', 'g', 'e'), JPM_Box_page_Check, nullptr, nullptr},
    {JPM_BOX_TYPE('p', 'h', 'd', 'r'), JPM_Box_phdr_Check, nullptr, nullptr},
    {JPM_BOX_TYPE('p', 'p', 'c', 'l'), JPM_Box_ppcl_Check, JPM_Box_ppcl_Add_Links,
     JPM_Box_ppcl_Update_Data_References},
    {JPM_BOX_TYPE('p', 'a', 'g', 't'), JPM_Box_pagt_Check, JPM_Box_pagt_Add_Links,
     JPM_Box_pagt_Update_Data_References},
    {JPM_BOX_TYPE_PCOL, JPM_Box_pcol_Check, nullptr, nullptr},
    {JPM_BOX_TYPE_ROOT, JPM_Box_file_Check, nullptr, nullptr},
};

// The first matching row wins, so a second row for the same type would have no effect.
const FileHookRow* FindRow(uint64_t type) {
    for (const FileHookRow& row : kFileHooks)
        if (row.type == type) return &row;
    return nullptr;
}

}  // namespace

namespace mrc::jpm {

long CallCheckHook(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData) {
    uint64_t type = 0;
    if (long status = JPM_Box_Get_Type(box, memory, readData, &type)) return status;
    const FileHookRow* row = FindRow(type);
    // Marking the box checked keeps later validations from coming back to it. With a row, that is
    // left to the type's own check.
    if (row == nullptr || row->check == nullptr) return JPM_Box_Set_Checked(box, 1);
    return row->check(box, memory, readData);
}

long CallAddLinksHook(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                      JPM_Read_Data_S* readData) {
    uint64_t type = 0;
    if (long status = JPM_Box_Get_Type(box, memory, readData, &type)) return status;
    const FileHookRow* row = FindRow(type);
    // Having no hook is the normal case, as only mhdr, ohdr, ppcl and pagt register links.
    return row == nullptr || row->addLinks == nullptr ? 0
                                                      : row->addLinks(box, file, memory, readData);
}

long CallUpdateDataReferencesHook(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                                  JPM_Read_Data_S* readData) {
    uint64_t type = 0;
    if (long status = JPM_Box_Get_Type(box, memory, readData, &type)) return status;
    const FileHookRow* row = FindRow(type);
    // Only ppcl and pagt have this hook; for other types the call is a successful no-op.
    return row == nullptr || row->updateDataReferences == nullptr
               ? 0
               : row->updateDataReferences(box, file, memory, readData);
}

}  // namespace mrc::jpm
