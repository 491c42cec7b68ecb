// Trailer dictionaries: reading, writing, the entries the section reader and
// the writer use, and the file identifier.
#include "file/pdf_trailer.h"

#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"
#include "support/pdf_read_data.h"
#include "support/pdf_write_data.h"

namespace {

// "trailer" and its line feed take 8 bytes, "startxref" with a line feed on both sides 11, and the
// end marker with its two line feeds 7. Change this together with the text in PDF_Trailer__Write.
constexpr uint64_t kFixedLength = 26;  // keywords and line feeds around dictionary and offset
// Also ends the walk when references form a circle.
constexpr int kMaxChain = 32;          // references followed to reach Encrypt

// Returns the code it reports, so a caller that hands back a status can return the call directly.
long OutOfMemory(PDF_File_S* file) {
    PDF_Message_Set(file->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                    "Unable to allocate memory for Trailer!");
    return PDF_ERR_OUT_OF_MEMORY;
}

// A record without a dictionary is not kept: if the dictionary fails, the record is released too.
// PDF_Trailer__New_from_Stream tests *out after a failure, so it has to be null by then.
long NewRecord(PDF_Trailer_S** out, PDF_File_S* file) {
    *out = PDF_Memory_New_Record<PDF_Trailer_S>(file->memory);
    if (!*out) return OutOfMemory(file);
    long status = PDF_Dictionary__New(&(*out)->dictionary, file);
    if (status != PDF_OK) PDF_Memory_Delete_Record(file->memory, out);
    return status;
}

// Zero stands for a null trailer, a missing entry and a value that is not a number, so callers
// cannot tell these from a stored 0. For offsets this agrees with SetOffsetEntry, which never
// stores a 0.
uint64_t UnsignedEntry(PDF_Trailer_S* trailer, const char* key) {
    if (!trailer) return 0;
    auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Dictionary__Get_Value(trailer->dictionary, key), PDF_DATA_NUMBER));
    return number ? PDF_Number__Get_UInteger(number) : 0;
}

// The old entry is removed first, and an offset of 0 stops there, which makes 0 the way to clear
// the entry. The number is kept as a double, which is exact for whole numbers up to 2^53.
long SetOffsetEntry(PDF_Trailer_S* trailer, PDF_File_S* file, const char* key, uint64_t offset) {
    if (!trailer || !file) return PDF_ERR_ARGUMENT;
    long status = PDF_Dictionary__Delete_Entry(trailer->dictionary, file, key, PDF_DELETE_RELEASE);
    if (status != PDF_OK || offset == 0) return status;
    return PDF_Dictionary__Add_Number(trailer->dictionary, file, key, 0,
                                      static_cast<double>(offset));
}

// Accepts only a reference; a value stored directly under the key gives null.
PDF_Object_S* Referenced(PDF_Trailer_S* trailer, const char* key) {
    if (!trailer) return nullptr;
    auto* reference = static_cast<PDF_Reference_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Dictionary__Get_Value(trailer->dictionary, key), PDF_DATA_REFERENCE));
    return reference ? PDF_Reference__Get_Object(reference) : nullptr;
}

// 16 bytes of the system's random source as 32 lowercase hex digits, wrapped
// as a hex string value. The identifier only has to be unique, so nothing
// about the process or the time goes into it.
long NewIdentifier(PDF_Data_Object_S** out, PDF_File_S* file) {
    unsigned char bytes[16];
    size_t filled = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop continues behind those already
    // filled. A result of zero or less fails the call, so a partly filled buffer never becomes an
    // identifier.
    while (filled < sizeof bytes) {
        ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n <= 0) {
            PDF_Message_Set(file->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                            "Unable to draw random bytes for the file identifier!");
            return PDF_ERR_ARGUMENT;
        }
        filled += static_cast<size_t>(n);
    }
    // Room for 32 digits and a terminator. Each round writes two digits and a terminator that the
    // next round overwrites: byte 10 becomes "0a", and the last terminator lands in hex[32].
    char hex[33];
    for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    PDF_String_S* string = nullptr;
    long status = PDF_String__New(&string, file, reinterpret_cast<const unsigned char*>(hex),
                                  PDF_STRING_HEX, 32, false);
    if (status != PDF_OK) return status;
    status = PDF_Data_Object__New(out, file, PDF_DATA_STRING, string);
    // Until the data object exists, nothing else holds the string, so it is released here.
    if (status != PDF_OK) PDF_String__Delete(&string, file);
    return status;
}

