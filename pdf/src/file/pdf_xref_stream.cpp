// Cross-reference streams and object streams: entries read from the decoded
// data of a stream, and objects stored inside object streams, resolved on
// first use.
#include "file/pdf_file.h"
#include "file/pdf_xref_runs.h"
#include "file/pdf_xref_table.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"

namespace {

constexpr uint64_t kMaxWidth = 8;  // a field wider than 64 bits cannot be held
constexpr uint64_t kMaxNumber = uint64_t{1} << 40;

bool NumberOf(PDF_Data_Object_S* value, uint64_t* out) {
    auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Data_Object__Follow_References(value), PDF_DATA_NUMBER));
    if (!number || number->fractionDigits != 0 || number->value < 0 || number->value > 1e15)
        return false;
    *out = static_cast<uint64_t>(number->value);
    return true;
}

uint64_t ReadField(const unsigned char* bytes, uint64_t width) {
    uint64_t value = 0;
    for (uint64_t i = 0; i < width; ++i) value = value << 8 | bytes[i];
    return value;
}

struct Layout {
    uint64_t widths[3];
    uint64_t size;
    uint64_t entry;
};

long ReadLayout(PDF_Stream_S* stream, PDF_File_S* file, Layout* layout) {
    PDF_Name_S* type = PDF_Stream__Type(stream);
    if (file->repairLevel == PDF_REPAIR_STRICT && (!type || PDF_Name__Compare(type, "XRef") != 0))
        return PDF_ERR_XREF_STREAM;
    if (!NumberOf(PDF_Stream__Get_Value(stream, "Size"), &layout->size)) return PDF_ERR_XREF_STREAM;
    auto* w = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Data_Object__Follow_References(PDF_Stream__Get_Value(stream, "W")), PDF_DATA_ARRAY));
    if (!w || PDF_Array__Number_Of_Elements(w) != 3) return PDF_ERR_XREF_STREAM;
    for (uint64_t i = 0; i < 3; ++i)
        if (!NumberOf(PDF_Array__Get_Data(w, i), &layout->widths[i]) ||
            layout->widths[i] > kMaxWidth)
            return PDF_ERR_XREF_STREAM;
    if (layout->widths[1] == 0 || layout->size > kMaxNumber) return PDF_ERR_XREF_STREAM;
    layout->entry = layout->widths[0] + layout->widths[1] + layout->widths[2];
    return PDF_OK;
}

// The Index pairs, or the single pair 0, Size.
long ReadIndex(PDF_Stream_S* stream, const Layout& layout, PDF_Array_S** index) {
    *index = nullptr;
    PDF_Data_Object_S* value = PDF_Stream__Get_Value(stream, "Index");
    if (!value) return PDF_OK;
    *index = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Data_Object__Follow_References(value), PDF_DATA_ARRAY));
    if (!*index) return PDF_ERR_XREF_STREAM;
    // Walked along the list: fetching element i by position would make long arrays quadratic.
    uint64_t elements = 0;
    for (const PDF_Array_Element_S* e = (*index)->first; e; e = e->next, ++elements) {
        uint64_t n = 0;
        if (!NumberOf(e->value, &n) || n > kMaxNumber) return PDF_ERR_XREF_STREAM;
    }
    (void)layout;
    return elements % 2 == 0 ? PDF_OK : PDF_ERR_XREF_STREAM;
}

class StreamReader {
  public:
    StreamReader(PDF_Xref_S* table, PDF_File_S* file, PDF_Read_Data_S* source, const Layout& layout,
                 const unsigned char* data, uint64_t length, std::vector<PdfXrefLostEntry>* lost,
                 uint64_t self)
        : runs(table, file),
          file(file),
          source(source),
          layout(layout),
          data(data),
          length(length),
          lost(lost),
          self(self) {}

    bool HasEntry() const { return length - position >= layout.entry; }

