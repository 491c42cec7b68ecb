// Reading and writing segment headers.
#include "segments/jb2_file.h"
#include "segments/segment.h"

// Turns segment headers from big-endian bytes into segment objects and back. Reading goes field by
// field, since the segment number sets the width of the referred-to numbers and the count sets
// where the later fields begin; then the numbers are linked to segments of the file and the
// private part is created. Writing follows the same field order through one helper that can also
// just advance the offset, so the header length is measured by the same code that writes it.
long JB2_Segment_New_Blank(JB2_Segment_S** segment, JB2_Memory_S* memory, JB2_Message_S* sink);
long JB2_Segment_Create_Private_Part(JB2_Segment_S* segment, JB2_Message_S* sink);

namespace {

// The width follows from the segment's own number, not from the numbers stored: 256 still gives 1
// byte, 257 and 65536 give 2, and 65537 gives 4. Reader and writer share this function so that
// their layouts agree.
unsigned numberWidth(uint64_t ownNumber) {
    return ownNumber <= 256 ? 1 : ownNumber <= 65536 ? 2 : 4;
}

long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// Takes widths up to 4, the size of the local buffer. The bytes 01 02 give 0x0102, or 258; after a
// short read *value is left unchanged.
bool readUInt(JB2_Read_Data_S* source, uint64_t offset, unsigned width, uint64_t* value) {
    unsigned char bytes[4];
    if (JB2_Read_Data_Array(source, bytes, offset, width) != width) return false;
    *value = 0;
    for (unsigned i = 0; i < width; ++i) *value = (*value << 8) | bytes[i];
    return true;
}

// Count and retention flags; *next is the offset of the first referred-to number.
long readCountAndRetention(JB2_Segment_S* s, JB2_Read_Data_S* source, uint64_t p, uint64_t* next,
                           JB2_Message_S* sink) {
    // The byte sits at p + 5, behind the 4-byte number and the flags byte. Its top three bits hold
    // the count in the short form: 0 to 4 are counts, 5 and 6 are rejected, and 7 announces the
    // long form.
    uint64_t c = 0;
    if (!readUInt(source, p + 5, 1, &c)) {
        return fail(sink, "Invalid segment header - unable to read count and retention flags!",
                    JB2_ERROR_SHORT_READ);
    }
    uint64_t count = 0;
    uint64_t retentionAt = p + 5;
    uint64_t retentionBytes = 1;
    // 159 is 0x9F, the largest byte whose top three bits are at most 4. For example, 0x43 means
    // two references, with the retention bits 0 and 1 set.
    if (c <= 159) {
        count = c >> 5;
    } else if (c <= 223) {
        return fail(sink, "Invalid segment header - invalid read count and retention flags!",
                    JB2_ERROR_INVALID_HEADER);
    } else {
        JB2_Message_Set(sink, JB2_MESSAGE_INFORMATION,
                        "(Long format for referred-to segment count and retention flags)");
        uint64_t field = 0;
        if (!readUInt(source, p + 5, 4, &field)) {
            return fail(sink, "Invalid segment header - unable to read count and retention flags!",
                        JB2_ERROR_INVALID_HEADER);
        }
        // The mask takes the form marker off the 4-byte field. The retention bits follow it, one
        // for this segment and one for each reference, rounded up to bytes: 20 references need 21
        // bits, so 3 bytes.
        count = field & kJB2MaxReferredToCount;
        retentionAt = p + 9;
        retentionBytes = (count + 1 + 7) / 8;
    }
    uint64_t width = numberWidth(s->number);
    // The last referred-to number must exist before arrays are sized by the count.
    unsigned char probe = 0;
    // With p = 0, a short-form count of 2 and 1-byte numbers, this is 5 + 1 + 2 - 1 = 7, the
    // second of the numbers at 6 and 7. The sum is used only when count is above 0.
    uint64_t lastByte = retentionAt + retentionBytes + count * width - 1;
    if (count > 0 && JB2_Read_Data_Array(source, &probe, lastByte, 1) != 1) {
        return fail(sink, "Invalid segment header - unable to read referred-to segment number!",
                    JB2_ERROR_SHORT_READ);
    }
    // Has to precede the loop below, which writes into referredRetain.
    long status = JB2_Segment_Set_Number_Of_Referred_To_Segments(s, count, sink);
    if (status != JB2_OK) return status;
    for (uint64_t b = 0; b < retentionBytes; ++b) {
        uint64_t byte = 0;
        if (!readUInt(source, retentionAt + b, 1, &byte)) {
            return fail(sink, "Invalid segment header - unable to read count and retention flags!",
                        JB2_ERROR_SHORT_READ);
        }
        // In the short form the upper three bits are the count and must not be taken for retention
        // flags.
        if (c <= 159) byte &= 0x1F;
        for (unsigned bit = 0; bit < 8; ++bit) {
            // Flag 0 belongs to this segment and flag n to reference n, stored at index n - 1.
            // Bits beyond the count are padding; a set one only causes a warning and is not
            // stored, which keeps the index within the array.
            uint64_t flag = b * 8 + bit;
            if (!((byte >> bit) & 1)) continue;
            if (flag == 0)
                s->retain = 1;
            else if (flag <= count)
                s->referredRetain[flag - 1] = 1;
            else {
                JB2_Message_Set(sink, JB2_MESSAGE_WARNING,
                                "Bit %d of segment header retention flags non-zero (segment %ld) !",
                                static_cast<int>(flag), static_cast<long>(s->number));
                JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
            }
        }
    }
    *next = retentionAt + retentionBytes;
    return JB2_OK;
}

// Resolves each stored number to a segment pointer. A number that is not found leaves a null entry
// and parsing continues, so users of referred must test each pointer. Without a file no look-up
// takes place and each reference ends up null.
long linkReferredSegments(JB2_Segment_S* s, JB2_File_S* file, JB2_Message_S* sink) {
    for (uint64_t i = 0; i < s->referredCount; ++i) {
        JB2_Segment_S* found = nullptr;
        // The look-up gets no message sink, because the warning about a missing segment is issued
        // below with its number.
        long status =
            file ? JB2_File_Get_Segment_Using_Number(file, s->referredNumbers[i], &found, nullptr)
                 : JB2_OK;
        if (status != JB2_OK) {
            JB2_REPORT_ERROR(sink, "Error searching for referred-to segment (%ld)!",
                             static_cast<long>(s->referredNumbers[i]));
            return status;
        }
        if (!found) {
            JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "Unable to find referred-to segment (%ld)!",
                            static_cast<long>(s->referredNumbers[i]));
            JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "Continue parsing!");
            JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
        } else if (!found->retain) {
            JB2_Message_Set(sink, JB2_MESSAGE_WARNING,
                            "Retain bit should be 1 for referred to segment (%ld)!",
                            static_cast<long>(found->number));
            JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "Continue parsing!");
            JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
        }
        s->referred[i] = found;
    }
    return JB2_OK;
}

