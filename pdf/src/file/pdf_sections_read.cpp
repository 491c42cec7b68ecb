// Reading the cross-reference structure of a file: the end of the data, the
// last "startxref", the newest section (classic table, hybrid or stream) and
// the older ones along Prev, merged into one table where the newest entry of
// every number wins.
#include <cctype>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "file/pdf_file.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_entry_object.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_depth_guard.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"

namespace {

constexpr uint64_t kProbeStep = uint64_t{1} << 20;
// Beyond this no positional source is taken for a file: a callback that never
// ends must not keep the probing going.
constexpr uint64_t kMaxDataLength = uint64_t{1} << 42;
// Sections in one chain; real files have a handful of updates.
constexpr uint32_t kMaxSections = 4096;

bool Readable(PDF_Read_Data_S* source, uint64_t offset) {
    unsigned char byte = 0;
    return PDF_Read_Data_Array(source, &byte, offset, 1) == 1;
}

// Where the last "startxref" before `end` is: *keyword at its first byte,
// *offset the number after it, *tail the byte after that number. Quiet when
// nothing is found and `quiet` (a search for an earlier revision).
long FindStartxref(PDF_File_S* file, PDF_Read_Data_S* source, uint64_t end, bool quiet,
                   uint64_t* offset, uint64_t* keyword, uint64_t* tail) {
    unsigned char window[9];
    for (; end >= sizeof window; --end) {
        if (PDF_Read_Data_Array(source, window, end - sizeof window, sizeof window) !=
            sizeof window)
            break;
        if (std::memcmp(window, "startxref", sizeof window) != 0) continue;
        int sign = 1;
        long consumed = PDF_Read_Data_Integer(source, offset, end, &sign);
        if (consumed <= 0 || sign < 0) {
            if (quiet) return PDF_ERR_XREF_SECTION;
            PDF_Message_Set(file->message, PDF_ERR_XREF_SECTION, PDF_SEVERITY_ERROR,
                            "No cross reference offset after startxref.");
            return PDF_ERR_XREF_SECTION;
        }
        *keyword = end - sizeof window;
        *tail = end + static_cast<uint64_t>(consumed);
        return PDF_OK;
    }
    if (quiet) return PDF_ERR_NO_STARTXREF;
    PDF_Message_Set(file->message, PDF_ERR_NO_STARTXREF, PDF_SEVERITY_ERROR,
                    "Unable to find startxref keyword.");
    return PDF_ERR_NO_STARTXREF;
}

long SectionError(PDF_File_S* file, long status, const char* what, uint64_t offset) {
    PDF_Message_Set(file->message, status, PDF_SEVERITY_ERROR, "%s at offset %llu.", what,
                    static_cast<unsigned long long>(offset));
    return status;
}

// Where a classic table starts a few bytes from `offset`, where the file
// points but no section starts (offsets shifted by an edit); false when none does.
bool FindTableNear(PDF_Read_Data_S* source, uint64_t offset, uint64_t* found) {
    constexpr uint64_t kNear = 32;
    unsigned char window[2 * kNear + 4];
    uint64_t start = offset > kNear ? offset - kNear : 0;
    size_t length = PDF_Read_Data_Array(source, window, start, sizeof window);
    for (size_t i = 0; i + 4 <= length; ++i) {
        if (std::memcmp(window + i, "xref", 4) != 0 || start + i == offset) continue;
        if (i > 0 && std::isalpha(window[i - 1])) continue;  // the end of "startxref"
        *found = start + i;
        return true;
    }
    return false;
}

// Where a section is pointed at but none starts: a classic table a few bytes
// away is named, as the likely cause.
long NoSectionError(PDF_File_S* file, PDF_Read_Data_S* source, uint64_t offset) {
    uint64_t table = 0;
    if (FindTableNear(source, offset, &table)) {
        PDF_Message_Set(file->message, PDF_ERR_XREF_SECTION, PDF_SEVERITY_ERROR,
                        "The cross reference table starts at offset %llu, not at offset %llu "
                        "where the file points.",
                        static_cast<unsigned long long>(table),
                        static_cast<unsigned long long>(offset));
        return PDF_ERR_XREF_SECTION;
    }
    return SectionError(file, PDF_ERR_XREF_SECTION,
                        "Neither a cross reference table (xref) nor a cross reference stream "
                        "object starts",
                        offset);
}

// Where no section starts at `offset` and the repair level allows, a classic
// table that starts a few bytes from it (offsets shifted by an edit), told as a
// repair; `offset` itself otherwise.
uint64_t TableNear(PDF_File_S* file, PDF_Read_Data_S* source, uint64_t offset) {
    uint64_t table = 0;
    if (file->repairLevel < PDF_REPAIR_SKIP_DAMAGE || !FindTableNear(source, offset, &table))
        return offset;
    PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                    "The cross reference table starts at offset %llu, not at offset %llu where "
                    "the file points; it is read from there.",
                    static_cast<unsigned long long>(table),
                    static_cast<unsigned long long>(offset));
    return table;
}

