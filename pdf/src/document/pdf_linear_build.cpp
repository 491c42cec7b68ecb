// Building, writing and dissolving the two-section layout of a linearised
// file. The hint tables themselves are pdf_linear_hints*.
#include "document/pdf_linear_build.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "document/pdf_catalog.h"
#include "document/pdf_linear_hints.h"
#include "document/pdf_page.h"
#include "document/pdf_page_internal.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_index.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_name_text.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "security/pdf_encryption.h"
#include "streams/pdf_stream.h"
#include "support/pdf_grow_array.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"

namespace {

constexpr int32_t kParamsKind = 29;
constexpr uint64_t kParamsSlack = 6;
constexpr uint64_t kHintSlack = 10;
constexpr uint64_t kSectionSlack = 4;
constexpr uint64_t kFileLimit = 1ull << 32;
// Reservations only grow and every length they cover is bounded, so the
// layout settles in a handful of passes; this bound only stops a loop that
// a fault elsewhere would make endless.
constexpr int kMaxPasses = 64;

// A dictionary entry whose value refers to a null object is no entry at all
// to a reader (an array keeps such an element).
bool RefersToNull(PDF_Data_Object_S* value) {
    if (PDF_Data_Object__Type(value) != PDF_DATA_REFERENCE) return false;
    PDF_Object_S* object = PDF_Data_Object__Get_Referenced_Object(value);
    PDF_Data_Object_S* data = object ? PDF_Object__Get_Data(object) : nullptr;
    return !data || PDF_Data_Object__Type(data) == PDF_DATA_NULL;
}

// Pushes the direct children of a value (array elements, dictionary and
// stream dictionary values) last first, so the first is taken next.
long PushChildren(PDF_Data_Object_S* value, PdfGrowArray<PDF_Data_Object_S*>& stack) {
    switch (PDF_Data_Object__Type(value)) {
        case PDF_DATA_ARRAY: {
            auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(value));
            for (PDF_Array_Element_S* e = array ? array->last : nullptr; e; e = e->previous) {
                long status = stack.Push(e->value);
                if (status != PDF_OK) return status;
            }
            return PDF_OK;
        }
        case PDF_DATA_DICTIONARY:
        case PDF_DATA_STREAM: {
            PDF_Dictionary_S* dictionary = PdfStreamOrDictionaryEntries(value);
            for (PDF_Dictionary_Entry_S* e = dictionary ? dictionary->last : nullptr; e;
                 e = e->previous) {
                if (RefersToNull(e->value)) continue;
                long status = stack.Push(e->value);
                if (status != PDF_OK) return status;
            }
            return PDF_OK;
        }
        default:
            return PDF_OK;
    }
}

// The objects a value refers to, at any depth of its direct containers, in
// written order; *count is what was added.
long CollectTargets(PDF_Data_Object_S* value, PdfGrowArray<PDF_Data_Object_S*>& stack,
                    PdfGrowArray<PDF_Object_S*>& found) {
    long status = stack.Push(value);
    PDF_Data_Object_S* item = nullptr;
    while (status == PDF_OK && stack.Pop(&item)) {
        if (PDF_Data_Object__Type(item) == PDF_DATA_REFERENCE) {
            if (PDF_Object_S* referenced = PDF_Data_Object__Get_Referenced_Object(item))
                status = found.Push(referenced);
        } else {
            status = PushChildren(item, stack);
        }
    }
    return status;
}

// Moves the root object (or what a value reaches) and everything below that no earlier pass took
// (pages and tree nodes never) from `source` to `target`: at *counter on, or appended without a
// counter; *moved counts them. Works from a stack, so deep or cyclic outline trees cost no
// recursion; the accessed mark keeps each object to one visit. Objects are taken depth first in
// written order.
long MoveReachable(PDF_File_S* file, PDF_Xref_S* source, PDF_Xref_S* target,
                   PDF_Data_Object_S* start, PDF_Object_S* root, uint64_t* counter,
                   uint64_t* moved) {
    PdfGrowArray<PDF_Data_Object_S*> stack(file->memory);
    PdfGrowArray<PDF_Object_S*> objects(file->memory);
    PdfGrowArray<PDF_Object_S*> found(file->memory);
    auto queue = [&](PDF_Data_Object_S* value) {
        long status = CollectTargets(value, stack, found);
        PDF_Object_S* next = nullptr;
        // Reversed onto the stack, so the first found is taken next.
        while (status == PDF_OK && found.Pop(&next)) status = objects.Push(next);
        return status;
    };
    long status = root ? objects.Push(root) : queue(start);
    PDF_Object_S* object = nullptr;
    while (status == PDF_OK && objects.Pop(&object)) {
        if (PDF_Object__Access(object) || PdfIsPageBoundary(object)) continue;
        status = PDF_Xref__Move_Object(target, source, object, counter ? *counter : 0);
        if (status == PDF_OK) {
            if (counter) ++*counter;
            ++*moved;
        } else if (status != PDF_ERR_NO_OBJECT) {
            return status;
        }
        status = PDF_Object__Set_Access(object);
        if (status == PDF_OK) status = queue(PDF_Object__Get_Data(object));
    }
    return status;
}

// Who uses an object, in the terms a reader checks a linearised file by: the
// pages and thumbnails that reach it, the first page among them, and whether
// the outlines or another catalog or trailer entry (not one opening the
// document) reach it too.
struct Usage {
    PDF_Object_S* object;
    uint32_t walk;  // the last walk that met it
    uint32_t pages;
    uint32_t thumbnails;
    bool firstPage;
    bool other;
    bool outline;
};