// Takes over the value whatever the outcome: the array holds it on success, and it is released on
// failure. The caller's own pointer is not cleared, so the caller must not delete the value
// afterwards.
long AddTo(PDF_Array_S* array, PDF_File_S* file, PDF_Data_Object_S* value) {
    long status = PDF_Array__Add_Data(array, file, value);
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

}  // namespace

// The catalog is optional; without one the trailer starts with no Root entry. If Root cannot be
// added, the whole trailer is deleted again.
long PDF_Trailer__New(PDF_Trailer_S** out, PDF_File_S* file, PDF_Object_S* catalog) {
    if (!out || !file) return PDF_ERR_ARGUMENT;
    long status = NewRecord(out, file);
    if (status != PDF_OK || !catalog) return status;
    status = PDF_Dictionary__Add_Reference((*out)->dictionary, file, "Root", catalog);
    if (status != PDF_OK) PDF_Trailer__Delete(out, file);
    return status;
}

// Returns the number of bytes used from offset, not a status code, and 0 means failure. The count
// ends behind the dictionary; the startxref lines are left unread.
long PDF_Trailer__New_Read(PDF_Trailer_S** out, PDF_File_S* file, PDF_Read_Data_S* source,
                           uint64_t offset) {
    if (!out || !file || !source) return 0;
    *out = nullptr;
    unsigned char word[8];
    // Goes in as the buffer's size and comes back as the length of the word, so it has to be reset
    // before the second read.
    size_t length = sizeof word;
    long consumed = PDF_Read_Data_Element(source, word, &length, offset);
    if (consumed < 0) return 0;
    if (consumed == 0) length = 0;  // no word: a delimiter, a word too long, or the end
    if (length != 7 || std::memcmp(word, "trailer", 7) != 0) {
        PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "Unable to find trailer keyword, try to ignore it.\n");
        // Below this point a missing keyword is tolerated. One stray word may stand before it: if
        // that word uses 4 bytes and the keyword 8, the dictionary is read from offset + 12. If
        // the second word is not the keyword either, reading goes on right behind the first. Where
        // the text starts with the dictionary itself, consumed is 0 and the dictionary is read
        // from offset.
        if (file->repairLevel == PDF_REPAIR_STRICT) return 0;
        length = sizeof word;
        long next =
            PDF_Read_Data_Element(source, word, &length, offset + static_cast<uint64_t>(consumed));
        if (next > 0 && length == 7 && std::memcmp(word, "trailer", 7) == 0) consumed += next;
    }
    PDF_Dictionary_S* dictionary = nullptr;
    long read = PDF_Dictionary__New_Read(&dictionary, file, source,
                                         offset + static_cast<uint64_t>(consumed));
    if (read <= 0) return 0;
    *out = PDF_Memory_New_Record<PDF_Trailer_S>(file->memory);
    // The dictionary was read before the record existed, so it has no owner yet and must be
    // released here.
    if (!*out) {
        PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE);
        OutOfMemory(file);
        return 0;
    }
    (*out)->dictionary = dictionary;
    return consumed + read;
}

// Builds a trailer from the dictionary of a stream. Size is required: without it the call fails
// before anything is allocated, and *out stays null.
long PDF_Trailer__New_from_Stream(PDF_Trailer_S** out, PDF_File_S* file, PDF_Stream_S* stream) {
    if (!out || !file || !stream) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    if (!PDF_Stream__Get_Value(stream, "Size")) return PDF_ERR_TRAILER_NO_ROOT;
    long status = NewRecord(out, file);
    // Only these keys are taken over, which keeps the entries that describe the stream itself out
    // of the trailer. Keys that are absent are skipped. After a failure, in NewRecord or in an
    // earlier round, the status test lets the remaining rounds pass without touching *out.
    for (const char* key : {"Size", "Prev", "Root", "Encrypt", "Info", "ID"}) {
        PDF_Data_Object_S* value = PDF_Stream__Get_Value(stream, key);
        if (status != PDF_OK || !value) continue;
        PDF_Data_Object_S* copy = nullptr;
        status = PDF_Data_Object__New_Copy(&copy, file, value, false, PDF_COPY_SHALLOW);
        if (status != PDF_OK) break;
        status = PDF_Dictionary__Add_Data((*out)->dictionary, file, key, copy);
        // The copy belongs to the dictionary only once it has been added.
        if (status != PDF_OK) PDF_Data_Object__Delete(&copy, file, PDF_DELETE_RELEASE);
    }
    if (status != PDF_OK && *out) PDF_Trailer__Delete(out, file);
    return status;
}

