// XMP records: toolkit lifecycle under the process-wide mutex, parsing,
// merging a second packet and serialising.
#include "metadata/pdf_xmp.h"

#include <strings.h>

#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "metadata/pdf_xmp_encoding.h"
#include "metadata/pdf_xmp_toolkit.h"
#include "metadata/pdf_xmp_wellformed.h"
#include "support/pdf_memory.h"

using namespace pdfxmp;

namespace {

std::mutex& ToolkitMutex() {
    static std::mutex mutex;  // created once, safely, by the first caller
    return mutex;
}

bool InitializeToolkit() {
    std::lock_guard<std::mutex> lock(ToolkitMutex());
    if (!xmp_init()) return false;
    // The PDF/A identification schema is not among the toolkit's built-in ones.
    xmp_register_namespace(kPdfaId, "pdfaid", nullptr);
    return true;
}

void TerminateToolkit() {
    std::lock_guard<std::mutex> lock(ToolkitMutex());
    xmp_terminate();
}

// A packet may not declare a document type or entities: neither belongs in
// metadata, and both open the parser to entity expansion.
bool DeclaresEntities(const char* text, size_t length) {
    static const char* const kRefused[] = {"<!DOCTYPE", "<!ENTITY"};
    for (const char* word : kRefused) {
        size_t n = std::strlen(word);
        for (size_t i = 0; i + n <= length; ++i)
            if (text[i] == '<' && strncasecmp(text + i, word, n) == 0) return true;
    }
    return false;
}

// Parses into a new toolkit packet; null when refused or unparsable, with
// `reason` saying why. The packet is read as UTF-8 first, so that the checks
// see its text; only a packet that passes them reaches the toolkit, which
// would write its own refusal on standard error.
XmpPtr Parse(const char* bytes, size_t size, PDF_Memory_S* memory, std::string* reason) {
    std::string utf8 = PdfXmpToUtf8(bytes, size);
    if (DeclaresEntities(utf8.data(), utf8.size())) {
        *reason = "it declares a document type or entities";
        return nullptr;
    }
    if (!PdfXmpIsWellFormed(utf8, memory, reason)) return nullptr;
    XmpPtr meta = xmp_new_empty();
    if (meta && !xmp_parse(meta, utf8.data(), utf8.size())) {
        xmp_free(meta);
        meta = nullptr;
    }
    if (!meta) *reason = "the XMP toolkit cannot read it";
    return meta;
}

// Copies the qualifiers of `path` from `source` onto the same property of `target`.
bool CopyQualifiers(XmpPtr source, XmpPtr target, const std::string& ns, const std::string& path) {
    XmpIteratorPtr iterator =
        xmp_iterator_new(source, ns.c_str(), path.c_str(), XMP_ITER_PROPERTIES);
    if (!iterator) return false;
    String schema, name, value;
    uint32_t options = 0;
    bool ok = true;
    const std::string ownPrefix = path + "/?";
    while (ok && xmp_iterator_next(iterator, schema.get(), name.get(), value.get(), &options)) {
        std::string qualifier = name.str();
        if (!(options & kIsQualifier) || qualifier.compare(0, ownPrefix.size(), ownPrefix) != 0 ||
            qualifier.find('/', ownPrefix.size()) != std::string::npos)
            continue;
        ok = xmp_set_property(target, ns.c_str(), qualifier.c_str(), xmp_string_cstr(value.get()),
                              0);
    }
    xmp_iterator_free(iterator);
    return ok;
}

// The toolkit's C interface sets no value-less node, so an empty array is made
// by appending one item (which fixes the array's form) and removing it again.
// A struct is made by its first field, which the walk visits next.
bool CreateComposite(XmpPtr target, const std::string& ns, const std::string& path,
                     uint32_t options) {
    if (!(options & kArray)) return true;
    if (!xmp_append_array_item(target, ns.c_str(), path.c_str(), options & kComposite, "", 0))
        return false;
    return xmp_delete_property(target, ns.c_str(), (path + "[1]").c_str());
}

bool MergeNode(XmpPtr source, XmpPtr target, const std::string& ns, const std::string& path,
               const char* value, uint32_t options) {
    if (xmp_has_property(target, ns.c_str(), path.c_str()))
        xmp_delete_property(target, ns.c_str(), path.c_str());
    bool ok = (options & (kStruct | kArray))
                  ? CreateComposite(target, ns, path, options)
                  : xmp_set_property(target, ns.c_str(), path.c_str(), value, 0);
    if (ok && (options & kHasQualifiers)) ok = CopyQualifiers(source, target, ns, path);
    return ok;
}

bool merge(XmpPtr source, XmpPtr target) {
    XmpIteratorPtr iterator = xmp_iterator_new(source, nullptr, nullptr, XMP_ITER_PROPERTIES);
    if (!iterator) return false;
    String schema, path, value;
    uint32_t options = 0;
    bool ok = schema.ok() && path.ok() && value.ok();
    while (ok && xmp_iterator_next(iterator, schema.get(), path.get(), value.get(), &options)) {
        if (options & (kSchemaNode | kIsQualifier)) continue;
        ok = MergeNode(source, target, schema.str(), path.str(), xmp_string_cstr(value.get()),
                       options);
    }
    xmp_iterator_free(iterator);
    return ok;
}

// The present local time with its zone, as the toolkit's clock would give it.
PDF_XMP_Date_Time CurrentDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    long east = local.tm_gmtoff;
    PDF_XMP_Date_Time date{local.tm_year + 1900,
                           local.tm_mon + 1,
                           local.tm_mday,
                           local.tm_hour,
                           local.tm_min,
                           local.tm_sec,
                           PDF_XMP_ZONE_UTC,
                           0,
                           0};
    if (east != 0) {
        date.zone = east > 0 ? PDF_XMP_ZONE_PLUS : PDF_XMP_ZONE_MINUS;
        east = east < 0 ? -east : east;
        date.offsetHours = static_cast<int32_t>(east / 3600);
        date.offsetMinutes = static_cast<int32_t>(east % 3600 / 60);
    }
    return date;
}

