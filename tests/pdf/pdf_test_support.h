// Fixtures of the PDF library's tests: the shared counting allocator with a
// check for secrets left in freed blocks, a message log, the shared byte
// source and sink behind the library's read and write callbacks, and a file
// record built on them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "byte_source.h"
#include "counting_allocator.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"
#include "support/pdf_write_data.h"

namespace pdftest {

using paperon::test::ByteSink;
using paperon::test::ByteSource;
using paperon::test::CountingAllocator;

// Watches the blocks an allocator releases, while it lives, for a text that
// should have been wiped first (a password).
struct SecretSpotter {
    CountingAllocator& allocator;
    std::string secret;
    bool seen = false;

    SecretSpotter(CountingAllocator& watched, std::string text)
        : allocator(watched), secret(std::move(text)) {
        allocator.onFree = Check;
        allocator.onFreeParam = this;
    }
    ~SecretSpotter() { allocator.onFree = nullptr; }
    SecretSpotter(const SecretSpotter&) = delete;
    SecretSpotter& operator=(const SecretSpotter&) = delete;
    static void Check(const void* block, size_t size, void* param) {
        auto* self = static_cast<SecretSpotter*>(param);
        std::string bytes(static_cast<const char*>(block), size);
        if (bytes.find(self->secret) != std::string::npos) self->seen = true;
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

// Copied through pointers of one type, which is a block copy even in
// unoptimised test code; iterators of char and unsigned char copy byte by byte.
inline std::vector<unsigned char> Bytes(const std::string& text) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    return std::vector<unsigned char>(data, data + text.size());
}

inline std::string Text(const std::vector<unsigned char>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The library's read callback over a ByteSource; every read must come with
// element size 1 and no flags.
inline size_t ReadBytes(void* buffer, size_t elementSize, uint64_t offset, size_t count,
                        unsigned long flags, void* source) {
    EXPECT_EQ(1u, elementSize);
    EXPECT_EQ(0u, flags);
    return ByteSource::read(buffer, elementSize, offset, count, flags, source);
}

// The library's write callback over a ByteSink.
inline size_t WriteBytes(const void* buffer, uint64_t offset, size_t count, void* sink) {
    return static_cast<ByteSink*>(sink)->store(buffer, offset, count);
}

// A file record with its allocator, sink, input and output; checks at the end
// that every block went back to the allocator.
class PdfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0L, PDF_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                     CountingAllocator::free, &allocator));
        ASSERT_EQ(0L, PDF_Message_New(&sink, memory, MessageLog::Callback,
                                      reinterpret_cast<intptr_t>(&log)));
        ASSERT_EQ(0L, PdfFileNewRecord(&file, memory, sink));
        ASSERT_EQ(0L, PDF_Read_Data_New(&source, memory, ReadBytes, &input, sink));
        ASSERT_EQ(0L, PDF_Write_Data_New(&output, memory, WriteBytes, &written, sink));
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
        EXPECT_EQ(0u, allocator.foreignFrees) << "blocks freed that the allocator never handed out";
    }

    // Reads one value from `text` at offset 0; returns the byte count.
    long Read(const std::string& text, PDF_Data_Object_S** value) {
        input.bytes = Bytes(text);
        return PDF_Data_Object__New_Read(value, file, source, 0);
    }

    // Registers "N 0 obj VALUE" as object N of the file, kept in `objects`.
    PDF_Object_S* Register(uint64_t number, const std::string& text) {
        PDF_Data_Object_S* value = nullptr;
        EXPECT_GT(Read(text, &value), 0) << text;
        PDF_Object_S* object = nullptr;
        EXPECT_EQ(0L,
                  PDF_Object__New(&object, file, value, number, 0, PdfObjectKindOfValue(value)));
        EXPECT_EQ(0L, PDF_Xref_Trailer__Add_Object(file->mainSection, file, object));
        objects[number] = object;
        return object;
    }

    // Writes a value at offset 0 and returns the bytes; checks the length agrees.
    std::string Write(PDF_Data_Object_S* value, long* status = nullptr) {
        written = ByteSink{};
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
        return written.text();
    }

    // A new indirect object holding the value read from `text`, numbered 0.
    PDF_Object_S* Parsed(const std::string& text) {
        PDF_Data_Object_S* value = nullptr;
        EXPECT_GT(Read(text, &value), 0) << text;
        PDF_Object_S* object = nullptr;
        EXPECT_EQ(0L, PDF_Object__New(&object, file, value, 0, 0, PdfObjectKindOfValue(value)));
        return object;
    }

    // Puts an object into the main section's table, in use; the fixture must
    // have made the section.
    void Register(PDF_Object_S* object) {
        EXPECT_EQ(0L, PDF_Xref__Add_Object(file->mainSection->xref, file, object, 0, 0, 0,
                                           PDF_XREF_IN_USE));
    }

    void Delete(PDF_Data_Object_S** value, int32_t mode = PDF_DELETE_RELEASE) {
        if (*value) {
            EXPECT_EQ(0L, PDF_Data_Object__Delete(value, file, mode));
        }
    }

    CountingAllocator allocator;
    MessageLog log;
    ByteSource input;
    ByteSink written;
    PDF_Memory_S* memory = nullptr;
    PDF_Message_S* sink = nullptr;
    PDF_File_S* file = nullptr;
    PDF_Read_Data_S* source = nullptr;
    PDF_Write_Data_S* output = nullptr;
    std::map<uint64_t, PDF_Object_S*> objects;  // what Register made, by number
};

}  // namespace pdftest