    long Entry(uint64_t number) {
        const unsigned char* at = data + position;
        position += layout.entry;
        if (runs.Present(number)) {
            runs.Close();
            return PDF_OK;
        }
        const uint64_t* w = layout.widths;
        uint64_t type = w[0] == 0 ? 1 : at[w[0] - 1];  // a wide type field counts by its last byte
        uint64_t second = ReadField(at + w[0], w[1]);
        uint64_t third = w[2] ? ReadField(at + w[0] + w[1], w[2]) : 0;
        if (type == 1) return InUse(number, second, third);
        if (type == 2) return Compressed(number, second, third);
        uint64_t generation = number == 0 ? 65535 : (third > 65535 ? 65535 : third);
        return Add(number, nullptr, 0, generation, PDF_XREF_FREE, 0);
    }

    void Close() { runs.Close(); }

  private:
    long InUse(uint64_t number, uint64_t offset, uint64_t generation) {
        generation = generation > 65535 ? 65535 : generation;
        PDF_Object_S* object = nullptr;
        if (PDF_Object__New_Read(&object, file, source, offset) <= 0) object = nullptr;
        const uint64_t standing = object ? PDF_Object__Number(object) : 0;
        const bool repairs = file->repairLevel != PDF_REPAIR_STRICT;
        // Without repairs another object's header is taken as it is: the
        // structure's repair decides its place. So is the stream's own entry:
        // the stream read where the section starts takes its place then.
        if (object && (standing == number || !repairs || number == self))
            return Add(number, object, offset, generation, PDF_XREF_IN_USE, 0);
        if (!repairs) {
            PDF_Message_Set(file->message, PDF_ERR_XREF_OBJECT, PDF_SEVERITY_ERROR,
                            "Unable to read object %llu of the cross reference stream.",
                            static_cast<unsigned long long>(number));
            return PDF_ERR_XREF_OBJECT;
        }
        if (object) PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
        PdfXrefLostEntry missing{number, generation, offset, false};
        missing.reason = standing ? PdfXrefLostReason::kOtherObject : PdfXrefLostReason::kNoHeader;
        missing.standing = standing;
        object = PdfXrefObjectNear(file, source, missing, &offset);
        if (object) return Add(number, object, offset, generation, PDF_XREF_IN_USE, 0);
        // Looked for in the whole file later; the placeholder keeps older
        // sections from filling its number.
        if (lost)
            lost->push_back(missing);
        else
            PdfXrefTellMissing(file, number, false);
        return Add(number, nullptr, 0, 0, PDF_XREF_FREE, 0);
    }

    long Compressed(uint64_t number, uint64_t stream, uint64_t index) {
        PDF_Object_S* object = nullptr;
        long status = PDF_Object__New(&object, file, nullptr, number, 0, PDF_OBJECT_NONE);
        if (status != PDF_OK) return status;
        return Add(number, object, index, 0, PDF_XREF_COMPRESSED, stream);
    }

    long Add(uint64_t number, PDF_Object_S* object, uint64_t offset, uint64_t generation, char type,
             uint64_t stream) {
        PDF_Xref_Entry_S* entry = nullptr;
        long status = PdfXrefNewEntry(&entry, file, object, offset, generation, type);
        if (status != PDF_OK) {
            if (object) PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
            return status;
        }
        entry->objectStream = stream;
        return runs.Add(number, entry);
    }

    PdfXrefRuns runs;
    PDF_File_S* file;
    PDF_Read_Data_S* source;
    const Layout& layout;
    const unsigned char* data;
    uint64_t length;
    std::vector<PdfXrefLostEntry>* lost;
    uint64_t self;  // the number of the cross-reference stream itself, 0 when unknown
    uint64_t position = 0;
};

// Reads up to `count` entries numbered from `first`; false when the data ended.
long ReadRun(StreamReader& reader, uint64_t first, uint64_t count, uint64_t* next) {
    for (uint64_t i = 0; i < count && reader.HasEntry(); ++i) {
        long status = reader.Entry(first + i);
        if (status != PDF_OK) return status;
    }
    reader.Close();
    *next = first + count;
    return PDF_OK;
}

