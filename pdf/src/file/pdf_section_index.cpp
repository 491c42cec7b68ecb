// Index over a section's registered objects (see the header).
#include "file/pdf_section_index.h"

#include <algorithm>
#include <cstddef>
#include <memory_resource>
#include <new>
#include <unordered_map>
#include <vector>

#include "file/pdf_xref_trailer.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "streams/pdf_stream.h"

namespace {

struct Slot {
    uint64_t order;  // grows with the position in the array
    uint64_t key;
    bool settled;  // false: value or stream bytes still in the file, no key yet
};

uint64_t Mix(uint64_t value) {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdull;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ull;
    return value ^ (value >> 33);
}

// What PDF_Object__Compare looks at first: equal objects have equal kinds and,
// for streams, equal data lengths. False while that is not known without reading.
bool KeyOf(const PDF_Object_S* object, uint64_t* key) {
    if (object->pendingSource) return false;
    uint64_t hash = Mix(static_cast<uint32_t>(object->kind));
    const PDF_Data_Object_S* value = object->value;
    if (value && value->kind == PDF_DATA_STREAM) {
        const auto* stream = static_cast<const PDF_Stream_S*>(value->data);
        if (stream && stream->source) return false;
        hash = Mix(hash ^ (stream ? stream->dataLength + 1 : 0));
    }
    *key = hash;
    return true;
}

// Key changes are counted per file; the section's objects are all of one.
uint64_t EpochOf(const PDF_Xref_Trailer_S* section) {
    return section->count && section->objects[0] ? PdfObjectKeysEpoch(section->objects[0]->context)
                                                 : 0;
}

}  // namespace

struct PdfSectionIndex {
    PdfSectionIndex()
        : slots(std::pmr::new_delete_resource()),
          ids(std::pmr::new_delete_resource()),
          buckets(std::pmr::new_delete_resource()),
          unsettled(std::pmr::new_delete_resource()) {}

    PDF_Object_S** array = nullptr;  // the section's array and count it describes
    size_t count = 0;
    uint64_t epoch = 0;
    bool valid = false;
    uint64_t nextOrder = 0;
    std::pmr::unordered_map<const PDF_Object_S*, Slot> slots;
    std::pmr::unordered_map<uint64_t, PDF_Object_S*> ids;
    std::pmr::unordered_map<uint64_t, std::pmr::vector<PDF_Object_S*>> buckets;
    std::pmr::vector<PDF_Object_S*> unsettled;  // in array order

    bool describes(const PDF_Xref_Trailer_S* section) const {
        return valid && array == section->objects && count == section->count &&
               epoch == EpochOf(section);
    }

    // Keeps `list` in array order.
    void place(std::pmr::vector<PDF_Object_S*>& list, PDF_Object_S* object, uint64_t order) {
        auto at = list.end();
        if (!list.empty() && slots.at(list.back()).order > order)
            at = std::lower_bound(
                list.begin(), list.end(), order,
                [&](PDF_Object_S* o, uint64_t n) { return slots.at(o).order < n; });
        list.insert(at, object);
    }

    // False when the object is there already (the array holds it twice).
    bool add(PDF_Object_S* object) {
        Slot slot{nextOrder++, 0, false};
        slot.settled = KeyOf(object, &slot.key);
        if (!slots.emplace(object, slot).second) return false;
        ids.emplace(object->id, object);  // IDs are unique; the first keeps it anyway
        if (slot.settled)
            place(buckets[slot.key], object, slot.order);
        else
            unsettled.push_back(object);
        return true;
    }

    void drop(PDF_Object_S* object) {
        auto found = slots.find(object);
        if (found == slots.end()) return;
        auto& list = found->second.settled ? buckets[found->second.key] : unsettled;
        list.erase(std::find(list.begin(), list.end(), object));
        auto id = ids.find(object->id);
        if (id != ids.end() && id->second == object) ids.erase(id);
        slots.erase(found);
    }

    bool rebuild(const PDF_Xref_Trailer_S* section) {
        valid = false;
        slots.clear();
        ids.clear();
        buckets.clear();
        unsettled.clear();
        nextOrder = 0;
        epoch = EpochOf(section);
        for (size_t i = 0; i < section->count; ++i)
            if (!section->objects[i] || !add(section->objects[i])) return false;
        // Another object with one of the IDs: the walk's first one must win.
        if (ids.size() != slots.size()) return false;
        array = section->objects;
        count = section->count;
        valid = true;
        return true;
    }

