// Parsing a dictionary that may be followed by stream data.
#include <cstring>

#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"

namespace {

// Bytes of the end-of-line after "stream" at `at`: LF, CR LF or a lone CR
// (a single blank before it from repair level 2 on); 0 for anything else.
long ReadEndOfLine(PDF_Read_Data_S* source, uint64_t at, int8_t repairLevel) {
    unsigned char byte = 0;
    long count = 0;
    if (PDF_Read_Data_Array(source, &byte, at, 1) != 1) return 0;
    if (byte == ' ' && repairLevel > 1) {
        ++count;
        if (PDF_Read_Data_Array(source, &byte, at + 1, 1) != 1) return 0;
    }
    if (byte == '\n') return count + 1;
    if (byte != '\r') return 0;
    unsigned char after = 0;
    bool lineFeed =
        PDF_Read_Data_Array(source, &after, at + static_cast<uint64_t>(count) + 1, 1) == 1 &&
        after == '\n';
    return count + (lineFeed ? 2 : 1);
}

long StreamLength(PDF_Dictionary_S* dictionary, uint64_t* length) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(dictionary, "Length");
    if (!value) return 0;
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NUMBER));
    if (!number) return PDF_ERR_BAD_LENGTH;
    double v = PDF_Number__Get_Floating(number);
    if (!(v >= 0) || v > 9.0e18 || v != static_cast<double>(static_cast<uint64_t>(v)))
        return PDF_ERR_BAD_LENGTH;
    *length = static_cast<uint64_t>(v);
    return 1;
}

bool IsWhitespace(unsigned char c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

enum class After { kKeyword, kSourceEnds, kOther };

// What follows data that ends at `at`: "endstream" (or "endobj", the stream's
// own keyword lost) after blanks, the end of the source, or anything else.
After WhatFollows(PDF_Read_Data_S* source, uint64_t at) {
    constexpr size_t kPeek = 64;
    unsigned char bytes[kPeek];
    size_t got = PDF_Read_Data_Array(source, bytes, at, kPeek);
    size_t i = 0;
    while (i < got && IsWhitespace(bytes[i])) ++i;
    if (i == got) return got < kPeek ? After::kSourceEnds : After::kOther;
    if ((got - i >= 9 && std::memcmp(bytes + i, "endstream", 9) == 0) ||
        (got - i >= 6 && std::memcmp(bytes + i, "endobj", 6) == 0))
        return After::kKeyword;
    return After::kOther;
}

// The offset of the first "endstream" or "endobj" at or after `from`, and
// which of them it is; false when the source ends first.
bool FindEnd(PDF_Read_Data_S* source, uint64_t from, uint64_t* found, bool* endstream) {
    constexpr size_t kChunk = 8192, kOverlap = 8;
    unsigned char chunk[kChunk];
    for (uint64_t at = from;;) {
        size_t got = PDF_Read_Data_Array(source, chunk, at, kChunk);
        for (size_t i = 0; i + 6 <= got; ++i) {
            if (chunk[i] != 'e' || chunk[i + 1] != 'n' || chunk[i + 2] != 'd') continue;
            *endstream = i + 9 <= got && std::memcmp(chunk + i, "endstream", 9) == 0;
            if (*endstream || std::memcmp(chunk + i, "endobj", 6) == 0) {
                *found = at + i;
                return true;
            }
        }
        if (got < kChunk) return false;
        at += kChunk - kOverlap;
    }
}

// The data's true length when it ends at `end`: one end-of-line before the
// keyword belongs to the keyword.
uint64_t LengthBefore(PDF_Read_Data_S* source, uint64_t dataOffset, uint64_t end) {
    unsigned char last[2] = {0, 0};
    if (end - dataOffset >= 2) PDF_Read_Data_Array(source, last, end - 2, 2);
    if (end - dataOffset == 1) PDF_Read_Data_Array(source, last + 1, end - 1, 1);
    if (last[1] == '\n')
        end -= last[0] == '\r' ? 2 : 1;
    else if (last[1] == '\r')
        end -= 1;
    return end - dataOffset;
}

// Told once per refusal, so the object's reader adds no vaguer sentence after it.
size_t& RefusalsTold() {
    thread_local size_t count = 0;
    return count;
}

// Data whose Length is not followed by "endstream" ends where the keyword is,
// from repair level 3 on (Length is set to what the data holds). Its Length
// stands where only "endobj" follows it (the keyword itself was lost) and
// where the source ends within it, for the load to judge. Anything else is
// refused: written with its Length, the stream would lose its end or take
// bytes of what follows. False when refused.
bool SettleLength(PDF_Context_S* context, PDF_Read_Data_S* source, PDF_Dictionary_S* dictionary,
                  uint64_t dataOffset, uint64_t* dataLength) {
    const bool fits = *dataLength <= UINT64_MAX - dataOffset;
    const After after = fits ? WhatFollows(source, dataOffset + *dataLength) : After::kSourceEnds;
    if (after == After::kKeyword) return true;
    uint64_t end = 0;
    bool endstream = false;
    const bool found = FindEnd(source, dataOffset, &end, &endstream);
    if (found && !endstream && fits && dataOffset + *dataLength <= end) return true;
    if (found && context->repairLevel > 2) {
        uint64_t length = LengthBefore(source, dataOffset, end);
        PDF_Message_Set(context->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "The data of the stream at offset %llu ends after %llu bytes, not after "
                        "its Length %llu.",
                        static_cast<unsigned long long>(dataOffset),
                        static_cast<unsigned long long>(length),
                        static_cast<unsigned long long>(*dataLength));
        *dataLength = length;
        return PDF_Dictionary__Add_Number(dictionary, context, "Length", 0,
                                          static_cast<double>(length)) == PDF_OK;
    }
    if (!found && after == After::kSourceEnds) return true;
    ++RefusalsTold();
    PDF_Message_Set(context->message, PDF_ERR_SHORT_DATA, PDF_SEVERITY_ERROR,
                    found ? "The data of the stream at offset %llu is not followed by endstream "
                            "after its Length %llu."
                          : "The data of the stream at offset %llu does not end after its Length "
                            "%llu, and no endstream follows it.",
                    static_cast<unsigned long long>(dataOffset),
                    static_cast<unsigned long long>(*dataLength));
    return false;
}

}  // namespace

