// Fixtures of the PDF library's tests: an allocator that counts, fails on
// demand and sees every block back; a message log; memory-backed input and
// output callbacks; and a file record built on them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"
#include "support/pdf_write_data.h"

namespace pdftest {

// Hands out malloc blocks, remembers them, and can refuse the N-th request.
struct CountingAllocator {
    std::map<void*, size_t> live;
    size_t calls = 0;
    size_t failAt = 0;         // 1-based call number that fails; 0 never
    std::string secretToSpot;  // freed blocks must not still hold this text
    bool secretSeenOnFree = false;

    static void* Alloc(size_t size, void* user) {
        auto* self = static_cast<CountingAllocator*>(user);
        ++self->calls;
        if (self->failAt && self->calls == self->failAt) return nullptr;
        void* block = std::malloc(size);
        if (block) self->live[block] = size;
        return block;
    }
    static long Free(void* block, void* user) {
        auto* self = static_cast<CountingAllocator*>(user);
        auto found = self->live.find(block);
        if (found == self->live.end()) {
            ADD_FAILURE() << "free of a block the allocator never handed out";
            return -1;
        }
        if (!self->secretToSpot.empty()) {
            std::string bytes(static_cast<char*>(block), found->second);
            if (bytes.find(self->secretToSpot) != std::string::npos) self->secretSeenOnFree = true;
        }
        self->live.erase(found);
        std::free(block);
        return 0;
    }
};

struct Message {
    std::string text;
    long code;
    long severity;
};

struct MessageLog {
    std::vector<Message> messages;
    static void Callback(const char* text, long code, long severity, intptr_t parameter) {
        reinterpret_cast<MessageLog*>(parameter)->messages.push_back({text, code, severity});
    }
};

// Positional reads over a byte string; counts the calls.
struct MemoryInput {
    std::string bytes;
    size_t calls = 0;
    static size_t Read(void* buffer, size_t elementSize, uint64_t offset, size_t count,
                       unsigned long flags, void* user) {
        auto* self = static_cast<MemoryInput*>(user);
        ++self->calls;
        EXPECT_EQ(1u, elementSize);
        EXPECT_EQ(0u, flags);
        if (offset >= self->bytes.size()) return 0;
        size_t n = std::min<size_t>(count, self->bytes.size() - static_cast<size_t>(offset));
        std::memcpy(buffer, self->bytes.data() + offset, n);
        return n;
    }
};

// Positional writes into a byte string; may accept only `limit` bytes in total.
struct MemoryOutput {
    std::string bytes;
    size_t limit = SIZE_MAX;
    size_t accepted = 0;
    static size_t Write(const void* buffer, uint64_t offset, size_t count, void* user) {
        auto* self = static_cast<MemoryOutput*>(user);
        size_t n = std::min(count, self->limit - self->accepted);
        self->accepted += n;
        if (self->bytes.size() < offset + n) self->bytes.resize(static_cast<size_t>(offset) + n);
        std::memcpy(self->bytes.data() + offset, buffer, n);
        return n;
    }
};

// A file record with its allocator, sink, input and output; checks at the end
// that every block went back to the allocator.
class PdfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0L, PDF_Memory_New(&memory, CountingAllocator::Alloc, &allocator,
                                     CountingAllocator::Free, &allocator));
        ASSERT_EQ(0L, PDF_Message_New(&sink, memory, MessageLog::Callback,
                                      reinterpret_cast<intptr_t>(&log)));
        ASSERT_EQ(0L, PDF_File__New_Record(&file, memory, sink));
        ASSERT_EQ(0L, PDF_Read_Data_New(&source, memory, MemoryInput::Read, &input, sink));
        ASSERT_EQ(0L, PDF_Write_Data_New(&output, memory, MemoryOutput::Write, &written, sink));
    }
    void TearDown() override {
        if (output) {
            EXPECT_EQ(0L, PDF_Write_Data_Delete(&output, memory));
        }
        if (source) {
            EXPECT_EQ(0L, PDF_Read_Data_Delete(&source, memory));
        }
        if (file) {
            EXPECT_EQ(0L, PDF_File__Delete(&file));
        }
        if (sink) {
            EXPECT_EQ(0L, PDF_Message_Delete(&sink, memory));
        }
        if (memory) {
            EXPECT_EQ(0L, PDF_Memory_Delete(&memory));
        }
        EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks never released";
    }

    // Reads one value from `text` at offset 0; returns the byte count.
    long Read(const std::string& text, PDF_Data_Object_S** value) {
        input.bytes = text;
        return PDF_Data_Object__New_Read(value, file, source, 0);
    }

    // Writes a value at offset 0 and returns the bytes; checks the length agrees.
    std::string Write(PDF_Data_Object_S* value, long* status = nullptr) {
        written = MemoryOutput{};
        uint64_t length = 0;
        long result = PDF_Data_Object__Write(value, file, nullptr, output, 0, &length);
        if (status)
            *status = result;
        else {
            EXPECT_EQ(0L, result);
        }
        if (result == 0) {
            EXPECT_EQ(PDF_Data_Object__Length(value, file, nullptr), length);
        }
        return written.bytes;
    }

    void Delete(PDF_Data_Object_S** value, int32_t mode = PDF_DELETE_RELEASE) {
        if (*value) {
            EXPECT_EQ(0L, PDF_Data_Object__Delete(value, file, mode));
        }
    }

    CountingAllocator allocator;
    MessageLog log;
    MemoryInput input;
    MemoryOutput written;
    PDF_Memory_S* memory = nullptr;
    PDF_Message_S* sink = nullptr;
    PDF_File_S* file = nullptr;
    PDF_Read_Data_S* source = nullptr;
    PDF_Write_Data_S* output = nullptr;
};

}  // namespace pdftest
