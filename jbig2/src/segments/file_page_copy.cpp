// One page of a document copied into a file of its own (with the segments it
// refers to), exported on its own, or inserted into another document.
#include <algorithm>
#include <cstring>
#include <functional>

#include "segments/jb2_file.h"

namespace {

// Size of the stack buffer in copyData; longer data is moved in several rounds.
constexpr uint64_t kCopyChunk = 4096;

struct Entry {
    const JB2_Segment_S* segment;
    uint64_t index;  // in the source list
};

// The marked segments of the source and their copies, by source list index;
// a table sorted by segment address finds a referred-to segment's index.
struct Marks {
    JB2_Memory_S* memory;
    // Number of source segments, set by markPage; indexes below it are valid in the three arrays.
    uint64_t n = 0;
    unsigned char* marked = nullptr;
    // Borrowed pointers, null until the segment is copied. The target file's list holds the
    // segments, so freeing this array leaves them alone.
    JB2_Segment_S** copies = nullptr;
    Entry* byAddress = nullptr;
    // Releases whatever was allocated, which lets markPage and JB2_File_Copy_Page return early
    // without cleaning up the tables.
    ~Marks() {
        if (marked) JB2_Memory_Release(memory, &marked);
        if (copies) JB2_Memory_Release(memory, &copies);
        if (byAddress) JB2_Memory_Release(memory, &byAddress);
    }
    // UINT64_MAX for a segment not in the source list.
    uint64_t indexOf(const JB2_Segment_S* segment) const {
        const Entry* first = byAddress;
        const Entry* end = byAddress + n;
        // std::less gives a total order even for pointers to unrelated objects, which a plain <
        // does not promise. The sort in markPage must use the same order or this search misses
        // entries.
        const Entry* at = std::lower_bound(
            first, end, segment,
            [](const Entry& e, const JB2_Segment_S* s) { return std::less<>()(e.segment, s); });
        // UINT64_MAX is above any index, so the callers' tests j < i and j < k reject an unknown
        // segment without a special case.
        return at != end && at->segment == segment ? at->index : UINT64_MAX;
    }
};

// The two end segments are left out because JB2_File_Copy_Page adds new ones to the copy. page is
// an association, counted from 1.
bool pageSegment(const JB2_Segment_S* s, uint64_t page) {
    return s->pageAssociation == page && s->type != JB2_SEGMENT_END_OF_PAGE &&
           s->type != JB2_SEGMENT_END_OF_FILE;
}

// Marks the page's segments and, walking back through the list, every
// segment a marked one refers to (a segment only refers to earlier ones).
long markPage(const JB2_File_S* file, uint64_t page, Marks* marks) {
    uint64_t n = JB2_File_Get_Number_Of_Segments(file);
    marks->n = n;
    // The extra item keeps the request above zero for an empty list, so a null result can be read
    // as lack of memory.
    marks->marked = JB2_Memory_New_Array<unsigned char>(marks->memory, n + 1);
    marks->copies = JB2_Memory_New_Array<JB2_Segment_S*>(marks->memory, n + 1);
    marks->byAddress = JB2_Memory_New_Array<Entry>(marks->memory, n + 1);
    if (!marks->marked || !marks->copies || !marks->byAddress) return JB2_ERROR_OUT_OF_MEMORY;
    for (uint64_t i = 0; i < n; ++i) {
        marks->marked[i] = pageSegment(file->segments->items[i], page);
        marks->copies[i] = nullptr;
        marks->byAddress[i] = Entry{file->segments->items[i], i};
    }
    std::sort(marks->byAddress, marks->byAddress + n,
              [](const Entry& a, const Entry& b) { return std::less<>()(a.segment, b.segment); });
    // References point backwards, so going from the last index down visits a segment after those
    // that could mark it, and one pass follows whole chains: if 7 refers to 4 and 4 to 2, visiting
    // 7 marks 4 and visiting 4 marks 2.
    for (uint64_t i = n; i-- > 0;) {
        const JB2_Segment_S* s = file->segments->items[i];
        if (!marks->marked[i]) continue;
        for (uint64_t r = 0; r < s->referredCount; ++r) {
            uint64_t j = s->referred[r] ? marks->indexOf(s->referred[r]) : UINT64_MAX;
            // References to the segment itself, to a later one or to one outside the list stay
            // unmarked here; copySegment reports them as errors.
            if (j < i) marks->marked[j] = 1;
        }
    }
    return JB2_OK;
}

long copyData(JB2_Segment_S* from, JB2_Segment_S* to) {
    uint64_t length = JB2_Segment_Get_Data_Length(from);
    unsigned char chunk[kCopyChunk];
    for (uint64_t done = 0; done < length;) {
        // 9000 bytes go in rounds of 4096, 4096 and 808. A length of 0 skips the loop and counts
        // as success.
        uint64_t want = length - done < kCopyChunk ? length - done : kCopyChunk;
        uint64_t moved = 0;
        long status = JB2_Segment_Read_Data(from, done, want, &moved, chunk);
        if (status == JB2_OK) status = JB2_Segment_Store_Data(to, done, want, &moved, chunk);
        if (status != JB2_OK) return status;
        done += want;
    }
    return JB2_OK;
}

// Copies the source segment with index k to the end of the target. It must be called with rising
// k, because references are resolved through the copies already made.
long copySegment(JB2_File_S* target, JB2_Memory_S* memory, JB2_Segment_S* from, Marks* marks,
                 uint64_t k, JB2_Message_S* sink) {
    if (!JB2_Segment_Type_Is_Known(from->type)) {
        JB2_REPORT_ERROR(sink, "Segment %ld has the unknown type %d and cannot be copied!",
                         static_cast<long>(from->number), static_cast<int>(from->type));
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    JB2_Segment_S* to = nullptr;
    // The target's current count becomes the number, so source segments 3, 7 and 9 turn into 0, 1
    // and 2.
    long status = JB2_Segment_New_Create(&to, memory, JB2_File_Get_Number_Of_Segments(target),
                                         from->type, sink);
    if (status != JB2_OK) return status;
    // Recorded so that later segments can be pointed at this copy. The pointer stays good after
    // the add because the target's list holds the segment.
    marks->copies[k] = to;
    status = JB2_File_Add_Segment(target, memory, to, sink);
    // Global segments keep association 0. Others become page 1, the single page of the target:
    // association 7 turns into 1.
    if (status == JB2_OK)
        status = JB2_Segment_Set_Page_Association(to, from->pageAssociation ? 1 : 0);
    // The assignment inside the condition keeps the status of copyData. A short read gets its own
    // message, but another failure stops the remaining steps just the same.
    if (status == JB2_OK && (status = copyData(from, to)) == JB2_ERROR_SHORT_READ)
        JB2_REPORT_ERROR(sink, "Data of segment %ld ends before its declared length!",
                         static_cast<long>(from->number));
    // The number of references is set before the loop fills them in one by one.
    if (status == JB2_OK)
        status = JB2_Segment_Set_Number_Of_Referred_To_Segments(to, from->referredCount, sink);
    for (uint64_t r = 0; r < from->referredCount && status == JB2_OK; ++r) {
        uint64_t j = from->referred[r] ? marks->indexOf(from->referred[r]) : UINT64_MAX;
        // A reference must lead to a copy made earlier. One that does not fails the whole page
        // instead of being dropped, so the copy cannot end up with a missing reference.
        JB2_Segment_S* referred = j < k ? marks->copies[j] : nullptr;
        status = referred ? JB2_Segment_Set_Referred_To_Segment(to, r, referred)
                          : JB2_ERROR_INVALID_DATA;
        if (!referred)
            JB2_REPORT_ERROR(sink,
                             "Segment %ld refers to a segment that is neither global nor of its "
                             "page, or comes after it!",
                             static_cast<long>(from->number));
    }
    // Parsing comes last, when the data and the references are both in place.
    if (status == JB2_OK) status = JB2_Segment_Parse_Private(to, memory, sink);
    return status;
}

}  // namespace

// Builds a new file holding page index (from 0) of the source.
long JB2_File_Copy_Page(JB2_File_S* source, JB2_Memory_S* memory, uint64_t page, JB2_File_S** out,
                        JB2_Message_S* sink) {
    *out = nullptr;
    // page is not range-checked in this function; JB2_File_Export_Page and JB2_File_Insert_Page
    // compare it with the source's page count before they call.
    Marks marks{memory};
    JB2_File_S* target = nullptr;
    long status = markPage(source, page + 1, &marks);
    if (status == JB2_OK) status = JB2_File_New_Create(&target, memory, sink);
    if (status != JB2_OK) return status;
    target->format = source->format;
    // Rising order keeps the source's sequence and ensures that a referred-to segment is copied
    // before the one that needs it.
    for (uint64_t k = 0; k < marks.n && status == JB2_OK; ++k) {
        if (marks.marked[k])
            status = copySegment(target, memory, source->segments->items[k], &marks, k, sink);
    }
    // This segment has association 1, so adding it brings the target's page count to at least 1.
    // The end of the page has to come before the end of the file.
    if (status == JB2_OK) status = JB2_File_Add_End_Of_Page_Segment(target, memory, sink);
    if (status == JB2_OK) status = JB2_File_Add_End_Of_File_Segment(target, memory, sink);
    // A half-built target is deleted with the segments it holds, and *out stays null.
    if (status != JB2_OK) {
        JB2_File_Delete(&target, memory);
        return status;
    }
    *out = target;
    return JB2_OK;
}

long JB2_File_Export_Page(JB2_File_S* file, JB2_Memory_S* memory, uint64_t page,
                          JB2_Callback_Write write, void* param, unsigned long format,
                          JB2_Message_S* sink) {
    if (!file || !write) return JB2_ERROR_INVALID_ARGUMENT;
    if (page >= file->pageCount) {
        JB2_REPORT_ERROR(sink, "Invalid page index for JB2_Document_Export_Page!");
        return JB2_ERROR_INDEX_RANGE;
    }
    JB2_File_S* single = nullptr;
    long status = JB2_File_Copy_Page(file, memory, page, &single, sink);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Failure exporting page %ld!", static_cast<long>(page));
        return status;
    }
    // The temporary file is deleted whether or not the export worked, and the export's status is
    // what the caller gets.
    status = JB2_File_Export_Document(single, memory, write, param, format, sink);
    JB2_File_Delete(&single, memory);
    return status;
}

