// Building the ToUnicode CMap streams from their templates.
#include "text/pdf_to_unicode.h"

#include <cstdio>
#include <cstring>

#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"

// Builds ToUnicode CMap text from fixed pieces and a list of code ranges, and registers it in a
// file as a stream object. Creation checks the ranges, computes the exact text length, writes into
// a buffer of that size and hands the buffer to a new stream. A single range over all two-byte
// codes selects the two-byte pieces, and other lists use the one-byte pieces. The length
// calculation and the writer must change together, because a difference of one byte makes creation
// fail. The Latin and identity maps are fixed range lists passed through the same path.
const char g_pcHeaderUnicodeMap[] =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n";
const char g_pcDictUnicodeMap[] =
    "/CIDSystemInfo [ null ] def\n/CMapName /KV_Latin_XA def\n/CMapType 2 def\n";
const char g_pcRangeUnicodeMap[] = "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
const char g_pcDictUTF16Map[] =
    "/CIDSystemInfo <<\n/Registry (Adobe)\n/Ordering (UCS)\n/Supplement 0\n>> def\n"
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n";
const char g_pcRangeUTF16Map[] = "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
// The two closing "end" operators match the two "begin" operators of the header text.
const char g_pcTrailerUnicodeMap[] =
    "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";

namespace {

// A CMap allows at most 100 entries in one bfrange block, so 255 ranges are written as blocks of
// 100, 100 and 55.
constexpr uint64_t kRangesPerBlock = 100;
// Keeps the Unicode value at four hexadecimal digits, which the fixed line lengths in TextLength
// count on.
constexpr uint32_t kMaxUnicode = 0xFFFE;
constexpr const char* kFailed = "UnicodeMap creation failed!";

bool IsIdentity(uint64_t count, const PDF_ToUnicode_Range_S* ranges) {
    // The count is tested first, so ranges[0] is read only when there is exactly one range.
    return count == 1 && ranges[0].firstCode == 0 && ranges[0].lastCode == 0xFFFF;
}

// Chooses between two and four digits per code. TextLength and RangeLine both ask it, so the
// counted and the written width agree.
bool OneByte(const PDF_ToUnicode_Range_S& range) {
    return range.firstCode < 256 && range.lastCode < 256;
}

// The cause of a range the map cannot carry, null when it is fine.
const char* RangeFault(const PDF_ToUnicode_Range_S& range, bool identity) {
    if (range.firstUnicode > kMaxUnicode) return "Unicode value above FFFE";
    if (range.lastCode < range.firstCode) return "range ends before it starts";
    // A one-byte code space cannot hold a two-byte code.
    if (!identity && !OneByte(range)) return "code above FF in a one-byte map";
    return nullptr;
}

// The exact length of the text; at most 255 ranges keep it far from overflow.
uint64_t TextLength(uint64_t count, const PDF_ToUnicode_Range_S* ranges, bool identity) {
    uint64_t length = std::strlen(g_pcHeaderUnicodeMap) + std::strlen(g_pcTrailerUnicodeMap);
    length += identity ? std::strlen(g_pcDictUTF16Map) + std::strlen(g_pcRangeUTF16Map)
                       : std::strlen(g_pcDictUnicodeMap) + std::strlen(g_pcRangeUnicodeMap);
    for (uint64_t first = 0; first < count; first += kRangesPerBlock) {
        uint64_t size = count - first < kRangesPerBlock ? count - first : kRangesPerBlock;
        // The digit count has to equal what "%ld" prints for the block size in WriteMap.
        length += PdfMiscDecimalDigits(size) + std::strlen(" beginbfrange\n") +
                  std::strlen("endbfrange\n");
    }
    // "<30> <6F> <0100>" and its newline are 17 characters; with four-digit codes, as in "<0000>
    // <FFFF> <0000>", they are 21.
    for (uint64_t i = 0; i < count; ++i) length += OneByte(ranges[i]) ? 17u : 21u;
    return length;
}

// Appends into a buffer of known capacity; refuses, rather than writes past
// its end, text that does not fit.
struct Text {
    char* buffer;
    uint64_t capacity;
    uint64_t used = 0;
    bool overflow = false;

