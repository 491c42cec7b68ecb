// Reading a dictionary: keys and values in order, null entries dropped, a
// repeated key keeping its last value; damaged entries skipped from repair level 2.
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_context.h"
#include "support/pdf_depth_guard.h"
#include "support/pdf_read_data.h"

namespace {

// True when `>>` follows (after comments and whitespace); `consumed` then covers it.
bool AtEnd(PDF_Read_Data_S* source, uint64_t offset, long* consumed) {
    unsigned char byte = 0;
    long skipped = PDF_Read_Skip_Comment_And_Whitespace(source, offset, &byte);
    if (skipped <= 0 || byte != '>') return false;
    if (PDF_Read_Data_Array(source, &byte, offset + static_cast<uint64_t>(skipped), 1) != 1 ||
        byte != '>')
        return false;
    *consumed = skipped + 1;
    return true;
}

// Skips single tokens up to the next key or the end; -1 when the data ends first.
// A lone `>` (the tail of a damaged hex string, or a stray byte) is skipped as
// well: stopping there would leave neither a key nor `>>`, failing the repair.
long SkipDamage(PDF_Read_Data_S* source, uint64_t offset) {
    long count = 0;
    for (;;) {
        unsigned char byte = 0;
        long skipped = PDF_Read_Skip_Comment_And_Whitespace(
            source, offset + static_cast<uint64_t>(count), &byte);
        if (skipped <= 0) return -1;
        long at = count + skipped - 1;
        if (byte == '/') return at;
        unsigned char next = 0;
        if (byte == '>' &&
            PDF_Read_Data_Array(source, &next, offset + static_cast<uint64_t>(at) + 1, 1) == 1 &&
            next == '>')
            return at;
        count += skipped;  // always advances by at least the stray byte
    }
}

// Reads one entry at `offset` into the dictionary. Returns the bytes consumed,
// 0 for a failure that ends the read.
long ReadEntry(PDF_Dictionary_S* dictionary, PDF_Context_S* context, PDF_Read_Data_S* source,
               uint64_t offset) {
    PDF_Name_S* key = nullptr;
    long keyLength = PDF_Name__New_Read(&key, context, source, offset);
    if (keyLength <= 0) {
        // A stray token where a key belongs (`/X 1 0 R 0 R`): skipped up to the next key.
        if (context->repairLevel < PDF_REPAIR_SKIP_DAMAGE) return 0;
        long skipped = SkipDamage(source, offset);
        return skipped > 0 ? skipped : 0;
    }
    PDF_Data_Object_S* value = nullptr;
    const size_t depthRefusals = PdfDepthGuard::refusals();
    long valueLength = PDF_Data_Object__New_Read(&value, context, source,
                                                 offset + static_cast<uint64_t>(keyLength));
    if (valueLength <= 0) {
        PDF_Name__Delete(&key, context);
        // A malformed number reads as null, which is no entry.
        long malformed =
            PdfNumberSkipMalformed(context, source, offset + static_cast<uint64_t>(keyLength));
        if (malformed > 0) return keyLength + malformed;
        // Nesting beyond the depth bound is no damage to step over: resuming
        // at a key inside it would descend to the bound again at every level.
        if (PdfDepthGuard::refusals() != depthRefusals) return 0;
        if (context->repairLevel < PDF_REPAIR_SKIP_DAMAGE) return 0;
        long skipped = SkipDamage(source, offset + static_cast<uint64_t>(keyLength));
        return skipped >= 0 ? keyLength + skipped : 0;
    }
    // An entry whose value is null is the same as no entry.
    if (PDF_Data_Object__Type(value) == PDF_DATA_NULL ||
        PDF_Dictionary__Add_Entry(dictionary, context, key, value) != PDF_OK) {
        bool dropped = PDF_Data_Object__Type(value) == PDF_DATA_NULL;
        PDF_Name__Delete(&key, context);
        PDF_Data_Object__Delete(&value, context, PDF_DELETE_RELEASE);
        if (!dropped) return 0;
    }
    return keyLength + valueLength;
}

}  // namespace

long PDF_Dictionary__New_Read(PDF_Dictionary_S** out, PDF_Context_S* context,
                              PDF_Read_Data_S* source, uint64_t offset) {
    if (!out || !context || !source) return 0;
    *out = nullptr;
    unsigned char bytes[2] = {};
    long count = PDF_Read_Skip_Comment_And_Whitespace(source, offset, bytes);
    if (count <= 0 || bytes[0] != '<') return 0;
    if (PDF_Read_Data_Array(source, bytes + 1, offset + static_cast<uint64_t>(count), 1) != 1 ||
        bytes[1] != '<')
        return 0;
    ++count;
    PDF_Dictionary_S* dictionary = nullptr;
    if (PDF_Dictionary__New(&dictionary, context) != PDF_OK) return 0;
    long end = 0;
    while (!AtEnd(source, offset + static_cast<uint64_t>(count), &end)) {
        long entry = ReadEntry(dictionary, context, source, offset + static_cast<uint64_t>(count));
        if (entry <= 0) {
            PDF_Dictionary__Delete(&dictionary, context, PDF_DELETE_RELEASE);
            return 0;
        }
        count += entry;
    }
    *out = dictionary;
    return count + end;
}
