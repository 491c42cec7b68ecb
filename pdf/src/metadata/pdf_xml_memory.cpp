// XML parser memory suite over the library allocator.
#include "metadata/pdf_xml_memory.h"

#include <cstring>

#include "support/pdf_memory.h"

namespace {

// A request for 100 bytes takes 108 from the allocator, and the parser is handed the address 8
// bytes in. HeaderOf undoes that shift.
constexpr size_t kHeader = sizeof(uint64_t);

// The allocator of the parser call in progress on this thread.
thread_local PDF_Memory_S* t_boundMemory = nullptr;

// The destructor restores the former binding, so a parser call nested in another on the same
// thread leaves the outer allocator in place.
class Binding {
  public:
    explicit Binding(PDF_Memory_S* memory) : previous(t_boundMemory) { t_boundMemory = memory; }
    ~Binding() { t_boundMemory = previous; }
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

  private:
    PDF_Memory_S* previous;
};

unsigned char* HeaderOf(void* block) { return static_cast<unsigned char*>(block) - kHeader; }

uint64_t SizeOf(void* block) {
    uint64_t size = 0;
    std::memcpy(&size, HeaderOf(block), kHeader);
    return size;
}

// Without a Binding in scope the allocator here is null, so allocation fails and BoundFree leaves
// the block alone.
void* BoundMalloc(size_t size) { return PDF_Expat_Callback__Malloc(size, t_boundMemory); }
void* BoundRealloc(void* block, size_t size) {
    return PDF_Expat_Callback__Realloc(block, size, t_boundMemory);
}
void BoundFree(void* block) { PDF_Expat_Callback__Free(block, t_boundMemory); }

const XML_Memory_Handling_Suite kSuite = {BoundMalloc, BoundRealloc, BoundFree};

}  // namespace

void* PDF_Expat_Callback__Malloc(size_t size, PDF_Memory_S* memory) {
    // With a 32-bit size_t the largest accepted size, 0xFFFFFFF7, plus the header is 0xFFFFFFFF,
    // so the sum cannot wrap.
    if (!memory || size == 0 || size > PDF_EXPAT_MAX_BLOCK) return nullptr;
    auto* raw = static_cast<unsigned char*>(PDF_Memory_Alloc(memory, size + kHeader));
    if (!raw) return nullptr;
    uint64_t recorded = size;
    std::memcpy(raw, &recorded, kHeader);
    return raw + kHeader;
}

void PDF_Expat_Callback__Free(void* block, PDF_Memory_S* memory) {
    if (!block || !memory) return;
    void* raw = HeaderOf(block);
    PDF_Memory_Free(memory, &raw);
}

void* PDF_Expat_Callback__Realloc(void* block, size_t size, PDF_Memory_S* memory) {
    if (!block) return PDF_Expat_Callback__Malloc(size, memory);
    // Size 0 fails here like an exhausted allocator: the result is null and the block is not
    // freed.
    void* moved = PDF_Expat_Callback__Malloc(size, memory);
    if (!moved) return nullptr;  // the old block stays valid
    uint64_t oldSize = SizeOf(block);
    // The smaller size bounds the copy: growing 100 to 200 copies 100 bytes, shrinking 200 to 50
    // copies 50.
    std::memcpy(moved, block, oldSize < size ? static_cast<size_t>(oldSize) : size);
    PDF_Expat_Callback__Free(block, memory);
    return moved;
}

XML_Parser PDF_Expat_Parser_New(PDF_Memory_S* memory) {
    if (!memory) return nullptr;
    Binding binding(memory);
    // Expat takes the parser's own structure from the suite too, so the binding must precede
    // creation.
    XML_Parser parser = XML_ParserCreate_MM(nullptr, &kSuite, nullptr);
    if (parser) XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    return parser;
}

XML_Parser PDF_Expat_Namespace_Parser_New(PDF_Memory_S* memory) {
    if (!memory) return nullptr;
    Binding binding(memory);
    // Expat reports a namespaced name as its URI, this separator and the local name.
    XML_Parser parser = XML_ParserCreate_MM(nullptr, &kSuite, "@");
    if (parser) XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    return parser;
}

enum XML_Status PDF_Expat_Parse(XML_Parser parser, PDF_Memory_S* memory, const char* bytes,
                                int length, int isFinal) {
    if (!parser || !memory) return XML_STATUS_ERROR;
    Binding binding(memory);
    return XML_Parse(parser, bytes, length, isFinal);
}

void PDF_Expat_Parser_Delete(XML_Parser parser, PDF_Memory_S* memory) {
    if (!parser) return;
    // XML_ParserFree returns its blocks through BoundFree, so `memory` must be the allocator the
    // parser was created with.
    Binding binding(memory);
    XML_ParserFree(parser);
}
