// Info entries and XMP packets of the document and its pages.
#include <cstring>

#include "metadata/metadata_internal.h"
#include "runtime/memory_helpers.h"

using mrc::metadata::KnownEncoding;
using mrc::metadata::Pdf;

namespace {

// One Info id: the record's entry and selection bit, and the directions allowed.
struct InfoEntry {
    // Public JPM_PDF_INFO_* value, the key that FindInfo compares.
    long id;
    int entry;  // index into PDF_Info_Content_S::entries; -1 for none
    // set and get are checked apart: the producer and both stored dates can be read but not
    // written through this interface.
    bool set;
    bool get;
};

// The one row with entry -1 has get false. Both getters index entries[] with this value unchecked,
// so a readable row must have an entry of 0 or more.
constexpr InfoEntry kInfoEntries[] = {
    {JPM_PDF_INFO_TITLE, 0, true, true},     {JPM_PDF_INFO_AUTHOR, 1, true, true},
    {JPM_PDF_INFO_SUBJECT, 2, true, true},   {JPM_PDF_INFO_KEYWORDS, 3, true, true},
    {JPM_PDF_INFO_CREATOR, 4, true, true},   {JPM_PDF_INFO_CREATION_NOW, -1, true, false},
    {JPM_PDF_INFO_PRODUCER, 5, false, true}, {JPM_PDF_INFO_CREATION_DATE, 6, false, true},
    {JPM_PDF_INFO_MOD_DATE, 7, false, true},
};

// Linear scan; the result points into the constant table and needs no release. An unknown id gives
// null, which callers report as JPM_ERROR_METADATA_ID.
const InfoEntry* FindInfo(long id) {
    for (const InfoEntry& entry : kInfoEntries)
        if (entry.id == id) return &entry;
    return nullptr;
}

// A record selecting only the entry `index` (its bit is 1 << index).
PDF_Info_Content_S Selecting(int index, unsigned char* text, uint64_t length) {
    PDF_Info_Content_S content;
    // Zeroing leaves the other entries unselected and set_creation_date off, so the library call
    // touches only the chosen entry. Index 3 (keywords) gives selection 8.
    std::memset(&content, 0, sizeof(content));
    content.entries[index].text = text;
    content.entries[index].length = length;
    content.selection = 1u << index;
    return content;
}

// The metadata stream of the target (0 when there is none).
long TargetStream(PDF_Document_S* pdf, long target, uint64_t page, uint64_t* id) {
    *id = 0;
    // Signed on purpose: the library returns the stream id or a negative error in the same value,
    // so the cast to uint64_t must come after the sign check.
    long found = 0;
    if (target == JPM_PDF_XMP_DOCUMENT)
        found = PDF_Document_Get_Metadata(pdf);
    else if (target == JPM_PDF_XMP_PAGE)
        found = PDF_Page_Get_Metadata(pdf, page);
    else
        return JPM_ERROR_METADATA_TARGET;
    if (found < 0) return Pdf(found);
    *id = static_cast<uint64_t>(found);
    // Success with *id still 0 means that the target has no packet; callers must test for that
    // before reading.
    return 0;
}

// The packet's bytes: stored ones read straight into `buffer` (when given and
// large enough), filtered ones decoded first. *length is the packet's length.
long ReadPacket(PDF_Document_S* pdf, JPM_Memory_S* memory, uint64_t id, unsigned char* buffer,
                uint64_t capacity, uint64_t* length) {
    PDF_Stream_Properties_S properties{};
    if (long status = Pdf(PDF_Document_Get_Stream_Properties(pdf, id, &properties))) return status;
    // Without filters the stored length is the packet length, so a length query ends here without
    // reading any data.
    if (properties.filterCount == 0) {
        *length = properties.dataLength;
        // *length is already set at this point, so a caller whose buffer is too small still learns
        // the size it needs.
        if (buffer == nullptr || properties.dataLength == 0) return 0;
        // PDF_Document_Get_Stream is given no capacity, so this check is all that keeps it from
        // writing past the buffer.
        if (capacity < properties.dataLength) return JPM_ERROR_METADATA_TOO_SMALL;
        return Pdf(PDF_Document_Get_Stream(pdf, id, buffer));
    }
    unsigned char* data = nullptr;
    // The length of a filtered packet is known only after decoding, so even a length query decodes
    // the whole stream into a temporary block.
    long status = JPM_PDF_Handle_Object_Get_Data(pdf, memory, id, &data, length);
    if (status == 0 && buffer != nullptr && *length != 0) {
        if (capacity < *length)
            status = JPM_ERROR_METADATA_TOO_SMALL;
        else
            std::memcpy(buffer, data, static_cast<size_t>(*length));
    }
    // The temporary block is released on success and failure alike; an earlier error takes
    // precedence over one from the release.
    const long freed = mrc::FreeAndClear(memory, &data);
    return status != 0 ? status : freed;
}

// Sets, updates or detaches a page's packet. An existing stream is updated in place and keeps its
// id unless replace is set; otherwise a new stream is added and the page is pointed at it.
long SetPageXml(PDF_Document_S* pdf, const char* packet, uint64_t length, uint64_t page,
                bool replace) {
    // Id 0 is what TargetStream reads back as no packet. length and replace play no part in this
    // case.
    if (packet == nullptr) return Pdf(PDF_Page_Set_Metadata(pdf, page, 0));
    const long existing = PDF_Page_Get_Metadata(pdf, page);
    if (existing < 0) return Pdf(existing);
    if (!replace && existing > 0)
        return Pdf(
            PDF_Document_Update_XML_Stream(pdf, static_cast<uint64_t>(existing), packet, length));
    // The stream has to be added first, because the call that links it to the page needs the id it
    // yields.
    uint64_t id = 0;
    if (long status = Pdf(PDF_Document_Add_XML_Stream(pdf, packet, length, &id))) return status;
    return Pdf(PDF_Page_Set_Metadata(pdf, page, id));
}

// Same steps as SetPageXml, on the document's own stream, with one more: a replacing packet is
// also reconciled with Info. An in-place update, or a first packet added without replace, leaves
// that step out.
long SetDocumentXml(PDF_Document_S* pdf, const char* packet, uint64_t length, bool replace) {
    if (packet == nullptr) return Pdf(PDF_Document_Set_Metadata(pdf, 0));
    const long existing = PDF_Document_Get_Metadata(pdf);
    if (existing < 0) return Pdf(existing);
    if (!replace && existing > 0)
        return Pdf(
            PDF_Document_Update_XML_Stream(pdf, static_cast<uint64_t>(existing), packet, length));
    uint64_t id = 0;
    if (long status = Pdf(PDF_Document_Add_XML_Stream(pdf, packet, length, &id))) return status;
    if (long status = Pdf(PDF_Document_Set_Metadata(pdf, id))) return status;
    // The new packet's values win over what Info held.
    return replace ? Pdf(PDF_Document_Update_XMP(pdf, 0, 1)) : 0;
}

}  // namespace