// The record is released even when deleting the dictionary fails, and the dictionary's error is
// then the one returned.
long PDF_Trailer__Delete(PDF_Trailer_S** trailer, PDF_File_S* file) {
    if (!trailer || !*trailer || !file) return PDF_ERR_ARGUMENT;
    long status = PDF_OK;
    if ((*trailer)->dictionary)
        status = PDF_Dictionary__Delete(&(*trailer)->dictionary, file, PDF_DELETE_RELEASE);
    long released = PDF_Memory_Delete_Record(file->memory, trailer);
    return status != PDF_OK ? status : released;
}

// With a dictionary of 100 bytes and a startxref of 12345 this gives 100 + 5 + 26 = 131. The
// result grows with the digits of startxref, so set that before using the length for layout.
uint64_t PDF_Trailer__Length(PDF_Trailer_S* trailer, PDF_File_S* file) {
    if (!trailer || !file) return 0;
    return PDF_Dictionary__Length(trailer->dictionary, file, nullptr) +
           PdfMiscDecimalDigits(trailer->startxref) + kFixedLength;
}

// *written doubles as the running position: each part goes to offset + *written. It is 8 after the
// keyword line, and the dictionary's length is then added by hand because that call reports its
// own count.
long PDF_Trailer__Write(PDF_Trailer_S* trailer, PDF_File_S* file, PDF_Write_Data_S* sink,
                        uint64_t offset, uint64_t* written) {
    if (!trailer || !file || !sink || !written) return PDF_ERR_ARGUMENT;
    *written = 0;
    long status = PDF_Write_Data_All(sink, "trailer\n", offset, 8, written);
    uint64_t length = 0;
    if (status == PDF_OK)
        status = PDF_Dictionary__Write(trailer->dictionary, file, nullptr, sink, offset + *written,
                                       &length);
    if (status != PDF_OK) return PDF_ERR_SHORT_WRITE;
    *written += length;
    // The longest tail is 11 bytes, 20 digits and 7 bytes, 38 in all, so it is never cut off and n
    // is its true length.
    char tail[64];
    int n = std::snprintf(tail, sizeof tail, "\nstartxref\n%llu\n%%%%EOF\n",
                          static_cast<unsigned long long>(trailer->startxref));
    status = PDF_Write_Data_All(sink, tail, offset + *written, static_cast<size_t>(n), written);
    // Keeps Length and the written text in step, since offsets are computed from Length before
    // writing.
    if (status != PDF_OK || *written != PDF_Trailer__Length(trailer, file))
        return PDF_ERR_SHORT_WRITE;
    return PDF_OK;
}

long PDF_Trailer__Move_Content(PDF_Trailer_S* trailer, PDF_Trailer_S* other, PDF_File_S* file) {
    if (!trailer || !other || !file) return PDF_ERR_ARGUMENT;
    return PDF_Dictionary__Move_Entries(trailer->dictionary, other->dictionary, file);
}

// The value lives in the record, not in the dictionary, and is written out only in the tail.
long PDF_Trailer__Set_Startxref(PDF_Trailer_S* trailer, uint64_t offset) {
    if (!trailer) return PDF_ERR_ARGUMENT;
    trailer->startxref = offset;
    return PDF_OK;
}

long PDF_Trailer__Set_Number_Of_Objects(PDF_Trailer_S* trailer, PDF_File_S* file, uint64_t count) {
    if (!trailer || !file) return PDF_ERR_ARGUMENT;
    return PDF_Dictionary__Add_Number(trailer->dictionary, file, "Size", 0,
                                      static_cast<double>(count));
}

