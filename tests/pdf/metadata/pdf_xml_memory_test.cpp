// XML parser memory suite: sized blocks from the library allocator, moving
// reallocation that leaves the old block intact on failure, and a real parser
// whose every block goes back to the allocator.
#include "metadata/pdf_xml_memory.h"

#include <cstring>
#include <string>

#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

// Records the size of each request and refuses the large ones.
struct SizeSpy {
    size_t lastSize = 0;
    // The size is stored before the limit is checked, so a test can still read how much was asked
    // for when the request is refused. A request of exactly 1048576 bytes is served; one byte more
    // gets null.
    static void* Alloc(size_t size, void* user) {
        static_cast<SizeSpy*>(user)->lastSize = size;
        return size > (1u << 20) ? nullptr : std::malloc(size);
    }
    static long Free(void* block, void*) {
        std::free(block);
        return 0;
    }
};

}  // namespace

// The callback asks the library allocator for eight bytes more than the parser wanted and hands
// out the address just past them.
TEST_F(PdfTest, ExpatMallocAddsOneWordAndRefusesZeroAndHugeSizes) {
    EXPECT_EQ(nullptr, PDF_Expat_Callback__Malloc(0, memory));
    EXPECT_EQ(nullptr, PDF_Expat_Callback__Malloc(PDF_EXPAT_MAX_BLOCK + 1, memory));
    EXPECT_EQ(nullptr, PDF_Expat_Callback__Malloc(16, nullptr));
    SizeSpy spy;
    PDF_Memory_S* spyMemory = nullptr;
    ASSERT_STATUS_OK(PDF_Memory_New(&spyMemory, SizeSpy::Alloc, &spy, SizeSpy::Free, &spy));
    // 4294967287 + 8 is 4294967295, the largest 32-bit value. The spy refuses it, so the null
    // result alone would not tell this from an early refusal; the recorded size shows that the
    // request got through without wrapping.
    EXPECT_EQ(nullptr, PDF_Expat_Callback__Malloc(4294967287u, spyMemory));
    EXPECT_EQ(4294967295u, spy.lastSize);
    PDF_Memory_Delete(&spyMemory);
    void* block = PDF_Expat_Callback__Malloc(100, memory);
    ASSERT_NE(nullptr, block);
    // The live map is keyed by the address the allocator returned, which lies 8 bytes before the
    // parser's pointer. For 100 bytes the entry must read 108.
    EXPECT_EQ(1u, allocator.live.count(static_cast<char*>(block) - 8));
    EXPECT_EQ(108u, allocator.live[static_cast<char*>(block) - 8]);
    PDF_Expat_Callback__Free(block, memory);
    PDF_Expat_Callback__Free(nullptr, memory);
}

// The rows shrink, keep and grow a block of 100 bytes. Growing to 1000 promises only the first
// 100, so the rest is not looked at.
TEST_F(PdfTest, ExpatReallocKeepsContentsUpToTheSmallerSize) {
    const struct {
        size_t to;
        size_t kept;
    } rows[] = {{10, 10}, {100, 100}, {1000, 100}};
    for (const auto& row : rows) {
        auto* block = static_cast<unsigned char*>(PDF_Expat_Callback__Malloc(100, memory));
        ASSERT_NE(nullptr, block);
        // The bytes run from 1 to 100, so none is zero and cleared memory cannot pass for copied
        // contents.
        for (size_t i = 0; i < 100; ++i) block[i] = static_cast<unsigned char>(i + 1);
        auto* moved =
            static_cast<unsigned char*>(PDF_Expat_Callback__Realloc(block, row.to, memory));
        ASSERT_NE(nullptr, moved);
        EXPECT_NE(block, moved);  // always moves
        for (size_t i = 0; i < row.kept; ++i) ASSERT_EQ(i + 1, moved[i]) << row.to;
        // A successful reallocation has already given up the old block, so only the moved one is
        // freed here.
        PDF_Expat_Callback__Free(moved, memory);
    }
    // With no old block, reallocation acts as a plain allocation.
    void* fresh = PDF_Expat_Callback__Realloc(nullptr, 32, memory);
    EXPECT_NE(nullptr, fresh);
    PDF_Expat_Callback__Free(fresh, memory);
}

