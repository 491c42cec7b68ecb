// Loading a file's box tree, resolving its links, laying out the output
// positions and validating: everything a user needs of a consistent tree.
#include "jpm/jpm_file_hooks.h"
#include "jpm/jpm_file_record.h"
#include "runtime/memory_helpers.h"

namespace {

using mrc::jpm::kMaxLoadDepth;

// Turns a file's boxes into a loaded, linked, laid out and validated tree. JPM_File_Read drives
// the work in a fixed order: load each top-level box with everything below it, resolve local
// links, mark which boxes are written to this file, update data references, compute positions,
// update links, hold the preview and validate. Each pass walks the tree from the root and stops at
// the first failure. Later passes rely on earlier ones, so they can't be reordered freely. The
// file's loadDepth bounds the recursion while loading.
constexpr uint64_t kHeaderSize = 8;
constexpr uint64_t kExtendedHeaderSize = 16;
constexpr uint64_t kJp2h = JPM_BOX_TYPE('j', 'p', '2', 'h');

// Counts one level of nesting for the time of a call.
struct DepthGuard {
    explicit DepthGuard(JPM_File_S* f) : file(f) { ++file->loadDepth; }
    ~DepthGuard() { --file->loadDepth; }
    // A copy would lower the counter a second time when it is destroyed.
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    JPM_File_S* file;
};

// Gives 8 bytes for a plain header and 16 for an extended one, whose length field is a further 8
// bytes.
long HeaderSize(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t* size) {
    int extended = 0;
    if (long status = JPM_Box_Is_Extended(box, memory, readData, &extended)) return status;
    *size = extended != 0 ? kExtendedHeaderSize : kHeaderSize;
    return 0;
}

long IsSuperbox(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, bool* superbox) {
    int flag = 0;
    long status = JPM_Box_Is_Superbox(box, memory, readData, &flag);
    *superbox = flag != 0;
    return status;
}

long SetLocalOutputOfTopLevel(JPM_Box_S* root, JPM_Memory_S* memory, JPM_Read_Data_S* readData) {
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(root, memory, readData, &count)) return status;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* box = nullptr;
        if (long status = JPM_Box_Get_Sub_Box(root, memory, readData, i, &box)) return status;
        JPM_Location_S* location = nullptr;
        if (long status = JPM_Box_Get_Read_Location(box, memory, readData, &location))
            return status;
        JPM_Data_Reference_S* reference = nullptr;
        uint64_t offset = 0;
        uint64_t length = 0;
        JPM_Location_Get(location, &reference, &offset, &length);
        // A null reference means that the box was read from this file. Boxes brought in from
        // another file are marked not local, and Layout then gives them no room at the top level.
        if (long status =
                JPM_Box_Set_Local_Output(box, memory, readData, reference == nullptr ? 1 : 0))
            return status;
    }
    return 0;
}

long UpdateDataReferences(JPM_File_S* file, JPM_Box_S* box, JPM_Memory_S* memory,
                          JPM_Read_Data_S* readData) {
    bool superbox = false;
    if (long status = IsSuperbox(box, memory, readData, &superbox)) return status;
    if (!superbox) {
        int local = 0;
        JPM_Box_Get_Local_Output(box, &local);
        // Only boxes without sub-boxes reach the hook, and only those written to this file; for a
        // superbox just the contents are visited.
        return local != 0 ? mrc::jpm::CallUpdateDataReferencesHook(box, file, memory, readData) : 0;
    }
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, readData, &count)) return status;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* sub = nullptr;
        if (long status = JPM_Box_Get_Sub_Box(box, memory, readData, i, &sub)) return status;
        if (long status = UpdateDataReferences(file, sub, memory, readData)) return status;
    }
    return 0;
}

