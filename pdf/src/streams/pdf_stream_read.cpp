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

enum class Search { kFound, kNone, kGivenUp };

// What the end searches in one source have read. A search the last one cannot
// serve scans again (objects read in an order that leaves streams no keyword
// follows between the searches), so a file of many such streams could cost
// their number times its size; once the searches have read four times as far
// as they reached, the rest are given up. A search is charged the bytes it
// looked at, up to the end of the keyword it found, so that any number of
// streams each searched once stays within it.
struct ScanBudget {
    uint64_t serial = 0;    // 0: none yet
    uint64_t scanned = 0;   // bytes looked at by the searches
    uint64_t furthest = 0;  // the furthest offset a search reached
    bool spent() const { return scanned > 4 * furthest + (uint64_t{1} << 20); }
    void charge(uint64_t at, uint64_t count) {
        scanned += count;
        if (at + count > furthest) furthest = at + count;
    }
};

ScanBudget& BudgetOf(PDF_Read_Data_S* source) {
    thread_local ScanBudget budget;
    if (budget.serial != source->serial) budget = ScanBudget{source->serial, 0, 0};
    return budget;
}

// The offset of the first "endstream" or "endobj" at or after `from`, and
// which of them it is, looking only at keywords that start before `limit`;
// kNone when none does (the source ends first, at *end, or `limit` is reached).
// Reads start small and grow, so that the short data of most streams costs
// about its own size, and a long run still few reads.
Search ScanForEnd(PDF_Read_Data_S* source, uint64_t from, uint64_t limit, uint64_t* found,
                  bool* endstream, uint64_t* end) {
    constexpr size_t kFirstChunk = 64, kChunk = 8192, kOverlap = 8;
    unsigned char chunk[kChunk];
    ScanBudget& budget = BudgetOf(source);
    size_t size = kFirstChunk;
    for (uint64_t at = from; at < limit; size = size < kChunk / 2 ? 2 * size : kChunk) {
        if (budget.spent()) return Search::kGivenUp;
        const size_t want =
            limit - at < size - kOverlap ? static_cast<size_t>(limit - at) + kOverlap : size;
        size_t got = PDF_Read_Data_Array(source, chunk, at, want);
        *end = at + got;
        for (size_t i = 0; i + 6 <= got && at + i < limit; ++i) {
            if (chunk[i] != 'e' || chunk[i + 1] != 'n' || chunk[i + 2] != 'd') continue;
            *endstream = i + 9 <= got && std::memcmp(chunk + i, "endstream", 9) == 0;
            if (*endstream || std::memcmp(chunk + i, "endobj", 6) == 0) {
                *found = at + i;
                budget.charge(at, i + (*endstream ? 9 : 6));
                return Search::kFound;
            }
        }
        if (got < want) {
            budget.charge(at, got);
            return Search::kNone;
        }
        // The overlap is looked at again by the next read.
        budget.charge(at, want - kOverlap);
        at += want - kOverlap;
    }
    return Search::kNone;
}

// The last search of this thread: the first keyword at or after `from` in the
// source of that serial, or where the source ended without one. Streams whose
// data no keyword follows would each scan to the end of the file; with this,
// searches made in the order of the file, or against it, read it about once.
struct EndSearch {
    uint64_t serial = 0;  // 0: none yet
    uint64_t from = 0;
    bool found = false;
    uint64_t at = 0;  // the keyword, or where the source ended
    bool endstream = false;
};

EndSearch& LastEndSearch() {
    thread_local EndSearch last;
    return last;
}

// Whether the source still holds what the search found there: its keyword, or
// its end.
bool StillHolds(PDF_Read_Data_S* source, const EndSearch& search) {
    unsigned char bytes[9];
    const size_t size = search.endstream ? 9 : 6;
    if (search.found)
        return PDF_Read_Data_Array(source, bytes, search.at, size) == size &&
               std::memcmp(bytes, search.endstream ? "endstream" : "endobj", size) == 0;
    return (search.at == 0 || PDF_Read_Data_Array(source, bytes, search.at - 1, 1) == 1) &&
           PDF_Read_Data_Array(source, bytes, search.at, 1) == 0;
}