// A trailer that fails where the depth bound refused a nesting is not damaged
// but too deep, and is told so.
long TrailerError(PDF_File_S* file, const char* what, uint64_t offset, size_t depthRefusals) {
    if (PdfDepthGuard::refusals() == depthRefusals)
        return SectionError(file, PDF_ERR_XREF_SECTION, what, offset);
    PDF_Message_Set(file->message, PDF_ERR_XREF_SECTION, PDF_SEVERITY_ERROR,
                    "The trailer at offset %llu is nested more than %zu levels deep.",
                    static_cast<unsigned long long>(offset), kPdfMaxDepth);
    return PDF_ERR_XREF_SECTION;
}

// A cross-reference stream's own entry that leads to another object (its
// listed offset is wrong) takes the stream object found at `offset` instead:
// otherwise its number would stand for a copy of some other object. The entry
// keeps the offset the data lists, as every view of the table shows it.
void AdoptStreamObject(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Object_S** object,
                       uint64_t offset) {
    uint64_t number = PDF_Object__Number(*object);
    PDF_Xref_Entry_S* entry = PdfXrefFindEntry(section->xref, number, nullptr);
    if (!entry || entry->type != PDF_XREF_IN_USE || !entry->object ||
        PDF_Object__Number(entry->object) == number)
        return;
    PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                    "Cross reference stream %llu is listed at offset %llu but lies at offset %llu.",
                    static_cast<unsigned long long>(number),
                    static_cast<unsigned long long>(entry->offset),
                    static_cast<unsigned long long>(offset));
    PdfXrefEntryTakeObject(section->xref, entry, object);  // *object: the other object, if any
    entry->generation = static_cast<uint16_t>(PDF_Object__Generation(entry->object));
}

// Reads the cross-reference stream `object`, read at `offset`, into the table
// and releases it. *prev becomes its Prev (0 when none); with `trailer`, a
// trailer is made from its dictionary.
long ReadStreamObject(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Read_Data_S* source,
                      uint64_t offset, PDF_Object_S* object, uint64_t* prev,
                      PDF_Trailer_S** trailer, std::vector<PdfXrefLostEntry>* lost) {
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
    long status = PDF_OK;
    if (!stream) {
        status = SectionError(file, PDF_ERR_XREF_SECTION,
                              "The cross reference object is not a stream", offset);
    } else if ((status = PDF_Xref__Read_XrefStream(section->xref, stream, file, source, lost)) !=
               PDF_OK) {
        SectionError(file, status,
                     status == PDF_ERR_XREF_STREAM ? "Malformed cross reference stream"
                                                   : "Unable to decode the cross reference stream",
                     offset);
    }
    if (status == PDF_OK) {
        auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(
            PDF_Stream__Get_Value(stream, "Prev"), PDF_DATA_NUMBER));
        *prev = number ? PDF_Number__Get_UInteger(number) : 0;
        if (trailer) status = PDF_Trailer__New_from_Stream(trailer, file, stream);
        if (status == PDF_ERR_TRAILER_NO_ROOT)
            SectionError(file, status, "Cross reference stream without Size", offset);
    }
    if (status == PDF_OK) AdoptStreamObject(section, file, &object, offset);
    if (object) PDF_Object__Delete(&object, file, PDF_DELETE_RELEASE);
    section->fromStream = true;
    section->kindsRead |= PDF_SECTIONS_STREAM;
    return status;
}

