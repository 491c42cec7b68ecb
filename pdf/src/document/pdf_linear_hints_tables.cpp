// Filling the hint data record from the numbered sections: object runs,
// lengths, shared entries and the shared objects each page and the form use.
#include <algorithm>
#include <cstring>

#include "document/pdf_linear_hints.h"
#include "document/pdf_linear_hints_internal.h"
#include "document/pdf_page_internal.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_grow_array.h"
#include "support/pdf_memory.h"

namespace {

// The shared table index of an object number, or false when the number names
// no shared entry.
bool SharedIndex(const PDF_Hint_Data_S* h, uint64_t number, uint64_t* index) {
    // The index space joins two number ranges: the first page's run comes first, the shared
    // section after it. With the first page at 40, six first page entries and three shared objects
    // from 12, number 43 gives 3 and number 13 gives 6 + 1 = 7. The walks need firstPageEntries as
    // PDF_Hint_Data__Set_Shared_Objects stores it, or the second range is shifted.
    uint64_t page0 = PDF_Object__Number(h->firstPage);
    // Testing the lower bound first keeps the unsigned difference from wrapping, and comparing the
    // difference avoids a sum that could overflow.
    if (number >= page0 && number - page0 < h->firstPageEntries) {
        *index = number - page0;
        return true;
    }
    if (h->sharedObjectCount && number >= h->firstSharedObject &&
        number - h->firstSharedObject < h->sharedObjectCount) {
        *index = h->firstPageEntries + (number - h->firstSharedObject);
        return true;
    }
    return false;
}

// Walks everything reachable from a value (page and page tree nodes are not
// entered) and collects the shared table indices met, once each. Objects are
// marked by number with a stamp, so one mark array serves many walks.
class SharedWalk {
  public:
    SharedWalk(PDF_Hint_Data_S* hints, PDF_Memory_S* memory, uint32_t* marks, uint64_t limit)
        : h_(hints), pending_(memory), found_(memory), marks_(marks), limit_(limit) {}

    // `skipPageKeys`: the start is a page dictionary whose Parent and Thumb
    // lead elsewhere (the tree, the thumbnail table).
    long Run(PDF_Data_Object_S* start, uint32_t stamp, bool skipPageKeys) {
        // The walk keeps its own stack of values instead of recursing, so deep nesting costs heap
        // memory and not call stack. Clearing found_ means the count and pointer of one run must
        // be used before the next run starts.
        found_.Clear();
        pending_.Clear();
        // The stamp must not have been used before on the same marks: a repeated one would make
        // objects met in the earlier walk look visited and drop them from this result.
        stamp_ = stamp;
        long status = PDF_OK;
        if (skipPageKeys) {
            // The page's entries are pushed one by one here because Visit does not look at keys
            // and would follow Parent and Thumb too. A start that is no dictionary leaves the
            // stack empty, and the run succeeds with nothing found.
            auto* page = static_cast<PDF_Dictionary_S*>(
                PDF_Data_Object__Get_Data_Of_Type(start, PDF_DATA_DICTIONARY));
            for (PDF_Dictionary_Entry_S* e = page ? page->first : nullptr; e && status == PDF_OK;
                 e = e->next) {
                const char* key = PDF_Name__Get(e->key);
                if (key && (!std::strcmp(key, "Parent") || !std::strcmp(key, "Thumb"))) continue;
                status = pending_.Push(e->value);
            }
        } else if (start) {
            status = pending_.Push(start);
        }
        while (status == PDF_OK && pending_.size()) status = Visit(pending_.Pop());
        // Indices are found in stack order; sorting makes the list ascending whatever path the
        // walk took.
        if (status == PDF_OK) std::sort(found_.data(), found_.data() + found_.size());
        return status;
    }
    uint64_t count() const { return found_.size(); }
    const uint64_t* Found() { return found_.data(); }

