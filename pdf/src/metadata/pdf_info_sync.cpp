// Keeping the Info dictionary and the XMP packet in step: the six texts and
// the two dates.
#include <cstring>

#include "file/pdf_file.h"
#include "metadata/pdf_date.h"
#include "metadata/pdf_info_keys.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"

namespace {

// Longest raw Info date taken; its unescaped form fits the 64-byte buffer.
constexpr size_t kMaxInfoDate = 54;

struct Sync {
    PDF_Dictionary_S* dictionary;
    PDF_Object_S* info;
    PDF_File_S* file;
    PDF_XMP_S* xmp;
    // When set, the value taken is also written back to the side it came from, in its converted
    // form. For texts this happens just when the packet supplied the value.
    bool level;
    // Matters only when both sides hold a value; otherwise the side that has one supplies it.
    bool preferXmp;
};

// The Info entry as UTF-8 (of the measured length) into the packet.
long InfoToPacket(const Sync& s, int index, uint64_t length) {
    auto* buffer = static_cast<unsigned char*>(PDF_Memory_Alloc(s.file->memory, length + 1));
    if (!buffer) return PDF_ERR_OUT_OF_MEMORY;
    PDF_Info_Content_S one{};
    one.selection = 1u << index;
    // The length goes in as the buffer's capacity, so it must have been measured in UTF-8 too. The
    // read replaces it with the bytes written, which is what the setter below receives.
    one.entries[index] = {buffer, length};
    long status = PDF_Info__Get_Info_Content(s.info, s.file, &one, PDF_INFO_UTF8);
    if (status == PDF_OK) status = g_sInfoKeys[index].set(s.xmp, buffer, one.entries[index].length);
    PDF_Memory_Free(s.file->memory, &buffer);
    return status;
}

// The packet's text into the Info entry (which also stamps ModDate).
long PacketToInfo(const Sync& s, int index, const char* text, size_t length) {
    PDF_Info_Content_S one{};
    one.selection = 1u << index;
    one.entries[index] = {reinterpret_cast<unsigned char*>(const_cast<char*>(text)), length};
    long status = PDF_Info__Set_Info(s.info, s.file, &one, PDF_INFO_UTF8, nullptr);
    if (status != PDF_OK || !s.level) return status;
    // The entry is read back after the write, so the packet receives the text as the Info entry
    // now yields it. Its length is measured afresh because it need not equal the length passed in.
    PDF_Info_Content_S lengths{};
    lengths.selection = 1u << index;
    status = PDF_Info__Get_Info_Content_Lengths(s.info, s.file, &lengths, PDF_INFO_UTF8);
    return status == PDF_OK ? InfoToPacket(s, index, lengths.entries[index].length) : status;
}

long SyncText(const Sync& s, int index, uint64_t infoLength) {
    const char* text = nullptr;
    size_t length = 0;
    long status = g_sInfoKeys[index].get(s.xmp, &text, &length);
    if (status != PDF_OK) return status;
    // A text that starts with a zero byte counts as empty, whatever its length.
    bool packetHasText = text && length && text[0] != 0;
    // Neither side has text: the packet's setter gets a null text, and the Info entry is deleted
    // only if that succeeded.
    if (!packetHasText && infoLength == 0) {
        status = g_sInfoKeys[index].set(s.xmp, nullptr, 0);
        return status == PDF_OK
                   ? PDF_Dictionary__Delete_Entry(s.dictionary, s.file, g_sInfoKeys[index].key,
                                                  PDF_DELETE_RELEASE)
                   : status;
    }
    // Info supplies the text when the packet has none, or when both have one and preferXmp is off.
    // With infoLength 7, a packet text and preferXmp set, control falls through to PacketToInfo.
    if (!packetHasText || (infoLength && !s.preferXmp)) return InfoToPacket(s, index, infoLength);
    // The getter's text lives in the record, which writing the Info entry leaves alone.
    return PacketToInfo(s, index, text, length);
}

// The PDF form of a date into the Info entry.
long DateToInfo(const Sync& s, const char* key, const PDF_Date_S* date) {
    // The longest PDF date, D:YYYYMMDDHHmmSS+HH'mm', has 23 characters, which leaves one byte for
    // the terminator.
    char text[24];
    long status = PDF_Date_Get_PDF_Time(date, text);
    return status == PDF_OK ? PdfInfoSetLiteral(s.dictionary, s.file, key, text, std::strlen(text))
                            : status;
}

// Every index other than kInfoCreationDate is written as the modification date, so callers must
// pass one of the two date indexes.
long DateToPacket(const Sync& s, int index, PDF_Date_S* date) {
    PDF_XMP_Date_Time exchange{};
    long status = PDF_Date_Fill_XMP_Date_Time(date, &exchange);
    if (status != PDF_OK) return status;
    return index == kInfoCreationDate ? PDF_XMP__Set_Create_Date(s.xmp, &exchange)
                                      : PDF_XMP__Set_Modify_Date(s.xmp, &exchange);
}

// The Info date string parsed (without a shift to UTC); -15 when longer than 54 bytes.
long ParseInfoDate(const Sync& s, const PDF_String_S* string, PDF_Date_S** date) {
    // Has to come before the copy, because the buffer has a fixed size.
    if (string->length > kMaxInfoDate) return PDF_ERR_INFO_TOO_SMALL;
    unsigned char buffer[64];
    size_t length = static_cast<size_t>(string->length);
    std::memcpy(buffer, string->buffer, length);
    buffer[length] = 0;
    long status = string->kind == PDF_STRING_HEX
                      ? PDF_Misc__Hex_String_To_Literal_String(buffer, length, &length, false)
                      : PDF_Misc__Unescape_String(buffer, length, &length, false);
    if (status != PDF_OK) return status;
    // The new date belongs to the caller; SyncDate deletes it once both sides are written.
    return PDF_Date_New(date, s.file, reinterpret_cast<const char*>(buffer), length, false);
}

// Both sides hold a date and the Info one is taken (or must be read first).
long InfoDateWins(const Sync& s, int index, const PDF_String_S* string,
                  const PDF_XMP_Date_Time* packetDate, PDF_Date_S** date) {
    const char* key = g_sInfoKeys[index].key;
    long status = ParseInfoDate(s, string, date);
    // An over-long string ends the sync here even if the packet has a date. Other parse errors go
    // on to the fallback below.
    if (status == PDF_ERR_INFO_TOO_SMALL) return status;
    if (status != PDF_OK) {
        if (!packetDate) return status;
        // An unreadable Info date gives way to the packet's.
        status = PDF_Date_New_From_XMP_Date_Time(date, s.file, packetDate);
        if (status == PDF_OK) status = DateToInfo(s, key, *date);
        if (status != PDF_OK) return status;
    }
    // *date holds the Info date or, after the fallback, the packet's own date, so both routes
    // finish with the same writes.
    status = DateToPacket(s, index, *date);
    if (status == PDF_OK && s.level) status = DateToInfo(s, key, *date);
    return status;
}

long SyncDate(const Sync& s, int index) {
    const char* key = g_sInfoKeys[index].key;
    auto* string = static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(s.dictionary, key), PDF_DATA_STRING));
    // An empty string counts as no date. Its entry is removed, and the packet's date, if there is
    // one, can then take its place.
    if (string && string->length == 0) {
        long status = PDF_Dictionary__Delete_Entry(s.dictionary, s.file, key, PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
        string = nullptr;
    }
    const PDF_XMP_Date_Time* found = index == kInfoCreationDate ? PDF_XMP__Get_Create_Date(s.xmp)
                                                                : PDF_XMP__Get_Modify_Date(s.xmp);
    PDF_XMP_Date_Time packetDate{};
    // Works on a local copy, so that setting a date in the packet later cannot alter the value
    // being read.
    if (found) packetDate = *found;
    if (!found && !string) return PDF_OK;
    PDF_Date_S* date = nullptr;
    long status = PDF_OK;
    // The packet's date is taken when it is preferred or stands alone. Since the case with neither
    // date has returned already, the else branch always has a non-null string, which InfoDateWins
    // needs.
    if (found && (s.preferXmp || !string)) {
        status = PDF_Date_New_From_XMP_Date_Time(&date, s.file, &packetDate);
        if (status == PDF_OK) status = DateToInfo(s, key, date);
        if (status == PDF_OK && s.level) status = DateToPacket(s, index, date);
    } else {
        status = InfoDateWins(s, index, string, found ? &packetDate : nullptr, &date);
    }
    // Reached on success and failure alike, since either branch may have created a date before a
    // later step failed.
    if (date) PDF_Date_Delete(&date, s.file);
    return status;
}

}  // namespace

long PDF_Info__Sync_With_XMP(PDF_Object_S* info, PDF_File_S* file, PDF_XMP_S* xmp, bool level,
                             bool preferXmp) {
    if (!info || !file || !xmp) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfInfoDictionary(info);
    if (!dictionary) return PDF_ERR_NOT_DICTIONARY;
    PDF_Info_Content_S lengths{};
    lengths.selection = PDF_INFO_STRINGS;
    // Reading all the texts first means that one unreadable entry stops the sync before anything
    // has been changed.
    long status = PDF_Info__Get_Info_Content_Lengths(info, file, &lengths, PDF_INFO_UTF8);
    if (status != PDF_OK) return status;
    Sync s{dictionary, info, file, xmp, level, preferXmp};
    // The first failure skips all remaining steps, but entries synced before it keep their new
    // values.
    for (int i = 0; i < kInfoStringCount && status == PDF_OK; ++i)
        status = SyncText(s, i, lengths.entries[i].length);
    if (status == PDF_OK) status = SyncDate(s, kInfoCreationDate);
    // Comes after the texts, because writing a text into Info stamps ModDate and the date step
    // must see the final value.
    if (status == PDF_OK) status = SyncDate(s, kInfoModDate);
    return status;
}