// Reads the cross-reference stream object at `offset` into the table, as
// ReadStreamObject does.
long ReadStreamAt(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Read_Data_S* source,
                  uint64_t offset, uint64_t* prev, PDF_Trailer_S** trailer,
                  std::vector<PdfXrefLostEntry>* lost) {
    PDF_Object_S* object = nullptr;
    if (PDF_Object__New_Read(&object, file, source, offset) <= 0)
        return NoSectionError(file, source, offset);
    return ReadStreamObject(section, file, source, offset, object, prev, trailer, lost);
}

// What starts at *offset, the object read once: a classic table (its key's
// length, > 0), or an object (0, *object holding it). Where neither does, a
// classic table a few bytes away as the repair level allows (*offset moved
// there); else the refusal in words (< 0).
long SectionAt(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Read_Data_S* source,
               uint64_t* offset, PDF_Object_S** object) {
    long key = PDF_Xref__Read_Xref_Key(section->xref, source, *offset);
    if (key > 0) return key;
    if (PDF_Object__New_Read(object, file, source, *offset) > 0) return 0;
    *offset = TableNear(file, source, *offset);
    key = PDF_Xref__Read_Xref_Key(section->xref, source, *offset);
    return key > 0 ? key : NoSectionError(file, source, *offset);
}

// The newest section: its entries and the file's trailer.
long ReadNewest(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Read_Data_S* source,
                uint64_t offset, std::set<uint64_t>& visited, std::vector<PdfXrefLostEntry>* lost) {
    PDF_Object_S* object = nullptr;
    long key = SectionAt(section, file, source, &offset, &object);
    uint64_t ignored = 0;
    if (key < 0) return key;
    if (key == 0)
        return ReadStreamObject(section, file, source, offset, object, &ignored, &section->trailer,
                                lost);
    section->kindsRead |= PDF_SECTIONS_CLASSIC;
    uint64_t at = offset + static_cast<uint64_t>(key);
    long consumed = PDF_Xref__Read_Last_Xref(section->xref, file, source, at, lost);
    if (consumed <= 0)
        return SectionError(file, PDF_ERR_XREF_STREAM, "Unable to read the cross reference table",
                            offset);
    at += static_cast<uint64_t>(consumed);
    const size_t depthRefusals = PdfDepthGuard::refusals();
    if (PDF_Trailer__New_Read(&section->trailer, file, source, at) <= 0)
        return TrailerError(file, "Unable to read the trailer", at, depthRefusals);
    uint64_t hybrid = PDF_Trailer__XRefStm_Offset(section->trailer);
    if (!hybrid) return PDF_OK;
    long status = PDF_Trailer__Set_XRefStm_Offset(section->trailer, file, 0);
    if (status != PDF_OK || !visited.insert(hybrid).second) return status;
    return ReadStreamAt(section, file, source, hybrid, &ignored, nullptr, lost);
}

