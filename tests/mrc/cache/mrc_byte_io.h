// The shared byte sources and sinks behind the engine's read and write
// callbacks, which also pass a location text (null for the main file).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_source.h"
#include "counting_allocator.h"
#include "mrc/cache.h"
#include "mrc/mrc.h"
#include "test_support.h"

namespace mrc_test {

inline uint64_t ReadSource(unsigned char* buffer, uint64_t offset, uint64_t length,
                           const char* /*location*/, void* param) {
    return static_cast<paperon::test::ByteSource*>(param)->copy(buffer, offset,
                                                                static_cast<size_t>(length));
}

inline uint64_t WriteSink(const unsigned char* buffer, uint64_t offset, uint64_t length,
                          const char* /*location*/, void* param) {
    return static_cast<paperon::test::ByteSink*>(param)->store(buffer, offset,
                                                               static_cast<size_t>(length));
}

// Storage that can be read back: an external store's slots live here. The
// sink may refuse bytes past its limit; reads serve at most `readChunk`
// bytes per call.
struct Storage {
    paperon::test::ByteSink sink;
    size_t readChunk = SIZE_MAX;

    static uint64_t Read(unsigned char* buffer, uint64_t offset, uint64_t length, const char*,
                         void* param) {
        auto* self = static_cast<Storage*>(param);
        const std::vector<unsigned char>& bytes = self->sink.bytes;
        if (offset >= bytes.size()) return 0;
        const uint64_t n = std::min<uint64_t>({length, self->readChunk, bytes.size() - offset});
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                  bytes.begin() + static_cast<std::ptrdiff_t>(offset + n), buffer);
        return n;
    }
    static uint64_t Write(const unsigned char* buffer, uint64_t offset, uint64_t length,
                          const char* location, void* param) {
        return WriteSink(buffer, offset, length, location, &static_cast<Storage*>(param)->sink);
    }
};

// A read-data object over a ByteSource, released with the test's context.
class ReadData {
  public:
    ReadData(JPM_Memory_S* memory, paperon::test::ByteSource* source) : memory_(memory) {
        status_ = JPM_Read_Data_New(&readData_, memory, ReadSource, source);
    }
    ~ReadData() { JPM_Read_Data_Delete(&readData_, memory_); }
    ReadData(const ReadData&) = delete;
    ReadData& operator=(const ReadData&) = delete;
    JPM_Read_Data_S* get() const { return readData_; }
    long status() const { return status_; }

  private:
    JPM_Memory_S* memory_;
    JPM_Read_Data_S* readData_ = nullptr;
    long status_ = 0;
};

// What an allocation-failure sweep over the external store sets up in each
// run: an engine memory on the sweep's allocator, the file's reader, and a
// store over `storage` with its reader and writer. Whichever step failed,
// all of it is deleted when the run ends, after what the run made on top.
class SweepStore {
  public:
    // The first failing status, or 0.
    long open(paperon::test::CountingAllocator& allocator, paperon::test::ByteSource* source,
              Storage* storage, uint64_t blockSize) {
        if (long status =
                JPM_Memory_New(&memory, paperon::test::CountingAllocator::alloc, &allocator,
                               paperon::test::CountingAllocator::free, &allocator))
            return status;
        long status = JPM_Read_Data_New(&readData, memory, ReadSource, source);
        if (status == 0) status = JPM_Read_Data_New(&storeRead, memory, Storage::Read, storage);
        if (status == 0) status = JPM_Write_Data_New(&storeWrite, memory, Storage::Write, storage);
        if (status == 0)
            status = JPM_External_Cache_New(&store, memory, storeRead, storeWrite, blockSize);
        return status;
    }
    ~SweepStore() {
        if (!memory) return;
        EXPECT_STATUS_OK(JPM_External_Cache_Delete(&store, memory));
        EXPECT_STATUS_OK(JPM_Write_Data_Delete(&storeWrite, memory));
        EXPECT_STATUS_OK(JPM_Read_Data_Delete(&storeRead, memory));
        EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData, memory));
        EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
    }

    struct Handles {
        JPM_Memory_S* memory;
        JPM_Read_Data_S* readData;
        JPM_External_Cache_S* store;
    };
    // What a run works with.
    Handles handles() const { return {memory, readData, store}; }

    JPM_Memory_S* memory = nullptr;
    JPM_Read_Data_S* readData = nullptr;
    JPM_Read_Data_S* storeRead = nullptr;
    JPM_Write_Data_S* storeWrite = nullptr;
    JPM_External_Cache_S* store = nullptr;
};

}  // namespace mrc_test
