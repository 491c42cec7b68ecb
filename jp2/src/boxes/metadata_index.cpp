// The index of metadata boxes (positions only; contents are read on
// request), association labels, the boxes behind the codestream, and the
// component count of the image header.
#include <algorithm>
#include <cstring>

#include "boxes/file_reader.h"

namespace {

// Sorts boxes by type into per-kind lists on the reader and follows associations down to the boxes
// inside them. JP2_File_Process_Metadata_Box is the way in: processBox adds one entry, or hands an
// 'asoc' box to processAssociation, which calls processBox again for its sub-boxes.
// JP2_File_Read_Additional_Boxes feeds it the boxes after the one at box_position and keeps its
// place in the reader between calls. JP2_File_Get_Number_Components stands apart: it needs just a
// cache and returns 1 or 0, not a status.
constexpr unsigned kMaxAssociationDepth = 32;

int kindOf(uint32_t type) {
    if (type == JP2_Box_Type("xml ")) return JP2_META_XML;
    if (type == JP2_Box_Type("jp2i")) return JP2_META_IPR;
    if (type == JP2_Box_Type("lbl ")) return JP2_META_LABEL;
    if (type == JP2_Box_Type("uuid")) return JP2_META_UUID;
    if (type == JP2_Box_Type("uinf")) return JP2_META_UUID_INFO;
    return -1;
}

long processBox(JP2_File_Reader_S* r, uint32_t type, uint64_t position, uint64_t header,
                uint64_t length, int64_t label, int64_t* entry, uint64_t outer_end, unsigned depth);

// Sub-boxes of an association: the first one's entry labels the others.
long processAssociation(JP2_File_Reader_S* r, uint64_t position, uint64_t header, uint64_t length,
                        uint64_t outer_end, unsigned depth) {
    // processBox and processAssociation call each other, so nesting in the file becomes stack
    // depth; this bound stops a deeply nested file from exhausting the stack.
    if (depth >= kMaxAssociationDepth) return JP2_ERR_MALFORMED;
    const bool toEnd = length == 0;
    const uint64_t end = toEnd ? UINT64_MAX : position + length;
    int64_t label = -1;
    bool first = true;
    for (uint64_t at = position + header; at < end;) {
        uint64_t sub = 0, subHeader = 0;
        uint32_t type = 0;
        long status = JP2_File_Get_Box_Info(r->cache, at, &sub, &type, &subHeader);
        if (status != JP2_OK) return status;
        if (sub == 0) break;
        // The bound is the end of the outermost box, with 0 for one that runs to the end of the
        // file. The std::min keeps the unsigned subtraction from wrapping once at has passed that
        // end. With outer_end 100 and at 90, a sub-box of 12 bytes is refused because 10 are left.
        if (outer_end != 0 && sub > outer_end - std::min(outer_end, at))
            return JP2_ERR_NOT_JP2_FAMILY;
        int64_t produced = -1;
        status = processBox(r, type, at, subHeader, sub, first ? -1 : label, &produced, outer_end,
                            depth + 1);
        if (status != JP2_OK) return status;
        // The label is an index into the list of the first sub-box's own kind. It stays -1 when
        // that sub-box made no entry, as with a nested association or an unindexed type, and the
        // later ones then go unlabelled.
        if (first) label = produced;
        first = false;
        at += sub;
    }
    return JP2_OK;
}

long processBox(JP2_File_Reader_S* r, uint32_t type, uint64_t position, uint64_t header,
                uint64_t length, int64_t label, int64_t* entry, uint64_t outer_end,
                unsigned depth) {
    *entry = -1;
    if (type == JP2_Box_Type("asoc"))
        return processAssociation(r, position, header, length, outer_end, depth);
    int kind = kindOf(type);
    if (kind < 0) return JP2_OK;
    JP2_Meta_Data_Entry_S e{};
    e.type = type;
    e.position = position;
    e.header_length = header;
    e.length = length;
    e.label = label;
    if (kind == JP2_META_UUID) {
        uint64_t got = 0;
        // The UUID is the first 16 bytes after the header. A length of 0 means the box runs to the
        // end of the file, so then just the read can show a shortage. A box of 20 bytes with an
        // 8-byte header has 12 left and is skipped with a warning, not an error.
        if (JP2_Cache_Read(r->cache, position + header, 16, &got, e.uuid) != JP2_OK || got < 16 ||
            (length != 0 && length - header < 16)) {
            jp2::warn(r->memory, JP2_ERR_BOX_READ,
                      "'uuid' box at byte %llu holds fewer than the 16 bytes of its UUID; the box "
                      "is skipped",
                      static_cast<unsigned long long>(position));
            return JP2_OK;
        }
    }
    JP2_Meta_Data_List_S& list = r->meta[kind];
    long status = JP2_File_Meta_Data_Add(r, &list, &e);
    // Valid because JP2_File_Meta_Data_Add has just appended, so the new entry is the last one.
    if (status == JP2_OK) *entry = static_cast<int64_t>(list.count - 1);
    return status;
}

}  // namespace