long PDF_Trailer__Set_Prev_Offset(PDF_Trailer_S* trailer, PDF_File_S* file, uint64_t offset) {
    return SetOffsetEntry(trailer, file, "Prev", offset);
}

long PDF_Trailer__Set_XRefStm_Offset(PDF_Trailer_S* trailer, PDF_File_S* file, uint64_t offset) {
    return SetOffsetEntry(trailer, file, "XRefStm", offset);
}

uint64_t PDF_Trailer__Prev_Offset(PDF_Trailer_S* trailer) { return UnsignedEntry(trailer, "Prev"); }

uint64_t PDF_Trailer__XRefStm_Offset(PDF_Trailer_S* trailer) {
    return UnsignedEntry(trailer, "XRefStm");
}

PDF_Object_S* PDF_Trailer__Get_Catalog_Object(PDF_Trailer_S* trailer) {
    return Referenced(trailer, "Root");
}

PDF_Object_S* PDF_Trailer__Get_Info_Object(PDF_Trailer_S* trailer) {
    return Referenced(trailer, "Info");
}

// Hands back the raw value, whether or not it is a reference, unlike
// PDF_Trailer__Get_Catalog_Object.
PDF_Data_Object_S* PDF_Trailer__Get_Catalog_Entry(PDF_Trailer_S* trailer) {
    return trailer ? PDF_Dictionary__Get_Value(trailer->dictionary, "Root") : nullptr;
}

// Follows the references one by one because the object that finally holds the dictionary has to be
// marked. If Encrypt refers to object 5 and that in turn to object 8 with the dictionary, last
// ends as object 8. A dictionary stored directly in the trailer leaves last null, so nothing is
// marked.
PDF_Dictionary_S* PDF_Trailer__Get_Encryption_Dictionary(PDF_Trailer_S* trailer,
                                                         PDF_Xref_Trailer_S* section) {
    (void)section;  // references resolve through the file the trailer was read with
    if (!trailer) return nullptr;
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(trailer->dictionary, "Encrypt");
    PDF_Object_S* last = nullptr;
    for (int i = 0; i < kMaxChain && value && value->kind == PDF_DATA_REFERENCE; ++i) {
        last = PDF_Reference__Get_Object(static_cast<PDF_Reference_S*>(value->data));
        value = PDF_Object__Get_Data(last);
    }
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_DICTIONARY));
    if (dictionary && last) PDF_Object__Set_Type(last, PDF_OBJECT_ENCRYPT);
    return dictionary;
}

long PDF_Trailer__Remove_Encryption_Dictionary(PDF_Trailer_S* trailer, PDF_File_S* file) {
    if (!trailer || !file) return PDF_ERR_ARGUMENT;
    return PDF_Dictionary__Delete_Entry(trailer->dictionary, file, "Encrypt", PDF_DELETE_RELEASE);
}

// A null object is refused, so this cannot clear the entry;
// PDF_Trailer__Remove_Encryption_Dictionary does that.
long PDF_Trailer__Set_Encryption_Dict(PDF_Trailer_S* trailer, PDF_File_S* file,
                                      PDF_Object_S* object) {
    return PDF_Trailer__Add_Reference(trailer, file, "Encrypt", object);
}

// Also finds an array that is stored behind a reference. The result is the stored array and not a
// copy: PDF_Trailer__Update_ID changes it in place.
PDF_Array_S* PDF_Trailer__Get_File_Id(PDF_Trailer_S* trailer) {
    if (!trailer) return nullptr;
    return static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(trailer->dictionary, "ID"), PDF_DATA_ARRAY));
}

// Gives out the trailer's own dictionary, which goes away with PDF_Trailer__Delete.
PDF_Dictionary_S* PDF_Trailer__Get_Dictionary(PDF_Trailer_S* trailer) {
    return trailer ? trailer->dictionary : nullptr;
}

long PDF_Trailer__Add_Reference(PDF_Trailer_S* trailer, PDF_File_S* file, const char* key,
                                PDF_Object_S* object) {
    if (!trailer || !file || !key || !object) return PDF_ERR_ARGUMENT;
    return PDF_Dictionary__Add_Reference(trailer->dictionary, file, key, object);
}