// Usage records by object (open addressing on the pointer).
class UsageMap {
  public:
    explicit UsageMap(PDF_Memory_S* memory) : memory_(memory) {}
    ~UsageMap() {
        if (slots_) PDF_Memory_Free(memory_, &slots_);
    }
    UsageMap(const UsageMap&) = delete;
    UsageMap& operator=(const UsageMap&) = delete;

    // The object's record, made empty on first use; null when refused.
    Usage* At(PDF_Object_S* object) {
        if ((size_ + 1) * 2 > capacity_ && !Grow()) return nullptr;
        Usage* slot = Find(slots_, capacity_, object);
        if (!slot->object) {
            *slot = Usage{};
            slot->object = object;
            ++size_;
        }
        return slot;
    }
    template <typename Visit>
    void ForEach(Visit visit) {
        for (size_t i = 0; i < capacity_; ++i)
            if (slots_[i].object) visit(slots_[i]);
    }

  private:
    static Usage* Find(Usage* slots, size_t capacity, const PDF_Object_S* object) {
        auto bits = reinterpret_cast<uintptr_t>(object) >> 4;
        size_t i = static_cast<size_t>(bits * 0x9E3779B97F4A7C15ull) & (capacity - 1);
        while (slots[i].object && slots[i].object != object) i = (i + 1) & (capacity - 1);
        return &slots[i];
    }
    bool Grow() {
        size_t grown = capacity_ ? capacity_ * 2 : 256;
        if (grown > SIZE_MAX / sizeof(Usage)) return false;
        auto* slots = static_cast<Usage*>(PDF_Memory_Alloc(memory_, grown * sizeof(Usage)));
        if (!slots) return false;
        for (size_t i = 0; i < grown; ++i) slots[i] = Usage{};
        for (size_t i = 0; i < capacity_; ++i)
            if (slots_[i].object) *Find(slots, grown, slots_[i].object) = slots_[i];
        if (slots_) PDF_Memory_Free(memory_, &slots_);
        slots_ = slots;
        capacity_ = grown;
        return true;
    }

    PDF_Memory_S* memory_;
    Usage* slots_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

struct Group {
    uint64_t first = 0;
    uint64_t count = 0;
};

struct Build {
    PDF_File_S* file;
    PDF_Xref_Trailer_S* main = nullptr;
    PDF_Xref_Trailer_S* first = nullptr;
    PDF_Object_S* catalog = nullptr;
    PDF_Object_S* tree = nullptr;
    PDF_Object_S* params = nullptr;
    bool paramsRegistered = false;
    PDF_Object_S* hint = nullptr;
    bool hintRegistered = false;
    PDF_Hint_Data_S data{};
    bool dataMade = false;
    PDF_Object_S** pages = nullptr;
    uint64_t pageCount = 0;
    uint64_t firstPageIndex = 0;
    bool outlinesFirst = false;  // UseOutlines: the outlines open with the first page
    Group outlines, threads, destinations, form;
    UsageMap usage;
    // Objects a page reaches that belong to no page's run: marked accessed
    // while the pages are numbered, released for the later groups.
    PdfGrowArray<PDF_Object_S*> held;
    uint32_t walks = 0;  // the last walk stamp given out

    explicit Build(PDF_File_S* f) : file(f), usage(f->memory), held(f->memory) {}
    ~Build() {
        if (pages) PDF_Memory_Free(file->memory, &pages);
    }
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;
};

// A plain write of a file whose references were never linked writes every
// object its table holds, and refuses the file when one cannot be read: the
// linearised write reads them too, before the cleanup drops those nothing
// refers to, so both give the same answer.
long ReadEveryObject(PDF_Xref_S* table) {
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next)
            if (e->type == PDF_XREF_IN_USE && e->object)
                if (long status = PdfObjectReadPending(e->object); status != PDF_OK) return status;
    return PDF_OK;
}

// Objects of object streams become plain objects and the streams go, as in
// a plain write; references are linked so objects can move between sections.
long PrepareMain(Build& b) {
    PDF_File_S* file = b.file;
    PDF_Xref_S* table = b.main->xref;
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next)
            if (long status = PdfXrefEntryReadFromObjectStream(table, e); status != PDF_OK)
                return status;
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next)
            if (e->object) e->object->openDocument = false;
    bool removed = false;
    long status = PDF_Xref__Remove_Xref_Streams_And_Object_Streams(table, file, &removed);
    if (status == PDF_OK && !file->referencesLinked) status = ReadEveryObject(table);
    if (status == PDF_OK && !file->referencesLinked)
        status = PDF_Xref_Trailer__Link_References(b.main, file);
    if (status == PDF_OK) status = PDF_Xref__Clear_Object_Access(table);
    // One subsection from the free entry 0 on: the numbering passes place
    // each object at its running number within it.
    if (status == PDF_OK) status = PDF_Xref__Cleanup(table, file);
    if (status == PDF_OK &&
        (!table->first || table->first->first != 0 || !table->first->firstEntry ||
         table->first->firstEntry->type != PDF_XREF_FREE)) {
        PDF_Message_Set(file->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                        "The object table has no free entry 0; it cannot be linearised.");
        status = PDF_ERR_ARGUMENT;
    }
    return status;
}