long parseHeader(JB2_Segment_S* s, JB2_File_S* file, JB2_Read_Data_S* source, uint64_t p,
                 JB2_Message_S* sink) {
    uint64_t value = 0;
    // A failure here returns without a message, unlike the field reads further down.
    if (!readUInt(source, p, 4, &value)) return JB2_ERROR_SHORT_READ;
    s->number = value;
    JB2_Message_Set(sink, JB2_MESSAGE_INFORMATION, "Segment number           :  %ld",
                    static_cast<long>(s->number));
    if (!readUInt(source, p + 4, 1, &value)) {
        return fail(sink, "Invalid segment header - unable to read segment header flags!",
                    JB2_ERROR_SHORT_READ);
    }
    // One byte holds three fields: bit 7, bit 6 and the type in the low six bits. 0x46 gives a
    // page association size flag of 1 and type 6.
    s->deferredNonRetain = static_cast<unsigned char>((value >> 7) & 1);
    s->pageAssociationSize = static_cast<unsigned char>((value >> 6) & 1);
    s->type = static_cast<unsigned char>(value & 0x3F);
    // An unknown type is no error; the header is still read to its end.
    if (!JB2_Segment_Type_Is_Known(s->type)) {
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "Unknown segment         :  %ld",
                        static_cast<long>(s->number));
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "-> segment type\t     :  %ld",
                        static_cast<long>(s->type));
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
    }
    JB2_Message_Set(sink, JB2_MESSAGE_INFORMATION, "Segment type             :  %ld (%s)",
                    static_cast<long>(s->type), JB2_Segment_Type_Description(s->type));
    uint64_t q = 0;
    // Needs s->number, which fixes the width of the referred-to numbers, and sets q to the first
    // of them.
    long status = readCountAndRetention(s, source, p, &q, sink);
    if (status != JB2_OK) return status;
    JB2_Message_Set(sink, JB2_MESSAGE_INFORMATION, "Referred to segments     :  %ld",
                    static_cast<long>(s->referredCount));
    unsigned width = numberWidth(s->number);
    for (uint64_t i = 0; i < s->referredCount; ++i, q += width) {
        if (!readUInt(source, q, width, &s->referredNumbers[i])) {
            return fail(sink, "Invalid segment header - unable to read referred-to segment number!",
                        JB2_ERROR_SHORT_READ);
        }
    }
    // The size flag read above chooses between a 4-byte and a 1-byte page number.
    unsigned pageWidth = s->pageAssociationSize ? 4 : 1;
    if (!readUInt(source, q, pageWidth, &s->pageAssociation)) {
        return fail(sink, "Invalid segment header - unable to read segment page association field!",
                    JB2_ERROR_SHORT_READ);
    }
    JB2_Message_Set(sink, JB2_MESSAGE_INFORMATION, "Page association         :  %ld",
                    static_cast<long>(s->pageAssociation));
    if (!readUInt(source, q + pageWidth, 4, &value)) {
        return fail(sink, "Invalid segment header - unable to read segment data length!",
                    JB2_ERROR_SHORT_READ);
    }
    // The marker value is not resolved here. It is stored below like an ordinary length, so later
    // code must recognise it.
    if (value == kJB2UnknownDataLength) {
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "Segment data length is 0xffffffff (unknown)");
        bool generic = s->type == JB2_SEGMENT_IMMEDIATE_GENERIC_REGION ||
                       s->type == JB2_SEGMENT_IMMEDIATE_LOSSLESS_GENERIC_REGION;
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s",
                        generic ? "Generic region length is unknown, search end marker..." : "");
    }
    if (JB2_Location_Set(s->location, 0, value) != JB2_OK) {
        return fail(sink, "Error setting segment data length!", JB2_ERROR_INVALID_ARGUMENT);
    }
    // Linking needs the referred-to numbers, and the private part is created only once the header
    // fields and links are in place.
    status = linkReferredSegments(s, file, sink);
    if (status == JB2_OK) status = JB2_Segment_Create_Private_Part(s, sink);
    return status;
}

