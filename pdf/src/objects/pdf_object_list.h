// A growable list of objects on a file's allocator, for the walks that gather objects instead
// of recursing into them. A failed Push keeps what the list held, so a walk that runs out of
// memory can still undo what it did to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/pdf_object.h"
#include "support/pdf_grow_array.h"

class PdfObjectList : public PdfGrowArray<PDF_Object_S*> {
  public:
    using PdfGrowArray::PdfGrowArray;
    PDF_Object_S* Pop() { return size() ? PdfGrowArray::Pop() : nullptr; }
    PDF_Object_S* At(size_t i) const { return (*this)[i]; }
};
