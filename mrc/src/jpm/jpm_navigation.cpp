// The page object: pages in document order through the file's nested page
// collections, the current page and its layout decoders, per-layout render
// modes and the PDF output flags.
#include <algorithm>

#include "jpm/jpm_navigation_record.h"
#include "mrc/jpm.h"
#include "runtime/data_message.h"
#include "runtime/memory_helpers.h"

namespace {

// Moves through a document's pages and keeps the state of the current one. Counting and finding
// share one recursive walk over the page tables; finding counts first, so a bad number or a
// looping tree is turned away before the search. Setting a page finds its box, frees the old
// layout decoders and builds new ones, and stepping or removing the current page ends in that same
// call. Page boxes are borrowed from the file's tree, while the page object owns the decoders. The
// page total is not stored but taken anew by each count.
constexpr long kPdfFlagFirst = 8003;
// Ids 8003 to 8005 map to slots 0 to 2 of the flag array by subtracting the first id.
constexpr long kPdfFlagLast = 8005;

// State of one pass through the collections, either counting or searching. Each pass needs a fresh
// one, since counters and results are not reset.
struct Walk {
    JPM_Memory_S* memory;
    JPM_Read_Data_S* readData;
    JPM_File_S* file = nullptr;
    // The collections on the path from the root collection.
    JPM_Box_S* path[JPM_PAGE_MAX_COLLECTION_DEPTH];
    // Slots of path below depth are valid; the others are not initialised.
    uint64_t depth = 0;
    // Counting: pages so far, and whether the walk came back to its path.
    uint64_t count = 0;
    // Set when a collection turns up among its own ancestors.
    bool loop = false;
    // Searching: pages still to pass, and what holds the page looked for.
    bool searching = false;
    // Falls by one at each page passed; the page met at 0 is the one wanted.
    uint64_t remaining = 0;
    JPM_Box_S* foundCollection = nullptr;
    // Index in the page table of foundCollection, not a page number.
    uint64_t foundEntry = 0;
    JPM_Box_S* foundPage = nullptr;
};

// Looks at ancestors alone, so a collection listed in two separate branches is no loop and its
// pages count twice.
bool OnPath(const Walk& walk, JPM_Box_S* collection) {
    return std::find(walk.path, walk.path + walk.depth, collection) != walk.path + walk.depth;
}

// A collection without a page table succeeds with 0 entries, so it counts as empty.
long PageTable(Walk& walk, JPM_Box_S* collection, JPM_Box_S** table, uint64_t* entries) {
    *table = nullptr;
    *entries = 0;
    if (long s = JPM_Box_pcol_Get_pagt(collection, walk.memory, walk.readData, table)) return s;
    if (*table == nullptr) return 0;
    return JPM_Box_pagt_Get_NE(*table, walk.memory, walk.readData, entries);
}

// Entry i: its kind (Flag bits 0-2) and its target, or null for a target
// that cannot be reached (another file whose references are not followed).
long Entry(Walk& walk, JPM_Box_S* table, uint64_t i, JPM_Box_S** target, unsigned char* kind) {
    *target = nullptr;
    unsigned char flag = 0;
    if (long s =
            JPM_Box_pagt_Get_Entry(table, walk.memory, walk.readData, walk.file, i, target, &flag))
        return s;
    *kind = flag & JPM_PAGT_KIND_MASK;
    // An entry of another kind is treated like an unreachable one: its null target makes the walk
    // pass over it.
    if (*kind != JPM_PAGT_KIND_COLLECTION && *kind != JPM_PAGT_KIND_PAGE &&
        *kind != JPM_PAGT_KIND_PAGE_THUMBNAIL)
        *target = nullptr;
    return 0;
}

// Counts (or searches) the pages of `collection` in document order.
long Visit(Walk& walk, JPM_Box_S* collection) {
    // Tested before the depth limit, so a loop is reported through the flag and not as nesting
    // that is too deep.
    if (OnPath(walk, collection)) {
        walk.loop = true;
        return 0;
    }
    // Bounds the recursion and also the fixed path array, which the next push would overrun.
    if (walk.depth == JPM_PAGE_MAX_COLLECTION_DEPTH)
        return mrc::TellData(walk.readData, JPM_ERROR_BOX_STRUCTURE,
                             "its page collections nest more than %u deep",
                             JPM_PAGE_MAX_COLLECTION_DEPTH);
    walk.path[walk.depth++] = collection;
    JPM_Box_S* table = nullptr;
    uint64_t entries = 0;
    // From here errors travel in status without an early return, so that the path is popped at the
    // end.
    long status = PageTable(walk, collection, &table, &entries);
    for (uint64_t i = 0; status == 0 && i < entries; ++i) {
        JPM_Box_S* target = nullptr;
        unsigned char kind = 0;
        status = Entry(walk, table, i, &target, &kind);
        if (status != 0 || target == nullptr) continue;
        if (kind == 0) {
            status = Visit(walk, target);
            // One loop makes the count void, so counting stops; the flag makes the enclosing
            // visits stop in turn.
            if (walk.loop && !walk.searching) break;
        } else {
            // For page 2 in a table with page A and a sub-collection of B and C, remaining is 2 at
            // A, 1 at B and 0 at C. The result is C, with the sub-collection and entry 1.
            if (walk.searching && walk.remaining == 0) {
                walk.foundCollection = collection;
                walk.foundEntry = i;
                walk.foundPage = target;
            }
            // At the page found this wraps around from 0, which has no effect because the walk
            // ends before the value is read again.
            if (walk.searching) --walk.remaining;
            ++walk.count;
        }
        // Ends the outer levels too, as each tests the same field after its nested visit.
        if (walk.foundPage != nullptr) break;
    }
    --walk.depth;
    return status;
}

// Fills the walk for this call. A page object without a collection is turned away with
// JPM_ERROR_NO_SUCH_PAGE.
long WithWalk(JPM_Page_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* readData, JPM_File_S* file,
              Walk* walk) {
    walk->memory = memory;
    walk->readData = readData;
    walk->file = file;
    if (page->collection == nullptr) return JPM_ERROR_NO_SUCH_PAGE;
    return 0;
}

// A loop met before a page was counted gives JPM_ERROR_NO_PAGES; one met later gives success with
// a count of 0, so callers have to test the count as well.
long CountPages(JPM_Page_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* readData, JPM_File_S* file,
                uint64_t* count) {
    Walk walk;
    long status = WithWalk(page, memory, readData, file, &walk);
    if (status == 0) status = Visit(walk, page->collection);
    // A tree that comes back to itself holds no pages.
    if (status == 0 && walk.loop) status = walk.count == 0 ? JPM_ERROR_NO_PAGES : 0;
    *count = walk.loop ? 0 : walk.count;
    return status;
}

// Finds page n, counted from 0, at the cost of two walks. The collection and entry outputs are
// optional and tell where the page is listed.
long FindPage(JPM_Page_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* readData, JPM_File_S* file,
              uint64_t n, JPM_Box_S** found, JPM_Box_S** collection = nullptr,
              uint64_t* entry = nullptr) {
    uint64_t count = 0;
    if (long status = CountPages(page, memory, readData, file, &count)) return status;
    // A looping tree has count 0, so it fails here for each n. The search needs this, because it
    // does not stop at loops itself.
    if (n >= count) return JPM_ERROR_NO_SUCH_PAGE;
    Walk walk;
    walk.searching = true;
    walk.remaining = n;
    long status = WithWalk(page, memory, readData, file, &walk);
    if (status == 0) status = Visit(walk, page->collection);
    if (status == 0 && walk.foundPage == nullptr) status = JPM_ERROR_NO_SUCH_PAGE;
    *found = walk.foundPage;
    if (collection != nullptr) *collection = walk.foundCollection;
    if (entry != nullptr) *entry = walk.foundEntry;
    return status;
}

// Goes on after a failure so that the other decoders are still freed, and returns the first error.
// The condition after the semicolon guards just the status; the deletion runs in each round.
long FreeLayouts(JPM_Page_S* page, JPM_Memory_S* memory) {
    long status = 0;
    for (uint64_t i = 0; page->layouts != nullptr && i < page->layoutCount; ++i)
        if (long s = JPM_Layout_Delete(&page->layouts[i], memory); status == 0) status = s;
    if (long s = mrc::FreeAndClear(memory, &page->layouts); status == 0) status = s;
    page->layoutCount = 0;
    return status;
}

long FirstCollection(JPM_Memory_S* memory, JPM_Read_Data_S* readData, JPM_Box_S* root,
                     JPM_Box_S** collection) {
    *collection = nullptr;
    uint64_t index = 0;
    const long status =
        JPM_Box_Get_Sub_Box_Index(root, memory, readData, 0, JPM_BOX_TYPE_PCOL, &index);
    // A file without a page collection is reported as having no such page; other errors pass
    // through unchanged.
    if (status == JPM_ERROR_INDEX) return JPM_ERROR_NO_SUCH_PAGE;
    if (status != 0) return status;
    return JPM_Box_Get_Sub_Box(root, memory, readData, index, collection);
}

// Layout index without the thumbnail.
long LayoutAt(JPM_Page_S* page, uint64_t index, JPM_Layout_S** layout) {
    *layout = nullptr;
    if (page->layoutCount == 0) return JPM_ERROR_NO_SUCH_PAGE;
    // Starts at 1 so that a getter that writes nothing does not make the layout pass for the
    // thumbnail, which has id 0.
    uint16_t id = 1;
    JPM_Layout_Get_LObjID(page->layouts[0], &id);
    const uint64_t skip = id == 0 ? 1 : 0;
    // layoutCount is at least 1 here, so the subtraction cannot wrap. With 3 layouts and a
    // thumbnail first, indexes 0 and 1 give layouts 1 and 2, and index 2 is refused.
    if (index >= page->layoutCount - skip) return JPM_ERROR_NO_SUCH_PAGE;
    *layout = page->layouts[index + skip];
    return 0;
}

}  // namespace

