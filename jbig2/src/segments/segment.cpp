/*
 * Builds JBIG2 segments, moves their data and keeps their header fields. A segment starts with an
 * empty location and a block store in memory; data is then either put in through the store
 * functions, or the store is swapped for one backed by the source at the segment's location. Field
 * access goes through two big-endian helpers down to the bulk read and store functions, which turn
 * a partial transfer into an error. The number of links must be set before the links themselves,
 * and an unknown data length must be resolved before the cut-short check.
 */
#include "segments/segment.h"

#include <cstring>

#include "segments/region_fields.h"
#include "segments/symbol_dict.h"

namespace {

// Also the size of a stack buffer in JB2_Segment_Write_Data, so raising it costs stack there.
constexpr uint64_t kCopyChunk = 4096;

// Gives back the three parallel arrays but not the segments they point to, since those links are
// borrowed. Setting the count to 0 makes the index checks of the link functions refuse access
// afterwards.
long releaseReferredArrays(JB2_Segment_S* s) {
    long status = JB2_OK;
    if (s->referredRetain) status = JB2_Memory_Release(s->memory, &s->referredRetain);
    if (s->referredNumbers) JB2_Memory_Release(s->memory, &s->referredNumbers);
    if (s->referred) JB2_Memory_Release(s->memory, &s->referred);
    s->referredCount = 0;
    return status;
}

// The type decides ownership: a symbol dictionary's private part is an object the segment must
// delete, while other types' private part is only cleared. It needs s->memory, so it has to run
// before the segment gives that up.
long releasePrivate(JB2_Segment_S* s) {
    if (s->type == JB2_SEGMENT_SYMBOL_DICTIONARY && s->privatePart) {
        auto* dictionary = static_cast<JB2_Symbol_Dict_S*>(s->privatePart);
        s->privatePart = nullptr;
        return JB2_Symbol_Dict_Delete(&dictionary, s->memory);
    }
    s->privatePart = nullptr;
    return JB2_OK;
}

}  // namespace

// Relies on s->type being set already and does nothing for types other than symbol dictionaries.
// The private part is assigned only on success, so a failed call leaves nothing for
// JB2_Segment_Delete to release twice.
long JB2_Segment_Create_Private_Part(JB2_Segment_S* s, JB2_Message_S* sink) {
    if (s->type != JB2_SEGMENT_SYMBOL_DICTIONARY) return JB2_OK;
    JB2_Symbol_Dict_S* dictionary = nullptr;
    long status = JB2_Symbol_Dict_New(&dictionary, s->memory, s, sink);
    if (status == JB2_OK) s->privatePart = dictionary;
    return status;
}