namespace {

// Hands the status back so that a caller can report and return in one expression. The text goes
// through "%s", so a percent sign in it is not taken as a format.
long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// Appends the new page's segments, renumbered to follow the destination's.
long appendRenumbered(JB2_File_S* d, JB2_Memory_S* memory, JB2_File_S* page, JB2_Message_S* sink) {
    uint64_t n = 1;
    uint64_t count = JB2_File_Get_Number_Of_Segments(d);
    // Numbering goes on from the last segment in the list, which is taken to have the highest
    // number: after 11, three new segments become 12, 13 and 14.
    if (count > 0) n = d->segments->items[count - 1]->number + 1;
    for (uint64_t i = 0; i < JB2_File_Get_Number_Of_Segments(page); ++i) {
        JB2_Segment_S* s = page->segments->items[i];
        long status = JB2_Segment_Set_Number(s, n + i);
        // The same pointers are stored again after the renumbering. Copied segments refer to
        // earlier ones, so the segments referred to already carry their new numbers.
        for (uint64_t r = 0; r < s->referredCount && status == JB2_OK; ++r) {
            status = JB2_Segment_Set_Referred_To_Segment(s, r, s->referred[r]);
        }
        // JB2_File_Add_Segment drops one reference, and the temporary file still holds its own
        // until it is deleted. The extra one here covers that drop.
        if (status == JB2_OK) status = JB2_Segment_Add_Ref(s);
        if (status == JB2_OK) status = JB2_File_Add_Segment(d, memory, s, sink);
        if (status != JB2_OK)
            return fail(sink, "Failure inserting new page segments into existing document!",
                        status);
    }
    return JB2_OK;
}

}  // namespace