// Outlines written straight into the catalog have no object to open with
// the first page or to count in the outline table (and the entry must be an
// indirect reference): the dictionary becomes an object of its own, which it
// stays after the write.
long OutlinesIndirect(Build& b) {
    PDF_Dictionary_S* root = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(b.catalog), PDF_DATA_DICTIONARY));
    PDF_Dictionary_Entry_S* entry = root ? root->first : nullptr;
    while (entry && PDF_Name__Compare(entry->key, "Outlines") != 0) entry = entry->next;
    if (!entry || PDF_Data_Object__Type(entry->value) != PDF_DATA_DICTIONARY) return PDF_OK;
    PDF_File_S* file = b.file;
    PDF_Object_S* object = nullptr;
    long status = PDF_Object__New(&object, file, nullptr, 0, 0, PdfObjectKindOfValue(entry->value));
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* value = nullptr;
    status = PdfReferenceNewValue(&value, file, object);
    if (status == PDF_OK)
        status = PDF_Xref__Add_Object(b.main->xref, file, object, 0, 0, 0, PDF_XREF_IN_USE);
    if (status != PDF_OK) {
        if (value) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        PDF_Object__Delete(&object, file, PDF_DELETE_RELEASE);
        return status;
    }
    object->value = entry->value;
    entry->value = value;
    return PDF_Xref__Cleanup(b.main->xref, file);
}

// The pages in order; a tree whose Count promises more pages than it holds
// (or more than there are objects) is refused.
long ListPages(Build& b) {
    b.tree = PDF_Catalog__Get_Page_Tree_Object(b.catalog);
    uint64_t count = PDF_Page_Tree__Number_Of_Pages(b.tree);
    if (!b.tree || count == 0 || count > PDF_Xref__Number_Of_Objects(b.main->xref)) {
        PDF_Message_Set(b.file->message, PDF_ERR_PAGE_TREE, PDF_SEVERITY_ERROR,
                        "The page tree's page count does not match its pages.");
        return PDF_ERR_PAGE_TREE;
    }
    b.pages = static_cast<PDF_Object_S**>(
        PDF_Memory_Alloc(b.file->memory, static_cast<size_t>(count) * sizeof(PDF_Object_S*)));
    if (!b.pages) return PDF_ERR_OUT_OF_MEMORY;
    b.pageCount = count;
    // A page object the tree lists twice cannot have a run of its own for
    // each place.
    UsageMap listed(b.file->memory);
    for (uint64_t i = 0; i < count; ++i) {
        b.pages[i] = PDF_Page_Tree__Get_Page(b.tree, i);
        if (!b.pages[i]) {
            PDF_Message_Set(b.file->message, PDF_ERR_PAGE_TREE, PDF_SEVERITY_ERROR,
                            "Page %llu of the page tree cannot be found.",
                            static_cast<unsigned long long>(i + 1));
            return PDF_ERR_PAGE_TREE;
        }
        Usage* seen = listed.At(b.pages[i]);
        if (!seen) return PDF_ERR_OUT_OF_MEMORY;
        if (seen->walk) {
            PDF_Message_Set(b.file->message, PDF_ERR_PAGE_TREE, PDF_SEVERITY_ERROR,
                            "Page %llu of the page tree is page %u again; such a file cannot be "
                            "linearised.",
                            static_cast<unsigned long long>(i + 1), seen->walk);
            return PDF_ERR_PAGE_TREE;
        }
        seen->walk = static_cast<uint32_t>(i < UINT32_MAX ? i + 1 : UINT32_MAX);
    }
    return PDF_OK;
}

// The first-page section takes the main trailer whole (Root, Info, ID,
// Encrypt) by exchanging the two trailers, which cannot fail half-way; the
// main section keeps a fresh trailer with a copy of the ID.
long LinkFirstSection(Build& b) {
    PDF_Xref_Trailer_S* section = nullptr;
    long status = PDF_Xref_Trailer__New_Empty(&section, b.file, nullptr, false);
    if (status != PDF_OK) return status;
    PDF_Trailer_S* trailer = section->trailer;
    section->trailer = b.main->trailer;
    b.main->trailer = trailer;
    section->previous = b.main;
    b.main->next = section;
    b.file->firstPageSection = b.first = section;
    // Readers start from the last startxref; this one stays 0, whatever an
    // earlier plain write left in the trailer.
    PDF_Trailer__Set_Startxref(section->trailer, 0);
    return PDF_Xref_Trailer__Copy_ID(b.main, section, b.file);
}

long AddToFirst(Build& b, PDF_Object_S* object, bool* registered) {
    long status = PDF_Xref__Add_Object(b.first->xref, b.file, object, 0, 0, 0, PDF_XREF_IN_USE);
    *registered = status == PDF_OK;
    return status;
}

// Takes the values on `stack` depth first and calls visit(object, usage) on
// each indirect object they reach, once per walk, then goes on below it.
// Pages and tree nodes are not entered (a reader stops at page boundaries).
template <typename Visit>
long WalkReached(Build& b, PdfGrowArray<PDF_Data_Object_S*>& stack, uint32_t walk, Visit visit) {
    long status = PDF_OK;
    PDF_Data_Object_S* item = nullptr;
    while (status == PDF_OK && stack.Pop(&item)) {
        if (PDF_Data_Object__Type(item) != PDF_DATA_REFERENCE) {
            status = PushChildren(item, stack);
            continue;
        }
        PDF_Object_S* object = PDF_Data_Object__Get_Referenced_Object(item);
        // What opens the document is placed with all below it: every page
        // that shows an article's beads would walk all its threads again.
        if (!object || PdfIsPageBoundary(object) || object->openDocument) continue;
        Usage* usage = b.usage.At(object);
        if (!usage) return PDF_ERR_OUT_OF_MEMORY;
        if (usage->walk == walk) continue;
        usage->walk = walk;
        status = visit(object, *usage);
        if (status == PDF_OK)
            if (PDF_Data_Object_S* inner = PDF_Object__Get_Data(object)) status = stack.Push(inner);
    }
    return status;
}

