// Moving a page's objects between the sections of a linearised file, and
// counting the pages that use each object.
//
// Object graphs come from files: they share objects and run in cycles. The
// walks here keep every object they met (a set, or the accessed mark of a
// moved object) and work from a list instead of recursing, so each object is
// entered once per walk and long chains cost no stack.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "document/pdf_page.h"
#include "document/pdf_page_internal.h"
#include "document/pdf_resources.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_object_list.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_depth_guard.h"
#include "support/pdf_memory.h"

namespace {

// The objects one walk met, in the order met (open addressing on the pointer).
class ObjectSet {
  public:
    explicit ObjectSet(PDF_Memory_S* memory) : memory_(memory), order_(memory) {}
    ~ObjectSet() {
        if (slots_) PDF_Memory_Free(memory_, &slots_);
    }
    ObjectSet(const ObjectSet&) = delete;
    ObjectSet& operator=(const ObjectSet&) = delete;

    // *added tells whether the object is new to the set.
    long add(PDF_Object_S* object, bool* added = nullptr) {
        if (added) *added = false;
        if (contains(object)) return PDF_OK;
        if ((order_.size() + 1) * 2 > capacity_) {
            long status = Grow();
            if (status != PDF_OK) return status;
        }
        long status = order_.Push(object);
        if (status != PDF_OK) return status;
        Place(object);
        if (added) *added = true;
        return PDF_OK;
    }
    bool contains(const PDF_Object_S* object) const {
        if (!capacity_) return false;
        for (size_t i = Hash(object);; i = (i + 1) & (capacity_ - 1)) {
            if (!slots_[i]) return false;
            if (slots_[i] == object) return true;
        }
    }
    size_t size() const { return order_.size(); }
    PDF_Object_S* At(size_t i) const { return order_.At(i); }
    void Clear() {
        if (slots_) std::memset(slots_, 0, capacity_ * sizeof(PDF_Object_S*));
        order_.Clear();
    }

  private:
    size_t Hash(const PDF_Object_S* object) const {
        auto bits = reinterpret_cast<uintptr_t>(object) >> 4;
        return static_cast<size_t>(bits * 0x9E3779B97F4A7C15ull) & (capacity_ - 1);
    }
    void Place(PDF_Object_S* object) {
        size_t i = Hash(object);
        while (slots_[i]) i = (i + 1) & (capacity_ - 1);
        slots_[i] = object;
    }
    long Grow() {
        size_t grown = capacity_ ? capacity_ * 2 : 128;
        if (grown > SIZE_MAX / sizeof(PDF_Object_S*)) return PDF_ERR_OUT_OF_MEMORY;
        auto* slots =
            static_cast<PDF_Object_S**>(PDF_Memory_Alloc(memory_, grown * sizeof(PDF_Object_S*)));
        if (!slots) return PDF_ERR_OUT_OF_MEMORY;
        std::memset(slots, 0, grown * sizeof(PDF_Object_S*));
        if (slots_) PDF_Memory_Free(memory_, &slots_);
        slots_ = slots;
        capacity_ = grown;
        for (size_t i = 0; i < order_.size(); ++i) Place(order_.At(i));
        return PDF_OK;
    }

    PDF_Memory_S* memory_;
    PdfObjectList order_;
    PDF_Object_S** slots_ = nullptr;
    size_t capacity_ = 0;
};

// A dictionary entry whose value refers to a null object is no entry at all
// to a reader (an array keeps such an element).
bool RefersToNull(PDF_Data_Object_S* value) {
    if (PDF_Data_Object__Type(value) != PDF_DATA_REFERENCE) return false;
    PDF_Object_S* object = PDF_Data_Object__Get_Referenced_Object(value);
    PDF_Data_Object_S* data = object ? PDF_Object__Get_Data(object) : nullptr;
    return !data || PDF_Data_Object__Type(data) == PDF_DATA_NULL;
}

// Calls visit(target) for each object a value refers to, in the order they
// are written; direct containers are entered (their depth is the parser's).
template <typename Visit>
long ForEachTarget(PDF_Data_Object_S* value, Visit& visit) {
    PdfDepthGuard guard;
    if (!guard.ok()) return PDF_ERR_ARGUMENT;
    switch (PDF_Data_Object__Type(value)) {
        case PDF_DATA_REFERENCE: {
            PDF_Object_S* target = PDF_Data_Object__Get_Referenced_Object(value);
            return target ? visit(target) : PDF_OK;
        }
        case PDF_DATA_ARRAY: {
            auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(value));
            for (PDF_Array_Element_S* e = array ? array->first : nullptr; e; e = e->next) {
                long status = ForEachTarget(e->value, visit);
                if (status != PDF_OK) return status;
            }
            return PDF_OK;
        }
        case PDF_DATA_DICTIONARY:
        case PDF_DATA_STREAM: {
            PDF_Dictionary_S* dictionary = PdfStreamOrDictionaryEntries(value);
            for (PDF_Dictionary_Entry_S* e = dictionary ? dictionary->first : nullptr; e;
                 e = e->next) {
                if (RefersToNull(e->value)) continue;
                long status = ForEachTarget(e->value, visit);
                if (status != PDF_OK) return status;
            }
            return PDF_OK;
        }
        default:
            return PDF_OK;
    }
}

