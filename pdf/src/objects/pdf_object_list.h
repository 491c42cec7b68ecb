// A growable list of objects on a file's allocator, for the walks that gather objects instead
// of recursing into them. A failed Push keeps what the list held, so a walk that runs out of
// memory can still undo what it did to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/pdf_object.h"
#include "support/pdf_memory.h"

class PdfObjectList {
  public:
    explicit PdfObjectList(PDF_Memory_S* memory) : memory_(memory) {}
    ~PdfObjectList() {
        if (items_) PDF_Memory_Free(memory_, &items_);
    }
    PdfObjectList(const PdfObjectList&) = delete;
    PdfObjectList& operator=(const PdfObjectList&) = delete;

    long Push(PDF_Object_S* object) {
        if (size_ == capacity_) {
            size_t grown = capacity_ ? capacity_ * 2 : 64;
            if (grown > SIZE_MAX / sizeof *items_) return PDF_ERR_OUT_OF_MEMORY;
            auto* items =
                static_cast<PDF_Object_S**>(PDF_Memory_Alloc(memory_, grown * sizeof *items_));
            if (!items) return PDF_ERR_OUT_OF_MEMORY;
            for (size_t i = 0; i < size_; ++i) items[i] = items_[i];
            if (items_) PDF_Memory_Free(memory_, &items_);
            items_ = items;
            capacity_ = grown;
        }
        items_[size_++] = object;
        return PDF_OK;
    }
    PDF_Object_S* Pop() { return size_ ? items_[--size_] : nullptr; }
    size_t size() const { return size_; }
    PDF_Object_S* At(size_t i) const { return items_[i]; }
    void Clear() { size_ = 0; }

  private:
    PDF_Memory_S* memory_;
    PDF_Object_S** items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