    void add(const char* text, size_t length) {
        // `used` never exceeds capacity, so the subtraction cannot wrap, as adding the two lengths
        // might. Once set, overflow also refuses later pieces that would fit, so no text follows a
        // gap.
        if (overflow || length > capacity - used) {
            overflow = true;
            return;
        }
        std::memcpy(buffer + used, text, length);
        used += length;
    }
    void add(const char* text) { add(text, std::strlen(text)); }
    void RangeLine(const PDF_ToUnicode_Range_S& range) {
        // The longest line is 21 characters plus the terminator.
        char line[32];
        int n = OneByte(range) ? std::snprintf(line, sizeof line, "<%02X> <%02X> <%04lX>\n",
                                               unsigned{range.firstCode}, unsigned{range.lastCode},
                                               static_cast<unsigned long>(range.firstUnicode))
                               : std::snprintf(line, sizeof line, "<%04X> <%04X> <%04lX>\n",
                                               unsigned{range.firstCode}, unsigned{range.lastCode},
                                               static_cast<unsigned long>(range.firstUnicode));
        // A failed format adds nothing, and the missing bytes then show up in BuildStream's length
        // check.
        add(line, n > 0 ? static_cast<size_t>(n) : 0);
    }
};

// Emits the same pieces that TextLength counts, in CMap order: header, dictionary, code space,
// range blocks, trailer.
void WriteMap(Text* text, uint64_t count, const PDF_ToUnicode_Range_S* ranges, bool identity) {
    text->add(g_pcHeaderUnicodeMap);
    text->add(identity ? g_pcDictUTF16Map : g_pcDictUnicodeMap);
    text->add(identity ? g_pcRangeUTF16Map : g_pcRangeUnicodeMap);
    for (uint64_t first = 0; first < count; first += kRangesPerBlock) {
        uint64_t size = count - first < kRangesPerBlock ? count - first : kRangesPerBlock;
        char line[32];
        int n = std::snprintf(line, sizeof line, "%ld beginbfrange\n", static_cast<long>(size));
        text->add(line, n > 0 ? static_cast<size_t>(n) : 0);
        for (uint64_t i = first; i < first + size; ++i) text->RangeLine(ranges[i]);
        text->add("endbfrange\n");
    }
    text->add(g_pcTrailerUnicodeMap);
}

// Records the message in the file and returns the status unchanged, so callers can report and
// leave in one statement.
long Failed(PDF_File_S* file, long status, const char* cause) {
    if (cause)
        PDF_Message_Set(file->message, status, PDF_SEVERITY_ERROR, "%s (%s)", kFailed, cause);
    else
        PDF_Message_Set(file->message, status, PDF_SEVERITY_ERROR, "%s", kFailed);
    return status;
}

long BuildStream(PDF_Stream_S** out, PDF_File_S* file, uint64_t count,
                 const PDF_ToUnicode_Range_S* ranges, bool identity) {
    uint64_t length = TextLength(count, ranges, identity);
    auto* buffer = static_cast<char*>(PDF_Memory_Alloc(file->memory, length));
    if (!buffer) return PDF_ERR_OUT_OF_MEMORY;
    Text text{buffer, length};
    WriteMap(&text, count, ranges, identity);
    // The whole buffer becomes the stream's data, so a short text would leave unwritten bytes at
    // its end. No terminating zero is counted or stored.
    if (text.overflow || text.used != length) {
        PDF_Memory_Free(file->memory, &buffer);
        return PDF_ERR_TOUNICODE_TEXT;
    }
    // Made only once the text is complete, so the earlier failures have just the buffer to free.
    long status = PDF_Stream__New_Empty(out, file);
    if (status != PDF_OK) {
        PDF_Memory_Free(file->memory, &buffer);
        return status;
    }
    // The stream owns the buffer from here on, also when setting Length fails.
    status = PdfStreamAdoptData(*out, reinterpret_cast<unsigned char*>(buffer), length);
    // Deletes the stream alone; freeing the buffer here too would release it twice.
    if (status != PDF_OK) PDF_Stream__Delete(out, PDF_DELETE_RELEASE);
    return status;
}

}  // namespace

long PDF_ToUnicode_Map__Create_Object(PDF_Object_S** out, PDF_File_S* file, uint64_t count,
                                      const PDF_ToUnicode_Range_S* ranges) {
    if (!out) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    // Without a file there is nowhere to record a message, so only the status is returned.
    if (!file) return PDF_ERR_ARGUMENT;
    if (count > PDF_TOUNICODE_MAX_RANGES)
        return Failed(file, PDF_ERR_ARGUMENT, "more than 255 entries");
    if (count == 0 || !ranges) return Failed(file, PDF_ERR_ARGUMENT, "no ranges");
    bool identity = IsIdentity(count, ranges);
    // Every range is checked before anything is allocated, and the first faulty one names the
    // cause in the message.
    for (uint64_t i = 0; i < count; ++i)
        if (const char* cause = RangeFault(ranges[i], identity))
            return Failed(file, PDF_ERR_ARGUMENT, cause);
    PDF_Stream_S* stream = nullptr;
    long status = BuildStream(&stream, file, count, ranges, identity);
    if (status == PDF_OK)
        status = PdfXrefTrailerRegisterData(file, PDF_DATA_STREAM, stream, PDF_OBJECT_STREAM, out);
    return status == PDF_OK ? PDF_OK : Failed(file, status, nullptr);
}

long PDF_ToUnicode_Map__Create_Latin_Extended_A(PDF_Object_S** out, PDF_File_S* file) {
    // The five ranges cover codes 00 to FF without gap or overlap. Codes 30 to 6F give U+0100 to
    // U+013F and B0 to EF give U+0140 to U+017F, so code 35 means U+0105; the remaining codes map
    // to themselves.
    static constexpr PDF_ToUnicode_Range_S kRanges[] = {{0x00, 0x2F, 0x0000},
                                                        {0x30, 0x6F, 0x0100},
                                                        {0x70, 0xAF, 0x0070},
                                                        {0xB0, 0xEF, 0x0140},
                                                        {0xF0, 0xFF, 0x00F0}};
    return PDF_ToUnicode_Map__Create_Object(out, file, 5, kRanges);
}

long PDF_ToUnicode_Map__Create_Identity(PDF_Object_S** out, PDF_File_S* file) {
    // Exactly the range IsIdentity looks for, which lets its codes above FF pass RangeFault.
    static constexpr PDF_ToUnicode_Range_S kRange = {0x0000, 0xFFFF, 0x0000};
    return PDF_ToUnicode_Map__Create_Object(out, file, 1, &kRange);
}