// What a reader needs to open the document goes before the first page with
// everything below it: readers (and checkers) count the objects reachable
// from these catalog entries as part of opening the document, not as objects
// of the first page, even where the first page uses them too (the form's
// widgets are the page's annotations). Objects the catalog's own move placed
// already are looked through, so what lies below them follows.
long MoveOpenDocument(Build& b) {
    PDF_Dictionary_S* root = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(b.catalog), PDF_DATA_DICTIONARY));
    if (!root) return PDF_OK;
    PdfGrowArray<PDF_Data_Object_S*> stack(b.file->memory);
    long status = PDF_OK;
    // Last key first, so they are taken in this order.
    for (const char* key : {"AcroForm", "OpenAction", "Threads", "PageMode", "ViewerPreferences"})
        if (PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(root, key);
            value && status == PDF_OK)
            status = stack.Push(value);
    uint32_t walk = ++b.walks;
    if (status != PDF_OK) return status;
    return WalkReached(b, stack, walk, [&b](PDF_Object_S* object, Usage& usage) {
        // What the outlines reach is theirs, opened with them or counted in
        // their group, even where opening the document needs it too.
        if (usage.outline) return PDF_OK;
        long moved = PDF_OK;
        if (!PDF_Object__Access(object)) {
            moved = PDF_Xref__Move_Object(b.first->xref, b.main->xref, object, 0);
            if (moved != PDF_OK && moved != PDF_ERR_NO_OBJECT) return moved;
            if (long status = PDF_Object__Set_Access(object); status != PDF_OK) return status;
        }
        // Marked only where a table holds it: the next build clears it there.
        object->openDocument = moved == PDF_OK;
        return PDF_OK;
    });
}

enum class User { Page, FirstPage, Thumbnail, Other, Outline };

long MarkUsers(Build& b, PDF_Data_Object_S* value, User user, uint32_t walk);

// What the catalog's Outlines reach, marked before anything else claims it.
long MarkOutlineUsers(Build& b) {
    PDF_Dictionary_S* root = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(b.catalog), PDF_DATA_DICTIONARY));
    PDF_Data_Object_S* outlines = root ? PDF_Dictionary__Get_Value(root, "Outlines") : nullptr;
    return outlines ? MarkUsers(b, outlines, User::Outline, ++b.walks) : PDF_OK;
}

// Records `user` on each object a value reaches, once per walk.
long MarkUsers(Build& b, PDF_Data_Object_S* value, User user, uint32_t walk) {
    PdfGrowArray<PDF_Data_Object_S*> stack(b.file->memory);
    long status = value ? stack.Push(value) : PDF_OK;
    if (status != PDF_OK) return status;
    return WalkReached(b, stack, walk, [user](PDF_Object_S*, Usage& usage) {
        switch (user) {
            case User::FirstPage:
                usage.firstPage = true;
                ++usage.pages;
                break;
            case User::Page:
                ++usage.pages;
                break;
            case User::Thumbnail:
                ++usage.thumbnails;
                break;
            case User::Other:
                usage.other = true;
                break;
            case User::Outline:
                usage.outline = true;
                break;
        }
        return PDF_OK;
    });
}

bool IsKey(const PDF_Name_S* key, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (PDF_Name__Compare(key, name) == 0) return true;
    return false;
}

// Dictionary entries in the order of their decoded names' bytes.
class SortedEntries {
  public:
    explicit SortedEntries(PDF_Memory_S* memory) : memory_(memory) {}
    ~SortedEntries() {
        if (entries_) PDF_Memory_Free(memory_, &entries_);
    }
    SortedEntries(const SortedEntries&) = delete;
    SortedEntries& operator=(const SortedEntries&) = delete;

    long Sort(PDF_Dictionary_S* dictionary) {
        for (PDF_Dictionary_Entry_S* e = dictionary ? dictionary->first : nullptr; e; e = e->next)
            ++count_;
        if (count_ == 0) return PDF_OK;
        entries_ = static_cast<PDF_Dictionary_Entry_S**>(
            PDF_Memory_Alloc(memory_, count_ * sizeof *entries_));
        if (!entries_) return PDF_ERR_OUT_OF_MEMORY;
        size_t i = 0;
        for (PDF_Dictionary_Entry_S* e = dictionary->first; e; e = e->next) entries_[i++] = e;
        std::sort(entries_, entries_ + count_, Less);
        return PDF_OK;
    }
    size_t size() const { return count_; }
    PDF_Dictionary_Entry_S* operator[](size_t i) const { return entries_[i]; }

  private:
    // Page dictionary keys are short; a longer one sorts by its first bytes.
    static bool Less(const PDF_Dictionary_Entry_S* a, const PDF_Dictionary_Entry_S* b) {
        unsigned char x[64], y[64];
        size_t n = PdfNameDecode(PDF_Name__Get(a->key), std::min<size_t>(a->key->length, 64), x);
        size_t m = PdfNameDecode(PDF_Name__Get(b->key), std::min<size_t>(b->key->length, 64), y);
        int order = std::memcmp(x, y, std::min(n, m));
        return order != 0 ? order < 0 : n < m;
    }