// An empty segment of any type byte; the header reader fills it in.
long JB2_Segment_New_Blank(JB2_Segment_S** segment, JB2_Memory_S* memory, JB2_Message_S* sink) {
    *segment = nullptr;
    auto* s = static_cast<JB2_Segment_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Segment_S)));
    if (!s) {
        JB2_REPORT_ERROR(sink, "Unable to allocate segment header object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *s = JB2_Segment_S{};
    // Zero is the symbol dictionary type, so the cleared structure needs an explicit unset value.
    s->type = kJB2SegmentTypeUnset;
    s->refCount = 1;
    // Taken before the first step that can fail, because the JB2_Segment_Delete on the failure
    // path gives one memory reference back.
    JB2_Memory_Add_Ref(memory);
    s->memory = memory;
    long status = JB2_Location_New(&s->location, memory, sink);
    if (status == JB2_OK) {
        status = JB2_Cache_New(&s->store, memory, JB2_CACHE_MEMORY_BLOCKS, 1024, nullptr, nullptr,
                               nullptr, sink);
    }
    // The structure was cleared first, so a location or store that was never made can be told by
    // its null pointer, and JB2_Segment_Delete copes with the half-built segment.
    if (status != JB2_OK) {
        JB2_Segment_Delete(&s);
        return status;
    }
    *segment = s;
    return JB2_OK;
}

long JB2_Segment_New_Create(JB2_Segment_S** segment, JB2_Memory_S* memory, uint64_t number,
                            unsigned char type, JB2_Message_S* sink) {
    if (!segment || !memory || !JB2_Segment_Type_Is_Known(type)) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Segment_S* s = nullptr;
    long status = JB2_Segment_New_Blank(&s, memory, sink);
    if (status != JB2_OK) return status;
    s->number = number;
    // Must come before the private part is created, as both its creation and its release are
    // chosen by the type.
    s->type = type;
    status = JB2_Segment_Create_Private_Part(s, sink);
    if (status != JB2_OK) {
        JB2_Segment_Delete(&s);
        return status;
    }
    *segment = s;
    return JB2_OK;
}

long JB2_Segment_Add_Ref(JB2_Segment_S* segment) {
    if (!segment) return JB2_ERROR_INVALID_ARGUMENT;
    ++segment->refCount;
    return JB2_OK;
}

// Clears the caller's pointer even when other references remain; only the last reference tears the
// segment down. Cleanup carries on after a failure, and the first error met is the one returned.
long JB2_Segment_Delete(JB2_Segment_S** segment) {
    if (!segment || !*segment) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Segment_S* s = *segment;
    *segment = nullptr;
    if (--s->refCount > 0) return JB2_OK;
    long status = releasePrivate(s);
    auto keep = [&status](long result) {
        if (status == JB2_OK) status = result;
    };
    if (s->location) keep(JB2_Location_Delete(&s->location, s->memory));
    if (s->store) keep(JB2_Cache_Delete(&s->store, s->memory));
    keep(releaseReferredArrays(s));
    // Copied out because the segment itself is released next, and the memory object must outlive
    // that release before its own reference is dropped.
    JB2_Memory_S* memory = s->memory;
    keep(JB2_Memory_Release(memory, &s));
    keep(JB2_Memory_Delete(&memory));
    return status;
}

// Copies data from position 0 to the output position offset, in pieces of at most 4096 bytes: a
// length of 10000 goes out as 4096, 4096 and 1808. A failure part way leaves the earlier pieces
// written.
long JB2_Segment_Write_Data(JB2_Segment_S* s, JB2_Write_Data_S* write, uint64_t offset,
                            JB2_Message_S* sink) {
    if (!s || !write) return JB2_ERROR_INVALID_ARGUMENT;
    uint64_t length = JB2_Segment_Get_Data_Length(s);
    unsigned char chunk[kCopyChunk];
    for (uint64_t done = 0; done < length;) {
        uint64_t want = length - done < kCopyChunk ? length - done : kCopyChunk;
        uint64_t got = 0;
        long status = JB2_Cache_Read(s->store, s->memory, done, want, &got, chunk);
        if (status != JB2_OK) {
            JB2_REPORT_ERROR(sink, "Unable to access segment data!");
            return status;
        }
        // Possible when the location promises more bytes than the store can deliver, since the
        // length used here is the larger of the two.
        if (got < want) {
            JB2_REPORT_ERROR(sink, "Unable to access all segment data!");
            return JB2_ERROR_SHORT_READ;
        }
        if (JB2_Write_Data_Array(write, chunk, offset + done, want) < want) {
            JB2_REPORT_ERROR(sink, "Unable to write segment data!");
            return JB2_ERROR_SHORT_WRITE;
        }
        done += want;
    }
    return JB2_OK;
}

// Takes the larger of the store's size and the location's length. With 18 bytes in the store and a
// location length of 100 the result is 100; for data only put in by the store functions, the
// store's size decides.
uint64_t JB2_Segment_Get_Data_Length(const JB2_Segment_S* s) {
    if (!s) return 0;
    uint64_t stored = JB2_Cache_Get_Size(s->store);
    uint64_t located = s->location ? s->location->length : 0;
    return stored > located ? stored : located;
}

uint64_t JB2_Segment_Get_Data_Read_Position(const JB2_Segment_S* s) {
    return s && s->location ? s->location->offset : 0;
}

uint64_t JB2_Segment_Get_Data_Read_Length(const JB2_Segment_S* s) {
    return s && s->location ? s->location->length : 0;
}

// Moves the data's start in the source and keeps the length as it is.
long JB2_Segment_Set_Data_Read_Position(JB2_Segment_S* s, uint64_t offset) {
    if (!s || !s->location) return JB2_ERROR_INVALID_ARGUMENT;
    return JB2_Location_Set(s->location, offset, s->location->length);
}

// All or nothing as far as the status goes: fewer bytes than asked for is JB2_ERROR_SHORT_READ,
// though bytesRead still tells how many arrived. A count of 0 succeeds without touching the store,
// but the pointers must be valid even then.
long JB2_Segment_Read_Data(JB2_Segment_S* s, uint64_t offset, uint64_t count, uint64_t* bytesRead,
                           unsigned char* buffer) {
    if (bytesRead) *bytesRead = 0;
    if (!s || !bytesRead || !buffer) return JB2_ERROR_INVALID_ARGUMENT;
    if (count == 0) return JB2_OK;
    long status = JB2_Cache_Read(s->store, s->memory, offset, count, bytesRead, buffer);
    if (status != JB2_OK) return status;
    return *bytesRead < count ? JB2_ERROR_SHORT_READ : JB2_OK;
}

namespace {

// Width is 1 to 4, the size of the local buffer. The first byte ends up highest: 0x01 0x2C with
// width 2 gives 0x01, then 0x012C, which is 300. The value is 0 on failure, and the 2-byte and
// 1-byte readers pass that on.
long readBigEndian(JB2_Segment_S* s, uint64_t offset, unsigned width, uint32_t* value) {
    *value = 0;
    unsigned char bytes[4];
    uint64_t got = 0;
    long status = JB2_Segment_Read_Data(s, offset, width, &got, bytes);
    if (status != JB2_OK) return status;
    for (unsigned i = 0; i < width; ++i) *value = (*value << 8) | bytes[i];
    return JB2_OK;
}

// Inverse of readBigEndian: 300 with width 2 is shifted by 8 for 0x01, then by 0 for 0x2C. Bits
// above the width are dropped, so callers pass a type no wider than the field.
long storeBigEndian(JB2_Segment_S* s, uint64_t offset, unsigned width, uint32_t value) {
    unsigned char bytes[4];
    for (unsigned i = 0; i < width; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * (width - 1 - i)));
    uint64_t stored = 0;
    return JB2_Segment_Store_Data(s, offset, width, &stored, bytes);
}

}  // namespace

