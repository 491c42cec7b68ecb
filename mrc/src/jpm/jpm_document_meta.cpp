// The JPM document handle's metadata boxes (five kinds at file and page
// scope) and the deletion of the preview and of a page's thumbnail.
#include <algorithm>
#include <cstring>

#include "jpm/jpm_document_record.h"
#include "runtime/data_message.h"

using mrc::jpm::DocumentRoot;
using mrc::jpm::IsDocument;

namespace {

// These two codes are declared here because the delete functions below return or test them by
// value. The preview code is returned directly, while the thumbnail code is compared with what the
// page call reports.
constexpr long kNoThumbnail = -60;
constexpr long kNoPreview = -61;
constexpr long kIprBox = 4;
// Length of the identifier that opens the data of a UUID box. Reads skip this many bytes and
// writes put the payload after them, so both sides must use the same value.
constexpr uint64_t kUuidBytes = 16;
constexpr unsigned char kIptcUuid[kUuidBytes] = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                                                 0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};

// The box type of a kind, the IPTC kind as the box core's IPTC selector;
// 0 for a bad kind.
uint64_t KindType(long kind) {
    switch (kind) {
        case 1:
            return JPM_BOX_TYPE('x', 'm', 'l', ' ');
        case 2:
            return JPM_BOX_TYPE('u', 'u', 'i', 'd');
        case 3:
            return JPM_BOX_TYPE('l', 'b', 'l', ' ');
        case 4:
            return JPM_BOX_TYPE('j', 'p', '2', 'i');
        case 5:
            return JPM_BOX_TYPE_UUID_IPTC;
        default:
            return 0;
    }
}

// Kinds 2 and 5 both keep a 16-byte identifier ahead of their payload; the payload of the other
// kinds starts at byte 0.
bool HasUuid(long kind) { return kind == 2 || kind == 5; }

// The superbox of a scope: the root, or the current page box.
long ScopeBox(JPM_Handle_Document_S* document, long scope, bool remember, JPM_Box_S** box) {
    *box = nullptr;
    if (scope != 1 && scope != 2) return JPM_ERROR_METADATA_SCOPE;
    JPM_Box_S* root = nullptr;
    // The root is looked up for page scope too, so a failure there is reported before the current
    // page is considered.
    if (long status = DocumentRoot(document, remember, &root)) return status;
    if (scope == 1) {
        *box = root;
        return 0;
    }
    *box = JPM_Page_Get_Box(document->page);
    if (*box != nullptr) return 0;
    return mrc::TellData(document->read_data, JPM_ERROR_NO_PAGE_BOX,
                         "there is no current page whose metadata could be read or set");
}

// The n-th box of the type in `parent` and its position; -5 beyond.
long Nth(JPM_Handle_Document_S* document, JPM_Box_S* parent, uint64_t type, uint64_t n,
         JPM_Box_S** box, uint64_t* position) {
    *box = nullptr;
    // The search takes two steps: n counts only boxes of this type, and the result is an index
    // among all sub-boxes of the parent. Removal needs that second index, which is why it is
    // handed back along with the box.
    if (long status = JPM_Box_Get_Sub_Box_Index(parent, document->memory, document->read_data, n,
                                                type, position))
        return status;
    return JPM_Box_Get_Sub_Box(parent, document->memory, document->read_data, *position, box);
}

long DataSize(JPM_Handle_Document_S* document, JPM_Box_S* box, uint64_t* size) {
    *size = 0;
    return JPM_Box_Get_Data_Size(box, document->memory, document->read_data, size);
}

// The payload box of a read: -70 when there is none.
long PayloadBox(JPM_Handle_Document_S* document, long scope, long kind, uint64_t n, JPM_Box_S** box,
                uint64_t* skip, uint64_t* payload) {
    const uint64_t type = KindType(kind);
    if (type == 0) return JPM_ERROR_METADATA_KIND;
    JPM_Box_S* parent = nullptr;
    if (long status = ScopeBox(document, scope, true, &parent)) return status;
    uint64_t position = 0;
    const long found = Nth(document, parent, type, n, box, &position);
    // Running past the last box of the type and getting a null box both become the same "missing"
    // result. Other failures keep their own code.
    if (found == JPM_ERROR_INDEX || (found == 0 && *box == nullptr))
        return JPM_ERROR_METADATA_MISSING;
    if (found != 0) return found;
    uint64_t size = 0;
    if (long status = DataSize(document, *box, &size)) return status;
    *skip = HasUuid(kind) ? kUuidBytes : 0;
    // This check must come before the subtraction, which is unsigned and would wrap to a huge
    // length. A UUID box with 20 data bytes gives skip 16 and payload 4; one with exactly 16 is
    // valid and has an empty payload.
    if (size < *skip) return JPM_ERROR_UUID_SHORT;
    *payload = size - *skip;
    return 0;
}