    PDF_Memory_S* memory_;
    PDF_Dictionary_Entry_S** entries_ = nullptr;
    size_t count_ = 0;
};

// One page's users, as a reader checking the file walks a page: its entries
// in name order, depth first, each object once for the page, the Thumb entry
// on behalf of the thumbnail. An object the page and its thumbnail both reach
// belongs to whichever entry comes first (Resources, Contents... before Thumb).
long MarkPageUsers(Build& b, PDF_Object_S* object, User user, uint32_t walk) {
    PDF_Dictionary_S* page = PdfPageDictionary(object);
    SortedEntries entries(b.file->memory);
    long status = entries.Sort(page);
    for (size_t i = 0; status == PDF_OK && i < entries.size(); ++i) {
        PDF_Dictionary_Entry_S* e = entries[i];
        if (IsKey(e->key, {"Parent"}) || RefersToNull(e->value)) continue;
        status = MarkUsers(b, e->value, IsKey(e->key, {"Thumb"}) ? User::Thumbnail : user, walk);
    }
    return status;
}

// Usage of every object by the pages (everything a page dictionary reaches
// but its Parent, and what its Thumb reaches first), the thumbnails, the
// outlines and the other catalog and trailer entries (the page tree too). An object that several
// pages use goes to the shared section, one that a single page uses to that page's run, unless the
// outlines, a thumbnail or another entry reach it too: then it belongs to no page and is held back
// from the page passes. With UseOutlines the outlines go before the first page's objects and need
// no holding.
long CountUsers(Build& b) {
    uint32_t& walk = b.walks;
    long status = PDF_OK;
    for (uint64_t i = 0; status == PDF_OK && i < b.pageCount; ++i)
        status = MarkPageUsers(b, b.pages[i], i == 0 ? User::FirstPage : User::Page, ++walk);
    PDF_Dictionary_S* root = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(b.catalog), PDF_DATA_DICTIONARY));
    ++walk;
    for (PDF_Dictionary_Entry_S* e = root ? root->first : nullptr; status == PDF_OK && e;
         e = e->next) {
        if (IsKey(e->key, {"ViewerPreferences", "PageMode", "Threads", "OpenAction", "AcroForm",
                           "Outlines"}) ||
            RefersToNull(e->value))
            continue;
        status = MarkUsers(b, e->value, User::Other, walk);
    }
    if (status == PDF_OK && root)
        status = MarkUsers(b, PDF_Dictionary__Get_Value(root, "Outlines"), User::Outline, ++walk);
    // The trailer is the first-page section's now.
    PDF_Dictionary_S* trailer = PDF_Trailer__Get_Dictionary(b.first->trailer);
    ++walk;
    for (PDF_Dictionary_Entry_S* e = trailer ? trailer->first : nullptr; status == PDF_OK && e;
         e = e->next)
        if (!IsKey(e->key, {"Root", "Encrypt"}) && !RefersToNull(e->value))
            status = MarkUsers(b, e->value, User::Other, walk);
    if (status != PDF_OK) return status;

    b.usage.ForEach([&](Usage& usage) {
        PDF_Object_S* object = usage.object;
        if (status != PDF_OK || PDF_Object__Access(object)) return;
        object->pagesUsing = usage.pages;
        bool hold = (usage.outline && !b.outlinesFirst) ||
                    (usage.pages == 1 && !usage.firstPage && (usage.other || usage.thumbnails));
        if (!hold) return;
        status = b.held.Push(object);
        if (status == PDF_OK) status = PDF_Object__Set_Access(object);
    });
    return status;
}

// After the page passes: the held objects are free for the later groups, and
// the thumbnails' usage replaces the pages' for the thumbnail passes.
long ReleaseHeld(Build& b) {
    PDF_Object_S* object = nullptr;
    long status = PDF_OK;
    while (status == PDF_OK && b.held.Pop(&object)) status = PDF_Object__Clear_Access(object);
    b.usage.ForEach([&](Usage& usage) { usage.object->pagesUsing = usage.thumbnails; });
    return status;
}