namespace mrc::jpm {

// Gives code outside this file access to the search, including the table position of the page.
long FindPageEntry(JPM_Page_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                   JPM_File_S* file, uint64_t n, JPM_Box_S** found, JPM_Box_S** collection,
                   uint64_t* entry) {
    return FindPage(page, memory, readData, file, n, found, collection, entry);
}

}  // namespace mrc::jpm

// *page is set as the last step, so the caller gets either an object standing on page 0 or null
// with an error.
extern "C" long JPM_Page_New(JPM_Page_S** page, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             JPM_File_S* file) {
    if (page == nullptr) return 0;
    *page = nullptr;
    if (file == nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    JPM_Box_S* root = nullptr;
    if (long status = JPM_File_Read(file, memory, read_data, &root)) return status;
    JPM_Page_S* made = mrc::AllocRecord<JPM_Page_S>(memory);
    if (made == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    // Slot 2 belongs to id 8005, which thus starts at 1 in a new page object.
    made->pdfFlags[2] = 1;
    long status = FirstCollection(memory, read_data, root, &made->collection);
    uint64_t count = 0;
    if (status == 0) status = CountPages(made, memory, read_data, file, &count);
    // Needs its own test, because a looping tree can come back as success with 0 pages.
    if (status == 0 && count == 0) status = JPM_ERROR_NO_PAGES;
    if (status == 0) status = JPM_Page_Set_To_Num(made, memory, read_data, file, 0);
    if (status != 0) {
        JPM_Page_Delete(&made, memory);
        return status;
    }
    *page = made;
    return 0;
}

// Frees the decoders and the record; the page and collection boxes stay with the file.
extern "C" long JPM_Page_Delete(JPM_Page_S** page, JPM_Memory_S* memory) {
    if (page == nullptr || *page == nullptr) return 0;
    long status = FreeLayouts(*page, memory);
    if (long s = mrc::FreeAndClear(memory, page); status == 0) status = s;
    return status;
}

extern "C" long JPM_Page_Get_Count(JPM_Page_S* page, JPM_Memory_S* memory,
                                   JPM_Read_Data_S* read_data, JPM_File_S* file, uint64_t* count) {
    if (page == nullptr || count == nullptr) return 0;
    *count = 0;
    return CountPages(page, memory, read_data, file, count);
}

// A bad number leaves the current page as it was. After a later failure the box and number already
// name the new page, while its decoders may be missing in part.
extern "C" long JPM_Page_Set_To_Num(JPM_Page_S* page, JPM_Memory_S* memory,
                                    JPM_Read_Data_S* read_data, JPM_File_S* file, uint64_t n) {
    if (page == nullptr) return 0;
    JPM_Box_S* found = nullptr;
    if (long status = FindPage(page, memory, read_data, file, n, &found)) return status;
    page->page = found;
    page->number = n;
    // Has to run before the new array and count are stored, because it walks the old array by the
    // old count.
    if (long status = FreeLayouts(page, memory)) return status;
    uint64_t count = 0;
    if (long status = JPM_Box_page_Get_lobj_Num(found, memory, read_data, &count)) return status;
    if (count == 0) return 0;
    // Zeroed so that slots not reached after a failure are null when the array is freed.
    page->layouts = mrc::AllocZeroedArray<JPM_Layout_S*>(memory, count);
    if (page->layouts == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    // Set before the loop, so that decoders built before a failure lie in the range FreeLayouts
    // covers.
    page->layoutCount = count;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* lobj = nullptr;
        if (long status = JPM_Box_page_Get_lobj(found, memory, read_data, i, &lobj)) return status;
        if (long status = JPM_Layout_New(&page->layouts[i], memory, read_data, lobj)) return status;
    }
    return 0;
}

extern "C" long JPM_Page_Set_To_Next(JPM_Page_S* page, JPM_Memory_S* memory,
                                     JPM_Read_Data_S* read_data, JPM_File_S* file) {
    if (page == nullptr) return 0;
    uint64_t count = 0;
    if (long status = CountPages(page, memory, read_data, file, &count)) return status;
    // Numbers start at 0: with 3 pages and number 2 the test is 3 >= 3, so there is no next page.
    if (page->number + 1 >= count) return JPM_ERROR_NO_NEXT_PAGE;
    return JPM_Page_Set_To_Num(page, memory, read_data, file, page->number + 1);
}

extern "C" long JPM_Page_Set_To_Previous(JPM_Page_S* page, JPM_Memory_S* memory,
                                         JPM_Read_Data_S* read_data, JPM_File_S* file) {
    if (page == nullptr) return 0;
    // Keeps the subtraction below from wrapping around to a huge page number.
    if (page->number == 0) return JPM_ERROR_NO_PREVIOUS_PAGE;
    return JPM_Page_Set_To_Num(page, memory, read_data, file, page->number - 1);
}

// A null page gives 0, which is also the number of the first page.
extern "C" uint64_t JPM_Page_Get_Current(const JPM_Page_S* page) {
    return page != nullptr ? page->number : 0;
}

extern "C" JPM_Box_S* JPM_Page_Get_Box(const JPM_Page_S* page) {
    return page != nullptr ? page->page : nullptr;
}

// Includes the thumbnail, whereas the property and render mode calls leave it out of their index.
// With a thumbnail, the highest index they accept is this count minus 2.
extern "C" uint64_t JPM_Page_Get_Layout_Count(const JPM_Page_S* page) {
    return page != nullptr ? page->layoutCount : 0;
}

// The getters write to locals of their own types, which are then widened to 64 bits. An unknown id
// or a bad index leaves *value as it was.
extern "C" long JPM_Page_Get_Layout_Property(JPM_Page_S* page, uint64_t index, long id,
                                             uint64_t* value) {
    if (page == nullptr || value == nullptr) return 0;
    JPM_Layout_S* layout = nullptr;
    if (long status = LayoutAt(page, index, &layout)) return status;
    long number = 0;
    unsigned long status = 0;
    int flag = 0;
    switch (id) {
        case JPM_LAYOUT_PROPERTY_CODER_SUPPORT:
            JPM_Layout_Get_Coder_Support(layout, &number);
            *value = static_cast<uint64_t>(number);
            return 0;
        case JPM_LAYOUT_PROPERTY_RENDER_MODE:
            JPM_Layout_Get_Render_Mode(layout, &number);
            *value = static_cast<uint64_t>(number);
            return 0;
        case JPM_LAYOUT_PROPERTY_STATUS:
            JPM_Layout_Get_Status(layout, &status);
            *value = status;
            return 0;
        case JPM_LAYOUT_PROPERTY_HAS_MASK:
            JPM_Layout_Contains_Mask(layout, &flag);
            *value = static_cast<uint64_t>(flag);
            return 0;
        case JPM_LAYOUT_PROPERTY_HAS_IMAGE:
            JPM_Layout_Contains_Image(layout, &flag);
            *value = static_cast<uint64_t>(flag);
            return 0;
        default:
            return JPM_ERROR_PAGE_PROPERTY;
    }
}

// The mode is set on the decoder, so setting a page, which builds new decoders, loses it.
extern "C" long JPM_Page_Set_Layout_Render_Mode(JPM_Page_S* page, uint64_t index, long mode) {
    if (page == nullptr) return 0;
    JPM_Layout_S* layout = nullptr;
    if (long status = LayoutAt(page, index, &layout)) return status;
    return JPM_Layout_Set_Render_Mode(layout, mode);
}

extern "C" long JPM_Page_Set_PDF_Property(JPM_Page_S* page, long id, uint64_t value) {
    if (page == nullptr) return 0;
    if (id < kPdfFlagFirst || id > kPdfFlagLast) return JPM_ERROR_PAGE_PROPERTY;
    // Id 8005 takes 0 or 1, the other two take 0 to 2. Testing before the cast keeps large values
    // from being cut to a byte: 256 would become 0.
    const uint64_t highest = id == kPdfFlagLast ? 1 : 2;
    if (value > highest) return JPM_ERROR_VALUE_RANGE;
    page->pdfFlags[id - kPdfFlagFirst] = static_cast<unsigned char>(value);
    return 0;
}

extern "C" long JPM_Page_Get_PDF_Property(JPM_Page_S* page, long id, uint64_t* value) {
    if (page == nullptr || value == nullptr) return 0;
    if (id < kPdfFlagFirst || id > kPdfFlagLast) return JPM_ERROR_PAGE_PROPERTY;
    *value = page->pdfFlags[id - kPdfFlagFirst];
    return 0;
}

// After a removal the page has no decoders until a page is set again, so layout calls by index
// return JPM_ERROR_NO_SUCH_PAGE.
extern "C" long JPM_Page_Delete_Thumbnail(JPM_Page_S* page, JPM_Memory_S* memory,
                                          JPM_Read_Data_S* read_data) {
    if (page == nullptr || page->page == nullptr) return 0;
    JPM_Box_S* first = nullptr;
    uint64_t layouts = 0;
    if (long status = JPM_Box_page_Get_lobj_Num(page->page, memory, read_data, &layouts))
        return status;
    if (layouts == 0) return JPM_ERROR_NO_THUMBNAIL;
    if (long status = JPM_Box_page_Get_lobj(page->page, memory, read_data, 0, &first))
        return status;
    // Just the first layout object can be the thumbnail, and this property has to be 1 for it to
    // count as one.
    uint64_t thumbnail = 0;
    if (long status = JPM_Box_lobj_Get_Property(first, memory, read_data,
                                                JPM_LAYOUT_PROPERTY_ID_ZERO, &thumbnail))
        return status;
    if (thumbnail != 1) return JPM_ERROR_NO_THUMBNAIL;
    uint64_t count = 0;
    // Removal goes by position among all sub-boxes, which can differ from the position among
    // layout objects, so the box is looked for by address.
    if (long status = JPM_Box_Get_Num_Sub_Boxes(page->page, memory, read_data, &count))
        return status;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* sub = nullptr;
        if (long status = JPM_Box_Get_Sub_Box(page->page, memory, read_data, i, &sub))
            return status;
        if (sub != first) continue;
        // The decoders lend the box that goes now: they go first.
        if (long status = FreeLayouts(page, memory)) return status;
        if (long status = JPM_Box_Remove_Sub_Box(page->page, memory, read_data, i)) return status;
        JPM_Box_S* phdr = nullptr;
        if (long status = JPM_Box_page_Get_phdr(page->page, memory, read_data, &phdr))
            return status;
        // The count declared in the page header goes down with the box, say from 5 to 4. A missing
        // header, a failed read or a declared 0 leaves it alone.
        uint16_t declared = 0;
        if (phdr != nullptr && JPM_Box_phdr_Get_NLobj(phdr, memory, read_data, &declared) == 0 &&
            declared != 0)
            return JPM_Box_phdr_Set_NLobj(phdr, memory, read_data,
                                          static_cast<uint16_t>(declared - 1));
        return 0;
    }
    return JPM_ERROR_THUMBNAIL_NOT_FOUND;
}

extern "C" long JPM_Page_Remove(JPM_Page_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                JPM_File_S* file, uint64_t n) {
    if (page == nullptr) return 0;
    uint64_t count = 0;
    if (long status = CountPages(page, memory, read_data, file, &count)) return status;
    // The last page cannot be removed. With a count of 0 the search below returns the error.
    if (count == 1) return JPM_ERROR_ONLY_PAGE;
    JPM_Box_S* found = nullptr;
    JPM_Box_S* collection = nullptr;
    uint64_t entry = 0;
    // The entry index fits the table as it stands now, so the table must not change before the
    // removal.
    if (long status = FindPage(page, memory, read_data, file, n, &found, &collection, &entry))
        return status;
    JPM_Box_S* table = nullptr;
    if (long status = JPM_Box_pcol_Get_pagt(collection, memory, read_data, &table)) return status;
    // The released page drops its locator's reference on the collection:
    // the flag keeps the collection's sub-boxes meanwhile.
    if (n == page->number)
        if (long status = FreeLayouts(page, memory)) return status;
    JPM_Box_Set_Preserve(collection);
    long status = JPM_Box_pagt_Remove_Entry(table, memory, read_data, file, entry);
    // Cleared before the status is looked at, so a failed removal does not leave the flag set.
    JPM_Box_Clear_Preserve(collection);
    if (status != 0) return status;
    if (n == page->number) {
        // The box may be gone by now, so the pointer is dropped before the next lookup, which can
        // fail. The page before takes over, or the new first page when page 0 was removed.
        page->page = nullptr;
        status = JPM_Page_Set_To_Num(page, memory, read_data, file, n == 0 ? 0 : n - 1);
    } else if (n < page->number) {
        // Pages behind the removed one move down by one: with page 5 current and page 2 removed,
        // the same page is now number 4.
        --page->number;
    }
    if (status != 0) return status;
    // Runs last, when the removed page's entry is gone from the table and the current page is
    // settled.
    return JPM_File_Delete_Unused_Codestreams(file, memory, read_data);
}
