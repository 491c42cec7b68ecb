// The file object's lifetime, properties, Data Reference box and the
// registering of pointer fields as links.
#include "jpm/jpm_file_record.h"
#include "runtime/data_message.h"
#include "runtime/memory_helpers.h"

namespace {

// Keeps the counted record that ties one box tree to its links, and works out which file a box's
// pointer refers to. The record starts with one holder, and the last JPM_File_Delete releases its
// parts. JPM_File_Add_Link turns a box and a data reference index into a reference by table
// lookup, then either adds the link to the local list or has the registry of other files resolve
// it. Both link stores are made on first need, and the Data Reference box is added to the root
// when a lookup finds none.
constexpr uint64_t kDtbl = JPM_BOX_TYPE('d', 't', 'b', 'l');
constexpr uint64_t kDtblIndex = 2;  // after the signature and File Type boxes
constexpr uint64_t kLargestOutputForm = 2;

// Frees the parts before the record that points to them. A failing step returns at once, before
// the record itself is freed. Deleting the preview gives back the extra reference that was taken
// when the first codestream was held.
long Release(JPM_File_S** file, JPM_Memory_S* memory) {
    JPM_File_S* record = *file;
    if (long status = JPM_Box_Delete(&record->preview, memory)) return status;
    if (long status = JPM_Box_Links_Local_Delete(&record->localLinks, memory)) return status;
    if (long status = JPM_Box_Delete(&record->root, memory)) return status;
    if (long status = JPM_Box_Links_Extern_Delete(&record->externLinks, memory)) return status;
    return mrc::FreeAndClear(memory, file);
}

}  // namespace