// Every object the page's resources in force and its contents reach, pages
// and page tree nodes left out.
long Reach(PDF_Object_S* page, ObjectSet& set) {
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    auto add = [&](PDF_Object_S* target) {
        return PdfIsPageBoundary(target) ? PDF_OK : set.add(target);
    };
    long status = PDF_OK;
    if (PDF_Data_Object_S* own = PDF_Dictionary__Get_Value(dictionary, "Resources")) {
        status = ForEachTarget(own, add);
    } else {
        PDF_Dictionary_S* inherited = nullptr;
        status = PdfPageResourcesInForce(page, &inherited);
        if (status == PDF_OK && inherited)
            status = ForEachTarget(PDF_Dictionary__Get_Data_Object(inherited), add);
    }
    if (status == PDF_OK)
        status = ForEachTarget(PDF_Dictionary__Get_Value(dictionary, "Contents"), add);
    // The set is the walk's queue: objects added while it runs are entered too.
    for (size_t i = 0; status == PDF_OK && i < set.size(); ++i)
        status = ForEachTarget(PDF_Object__Get_Data(set.At(i)), add);
    return status;
}

// One move between sections. Objects are entered depth first in the order
// they are written, each once per call (`seen`); the accessed mark set when an
// object is taken keeps later calls from taking it again, but they still look
// through it, so a later pass reaches the shared objects beneath objects an
// earlier pass took.
struct Mover {
    PDF_File_S* file;
    PDF_Xref_Trailer_S* source;
    PDF_Xref_Trailer_S* target;
    uint64_t* counter;
    bool singlePage;
    ObjectSet seen;
    uint64_t moved = 0;

    Mover(PDF_File_S* f, PDF_Xref_Trailer_S* from, PDF_Xref_Trailer_S* to, uint64_t* c, bool single)
        : file(f), source(from), target(to), counter(c), singlePage(single), seen(f->memory) {}

    // Takes the object: its entry goes to the target at the counter's
    // position. An object the source does not hold is marked but takes no
    // position, so numbering in place stays consecutive.
    long Take(PDF_Object_S* object) {
        long status = PDF_Xref__Move_Object(PDF_Xref_Trailer__Get_Xref(target),
                                            PDF_Xref_Trailer__Get_Xref(source), object,
                                            counter ? *counter : 0);
        if (status == PDF_OK) {
            if (counter) ++*counter;
            ++moved;
        } else if (status != PDF_ERR_NO_OBJECT) {
            return status;
        }
        return PDF_Object__Set_Access(object);
    }

    // Pages and tree nodes are never entered; with the single-page flag
    // neither is an object several pages use (a later pass takes it).
    // Nor is what opens the document: it was placed with all it reaches.
    bool Skipped(PDF_Object_S* object) const {
        return PdfIsPageBoundary(object) || object->openDocument ||
               (singlePage && PDF_Object__Pages_Using_Me(object) > 1);
    }

    // The listed objects and everything they refer to, at any depth.
    long WalkFrom(PdfObjectList& children) {
        PdfObjectList stack(file->memory);
        auto collect = [&](PDF_Object_S* target) { return children.Push(target); };
        for (;;) {
            // Children go on the stack last first, so the first is entered next.
            long status = PDF_OK;
            while (status == PDF_OK && children.size()) status = stack.Push(children.Pop());
            if (status != PDF_OK) return status;
            PDF_Object_S* object = stack.Pop();
            if (!object) return PDF_OK;
            if (Skipped(object)) continue;
            bool added = false;
            status = seen.add(object, &added);
            if (status == PDF_OK && added && !PDF_Object__Access(object)) status = Take(object);
            if (status == PDF_OK && added)
                status = ForEachTarget(PDF_Object__Get_Data(object), collect);
            if (status != PDF_OK) return status;
        }
    }

