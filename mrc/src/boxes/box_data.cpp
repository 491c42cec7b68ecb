// A box's data bytes, held in its block cache, and where the writer puts them.
#include "boxes/box_record.h"
#include "runtime/records.h"

namespace {

using mrc::boxes::CacheSource;
using mrc::boxes::EnsureCache;
using mrc::boxes::ParseHeader;

// Boxes of up to this many bytes keep their data in one block of their size.
constexpr uint64_t kLargestOwnBlock = 2048;

}  // namespace

namespace mrc::boxes {

// A box that was only a header in the file has a read length of 0, which elsewhere means
// open-ended, so it gives the cache no source at all. The test uses emptyInFile because
// JPM_Box_Set_Data clears empty as soon as data is written.
const JPM_Location_S* CacheSource(const JPM_Box_S* box) {
    return box->emptyInFile ? nullptr : box->readLocation;
}

long EnsureCache(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, long style,
                 JPM_External_Cache_S* external) {
    // Whoever creates the cache first fixes its style and block size; a later call asking for
    // another style leaves the existing cache as it is.
    if (box->cache != nullptr) return 0;
    if (long status = ParseHeader(box, readData)) return status;
    uint64_t size = 0;
    if (long status = JPM_Box_Get_Data_Size(box, memory, readData, &size)) return status;
    // A 300-byte box gets 300-byte blocks, while 2049 bytes, or the size 0 reported for open-ended
    // contents, gets the default block size.
    const uint64_t blockSize =
        size >= 1 && size <= kLargestOwnBlock ? size : JPM_CACHE_DEFAULT_BLOCK_SIZE;
    return JPM_Cache_New(&box->cache, memory, style, blockSize, external);
}

}  // namespace mrc::boxes

// Goes depth first through the sub-boxes already attached and does not look for more in the file.
// The first failure ends the walk, and boxes handled before it keep their new caches.
long JPM_Box_Set_Cache_Style(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             long style, JPM_External_Cache_S* external) {
    if (box == nullptr) return 0;
    if (long status = EnsureCache(box, memory, read_data, style, external)) return status;
    for (uint64_t i = 0; i < box->subBoxCount; ++i)
        if (long status =
                JPM_Box_Set_Cache_Style(box->subBoxes[i], memory, read_data, style, external))
            return status;
    return 0;
}

long JPM_Box_Get_Cache_Size(const JPM_Box_S* box, uint64_t* size) {
    if (box != nullptr && size != nullptr) *size = JPM_Cache_Get_Size(box->cache);
    return 0;
}

long JPM_Box_Get_Data(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                      uint64_t offset, uint64_t length, uint64_t* bytes_read,
                      unsigned char* buffer) {
    if (box == nullptr || bytes_read == nullptr || buffer == nullptr || length == 0) return 0;
    *bytes_read = 0;
    if (long status = ParseHeader(box, read_data)) return status;
    // A superbox gives status 0 with a count of 0, so a caller has to test bytes_read as well as
    // the status.
    if (box->superbox) return 0;
    if (box->empty) return JPM_ERROR_SHORT_READ;
    if (long status = EnsureCache(box, memory, read_data, JPM_CACHE_STYLE_MEMORY, nullptr))
        return status;
    if (long status = JPM_Cache_Read(box->cache, memory, CacheSource(box), read_data, offset,
                                     length, bytes_read, buffer))
        return status;
    return *bytes_read < length ? JPM_ERROR_SHORT_READ : 0;
}

long JPM_Box_Set_Data(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                      uint64_t offset, uint64_t length, uint64_t* bytes_written,
                      const unsigned char* buffer) {
    if (box == nullptr || bytes_written == nullptr || buffer == nullptr || length == 0) return 0;
    *bytes_written = 0;
    // Parsing has to come before the flag changes: it assigns empty from the header and would undo
    // the clearing below.
    if (long status = ParseHeader(box, read_data)) return status;
    if (box->superbox) return JPM_ERROR_BOX_SUPERBOX_DATA;
    box->empty = false;
    box->checked = false;
    box->altered = true;
    if (long status = EnsureCache(box, memory, read_data, JPM_CACHE_STYLE_MEMORY, nullptr))
        return status;
    if (long status = JPM_Cache_Write(box->cache, memory, CacheSource(box), read_data, offset,
                                      length, bytes_written, buffer))
        return status;
    return *bytes_written < length ? JPM_ERROR_SHORT_WRITE : 0;
}

// Sets the data length to n, which can shorten or lengthen the data. An n of 0 is ignored; stored
// as a read length it would mean open-ended.
long JPM_Box_Reduce_Data(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t n) {
    if (box == nullptr || n == 0) return 0;
    uint64_t readLength = 0;
    if (long status = JPM_Box_Get_Read_Length(box, memory, read_data, &readLength)) return status;
    // With 100 bytes in the file and n = 60, the read location now ends after 60 bytes.
    if (readLength > n) box->readLocation->length = n;
    // With 100 bytes in the file, 100 or fewer in the cache and n = 150, a zero byte written at
    // offset 149 stretches the data to the new length.
    if (readLength < n && JPM_Cache_Get_Size(box->cache) < n)
        if (long status = JPM_Box_Set_UChar(box, memory, read_data, n - 1, 0)) return status;
    return JPM_Cache_Resize(box->cache, memory, n);
}

long JPM_Box_Get_Output_Location(const JPM_Box_S* box, JPM_Data_Reference_S** reference,
                                 uint64_t* offset, uint64_t* length) {
    if (reference == nullptr || offset == nullptr || length == nullptr) return 0;
    const JPM_Location_S* location = nullptr;
    // A location set for output wins over the one the box was read from. The header is not parsed
    // here, so the read location is returned as it currently stands.
    if (box != nullptr)
        location = box->outputLocation != nullptr ? box->outputLocation : box->readLocation;
    return JPM_Location_Get(location, reference, offset, length);
}

long JPM_Box_Set_Output_Location(JPM_Box_S* box, JPM_Memory_S* memory,
                                 JPM_Data_Reference_S* reference, uint64_t offset,
                                 uint64_t length) {
    if (box == nullptr) return 0;
    // The location object is allocated on the first call and reused afterwards, so later calls
    // only replace its contents.
    if (box->outputLocation == nullptr)
        if (long status = JPM_Location_New(&box->outputLocation, memory)) return status;
    return JPM_Location_Set(box->outputLocation, memory, reference, offset, length);
}