// Appends a box to the scope's superbox and fills it, with the identifier first when `uuid` is not
// null. A null `data` is refused even when `length` is 0; an empty payload needs a non-null
// pointer.
long Add(JPM_Handle_Document_S* document, long scope, uint64_t type, const unsigned char* uuid,
         const unsigned char* data, uint64_t length) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (data == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    JPM_Box_S* parent = nullptr;
    if (long status = ScopeBox(document, scope, false, &parent)) return status;
    JPM_Memory_S* memory = document->memory;
    JPM_Read_Data_S* readData = document->read_data;
    uint64_t count = 0;
    // The number of existing sub-boxes is the index of the new last one. It is kept because the
    // cleanup after a failed write removes the box by that same index.
    if (long status = JPM_Box_Get_Num_Sub_Boxes(parent, memory, readData, &count)) return status;
    // Cleared just before the first change, so a call refused by the checks above does not reach
    // this reset.
    document->file_read = 0;
    JPM_Box_S* box = nullptr;
    if (long status = JPM_Box_Create_and_Add_Sub_Box(parent, memory, readData, document->cache,
                                                     count, type, &box))
        return status;
    uint64_t offset = 0, written = 0;
    long status = 0;
    if (uuid != nullptr) {
        status = JPM_Box_Set_Data(box, memory, readData, 0, kUuidBytes, &written, uuid);
        offset = kUuidBytes;
    }
    // With an identifier the payload starts at offset 16, otherwise at 0. It is skipped when the
    // identifier failed to write, so the first error is the one returned.
    if (status == 0 && length != 0)
        status = JPM_Box_Set_Data(box, memory, readData, offset, length, &written, data);
    if (status != 0) {
        // A half-written box does not stay in the file.
        JPM_Box_Remove_Sub_Box(parent, memory, readData, count);
        return status;
    }
    return 0;
}

}  // namespace