long JB2_Segment_Read_ULong(JB2_Segment_S* s, uint64_t offset, uint32_t* value) {
    if (!value) return JB2_ERROR_INVALID_ARGUMENT;
    return readBigEndian(s, offset, 4, value);
}

long JB2_Segment_Read_UShort(JB2_Segment_S* s, uint64_t offset, uint16_t* value) {
    if (!value) return JB2_ERROR_INVALID_ARGUMENT;
    uint32_t v = 0;
    long status = readBigEndian(s, offset, 2, &v);
    *value = static_cast<uint16_t>(v);
    return status;
}

long JB2_Segment_Read_UChar(JB2_Segment_S* s, uint64_t offset, unsigned char* value) {
    if (!value) return JB2_ERROR_INVALID_ARGUMENT;
    uint32_t v = 0;
    long status = readBigEndian(s, offset, 1, &v);
    *value = static_cast<unsigned char>(v);
    return status;
}

// Mirrors JB2_Segment_Read_Data: a partial write is reported as JB2_ERROR_SHORT_WRITE, with
// bytesStored giving the part that was taken.
long JB2_Segment_Store_Data(JB2_Segment_S* s, uint64_t offset, uint64_t count,
                            uint64_t* bytesStored, const unsigned char* buffer) {
    if (bytesStored) *bytesStored = 0;
    if (!s || !bytesStored || !buffer) return JB2_ERROR_INVALID_ARGUMENT;
    if (count == 0) return JB2_OK;
    long status = JB2_Cache_Write(s->store, s->memory, offset, count, bytesStored, buffer);
    if (status != JB2_OK) return status;
    return *bytesStored < count ? JB2_ERROR_SHORT_WRITE : JB2_OK;
}

long JB2_Segment_Store_UInt(JB2_Segment_S* s, uint64_t offset, uint32_t value) {
    return storeBigEndian(s, offset, 4, value);
}