long JPM_File_New(JPM_File_S** file, JPM_Memory_S* memory) {
    if (file == nullptr) return 0;
    *file = nullptr;
    auto* record = mrc::AllocRecord<JPM_File_S>(memory);
    if (record == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    // The record is not handed out until its root box exists, so on failure it is freed here and
    // the caller's pointer stays null.
    if (long status = JPM_Box_New_Read(&record->root, memory, nullptr, 0, 1)) {
        mrc::FreeAndClear(memory, &record);
        return status;
    }
    record->references = 1;
    *file = record;
    return 0;
}

long JPM_File_Add_Ref(JPM_File_S* file) {
    if (file != nullptr) ++file->references;
    return 0;
}

// Clears the caller's pointer even when other holders remain. With two references, the first call
// lowers the count to 1 and keeps the record; the second lowers it to 0 and releases everything.
long JPM_File_Delete(JPM_File_S** file, JPM_Memory_S* memory) {
    if (file == nullptr || *file == nullptr) return 0;
    if (--(*file)->references > 0) {
        *file = nullptr;
        return 0;
    }
    return Release(file, memory);
}

// The root is lent without adding a reference; it goes away with the file's last holder.
JPM_Box_S* JPM_File_Get_Dummy_Box(JPM_File_S* file) {
    return file == nullptr ? nullptr : file->root;
}

long JPM_File_Set_Cache_Style(JPM_File_S* file, JPM_Read_Data_S* read_data, JPM_Memory_S* memory,
                              long style, JPM_External_Cache_S* external) {
    if (file == nullptr) return 0;
    return JPM_Box_Set_Cache_Style(file->root, memory, read_data, style, external);
}

// JPM_File_Add_Link reads this flag at the moment a pointer is registered, so set it before
// loading the boxes it is to govern.
long JPM_File_Set_Follow_References(JPM_File_S* file, int flag) {
    if (file != nullptr) file->followReferences = flag != 0;
    return 0;
}

// An unknown id is ignored with status 0, not reported. For the output form, 0, 1 and 2 are
// stored, while 3 gives JPM_ERROR_VALUE_RANGE and keeps the old value.
long JPM_File_Set_Property(JPM_File_S* file, long id, uint64_t value) {
    if (file == nullptr || id != JPM_FILE_PROPERTY_OUTPUT_FORM) return 0;
    if (value > kLargestOutputForm) return JPM_ERROR_VALUE_RANGE;
    file->outputForm = value;
    return 0;
}

// For an unknown id the value is left untouched and the status is still 0, so callers should set
// it beforehand.
long JPM_File_Get_Property(JPM_File_S* file, long id, uint64_t* value) {
    if (file != nullptr && value != nullptr && id == JPM_FILE_PROPERTY_OUTPUT_FORM)
        *value = file->outputForm;
    return 0;
}

long JPM_File_Get_Data_Reference_Box(JPM_File_S* file, JPM_Memory_S* memory,
                                     JPM_Read_Data_S* read_data, JPM_Box_S** box) {
    if (file == nullptr || box == nullptr) return 0;
    *box = nullptr;
    uint64_t index = 0;
    long status = JPM_Box_Get_Sub_Box_Index(file->root, memory, read_data, 0, kDtbl, &index);
    if (status == 0) return JPM_Box_Get_Sub_Box(file->root, memory, read_data, index, box);
    // Only JPM_ERROR_INDEX means that the box is absent. Any other failure must end here, or a
    // mere read error would lead to a second Data Reference box.
    if (status != JPM_ERROR_INDEX) return status;
    JPM_Box_S* created = nullptr;
    if (long failed = JPM_Box_Create_and_Add_Sub_Box(file->root, memory, read_data, nullptr,
                                                     kDtblIndex, kDtbl, &created))
        return failed;
    // No entries yet: two zero bytes.
    if (JPM_Box_Set_UShort(created, memory, read_data, 0, 0) != 0) {
        JPM_Box_Remove_Sub_Box(file->root, memory, read_data, kDtblIndex);
        return 0;
    }
    *box = created;
    return 0;
}

// Index 0 stands for the file the box itself was read from, and a null result for it means this
// file. Any other index is looked up in the table of the box's own file: for a box read from
// another file, index 1 is entry 1 of that file's table, not of this one's.
long JPM_File_Get_Data_Reference_Using_Box_and_Index(JPM_File_S* file, JPM_Memory_S* memory,
                                                     JPM_Read_Data_S* read_data, JPM_Box_S* box,
                                                     uint16_t index,
                                                     JPM_Data_Reference_S** reference) {
    if (file == nullptr || reference == nullptr) return 0;
    *reference = nullptr;
    JPM_Data_Reference_S* own = nullptr;
    uint64_t offset = 0;
    if (long status = JPM_Box_Get_Read_Offset(box, memory, read_data, &own, &offset)) return status;
    if (index == 0) {
        *reference = own;
        return 0;
    }
    JPM_Data_Reference_Table_S* table = nullptr;
    if (own != nullptr) {
        if (long status = JPM_Data_Reference_Get_Table(own, memory, read_data, &table))
            return status;
    } else {
        JPM_Box_S* dtbl = nullptr;
        if (long status = JPM_File_Get_Data_Reference_Box(file, memory, read_data, &dtbl))
            return status;
        if (long status = JPM_Box_dtbl_Get_Table(dtbl, memory, read_data, &table)) return status;
    }
    return JPM_Data_Reference_Table_Get_Entry(table, index, reference);
}

long JPM_File_Get_Extern_Links(JPM_File_S* file, JPM_Memory_S* memory,
                               JPM_Box_Links_Extern_S** registry) {
    if (file == nullptr || registry == nullptr) return 0;
    if (file->externLinks == nullptr)
        if (long status = JPM_Box_Links_Extern_New(&file->externLinks, memory)) return status;
    *registry = file->externLinks;
    return 0;
}

long JPM_File_Add_Link(JPM_File_S* file, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                       JPM_Box_S* box, uint64_t link, uint64_t offset, uint64_t length,
                       uint16_t index, uint64_t type) {
    if (file == nullptr || box == nullptr) return 0;
    JPM_Data_Reference_S* reference = nullptr;
    if (long status = JPM_File_Get_Data_Reference_Using_Box_and_Index(file, memory, read_data, box,
                                                                      index, &reference))
        return status;
    // An index the table does not hold names no file at all.
    if (index != 0 && reference == nullptr)
        return mrc::TellData(read_data, JPM_ERROR_LINK_TARGET,
                             "a pointer names data reference %u, which the file's data reference "
                             "box does not hold",
                             static_cast<unsigned>(index));
    // A null reference at this point means that the target lies in this file, since a nonzero
    // index without an entry was turned away above.
    if (reference != nullptr) {
        // Another file: its name reaches the read callback only when allowed.
        if (!file->followReferences) return 0;
        // Loading nested boxes raises the same counter, so following references and nesting draw
        // on one limit.
        if (file->loadDepth >= mrc::jpm::kMaxLoadDepth) return JPM_ERROR_BOX_STRUCTURE;
        JPM_Box_Links_Extern_S* registry = nullptr;
        if (long status = JPM_File_Get_Extern_Links(file, memory, &registry)) return status;
        ++file->loadDepth;
        // The status is kept until the counter is lowered again; returning straight from the call
        // would leave the depth raised for all later loads.
        long status = JPM_Box_Links_Extern_Resolve(registry, file, file->root, memory, read_data,
                                                   box, link, offset, length, reference, type);
        --file->loadDepth;
        return status;
    }
    if (file->localLinks == nullptr)
        if (long status = JPM_Box_Links_Local_New(&file->localLinks, memory)) return status;
    // Local links are only collected here. JPM_File_Read resolves them once the whole tree is
    // loaded, because a target may come later in the file than its pointer.
    return JPM_Box_Links_Local_Add(file->localLinks, memory, box, link, offset, type);
}

long JPM_File_Add_Output_Data_Reference_To_Table_If_Necessary(JPM_File_S* file, JPM_Box_S* box,
                                                              JPM_Memory_S* memory,
                                                              JPM_Read_Data_S* read_data) {
    if (file == nullptr || box == nullptr) return 0;
    JPM_Data_Reference_S* reference = nullptr;
    uint64_t offset = 0;
    uint64_t length = 0;
    JPM_Box_Get_Output_Location(box, &reference, &offset, &length);
    uint16_t index = 0;
    JPM_Data_Reference_Get_Index(reference, &index);
    // A null reference means output into this file, and a nonzero index means that the reference
    // already has its place in a table. Neither needs a new entry.
    if (reference == nullptr || index != 0) return 0;
    JPM_Box_S* dtbl = nullptr;
    if (long status = JPM_File_Get_Data_Reference_Box(file, memory, read_data, &dtbl))
        return status;
    return JPM_Box_dtbl_Append_Copy(dtbl, memory, read_data, reference);
}