  private:
    long Visit(PDF_Data_Object_S* value) {
        switch (PDF_Data_Object__Type(value)) {
            case PDF_DATA_REFERENCE: {
                PDF_Object_S* object = PDF_Data_Object__Get_Referenced_Object(value);
                if (!object) return PDF_OK;
                uint64_t number = PDF_Object__Number(object);
                // The limit is the size of the mark array, so this range test has to come before
                // the array is read. Marking happens before the object's value is pushed, which
                // ends reference cycles: an object that leads back to itself is already stamped.
                if (number == 0 || number >= limit_ || marks_[number] == stamp_) return PDF_OK;
                marks_[number] = stamp_;
                // Another page is never what a page or the form uses: readers
                // stop at page boundaries.
                // Nor what opens the document: it and all below it lie
                // before the first page, in no shared entry.
                if (PdfIsPageBoundary(object) || object->openDocument) return PDF_OK;
                uint64_t index = 0;
                if (SharedIndex(h_, number, &index)) {
                    long status = found_.Push(index);
                    if (status != PDF_OK) return status;
                }
                // The value is walked even when the object has no shared index, since a shared
                // entry may be reachable only through it.
                PDF_Data_Object_S* inner = PDF_Object__Get_Data(object);
                return inner ? pending_.Push(inner) : PDF_OK;
            }
            case PDF_DATA_ARRAY: {
                auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(value));
                for (PDF_Array_Element_S* e = array ? array->first : nullptr; e; e = e->next) {
                    long status = pending_.Push(e->value);
                    if (status != PDF_OK) return status;
                }
                return PDF_OK;
            }
            case PDF_DATA_DICTIONARY:
            case PDF_DATA_STREAM: {
                PDF_Dictionary_S* d = PdfStreamOrDictionaryEntries(value);
                for (PDF_Dictionary_Entry_S* e = d ? d->first : nullptr; e; e = e->next) {
                    long status = pending_.Push(e->value);
                    if (status != PDF_OK) return status;
                }
                return PDF_OK;
            }
            default:
                return PDF_OK;
        }
    }

    PDF_Hint_Data_S* h_;
    PdfGrowArray<PDF_Data_Object_S*> pending_;
    PdfGrowArray<uint64_t> found_;
    uint32_t* marks_;
    uint64_t limit_;
    uint32_t stamp_ = 0;
};

// One past the highest object number of either section.
uint64_t NumberLimit(PDF_File_S* file, const PDF_Hint_Data_S* h) {
    // The result may lie above the highest number in use. With 50 objects in the main section, a
    // first page end of 72 and 22 objects in the first page section it is 72 + 22 + 1 = 95. The
    // excess costs unused mark slots, while a limit too low would make the walk ignore references.
    uint64_t limit = PDF_Xref_Trailer__Number_Of_Objects(file->mainSection);
    limit = std::max(limit, h->firstPageEnd);
    if (file->firstPageSection)
        limit += PDF_Xref_Trailer__Number_Of_Objects(file->firstPageSection);
    return limit + 1;
}

// Least value and bit width of values[0..count).
void Spread(const uint64_t* values, uint64_t count, uint64_t* least, uint64_t* bits,
            bool zeroWhenEqual = false) {
    // The tables store such values as distances from the least one, so the width is sized for the
    // largest distance. Lengths 700, 950 and 710 give a least value of 700 and a width for 250,
    // which needs 8 bits. An empty list gives a least value of 0.
    uint64_t lo = count ? values[0] : 0, hi = lo;
    for (uint64_t i = 1; i < count; ++i) {
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
    }
    *least = lo;
    *bits = (zeroWhenEqual && hi == lo) ? 0 : PdfHintBitCount(hi - lo);
}

