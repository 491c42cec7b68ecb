// The parsed structure a box type keeps on its box: read from the box's
// bytes on first use, or filled with the type's defaults for a new box, then
// held until the box releases it. Field reads and writes go through it, and a
// changed field marks the structure altered for the write-back.
#pragma once

#include <cstdint>

#include "mrc/jpm.h"
#include "runtime/memory_helpers.h"

namespace mrc::jpm {

// Whether the structure of `box` is parsed from its data (it holds data or
// was read from a file) rather than filled with the type's defaults.
long HasStoredData(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, bool* stored);

// Whether `box` has bytes of its own to parse: a read location in a file, or
// data of non-zero size. `size` receives the data size.
long HasLocationOrSize(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                       bool* stored, uint64_t* size);

// Defaults of a type whose new structure is all zero but `altered`.
struct ZeroDefaults {
    template <typename Param>
    void operator()(Param*) const {}
};

// The box's structure: the one it holds, else a new one that `parse` fills
// when `isStored(bool*)` says the box has bytes, else `fresh` fills (altered
// already set). A failed parse leaves the box without a structure.
template <typename Param, typename IsStored, typename Parse, typename Fresh = ZeroDefaults>
long HeldParam(JPM_Box_S* box, JPM_Memory_S* memory, Param** out, IsStored isStored, Parse parse,
               Fresh fresh = {}) {
    void* held = nullptr;
    if (long status = JPM_Box_Get_Param(box, &held)) return status;
    if (held != nullptr) {
        *out = static_cast<Param*>(held);
        return 0;
    }
    bool stored = false;
    if (long status = isStored(&stored)) return status;
    auto* param = mrc::AllocRecord<Param>(memory);
    if (param == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    if (!stored) {
        param->altered = 1;
        fresh(param);
    } else if (long status = parse(param)) {
        mrc::FreeAndClear(memory, &param);
        return status;
    }
    if (long status = JPM_Box_Set_Param(box, memory, param)) return status;
    *out = param;
    return 0;
}

// Points the box's one pointer field at `target`: the target is held as the
// box's link 0, made when the box has no link yet, until the write-back.
long SetPointerLink(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Box_S* target);

template <typename Param>
using ParamGetter = long (*)(JPM_Box_S*, JPM_Memory_S*, JPM_Read_Data_S*, Param**);

// Reads one field of the structure `get` gives; a null box or value is a no-op.
template <typename Param, typename T, typename V>
long GetParamField(ParamGetter<Param> get, JPM_Box_S* box, JPM_Memory_S* memory,
                   JPM_Read_Data_S* readData, T Param::*member, V* value) {
    if (box == nullptr || value == nullptr) return 0;
    Param* param = nullptr;
    if (long status = get(box, memory, readData, &param)) return status;
    *value = static_cast<V>(param->*member);
    return 0;
}

// Sets one field, marking the structure altered only when the value changes.
template <typename Param, typename T, typename V>
long SetParamField(ParamGetter<Param> get, JPM_Box_S* box, JPM_Memory_S* memory,
                   JPM_Read_Data_S* readData, T Param::*member, V value) {
    if (box == nullptr) return 0;
    Param* param = nullptr;
    if (long status = get(box, memory, readData, &param)) return status;
    if (param->*member != static_cast<T>(value)) {
        param->*member = static_cast<T>(value);
        param->altered = 1;
    }
    return 0;
}

}  // namespace mrc::jpm
