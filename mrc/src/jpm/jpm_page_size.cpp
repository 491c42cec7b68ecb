// The number of bytes a page takes: every box of its tree with its header,
// and the codestreams its objects point at.
#include <algorithm>
#include <cstring>

#include "mrc/jpm.h"
#include "runtime/memory_helpers.h"

namespace {

// Adds up sizes by walking a box tree depth first from the page. One Visited set and one running
// total are shared by the whole recursion: each box is marked before its size is added, and a box
// met again adds nothing. Plain boxes count their header and data, superboxes only their header,
// because their contents are counted as the walk reaches them. An error stops the walk and leaves
// a partial sum in the total.
constexpr uint64_t kHeaderBytes = 8;
constexpr uint64_t kOhdr = JPM_BOX_TYPE('o', 'h', 'd', 'r');

// Boxes already counted, sorted by address: a box that hangs in the tree
// twice is counted once, so shared subtrees cannot multiply the walk.
class Visited {
  public:
    explicit Visited(JPM_Memory_S* memory) : memory_(memory) {}
    ~Visited() { mrc::FreeAndClear(memory_, &boxes_); }
    Visited(const Visited&) = delete;
    Visited& operator=(const Visited&) = delete;

    // Marks `box`; *fresh false when it was marked before.
    long Mark(const JPM_Box_S* box, bool* fresh) {
        const JPM_Box_S** end = boxes_ + count_;
        // Finds the place where the box belongs, so one search serves both the duplicate test and
        // the insertion.
        const JPM_Box_S** at = std::lower_bound(boxes_, end, box);
        *fresh = at == end || *at != box;
        if (!*fresh) return 0;
        // Kept as an index because Grow replaces the array, which would leave the pointer
        // dangling.
        const auto position = static_cast<uint64_t>(at - boxes_);
        if (count_ == capacity_)
            if (long status = Grow()) return status;
        // Opens a gap of one slot; the ranges overlap, so memcpy would not do.
        std::memmove(boxes_ + position + 1, boxes_ + position,
                     static_cast<size_t>(count_ - position) * sizeof *boxes_);
        boxes_[position] = box;
        ++count_;
        return 0;
    }

  private:
    long Grow() {
        // Capacity runs 64, 128, 256 and so on.
        const uint64_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
        auto** grown = mrc::AllocArray<const JPM_Box_S*>(memory_, capacity);
        // The old array is untouched here, so the set stays valid and the destructor still frees
        // it.
        if (grown == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
        if (count_ != 0) std::memcpy(grown, boxes_, static_cast<size_t>(count_) * sizeof *boxes_);
        mrc::FreeAndClear(memory_, &boxes_);
        boxes_ = grown;
        capacity_ = capacity;
        return 0;
    }

    JPM_Memory_S* memory_;
    const JPM_Box_S** boxes_ = nullptr;
    uint64_t count_ = 0;
    uint64_t capacity_ = 0;
};

long CodestreamSize(JPM_Box_S* ohdr, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                    uint64_t* size) {
    *size = 0;
    unsigned char noCodestream = 1;
    if (long status = JPM_Box_ohdr_Get_NoCodestream(ohdr, memory, readData, &noCodestream))
        return status;
    // The header says it has no codestream: the size stays 0 and no link is followed.
    if (noCodestream != 0) return 0;
    if (long status = JPM_Box_Update_Links(ohdr, memory, readData)) return status;
    JPM_Box_S* codestream = nullptr;
    if (long status = JPM_Box_ohdr_Get_Codestream(ohdr, memory, readData, &codestream))
        return status;
    return JPM_Box_Get_Data_Size(codestream, memory, readData, size);
}

long AddSize(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, Visited* visited,
             uint32_t depth, uint64_t* total) {
    // The page is at depth 0, so a box at exactly JPM_PAGE_MAX_DEPTH is still accepted.
    if (depth > JPM_PAGE_MAX_DEPTH) return JPM_ERROR_BOX_STRUCTURE;
    bool fresh = false;
    if (long status = visited->Mark(box, &fresh)) return status;
    if (!fresh) return 0;
    int superbox = 0;
    uint64_t type = 0;
    if (long status = JPM_Box_Is_Superbox(box, memory, readData, &superbox)) return status;
    if (long status = JPM_Box_Get_Type(box, memory, readData, &type)) return status;
    uint64_t size = kHeaderBytes;
    if (superbox == 0) {
        // The header's links go first: writing its pointer gives a header
        // made in memory its full length.
        uint64_t codestream = 0;
        uint64_t data = 0;
        if (type == kOhdr)
            if (long status = CodestreamSize(box, memory, readData, &codestream)) return status;
        if (long status = JPM_Box_Get_Data_Size(box, memory, readData, &data)) return status;
        if (!mrc::CheckedAdd(size, data, &size) || !mrc::CheckedAdd(size, codestream, &size))
            return JPM_ERROR_VALUE_RANGE;
    }
    // A superbox holding two plain boxes of 10 and 20 data bytes adds 8 + 18 + 28 = 54.
    if (!mrc::CheckedAdd(*total, size, total)) return JPM_ERROR_VALUE_RANGE;
    if (superbox == 0) return 0;
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, readData, &count)) return status;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* sub = nullptr;
        if (long status = JPM_Box_Get_Sub_Box(box, memory, readData, i, &sub)) return status;
        if (long status = AddSize(sub, memory, readData, visited, depth + 1, total)) return status;
    }
    return 0;
}

}  // namespace

long JPM_Box_page_Get_Size(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t* total) {
    if (box == nullptr || total == nullptr) return 0;
    Visited visited(memory);
    // The size is added to what *total already holds, so the caller sets the starting value.
    return AddSize(box, memory, read_data, &visited, 0, total);
}