// The first number after the thumbnail shared objects: the next group that
// has objects, else the end of the main section's numbering.
uint64_t ThumbnailSharedEnd(PDF_Hint_Data_S* h, PDF_File_S* file) {
    uint64_t from = h->firstThumbnailShared;
    // An end already recorded wins over the search below. Raising it to the start keeps the
    // subtraction in PDF_Hint_Data__Set_Thumbnails from wrapping.
    if (h->thumbnailSharedEnd) return std::max(h->thumbnailSharedEnd, from);
    uint64_t end = PDF_Xref_Trailer__Number_Of_Objects(file->mainSection);
    const PDF_Hint_Group_S* groups[] = {&h->outlineGroup, &h->threadGroup,
                                        &h->namedDestinationGroup, &h->formGroup.group};
    // Groups that are empty or numbered before the start are no boundary. From 30, with the main
    // section ending at 60, outlines at 45 and other objects at 52, the end drops to 45 and stays
    // there.
    for (const PDF_Hint_Group_S* g : groups)
        if (g->objectCount && g->firstObject >= from) end = std::min(end, g->firstObject);
    if (h->otherObjectsStart && h->otherObjectsStart >= from)
        end = std::min(end, h->otherObjectsStart);
    return std::max(end, from);
}

// The written length of each thumbnail's run and of the thumbnails' shared run.
long ThumbnailLengths(PDF_Hint_Data_S* h, PDF_File_S* file) {
    // Thumbnail runs are numbered back to back, so each start follows from the counts before it.
    // With counts 3 and 1 from number 80, the runs are 80 to 82 and then 83.
    uint64_t next = h->firstThumbnail;
    for (uint64_t t = 0; t < h->thumbnailCount; ++t) {
        long status = PdfHintRunLength(file, next, h->thumbnailObjects[t], &h->thumbnailLengths[t]);
        if (status != PDF_OK) return status;
        next += h->thumbnailObjects[t];
    }
    Spread(h->thumbnailLengths, h->thumbnailCount, &h->leastThumbnailLength,
           &h->thumbnailLengthBits);
    return PdfHintRunLength(file, h->firstThumbnailShared, h->thumbnailSharedCount,
                            &h->thumbnailSharedLength);
}

}  // namespace

PDF_Object_S* PdfHintObjectByNumber(PDF_File_S* file, uint64_t number) {
    // Number 0 is the head of the free list in a PDF cross-reference table and names no usable
    // object.
    if (!file || number == 0) return nullptr;
    PDF_Object_S* object = PDF_Xref_Trailer__Get_Object(file->mainSection, number);
    if (!object && file->firstPageSection)
        object = PDF_Xref_Trailer__Get_Object(file->firstPageSection, number);
    return object;
}

long PdfHintRunLength(PDF_File_S* file, uint64_t first, uint64_t count, uint64_t* length) {
    *length = 0;
    // A number without an object fails the run instead of counting as length zero. The output then
    // holds a partial sum, so callers have to check the status first. An empty run succeeds with
    // 0.
    for (uint64_t i = 0; i < count; ++i) {
        PDF_Object_S* object = PdfHintObjectByNumber(file, first + i);
        if (!object) return PDF_ERR_ARGUMENT;
        *length += PDF_Object__Length(object, file);
    }
    return PDF_OK;
}

long PdfHintFirstPageRun(PDF_Hint_Data_S* h, PDF_File_S* file, uint64_t* count) {
    uint64_t first = PDF_Object__Number(h->firstPage);
    uint64_t end = h->firstPageEnd;
    if (first == 0 || end <= first) return PDF_ERR_ARGUMENT;
    // Hint stream and linearization parameter objects at the tail of the range are not part of the
    // page. With the page at 50 and an end of 58, a hint stream at 57 and parameters at 56 bring
    // the end to 56 and the count to 6. The loop condition keeps at least the page object itself.
    while (end - 1 > first) {
        PDF_Object_S* last = PdfHintObjectByNumber(file, end - 1);
        int32_t kind = last ? PDF_Object__Type(last) : 0;
        if (kind != PDF_OBJECT_HINT_STREAM && kind != PDF_OBJECT_LINEAR_PARAMS) break;
        --end;
    }
    *count = end - first;
    return PDF_OK;
}

