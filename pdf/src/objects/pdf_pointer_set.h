// A set of pointers on a file's allocator, for the walks that must enter each
// object (or dictionary) once however many paths lead to it, each with a
// number a walk may keep beside it: open addressing, grown at half full, so
// insertion and lookup stay constant on average.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/pdf_memory.h"

class PdfPointerSet {
  public:
    explicit PdfPointerSet(PDF_Memory_S* memory) : memory_(memory) {}
    ~PdfPointerSet() {
        if (slots_) PDF_Memory_Free(memory_, &slots_);
        if (values_) PDF_Memory_Free(memory_, &values_);
    }
    PdfPointerSet(const PdfPointerSet&) = delete;
    PdfPointerSet& operator=(const PdfPointerSet&) = delete;

    // Adds `item` (not null): *added tells whether it was new. -7 when the set
    // cannot grow; the set then holds what it held.
    long Insert(const void* item, bool* added) {
        *added = false;
        if (2 * (size_ + 1) > capacity_) {
            long status = Grow();
            if (status != PDF_OK) return status;
        }
        const void** slot = Find(slots_, capacity_, item);
        if (*slot) return PDF_OK;
        *slot = item;
        ++size_;
        *added = true;
        return PDF_OK;
    }
    bool Contains(const void* item) const {
        return capacity_ && *Find(slots_, capacity_, item) == item;
    }
    // The number kept beside `item`: false when the set does not hold it.
    bool Get(const void* item, uint64_t* value) const {
        if (!Contains(item)) return false;
        *value = values_[Find(slots_, capacity_, item) - slots_];
        return true;
    }
    // Adds `item` when new and keeps `value` beside it; -7 as Insert.
    long Put(const void* item, uint64_t value) {
        bool added = false;
        long status = Insert(item, &added);
        if (status == PDF_OK) values_[Find(slots_, capacity_, item) - slots_] = value;
        return status;
    }
    size_t size() const { return size_; }

  private:
    // REQUIRES: capacity is a power of two with a free slot.
    static const void** Find(const void** slots, size_t capacity, const void* item) {
        auto bits = reinterpret_cast<uintptr_t>(item);
        size_t i = static_cast<size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull) & (capacity - 1);
        while (slots[i] && slots[i] != item) i = (i + 1) & (capacity - 1);
        return &slots[i];
    }
    long Grow() {
        size_t grown = capacity_ ? capacity_ * 2 : 64;
        if (grown > SIZE_MAX / sizeof *values_) return PDF_ERR_OUT_OF_MEMORY;
        auto* slots = static_cast<const void**>(PDF_Memory_Alloc(memory_, grown * sizeof *slots_));
        auto* values = static_cast<uint64_t*>(PDF_Memory_Alloc(memory_, grown * sizeof *values_));
        if (!slots || !values) {
            if (slots) PDF_Memory_Free(memory_, &slots);
            if (values) PDF_Memory_Free(memory_, &values);
            return PDF_ERR_OUT_OF_MEMORY;
        }
        for (size_t i = 0; i < grown; ++i) slots[i] = nullptr;
        for (size_t i = 0; i < capacity_; ++i) {
            if (!slots_[i]) continue;
            const void** slot = Find(slots, grown, slots_[i]);
            *slot = slots_[i];
            values[slot - slots] = values_[i];
        }
        if (slots_) PDF_Memory_Free(memory_, &slots_);
        if (values_) PDF_Memory_Free(memory_, &values_);
        slots_ = slots;
        values_ = values;
        capacity_ = grown;
        return PDF_OK;
    }

    PDF_Memory_S* memory_;
    const void** slots_ = nullptr;
    uint64_t* values_ = nullptr;  // beside the slots, unset until Put
    size_t size_ = 0;
    size_t capacity_ = 0;
};