// Writes (or, without a wrapper, only measures) one big-endian field.
bool put(JB2_Write_Data_S* write, uint64_t* at, uint64_t value, unsigned width) {
    // Widths above 4 would overrun this buffer. The highest byte goes first, and bits of value
    // above the given width are dropped, so callers check ranges themselves.
    unsigned char bytes[4];
    for (unsigned i = 0; i < width; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * (width - 1 - i)));
    // With no wrapper the write is skipped but the offset still advances, which is how a header is
    // measured.
    if (write && JB2_Write_Data_Array(write, bytes, *at, width) != width) return false;
    *at += width;
    return true;
}

long writeCountAndRetention(const JB2_Segment_S* s, JB2_Write_Data_S* write, uint64_t* at,
                            JB2_Message_S* sink) {
    uint64_t count = s->referredCount;
    // The short form holds at most 4 references. Beyond that a 4-byte field comes first, with its
    // top three bits set as the marker that the reader finds as a first byte of 224 or more.
    if (count > 4) {
        if (!put(write, at, 0xE0000000u | count, 4))
            return fail(sink, "Unable to write number of referred to segments!",
                        JB2_ERROR_SHORT_WRITE);
    }
    // In the short form the count shares this byte with the retention bits; in the long form the
    // byte carries retention bits alone. Bit 0 is the segment's own flag either way.
    uint64_t byte = count <= 4 ? count << 5 : 0;
    byte |= s->retain & 1u;
    // Handled apart because the loop below writes its bytes while stepping through references, and
    // here there are none.
    if (count == 0) {
        return put(write, at, byte, 1) ? JB2_OK
                                       : fail(sink, "Unable to write count and retention flags!",
                                              JB2_ERROR_SHORT_WRITE);
    }
    for (uint64_t i = 1; i <= count; ++i) {
        if (s->referredRetain && s->referredRetain[i - 1]) byte |= uint64_t{1} << (i % 8);
        // Bit 0 is taken by the segment itself, so the first byte is full after reference 7 and
        // the next after 15. With 20 references, bytes go out at i = 7, 15 and 20, the three that
        // the reader expects.
        if (i % 8 == 7 || i == count) {
            if (!put(write, at, byte, 1))
                return fail(sink, "Unable to write count and retention flags!",
                            JB2_ERROR_SHORT_WRITE);
            byte = 0;
        }
    }
    return JB2_OK;
}

}  // namespace

long JB2_Segment_New_Read_and_Parse(JB2_Segment_S** segment, JB2_Memory_S* memory, JB2_File_S* file,
                                    JB2_Read_Data_S* source, uint64_t offset, JB2_Message_S* sink) {
    if (!segment || !memory || !source) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Segment_S* s = nullptr;
    // *segment is assigned only after the whole header has parsed; on failure the partly filled
    // object is deleted and the caller's pointer stays as it was.
    long status = JB2_Segment_New_Blank(&s, memory, sink);
    if (status != JB2_OK) return status;
    status = parseHeader(s, file, source, offset, sink);
    if (status != JB2_OK) {
        JB2_Segment_Delete(&s);
        return status;
    }
    *segment = s;
    return JB2_OK;
}

