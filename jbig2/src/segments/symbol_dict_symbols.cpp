// The symbols of a dictionary: new, exported, available through referred
// dictionaries and candidates; and the encoder's bookkeeping of them.
#include <cstring>

#include "segments/segment.h"
#include "segments/symbol_dict.h"

namespace {

// Resolves symbol indices for a dictionary and keeps its export map, its new symbols and their
// counts in step. An available index runs first through the exports of the referred-to
// dictionaries, in reference order, then through the dictionary's own new symbols. An exported
// index passes through exportMap to an available index, so a lookup can hop from dictionary to
// dictionary until it lands in some newSymbols array. When encoding, symbols are added as
// aggregations, unused ones are removed, and then the export step numbers the rest.
JB2_Symbol_Dict_S* referredDictionary(const JB2_Symbol_Dict_S* d, uint64_t i) {
    return JB2_Symbol_Dict_Get_Referred_Dictionary(d, i);
}

// Declared ahead because the two lookups call each other: an available symbol may be a referred
// dictionary's export, which is again an available symbol there.
long availableSymbol(const JB2_Symbol_Dict_S* d, uint64_t index, JB2_Symbol_S** symbol,
                     unsigned depth);

long exportedSymbol(const JB2_Symbol_Dict_S* d, uint64_t index, JB2_Symbol_S** symbol,
                    unsigned depth) {
    // exportedCount can be set while the map is still missing, so both are tested before the map
    // is read.
    if (!d->exportMap || index >= d->exportedCount) return JB2_ERROR_INVALID_ARGUMENT;
    return availableSymbol(d, d->exportMap[index], symbol, depth);
}

long availableSymbol(const JB2_Symbol_Dict_S* d, uint64_t index, JB2_Symbol_S** symbol,
                     unsigned depth) {
    // Dictionaries may refer to one another in a circle; the depth limit turns such a chain into
    // an error instead of endless recursion.
    if (depth > kJB2MaxDictionaryDepth) return JB2_ERROR_INVALID_DATA;
    uint64_t references = JB2_Segment_Get_Number_Of_Referred_To_Segments(d->segment);
    for (uint64_t i = 0; i < references; ++i) {
        const JB2_Symbol_Dict_S* r = referredDictionary(d, i);
        // Referred segments of other types take up no index space, so the index is left as it is.
        if (!r) continue;
        // With references exporting 3 and 2 symbols, index 4 becomes 1 after the first and is
        // export 1 of the second; index 6 becomes 3, then 1, and is new symbol 1 here.
        if (index < r->exportedCount) return exportedSymbol(r, index, symbol, depth + 1);
        index -= r->exportedCount;
    }
    return JB2_Symbol_Array_Get_Symbol(d->newSymbols, index, symbol);
}

}  // namespace

JB2_Symbol_Dict_S* JB2_Symbol_Dict_Get_Referred_Dictionary(const JB2_Symbol_Dict_S* d, uint64_t i) {
    JB2_Segment_S* r = d ? JB2_Segment_Get_Referred_To_Segment(d->segment, i) : nullptr;
    // The type has to be tested before the cast, since privatePart is a symbol dictionary just for
    // this segment type.
    return r && r->type == JB2_SEGMENT_SYMBOL_DICTIONARY
               ? static_cast<JB2_Symbol_Dict_S*>(r->privatePart)
               : nullptr;
}

long JB2_Symbol_Dict_Set_Number_Of_Exported_Symbols(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory,
                                                    uint64_t count, JB2_Message_S* sink) {
    // Counts are held to 32 bits, which also keeps count * sizeof(uint64_t) below from
    // overflowing.
    if (!d || count > 0xFFFFFFFF) return JB2_ERROR_INVALID_ARGUMENT;
    if (d->exportMap) JB2_Memory_Release(memory, &d->exportMap);
    // Cleared before the allocation, so that on failure the dictionary exports nothing rather than
    // claiming the old count.
    d->exportedCount = 0;
    if (count > 0) {
        d->exportMap = JB2_Memory_New_Array<uint64_t>(memory, count);
        if (!d->exportMap) {
            JB2_Message_Set(sink, JB2_MESSAGE_WARNING,
                            "Failure setting number of exported symbols in dictionary!");
            return JB2_ERROR_OUT_OF_MEMORY;
        }
        // Until the caller fills the map, each exported position points to available symbol 0.
        std::memset(d->exportMap, 0, count * sizeof(uint64_t));
    }
    d->exportedCount = count;
    return JB2_OK;
}

uint64_t JB2_Symbol_Dict_Get_Number_Of_Exported_Symbols(const JB2_Symbol_Dict_S* d) {
    return d ? d->exportedCount : 0;
}
uint64_t* JB2_Symbol_Dict_Get_Exported_Map(JB2_Symbol_Dict_S* d) {
    return d ? d->exportMap : nullptr;
}

