// Writing a box out: where its header starts, the header itself, the copy of
// its data to the output, and the pointer fields by which other boxes refer
// to it.
#include <algorithm>
#include <cstring>

#include "boxes/box_record.h"
#include "runtime/memory_helpers.h"

namespace {

constexpr uint64_t kHeaderSize = 8;
constexpr uint64_t kExtendedHeaderSize = 16;
constexpr uint64_t kLargestLBox = 0xFFFFFFFFu;
// Data goes out in pieces of this size, so that no box is ever held whole.
constexpr uint64_t kCopyPiece = 1024;
constexpr size_t kPointerFieldsSize = 14;

void PutBigEndian(unsigned char* out, uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
}

// What the writer needs to know of a box: its type, header size, whether it
// holds data, and its output (else read) location.
struct OutputPlace {
    uint64_t type = 0;
    uint64_t headerSize = kHeaderSize;
    bool holdsData = false;
    bool superbox = false;
    JPM_Data_Reference_S* reference = nullptr;
    uint64_t offset = 0;  // of the first data byte
    uint64_t length = 0;  // 0: unknown, or an empty box
};

long GetOutputPlace(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                    OutputPlace* place) {
    if (long status = JPM_Box_Get_Type(box, memory, readData, &place->type)) return status;
    int flag = 0;
    JPM_Box_Is_Extended(box, memory, readData, &flag);
    place->headerSize = flag != 0 ? kExtendedHeaderSize : kHeaderSize;
    JPM_Box_Contains_Data(box, memory, readData, &flag);
    place->holdsData = flag != 0;
    JPM_Box_Is_Superbox(box, memory, readData, &flag);
    place->superbox = flag != 0;
    return JPM_Box_Get_Output_Location(box, &place->reference, &place->offset, &place->length);
}

// The length field of the header: N + header, 0 for contents that run to the
// end of the file, the bare header for an empty box.
long HeaderLength(const OutputPlace& place, uint64_t largest, uint64_t* length) {
    if (place.length == 0) {
        *length = place.holdsData ? 0 : place.headerSize;
        return 0;
    }
    if (place.length > largest - place.headerSize) return JPM_ERROR_BOX_LENGTH;
    *length = place.length + place.headerSize;
    return 0;
}

bool WrittenLocally(const JPM_Box_S* box, const OutputPlace& place) {
    int local = 0;
    JPM_Box_Get_Local_Output(box, &local);
    return local != 0 && place.reference == nullptr;
}

// Reads the data in pieces from offset 0 and, with `writeData`, writes each at
// the output position. With an unknown length the first short read ends it.
long CopyData(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
              JPM_Write_Data_S* writeData) {
    OutputPlace place;
    if (long status = GetOutputPlace(box, memory, readData, &place)) return status;
    if (!WrittenLocally(box, place) || !place.holdsData || place.superbox) return 0;
    const uint64_t total = place.length;
    unsigned char piece[kCopyPiece];
    for (uint64_t at = 0; total == 0 || at < total;) {
        const uint64_t want = total == 0 ? kCopyPiece : std::min(kCopyPiece, total - at);
        uint64_t got = 0;
        long status = JPM_Box_Get_Data(box, memory, readData, at, want, &got, piece);
        if (status != 0 && status != JPM_ERROR_SHORT_READ) return status;
        if (got < want && total != 0) return JPM_ERROR_SHORT_READ;
        uint64_t to = 0;
        if (!mrc::CheckedAdd(place.offset, at, &to)) return JPM_ERROR_BOX_LENGTH;
        if (writeData != nullptr && got > 0 &&
            JPM_Write_Data_Array(writeData, piece, to, got, nullptr) != got)
            return JPM_ERROR_SHORT_WRITE;
        if (got < want) return 0;  // the end of contents of unknown length
        at += got;
    }
    return 0;
}

}  // namespace

long JPM_Box_Get_Read_Offset(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             JPM_Data_Reference_S** reference, uint64_t* offset) {
    if (box == nullptr || reference == nullptr || offset == nullptr) return 0;
    *reference = nullptr;
    *offset = 0;
    JPM_Location_S* location = nullptr;
    if (long status = JPM_Box_Get_Read_Location(box, memory, read_data, &location)) return status;
    if (location == nullptr) return 0;
    JPM_Data_Reference_S* where = nullptr;
    uint64_t data = 0;
    uint64_t length = 0;
    JPM_Location_Get(location, &where, &data, &length);
    int extended = 0;
    JPM_Box_Is_Extended(box, memory, read_data, &extended);
    uint64_t header = extended != 0 ? kExtendedHeaderSize : kHeaderSize;
    if (box->type == JPM_BOX_TYPE_ROOT) header = 0;
    if (data < header) return JPM_ERROR_BOX_LENGTH;
    *reference = where;
    *offset = data - header;
    return 0;
}

long JPM_Box_Output_Header(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Write_Data_S* write_data) {
    if (box == nullptr) return 0;
    if (write_data == nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    OutputPlace place;
    if (long status = GetOutputPlace(box, memory, read_data, &place)) return status;
    // The root stands for the whole file and has no header of its own.
    if (!WrittenLocally(box, place) || place.type == JPM_BOX_TYPE_ROOT) return 0;
    if (place.offset < place.headerSize) return JPM_ERROR_BOX_OUTPUT_POSITION;
    unsigned char header[kExtendedHeaderSize];
    uint64_t length = 0;
    if (place.headerSize == kExtendedHeaderSize) {
        if (long status = HeaderLength(place, UINT64_MAX, &length)) return status;
        PutBigEndian(header, 1, 4);
        PutBigEndian(header + 8, length, 8);
    } else {
        if (long status = HeaderLength(place, kLargestLBox, &length)) return status;
        PutBigEndian(header, length, 4);
    }
    PutBigEndian(header + 4, place.type, 4);
    const uint64_t at = place.offset - place.headerSize;
    if (JPM_Write_Data_Array(write_data, header, at, place.headerSize, nullptr) != place.headerSize)
        return JPM_ERROR_SHORT_WRITE;
    return 0;
}

long JPM_Box_Output_Write_Data(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               JPM_Write_Data_S* write_data) {
    if (box == nullptr) return 0;
    if (write_data == nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    return CopyData(box, memory, read_data, write_data);
}

long JPM_Box_Output_Read_Data(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    return CopyData(box, memory, read_data, nullptr);
}

long JPM_Box_Get_Pointer_Fields(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                unsigned char* fields) {
    if (box == nullptr || fields == nullptr) return 0;
    OutputPlace place;
    if (long status = GetOutputPlace(box, memory, read_data, &place)) return status;
    if (place.offset < place.headerSize) return JPM_ERROR_BOX_OUTPUT_POSITION;
    uint64_t length = 0;
    if (long status = HeaderLength(place, kLargestLBox, &length)) return status;
    uint16_t index = 0;
    if (place.reference != nullptr) {
        JPM_Data_Reference_Get_Index(place.reference, &index);
        if (index == 0) return JPM_ERROR_INVALID_ARGUMENT;  // not yet in the Data Reference box
    }
    unsigned char out[kPointerFieldsSize];
    PutBigEndian(out, place.offset - place.headerSize, 8);
    PutBigEndian(out + 8, length, 4);
    PutBigEndian(out + 12, index, 2);
    std::memcpy(fields, out, sizeof out);
    return 0;
}
