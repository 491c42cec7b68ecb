// Fixtures of the JBIG2 codec tests: a message recorder, memory and sink
// objects over the shared counting allocator, and the codec's write callback
// over the shared byte sink.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "byte_source.h"
#include "counting_allocator.h"
#include "support/memory.h"
#include "support/message.h"

namespace jbig2test {

using paperon::test::ByteSource;
using paperon::test::CountingAllocator;

struct Messages {
    std::vector<std::pair<std::string, long>> received;
    static void callback(const char* text, long level, void* param) {
        static_cast<Messages*>(param)->received.emplace_back(text, level);
    }
    // The texts of the warning and error reports, each put together from its
    // pieces (a cut dropped one blank) and ended by its empty text.
    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        std::string current;
        bool open = false;
        long level = 0;
        for (const auto& m : received) {
            if (m.second == JB2_MESSAGE_INFORMATION) continue;
            if (open && m.second != level) {  // a group without its empty text
                out.push_back(current);
                current.clear();
                open = false;
            }
            level = m.second;
            if (m.first.empty()) {
                out.push_back(current);
                current.clear();
                open = false;
            } else {
                current += (open ? " " : "") + m.first;
                open = true;
            }
        }
        return out;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& m : received) out.push_back(m.first);
        return out;
    }
};

// True for JB2_OK and every JB2_ERROR_* status the public header lists: what
// a damaged or cut input may give at the boundary.
inline bool IsListedStatus(long status) {
    static const long listed[] = {JB2_OK,
                                  JB2_ERROR_BAD_HANDLE,
                                  JB2_ERROR_NULL_ALLOC,
                                  JB2_ERROR_NULL_FREE,
                                  JB2_ERROR_NULL_READ,
                                  JB2_ERROR_OUT_OF_MEMORY,
                                  JB2_ERROR_RELEASE,
                                  JB2_ERROR_NULL_POINTER,
                                  JB2_ERROR_UNKNOWN_PROPERTY,
                                  JB2_ERROR_VALUE_REFUSED,
                                  JB2_ERROR_SHORT_WRITE,
                                  JB2_ERROR_SHORT_READ,
                                  JB2_ERROR_INVALID_HEADER,
                                  JB2_ERROR_INDEX_RANGE,
                                  JB2_ERROR_READ_ONLY_STORE,
                                  JB2_ERROR_EXPORT_FORMAT,
                                  JB2_ERROR_INVALID_DATA,
                                  JB2_ERROR_FROZEN,
                                  JB2_ERROR_NOT_FINISHED,
                                  JB2_ERROR_NOT_SUPPORTED,
                                  JB2_ERROR_HUFFMAN_TABLE,
                                  JB2_ERROR_INVALID_ARGUMENT};
    for (long s : listed)
        if (s == status) return true;
    return false;
}

// A memory object over a counting allocator; checks for leaks when it ends.
class MemoryFixture {
  public:
    MemoryFixture() {
        JB2_Memory_New(&memory_, CountingAllocator::alloc, &allocator_, CountingAllocator::free,
                       &allocator_);
    }
    ~MemoryFixture() {
        if (memory_) JB2_Memory_Delete(&memory_);
    }
    MemoryFixture(const MemoryFixture&) = delete;
    MemoryFixture& operator=(const MemoryFixture&) = delete;

    JB2_Memory_S* memory() { return memory_; }
    CountingAllocator& allocator() { return allocator_; }
    // Blocks still held besides the memory object itself.
    long liveBlocks() const { return static_cast<long>(allocator_.liveBlocks()) - 1; }

  private:
    CountingAllocator allocator_;
    JB2_Memory_S* memory_ = nullptr;
};

// A message sink recording what it receives.
class SinkFixture : public MemoryFixture {
  public:
    SinkFixture() { JB2_Message_New(&sink_, memory(), Messages::callback, &messages_); }
    ~SinkFixture() {
        if (sink_) JB2_Message_Delete(&sink_, memory());
    }
    JB2_Message_S* sink() { return sink_; }
    Messages& messages() { return messages_; }

  private:
    Messages messages_;
    JB2_Message_S* sink_ = nullptr;
};

// The codec's write callback over the shared byte sink.
struct ByteSink : paperon::test::ByteSink {
    static unsigned long write(const unsigned char* buffer, unsigned long offset,
                               unsigned long size, void* param) {
        return static_cast<ByteSink*>(param)->store(buffer, offset, size);
    }
};

}  // namespace jbig2test