long JP2_File_Process_Metadata_Box(JP2_File_Reader_S* r, uint32_t type, uint64_t position,
                                   uint64_t header_length, uint64_t length, int64_t label,
                                   int64_t* entry) {
    const uint64_t outerEnd = length == 0 ? 0 : position + length;
    return processBox(r, type, position, header_length, length, label, entry, outerEnd, 0);
}

long JP2_File_Read_Additional_Boxes(JP2_File_Reader_S* r) {
    if (!r) return JP2_ERR_NULL_ARGUMENT;
    if (r->format == JP2_FORMAT_CODESTREAM || r->additional_done) return JP2_OK;
    // Zero means the walk has not begun, so it starts right behind the box in box_position and
    // box_length.
    if (r->additional_next == 0) {
        if (r->box_length == 0) {
            r->additional_done = 1;  // the codestream runs to the end of the file
            return JP2_OK;
        }
        r->additional_next = r->box_position + r->box_length;
    }
    for (;;) {
        const uint64_t at = r->additional_next;
        uint64_t length = 0, header = 0;
        uint32_t type = 0;
        // A header that cannot be read is taken as the end of the boxes, not as a failure.
        if (JP2_File_Get_Box_Info(r->cache, at, &length, &type, &header) != JP2_OK) break;
        int64_t entry = -1;
        long status = JP2_File_Process_Metadata_Box(r, type, at, header, length, -1, &entry);
        // additional_next still points at the failed box and additional_done stays 0, so another
        // call starts at that box again.
        if (status != JP2_OK) return status;
        if (length == 0) break;
        r->additional_next = at + length;
    }
    r->additional_done = 1;
    return JP2_OK;
}

long JP2_File_Get_Number_Components(JP2_Cache_S* cache, uint64_t* count) {
    if (!cache || !count) return 0;
    *count = 0;
    static const unsigned char kSignature[12] = {0,    0,    0,    0x0C, 0x6A, 0x50,
                                                 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    unsigned char head[12] = {};
    uint64_t got = 0;
    if (JP2_Cache_Read(cache, 0, 12, &got, head) != JP2_OK || got != 12 ||
        std::memcmp(head, kSignature, 12) != 0)
        return 0;
    uint64_t at = 12, end = UINT64_MAX;
    bool inHeader = false;
    while (at < end) {
        uint64_t length = 0, header = 0;
        uint32_t type = 0;
        if (JP2_File_Get_Box_Info(cache, at, &length, &type, &header) != JP2_OK || length == 0)
            return 0;
        if (!inHeader && type == JP2_Box_Type("jp2h")) {
            inHeader = true;
            // Stepping over the header alone enters the box, and end now confines the search to
            // its sub-boxes. For a 'jp2h' box at byte 32 with length 45 and an 8-byte header, the
            // walk goes on at 40 and stops at 77.
            end = at + length;
            at += header;
            continue;
        }
        if (inHeader && type == JP2_Box_Type("ihdr")) {
            uint16_t nc = 0;
            // The component count follows the 4-byte height and 4-byte width, hence 8 bytes into
            // the contents.
            if (JP2_Cache_Read_UShort(cache, at + header + 8, &nc) != JP2_OK) return 0;
            *count = nc;
            return 1;
        }
        at += length;
    }
    return 0;
}