    long Walk(PDF_Data_Object_S* value) {
        PdfObjectList children(file->memory);
        auto collect = [&](PDF_Object_S* target) { return children.Push(target); };
        long status = ForEachTarget(value, collect);
        return status != PDF_OK ? status : WalkFrom(children);
    }

    long WalkObject(PDF_Object_S* object) {
        PdfObjectList children(file->memory);
        long status = children.Push(object);
        return status != PDF_OK ? status : WalkFrom(children);
    }

    // The resources' small objects. A resources object taken before is
    // looked through, so a later pass still reaches what lies beneath it.
    long SmallObjects(PDF_Data_Object_S* resources) {
        if (PDF_Object_S* held = PDF_Data_Object__Get_Referenced_Object(resources)) {
            if (singlePage && PDF_Object__Num_Referencings(held) != 1) return PDF_OK;
            if (!PDF_Object__Access(held)) {
                long status = Take(held);
                if (status != PDF_OK) return status;
            }
            resources = PDF_Object__Get_Data(held);
            if (!resources) return PDF_OK;
        }
        return PDF_Resources__Move_Small_Objects(resources, file, source, target, counter, true,
                                                 singlePage);
    }
};

bool SectionsUsable(PDF_Xref_Trailer_S* source, PDF_Xref_Trailer_S* target) {
    return source && target && PDF_Xref_Trailer__Get_Xref(source) &&
           PDF_Xref_Trailer__Get_Xref(target);
}

// The page's own Resources value, else the dictionary it inherits; null when none.
long ResourcesValue(PDF_Object_S* page, PDF_Data_Object_S** value) {
    *value = PDF_Dictionary__Get_Value(PdfPageDictionary(page), "Resources");
    if (*value) return PDF_OK;
    PDF_Dictionary_S* inherited = nullptr;
    long status = PdfPageResourcesInForce(page, &inherited);
    if (status == PDF_OK && inherited) *value = PDF_Dictionary__Get_Data_Object(inherited);
    return status;
}

bool IsLaterEntry(const PDF_Name_S* key) {
    for (const char* name : {"Annots", "B", "Resources", "Contents", "Thumb", "Parent"})
        if (PDF_Name__Compare(key, name) == 0) return true;
    return false;
}

}  // namespace

// Objects read from a file take kind 17 from their Type, wherever they lie.
bool PdfIsPageBoundary(PDF_Object_S* object) { return PDF_Object__Type(object) == PDF_OBJECT_PAGE; }

long PDF_Page__Calc_Usage_Of_Resources(PDF_Object_S* page, PDF_File_S* file, PDF_Object_S** pages,
                                       uint64_t count) {
    if (!page || !file || (!pages && count)) return PDF_ERR_ARGUMENT;
    for (uint64_t i = 0; i < count; ++i)
        if (!pages[i]) return PDF_ERR_ARGUMENT;
    ObjectSet mine(file->memory);
    long status = Reach(page, mine);
    if (status != PDF_OK) return status;
    // Only objects no earlier call counted; counts already made stay.
    ObjectSet fresh(file->memory);
    for (size_t i = 0; i < mine.size(); ++i)
        if (PDF_Object__Pages_Using_Me(mine.At(i)) == 0) {
            status = fresh.add(mine.At(i));
            if (status != PDF_OK) return status;
        }
    if (fresh.size() == 0) return PDF_OK;
    ObjectSet theirs(file->memory);
    for (uint64_t i = 0; i < count; ++i) {
        ObjectSet* reached = &mine;
        if (pages[i] != page) {
            theirs.Clear();
            status = Reach(pages[i], theirs);
            // A listed page that is no usable page uses nothing.
            if (status == PDF_ERR_PAGE) continue;
            if (status != PDF_OK) return status;
            reached = &theirs;
        }
        for (size_t j = 0; j < reached->size(); ++j)
            if (fresh.contains(reached->At(j))) ++reached->At(j)->pagesUsing;
    }
    return PDF_OK;
}