TEST_F(PdfTest, FailedExpatReallocLeavesTheOldBlockUsable) {
    auto* block = static_cast<unsigned char*>(PDF_Expat_Callback__Malloc(64, memory));
    ASSERT_NE(nullptr, block);
    std::memset(block, 0x5A, 64);
    // Size zero is refused and does not count as a request to free: the block is still read,
    // written and freed below.
    for (size_t size : {size_t{0}, PDF_EXPAT_MAX_BLOCK + 1})
        EXPECT_EQ(nullptr, PDF_Expat_Callback__Realloc(block, size, memory));
    // Makes the next allocator request fail, so this refusal comes from the allocator and not from
    // the size check.
    allocator.failAt = allocator.calls + 1;
    EXPECT_EQ(nullptr, PDF_Expat_Callback__Realloc(block, 128, memory));
    for (size_t i = 0; i < 64; ++i) ASSERT_EQ(0x5A, block[i]);
    block[0] = 1;
    PDF_Expat_Callback__Free(block, memory);
}

namespace {

struct Collected {
    std::string elements;
    std::string text;
};

void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char**) {
    static_cast<Collected*>(user)->elements += std::string(name) + ";";
}
// Expat passes text without a terminating NUL and may split one run over several calls, so the
// handler appends by length.
void XMLCALL OnText(void* user, const XML_Char* text, int length) {
    static_cast<Collected*>(user)->text.append(text, static_cast<size_t>(length));
}

}  // namespace

TEST_F(PdfTest, ExpatParserRunsOnTheLibraryAllocator) {
    size_t before = allocator.calls;
    XML_Parser parser = PDF_Expat_Parser_New(memory);
    ASSERT_NE(nullptr, parser);
    // The parser's own structures must already come from the library allocator, before any input
    // is parsed.
    EXPECT_GT(allocator.calls, before);
    Collected collected;
    XML_SetUserData(parser, &collected);
    XML_SetElementHandler(parser, OnStart, nullptr);
    XML_SetCharacterDataHandler(parser, OnText);
    std::string xml = "<outline><item title='a'>first</item><item>" + std::string(5000, 'x') +
                      "</item></outline>";
    EXPECT_EQ(XML_STATUS_OK,
              PDF_Expat_Parse(parser, memory, xml.data(), static_cast<int>(xml.size()), 1));
    EXPECT_EQ("outline;item;item;", collected.elements);
    EXPECT_EQ("first" + std::string(5000, 'x'), collected.text);
    PDF_Expat_Parser_Delete(parser, memory);
    // TearDown checks that every block went back.
}

TEST_F(PdfTest, ExpatParserLoadsNoExternalEntity) {
    XML_Parser parser = PDF_Expat_Parser_New(memory);
    ASSERT_NE(nullptr, parser);
    Collected collected;
    XML_SetUserData(parser, &collected);
    XML_SetCharacterDataHandler(parser, OnText);
    std::string xml = "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>";
    PDF_Expat_Parse(parser, memory, xml.data(), static_cast<int>(xml.size()), 1);
    // If the entity were loaded, the file's text would arrive through OnText. The parse status is
    // left open, since only the collected text matters here.
    EXPECT_EQ(std::string::npos, collected.text.find("root:"));
    PDF_Expat_Parser_Delete(parser, memory);
}

TEST_F(PdfTest, ExpatParserCreationSurvivesAllocationFailure) {
    allocator.failAt = allocator.calls + 1;
    XML_Parser parser = PDF_Expat_Parser_New(memory);
    // Creation may fail or succeed here; what counts is that neither outcome leaves a block
    // behind.
    if (parser) PDF_Expat_Parser_Delete(parser, memory);
    EXPECT_EQ(nullptr, PDF_Expat_Parser_New(nullptr));
}