// One older section at `offset`; *prev becomes the offset of the next older one.
long ReadOlder(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Read_Data_S* source,
               uint64_t offset, std::set<uint64_t>& visited, uint64_t* prev,
               std::vector<PdfXrefLostEntry>* lost) {
    PDF_Object_S* object = nullptr;
    long key = SectionAt(section, file, source, &offset, &object);
    if (key < 0) return key;
    if (key == 0)
        return ReadStreamObject(section, file, source, offset, object, prev, nullptr, lost);
    section->kindsRead |= PDF_SECTIONS_CLASSIC;
    uint64_t at = offset + static_cast<uint64_t>(key);
    long consumed = PDF_Xref__Read_Prev_Xref(section->xref, file, source, at, lost);
    if (consumed <= 0)
        return SectionError(file, PDF_ERR_XREF_SECTION,
                            "Unable to read the older cross reference table", offset);
    at += static_cast<uint64_t>(consumed);
    PDF_Trailer_S* trailer = nullptr;
    const size_t depthRefusals = PdfDepthGuard::refusals();
    if (PDF_Trailer__New_Read(&trailer, file, source, at) <= 0)
        return TrailerError(file, "Unable to read the older trailer", at, depthRefusals);
    uint64_t hybrid = PDF_Trailer__XRefStm_Offset(trailer);
    *prev = PDF_Trailer__Prev_Offset(trailer);
    long status = PDF_Trailer__Delete(&trailer, file);
    if (status != PDF_OK || !hybrid || !visited.insert(hybrid).second) return status;
    uint64_t streamPrev = 0;
    status = ReadStreamAt(section, file, source, hybrid, &streamPrev, nullptr, lost);
    if (streamPrev) *prev = streamPrev;  // the stream's Prev takes the trailer's place
    return status;
}

long ReadChain(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Read_Data_S* source,
               uint64_t offset) {
    std::set<uint64_t> visited{offset};
    std::vector<PdfXrefLostEntry> lost;  // entries whose objects are looked for once all is read
    long status = ReadNewest(section, file, source, offset, visited, &lost);
    section->sectionsRead = 1;
    uint64_t prev = status == PDF_OK ? PDF_Trailer__Prev_Offset(section->trailer) : 0;
    while (status == PDF_OK && prev) {
        if (!visited.insert(prev).second || section->sectionsRead >= kMaxSections) {
            PDF_Message_Set(
                file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                "Cross reference section at offset %llu was read before; the Prev chain ends here.",
                static_cast<unsigned long long>(prev));
            break;
        }
        uint64_t at = prev;
        prev = 0;
        status = ReadOlder(section, file, source, at, visited, &prev, &lost);
        ++section->sectionsRead;
    }
    uint64_t length = 0;
    if (status == PDF_OK && !lost.empty()) {
        if (PdfXrefTrailerDataLength(source, &length) != PDF_OK) length = 0;
        status = PDF_Xref__Place_Lost_Objects(section->xref, file, source, length, lost);
    }
    if (status == PDF_OK) status = PDF_Trailer__Set_Prev_Offset(section->trailer, file, 0);
    return status;
}

}  // namespace

long PdfXrefTrailerDataLength(PDF_Read_Data_S* source, uint64_t* length) {
    if (!source || !length) return PDF_ERR_ARGUMENT;
    // Forward in steps of 1 MiB while bytes are there, then halve the interval
    // between the last offset read and the first one that failed.
    uint64_t low = 0, high = kProbeStep;
    while (Readable(source, high)) {
        low = high + 1;
        high += kProbeStep;
        if (high > kMaxDataLength) return PDF_ERR_XREF_SECTION;
    }
    while (low < high) {
        uint64_t middle = low + (high - low) / 2;
        if (Readable(source, middle))
            low = middle + 1;
        else
            high = middle;
    }
    *length = low;
    return PDF_OK;
}

namespace {

// Holds the messages of an attempt, passed on only when it succeeds: a
// rebuild that finds nothing leaves the reason the sections could not be read
// as the last word.
class HeldMessages {
  public:
    explicit HeldMessages(PDF_Message_S* sink) : sink_(sink) {
        if (!sink_) return;
        callback_ = PDF_Message_Get_Function(sink_);
        parameter_ = PDF_Message_Get_Parameter(sink_);
        PDF_Message_Set_Function(sink_, Hold);
        PDF_Message_Set_Parameter(sink_, reinterpret_cast<intptr_t>(this));
    }
    ~HeldMessages() { Restore(); }
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;