// Steps before the numbering: usage, inherited attributes, the section, the
// parameter object, encryption, catalog, hint stream and first page.
long MoveFirstPage(Build& b) {
    PDF_File_S* file = b.file;
    long status = PDF_Hint_Data__New(&b.data, file);
    b.dataMade = status == PDF_OK;
    if (status == PDF_OK)
        status = PDF_Page_Tree__Pass_Inheritables(b.tree, file, nullptr, nullptr, nullptr, nullptr);
    if (status == PDF_OK) status = LinkFirstSection(b);
    if (status != PDF_OK) return status;

    b.params = PDF_Linear_Params_Object__New(file, 0);
    if (!b.params) return PDF_ERR_OUT_OF_MEMORY;
    status = AddToFirst(b, b.params, &b.paramsRegistered);
    if (status == PDF_OK && file->encryptOnWrite)
        status = PDF_Encryption__Move_For_Linearization(file, b.first, b.main);
    if (status == PDF_OK) status = PDF_Catalog__Move_For_Linearization(b.catalog, b.first, b.main);
    if (status == PDF_OK) status = MarkOutlineUsers(b);
    if (status == PDF_OK) status = MoveOpenDocument(b);
    if (status != PDF_OK) return status;

    b.hint = PDF_Hint_Stream_Object__New(&b.data, file, 0);
    if (!b.hint) return PDF_ERR_OUT_OF_MEMORY;
    status = AddToFirst(b, b.hint, &b.hintRegistered);
    if (status == PDF_OK) status = PDF_Xref__Set_HintObject(b.first->xref, b.hint);
    if (status != PDF_OK) return status;

    // With UseOutlines the outline objects follow the page object at once;
    // their run is counted for the outline table.
    PDF_Object_S* outlines = PDF_Catalog__Get_Outlines_Object(b.catalog);
    b.outlinesFirst =
        outlines && PDF_Catalog__Get_Page_Mode(b.catalog) == PDF_PAGE_MODE_USE_OUTLINES;
    status = CountUsers(b);
    if (status != PDF_OK) return status;
    if (b.outlinesFirst && !PDF_Object__Access(b.pages[0])) {
        status = PDF_Xref__Move_Object(b.first->xref, b.main->xref, b.pages[0], 0);
        if (status == PDF_OK) status = PDF_Object__Set_Access(b.pages[0]);
        if (status == PDF_OK)
            status = MoveReachable(file, b.main->xref, b.first->xref, nullptr, outlines, nullptr,
                                   &b.outlines.count);
    }
    if (status == PDF_OK)
        status = PDF_Page__Move_Page_Objects(b.pages[0], file, b.main, b.first, nullptr, nullptr,
                                             false, b.outlinesFirst);
    if (status == PDF_OK)
        status = PDF_Page_Tree__Number_Of_Page(b.tree, b.pages[0], &b.firstPageIndex);
    return status;
}

// Step 9: one running number from 1 over the groups of the main section.
long NumberMain(Build& b) {
    PDF_File_S* file = b.file;
    PDF_Xref_Trailer_S* main = b.main;
    PDF_Hint_Data_S* data = &b.data;
    uint64_t counter = 1;
    long status = PDF_OK;
    for (uint64_t i = 1; status == PDF_OK && i < b.pageCount; ++i)
        status = PDF_Page__Move_Page_Objects(b.pages[i], file, main, main, nullptr, &counter, true,
                                             false);
    data->firstSharedObject = counter;
    for (uint64_t i = 1; status == PDF_OK && i < b.pageCount; ++i)
        status = PDF_Page__Move_Page_Objects(b.pages[i], file, main, main, nullptr, &counter, false,
                                             true);
    data->sharedObjectCount = counter - data->firstSharedObject;
    if (status == PDF_OK) status = PDF_Page_Tree__Move_Page_Tree(b.tree, main, main, &counter);
    if (status == PDF_OK) status = ReleaseHeld(b);
    if (status != PDF_OK) return status;

    // Thumbnails: each page's own objects, then those several share.
    data->firstThumbnail = counter;
    uint64_t thumbnails = 0, lacking = 0;
    for (uint64_t i = 0; status == PDF_OK && i < b.pageCount; ++i) {
        uint64_t before = counter, had = thumbnails;
        status =
            PDF_Page__Move_Thumbnail(b.pages[i], file, main, main, &counter, &thumbnails, true);
        if (status != PDF_OK) break;
        if (thumbnails == had) {
            ++lacking;
            continue;
        }
        data->thumbnailObjects[had] = counter - before;
        data->lackingCounts[had] = lacking;
        lacking = 0;
    }
    data->thumbnailCount = thumbnails;
    data->firstThumbnailShared = counter;
    for (uint64_t i = 0; status == PDF_OK && i < b.pageCount; ++i)
        status = PDF_Page__Move_Thumbnail(b.pages[i], file, main, main, &counter, nullptr, false);
    // The shared run ends where the next group begins, whether that group
    // has objects or not.
    data->thumbnailSharedEnd = counter;
    if (status != PDF_OK) return status;

    PDF_Object_S* outlines = PDF_Catalog__Get_Outlines_Object(b.catalog);
    if (outlines && !b.outlinesFirst) {
        b.outlines.first = counter;
        status = MoveReachable(file, main->xref, main->xref, nullptr, outlines, &counter,
                               &b.outlines.count);
    }
    if (status != PDF_OK) return status;

    uint64_t threadStart = 0, destinationStart = 0, formStart = 0, othersStart = 0;
    status = PDF_Catalog__Move_Other_Objects(b.catalog, main, &counter, &threadStart,
                                             &destinationStart, &formStart, &othersStart);
    if (status != PDF_OK) return status;
    b.threads = {threadStart, destinationStart - threadStart};
    b.destinations = {destinationStart, formStart - destinationStart};
    b.form = {formStart, othersStart - formStart};
    // Groups follow one another, so this also ends the thumbnail shared run
    // when no group between has objects.
    data->otherObjectsStart = othersStart;
    if (b.form.count)
        data->formValue = PDF_Dictionary__Get_Value(
            static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
                PDF_Object__Get_Data(b.catalog), PDF_DATA_DICTIONARY)),
            "AcroForm");
    return PDF_OK;
}

// Step 10: both sections cleaned and numbered, main from 0, then the
// first-page section.
long Renumber(Build& b, uint64_t* end) {
    PDF_File_S* file = b.file;
    long status = PDF_Xref__Clear_Object_Access(b.main->xref);
    if (status == PDF_OK) status = PDF_Xref__Clear_Object_Access(b.first->xref);
    if (status == PDF_OK) status = PDF_Xref__Cleanup(b.main->xref, file);
    if (status == PDF_OK) status = PDF_Xref__Cleanup(b.first->xref, file);
    if (status != PDF_OK) return status;
    uint64_t next = PDF_Xref__Update_Object_Numbers(b.main->xref, 0);
    if (next == 0) return PDF_ERR_ARGUMENT;
    status = PDF_Xref_Trailer__Set_Number_Of_Objects(b.main, file);
    *end = PDF_Xref__Update_Object_Numbers(b.first->xref, next);
    if (status == PDF_OK && *end == 0) status = PDF_ERR_ARGUMENT;
    if (status == PDF_OK) status = PDF_Xref_Trailer__Set_Number_Of_Objects(b.first, file);
    return status;
}