PDF_Stream_S* StreamOf(PDF_Object_S* object) {
    return static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
}

// The object stream holding `entry`: an in-use entry other than the entry itself.
long FindObjectStream(PDF_Xref_S* table, PDF_Xref_Entry_S* entry, PDF_Stream_S** stream) {
    PDF_Xref_Entry_S* holder = PdfXrefFindEntry(table, entry->objectStream, nullptr);
    if (!holder || holder == entry || !holder->object) return PDF_ERR_NO_OBJECT;
    if (holder->type != PDF_XREF_IN_USE)
        return PDF_ERR_XREF_OBJSTM_KIND;  // no chains of object streams
    PDF_File_S* file = entry->file;
    if (file->repairLevel == PDF_REPAIR_STRICT &&
        PDF_Object__Type(holder->object) != PDF_OBJECT_OBJSTM)
        return PDF_ERR_XREF_OBJSTM_KIND;
    *stream = StreamOf(holder->object);
    return *stream ? PDF_OK : PDF_ERR_XREF_OBJSTM_KIND;
}

// How far from the index the cross-reference gives a damaged file's member is
// looked for by its number: far enough for a head that lists an extra pair
// (the stream itself, say), near enough that a hostile head costs little.
constexpr uint64_t kMemberSearch = 16;

// The index of the member numbered `number` when the head names another
// object at the index the cross-reference gives: the nearest pair that names
// it (the head is what the stream's bytes are laid out by), else the first
// pair anywhere in the head that does (an index too wide for its field, cut
// by the writer, lands a multiple of 65,536 away), else the given one.
uint64_t MemberIndex(PDF_Xref_S* table, PDF_Stream_S* stream, uint64_t number,
                     const unsigned char* data, uint64_t length, uint64_t count, uint64_t first,
                     uint64_t given) {
    auto names = [&](uint64_t k) {
        uint64_t objectNumber = 0, offset = 0;
        return PdfXrefObjstmPair(table, stream, data, length, count, first, k, &objectNumber,
                                 &offset) == PDF_OK &&
               objectNumber == number;
    };
    for (uint64_t distance = 1; distance <= kMemberSearch; ++distance) {
        if (count - given > distance && names(given + distance)) return given + distance;
        if (given >= distance && names(given - distance)) return given - distance;
    }
    uint64_t anywhere = 0;
    return PdfXrefObjstmFind(table, stream, data, length, count, first, number, &anywhere) == PDF_OK
               ? anywhere
               : given;
}

// Start and length of the member numbered `number` inside the decoded data.
long MemberSpan(PDF_Xref_S* table, PDF_Stream_S* stream, PDF_Xref_Entry_S* entry, uint64_t number,
                const unsigned char* data, uint64_t length, uint64_t count, uint64_t first,
                uint64_t* start, uint64_t* span) {
    uint64_t index = entry->offset;
    uint64_t objectNumber = 0, offset = 0, nextNumber = 0, next = 0;
    if (PdfXrefObjstmPair(table, stream, data, length, count, first, index, &objectNumber,
                          &offset) != PDF_OK)
        return PDF_ERR_XREF_OBJECT;
    if (objectNumber != number) {
        if (entry->file->repairLevel == PDF_REPAIR_STRICT) return PDF_ERR_XREF_OBJECT;
        index = MemberIndex(table, stream, number, data, length, count, first, index);
        if (index != entry->offset && PdfXrefObjstmPair(table, stream, data, length, count, first,
                                                        index, &objectNumber, &offset) != PDF_OK)
            return PDF_ERR_XREF_OBJECT;
    }
    if (offset >= length - first) return PDF_ERR_XREF_OBJECT;
    *start = first + offset;
    *span = length - *start;
    if (index + 1 == count) return PDF_OK;
    if (PdfXrefObjstmPair(table, stream, data, length, count, first, index + 1, &nextNumber,
                          &next) != PDF_OK ||
        next < offset || next > length - first)
        return PDF_ERR_XREF_OBJECT;
    *span = next - offset;
    return PDF_OK;
}

}  // namespace