long PdfHintComputeLengths(PDF_Hint_Data_S* h, PDF_File_S* file) {
    // Lengths and their widths are measured afresh here, but the object counts stay as the setters
    // left them. After renumbering, the setters have to run again before the tables are written.
    for (uint64_t i = 0; i < h->pageCount; ++i) {
        long status = PdfHintRunLength(file, PDF_Object__Number(h->pages[i]), h->objectsPerPage[i],
                                       &h->pageLengths[i]);
        if (status != PDF_OK) return status;
    }
    Spread(h->pageLengths, h->pageCount, &h->leastPageLength, &h->pageLengthBits);
    h->contentLengthBits = h->pageLengthBits;
    // Both arrays hold sharedEntries items in shared index order, as
    // PDF_Hint_Data__Set_Shared_Objects built them.
    for (uint64_t k = 0; k < h->sharedEntries; ++k)
        h->sharedLengths[k] = PDF_Object__Length(h->sharedObjects[k], file);
    Spread(h->sharedLengths, h->sharedEntries, &h->leastGroupLength, &h->groupLengthBits);
    return ThumbnailLengths(h, file);
}

long PDF_Hint_Data__Set_Shared_Objects(PDF_Hint_Data_S* h, PDF_File_S* file) {
    if (!h || !file || !h->firstPage) return PDF_ERR_ARGUMENT;
    uint64_t run = 0;
    long status = PdfHintFirstPageRun(h, file, &run);
    if (status != PDF_OK) return status;
    // Refuses a sum that would wrap, which would otherwise allocate arrays far shorter than the
    // counts claim.
    if (h->sharedObjectCount > UINT64_MAX - run) return PDF_ERR_ARGUMENT;
    uint64_t total = run + h->sharedObjectCount;
    // The new arrays stay in locals until every entry is resolved, so a failure leaves the
    // record's old arrays and counts untouched.
    auto* objects = PdfHintAllocArray<PDF_Object_S*>(file->memory, total);
    auto* lengths = PdfHintAllocArray<uint64_t>(file->memory, total);
    if (!objects || !lengths) {
        if (objects) PDF_Memory_Free(file->memory, &objects);
        if (lengths) PDF_Memory_Free(file->memory, &lengths);
        return PDF_ERR_OUT_OF_MEMORY;
    }
    uint64_t page0 = PDF_Object__Number(h->firstPage);
    for (uint64_t k = 0; k < total && status == PDF_OK; ++k) {
        // This order must match SharedIndex, because the identifiers written for pages and the
        // form are positions in this array. With a run of 6 and shared objects from 12, k = 7
        // picks number 13, the same pair SharedIndex computes.
        uint64_t number = k < run ? page0 + k : h->firstSharedObject + (k - run);
        objects[k] = PdfHintObjectByNumber(file, number);
        if (!objects[k])
            status = PDF_ERR_ARGUMENT;
        else
            lengths[k] = PDF_Object__Length(objects[k], file);
    }
    if (status != PDF_OK) {
        PDF_Memory_Free(file->memory, &objects);
        PDF_Memory_Free(file->memory, &lengths);
        return status;
    }
    if (h->sharedObjects) PDF_Memory_Free(file->memory, &h->sharedObjects);
    if (h->sharedLengths) PDF_Memory_Free(file->memory, &h->sharedLengths);
    h->sharedObjects = objects;
    h->sharedLengths = lengths;
    h->firstPageEntries = run;
    h->sharedEntries = total;
    // Each entry stands for a single object, so no object count per entry is needed and
    // WriteSharedTable leaves that column out.
    h->groupObjectBits = 0;
    Spread(lengths, total, &h->leastGroupLength, &h->groupLengthBits);
    return PDF_OK;
}