// A group's table entry: its run and the bytes its objects take, which lie
// one after another in the section that holds them.
void SetGroup(PDF_Hint_Group_S* entry, PDF_Xref_Trailer_S* section, const Group& group,
              PDF_File_S* file) {
    entry->firstObject = group.first;
    entry->objectCount = group.count;
    entry->length = 0;
    for (uint64_t i = 0; i < group.count; ++i)
        if (PDF_Object_S* object = PDF_Xref__Get_Object(section->xref, group.first + i, 0))
            entry->length += PDF_Object__Length(object, file);
}

// The hint tables' contents that do not move with the layout.
long FillHintData(Build& b) {
    PDF_File_S* file = b.file;
    PDF_Hint_Data_S* data = &b.data;
    long status = PDF_Hint_Data__Set_Shared_Objects(data, file);
    if (status == PDF_OK) status = PDF_Hint_Data__Set_Pages(data, file);
    if (status == PDF_OK) status = PDF_Hint_Data__Set_Shared_Object_References(data);
    if (status == PDF_OK) status = PDF_Hint_Data__Set_Thumbnails(data, file);
    if (status == PDF_OK && b.form.count)
        status = PDF_Hint_Data__Set_AcroForm_References(data, file);
    if (status != PDF_OK) return status;
    SetGroup(&data->outlineGroup, b.outlinesFirst ? b.first : b.main, b.outlines, file);
    SetGroup(&data->threadGroup, b.main, b.threads, file);
    SetGroup(&data->namedDestinationGroup, b.main, b.destinations, file);
    SetGroup(&data->formGroup.group, b.main, b.form, file);
    return PDF_OK;
}

// Grows a reservation to the length plus slack when the length passed it.
bool Reserve(uint64_t length, uint64_t slack, uint64_t* reserved) {
    if (length <= *reserved) return false;
    *reserved = length + slack;
    return true;
}

// Step 11: offsets, hint stream and parameters until /L, /H and /E hold.
long LayOut(Build& b, uint64_t start) {
    PDF_File_S* file = b.file;
    uint64_t reservedParams = 0, reservedHint = 0, reservedSection = 0;
    PDF_Linear_Params_S last{};
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        uint64_t offset = start;
        long status = PDF_Xref_Trailer__Update_Offsets(b.first, file, &offset);
        uint64_t end = offset;
        if (status == PDF_OK) status = PDF_Xref_Trailer__Update_Offsets(b.main, file, &offset);
        if (status != PDF_OK) return status;
        if (offset >= kFileLimit) {
            PDF_Message_Set(file->message, PDF_ERR_LINEARISATION, PDF_SEVERITY_ERROR,
                            "A linearised file cannot reach 4 GiB.");
            return PDF_ERR_LINEARISATION;
        }
        uint64_t hintLength = PDF_Object__Length(b.hint, file);
        if (pass == 0 && (status = FillHintData(b)) != PDF_OK) return status;
        status = PDF_Hint_Data__Update(&b.data, file, hintLength);
        if (status != PDF_OK) return status;

        PDF_Linear_Params_S params{};
        params.version = 1.0;
        params.fileLength = offset;
        params.hintOffset = PDF_Xref_Trailer__Get_Offset_Of_Object(
            b.first, b.hint, PDF_Object__Number(b.hint), PDF_Object__ID(b.hint));
        params.hintLength = hintLength;
        params.firstPageObject = PDF_Object__Number(b.pages[0]);
        params.firstPageEnd = end;
        params.pageCount = b.pageCount;
        params.mainTableOffset = PDF_Xref_Trailer__Offset_Before_First_Entry(b.main);
        params.firstPageIndex = b.firstPageIndex;
        status = PDF_Linear_Params_Object__Set_Params(b.params, file, &params);
        if (status != PDF_OK) return status;

        bool grew = false;
        if (Reserve(PDF_Object__Length(b.params, file), kParamsSlack, &reservedParams)) {
            grew = true;
            status = PDF_Object__Set_MinSize(b.params, reservedParams);
        }
        if (status == PDF_OK &&
            Reserve(PDF_Object__Length(b.hint, file), kHintSlack, &reservedHint)) {
            grew = true;
            status = PDF_Object__Set_MinSize(b.hint, reservedHint);
        }
        if (status != PDF_OK) return status;
        if (Reserve(PDF_Xref_Trailer__Length(b.first, file), kSectionSlack, &reservedSection)) {
            grew = true;
            PDF_Xref_Trailer__Set_MinSize(b.first, reservedSection);
        }
        // A grown reservation moves what this pass laid out: one more pass.
        bool same = pass > 0 && params.fileLength == last.fileLength &&
                    params.hintOffset == last.hintOffset && params.hintLength == last.hintLength &&
                    params.firstPageEnd == last.firstPageEnd;
        if (same && !grew) return PDF_OK;
        last = params;
    }
    PDF_Message_Set(file->message, PDF_ERR_LINEARISATION, PDF_SEVERITY_ERROR,
                    "The linearised layout did not settle.");
    return PDF_ERR_LINEARISATION;
}