size_t PdfStreamRefusalsTold() { return RefusalsTold(); }

long PDF_Stream_Or_Dictionary__New_Read(PDF_Stream_S** stream, PDF_Dictionary_S** dictionary,
                                        PDF_Context_S* context, PDF_Read_Data_S* source,
                                        uint64_t offset) {
    if (!stream || !dictionary || !context || !source) return 0;
    *stream = nullptr;
    *dictionary = nullptr;
    PDF_Dictionary_S* read = nullptr;
    long count = PDF_Dictionary__New_Read(&read, context, source, offset);
    if (count <= 0) return 0;
    unsigned char keyword[10];
    size_t length = sizeof keyword;
    uint64_t after = offset + static_cast<uint64_t>(count);
    long element = PDF_Read_Data_Element(source, keyword, &length, after);
    if (element <= 0 || length < 6 || std::memcmp(keyword, "stream", 6) != 0) {
        *dictionary = read;
        return count;
    }
    // The data begins after "stream" and its end-of-line.
    uint64_t keywordEnd = after + static_cast<uint64_t>(element) - length + 6;
    long endOfLine = ReadEndOfLine(source, keywordEnd, context->repairLevel);
    uint64_t dataLength = 0;
    long lengthFound = endOfLine > 0 ? StreamLength(read, &dataLength) : 0;
    const uint64_t dataOffset = keywordEnd + static_cast<uint64_t>(endOfLine);
    if (lengthFound > 0 && !SettleLength(context, source, read, dataOffset, &dataLength))
        lengthFound = 0;
    PDF_Stream_S* made = nullptr;
    if (lengthFound <= 0 || PDF_Stream__New_Empty(&made, context) != PDF_OK) {
        PDF_Dictionary__Delete(&read, context, PDF_DELETE_RELEASE);
        return lengthFound < 0 ? lengthFound : 0;
    }
    PDF_Dictionary__Delete(&made->dictionary, context, PDF_DELETE_RELEASE);
    made->dictionary = read;
    PDF_Read_Data_Add_Ref(source);
    made->source = source;
    made->dataOffset = dataOffset;
    made->dataLength = dataLength;
    *stream = made;
    return static_cast<long>(made->dataOffset - offset);
}