long PDF_Hint_Data__Set_Pages(PDF_Hint_Data_S* h, PDF_File_S* file) {
    if (!h || !file || !h->pages || h->pageCount == 0) return PDF_ERR_ARGUMENT;
    // The first page is measured by its own run, since its objects are numbered apart from the
    // other pages and the next page's number says nothing about its end.
    long status = PdfHintFirstPageRun(h, file, &h->objectsPerPage[0]);
    if (status != PDF_OK) return status;
    // Pages after the first are numbered in page order, each followed by its
    // own objects; the last run ends where the shared section starts.
    for (uint64_t i = 1; i < h->pageCount; ++i) {
        // The count is the gap to the next start. With the second page at 1, the third at 6 and
        // the shared section at 9, the counts are 5 and 3. The last page needs firstSharedObject
        // set even when there are no shared objects.
        uint64_t number = PDF_Object__Number(h->pages[i]);
        uint64_t next =
            i + 1 < h->pageCount ? PDF_Object__Number(h->pages[i + 1]) : h->firstSharedObject;
        // Pages out of number order would make the unsigned gap wrap to a huge count, so they are
        // refused.
        if (number == 0 || next <= number) return PDF_ERR_ARGUMENT;
        h->objectsPerPage[i] = next - number;
    }
    for (uint64_t i = 0; i < h->pageCount; ++i) {
        status = PdfHintRunLength(file, PDF_Object__Number(h->pages[i]), h->objectsPerPage[i],
                                  &h->pageLengths[i]);
        if (status != PDF_OK) return status;
    }
    Spread(h->objectsPerPage, h->pageCount, &h->leastObjectsPerPage, &h->objectCountBits);
    Spread(h->pageLengths, h->pageCount, &h->leastPageLength, &h->pageLengthBits);
    // A zero offset width makes WritePageTable skip the content offset column.
    h->leastContentOffset = h->contentOffsetBits = h->leastContentLength = 0;
    h->contentLengthBits = h->pageLengthBits;
    // WritePageTable puts one numerator per shared reference, a zero of this width.
    h->numeratorBits = 1;
    h->denominator = 1;
    return PDF_OK;
}

namespace {

// Marks by object number for the walks; null on refusal.
uint32_t* NewMarks(PDF_Memory_S* memory, uint64_t limit) {
    return PdfHintAllocArray<uint32_t>(memory, limit);
}

}  // namespace

long PDF_Hint_Data__Set_Shared_Object_References(PDF_Hint_Data_S* h) {
    if (!h || !h->pages || !h->firstPage || h->pageCount == 0) return PDF_ERR_ARGUMENT;
    // The record keeps no file; the allocator is the bit writer's.
    PDF_Memory_S* memory = h->writer.memory;
    // The writer's allocator is set by PdfHintBitWriterStart, so that must have run on this
    // record, and the file must be attached, before references can be collected.
    if (!memory || !h->file) return PDF_ERR_ARGUMENT;
    uint64_t limit = NumberLimit(h->file, h);
    uint32_t* marks = NewMarks(memory, limit);
    if (!marks) return PDF_ERR_OUT_OF_MEMORY;
    PdfGrowArray<uint64_t> all(memory);
    SharedWalk walk(h, memory, marks, limit);
    long status = PDF_OK;
    uint64_t most = 0, highest = 0;
    // The first page lists no references: its objects are themselves the leading entries of the
    // shared table. The loop therefore starts at the second page.
    h->sharedReferenceCounts[0] = 0;
    h->sharedReferenceStarts[0] = 0;
    for (uint64_t i = 1; i < h->pageCount && status == PDF_OK; ++i) {
        // The page index serves as the stamp, so the marks need no clearing between pages. An
        // object used by pages 2 and 5 carries stamp 2 when page 5 meets it, and is recorded for
        // both.
        status = walk.Run(PDF_Object__Get_Data(h->pages[i]), static_cast<uint32_t>(i), true);
        // All lists lie end to end in one array, and each page keeps its start. If pages 1, 2 and
        // 3 have 2, 0 and 3 references, their starts are 0, 2 and 2.
        h->sharedReferenceStarts[i] = all.size();
        uint64_t kept = 0;
        for (uint64_t k = 0; status == PDF_OK && k < walk.count(); ++k) {
            status = all.Push(walk.Found()[k]);
            highest = std::max(highest, walk.Found()[k]);
            ++kept;
        }
        h->sharedReferenceCounts[i] = kept;
        most = std::max(most, kept);
    }
    PDF_Memory_Free(memory, &marks);
    if (status != PDF_OK) return status;
    // Null means out of memory even when no page has a reference, so this relies on a zero-sized
    // request giving a block.
    auto* identifiers = PdfHintAllocArray<uint64_t>(memory, all.size());
    if (!identifiers) return PDF_ERR_OUT_OF_MEMORY;
    if (all.size()) std::memcpy(identifiers, all.data(), all.size() * sizeof(uint64_t));
    if (h->sharedIdentifiers) PDF_Memory_Free(memory, &h->sharedIdentifiers);
    h->sharedIdentifiers = identifiers;
    // One width must hold the largest count, the other the largest index. They are unrelated: a
    // page with a single reference to entry 200 needs few bits for the first and 8 for the second.
    h->sharedReferenceBits = PdfHintBitCount(most);
    h->sharedIdentifierBits = PdfHintBitCount(highest);
    return PDF_OK;
}

