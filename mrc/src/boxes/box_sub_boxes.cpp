// The sub-box list of a superbox: read from the file one box at a time when
// first needed, or built by inserting boxes.
#include <algorithm>

#include "boxes/box_record.h"
#include "runtime/data_message.h"
#include "runtime/memory_helpers.h"
#include "runtime/records.h"

namespace {

using mrc::boxes::ParseHeader;
using mrc::boxes::ReadRemainingSubBoxes;

constexpr uint64_t kMinListGrowth = 8;

// Makes room for one more sub-box. The list grows by half its size (at least
// 8), so that a file of many small boxes is not copied over and over; a
// failed growth keeps the old list.
long ReserveSubBox(JPM_Box_S* box, JPM_Memory_S* memory) {
    if (box->subBoxCount < box->subBoxCapacity) return 0;
    // Capacity goes 0, 8, 16, 24, 36: up to 16 the minimum of 8 decides, and from 24 on half the
    // size does.
    const uint64_t grown = box->subBoxCapacity + std::max(kMinListGrowth, box->subBoxCapacity / 2);
    uint64_t oldBytes = 0;
    uint64_t newBytes = 0;
    // The limit against SIZE_MAX matters where size_t is narrower than 64 bits, since the casts
    // below would cut the size short.
    if (!mrc::CheckedMul(box->subBoxCapacity, sizeof(JPM_Box_S*), &oldBytes) ||
        !mrc::CheckedMul(grown, sizeof(JPM_Box_S*), &newBytes) || newBytes > SIZE_MAX)
        return JPM_ERROR_OUT_OF_MEMORY;
    void* list = JPM_Memory_Realloc(memory, box->subBoxes, static_cast<size_t>(oldBytes),
                                    static_cast<size_t>(newBytes));
    if (list == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    box->subBoxes = static_cast<JPM_Box_S**>(list);
    box->subBoxCapacity = grown;
    return 0;
}

// Called after an insertion or removal, so that no sub-box keeps a checked mark from before the
// list around it changed.
void ClearCheckedOfSubBoxes(JPM_Box_S* box) {
    for (uint64_t i = 0; i < box->subBoxCount; ++i) box->subBoxes[i]->checked = false;
}

// Lists the next sub-box from the file; *done when the list has ended.
long ReadNextSubBox(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, bool* done) {
    // The caller must have made sure that there is a read location; ReadSubBoxes does so.
    const JPM_Location_S* location = box->readLocation;
    // With contents at 100 and length 50 the end is 150. A next offset of 150 finishes the list,
    // while 152 means a sub-box reached past its parent. Length 0 has no known end, so such a list
    // runs until an open-ended sub-box or a failed read.
    if (location->length > 0) {
        const uint64_t end = location->offset + location->length;  // checked when parsed
        if (end == box->nextSubBoxOffset) {
            box->nextSubBoxOffset = 0;
            box->allSubBoxesRead = true;
            *done = true;
            return 0;
        }
        if (end < box->nextSubBoxOffset) return JPM_ERROR_BOX_STRUCTURE;
    }
    // Limits how deep a tree read from a file can get. Deleting boxes and JPM_Box_Set_Local_Output
    // recurse once per level, so the limit also bounds their use of the stack.
    if (box->nesting >= JPM_BOX_MAX_NESTING)
        return mrc::TellData(
            readData, JPM_ERROR_BOX_STRUCTURE, "boxes nest more than %u levels deep at offset %llu",
            JPM_BOX_MAX_NESTING, static_cast<unsigned long long>(box->nextSubBoxOffset));
    JPM_Box_S* sub = nullptr;
    // JPM_Box_New_Read gives the invalid argument status when the header offset plus 8 overflows;
    // only that case gets a message here.
    if (long status = JPM_Box_New_Read(&sub, memory, location->reference, box->nextSubBoxOffset, 0))
        return status != JPM_ERROR_INVALID_ARGUMENT
                   ? status
                   : mrc::TellData(readData, status,
                                   "a box at offset %llu lies past what a file holds",
                                   static_cast<unsigned long long>(box->nextSubBoxOffset));
    sub->nesting = box->nesting + 1;
    // The sub-box takes its parent's cache style and external cache before its header is parsed.
    long status = JPM_Box_Set_Cache_Style(sub, memory, readData, JPM_Cache_Get_Style(box->cache),
                                          JPM_Cache_Get_External(box->cache));
    if (status == 0) status = ParseHeader(sub, readData);
    uint64_t next = 0;
    // A length of 0 stands both for an empty box and for contents running to the end of the file;
    // the empty flag tells them apart.
    const bool openEnded = !sub->empty && sub->readLocation->length == 0;
    // The next header starts where these contents end: contents at 108 with length 42 give 150.
    // For an open-ended box next stays 0, as nothing can follow it.
    if (status == 0 && !openEnded &&
        !mrc::CheckedAdd(sub->readLocation->offset, sub->readLocation->length, &next))
        status = JPM_ERROR_BOX_STRUCTURE;
    // Room is made before anything in the parent's listing changes. After a failure the list and
    // nextSubBoxOffset are as before, and a later call starts again at the same box.
    if (status == 0) status = ReserveSubBox(box, memory);
    if (status != 0) {
        JPM_Box_Delete(&sub, memory);
        return status;
    }
    box->subBoxes[box->subBoxCount++] = sub;
    box->nextSubBoxOffset = next;
    if (openEnded) box->allSubBoxesRead = true;  // a box running to the end of the file is last
    *done = openEnded;
    return 0;
}

}  // namespace

namespace mrc::boxes {

long ReadSubBoxes(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData) {
    if (long status = ParseHeader(box, readData)) return status;
    // A box made in memory, a plain box or a call without a reader has nothing to list, which
    // counts as success.
    if (!box->superbox || box->readLocation == nullptr || readData == nullptr) return 0;
    bool done = box->allSubBoxesRead;
    while (!done)
        if (long status = ReadNextSubBox(box, memory, readData, &done)) return status;
    return 0;
}

// After a short read allSubBoxesRead stays false, so a later call tries again at the same offset.
// The sub-boxes listed so far remain usable.
long ReadRemainingSubBoxes(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData) {
    long status = ReadSubBoxes(box, memory, readData);
    // The end of the file ends a list of open-ended length.
    if (status == JPM_ERROR_SHORT_READ && !box->allSubBoxesRead) return 0;
    return status;
}

}  // namespace mrc::boxes

long JPM_Box_Get_Num_Sub_Boxes(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    if (box == nullptr || count == nullptr) return 0;
    // The count is stored even when reading fails, and then covers the sub-boxes listed up to that
    // point.
    long status = ReadRemainingSubBoxes(box, memory, read_data);
    *count = box->subBoxCount;
    return status;
}

// The pointer is borrowed from the list and no reference is added. The whole list is read even for
// index 0, so a fault in a later sub-box also fails this call.
long JPM_Box_Get_Sub_Box(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t index, JPM_Box_S** sub_box) {
    if (box == nullptr || sub_box == nullptr) return 0;
    *sub_box = nullptr;
    if (long status = ReadRemainingSubBoxes(box, memory, read_data)) return status;
    if (index >= box->subBoxCount) return JPM_ERROR_INDEX;
    *sub_box = box->subBoxes[index];
    return 0;
}

// Once listed, the box belongs to the superbox, which takes over the caller's reference. On an
// error the reference stays with the caller. An index equal to the count appends.
long JPM_Box_Insert_Sub_Box(JPM_Box_S* superbox, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            JPM_Box_S* box, uint64_t index) {
    if (superbox == nullptr || box == nullptr) return 0;
    if (long status = ParseHeader(superbox, read_data)) return status;
    if (!superbox->superbox) return 0;
    superbox->altered = true;
    superbox->checked = false;
    superbox->empty = false;
    if (long status = ParseHeader(box, read_data)) return status;
    if (long status = mrc::boxes::CallAlteredHook(superbox)) return status;
    // The file's sub-boxes must all be listed before the index is used, because reading appends at
    // the end and the position refers to the complete list.
    if (long status = ReadRemainingSubBoxes(superbox, memory, read_data)) return status;
    if (index > superbox->subBoxCount) return JPM_ERROR_INDEX;
    if (long status = ReserveSubBox(superbox, memory)) return status;
    JPM_Box_S** list = superbox->subBoxes;
    // The ranges overlap, so the move starts at the last entry. With 3 entries and index 1, entry
    // 2 goes to slot 3, then entry 1 to slot 2, leaving slot 1 free.
    std::copy_backward(list + index, list + superbox->subBoxCount,
                       list + superbox->subBoxCount + 1);
    list[index] = box;
    ++superbox->subBoxCount;
    ClearCheckedOfSubBoxes(superbox);
    return 0;
}

long JPM_Box_Remove_Sub_Box(JPM_Box_S* superbox, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t index) {
    if (superbox == nullptr) return 0;
    if (long status = ReadRemainingSubBoxes(superbox, memory, read_data)) return status;
    // An index past the end removes nothing and is no error, unlike in JPM_Box_Get_Sub_Box.
    if (index >= superbox->subBoxCount) return 0;
    superbox->altered = true;
    superbox->checked = false;
    if (long status = mrc::boxes::CallAlteredHook(superbox)) return status;
    JPM_Box_S** list = superbox->subBoxes;
    JPM_Box_S* removed = list[index];
    std::copy(list + index + 1, list + superbox->subBoxCount, list + index);
    --superbox->subBoxCount;
    ClearCheckedOfSubBoxes(superbox);
    // Released last, when the list is closed up and counted correctly, because the release can
    // destroy the box and everything it holds in turn.
    return JPM_Box_Delete(&removed, memory);
}

// Sets the flag on the box and on its whole tree of sub-boxes, listing those still unread on the
// way. A failure stops the walk, and boxes already visited keep the new flag.
long JPM_Box_Set_Local_Output(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              int flag) {
    if (box == nullptr) return 0;
    box->localOutput = flag != 0;
    if (long status = ReadRemainingSubBoxes(box, memory, read_data)) return status;
    const uint64_t count = box->subBoxCount;
    for (uint64_t i = 0; i < count; ++i) {
        // The list is looked up afresh on each turn. Should it have become shorter during the
        // calls below, this stops the loop before it reads past the end.
        if (i >= box->subBoxCount) return JPM_ERROR_INDEX;
        if (long status = JPM_Box_Set_Local_Output(box->subBoxes[i], memory, read_data, flag))
            return status;
    }
    return 0;
}

long JPM_Box_Is_Missing_Sub_Boxes(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  int* flag) {
    if (box == nullptr || flag == nullptr) return 0;
    *flag = 0;
    // The answer is 1 only for a box with a read location, an unfinished listing and a read length
    // other than 0. A box made in memory gives 0.
    uint64_t length = 0;
    if (long status = JPM_Box_Get_Read_Length(box, memory, read_data, &length)) return status;
    *flag = box->readLocation != nullptr && !box->allSubBoxesRead && length != 0 ? 1 : 0;
    return 0;
}