long BuildLinearised(Build& b, uint64_t start) {
    long status = PrepareMain(b);
    if (status == PDF_OK) status = OutlinesIndirect(b);
    if (status == PDF_OK) status = ListPages(b);
    if (status == PDF_OK) status = MoveFirstPage(b);
    if (status == PDF_OK) status = NumberMain(b);
    uint64_t end = 0;
    if (status == PDF_OK) status = Renumber(b, &end);
    if (status != PDF_OK) return status;
    b.data.firstPageEnd = end;
    if (b.outlinesFirst) b.outlines.first = PDF_Object__Number(b.pages[0]) + 1;
    return LayOut(b, start);
}

// Takes an entry out of a table without splitting its subsection (nothing
// allocated), for objects nothing refers to; the caller renumbers.
void DropEntry(PDF_Xref_S* table, PDF_File_S* file, PDF_Object_S* object) {
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next) {
            if (e->object != object) continue;
            PdfXrefIndexInvalidate(table);
            PdfXrefUnlinkEntry(s, e);
            if (s->count == 0) {
                PdfXrefUnlinkSubsection(table, s);
                PDF_Memory_Delete_Record(file->memory, &s);
            }
            PDF_Object__Delete(&e->object, file, PDF_DELETE_RELEASE);
            PdfXrefDeleteEntry(&e, file);
            return;
        }
}

PDF_Object_S* ParamsObjectOf(PDF_Xref_Trailer_S* section) {
    PDF_Xref_S* table = section ? section->xref : nullptr;
    for (PDF_Xref_Subsection_S* s = table ? table->first : nullptr; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next)
            if (e->object && PDF_Object__Type(e->object) == kParamsKind) return e->object;
    return nullptr;
}

}  // namespace

long PdfFileBuildLinear(PDF_File_S* file, uint64_t start) {
    if (!file || !file->mainSection || !file->mainSection->xref || !file->mainSection->trailer)
        return PDF_ERR_ARGUMENT;
    if (ParamsObjectOf(file->firstPageSection)) {
        PDF_Message_Set(file->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                        "A linearisation parameter object is left from an earlier write.");
        return PDF_ERR_ARGUMENT;
    }
    if (file->firstPageSection) return PDF_ERR_ARGUMENT;
    Build b(file);
    b.main = file->mainSection;
    b.catalog = PDF_Xref_Trailer__Get_Catalog_Object(b.main);
    if (!b.catalog) return PDF_ERR_NO_FIRST_PAGE;
    long status = BuildLinearised(b, start);
    if (b.dataMade) {
        long released = PDF_Hint_Data__Delete(&b.data, file);
        if (status == PDF_OK) status = released;
    }
    if (status == PDF_OK) return PDF_OK;
    // Objects made but never handed to a table are ours to release.
    if (b.params && !b.paramsRegistered) PDF_Object__Delete(&b.params, file, PDF_DELETE_RELEASE);
    if (b.hint && !b.hintRegistered) PDF_Object__Delete(&b.hint, file, PDF_DELETE_RELEASE);
    PdfFileDestroyLinear(file);
    return status;
}

long PdfFileWriteLinear(PDF_File_S* file, PDF_Write_Data_S* sink) {
    if (!file || !sink || !file->firstPageSection || !file->mainSection) return PDF_ERR_ARGUMENT;
    long status = PDF_Xref_Trailer__Write(file->firstPageSection, file, sink);
    return status == PDF_OK ? PDF_Xref_Trailer__Write(file->mainSection, file, sink) : status;
}

long PdfFileDestroyLinear(PDF_File_S* file) {
    if (!file) return PDF_ERR_ARGUMENT;
    PDF_Xref_Trailer_S* first = file->firstPageSection;
    PDF_Xref_Trailer_S* main = file->mainSection;
    if (!first) return PDF_OK;
    if (!main || !main->xref) return PDF_ERR_ARGUMENT;
    if (first->xref) {
        PDF_Object_S* hint = first->xref->first ? first->xref->first->hint : nullptr;
        PDF_Xref__Set_HintObject(first->xref, nullptr);
        if (hint) DropEntry(first->xref, file, hint);
        while (PDF_Object_S* params = ParamsObjectOf(first)) DropEntry(first->xref, file, params);
    }
    // The trailers change back: the main section's own trailer returns.
    if (first->previous == main && first->trailer && main->trailer) {
        PDF_Trailer_S* own = first->trailer;
        first->trailer = main->trailer;
        main->trailer = own;
    }
    long status = PDF_OK;
    if (main->trailer) status = PDF_Trailer__Set_Prev_Offset(main->trailer, file, 0);
    if (first->xref && first->xref->first) {
        if (main->xref->first) {
            long merged = PDF_Xref__Merge(main->xref, first->xref);
            if (status == PDF_OK) status = merged;
        } else {
            // Nothing to merge into: the tables change places instead, so
            // no object goes with the section.
            PDF_Xref_S* table = first->xref;
            first->xref = main->xref;
            main->xref = table;
        }
    }
    long deleted = PDF_Xref_Trailer__Delete(&file->firstPageSection, file);
    if (status == PDF_OK) status = deleted;
    main->next = nullptr;
    PDF_Xref__Reset_Pages_Using_Objects(main->xref);
    PDF_Xref__Clear_Object_Access(main->xref);
    return status;
}