long PDF_Hint_Data__Set_Thumbnails(PDF_Hint_Data_S* h, PDF_File_S* file) {
    if (!h || !file) return PDF_ERR_ARGUMENT;
    if (h->thumbnailCount > h->pageCount) return PDF_ERR_ARGUMENT;
    // Without thumbnails the fields are zeroed rather than left from an earlier call, and
    // PdfHintWriteTables leaves the table out.
    if (h->thumbnailCount == 0) {
        h->lackingBits = h->leastThumbnailLength = h->thumbnailLengthBits = 0;
        h->leastThumbnailObjects = h->thumbnailObjectBits = 0;
        h->thumbnailSharedCount = h->thumbnailSharedLength = 0;
        return PDF_OK;
    }
    uint64_t most = 0;
    for (uint64_t t = 0; t < h->thumbnailCount; ++t) most = std::max(most, h->lackingCounts[t]);
    h->lackingBits = PdfHintBitCount(most);
    // When all thumbnails have the same number of objects the width becomes 0. The least value
    // then says everything, and the writer puts no bits for the column.
    Spread(h->thumbnailObjects, h->thumbnailCount, &h->leastThumbnailObjects,
           &h->thumbnailObjectBits, true);
    // A zero start means there are no shared thumbnail objects. Otherwise the count is the
    // distance to the end: from 30 to 45 gives 15.
    h->thumbnailSharedCount =
        h->firstThumbnailShared ? ThumbnailSharedEnd(h, file) - h->firstThumbnailShared : 0;
    return ThumbnailLengths(h, file);
}

long PDF_Hint_Data__Set_AcroForm_References(PDF_Hint_Data_S* h, PDF_File_S* file) {
    if (!h || !file || !h->firstPage) return PDF_ERR_ARGUMENT;
    uint64_t limit = NumberLimit(file, h);
    uint32_t* marks = NewMarks(file->memory, limit);
    if (!marks) return PDF_ERR_OUT_OF_MEMORY;
    SharedWalk walk(h, file->memory, marks, limit);
    // A single walk over new marks needs one stamp. A null form value pushes nothing, so the run
    // succeeds and the group ends up with no references.
    long status = walk.Run(h->formValue, 1, false);
    uint64_t* identifiers = nullptr;
    if (status == PDF_OK) {
        identifiers = PdfHintAllocArray<uint64_t>(file->memory, walk.count());
        if (!identifiers) status = PDF_ERR_OUT_OF_MEMORY;
    }
    // The marks are freed before the status is tested, so both outcomes pass through here.
    PDF_Memory_Free(file->memory, &marks);
    if (status != PDF_OK) return status;
    uint64_t highest = 0;
    for (uint64_t k = 0; k < walk.count(); ++k) {
        identifiers[k] = walk.Found()[k];
        highest = std::max(highest, identifiers[k]);
    }
    // The old list is replaced only once the new one is complete, together with its count and
    // width, which the writer reads as a set.
    if (h->formGroup.identifiers) PDF_Memory_Free(file->memory, &h->formGroup.identifiers);
    h->formGroup.identifiers = identifiers;
    h->formGroup.sharedReferenceCount = walk.count();
    h->formGroup.identifierBits = PdfHintBitCount(highest);
    return PDF_OK;
}