long JB2_Segment_Store_UShort(JB2_Segment_S* s, uint64_t offset, uint16_t value) {
    return storeBigEndian(s, offset, 2, value);
}

long JB2_Segment_Store_UChar(JB2_Segment_S* s, uint64_t offset, unsigned char value) {
    return storeBigEndian(s, offset, 1, value);
}

unsigned char JB2_Segment_Get_Type(const JB2_Segment_S* s) {
    return s ? s->type : kJB2SegmentTypeUnset;
}

uint64_t JB2_Segment_Get_Number(const JB2_Segment_S* s) { return s ? s->number : 0xFFFFFFFF; }

// Changes only this segment. Segments already linked to it keep the old number in their
// referredNumbers, so number a segment before linking to it.
long JB2_Segment_Set_Number(JB2_Segment_S* s, uint64_t number) {
    if (!s || number > 0xFFFFFFFF) return JB2_ERROR_INVALID_ARGUMENT;
    s->number = number;
    return JB2_OK;
}

uint64_t JB2_Segment_Get_Page_Association(const JB2_Segment_S* s) {
    return s ? s->pageAssociation : 0;
}

long JB2_Segment_Set_Page_Association(JB2_Segment_S* s, uint64_t page) {
    if (!s || page > 0xFFFFFFFF) return JB2_ERROR_INVALID_ARGUMENT;
    s->pageAssociation = page;
    // 255 is the last page that fits the 1-byte field; 256 switches to the 4-byte one.
    if (page >= 256) s->pageAssociationSize = 1;  // never narrowed again
    return JB2_OK;
}

uint64_t JB2_Segment_Get_Number_Of_Referred_To_Segments(const JB2_Segment_S* s) {
    return s ? s->referredCount : 0;
}