// Places the box whose header starts at `position` (the root has none) and
// everything below it; each superbox's contents are its sub-boxes in order.
long Layout(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t position,
            bool root) {
    // Must come before the size is asked for, so that the length below is that of the updated
    // data.
    if (long status = JPM_Box_Update_Data(box, memory, readData)) return status;
    uint64_t header = 0;
    if (!root)
        if (long status = HeaderSize(box, memory, readData, &header)) return status;
    uint64_t start = 0;
    // The stored offset is that of the contents, after the header. A plain box placed at 12 has
    // its contents at 20; the root has no header and starts at 0.
    if (!mrc::CheckedAdd(position, header, &start)) return JPM_ERROR_BOX_LENGTH;
    bool superbox = false;
    if (long status = IsSuperbox(box, memory, readData, &superbox)) return status;
    uint64_t length = 0;
    if (superbox) {
        uint64_t count = 0;
        if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, readData, &count)) return status;
        uint64_t running = start;
        for (uint64_t i = 0; i < count; ++i) {
            JPM_Box_S* sub = nullptr;
            if (long status = JPM_Box_Get_Sub_Box(box, memory, readData, i, &sub)) return status;
            int local = 1;
            JPM_Box_Get_Local_Output(sub, &local);
            // Skipped boxes take no space, so the next one starts at the same position. Below the
            // root the flag is not considered and every sub-box is placed.
            if (root && local == 0) continue;
            if (long status = Layout(sub, memory, readData, running, false)) return status;
            JPM_Data_Reference_S* reference = nullptr;
            uint64_t offset = 0;
            uint64_t subLength = 0;
            JPM_Box_Get_Output_Location(sub, &reference, &offset, &subLength);
            uint64_t subHeader = 0;
            if (long status = HeaderSize(sub, memory, readData, &subHeader)) return status;
            // The output length leaves out the header, so both are added. Two plain boxes in the
            // root with 4 and 20 data bytes get contents at 8 and 20; the running position goes
            // from 0 to 12 and then to 40, which becomes the root's length. An overflowing sum is
            // reported as a bad box length and never wraps.
            if (!mrc::CheckedAdd(running, subLength, &running) ||
                !mrc::CheckedAdd(running, subHeader, &running))
                return JPM_ERROR_BOX_LENGTH;
        }
        length = running - start;
    } else if (long status = JPM_Box_Get_Data_Size(box, memory, readData, &length)) {
        return status;
    }
    return JPM_Box_Set_Output_Location(box, memory, nullptr, start, length);
}

// Runs after Layout, when the boxes have the output positions that links are to be written with.
long UpdateLinks(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData) {
    if (long status = JPM_Box_Update_Links(box, memory, readData)) return status;
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, readData, &count)) return status;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* sub = nullptr;
        if (long status = JPM_Box_Get_Sub_Box(box, memory, readData, i, &sub)) return status;
        if (long status = UpdateLinks(sub, memory, readData)) return status;
    }
    return 0;
}

long Validate(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData) {
    int checked = 0;
    JPM_Box_Get_Checked(box, &checked);
    // A checked box skips only its own check. Its sub-boxes are still visited, since one of them
    // may be new or changed.
    if (checked == 0)
        if (long status = mrc::jpm::CallCheckHook(box, memory, readData)) return status;
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, readData, &count)) return status;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* sub = nullptr;
        if (long status = JPM_Box_Get_Sub_Box(box, memory, readData, i, &sub)) return status;
        if (long status = Validate(sub, memory, readData)) return status;
    }
    return 0;
}

// Holds the first codestream once when the file has a JP2 header, so that the
// preview's codestream is never removed as unreferenced.
long HoldPreview(JPM_File_S* file, JPM_Memory_S* memory, JPM_Read_Data_S* readData) {
    // Makes repeated reads harmless: the reference is taken once and given back when the file is
    // released.
    if (file->preview != nullptr) return 0;
    uint64_t index = 0;
    long status = JPM_Box_Get_Sub_Box_Index(file->root, memory, readData, 0, kJp2h, &index);
    // Lacking a JP2 header or a codestream is no error; the file simply has no preview to hold.
    if (status == JPM_ERROR_INDEX) return 0;
    if (status != 0) return status;
    status = JPM_Box_Get_Sub_Box_Index(file->root, memory, readData, 0, JPM_BOX_TYPE_JP2C, &index);
    if (status == JPM_ERROR_INDEX) return 0;
    if (status != 0) return status;
    JPM_Box_S* codestream = nullptr;
    if (long failed = JPM_Box_Get_Sub_Box(file->root, memory, readData, index, &codestream))
        return failed;
    JPM_Box_Add_Ref(codestream);
    file->preview = codestream;
    return 0;
}

}  // namespace