// The offset of the first "endstream" or "endobj" at or after `from`, and
// which of them it is; kNone when the source ends first, kGivenUp when the
// searches in this source have read too much.
Search FindEnd(PDF_Read_Data_S* source, uint64_t from, uint64_t* found, bool* endstream) {
    EndSearch& last = LastEndSearch();
    const bool known = last.serial == source->serial && from <= last.at && StillHolds(source, last);
    EndSearch now{source->serial, from, false, 0, false};
    if (known && from >= last.from) {
        now = last;
    } else {
        // Before the last search's start only the bytes up to it are new.
        uint64_t scanned = 0;
        const Search search = ScanForEnd(source, from, known ? last.from : UINT64_MAX, &now.at,
                                         &now.endstream, &scanned);
        if (search == Search::kGivenUp) return search;
        now.found = search == Search::kFound;
        if (!now.found && known)
            now = EndSearch{source->serial, from, last.found, last.at, last.endstream};
        else if (!now.found)
            now.at = scanned;
    }
    last = now;
    *found = now.at;
    *endstream = now.endstream;
    return now.found ? Search::kFound : Search::kNone;
}

// Told once per refusal, so the object's reader adds no vaguer sentence after it.
size_t& RefusalsTold() {
    thread_local size_t count = 0;
    return count;
}

// Refuses the stream whose end was not searched for: false.
bool TellGivenUp(PDF_Context_S* context, long code, uint64_t dataOffset) {
    ++RefusalsTold();
    PDF_Message_Set(context->message, code, PDF_SEVERITY_ERROR,
                    "The search for the end of the stream at offset %llu was given up: the "
                    "searches in this file have read it four times over.",
                    static_cast<unsigned long long>(dataOffset));
    return false;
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
    const Search search = FindEnd(source, dataOffset, &end, &endstream);
    if (search == Search::kGivenUp) return TellGivenUp(context, PDF_ERR_SHORT_DATA, dataOffset);
    const bool found = search == Search::kFound;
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

// Why a stream's Length gives no byte count, for the repair's words.
const char* UnusableLength(PDF_Dictionary_S* dictionary) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(dictionary, "Length");
    if (!value) return "has no Length";
    const int32_t kind = PDF_Data_Object__Type_Follow(value);
    if (PDF_Data_Object__Type(value) == PDF_DATA_REFERENCE &&
        (kind == PDF_DATA_NONE || kind == PDF_DATA_NULL))
        return "has a Length that refers to no object";
    return "has a Length that is no byte count";
}

// Data without a usable Length ends where "endstream" (or "endobj") is found,
// from repair level 3 on, and Length is set to what it holds; data that no
// keyword follows cannot be delimited and is refused. False when refused.
bool DelimitWithoutLength(PDF_Context_S* context, PDF_Read_Data_S* source,
                          PDF_Dictionary_S* dictionary, uint64_t dataOffset, uint64_t* dataLength) {
    const char* cause = UnusableLength(dictionary);
    uint64_t end = 0;
    bool endstream = false;
    const Search search = FindEnd(source, dataOffset, &end, &endstream);
    if (search == Search::kGivenUp) return TellGivenUp(context, PDF_ERR_BAD_LENGTH, dataOffset);
    if (search == Search::kNone) {
        ++RefusalsTold();
        PDF_Message_Set(context->message, PDF_ERR_BAD_LENGTH, PDF_SEVERITY_ERROR,
                        "The stream at offset %llu %s, and no endstream follows its data.",
                        static_cast<unsigned long long>(dataOffset), cause);
        return false;
    }
    *dataLength = LengthBefore(source, dataOffset, end);
    PDF_Message_Set(context->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                    "The stream at offset %llu %s; its data ends after %llu bytes, where %s "
                    "follows.",
                    static_cast<unsigned long long>(dataOffset), cause,
                    static_cast<unsigned long long>(*dataLength),
                    endstream ? "endstream" : "endobj");
    return PDF_Dictionary__Add_Number(dictionary, context, "Length", 0,
                                      static_cast<double>(*dataLength)) == PDF_OK;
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
    else if (endOfLine > 0 && lengthFound <= 0 && context->repairLevel > 2 &&
             DelimitWithoutLength(context, source, read, dataOffset, &dataLength))
        lengthFound = 1;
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
