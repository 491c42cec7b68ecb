// Objects a reference names that no table lists in use, found where their
// headers stand.
#include "file/pdf_unlisted_objects.h"

#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "file/pdf_file.h"
#include "file/pdf_object_headers.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "streams/pdf_stream.h"
#include "support/pdf_message.h"

namespace {

struct Header {
    uint64_t offset = 0;  // of the last header of the number and generation
    size_t count = 0;     // such headers in the file
};

// Headers of the numbers the table does not list in use, by number and generation.
using Headers = std::unordered_map<uint64_t, std::unordered_map<uint64_t, Header>>;

// A free entry that nevertheless holds an object counts as listed. The generation plays no part:
// once a number is in use, its headers of other generations are ignored too.
bool ListedInUse(PDF_Xref_S* table, uint64_t number) {
    const PDF_Xref_Entry_S* entry = PdfXrefFindEntry(table, number, nullptr);
    return entry && (entry->type != PDF_XREF_FREE || entry->object);
}

// The callback takes no captures, so the table and the map reach it through the user pointer. Each
// later header overwrites the offset while the count grows: headers of object 12 generation 0 at
// 500 and then 9000 leave offset 9000 and count 2.
void FindHeaders(PDF_Xref_S* table, PDF_Read_Data_S* source, uint64_t length, Headers* headers) {
    struct Pass {
        PDF_Xref_S* table;
        Headers* headers;
    } pass{table, headers};
    PdfForEachHeaderInFile(source, length, &pass,
                           [](void* user, uint64_t number, uint64_t generation, uint64_t offset) {
                               auto* p = static_cast<Pass*>(user);
                               if (ListedInUse(p->table, number)) return;
                               Header& h = (*p->headers)[number][generation];
                               h.offset = offset;
                               ++h.count;
                           });
}

// Walks the values reachable from the trailer with a stack of its own instead of recursion, so
// deep nesting does not use up the call stack. Values pushed by one visit are popped by later
// ones; objects are entered once per number, which ends cycles such as a page and its parent
// referring to each other.
class Walk {
  public:
    Walk(PDF_Xref_S* table, PDF_File_S* file, PDF_Read_Data_S* source, Headers& headers)
        : table_(table), file_(file), source_(source), headers_(headers) {}

    // Ends when no value is left or when placing a found object fails; that failure is the only
    // thing that changes the status.
    long Run(PDF_Dictionary_S* trailer) {
        PushEntries(trailer);
        while (!values_.empty() && status_ == PDF_OK) {
            PDF_Data_Object_S* value = values_.back();
            values_.pop_back();
            Visit(value);
        }
        return status_;
    }

  private:
    void PushEntries(PDF_Dictionary_S* dictionary) {
        for (const PDF_Dictionary_Entry_S* e = dictionary ? dictionary->first : nullptr; e;
             e = e->next)
            if (e->value) values_.push_back(e->value);
    }

    void Visit(PDF_Data_Object_S* value) {
        switch (value->kind) {
            case PDF_DATA_REFERENCE:
                return Follow(static_cast<PDF_Reference_S*>(value->data));
            case PDF_DATA_ARRAY:
                for (const PDF_Array_Element_S* e =
                         value->data ? static_cast<PDF_Array_S*>(value->data)->first : nullptr;
                     e; e = e->next)
                    if (e->value) values_.push_back(e->value);
                return;
            case PDF_DATA_DICTIONARY:
                return PushEntries(static_cast<PDF_Dictionary_S*>(value->data));
            case PDF_DATA_STREAM:
                // Only the dictionary of a stream is walked, since the references stand there and
                // not in its data.
                if (value->data) PushEntries(static_cast<PDF_Stream_S*>(value->data)->dictionary);
                return;
            default:
                return;
        }
    }