long JB2_File_Insert_Page(JB2_File_S* d, JB2_Memory_S* memory, uint64_t destination,
                          JB2_File_S* source, uint64_t sourcePage, JB2_Message_S* sink) {
    if (!d || !source) return JB2_ERROR_INVALID_ARGUMENT;
    if (sourcePage >= source->pageCount)
        return fail(sink, "Invalid source page index!", JB2_ERROR_INDEX_RANGE);
    // destination may equal the page count, which puts the new page behind the last one.
    if (destination > d->pageCount)
        return fail(sink, "Invalid destination page index!", JB2_ERROR_INDEX_RANGE);
    JB2_File_S* page = nullptr;
    // The page is copied out in full before d is changed, so d and source may be the same file.
    long status = JB2_File_Copy_Page(source, memory, sourcePage, &page, sink);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Failure getting page %ld from source file!",
                         static_cast<long>(sourcePage));
        return status;
    }
    // The copy has its page at association 1; it moves to its place in d, while global segments
    // stay at 0.
    for (uint64_t i = 0; i < JB2_File_Get_Number_Of_Segments(page) && status == JB2_OK; ++i) {
        JB2_Segment_S* s = page->segments->items[i];
        if (s->pageAssociation != 0) status = JB2_Segment_Set_Page_Association(s, destination + 1);
    }
    if (status != JB2_OK)
        status = fail(sink, "Failure updating page association for new page segments!", status);
    // Makes room before the new segments are appended, as they would be shifted too otherwise.
    // Inserting at index 1 of three pages turns associations 2 and 3 into 3 and 4, leaves 1 alone
    // and frees 2 for the new page.
    for (uint64_t i = 0; i < JB2_File_Get_Number_Of_Segments(d) && status == JB2_OK; ++i) {
        JB2_Segment_S* s = d->segments->items[i];
        if (s->pageAssociation >= destination + 1)
            status = JB2_Segment_Set_Page_Association(s, s->pageAssociation + 1);
        if (status != JB2_OK)
            status =
                fail(sink, "Failure updating page association for existing segments in document!",
                     status);
    }
    if (status == JB2_OK) {
        ++d->pageCount;
        // The copied page brings its own end-of-file segment, so the old one has to go first.
        // appendRenumbered then takes its starting number from the last segment that remains.
        status = JB2_Segment_Array_Remove_End_Of_File(d->segments);
    }
    if (status == JB2_OK) status = appendRenumbered(d, memory, page, sink);
    // Drops the temporary file's references; appended segments live on through the references held
    // by d.
    JB2_File_Delete(&page, memory);
    return status;
}