// With a null write object nothing is written and *headerLength receives the size the header would
// have. Errors still go to the sink in that case. *headerLength is 0 after a failure past the
// argument check.
long JB2_Segment_Write_Header(JB2_Segment_S* s, JB2_Write_Data_S* write, uint64_t offset,
                              uint64_t* headerLength, JB2_Message_S* sink) {
    if (!s || !headerLength) return JB2_ERROR_INVALID_ARGUMENT;
    *headerLength = 0;
    JB2_Message_S* info = write ? sink : nullptr;  // measuring stays quiet
    uint64_t at = offset;
    if (!put(write, &at, s->number, 4))
        return fail(sink, "Unable to write segment number!", JB2_ERROR_SHORT_READ);
    JB2_Message_Set(info, JB2_MESSAGE_INFORMATION, "Segment number           :  %ld",
                    static_cast<long>(s->number));
    // A larger value would spill into neighbouring bits when the flags are packed: a size flag of
    // 2 shifted by 6 would set bit 7.
    if (s->deferredNonRetain > 1 || s->pageAssociationSize > 1) return JB2_ERROR_INVALID_ARGUMENT;
    if (!JB2_Segment_Type_Is_Known(s->type)) {
        JB2_Message_Set(info, JB2_MESSAGE_WARNING, "Unknown segment type     :  %ld",
                        static_cast<long>(s->type));
        JB2_Message_Set(info, JB2_MESSAGE_WARNING, "%s", "");
    }
    uint64_t flags = (uint64_t{s->deferredNonRetain} << 7) |
                     (uint64_t{s->pageAssociationSize} << 6) | (s->type & 0x3Fu);
    if (!put(write, &at, flags, 1))
        return fail(sink, "Unable to write segment header flags!", JB2_ERROR_SHORT_READ);
    JB2_Message_Set(info, JB2_MESSAGE_INFORMATION, "Segment type             :  %ld (%s)",
                    static_cast<long>(s->type), JB2_Segment_Type_Description(s->type));
    long status = writeCountAndRetention(s, write, &at, sink);
    if (status != JB2_OK) return status;
    JB2_Message_Set(info, JB2_MESSAGE_INFORMATION, "Referred to segments     :  %ld",
                    static_cast<long>(s->referredCount));
    unsigned width = numberWidth(s->number);
    for (uint64_t i = 0; i < s->referredCount; ++i) {
        if (!put(write, &at, s->referredNumbers[i], width))
            return fail(sink, "Unable to write referred-to segment number!", JB2_ERROR_SHORT_WRITE);
    }
    // The short page field is a single byte, so 255 is the largest page it can hold; without this
    // test put would silently drop the upper bits.
    if (!s->pageAssociationSize && s->pageAssociation >= 256) return JB2_ERROR_INVALID_ARGUMENT;
    if (!put(write, &at, s->pageAssociation, s->pageAssociationSize ? 4 : 1)) {
        return fail(sink, "Unable to write segment page association field!", JB2_ERROR_SHORT_WRITE);
    }
    JB2_Message_Set(info, JB2_MESSAGE_INFORMATION, "Page association         :  %ld",
                    static_cast<long>(s->pageAssociation));
    uint64_t length = JB2_Segment_Get_Data_Length(s);
    if (!put(write, &at, length, 4))
        return fail(sink, "Unable to write segment data length!", JB2_ERROR_SHORT_WRITE);
    JB2_Message_Set(info, JB2_MESSAGE_INFORMATION, "Segment data length      :  %ld bytes",
                    static_cast<long>(length));
    JB2_Message_Set(info, JB2_MESSAGE_INFORMATION, "%s", "");
    uint64_t count = s->referredCount;
    // Recomputes the size from the field widths and compares it with the bytes stepped over.
    // Segment 300 with 2 references and a short page field takes 4 + 1 + 1 + 2 * 2 + 1 + 4 = 15. A
    // change to the layout must be made in both places.
    uint64_t expected = 4 + 1 + (count <= 4 ? 1 : 4 + (count + 1 + 7) / 8) + count * width +
                        (s->pageAssociationSize ? 4 : 1) + 4;
    if (at - offset != expected) return JB2_ERROR_INVALID_ARGUMENT;
    *headerLength = expected;
    return JB2_OK;
}

// Runs the writer in measuring mode. 0 stands for a header that cannot be written, including that
// of a null segment.
uint64_t JB2_Segment_Get_Header_Length(JB2_Segment_S* s) {
    uint64_t length = 0;
    return JB2_Segment_Write_Header(s, nullptr, 0, &length, nullptr) == JB2_OK ? length : 0;
}