    void Follow(const PDF_Reference_S* reference) {
        if (!reference) return;
        PDF_Object_S* target = reference->target;
        const uint64_t number = target ? PDF_Object__Number(target) : reference->pendingNumber;
        // Number 0 heads the free list and is never a real object. The number is recorded before
        // the lookup, so one that cannot be found is tried only once.
        if (number == 0 || !visited_.insert(number).second) return;
        // A linked reference already has its target. An unlinked one is looked up in the table if
        // its number is listed, and otherwise searched among the headers. The reference itself is
        // not changed; registering the object makes its number resolvable through the table.
        if (!target && ListedInUse(table_, number))
            target = PDF_Xref__Get_Object(table_, number, 0);
        else if (!target)
            target = Take(number, reference->pendingGeneration);
        PDF_Data_Object_S* value = target ? PDF_Object__Get_Data(target) : nullptr;
        if (value) values_.push_back(value);
    }

    // The object from the last header of the number and generation, registered.
    PDF_Object_S* Take(uint64_t number, uint64_t generation) {
        auto byNumber = headers_.find(number);
        if (byNumber == headers_.end()) return nullptr;
        // The generation must match exactly: a reference to 12 1 is not satisfied by a header 12
        // 0.
        auto found = byNumber->second.find(generation);
        if (found == byNumber->second.end()) return nullptr;
        const Header header = found->second;
        PDF_Object_S* object = nullptr;
        // The result is the number of bytes consumed, so 0 or less means nothing was read. The
        // reference then stays unresolved and the walk goes on, because the status is left at
        // PDF_OK.
        if (PDF_Object__New_Read(&object, file_, source_, header.offset) <= 0) return nullptr;
        // The object read must bear the number asked for; otherwise it would be registered under a
        // number that is not its own.
        if (PDF_Object__Number(object) != number) {
            PDF_Object__Delete(&object, file_, PDF_DELETE_KEEP);
            return nullptr;
        }
        if (header.count == 1)
            PDF_Message_Set(file_->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                            "Object %llu, which a reference names, is listed in use in no cross "
                            "reference table; its header is found at offset %llu.",
                            static_cast<unsigned long long>(number),
                            static_cast<unsigned long long>(header.offset));
        else
            PDF_Message_Set(file_->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                            "Object %llu, which a reference names, is listed in use in no cross "
                            "reference table; the last of its %zu headers in the file, at offset "
                            "%llu, is taken.",
                            static_cast<unsigned long long>(number), header.count,
                            static_cast<unsigned long long>(header.offset));
        // Stored in the member so that a failure also stops the loop in Run. On success the object
        // is fetched back through the table, so the walk continues with what the table holds for
        // the number.
        status_ = PdfXrefPlaceFound(table_, file_, object, number, generation, header.offset);
        return status_ == PDF_OK ? PDF_Xref__Get_Object(table_, number, 0) : nullptr;
    }

    PDF_Xref_S* table_;
    PDF_File_S* file_;
    PDF_Read_Data_S* source_;
    Headers& headers_;
    // Borrowed pointers: the values belong to the dictionaries and arrays they were found in, and
    // the walk does not free them.
    std::vector<PDF_Data_Object_S*> values_;
    std::unordered_set<uint64_t> visited_;
    long status_ = PDF_OK;
};

}  // namespace

long PdfSectionsTakeUnlisted(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Read_Data_S* source,
                             uint64_t length) {
    if (!section || !file || !source || !section->xref || !section->trailer)
        return PDF_ERR_ARGUMENT;
    // The map, the stack and the visited set allocate through the standard library, which reports
    // exhaustion by throwing; callers expect a status code. Objects registered before that point
    // are not taken out again.
    try {
        Headers headers;
        FindHeaders(section->xref, source, length, &headers);
        // With no header of an unlisted number there is nothing a reference could be resolved to,
        // so the walk and the reading of values it causes are skipped.
        if (headers.empty()) return PDF_OK;
        Walk walk(section->xref, file, source, headers);
        return walk.Run(PDF_Trailer__Get_Dictionary(section->trailer));
    } catch (const std::bad_alloc&) {
        PDF_Message_Set(file->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate memory for the search of objects no table lists!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
}
