// The JPEG 2000 Signature box and the File Type box: the two boxes every file
// opens with.
#include <algorithm>
#include <cstring>

#include "jpm/jpm_box_param.h"
#include "runtime/memory_helpers.h"

namespace {

// Update writes these four bytes and Check compares against them. The array's size also serves as
// the only data length the box may have, so it must hold nothing but the box content.
constexpr unsigned char kSignature[4] = {0x0D, 0x0A, 0x87, 0x0A};
constexpr uint64_t kBrandJpm = JPM_BOX_TYPE('j', 'p', 'm', ' ');
// The one property id JPM_Box_ftyp_Get_Property answers; any other id leaves the caller's value as
// it was.
constexpr long kPropertyBrands = 76;

// The File Type structure; its entries follow it in the same block.
struct FtypParam {
    // Nonzero while the structure holds values the box data does not. JPM_Box_ftyp_Update writes
    // only then, and resets it once every write has succeeded.
    uint64_t altered;
    uint64_t br;
    uint64_t minv;
    // Entries the block has room for. count may be lower but must not pass it, because Entries()
    // checks no bounds.
    uint64_t capacity;
    uint64_t count;
};

// The list begins right behind the header. Five 8-byte fields come before it, so the entries are
// aligned without padding.
uint64_t* Entries(FtypParam* param) { return reinterpret_cast<uint64_t*>(param + 1); }

// One zeroed block holds header and list: 3 entries take 3 * 8 + 40 = 64 bytes. count stays 0 for
// the caller to set. Null stands for a size that overflows as well as a failed allocation, and the
// callers report both as out of memory.
FtypParam* NewParam(JPM_Memory_S* memory, uint64_t capacity) {
    uint64_t bytes = 0;
    if (!mrc::CheckedMul(capacity, sizeof(uint64_t), &bytes) ||
        !mrc::CheckedAdd(bytes, sizeof(FtypParam), &bytes))
        return nullptr;
    auto* param = mrc::AllocZeroedArray<unsigned char>(memory, bytes);
    if (param == nullptr) return nullptr;
    auto* record = reinterpret_cast<FtypParam*>(param);
    record->capacity = capacity;
    return record;
}

// Reads the brand at offset 0, the minor version at 4 and the list from 8 on, in 4-byte steps.
// *out is set only on success.
long ParseFtyp(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, FtypParam** out) {
    uint64_t size = 0;
    if (long status = JPM_Box_Get_Data_Size(box, memory, readData, &size)) return status;
    // The two leading fields take 8 bytes and each entry 4, so 10 or 14 bytes cannot be a File
    // Type box. Sizes from 1 to 7 must be refused here, or size - 8 below would wrap round to a
    // huge count.
    if (size != 0 && (size < 8 || size % 4 != 0)) return JPM_ERROR_BOX_STRUCTURE;
    // 20 bytes of data give (20 - 8) / 4 = 3 entries.
    const uint64_t count = size == 0 ? 0 : (size - 8) / 4;
    // The list is sized by the bytes the box holds, and only once its last
    // byte is known to be there: a header may claim gigabytes.
    unsigned char last = 0;
    if (size != 0)
        if (long status = JPM_Box_Get_UChar(box, memory, readData, size - 1, &last)) return status;
    FtypParam* param = NewParam(memory, count);
    if (param == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    long status = JPM_Box_Get_ULong(box, memory, readData, 0, &param->br);
    if (status == 0) status = JPM_Box_Get_ULong(box, memory, readData, 4, &param->minv);
    for (uint64_t i = 0; status == 0 && i < count; ++i)
        status = JPM_Box_Get_ULong(box, memory, readData, 8 + 4 * i, &Entries(param)[i]);
    // The structure has not been handed to the box yet, so a failed read must release it here.
    if (status != 0) {
        mrc::FreeAndClear(memory, &param);
        return status;
    }
    param->count = count;
    *out = param;
    return 0;
}

// Each ftyp accessor goes through here. The first call parses the box or builds a default and
// attaches the result to the box; later calls get that same structure back, so a setter's change
// is visible to the getters, the check and the update.
long GetFtyp(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, FtypParam** out) {
    *out = nullptr;
    void* held = nullptr;
    if (long status = JPM_Box_Get_Param(box, &held)) return status;
    if (held != nullptr) {
        *out = static_cast<FtypParam*>(held);
        return 0;
    }
    bool stored = false;
    if (long status = mrc::jpm::HasStoredData(box, memory, readData, &stored)) return status;
    FtypParam* param = nullptr;
    if (stored) {
        if (long status = ParseFtyp(box, memory, readData, &param)) return status;
    } else {
        param = NewParam(memory, 1);
        if (param == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
        // A default structure starts out altered, so Update writes it even if no setter was
        // called. Its minor version stays 0 from the zeroed block, and its list holds the one
        // brand 'jpm '.
        param->altered = 1;
        param->br = kBrandJpm;
        param->count = 1;
        Entries(param)[0] = kBrandJpm;
    }
    // From here on the structure is found through the box, which is what lets the next call return
    // early.
    if (long status = JPM_Box_Set_Param(box, memory, param)) return status;
    *out = param;
    return 0;
}

// Each known brand has a bit of its own, so the flags of several brands can be joined with OR. An
// unknown brand adds nothing.
long BrandFlag(uint64_t brand) {
    switch (brand) {
        case JPM_BOX_TYPE('j', 'p', 'm', ' '):
            return 1;
        case JPM_BOX_TYPE('j', 'p', '2', ' '):
            return 2;
        case JPM_BOX_TYPE('J', '2', 'P', '0'):
            return 4;
        case JPM_BOX_TYPE('J', '2', 'P', '1'):
            return 8;
        case JPM_BOX_TYPE('j', 'p', 'x', ' '):
            return 16;
        default:
            return 0;
    }
}

}  // namespace

long JPM_Box_jP___Update(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    uint64_t written = 0;
    if (long status =
            JPM_Box_Set_Data(box, memory, read_data, 0, sizeof kSignature, &written, kSignature))
        return status;
    // Setting the data does not shorten a box that held more, so the rest is cut off after the
    // four bytes are in place.
    return JPM_Box_Reduce_Data(box, memory, read_data, sizeof kSignature);
}

long JPM_Box_jP___Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    JPM_Data_Reference_S* reference = nullptr;
    uint64_t offset = 0;
    uint64_t length = 0;
    JPM_Box_Get_Output_Location(box, &reference, &offset, &length);
    uint64_t size = 0;
    if (long status = JPM_Box_Get_Data_Size(box, memory, read_data, &size)) return status;
    // A box made in memory has no location yet; its data decides alone.
    if (reference != nullptr || (length != 0 && length != sizeof kSignature) ||
        size != sizeof kSignature)
        return JPM_ERROR_SIGNATURE;
    unsigned char bytes[sizeof kSignature] = {};
    uint64_t read = 0;
    if (long status = JPM_Box_Get_Data(box, memory, read_data, 0, sizeof bytes, &read, bytes))
        return status;
    // The size was compared with the four bytes above, so this covers the whole content and not
    // just a prefix.
    if (std::memcmp(bytes, kSignature, sizeof bytes) != 0) return JPM_ERROR_SIGNATURE;
    return JPM_Box_Set_Checked(box, 1);
}

long JPM_Box_ftyp_Get_BR(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t* brand) {
    if (box == nullptr || brand == nullptr) return 0;
    FtypParam* param = nullptr;
    if (long status = GetFtyp(box, memory, read_data, &param)) return status;
    *brand = param->br;
    return 0;
}

long JPM_Box_ftyp_Get_MinV(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t* version) {
    if (box == nullptr || version == nullptr) return 0;
    FtypParam* param = nullptr;
    if (long status = GetFtyp(box, memory, read_data, &param)) return status;
    *version = param->minv;
    return 0;
}

// *entries points into the box's own structure and is no copy. A later JPM_Box_ftyp_Set_CL writes
// over that list, or moves the box to a new structure when the list has to grow.
long JPM_Box_ftyp_Get_CL(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t* count, const uint64_t** entries) {
    if (box == nullptr || count == nullptr || entries == nullptr) return 0;
    FtypParam* param = nullptr;
    if (long status = GetFtyp(box, memory, read_data, &param)) return status;
    *count = param->count;
    *entries = Entries(param);
    return 0;
}

long JPM_Box_ftyp_Set_BR(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t brand) {
    if (box == nullptr) return 0;
    FtypParam* param = nullptr;
    if (long status = GetFtyp(box, memory, read_data, &param)) return status;
    // Setting the value already held does not mark the box, so Update has nothing to write for it.
    if (param->br != brand) {
        param->br = brand;
        param->altered = 1;
    }
    return 0;
}

long JPM_Box_ftyp_Set_MinV(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t version) {
    if (box == nullptr) return 0;
    FtypParam* param = nullptr;
    if (long status = GetFtyp(box, memory, read_data, &param)) return status;
    if (param->minv != version) {
        param->minv = version;
        param->altered = 1;
    }
    return 0;
}

// Replaces the whole list. A null list with a count above 0 is ignored with status 0, while count
// 0 empties the list.
long JPM_Box_ftyp_Set_CL(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t count, const uint64_t* entries) {
    if (box == nullptr || (count > 0 && entries == nullptr)) return 0;
    FtypParam* param = nullptr;
    if (long status = GetFtyp(box, memory, read_data, &param)) return status;
    // Only a longer list needs a new block. Brand and version are carried over, but not the old
    // entries, as the copy below replaces them all. A shorter list reuses the block and leaves
    // capacity as it is.
    if (count > param->capacity) {
        FtypParam* grown = NewParam(memory, count);
        if (grown == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
        grown->br = param->br;
        grown->minv = param->minv;
        if (long status = JPM_Box_Set_Param(box, memory, grown)) return status;
        param = grown;
    }
    std::copy(entries, entries + count, Entries(param));
    param->count = count;
    param->altered = 1;
    return 0;
}

// Writes the structure back in the layout ParseFtyp reads. The first failing write stops the rest.
long JPM_Box_ftyp_Update(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    FtypParam* param = nullptr;
    if (long status = GetFtyp(box, memory, read_data, &param)) return status;
    if (param->altered == 0) return 0;
    long status = JPM_Box_Set_ULong(box, memory, read_data, 0, param->br);
    if (status == 0) status = JPM_Box_Set_ULong(box, memory, read_data, 4, param->minv);
    for (uint64_t i = 0; status == 0 && i < param->count; ++i)
        status = JPM_Box_Set_ULong(box, memory, read_data, 8 + 4 * i, Entries(param)[i]);
    // Cuts off what a longer earlier list left behind: 3 entries keep 8 + 4 * 3 = 20 bytes.
    if (status == 0) status = JPM_Box_Reduce_Data(box, memory, read_data, 8 + 4 * param->count);
    // Cleared only on success, so after a failure the next Update writes everything again.
    if (status == 0) param->altered = 0;
    return status;
}

long JPM_Box_ftyp_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    FtypParam* param = nullptr;
    long status = GetFtyp(box, memory, read_data, &param);
    // Running out of memory says nothing about the file, so it keeps its own code. Any other
    // failure to get the structure counts as a malformed box.
    if (status == JPM_ERROR_OUT_OF_MEMORY) return status;
    if (status != 0 || param == nullptr) return JPM_ERROR_BOX_STRUCTURE;
    bool jpm = param->br == kBrandJpm;
    // The brand may stand in the brand field or anywhere in the list; one match is enough.
    for (uint64_t i = 0; i < param->count; ++i) jpm = jpm || Entries(param)[i] == kBrandJpm;
    if (!jpm) return JPM_ERROR_FTYP_BRAND;
    return JPM_Box_Set_Checked(box, 1);
}

long JPM_Box_ftyp_Get_Property(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               long id, uint64_t* value) {
    if (box == nullptr || value == nullptr || id != kPropertyBrands) return 0;
    FtypParam* param = nullptr;
    if (long status = GetFtyp(box, memory, read_data, &param)) return status;
    // With brand 'jp2 ' and a list of 'jpm ' and 'jp2 ' the result is 2 | 1 | 2 = 3. Duplicates
    // change nothing.
    uint64_t flags = static_cast<uint64_t>(BrandFlag(param->br));
    for (uint64_t i = 0; i < param->count; ++i)
        flags |= static_cast<uint64_t>(BrandFlag(Entries(param)[i]));
    *value = flags;
    return 0;
}
