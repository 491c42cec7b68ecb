// Properties of XMP records: document information texts, dates, the PDF/A
// identification and the document identifier.
#include <sys/random.h>

#include <cstdio>
#include <cstring>

#include "metadata/pdf_xmp.h"
#include "metadata/pdf_xmp_date_text.h"
#include "metadata/pdf_xmp_toolkit.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"

using namespace pdfxmp;

namespace {

// Where a document-information text lives in the packet and the form it takes there; options of 0
// mean a simple value, while the array flags choose how setValue stores it.
struct Property {
    const char* ns;
    const char* name;
    uint32_t options;
};

constexpr Property kTitle{kDc, "title", kArray | kAlternate | kAltText};
// An ordered list without the alternative-text flag, so setValue appends the whole author text as
// a single item and does not split it at commas.
constexpr Property kAuthor{kDc, "creator", kArray | kOrdered};
constexpr Property kSubject{kDc, "description", kArray | kAlternate | kAltText};
constexpr Property kKeywords{kPdf, "Keywords", 0};
constexpr Property kCreator{kXmp, "CreatorTool", 0};
constexpr Property kProducer{kPdf, "Producer", 0};

// The text as UTF-8, in a block of the record's allocator.
long ToUtf8(PDF_Memory_S* memory, const unsigned char* text, size_t length, unsigned char** out) {
    size_t outLength = 0;
    // The mark is tested before the UTF-8 check because FE and FF never occur in valid UTF-8, so
    // marked text would otherwise end up being read as Latin-1.
    if (length >= 2 && text[0] == 0xFE && text[1] == 0xFF)
        return PDF_Misc__Convert_To_UTF8(memory, text, length, PDF_TEXT_UTF16, out, &outLength,
                                         false);
    bool utf16 = false;
    // Run without an output buffer, for its status alone: PDF_ERR_UTF8 sends the text to the
    // Latin-1 conversion, while any other status goes on to the plain copy below.
    if (PDF_Misc__Convert_From_UTF8(memory, text, length, nullptr, &outLength, &utf16, true) ==
        PDF_ERR_UTF8)
        return PDF_Misc__Convert_To_UTF8(memory, text, length, PDF_TEXT_LATIN1, out, &outLength,
                                         false);
    *out = static_cast<unsigned char*>(PDF_Memory_Alloc(memory, length + 1));
    if (!*out) return PDF_ERR_OUT_OF_MEMORY;
    if (length) std::memcpy(*out, text, length);
    (*out)[length] = 0;
    return PDF_OK;
}

// Stores one value in the form the property's options ask for. Array forms add to what is already
// there, so the caller removes the old property first.
long setValue(XmpPtr meta, const Property& p, const char* value) {
    if (p.options & kArray) {
        // Alternative text goes in as the "x-default" item, the one PdfXMPGetString later asks
        // for; other arrays get the value appended as an item.
        bool ok = (p.options & kAltText)
                      ? xmp_set_localized_text(meta, p.ns, p.name, "", "x-default", value, 0)
                      : xmp_append_array_item(meta, p.ns, p.name, p.options, value, 0);
        return ok ? PDF_OK : PDF_ERR_XMP_TOOLKIT;
    }
    if (p.options & kStruct) return PDF_ERR_ARGUMENT;
    return xmp_set_property(meta, p.ns, p.name, value, p.options) ? PDF_OK : PDF_ERR_XMP_TOOLKIT;
}

long PdfXMPSetOrDeleteString(PDF_XMP_S* record, const Property& p, const unsigned char* text,
                             size_t length) {
    if (!record) return PDF_ERR_ARGUMENT;
    XmpPtr meta = Meta(record->meta);
    // Deleting first also clears an old value of another form, and keeps a list such as the author
    // from growing by one item per call. If the conversion below fails, the property stays
    // deleted.
    xmp_delete_property(meta, p.ns, p.name);
    if (!text) return PDF_OK;
    unsigned char* utf8 = nullptr;
    long status = ToUtf8(record->memory, text, length, &utf8);
    if (status != PDF_OK) return status;
    status = setValue(meta, p, reinterpret_cast<const char*>(utf8));
    // The converted block belongs to this function and goes back to the record's allocator whether
    // or not the toolkit accepted the value.
    PDF_Memory_Free(record->memory, &utf8);
    return status;
}

// Simple leaves of a composite property in document order, joined by ", ".
bool JoinLeaves(XmpPtr meta, const char* ns, const char* name, std::string* out) {
    // Walks the whole subtree, so the leaves of nested arrays and structs are collected as well.
    // Items "Ann" and "Bob" give "Ann, Bob".
    XmpIteratorPtr iterator =
        xmp_iterator_new(meta, ns, name, static_cast<XmpIterOptions>(kIterOmitQualifiers));
    if (!iterator) return false;
    String schema, path, value;
    uint32_t options = 0;
    bool first = true;
    while (xmp_iterator_next(iterator, schema.get(), path.get(), value.get(), &options)) {
        // Schema and composite nodes carry no text of their own; letting them through would add
        // empty entries between the separators.
        if (options & (kSchemaNode | kComposite)) continue;
        if (!first) *out += ", ";
        *out += value.str();
        // A flag is used rather than a test for empty output, so that an empty first leaf is still
        // followed by a separator.
        first = false;
    }
    xmp_iterator_free(iterator);
    return true;
}

// The toolkit looks for the "x-default" item in order and refuses, on
// standard error, an item before it that is not simple text with a language
// (as an alias such as tiff:ImageDescription can leave in dc:description).
bool AltTextReadable(XmpPtr meta, const char* ns, const char* name) {
    XmpIteratorPtr iterator =
        xmp_iterator_new(meta, ns, name, static_cast<XmpIterOptions>(kIterChildren));
    if (!iterator) return false;
    String schema, path, value, language;
    uint32_t options = 0;
    bool readable = true;
    while (xmp_iterator_next(iterator, schema.get(), path.get(), value.get(), &options)) {
        // One composite item, or one without a language, makes the property unreadable if it comes
        // before the "x-default" item.
        if ((options & kComposite) || !(options & kHasLanguage)) {
            readable = false;
            break;
        }
        const std::string qualifier = path.str() + "/?xml:lang";
        // The search ends at this item, so whatever follows it in the array need not be checked.
        if (xmp_get_property(meta, ns, qualifier.c_str(), language.get(), nullptr) &&
            language.str() == "x-default")
            break;
    }
    xmp_iterator_free(iterator);
    return readable;
}

// Reads a property as a single text whatever its form: alternative text gives its default-language
// item, a simple value gives itself, and other arrays and structs give their joined leaves. False
// stands for absent, unreadable and toolkit failure alike.
bool PdfXMPGetString(XmpPtr meta, const char* ns, const char* name, std::string* out) {
    out->clear();
    String prefix, value;
    uint32_t options = 0;
    if (!ns || !name || !prefix.ok() || !value.ok()) return false;
    // The namespace must be registered with the toolkit before the property is looked up; an
    // unknown URI counts as an absent property.
    if (!xmp_namespace_prefix(ns, prefix.get())) return false;
    if (!xmp_get_property(meta, ns, name, value.get(), &options)) return false;
    if ((options & kArray) && (options & kAltText)) {
        // The check must come before the localized read, because the toolkit would report an
        // unsuitable item on standard error.
        if (!AltTextReadable(meta, ns, name) ||
            !xmp_get_localized_text(meta, ns, name, "", "x-default", nullptr, value.get(), nullptr))
            return false;
        *out = value.str();
        return true;
    }
    if (!(options & (kStruct | kArray))) {
        *out = value.str();
        return true;
    }
    return JoinLeaves(meta, ns, name, out);
}

long GetText(PDF_XMP_S* record, const char* ns, const char* name, const char** text,
             size_t* length) {
    // Only null arguments are errors. A property that cannot be read gives PDF_OK with null text,
    // while one that is present but empty gives a non-null pointer and length 0.
    if (!record || !text || !length) return PDF_ERR_ARGUMENT;
    *text = nullptr;
    *length = 0;
    if (!PdfXMPGetString(Meta(record->meta), ns, name, &record->text)) return PDF_OK;
    *text = record->text.c_str();
    *length = record->text.size();
    return PDF_OK;
}

long SetDate(PDF_XMP_S* record, const char* name, const PDF_XMP_Date_Time* date) {
    if (!record) return PDF_ERR_ARGUMENT;
    XmpPtr meta = Meta(record->meta);
    if (!date) {
        xmp_delete_property(meta, kXmp, name);
        return PDF_OK;
    }
    std::string text;
    // The text is built before the packet is touched, so a date out of range leaves the previous
    // value in place.
    long status = PdfXmpDateString(date, &text);
    if (status != PDF_OK) return status;
    return xmp_set_property(meta, kXmp, name, text.c_str(), 0) ? PDF_OK : PDF_ERR_ARGUMENT;
}

const PDF_XMP_Date_Time* PdfXMPGetDate(PDF_XMP_S* record, const char* name) {
    if (!record) return nullptr;
    XmpPtr meta = Meta(record->meta);
    String value;
    uint32_t options = 0;
    // The value is fetched as text first and tested against the toolkit's date grammar; only a
    // simple value that passes is handed to the toolkit's date reader.
    if (!xmp_get_property(meta, kXmp, name, value.get(), &options) || (options & kComposite) ||
        !PdfXmpDateTextReadable(xmp_string_cstr(value.get())))
        return nullptr;
    XmpDateTime dt{};
    if (!xmp_get_property_date(meta, kXmp, name, &dt, nullptr)) return nullptr;
    // Both date getters fill this one buffer, so a caller that needs the creation and modification
    // dates together must copy the first before asking for the second.
    PDF_XMP_Date_Time* d = record->date;
    *d = {dt.year,   dt.month,          dt.day,    dt.hour,    dt.minute,
          dt.second, PDF_XMP_ZONE_NONE, dt.tzHour, dt.tzMinute};
    // The sign is kept apart from the offset: "+02:00" has sign 1 with 2 and 0, and becomes
    // PDF_XMP_ZONE_PLUS.
    d->zone = dt.tzSign == -1  ? PDF_XMP_ZONE_MINUS
              : dt.tzSign == 0 ? PDF_XMP_ZONE_UTC
              : dt.tzSign == 1 ? PDF_XMP_ZONE_PLUS
                               : PDF_XMP_ZONE_NONE;
    return d;
}

// A fresh identifier from the system's random source, in the form
// "uuid:xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
long PdfXMPSetUUID(XmpPtr meta) {
    // An identifier already in the packet is kept, so repeated calls do not change the document's
    // identity.
    if (xmp_has_property(meta, kXmpMM, "DocumentID")) return PDF_OK;
    unsigned char b[16];
    size_t filled = 0;
    while (filled < sizeof b) {
        // getrandom may deliver fewer bytes than requested, so the loop continues from the filled
        // part. An error or a zero result ends it before any identifier is written.
        ssize_t n = getrandom(b + filled, sizeof b - filled, 0);
        if (n <= 0) return PDF_ERR_ARGUMENT;
        filled += static_cast<size_t>(n);
    }
    // The text takes 5 characters for "uuid:", 32 hex digits and 4 hyphens; with the terminating
    // zero that is 42 of the 48 bytes.
    char id[48];
    std::snprintf(id, sizeof id,
                  "uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return xmp_set_property(meta, kXmpMM, "DocumentID", id, 0) ? PDF_OK : PDF_ERR_XMP_TOOLKIT;
}

// Both tables are indexed by the level code and must stay in step with the PDF_PDFA_ values: level
// 4 reads "2" and "U", which is PDF_PDFA_2U. Entry 0 only fills the place of "none".
const char* const kParts[] = {"", "1", "1", "2", "2", "2", "3", "3", "3"};
const char* const kLetters[] = {"", "A", "B", "A", "U", "B", "A", "U", "B"};

}  // namespace

long PDF_XMP__Set_Title(PDF_XMP_S* record, const unsigned char* text, size_t length) {
    return PdfXMPSetOrDeleteString(record, kTitle, text, length);
}
long PDF_XMP__Set_Author(PDF_XMP_S* record, const unsigned char* text, size_t length) {
    return PdfXMPSetOrDeleteString(record, kAuthor, text, length);
}
long PDF_XMP__Set_Subject(PDF_XMP_S* record, const unsigned char* text, size_t length) {
    return PdfXMPSetOrDeleteString(record, kSubject, text, length);
}
long PDF_XMP__Set_Creator(PDF_XMP_S* record, const unsigned char* text, size_t length) {
    return PdfXMPSetOrDeleteString(record, kCreator, text, length);
}
long PDF_XMP__Set_Producer(PDF_XMP_S* record, const unsigned char* text, size_t length) {
    return PdfXMPSetOrDeleteString(record, kProducer, text, length);
}

long PDF_XMP__Set_Keywords(PDF_XMP_S* record, const unsigned char* text, size_t length) {
    if (!record) return PDF_ERR_ARGUMENT;
    String current;
    bool exists = xmp_get_property(Meta(record->meta), kPdf, "Keywords", current.get(), nullptr);
    // Identical keywords leave the packet untouched. The comparison uses the caller's raw bytes
    // against the packet's UTF-8, so UTF-16 input goes through the full replacement.
    if (exists && text && xmp_string_len(current.get()) == length &&
        std::memcmp(xmp_string_cstr(current.get()), text, length) == 0)
        return PDF_OK;
    if (!exists && !text) return PDF_OK;
    return PdfXMPSetOrDeleteString(record, kKeywords, text, length);
}

long PDF_XMP__Get_Title(PDF_XMP_S* r, const char** t, size_t* n) {
    return GetText(r, kDc, "title", t, n);
}
long PDF_XMP__Get_Author(PDF_XMP_S* r, const char** t, size_t* n) {
    return GetText(r, kDc, "creator", t, n);
}
long PDF_XMP__Get_Subject(PDF_XMP_S* r, const char** t, size_t* n) {
    return GetText(r, kDc, "description", t, n);
}
long PDF_XMP__Get_Keywords(PDF_XMP_S* r, const char** t, size_t* n) {
    return GetText(r, kPdf, "Keywords", t, n);
}
long PDF_XMP__Get_Creator(PDF_XMP_S* r, const char** t, size_t* n) {
    return GetText(r, kXmp, "CreatorTool", t, n);
}
long PDF_XMP__Get_Producer(PDF_XMP_S* r, const char** t, size_t* n) {
    return GetText(r, kPdf, "Producer", t, n);
}
long PDF_XMP__Get_Property_Value(PDF_XMP_S* record, const char* ns, const char* name,
                                 const char** text, size_t* length) {
    if (!ns || !name) return PDF_ERR_ARGUMENT;
    return GetText(record, ns, name, text, length);
}

long PDF_XMP__Set_Create_Date(PDF_XMP_S* record, const PDF_XMP_Date_Time* date) {
    return SetDate(record, "CreateDate", date);
}
long PDF_XMP__Set_Modify_Date(PDF_XMP_S* record, const PDF_XMP_Date_Time* date) {
    return SetDate(record, "ModifyDate", date);
}
const PDF_XMP_Date_Time* PDF_XMP__Get_Create_Date(PDF_XMP_S* record) {
    return PdfXMPGetDate(record, "CreateDate");
}
const PDF_XMP_Date_Time* PDF_XMP__Get_Modify_Date(PDF_XMP_S* record) {
    return PdfXMPGetDate(record, "ModifyDate");
}

long PdfXmpDateString(const PDF_XMP_Date_Time* d, std::string* text) {
    if (!d || !text) return PDF_ERR_ARGUMENT;
    // Offsets are checked and written only for a signed zone; with UTC or no zone their contents
    // are ignored.
    bool signedZone = d->zone == PDF_XMP_ZONE_PLUS || d->zone == PDF_XMP_ZONE_MINUS;
    // Only upper limits are tested for month, day and time, because values below the range mark a
    // part as absent. A time needs a zone, so PDF_XMP_ZONE_NONE is accepted only when hour and
    // minute are both negative.
    if (d->year < 0 || d->month > 12 || d->day > 31 || d->hour > 23 || d->minute > 59 ||
        d->second > 59 ||
        (signedZone && (d->offsetHours < 0 || d->offsetHours > 23 || d->offsetMinutes < 0 ||
                        d->offsetMinutes > 59)) ||
        (d->zone == PDF_XMP_ZONE_NONE && (d->hour >= 0 || d->minute >= 0)))
        return PDF_ERR_DATE_RANGE;
    char part[32];
    std::snprintf(part, sizeof part, "%d", d->year);
    *text = part;
    // Appends a separator and at least two digits, so month 5 becomes "-05".
    auto two = [&](const char* lead, int value) {
        std::snprintf(part, sizeof part, "%s%02d", lead, value);
        *text += part;
    };
    // Each part is written only after the one it belongs to: no day without a
    // month, no time without a day.
    if (d->month <= 0) return PDF_OK;
    two("-", d->month);
    if (d->day <= 0) return PDF_OK;
    two("-", d->day);
    // Either hour or minute is enough to start the time, and the missing one is written as 00:
    // hour 12 with minute -1 gives "T12:00". A negative second is left out.
    if (d->hour >= 0 || d->minute >= 0) {
        two("T", d->hour < 0 ? 0 : d->hour);
        two(":", d->minute < 0 ? 0 : d->minute);
        if (d->second >= 0) two(":", d->second);
        if (signedZone) {
            two(d->zone == PDF_XMP_ZONE_PLUS ? "+" : "-", d->offsetHours);
            two(":", d->offsetMinutes);
        } else if (d->zone == PDF_XMP_ZONE_UTC) {
            *text += "Z";
        }
    }
    return PDF_OK;
}

long PDF_XMP__Set_PdfA_Conformance(PDF_XMP_S* record, long level) {
    // The range check also guards the table lookups below, which have entries for 0 to 8 only.
    if (!record || level < 0 || level > 8) return PDF_ERR_ARGUMENT;
    XmpPtr meta = Meta(record->meta);
    if (level == PDF_PDFA_NONE) {
        xmp_delete_property(meta, kPdfaId, "part");
        xmp_delete_property(meta, kPdfaId, "amd");
        xmp_delete_property(meta, kPdfaId, "conformance");
    } else {
        // An amendment left from an earlier claim would otherwise stand beside the new part and
        // letter.
        xmp_delete_property(meta, kPdfaId, "amd");
        if (!xmp_set_property(meta, kPdfaId, "part", kParts[level], 0) ||
            !xmp_set_property(meta, kPdfaId, "conformance", kLetters[level], 0))
            return PDF_ERR_XMP_TOOLKIT;
    }
    // Reached for level 0 as well, so removing the claim still leaves the packet with a
    // DocumentID.
    return PdfXMPSetUUID(meta);
}

long PDF_XMP__Get_PdfA_Conformance(PDF_XMP_S* record, long* part, char* conformance) {
    // The outputs are cleared before any return, so a caller sees 0 in both when there is no claim
    // or no record.
    if (part) *part = 0;
    if (conformance) *conformance = 0;
    if (!record) return PDF_PDFA_NONE;
    XmpPtr meta = Meta(record->meta);
    String partText, letterText;
    if (!partText.ok() || !letterText.ok()) return PDF_PDFA_OTHER;
    // Part and letter must both be present; either one alone is reported as no claim, with the
    // outputs still 0.
    if (!xmp_get_property(meta, kPdfaId, "part", partText.get(), nullptr) ||
        !xmp_get_property(meta, kPdfaId, "conformance", letterText.get(), nullptr))
        return PDF_PDFA_NONE;
    std::string p = partText.str(), c = letterText.str();
    if (part) {
        long value = 0;
        // Only leading digits count, so "12x" gives 12 and text without digits gives 0. The bound
        // stops the loop at six significant digits, before the value could overflow.
        for (size_t i = 0; i < p.size() && p[i] >= '0' && p[i] <= '9' && value < 100000; ++i)
            value = value * 10 + (p[i] - '0');
        *part = value;
    }
    if (conformance) *conformance = c.empty() ? 0 : c[0];
    // The match is exact and case-sensitive: part "2" with letter "b" is reported as
    // PDF_PDFA_OTHER, though `part` and `conformance` still receive 2 and 'b'.
    for (long level = 1; level <= 8; ++level)
        if (p == kParts[level] && c == kLetters[level]) return level;
    return PDF_PDFA_OTHER;
}

long PDF_XMP__Clean_Up_For_PdfA(PDF_XMP_S*, bool) { return PDF_OK; }