// Drops all existing links first, so they are lost even if an allocation then fails. The limit
// also keeps the largest array of 8-byte entries, (2^29 - 1) * 8 bytes, below 2^32.
long JB2_Segment_Set_Number_Of_Referred_To_Segments(JB2_Segment_S* s, uint64_t count,
                                                    JB2_Message_S* sink) {
    if (!s || count > kJB2MaxReferredToCount) return JB2_ERROR_INVALID_ARGUMENT;
    releaseReferredArrays(s);
    if (count == 0) return JB2_OK;
    s->referredRetain = JB2_Memory_New_Array<unsigned char>(s->memory, count);
    if (!s->referredRetain) {
        JB2_REPORT_ERROR(
            sink,
            "Unable to allocate reference segment retain bits array for segment header object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    s->referredNumbers = JB2_Memory_New_Array<uint64_t>(s->memory, count);
    if (!s->referredNumbers) {
        releaseReferredArrays(s);
        JB2_REPORT_ERROR(
            sink, "Unable to allocate reference segment number array for segment header object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    s->referred = JB2_Memory_New_Array<JB2_Segment_S*>(s->memory, count);
    if (!s->referred) {
        releaseReferredArrays(s);
        JB2_REPORT_ERROR(
            sink, "Unable to allocate reference segment pointer array for segment header object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    std::memset(s->referredRetain, 0, count);
    std::memset(s->referredNumbers, 0, count * sizeof(uint64_t));
    std::memset(s->referred, 0, count * sizeof(JB2_Segment_S*));
    // Set last, once all three arrays exist and are zeroed; until then the count of 0 keeps the
    // link functions out of them. Links not yet filled in read as null.
    s->referredCount = count;
    return JB2_OK;
}

JB2_Segment_S* JB2_Segment_Get_Referred_To_Segment(const JB2_Segment_S* s, uint64_t index) {
    return s && index < s->referredCount ? s->referred[index] : nullptr;
}

// A segment may refer only to lower numbers: segment 5 can link to 4, but not to 5 or 7, which
// rules out cycles when the link is made. No reference is counted, so the target must outlive the
// link; its retain flag is set because it is now needed later.
long JB2_Segment_Set_Referred_To_Segment(JB2_Segment_S* s, uint64_t index,
                                         JB2_Segment_S* referred) {
    if (!s || !referred || index >= s->referredCount || referred->number >= s->number) {
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    s->referredNumbers[index] = referred->number;
    s->referred[index] = referred;
    referred->retain = 1;
    return JB2_OK;
}

long JB2_Segment_Get_Private(const JB2_Segment_S* s, void** privatePart) {
    if (!s || !privatePart) return JB2_ERROR_INVALID_ARGUMENT;
    *privatePart = s->privatePart;
    return JB2_OK;
}

// On a symbol dictionary segment the pointer becomes owned: it must be a JB2_Symbol_Dict_S, since
// deleting the segment deletes it as one.
long JB2_Segment_Set_Private(JB2_Segment_S* s, void* privatePart) {
    if (!s) return JB2_ERROR_INVALID_ARGUMENT;
    s->privatePart = privatePart;
    return JB2_OK;
}

long JB2_Segment_Parse_Private(JB2_Segment_S* s, JB2_Memory_S* memory, JB2_Message_S* sink) {
    if (!s) return JB2_ERROR_INVALID_ARGUMENT;
    if (s->type != JB2_SEGMENT_SYMBOL_DICTIONARY) return JB2_OK;
    return JB2_Segment_Symbol_Dict_Parse_Private(s, memory, sink);
}

// The location must be settled before this call, as the new store is built on it. Whatever was put
// into the old store is discarded.
long JB2_Segment_Create_Cache_and_Parse_Private(JB2_Segment_S* s, JB2_Read_Data_S* source,
                                                JB2_Message_S* sink) {
    if (!s || !source) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Cache_S* store = nullptr;
    long status = JB2_Cache_New(&store, s->memory, JB2_CACHE_MEMORY_BLOCKS, 1024, s->location,
                                source, nullptr, sink);
    if (status != JB2_OK) return status;
    // The old store goes only after the new one exists, so a failed creation leaves the segment
    // usable as it was.
    JB2_Cache_Delete(&s->store, s->memory);
    s->store = store;
    return JB2_Segment_Parse_Private(s, s->memory, sink);
}

// Probes just the last data byte: for offset 1000 and length 50 that is byte 1049. Empty data has
// no last byte and is not probed.
long JB2_Segment_Find_Cut_Short(JB2_Segment_S* s, JB2_Read_Data_S* source) {
    if (!s || !s->location || !source) return JB2_ERROR_INVALID_ARGUMENT;
    const uint64_t length = s->location->length;
    unsigned char last = 0;
    if (length > 0 &&
        JB2_Read_Data_Array(source, &last, s->location->offset + length - 1, 1) != 1) {
        // A segment that is itself cut short reports its own number, ahead of any it refers to.
        s->cutShort = 1;
        s->cutShortNumber = s->number;
        return JB2_OK;
    }
    for (uint64_t i = 0; i < s->referredCount; ++i) {
        const JB2_Segment_S* r = s->referred[i];
        if (r && r->cutShort) {
            s->cutShort = 1;
            // Passes on the origin, not the direct link: if 3 is cut short, 5 refers to 3 and 7
            // refers to 5, then 7 also reports 3. This works only if the referred-to segments were
            // checked first.
            s->cutShortNumber = r->cutShortNumber;
            break;
        }
    }
    return JB2_OK;
}

long JB2_Segment_Get_Unknown_Length(JB2_Segment_S* s, JB2_Read_Data_S* source, JB2_Message_S* sink,
                                    uint64_t* length) {
    if (!s || !length) return JB2_ERROR_INVALID_ARGUMENT;
    *length = s->location->length;
    if (*length != kJB2UnknownDataLength) return JB2_OK;
    // Other types come back as JB2_OK with the length still kJB2UnknownDataLength, so a caller has
    // to test the value as well as the status.
    if (s->type != JB2_SEGMENT_IMMEDIATE_GENERIC_REGION &&
        s->type != JB2_SEGMENT_IMMEDIATE_LOSSLESS_GENERIC_REGION) {
        return JB2_OK;
    }
    long status = JB2_Segment_Generic_Region_Get_Unknown_Length(s, source, sink, length);
    // Stores the found length in the location, so later calls return at the first test without
    // another search.
    if (status == JB2_OK) status = JB2_Location_Set(s->location, s->location->offset, *length);
    return status;
}
