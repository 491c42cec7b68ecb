// Shared fixtures of the JBIG2 codec tests: a counting allocator that can
// fail on the Nth call and reports leaks, and a message recorder.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/memory.h"
#include "support/message.h"

namespace jbig2test {

struct CountingAllocator {
    long calls = 0;
    long live = 0;
    long failAt = -1;  // the call number (from 1) that fails; -1 never

    static void* alloc(unsigned long size, void* param) {
        auto* self = static_cast<CountingAllocator*>(param);
        ++self->calls;
        if (self->failAt == self->calls) return nullptr;
        void* block = std::malloc(size);
        if (block) ++self->live;
        return block;
    }
    static long free(void* pointer, void* param) {
        auto* self = static_cast<CountingAllocator*>(param);
        --self->live;
        std::free(pointer);
        return 0;
    }
};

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
    long liveBlocks() const { return allocator_.live - 1; }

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

// A read callback over a byte vector.
struct ByteSource {
    std::vector<unsigned char> bytes;
    long calls = 0;
    static unsigned long read(unsigned char* buffer, unsigned long offset, unsigned long size,
                              void* param) {
        auto* self = static_cast<ByteSource*>(param);
        ++self->calls;
        if (offset >= self->bytes.size()) return 0;
        unsigned long n = std::min<unsigned long>(size, self->bytes.size() - offset);
        std::copy_n(self->bytes.begin() + static_cast<long>(offset), n, buffer);
        return n;
    }
};

// A write callback into a byte vector that can refuse bytes past a limit.
struct ByteSink {
    std::vector<unsigned char> bytes;
    unsigned long limit = ~0UL;
    static unsigned long write(const unsigned char* buffer, unsigned long offset,
                               unsigned long size, void* param) {
        auto* self = static_cast<ByteSink*>(param);
        if (offset >= self->limit) return 0;
        unsigned long n = std::min(size, self->limit - offset);
        if (self->bytes.size() < offset + n) self->bytes.resize(offset + n);
        std::copy_n(buffer, n, self->bytes.begin() + static_cast<long>(offset));
        return n;
    }
};

}  // namespace jbig2test