    void Pass() {
        Restore();
        if (callback_)
            for (const Held& h : held_) callback_(h.text.c_str(), h.code, h.severity, parameter_);
        held_.clear();
    }

  private:
    struct Held {
        std::string text;
        long code, severity;
    };
    static void Hold(const char* text, long code, long severity, intptr_t parameter) {
        auto* self = reinterpret_cast<HeldMessages*>(parameter);
        try {
            self->held_.push_back({text ? text : "", code, severity});
        } catch (const std::bad_alloc&) {  // a message less, never a failure
        }
    }
    void Restore() {
        if (!sink_) return;
        PDF_Message_Set_Function(sink_, callback_);
        PDF_Message_Set_Parameter(sink_, parameter_);
        sink_ = nullptr;
    }

    PDF_Message_S* sink_;
    PDF_Callback_Message callback_ = nullptr;
    intptr_t parameter_ = 0;
    std::vector<Held> held_;
};

// A file none of whose sections reads: its table rebuilt from the headers.
long Rebuild(PDF_Xref_Trailer_S** out, PDF_File_S* file, PDF_Read_Data_S* source, uint64_t length) {
    HeldMessages held(file->message);
    long status = PdfSectionsRebuild(out, file, source, length);
    if (status == PDF_OK) held.Pass();
    return status;
}

long ReadFrom(PDF_Xref_Trailer_S** out, PDF_File_S* file, PDF_Read_Data_S* source,
              uint64_t offset) {
    long status = PDF_Xref_Trailer__New(out, file);
    if (status == PDF_OK) status = PDF_Xref__New_Empty(&(*out)->xref, file, false);
    if (status == PDF_OK) status = ReadChain(*out, file, source, offset);
    if (status != PDF_OK && *out) PDF_Xref_Trailer__Delete(out, file);
    return status;
}

// From the last "startxref" on. Where its section cannot be read and the
// repair level allows, the revision before it is read, and what follows that
// revision is taken as its update (pdf_sections_tail.cpp); where no section
// can be read at all, the table is rebuilt from the objects' headers.
long ReadFromTheEnd(PDF_Xref_Trailer_S** out, PDF_File_S* file, PDF_Read_Data_S* source) {
    uint64_t length = 0, offset = 0, keyword = 0, tail = 0;
    long status = PdfXrefTrailerDataLength(source, &length);
    if (status != PDF_OK) return SectionError(file, status, "The data does not end", length);
    status = FindStartxref(file, source, length, false, &offset, &keyword, &tail);
    if (status == PDF_OK) status = ReadFrom(out, file, source, offset);
    if (status != PDF_OK && status != PDF_ERR_NO_STARTXREF &&
        file->repairLevel >= PDF_REPAIR_SKIP_DAMAGE &&
        FindStartxref(file, source, keyword + 8, true, &offset, &keyword, &tail) == PDF_OK) {
        PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "The last cross reference section cannot be read; the revision whose "
                        "startxref is at offset %llu is read with the objects after it.",
                        static_cast<unsigned long long>(keyword));
        status = ReadFrom(out, file, source, offset);
    }
    if (status == PDF_OK) status = PdfSectionsTakeTail(*out, file, source, tail, length);
    if (status != PDF_OK && *out) PDF_Xref_Trailer__Delete(out, file);
    // Memory refused is no damage to rebuild around.
    if (status != PDF_OK && status != PDF_ERR_OUT_OF_MEMORY &&
        Rebuild(out, file, source, length) == PDF_OK)
        status = PDF_OK;
    return status;
}

}  // namespace

long PDF_Xref_Trailer__New_Read(PDF_Xref_Trailer_S** out, PDF_File_S* file, PDF_Read_Data_S* source,
                                uint64_t offset) {
    if (!out || !file || !source) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    return offset == 0 ? ReadFromTheEnd(out, file, source) : ReadFrom(out, file, source, offset);
}