long PDF_Xref__Read_XrefStream(PDF_Xref_S* table, PDF_Stream_S* stream, PDF_File_S* file,
                               PDF_Read_Data_S* source, std::vector<PdfXrefLostEntry>* lost) {
    if (!table || !stream || !file || !source) return PDF_ERR_ARGUMENT;
    Layout layout{};
    long status = ReadLayout(stream, file, &layout);
    PDF_Array_S* index = nullptr;
    if (status == PDF_OK) status = ReadIndex(stream, layout, &index);
    if (status == PDF_OK) status = PdfStreamLoad(stream);
    if (status == PDF_OK) status = PdfStreamDecodeStructure(stream);
    if (status != PDF_OK) return status;
    uint64_t length = PDF_Stream__Stream_Length(stream);
    if (layout.size == 0 || length < layout.entry || !stream->data) return PDF_OK;
    StreamReader reader(table, file, source, layout, stream->data, length, lost, stream->number);
    uint64_t next = 0;
    if (!index) status = ReadRun(reader, 0, layout.size, &next);
    // The element count is even (ReadIndex), so every pair is whole.
    for (const PDF_Array_Element_S* e = index ? index->first : nullptr; e && status == PDF_OK;
         e = e->next->next) {
        uint64_t first = 0, count = 0;
        NumberOf(e->value, &first);
        NumberOf(e->next->value, &count);
        status = ReadRun(reader, first, count, &next);
    }
    // Entries beyond the listed ranges still count, up to Size.
    if (status == PDF_OK && next < layout.size)
        status = ReadRun(reader, next, layout.size - next, &next);
    return status;
}

namespace {

long ReadMember(PDF_Xref_S* table, PDF_Xref_Entry_S* entry) {
    PDF_Stream_S* stream = nullptr;
    long status = FindObjectStream(table, entry, &stream);
    if (status != PDF_OK) return status;
    uint64_t count = 0, first = 0;
    if (!NumberOf(PDF_Stream__Get_Value(stream, "N"), &count) ||
        !NumberOf(PDF_Stream__Get_Value(stream, "First"), &first) || entry->offset >= count)
        return PDF_ERR_XREF_OBJECT;
    const unsigned char* data = PdfStreamStructureBuffer(stream);
    uint64_t length = PDF_Stream__Stream_Length(stream);
    if (!data || first >= length) return PDF_ERR_XREF_OBJECT;
    uint64_t start = 0, span = 0;
    status = MemberSpan(table, stream, entry, PDF_Object__Number(entry->object), data, length,
                        count, first, &start, &span);
    if (status == PDF_OK)
        status = PDF_Object__Read_Data(entry->object, entry->file, data + start, span);
    if (status != PDF_OK) return PDF_ERR_XREF_OBJECT;
    entry->type = PDF_XREF_IN_USE;
    entry->offset = 0;
    entry->objectStream = 0;
    return PDF_OK;
}

}  // namespace

// A member that cannot be read says which, so that a write failing on it has a
// reason to give.
long PdfXrefEntryReadFromObjectStream(PDF_Xref_S* table, PDF_Xref_Entry_S* entry) {
    if (!table || !entry || entry->type != PDF_XREF_COMPRESSED) return PDF_OK;
    if (!entry->object || !entry->file) return PDF_ERR_ARGUMENT;
    long status = ReadMember(table, entry);
    if (status != PDF_OK && status != PDF_ERR_OUT_OF_MEMORY)
        PDF_Message_Set(entry->file->message, status, PDF_SEVERITY_ERROR,
                        "Unable to read object %llu from object stream %llu (index %llu).",
                        static_cast<unsigned long long>(PDF_Object__Number(entry->object)),
                        static_cast<unsigned long long>(entry->objectStream),
                        static_cast<unsigned long long>(entry->offset));
    return status;
}