// Replaces existing new symbols with an array of `count` records. newCount stays 0 unless the
// array could be made.
long JB2_Symbol_Dict_Set_Number_Of_New_Symbols(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory,
                                               uint64_t count, JB2_Message_S* sink) {
    if (!d || count > 0xFFFFFFFF) return JB2_ERROR_INVALID_ARGUMENT;
    if (d->newSymbols) JB2_Symbol_Array_Delete(&d->newSymbols, memory);
    d->newCount = 0;
    long status = JB2_Symbol_Array_New(&d->newSymbols, memory, count, sink);
    if (status == JB2_OK) d->newCount = count;
    return status;
}

long JB2_Symbol_Dict_Declare_New_Symbols(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory, uint64_t count,
                                         JB2_Message_S* sink) {
    if (!d || count > 0xFFFFFFFF) return JB2_ERROR_INVALID_ARGUMENT;
    if (d->newSymbols) JB2_Symbol_Array_Delete(&d->newSymbols, memory);
    d->newCount = 0;
    // Differs from JB2_Symbol_Dict_Set_Number_Of_New_Symbols in this call: it makes empty slots,
    // to be filled one by one through JB2_Symbol_Dict_Make_New_Symbol.
    long status = JB2_Symbol_Array_New_Slots(&d->newSymbols, memory, count, sink);
    if (status == JB2_OK) d->newCount = count;
    return status;
}

long JB2_Symbol_Dict_Make_New_Symbol(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory, uint64_t index,
                                     JB2_Symbol_S** symbol, JB2_Message_S* sink) {
    if (!d) return JB2_ERROR_INVALID_ARGUMENT;
    return JB2_Symbol_Array_Make_Symbol(d->newSymbols, memory, index, symbol, sink);
}

uint64_t JB2_Symbol_Dict_Get_Number_Of_New_Symbols(const JB2_Symbol_Dict_S* d) {
    if (!d) return 0;
    // The array's own count wins, because adding or removing symbols changes it; newCount answers
    // while there is no array.
    return d->newSymbols ? d->newSymbols->count : d->newCount;
}

long JB2_Symbol_Dict_Get_New_Symbol(const JB2_Symbol_Dict_S* d, uint64_t index,
                                    JB2_Symbol_S** symbol) {
    if (!d) return JB2_ERROR_INVALID_ARGUMENT;
    return JB2_Symbol_Array_Get_Symbol(d->newSymbols, index, symbol);
}

uint64_t JB2_Symbol_Dict_Get_Number_Of_Available_Symbols(const JB2_Symbol_Dict_S* d) {
    if (!d) return 0;
    uint64_t total = JB2_Symbol_Dict_Get_Number_Of_New_Symbols(d);
    uint64_t references = JB2_Segment_Get_Number_Of_Referred_To_Segments(d->segment);
    for (uint64_t i = 0; i < references; ++i) {
        const JB2_Symbol_Dict_S* r = referredDictionary(d, i);
        // Adds the same exportedCount that availableSymbol subtracts, so the total and the index
        // ranges agree. A dictionary referred to twice counts twice.
        if (r) total += r->exportedCount;
    }
    return total;
}

long JB2_Symbol_Dict_Get_Available_Symbol(const JB2_Symbol_Dict_S* d, uint64_t index,
                                          JB2_Symbol_S** symbol) {
    if (!d || !symbol) return JB2_ERROR_INVALID_ARGUMENT;
    return availableSymbol(d, index, symbol, 0);
}

long JB2_Symbol_Dict_Get_Exported_Symbol(const JB2_Symbol_Dict_S* d, uint64_t index,
                                         JB2_Symbol_S** symbol) {
    if (!d || !symbol) return JB2_ERROR_INVALID_ARGUMENT;
    return exportedSymbol(d, index, symbol, 0);
}

// Candidates are all new symbols of the directly referred dictionaries, exported or not, plus this
// one's own. Unlike the available symbols, they need no export map.
uint64_t JB2_Symbol_Dict_Get_Number_Of_Candidate_Symbols(const JB2_Symbol_Dict_S* d) {
    if (!d) return 0;
    uint64_t total = JB2_Symbol_Dict_Get_Number_Of_New_Symbols(d);
    uint64_t references = JB2_Segment_Get_Number_Of_Referred_To_Segments(d->segment);
    for (uint64_t i = 0; i < references; ++i)
        total += JB2_Symbol_Dict_Get_Number_Of_New_Symbols(referredDictionary(d, i));
    return total;
}

long JB2_Symbol_Dict_Get_Candidate_Symbol(const JB2_Symbol_Dict_S* d, uint64_t index,
                                          JB2_Symbol_S** symbol) {
    if (!d || !symbol) return JB2_ERROR_INVALID_ARGUMENT;
    uint64_t references = JB2_Segment_Get_Number_Of_Referred_To_Segments(d->segment);
    for (uint64_t i = 0; i < references; ++i) {
        const JB2_Symbol_Dict_S* r = referredDictionary(d, i);
        // A reference that is no dictionary gives null and so count 0; the test below then fails
        // and the index passes on unchanged.
        uint64_t count = JB2_Symbol_Dict_Get_Number_Of_New_Symbols(r);
        if (index < count) return JB2_Symbol_Dict_Get_New_Symbol(r, index, symbol);
        index -= count;
    }
    return JB2_Symbol_Dict_Get_New_Symbol(d, index, symbol);
}