extern "C" {

long JPM_Document_Meta_Data_Get_UUID(JPM_Handle_Document_S* document, long scope, uint64_t n,
                                     unsigned char* uuid) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (uuid == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    JPM_Box_S* parent = nullptr;
    if (long status = ScopeBox(document, scope, true, &parent)) return status;
    JPM_Box_S* box = nullptr;
    uint64_t position = 0, size = 0, got = 0;
    if (long status = Nth(document, parent, KindType(2), n, &box, &position)) return status;
    if (long status = DataSize(document, box, &size)) return status;
    // A box too short to hold an identifier is reported as missing here, whereas the payload reads
    // return a separate error for it.
    if (size < kUuidBytes) return JPM_ERROR_METADATA_MISSING;
    return JPM_Box_Get_Data(box, document->memory, document->read_data, 0, kUuidBytes, &got, uuid);
}

long JPM_Document_Meta_Data_Get_Length(JPM_Handle_Document_S* document, long scope, long kind,
                                       uint64_t n, uint64_t* length) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (length == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    JPM_Box_S* box = nullptr;
    uint64_t skip = 0;
    return PayloadBox(document, scope, kind, n, &box, &skip, length);
}

long JPM_Document_Meta_Data_Get(JPM_Handle_Document_S* document, long scope, long kind, uint64_t n,
                                uint64_t offset, uint64_t length, unsigned char* buffer,
                                uint64_t* read) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (buffer == nullptr || read == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    *read = 0;
    JPM_Box_S* box = nullptr;
    uint64_t skip = 0, payload = 0;
    if (long status = PayloadBox(document, scope, kind, n, &box, &skip, &payload)) return status;
    // An offset equal to the payload length is allowed and yields a successful read of 0 bytes;
    // only a larger one is an error.
    if (offset > payload) return JPM_ERROR_METADATA_OFFSET;
    // Comparing with the remaining bytes avoids computing offset + length, which could overflow.
    // With a payload of 4, offset 3 and length 10, one byte is read, at box offset 19 for a UUID
    // box.
    const uint64_t count = std::min(length, payload - offset);
    if (count == 0) return 0;
    return JPM_Box_Get_Data(box, document->memory, document->read_data, skip + offset, count, read,
                            buffer);
}

long JPM_Document_Meta_Data_Add_XML(JPM_Handle_Document_S* document, long scope,
                                    const unsigned char* data, uint64_t length) {
    return Add(document, scope, KindType(1), nullptr, data, length);
}

long JPM_Document_Meta_Data_Add_Label(JPM_Handle_Document_S* document, long scope,
                                      const unsigned char* data, uint64_t length) {
    return Add(document, scope, KindType(3), nullptr, data, length);
}

long JPM_Document_Meta_Data_Add_IPR(JPM_Handle_Document_S* document, long scope,
                                    const unsigned char* data, uint64_t length) {
    // The box is added first, so the flag in the mhdr box is set only once the box exists. The
    // mhdr is looked up from the file's top box even when the new box went to a page.
    if (long status = Add(document, scope, KindType(4), nullptr, data, length)) return status;
    JPM_Box_S* root = JPM_File_Get_Dummy_Box(document->file);
    JPM_Box_S* mhdr = nullptr;
    if (long status = JPM_Box_file_Get_mhdr(root, document->memory, document->read_data, &mhdr))
        return status;
    if (mhdr == nullptr) return JPM_ERROR_NO_MHDR;
    return JPM_Box_mhdr_Set_IPR(mhdr, document->memory, document->read_data, 1);
}

long JPM_Document_Meta_Data_Add_UUID(JPM_Handle_Document_S* document, long scope,
                                     const unsigned char* uuid, const unsigned char* data,
                                     uint64_t length) {
    // Without this check a null identifier would make Add write a UUID box that has none. A bad
    // handle is let through so that Add reports it as such, ahead of the null argument.
    if (IsDocument(document) && uuid == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    return Add(document, scope, KindType(2), uuid, data, length);
}

long JPM_Document_Meta_Data_Add_IPTC(JPM_Handle_Document_S* document, long scope,
                                     const unsigned char* data, uint64_t length) {
    return Add(document, scope, KindType(2), kIptcUuid, data, length);
}

long JPM_Document_Meta_Data_Delete(JPM_Handle_Document_S* document, long scope, long kind,
                                   uint64_t n) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    const uint64_t type = KindType(kind);
    if (type == 0) return JPM_ERROR_METADATA_KIND;
    // Adding such a box also sets a flag in the mhdr box, which removing the box alone would leave
    // set, so this kind is refused before anything is looked up.
    if (kind == kIprBox) return JPM_ERROR_DELETE_IPR;
    JPM_Box_S* parent = nullptr;
    if (long status = ScopeBox(document, scope, false, &parent)) return status;
    JPM_Box_S* box = nullptr;
    uint64_t position = 0;
    // Unlike the payload reads, an n beyond the last box returns the index error unchanged.
    if (long status = Nth(document, parent, type, n, &box, &position)) return status;
    document->file_read = 0;
    return JPM_Box_Remove_Sub_Box(parent, document->memory, document->read_data, position);
}

// Removes the root's jp2h box and, when nothing else refers to it, the first codestream box. Both
// are found first and then matched by pointer during a walk over the root's sub-boxes, because
// removal works by index.
long JPM_Document_Delete_Preview(JPM_Handle_Document_S* document) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    JPM_Memory_S* memory = document->memory;
    JPM_Read_Data_S* readData = document->read_data;
    JPM_Box_S* root = nullptr;
    if (long status = DocumentRoot(document, false, &root)) return status;
    JPM_Box_S* jp2h = nullptr;
    if (long status = JPM_Box_file_Get_jp2h(root, memory, readData, &jp2h)) return status;
    if (jp2h == nullptr) return kNoPreview;
    JPM_Box_S* codestream = nullptr;
    // A failed lookup counts as having no codestream, so the header can still be deleted alone.
    if (JPM_Box_file_Get_jp2c(root, memory, readData, 0, &codestream) != 0) codestream = nullptr;
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(root, memory, readData, &count)) return status;
    document->file_read = 0;
    bool headerGone = false, codestreamDone = codestream == nullptr;
    // The walk stops as soon as both boxes are dealt with. The index advances only past boxes that
    // stay: with the header at 2 and the codestream at 3, removing the header moves the codestream
    // to 2, where the next round finds it.
    for (uint64_t i = 0; i < count && !(headerGone && codestreamDone);) {
        JPM_Box_S* sub = nullptr;
        if (long status = JPM_Box_Get_Sub_Box(root, memory, readData, i, &sub)) return status;
        bool removed = false;
        if (sub == jp2h) {
            removed = headerGone = true;
        } else if (sub == codestream) {
            // Set even when the codestream is kept for other users, so a shared one still lets the
            // call succeed.
            codestreamDone = true;
            // Only the root holds it: nothing else shows it any more.
            uint64_t references = 0;
            JPM_Box_Get_Ref_Count(sub, &references);
            removed = references == 1;
        }
        if (removed) {
            if (long status = JPM_Box_Remove_Sub_Box(root, memory, readData, i)) return status;
            --count;
        } else {
            ++i;
        }
    }
    return headerGone && codestreamDone ? 0 : kNoPreview;
}

long JPM_Document_Delete_Thumbnail(JPM_Handle_Document_S* document) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    JPM_Box_S* root = nullptr;
    if (long status = DocumentRoot(document, false, &root)) return status;
    const long deleted =
        JPM_Page_Delete_Thumbnail(document->page, document->memory, document->read_data);
    // Nothing is reset or cleaned up unless the page really lost its thumbnail; a failure leaves
    // `file_read` as it was.
    if (deleted != 0) return deleted == kNoThumbnail ? kNoThumbnail : deleted;
    document->file_read = 0;
    // The page is set again to the number it already has, and this must succeed before codestreams
    // that are no longer used are deleted from the file.
    if (long status = JPM_Page_Set_To_Num(document->page, document->memory, document->read_data,
                                          document->file, JPM_Page_Get_Current(document->page)))
        return status;
    return JPM_File_Delete_Unused_Codestreams(document->file, document->memory,
                                              document->read_data);
}

}  // extern "C"