long PDF_Page__Move_Page_Objects(PDF_Object_S* page, PDF_File_S* file, PDF_Xref_Trailer_S* source,
                                 PDF_Xref_Trailer_S* target, PDF_Object_S* extra, uint64_t* counter,
                                 bool singlePage, bool pagePlaced) {
    if (!page || !file || !file->referencesLinked || !SectionsUsable(source, target))
        return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    Mover mover(file, source, target, counter, singlePage);
    long status = PDF_OK;
    if (!pagePlaced && !PDF_Object__Access(page)) {
        // The page itself must be where the caller says it is.
        status =
            PDF_Xref__Move_Object(PDF_Xref_Trailer__Get_Xref(target),
                                  PDF_Xref_Trailer__Get_Xref(source), page, counter ? *counter : 0);
        if (status != PDF_OK) return status;
        if (counter) ++*counter;
        PDF_Object__Set_Access(page);
    }
    if (extra) {
        Mover all(file, source, target, counter, false);
        status = all.WalkObject(extra);
        if (status != PDF_OK) return status;
    }
    for (PDF_Dictionary_Entry_S* e = dictionary->first; e && status == PDF_OK; e = e->next)
        if (!IsLaterEntry(e->key) && !RefersToNull(e->value)) status = mover.Walk(e->value);
    if (status == PDF_OK) status = mover.Walk(PDF_Dictionary__Get_Value(dictionary, "Annots"));
    if (status == PDF_OK) status = mover.Walk(PDF_Dictionary__Get_Value(dictionary, "B"));
    PDF_Data_Object_S* resources = nullptr;
    if (status == PDF_OK) status = ResourcesValue(page, &resources);
    if (status == PDF_OK && resources) status = mover.SmallObjects(resources);
    if (status == PDF_OK) status = mover.Walk(PDF_Dictionary__Get_Value(dictionary, "Contents"));
    if (status == PDF_OK && resources)
        status = PDF_Resources__Move_XObjects(resources, source, target, counter, true, singlePage);
    if (status == PDF_OK && resources)
        status = PDF_Resources__Move_Font_Files(resources, file, source, target, counter, true,
                                                singlePage);
    // What the moves above pass over still belongs to the page (a small
    // object the page alone refers to twice, or below one referred to
    // twice): every entry but Parent and Thumb once more.
    for (PDF_Dictionary_Entry_S* e = dictionary->first; e && status == PDF_OK; e = e->next)
        if (PDF_Name__Compare(e->key, "Parent") != 0 && PDF_Name__Compare(e->key, "Thumb") != 0 &&
            !RefersToNull(e->value))
            status = mover.Walk(e->value);
    if (status == PDF_OK && resources) status = mover.Walk(resources);
    return status;
}

long PDF_Page__Move_Resources(PDF_Object_S* page, PDF_File_S* file, PDF_Xref_Trailer_S* source,
                              PDF_Xref_Trailer_S* target, uint64_t* counter) {
    if (!page || !file || !file->referencesLinked || !SectionsUsable(source, target))
        return PDF_ERR_ARGUMENT;
    if (!PdfPageDictionary(page)) return PDF_ERR_PAGE;
    PDF_Data_Object_S* resources = nullptr;
    long status = ResourcesValue(page, &resources);
    if (status != PDF_OK || !resources) return status;
    Mover mover(file, source, target, counter, false);
    return mover.Walk(resources);
}

long PDF_Page__Move_Thumbnail(PDF_Object_S* page, PDF_File_S* file, PDF_Xref_Trailer_S* source,
                              PDF_Xref_Trailer_S* target, uint64_t* counter, uint64_t* thumbnails,
                              bool singlePage) {
    if (!page || !file || !file->referencesLinked || !SectionsUsable(source, target))
        return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    Mover mover(file, source, target, counter, singlePage);
    long status = mover.Walk(PDF_Dictionary__Get_Value(dictionary, "Thumb"));
    if (status == PDF_OK && thumbnails && mover.moved) ++*thumbnails;
    return status;
}

long PDF_Page__Get_Hint_Data(PDF_Object_S* page, PDF_Xref_Trailer_S* section, uint64_t* number,
                             uint64_t* offset) {
    if (!page || !section || !number || !offset) return PDF_ERR_ARGUMENT;
    if (!PdfPageDictionary(page)) return PDF_ERR_PAGE;
    *number = PDF_Object__Number(page);
    *offset = PDF_Xref_Trailer__Get_Offset_Of_Object(section, page, *number, PDF_Object__ID(page));
    return PDF_OK;
}