void RaiseVersion(XmpPtr meta) {
    int32_t version = 0;
    if (xmp_get_property_int32(meta, kXmpMM, "VersionID", &version, nullptr))
        ++version;
    else
        version = 1;
    xmp_set_property(meta, kXmpMM, "VersionID", std::to_string(version).c_str(),
                     0);  // failures ignored
}

}  // namespace

long PDF_XMP__Initialize() {
    ToolkitMutex();
    return PDF_OK;
}

long PDF_XMP__New(PDF_XMP_S** out, PDF_Memory_S* memory, const char* text, size_t length) {
    std::string reason;
    return PdfXmpNew(out, memory, text, length, &reason);
}

long PdfXmpNew(PDF_XMP_S** out, PDF_Memory_S* memory, const char* text, size_t length,
               std::string* reason) {
    if (!out || !memory || !reason) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    if (!InitializeToolkit()) return PDF_ERR_ARGUMENT;
    PDF_XMP_S* record = PDF_Memory_New_Record<PDF_XMP_S>(memory);
    auto* date =
        static_cast<PDF_XMP_Date_Time*>(PDF_Memory_Alloc(memory, sizeof(PDF_XMP_Date_Time)));
    if (!record || !date) {
        if (record) PDF_Memory_Delete_Record(memory, &record);
        if (date) PDF_Memory_Free(memory, &date);
        TerminateToolkit();
        return PDF_ERR_OUT_OF_MEMORY;
    }
    record->memory = memory;
    record->date = date;
    record->meta = text ? Parse(text, length, memory, reason) : xmp_new_empty();
    if (!record->meta) {
        PDF_XMP__Delete(&record, memory);
        return text ? PDF_ERR_XMP_PARSE : PDF_ERR_ARGUMENT;
    }
    *out = record;
    return PDF_OK;
}

long PDF_XMP__Delete(PDF_XMP_S** record, PDF_Memory_S* memory) {
    if (!record || !*record || !memory) return PDF_ERR_ARGUMENT;
    PDF_XMP_S* xmp = *record;
    if (xmp->meta) xmp_free(Meta(xmp->meta));
    xmp->meta = nullptr;
    if (xmp->date) PDF_Memory_Free(memory, &xmp->date);
    TerminateToolkit();
    return PDF_Memory_Delete_Record(memory, record);
}

long PDF_XMP__Update(PDF_XMP_S* record, PDF_Memory_S* memory, const char* text, size_t length) {
    if (!record || !memory || !text) return PDF_ERR_ARGUMENT;
    auto* copy = static_cast<char*>(PDF_Memory_Alloc(memory, length + 1));
    if (!copy) return PDF_ERR_OUT_OF_MEMORY;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    long status = PDF_OK;
    std::string reason;
    XmpPtr source = Parse(copy, length, memory, &reason);
    if (!source)
        status = PDF_ERR_XMP_PARSE;
    else if (!merge(source, Meta(record->meta)))
        status = PDF_ERR_XMP_TOOLKIT;
    if (source) xmp_free(source);
    PDF_Memory_Free(memory, &copy);
    return status;
}

long PDF_XMP__Serialize(PDF_XMP_S* record, bool version, std::string* packet) {
    if (!record || !packet) return PDF_ERR_ARGUMENT;
    XmpPtr meta = Meta(record->meta);
    PDF_XMP_Date_Time now = CurrentDate();
    std::string stamp;
    if (PdfXmpDateString(&now, &stamp) != PDF_OK ||
        !xmp_set_property(meta, kXmp, "MetadataDate", stamp.c_str(), 0))
        return PDF_ERR_XMP_TOOLKIT;
    if (version) RaiseVersion(meta);
    String buffer;
    if (!buffer.ok() ||
        !xmp_serialize_and_format(meta, buffer.get(), kReadOnlyPacket, 0, "", "", 0))
        return PDF_ERR_ARGUMENT;
    *packet = buffer.str();
    return PDF_OK;
}