extern "C" {

long JPM_PDF_Handle_Meta_Data_Set_Info(PDF_Document_S* pdf, long id, const unsigned char* text,
                                       uint64_t length, long encoding) {
    // A null document counts as nothing to do, not as an error; the other entry points here treat
    // null arguments the same way.
    if (pdf == nullptr) return 0;
    const InfoEntry* entry = FindInfo(id);
    // An id that exists but may not be written gives the same error as an unknown one.
    if (entry == nullptr || !entry->set) return JPM_ERROR_METADATA_ID;
    if (!KnownEncoding(encoding)) return JPM_ERROR_TEXT_ENCODING;
    PDF_Info_Content_S content;
    // JPM_PDF_INFO_CREATION_NOW has no text entry: text and length are ignored and only the date
    // flag is sent. The encoding must still be a known one, as it was checked above.
    if (entry->entry < 0) {
        std::memset(&content, 0, sizeof(content));
        content.set_creation_date = 1;
    } else {
        // The library only reads the text when setting.
        content =
            Selecting(entry->entry, const_cast<unsigned char*>(text), text == nullptr ? 0 : length);
    }
    return Pdf(PDF_Document_Set_Info(pdf, &content, encoding));
}

long JPM_PDF_Handle_Meta_Data_Get_Info_Length(PDF_Document_S* pdf, long id, uint64_t* length,
                                              long encoding) {
    if (pdf == nullptr || length == nullptr) return 0;
    const InfoEntry* entry = FindInfo(id);
    if (entry == nullptr || !entry->get) return JPM_ERROR_METADATA_ID;
    if (!KnownEncoding(encoding)) return JPM_ERROR_TEXT_ENCODING;
    // No buffer is passed, since only the length the library fills in for the selected entry is
    // wanted.
    PDF_Info_Content_S content = Selecting(entry->entry, nullptr, 0);
    if (long status = Pdf(PDF_Document_Get_Info_Content_Lengths(pdf, &content, encoding)))
        return status;
    *length = content.entries[entry->entry].length;
    return 0;
}

// *length is the buffer's capacity on entry and the text's length on success; after an error it
// keeps the caller's value.
long JPM_PDF_Handle_Meta_Data_Get_Info(PDF_Document_S* pdf, long id, unsigned char* buffer,
                                       uint64_t* length, long encoding) {
    if (pdf == nullptr || buffer == nullptr || length == nullptr) return 0;
    const InfoEntry* entry = FindInfo(id);
    if (entry == nullptr || !entry->get) return JPM_ERROR_METADATA_ID;
    if (!KnownEncoding(encoding)) return JPM_ERROR_TEXT_ENCODING;
    PDF_Info_Content_S content = Selecting(entry->entry, buffer, *length);
    if (long status = Pdf(PDF_Document_Get_Info_Content(pdf, &content, encoding))) return status;
    *length = content.entries[entry->entry].length;
    return 0;
}

// Two results are kept apart: the return value tells whether the query worked, *code is the stored
// metadata error. Both are translated to engine codes, and *code is written even when the query
// fails.
long JPM_PDF_Handle_Get_Meta_Data_Error(PDF_Document_S* pdf, long* code) {
    if (pdf == nullptr || code == nullptr) return 0;
    long stored = 0;
    const long status = Pdf(PDF_Document_Get_Meta_Data_Error(pdf, &stored));
    *code = Pdf(stored);
    return status;
}

long JPM_PDF_Handle_Meta_Data_Set_XML(PDF_Document_S* pdf, long target, const char* packet,
                                      uint64_t length, uint64_t page, int replace) {
    // page matters only for JPM_PDF_XMP_PAGE, and any nonzero replace counts as true.
    if (pdf == nullptr) return 0;
    if (target == JPM_PDF_XMP_PAGE) return SetPageXml(pdf, packet, length, page, replace != 0);
    if (target == JPM_PDF_XMP_DOCUMENT) return SetDocumentXml(pdf, packet, length, replace != 0);
    return JPM_ERROR_METADATA_TARGET;
}

long JPM_PDF_Handle_Meta_Data_Get_XML_Length(PDF_Document_S* pdf, JPM_Memory_S* memory, long target,
                                             uint64_t page, uint64_t* length) {
    if (pdf == nullptr || length == nullptr) return 0;
    *length = 0;
    uint64_t id = 0;
    if (long status = TargetStream(pdf, target, page, &id)) return status;
    // No packet is a success with length 0, so callers must look at the length and not only at the
    // status.
    if (id == 0) return 0;
    return ReadPacket(pdf, memory, id, nullptr, 0, length);
}

long JPM_PDF_Handle_Meta_Data_Get_XML(PDF_Document_S* pdf, JPM_Memory_S* memory, long target,
                                      unsigned char* buffer, uint64_t* length, uint64_t page) {
    if (pdf == nullptr || buffer == nullptr || length == nullptr) return 0;
    // The capacity has to be saved before *length is cleared for output. With a capacity of 100
    // and a packet of 250 bytes, ReadPacket returns JPM_ERROR_METADATA_TOO_SMALL and leaves 250 in
    // *length for a second try.
    const uint64_t capacity = *length;
    *length = 0;
    uint64_t id = 0;
    if (long status = TargetStream(pdf, target, page, &id)) return status;
    if (id == 0) return 0;
    return ReadPacket(pdf, memory, id, buffer, capacity, length);
}

}  // extern "C"