// Smallest number of bits that can number the available symbols: 5 symbols need 3 bits, 4 need 2,
// and 0 or 1 need none.
unsigned long JB2_Symbol_Dict_Get_Length_Symbol_Codes(const JB2_Symbol_Dict_S* d) {
    uint64_t available = JB2_Symbol_Dict_Get_Number_Of_Available_Symbols(d);
    unsigned long bits = 0;
    while (available > 1 && (uint64_t{1} << bits) < available) ++bits;
    return bits;
}

long JB2_Symbol_Dict_Remove_Unused_Symbols(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory) {
    if (!d || !d->newSymbols) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Symbol_Array_S* a = d->newSymbols;
    for (uint64_t i = 0; i < a->count; ++i) a->items[i]->index = i;
    // Runs from the last entry down, so a removal does not disturb the positions still to be
    // visited. Testing before the decrement ends the unsigned loop at 0 and copes with an empty
    // array.
    for (uint64_t i = a->count; i-- > 0;) {
        if (a->items[i]->usedCount == 0) {
            long status = JB2_Symbol_Array_Remove_Symbol(a, memory, i);
            if (status != JB2_OK) return status;
        }
    }
    d->newCount = a->count;
    return JB2_Symbol_Array_Sort_Symbols(a);
}

namespace {

// Numbers the new symbols after all imported ones, matching the order in which availableSymbol
// resolves indices.
long exportAndAssign(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory, JB2_Message_S* sink,
                     unsigned depth) {
    if (depth > kJB2MaxDictionaryDepth) return JB2_ERROR_INVALID_DATA;
    uint64_t imported = 0;
    uint64_t references = JB2_Segment_Get_Number_Of_Referred_To_Segments(d->segment);
    for (uint64_t i = 0; i < references; ++i) {
        JB2_Symbol_Dict_S* r = referredDictionary(d, i);
        if (!r) continue;
        // The referred dictionary's export count shifts the numbers given here, so one that
        // exports nothing yet is exported first. Those already exported are left alone.
        if (r->exportedCount == 0) {
            long status = exportAndAssign(r, memory, sink, depth + 1);
            if (status != JB2_OK) return status;
        }
        imported += r->exportedCount;
    }
    uint64_t added = JB2_Symbol_Dict_Get_Number_Of_New_Symbols(d);
    long status = JB2_Symbol_Dict_Set_Number_Of_Exported_Symbols(d, memory, imported + added, sink);
    if (status != JB2_OK) return status;
    // The identity map exports everything available: imported symbols first, then the new ones.
    for (uint64_t k = 0; k < d->exportedCount; ++k) d->exportMap[k] = k;
    for (uint64_t k = 0; k < added; ++k) {
        JB2_Symbol_S* symbol = d->newSymbols->items[k];
        // An unused symbol is an error here, so JB2_Symbol_Dict_Remove_Unused_Symbols has to run
        // before the export.
        if (symbol->usedCount == 0) {
            JB2_REPORT_ERROR(sink, "Failure export symbols, symbol not used in text !");
            return JB2_ERROR_INVALID_ARGUMENT;
        }
        // With 5 imported symbols, new symbol 2 gets index 7.
        symbol->index = imported + k;
    }
    return JB2_OK;
}

}  // namespace

long JB2_Symbol_Dict_Export_Symbols_And_Assign_Indices(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory,
                                                       JB2_Message_S* sink) {
    if (!d) return JB2_ERROR_INVALID_ARGUMENT;
    return exportAndAssign(d, memory, sink, 0);
}

long JB2_Symbol_Dict_Add_Aggregation(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory,
                                     JB2_Symbol_S* first, JB2_Symbol_S* second, signed char dx,
                                     signed char dy, JB2_Symbol_S** symbol, JB2_Message_S* sink) {
    if (!d || !first || !second || !symbol) return JB2_ERROR_INVALID_ARGUMENT;
    // The first aggregation may come before any new symbols were set, so an empty array is made to
    // grow from.
    if (!d->newSymbols) {
        long status = JB2_Symbol_Array_New(&d->newSymbols, memory, 0, sink);
        if (status != JB2_OK) return status;
    }
    long status = JB2_Symbol_Array_Increase_Size_By_One(d->newSymbols, memory, sink);
    if (status != JB2_OK) return status;
    // Read from items after the array has grown; the appended record is the last one.
    JB2_Symbol_S* s = d->newSymbols->items[d->newSymbols->count - 1];
    d->newCount = d->newSymbols->count;
    status = JB2_Symbol_Set_Aggregated_Symbols(s, memory, first, second, dx, dy);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Failure setting aggregated symbols !");
        return status;
    }
    // The new symbol is built from these two, and the raised counts keep them from being removed
    // as unused.
    status = JB2_Symbol_Inc_Used_Count(first);
    if (status == JB2_OK) status = JB2_Symbol_Inc_Used_Count(second);
    if (status == JB2_OK) *symbol = s;
    return status;
}