long PDF_Trailer__Link_References(PDF_Trailer_S* trailer, PDF_File_S* file) {
    if (!trailer || !file) return PDF_ERR_ARGUMENT;
    return PDF_Dictionary__Link_References(trailer->dictionary, file);
}

// Builds an ID whose two halves are equal, the second being a copy of the first. Ownership moves
// upwards step by step, from the strings to the array, from there to the value and then to the
// dictionary, and each failure releases just what has not yet been handed on.
long PDF_Trailer__Set_ID(PDF_Trailer_S* trailer, PDF_File_S* file) {
    if (!trailer || !file) return PDF_ERR_ARGUMENT;
    PDF_Array_S* array = nullptr;
    long status = PDF_Array__New(&array, file);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* first = nullptr;
    PDF_Data_Object_S* second = nullptr;
    status = NewIdentifier(&first, file);
    if (status == PDF_OK)
        status = PDF_Data_Object__New_Copy(&second, file, first, false, PDF_COPY_PLAIN);
    // The else branch runs only if drawing or copying failed. If adding fails, AddTo has already
    // released first, and a second delete would free it twice.
    if (status == PDF_OK)
        status = AddTo(array, file, first);
    else if (first)
        PDF_Data_Object__Delete(&first, file, PDF_DELETE_RELEASE);
    // When first could not be added, second is still loose and is released here.
    if (status == PDF_OK)
        status = AddTo(array, file, second);
    else if (second)
        PDF_Data_Object__Delete(&second, file, PDF_DELETE_RELEASE);
    PDF_Data_Object_S* value = nullptr;
    if (status == PDF_OK) status = PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, array);
    if (status != PDF_OK) {
        // Strings already added are released along with the array.
        PDF_Array__Delete(&array, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Dictionary__Add_Data(trailer->dictionary, file, "ID", value);
    // The value now holds the array, so deleting the value is enough.
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

// Keeps the first half of the ID and renews the second. Unless there are exactly two elements and
// the first is a string, the whole ID is built anew.
long PDF_Trailer__Update_ID(PDF_Trailer_S* trailer, PDF_File_S* file) {
    if (!trailer || !file) return PDF_ERR_ARGUMENT;
    PDF_Array_S* id = PDF_Trailer__Get_File_Id(trailer);
    bool valid = id && PDF_Array__Number_Of_Elements(id) == 2 &&
                 PDF_Data_Object__Type_Follow(PDF_Array__Get_Data(id, 0)) == PDF_DATA_STRING;
    if (!valid) return PDF_Trailer__Set_ID(trailer, file);
    PDF_Data_Object_S* fresh = nullptr;
    // Drawn before the old half is removed, so a failure here leaves the existing ID as it was.
    long status = NewIdentifier(&fresh, file);
    if (status != PDF_OK) return status;
    // With exactly two elements, removing index 1 leaves one, and the appended string takes index
    // 1 again.
    status = PDF_Array__Delete_Element(id, file, 1, PDF_DELETE_RELEASE);
    return status == PDF_OK ? AddTo(id, file, fresh)
                            : (PDF_Data_Object__Delete(&fresh, file, PDF_DELETE_RELEASE), status);
}

// A source without an ID counts as success and leaves the target's entry as it is. Because the
// lookup follows references, the target receives the array itself even where the source only
// refers to one.
long PDF_Trailer__Copy_ID(PDF_Trailer_S* trailer, PDF_Trailer_S* source, PDF_File_S* file) {
    if (!trailer || !source || !file) return PDF_ERR_ARGUMENT;
    PDF_Array_S* id = PDF_Trailer__Get_File_Id(source);
    if (!id) return PDF_OK;
    PDF_Array_S* copy = nullptr;
    long status = PDF_Array__New_Copy(&copy, file, id, true, PDF_COPY_PLAIN);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* value = nullptr;
    status = PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, copy);
    if (status != PDF_OK) {
        // The copy has no owner until the value is made; after that, deleting the value covers
        // both.
        PDF_Array__Delete(&copy, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Dictionary__Add_Data(trailer->dictionary, file, "ID", value);
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}