// Loads one sub-box and, by calling itself, everything below it. Pointers of a box are registered
// before its own sub-boxes are loaded.
long JPM_File_Get_Single_Sub_Box(JPM_File_S* file, JPM_Box_S* box, JPM_Memory_S* memory,
                                 JPM_Read_Data_S* read_data, uint64_t index) {
    if (file == nullptr || box == nullptr) return 0;
    // Stops a too deeply nested file with an error before the recursion can exhaust the stack. The
    // guard below lowers the count on every way out.
    if (file->loadDepth >= kMaxLoadDepth) return JPM_ERROR_BOX_STRUCTURE;
    DepthGuard guard(file);
    JPM_Box_S* sub = nullptr;
    if (long status = JPM_Box_Get_Sub_Box(box, memory, read_data, index, &sub)) return status;
    int links = 0;
    if (long status = JPM_Box_Contains_Links(sub, memory, read_data, &links)) return status;
    if (links != 0) {
        long state = 0;
        if (long status = JPM_Box_Get_Resolving(sub, memory, read_data, &state)) return status;
        // Only a box whose links were never registered goes to the hook; otherwise reading the
        // file again would register the same pointers twice.
        if (state == JPM_BOX_LINKS_NONE)
            if (long status = mrc::jpm::CallAddLinksHook(sub, file, memory, read_data))
                return status;
    }
    int checked = 0;
    JPM_Box_Get_Checked(sub, &checked);
    // An unchecked sub-box makes its parent's earlier check stale, so the parent is marked to be
    // checked again by Validate.
    if (checked == 0) JPM_Box_Set_Checked(box, 0);
    bool superbox = false;
    if (long status = IsSuperbox(sub, memory, read_data, &superbox)) return status;
    if (!superbox) return 0;
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(sub, memory, read_data, &count)) return status;
    for (uint64_t i = 0; i < count; ++i)
        if (long status = JPM_File_Get_Single_Sub_Box(file, sub, memory, read_data, i))
            return status;
    return 0;
}

// Can be called again on a loaded file: registered links, checked boxes and a held preview are
// then passed over, while positions are computed afresh. After a failure the root is not handed
// out, though boxes loaded so far stay in the file.
long JPM_File_Read(JPM_File_S* file, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                   JPM_Box_S** root) {
    if (file == nullptr) return 0;
    if (root != nullptr) *root = nullptr;
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(file->root, memory, read_data, &count))
        return status;
    // The count is asked each time: loading may add boxes of other files or a
    // Data Reference box.
    for (uint64_t i = 0; i < count; ++i) {
        if (long status = JPM_File_Get_Single_Sub_Box(file, file->root, memory, read_data, i))
            return status;
        // A box that could not be read (no memory) must not end the list unseen.
        if (long status = JPM_Box_Get_Num_Sub_Boxes(file->root, memory, read_data, &count))
            return status;
    }
    // Waits until all boxes are loaded, as a pointer may lead to a box further on.
    if (long status = JPM_Box_Links_Local_Resolve(file->localLinks, memory, read_data, file->root))
        return status;
    if (long status = SetLocalOutputOfTopLevel(file->root, memory, read_data)) return status;
    // Comes before Layout because the hooks may change what the boxes hold, and the positions have
    // to be computed from the final sizes.
    if (long status = UpdateDataReferences(file, file->root, memory, read_data)) return status;
    if (long status = Layout(file->root, memory, read_data, 0, true)) return status;
    if (long status = UpdateLinks(file->root, memory, read_data)) return status;
    if (long status = HoldPreview(file, memory, read_data)) return status;
    // Comes last, so that the checks see the tree with its links resolved and its positions set.
    if (long status = Validate(file->root, memory, read_data)) return status;
    // The root still belongs to the file; no reference is added for the caller.
    if (root != nullptr) *root = file->root;
    return 0;
}
