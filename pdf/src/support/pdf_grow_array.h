// A growable array of trivially copyable values on a file's allocator, for the walks that gather
// what they meet instead of recursing into it. A failed Push keeps what the array held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "support/pdf_memory.h"
#include "support/pdf_types.h"

template <typename T>
class PdfGrowArray {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved as bytes");

  public:
    explicit PdfGrowArray(PDF_Memory_S* memory) : memory_(memory) {}
    ~PdfGrowArray() {
        if (items_) PDF_Memory_Free(memory_, &items_);
    }
    PdfGrowArray(const PdfGrowArray&) = delete;
    PdfGrowArray& operator=(const PdfGrowArray&) = delete;

    long Push(T item) {
        if (size_ == capacity_) {
            size_t grown = capacity_ ? capacity_ * 2 : 64;
            if (grown > SIZE_MAX / sizeof(T)) return PDF_ERR_OUT_OF_MEMORY;
            auto* items = static_cast<T*>(PDF_Memory_Alloc(memory_, grown * sizeof(T)));
            if (!items) return PDF_ERR_OUT_OF_MEMORY;
            for (size_t i = 0; i < size_; ++i) items[i] = items_[i];
            if (items_) PDF_Memory_Free(memory_, &items_);
            items_ = items;
            capacity_ = grown;
        }
        items_[size_++] = item;
        return PDF_OK;
    }
    // REQUIRES: size() > 0.
    T Pop() { return items_[--size_]; }
    // The last item into *item, or false when there is none.
    bool Pop(T* item) {
        if (!size_) return false;
        *item = items_[--size_];
        return true;
    }
    size_t size() const { return size_; }
    T* data() { return items_; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }
    void Clear() { size_ = 0; }

  private:
    PDF_Memory_S* memory_;
    T* items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
