// The per-type hooks of the upper half: the box core calls them when a box is
// written back, when its links are filled in, when its sub-box list changes
// and when its parsed structure dies. Until the JPM box types fill in their
// rows every hook is empty, which is all the PDF route (codestream boxes only)
// needs.

#include "boxes/box_record.h"
#include "mrc/jpm.h"

namespace {

using BoxHook = long (*)(JPM_Box_S*, JPM_Memory_S*, JPM_Read_Data_S*);
using AlteredHook = long (*)(JPM_Box_S*);
using ReleaseHook = long (*)(JPM_Box_S*, JPM_Memory_S*);

struct BoxHookRow {
    uint64_t type;
    BoxHook update;
    BoxHook updateLinks;
    AlteredHook altered;
    ReleaseHook releaseParam;  // frees what the parsed structure holds
    bool updateOnlyWhenAltered;
};

// One row per type that has a hook; a null entry does nothing.
constexpr BoxHookRow kBoxHooks[] = {
    {JPM_BOX_TYPE('c', 'o', 'l', 'r'), JPM_Box_colr_Update, nullptr, nullptr, nullptr, false},
    {JPM_BOX_TYPE('d', 't', 'b', 'l'), JPM_Box_dtbl_Update, nullptr, nullptr,
     JPM_Box_dtbl_Delete_Table, false},
    {JPM_BOX_TYPE('f', 't', 'y', 'p'), JPM_Box_ftyp_Update, nullptr, nullptr, nullptr, false},
    {JPM_BOX_TYPE('j', 'P', ' ', ' '), JPM_Box_jP___Update, nullptr, nullptr, nullptr, true},
    {JPM_BOX_TYPE('m', 'h', 'd', 'r'), JPM_Box_mhdr_Update, JPM_Box_mhdr_Update_Links, nullptr,
     nullptr, false},
    {JPM_BOX_TYPE('o', 'h', 'd', 'r'), JPM_Box_ohdr_Update, JPM_Box_ohdr_Update_Links, nullptr,
     nullptr, false},
    {JPM_BOX_TYPE('p', 'a', 'g', 't'), JPM_Box_pagt_Update, JPM_Box_pagt_Update_Links, nullptr,
     JPM_Box_pagt_Release, false},
    {JPM_BOX_TYPE('p', 'p', 'c', 'l'), JPM_Box_ppcl_Update, JPM_Box_ppcl_Update_Links, nullptr,
     nullptr, false},
    {JPM_BOX_TYPE('b', 'c', 'l', 'r'), nullptr, nullptr, JPM_Box_bclr_Altered, nullptr, false},
    {JPM_BOX_TYPE('j', 'p', '2', 'h'), nullptr, nullptr, JPM_Box_jp2h_Altered, nullptr, false},
    {JPM_BOX_TYPE('l', 'o', 'b', 'j'), nullptr, nullptr, JPM_Box_lobj_Altered, nullptr, false},
    {JPM_BOX_TYPE('o', 'b', 'j', 'c'), nullptr, nullptr, JPM_Box_objc_Altered, nullptr, false},
    {JPM_BOX_TYPE('p', 'a', 'g', 'e'), nullptr, nullptr, JPM_Box_page_Altered, nullptr, false},
    {JPM_BOX_TYPE_PCOL, nullptr, nullptr, JPM_Box_pcol_Altered, nullptr, false},
    {JPM_BOX_TYPE_ROOT, nullptr, nullptr, JPM_Box_file_Altered, nullptr, false},
};

const BoxHookRow* FindHooks(uint64_t type) {
    for (const BoxHookRow& row : kBoxHooks)
        if (row.type == type) return &row;
    return nullptr;
}

}  // namespace

namespace mrc::boxes {

long CallUpdateHook(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData) {
    const BoxHookRow* row = FindHooks(box->type);
    if (row == nullptr || row->update == nullptr) return 0;
    if (row->updateOnlyWhenAltered && !box->altered) return 0;
    return row->update(box, memory, readData);
}

long CallLinksHook(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData) {
    const BoxHookRow* row = FindHooks(box->type);
    return row == nullptr || row->updateLinks == nullptr ? 0
                                                         : row->updateLinks(box, memory, readData);
}

long CallAlteredHook(JPM_Box_S* box) {
    const BoxHookRow* row = FindHooks(box->type);
    return row == nullptr || row->altered == nullptr ? 0 : row->altered(box);
}

long CallParamReleaseHook(JPM_Box_S* box, JPM_Memory_S* memory) {
    const BoxHookRow* row = FindHooks(box->type);
    return row == nullptr || row->releaseParam == nullptr ? 0 : row->releaseParam(box, memory);
}

}  // namespace mrc::boxes

long JPM_Box_Update_Data(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    if (long status = mrc::boxes::ParseHeader(box, read_data)) return status;
    return mrc::boxes::CallUpdateHook(box, memory, read_data);
}

long JPM_Box_Update_Links(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    if (long status = mrc::boxes::ParseHeader(box, read_data)) return status;
    return mrc::boxes::CallLinksHook(box, memory, read_data);
}