    // Objects read since the last lookup get their key.
    void settle() {
        for (size_t i = 0; i < unsettled.size();) {
            PDF_Object_S* object = unsettled[i];
            Slot& slot = slots.at(object);
            if (!KeyOf(object, &slot.key)) {
                ++i;
                continue;
            }
            unsettled.erase(unsettled.begin() + static_cast<std::ptrdiff_t>(i));
            slot.settled = true;
            place(buckets[slot.key], object, slot.order);
        }
    }
};

namespace {

// The index describing the section as it is, or null (the caller walks).
PdfSectionIndex* Ready(PDF_Xref_Trailer_S* section) {
    if (!section) return nullptr;
    try {
        if (!section->index) section->index = new PdfSectionIndex();
        PdfSectionIndex* index = section->index;
        if (index->describes(section) || index->rebuild(section)) return index;
    } catch (const std::bad_alloc&) {
    }
    PdfSectionIndexRelease(section);
    return nullptr;
}

}  // namespace

void PdfSectionIndexRelease(PDF_Xref_Trailer_S* section) {
    if (!section || !section->index) return;
    delete section->index;
    section->index = nullptr;
}

void PdfSectionIndexInvalidate(PDF_Xref_Trailer_S* section) {
    if (section && section->index) section->index->valid = false;
}

void PdfSectionIndexAppended(PDF_Xref_Trailer_S* section, PDF_Object_S* object,
                             PDF_Object_S** before) {
    PdfSectionIndex* index = section ? section->index : nullptr;
    if (!index || !index->valid) return;
    bool follows = index->array == before && index->count + 1 == section->count &&
                   index->epoch == EpochOf(section) &&
                   section->objects[section->count - 1] == object;
    try {
        if (follows && index->add(object)) {
            index->array = section->objects;
            index->count = section->count;
            return;
        }
    } catch (const std::bad_alloc&) {
        PdfSectionIndexRelease(section);
        return;
    }
    index->valid = false;
}

void PdfSectionIndexRemoved(PDF_Xref_Trailer_S* section, PDF_Object_S* object) {
    PdfSectionIndex* index = section ? section->index : nullptr;
    if (!index || !index->valid) return;
    if (index->count != section->count + 1 || index->array != section->objects) {
        index->valid = false;
        return;
    }
    index->drop(object);
    index->count = section->count;
}

bool PdfSectionIndexContains(PDF_Xref_Trailer_S* section, const PDF_Object_S* object, bool* found) {
    PdfSectionIndex* index = Ready(section);
    if (!index) return false;
    *found = index->slots.count(object) != 0;
    return true;
}

bool PdfSectionIndexById(PDF_Xref_Trailer_S* section, uint64_t id, PDF_Object_S** found) {
    PdfSectionIndex* index = Ready(section);
    if (!index) return false;
    auto at = index->ids.find(id);
    *found = at == index->ids.end() ? nullptr : at->second;
    return true;
}

bool PdfSectionIndexEqual(PDF_Xref_Trailer_S* section, PDF_Object_S* object, PDF_Object_S** found) {
    *found = nullptr;
    // Nothing else to compare with: the walk would not even read the object.
    if (!section || section->count == 0 || (section->count == 1 && section->objects[0] == object))
        return true;
    PdfSectionIndex* index = Ready(section);
    if (!index) return false;
    PdfObjectReadPending(object);  // as the first comparison would
    uint64_t key = 0;
    if (!KeyOf(object, &key)) return false;  // its bytes are still in the file: walk
    try {
        index->settle();
    } catch (const std::bad_alloc&) {
        PdfSectionIndexRelease(section);
        return false;
    }
    // The candidates in array order: those of the key, merged with the unsettled.
    static const std::pmr::vector<PDF_Object_S*> none;
    auto bucket = index->buckets.find(key);
    const auto& keyed = bucket == index->buckets.end() ? none : bucket->second;
    const auto& open = index->unsettled;
    size_t k = 0, u = 0;
    while (k < keyed.size() || u < open.size()) {
        bool fromKeyed =
            u == open.size() ||
            (k < keyed.size() && index->slots.at(keyed[k]).order < index->slots.at(open[u]).order);
        PDF_Object_S* candidate = fromKeyed ? keyed[k++] : open[u++];
        if (candidate != object && PDF_Object__Compare(candidate, object) == 0) {
            *found = candidate;
            return true;
        }
    }
    return true;
}
